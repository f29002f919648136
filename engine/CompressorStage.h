#pragma once

#include "engine/ConsoleCompressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The compressor as the block path runs it: the look-ahead delay of channels 0 and 1 (active
// whenever a look-ahead is chosen, whatever the compressor's switch), the undelayed key for the
// feed-forward detector, and the kernel while the compressor is on.
struct CompressorStage
{
    // Sizes the look-ahead rings for 20 ms at this rate and the key buffer for the block size.
    void prepare (double sampleRate, int maxBlockSize, int outputChannels);
    // Look-ahead choice 0..3 (Off, 5, 10, 20 ms) to samples, limited by the ring.
    void setLookAhead (int choiceIndex, double sampleRate) noexcept;
    // Clears the look-ahead rings, the key and the kernel's states (allocates nothing).
    void reset() noexcept;
    // Copies the undelayed key (feed-forward with the compressor on and a look-ahead chosen),
    // delays channels 0 and 1, then runs the kernel while the compressor is on. A block longer
    // than the prepared size grows the key buffer.
    void process (bool compOn, int numChannels, int numSamples,
                  juce::AudioBuffer<float>& buffer, const juce::dsp::AudioBlock<float>& block);

    // Records n samples of one channel into its ring and, with a look-ahead chosen, replaces them
    // by the ring's samples from the look-ahead before.
    void delayChannel (float* data, float* ring, int numSamples) const noexcept;

    ConsoleCompressor compressor;
    bool feedbackTopology = false;
    std::vector<float> lookAheadRings[2];
    juce::AudioBuffer<float> keyBuffer;
    int lookAheadSize = 0;
    int lookAheadMask = 0;
    int lookAheadWritePos = 0;
    int lookAheadSamples = 0;
};
