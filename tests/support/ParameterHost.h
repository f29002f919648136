#pragma once

#include "plugin/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

// A parameter tree on a processor that does nothing else: the plug-in's own parameters unless a
// layout is given. For widgets, tests and tools that need a tree but no signal path.
class ParameterHost : public juce::AudioProcessor
{
public:
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout())
        : apvts (*this, nullptr, "PARAMS", std::move (layout))
    {
    }

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Writes a raw plain value straight into the tree, as no host could (NaN, 1.9 for a choice).
    void setRaw (const char* id, float value) { apvts.getRawParameterValue (id)->store (value); }

    juce::AudioProcessorValueTreeState apvts;
};
