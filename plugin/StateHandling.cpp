#include "plugin/MeridanChannelProcessor.h"
#include "plugin/StateBlob.h"

#include <cmath>

namespace
{
void logRejectedState() noexcept
{
    try
    {
        juce::Logger::writeToLog ("MeridanChannel: Session state rejected: malformed or unsafe plugin state.");
    }
    catch (...)
    {
    }
}
} // namespace

juce::ValueTree MeridanChannelProcessor::copyParameterState()
{
    // copyState flushes the parameter values into the tree and copies it under the tree's lock,
    // but the framework writes a value only when its parameter has moved since the tree was
    // replaced: a restored tree without a value for a parameter that already sat there, or with
    // a value out of range, would keep that in every later save. So every parameter's current
    // value, in range, is written into the copy.
    auto copy = apvts.copyState();

    for (auto child : copy)
    {
        if (auto* param = apvts.getParameter (child.getProperty ("id").toString()))
        {
            // The tree keeps a number within its comparison tolerance (about 2e-16) of the one
            // written over it, such as a restored -1e-300 where the range starts at 0: a value that
            // is not exactly the parameter's is cleared first.
            const double value = param->convertFrom0to1 (param->getValue());
            const auto* held = child.getPropertyPointer ("value");

            if (held == nullptr || ! held->isDouble() || (double) *held != value
                || std::signbit ((double) *held) != std::signbit (value))
                child.setProperty ("value", juce::var(), nullptr);

            child.setProperty ("value", value, nullptr);
        }
    }

    return copy;
}

void MeridanChannelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto copy = copyParameterState();

    if (const auto name = getPresetName())
        copy.setProperty ("tolvaPresetName", *name, nullptr);
    else
        copy.removeProperty ("tolvaPresetName", nullptr);

    copy.setProperty ("compactView", compactView.load(), nullptr);
    copy.setProperty ("uiScalePct", uiScalePct.load(), nullptr);

    juce::MemoryOutputStream stream (destination, true);
    copy.writeToStream (stream);
}

void MeridanChannelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The blob is checked and read into a clean tree before anything live is touched.
    const auto restored = readStateBlob (data, (juce::int64) sizeInBytes);

    if (! restored.accepted)
    {
        logRejectedState();
        return;
    }

    if (! restored.tree.isValid())
        return;

    try
    {
        // replaceState takes the tree's lock and brings every parameter to the new tree's value.
        apvts.replaceState (restored.tree);
    }
    catch (...)
    {
        logRejectedState();
        return;
    }

    const auto& restoredName = restored.tree.getProperty ("tolvaPresetName");
    {
        const juce::ScopedLock lock (presetNameLock);
        presetName = restoredName.isString() ? std::optional<juce::String> (restoredName.toString()) : std::nullopt;
    }

    compactView.store (restored.compactView);
    uiScalePct.store (restored.uiScalePct);
}

void MeridanChannelProcessor::setPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (presetNameLock);
    presetName = name;
}

std::optional<juce::String> MeridanChannelProcessor::getPresetName() const
{
    const juce::ScopedLock lock (presetNameLock);
    return presetName;
}
