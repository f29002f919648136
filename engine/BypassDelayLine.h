#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Latency-aligned, click-free host bypass: keeps each block's scrubbed input, delays it by the
// plug-in's latency and crossfades the processed output toward it over 15 ms.
class BypassDelayLine
{
public:
    // channels: max(1, output channels); ringLength: samples of the dry ring (at least 1).
    void prepare (int channels, int ringLength, int maxBlockSize, double sampleRate, int reportedLatency);
    // Start of the block, after the input scrub. Grows the dry buffer for an oversized block.
    void copyDry (const juce::AudioBuffer<float>& buffer, int numSamples);
    // End of the block: crossfade toward the delayed dry signal by the bypass flag.
    void process (juce::AudioBuffer<float>& buffer, int numSamples, bool bypass) noexcept;
    void setTargetDelay (int samples) noexcept;
    // Clears the dry ring and the crossfade as a preparation leaves them (allocates nothing).
    void reset() noexcept;

    juce::AudioBuffer<float> dryRing;
    juce::AudioBuffer<float> dryBuffer;
    int targetDelay = 0;
    int channelCount = 2;
    int writeIndex = 0;
    float mix = 0.0f;
    float mixStep = 0.001f;
    int currentDelay = 0;
    bool delayInitialised = false;

private:
    // Copies `count` delayed dry samples, from the current write position on, into the output.
    void readDelayed (float* const* out, int channels, int offset, int count) const noexcept;
};
