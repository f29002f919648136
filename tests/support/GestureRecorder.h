#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

// Records, per parameter id, what a host would see of an editor's writes: value notifications
// and change-gesture begins and ends. Attach it to a processor's parameters; it detaches itself.
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    struct Counts
    {
        int notifications = 0;
        int begins = 0;
        int ends = 0;
        // Notifications that arrived while no gesture of that parameter was open.
        int notificationsOutsideGesture = 0;
        int openGestures() const noexcept { return begins - ends; }
    };

    explicit GestureRecorder (juce::AudioProcessor& processor)
    {
        for (auto* param : processor.getParameters())
        {
            param->addListener (this);
            params.push_back (param);
        }
    }

    ~GestureRecorder() override
    {
        for (auto* param : params)
            param->removeListener (this);
    }

    // Counts for one parameter id (all zero for an id that saw nothing).
    Counts operator[] (const juce::String& id) const
    {
        auto it = counts.find (id);
        return it != counts.end() ? it->second : Counts {};
    }

    // Total notifications and gesture begins over every parameter.
    int totalNotifications() const noexcept
    {
        int n = 0;
        for (const auto& entry : counts)
            n += entry.second.notifications;
        return n;
    }

    int totalBegins() const noexcept
    {
        int n = 0;
        for (const auto& entry : counts)
            n += entry.second.begins;
        return n;
    }

    // True while some parameter has a gesture begun and not ended.
    bool anyGestureOpen() const noexcept
    {
        for (const auto& entry : counts)
            if (entry.second.openGestures() != 0)
                return true;
        return false;
    }

    void clear() { counts.clear(); }

private:
    static juce::String idOf (const juce::AudioProcessorParameter* param)
    {
        if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (param))
            return withId->paramID;
        return {};
    }

    juce::String idAt (int parameterIndex) const
    {
        for (auto* param : params)
            if (param->getParameterIndex() == parameterIndex)
                return idOf (param);
        return {};
    }

    void parameterValueChanged (int parameterIndex, float) override
    {
        auto& c = counts[idAt (parameterIndex)];
        ++c.notifications;
        if (c.openGestures() == 0)
            ++c.notificationsOutsideGesture;
    }

    void parameterGestureChanged (int parameterIndex, bool starting) override
    {
        auto& c = counts[idAt (parameterIndex)];
        if (starting)
            ++c.begins;
        else
            ++c.ends;
    }

    std::vector<juce::AudioProcessorParameter*> params;
    std::map<juce::String, Counts> counts;
};
