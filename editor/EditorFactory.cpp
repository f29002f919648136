// The processor's editor factory lives with the editor, so the engine's sources need nothing of it.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"

juce::AudioProcessorEditor* MeridanChannelProcessor::createEditor()
{
    return new MeridanChannelEditor (*this);
}
