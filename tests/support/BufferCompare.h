/*
 * Tells whether two float audio buffers are exactly equal: channel and sample counts first, then
 * each channel's bytes with memcmp, so NaNs with equal bits match while 0.0 and -0.0 differ.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// Whether two buffers have the same shape and bit-identical samples.
inline bool identicalBuffers (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
