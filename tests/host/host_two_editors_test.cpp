// Two instances in one host, both editors open in real top-level windows, audio playing. The
// framework's VST3 hosting hands every view the same run loop, so closing one editor is where a
// plug-in that drops off that loop leaves the other editor frozen. Needs a display and xdotool:
// CTest runs it under xvfb-run (HostEditorOnDisplay) and it skips without them.
#include "tests/host/HostParameterTable.h"
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/RealInput.h"

namespace
{
// Plays noise through the instances on a thread of its own, block by block at about the real-time
// rate, its level switching between loud and quiet every few blocks so the meters and the
// spectrum keep moving.
class PlayingAudio
{
public:
    explicit PlayingAudio (std::vector<juce::AudioPluginInstance*> instancesToPlay)
        : instances (std::move (instancesToPlay)), thread ([this] { play(); })
    {
    }

    ~PlayingAudio()
    {
        stopped = true;
        thread.join();
    }

private:
    void play()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (36);

        for (int n = 0; ! stopped; ++n)
        {
            const float level = (n / 8) % 2 == 0 ? 0.5f : 0.05f;

            for (auto* instance : instances)
            {
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        block.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));

                instance->processBlock (block, midi);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::vector<juce::AudioPluginInstance*> instances;
    std::atomic<bool> stopped { false };
    std::thread thread;
};

std::unique_ptr<juce::AudioProcessorEditor> openEditorAt (juce::AudioPluginInstance& instance, juce::Point<int> topLeft)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor != nullptr)
    {
        editor->setTopLeftPosition (topLeft);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    return editor;
}

// Pixels of the editor's window that differ between two grabs `intervalMs` apart, the message
// loop running in between.
int pixelsChangingOver (juce::Component& editor, int intervalMs)
{
    const auto before = RealInput::grab (editor.getScreenBounds());
    RealInput::pumpFor (intervalMs);
    return RealInput::countDifferentPixels (before, RealInput::grab (editor.getScreenBounds()));
}
} // namespace

TEST (HostEditor, ClosingOneEditorLeavesTheOtherPaintingAndTakingClicks)
{
    if (! RealInput::available())
        GTEST_SKIP() << "no display or no xdotool";

    auto first = Host::createInstance();
    auto second = Host::createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);

    // The second window lies over part of the first and wholly on the 1920 x 1080 screen.
    auto firstEditor = openEditorAt (*first, { 0, 0 });
    auto secondEditor = openEditorAt (*second, { 300, 400 });
    ASSERT_NE (firstEditor, nullptr);
    ASSERT_NE (secondEditor, nullptr);
    ASSERT_EQ (secondEditor->getScreenBounds(), juce::Rectangle<int> (300, 400, 1524, 680));
    RealInput::pumpFor (500);

    PlayingAudio audio ({ first.get(), second.get() });
    RealInput::pumpFor (500);
    ASSERT_GT (pixelsChangingOver (*secondEditor, 400), 0) << "the meters do not move even with both editors open";

    // As a DAW closes an editor: the plug-in's view is detached before the host window goes.
    firstEditor.reset();
    RealInput::pumpFor (300);

    EXPECT_GT (pixelsChangingOver (*secondEditor, 400), 0) << "the remaining editor stopped painting";

    // A real click on the toolbar's channel ">" (1277, 34 in the editor at 100 %) steps the channel.
    auto& channel = Host::parameter (*second, "tmtChannel");
    const auto atChannel = [&] (float plain) { return std::abs (channel.getValue() - HostTable::normalise ("tmtChannel", plain)) < 1.0e-4f; };
    ASSERT_TRUE (atChannel (1.0f));

    RealInput::clickAt (secondEditor->localPointToGlobal (juce::Point<int> (1277, 34)));
    EXPECT_TRUE (Host::pumpUntil ([&] { return atChannel (2.0f); }, 2000))
        << "the remaining editor did not take the click: channel value " << channel.getValue();

    secondEditor.reset();
    RealInput::pumpFor (100);
}
