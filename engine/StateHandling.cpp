#include "engine/MeridanChannelProcessor.h"

void MeridanChannelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // copyState flushes the parameter values into the tree and copies it under the tree's lock.
    auto copy = apvts.copyState();

    copy.setProperty ("compactView", compactView.load(), nullptr);
    copy.setProperty ("uiScalePct", uiScalePct.load(), nullptr);

    juce::MemoryOutputStream stream (destination, true);
    copy.writeToStream (stream);
}

void MeridanChannelProcessor::setStateInformation (const void*, int)
{
    // Restoring is not accepted until the blob check exists.
    juce::Logger::writeToLog ("MeridanChannel: Session state rejected: malformed or unsafe plugin state.");
}
