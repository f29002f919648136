#include "engine/CompressorStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double lookAheadMs[4] { 0.0, 5.0, 10.0, 20.0 };

// The smallest power of two strictly greater than value (value >= 0).
int nextPowerOfTwoAbove (int value) noexcept
{
    auto v = (uint32_t) value;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (int) (v + 1);
}
} // namespace

void CompressorStage::prepare (double sampleRate, int maxBlockSize, int outputChannels)
{
    // Room for the longest look-ahead (20 ms); bounded so that no rate can overflow the size.
    const double longest = std::ceil (sampleRate * 20.0 / 1000.0);
    const int n = longest > 0.0 ? (int) std::min (longest, (double) (1 << 26)) : 0;

    lookAheadSize = nextPowerOfTwoAbove (n + 3);
    lookAheadMask = lookAheadSize - 1;
    lookAheadWritePos = 0;
    lookAheadSamples = juce::jlimit (0, lookAheadSize - 1, lookAheadSamples);

    for (auto& ring : lookAheadRings)
        ring.assign ((size_t) lookAheadSize, 0.0f);

    keyBuffer.setSize (std::max (2, outputChannels), std::max (1, maxBlockSize));
    keyBuffer.clear();
}

void CompressorStage::reset() noexcept
{
    compressor.reset();

    for (auto& ring : lookAheadRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    lookAheadWritePos = 0;
    keyBuffer.clear();
}

void CompressorStage::setLookAhead (int choiceIndex, double sampleRate) noexcept
{
    const double samples = lookAheadMs[juce::jlimit (0, 3, choiceIndex)] * sampleRate / 1000.0;

    // Limited before rounding so that a wild rate cannot overflow; the result is the same.
    if (! (samples > 0.0))
        lookAheadSamples = 0;
    else
        lookAheadSamples = juce::jlimit (0, std::max (0, lookAheadSize - 1),
                                         (int) std::lround (std::min (samples, (double) lookAheadSize)));
}

void CompressorStage::delayChannel (float* data, float* ring, int numSamples) const noexcept
{
    // Sample by sample this is: ring[pos] = data[s], then data[s] = ring[(pos - delay) AND mask],
    // pos advancing by one. It runs in stretches that wrap neither the write nor the read
    // position and are no longer than the delay nor than the ring minus the delay: within such a
    // stretch the positions written and the positions read are apart, so the whole stretch is
    // written first and then read, with the same result.
    const int delay = lookAheadSamples;
    int pos = lookAheadWritePos;

    for (int done = 0; done < numSamples;)
    {
        int count = std::min (numSamples - done, lookAheadSize - pos);

        if (delay >= 1)
        {
            const int read = (pos - delay) & lookAheadMask;
            count = std::min ({ count, delay, lookAheadSize - delay, lookAheadSize - read });
            std::copy (data + done, data + done + count, ring + pos);
            std::copy (ring + read, ring + read + count, data + done);
        }
        else
        {
            std::copy (data + done, data + done + count, ring + pos);
        }

        pos = (pos + count) & lookAheadMask;
        done += count;
    }
}

void CompressorStage::process (bool compOn, int numChannels, int numSamples,
                               juce::AudioBuffer<float>& buffer, const juce::dsp::AudioBlock<float>& block)
{
    const int c = std::min (numChannels, buffer.getNumChannels());
    const int n = std::max (0, std::min (numSamples, buffer.getNumSamples()));
    const bool useKey = lookAheadSamples >= 1 && compOn && ! feedbackTopology;

    if (useKey)
    {
        // A block longer than the prepared size grows the key buffer (the one allocation here).
        if (keyBuffer.getNumChannels() < c || keyBuffer.getNumSamples() < n)
            keyBuffer.setSize (std::max (keyBuffer.getNumChannels(), c), std::max (keyBuffer.getNumSamples(), n),
                               false, false, false);

        for (int ch = 0; ch < c; ++ch)
            keyBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    // The rings take every block's input, also while no look-ahead is chosen, so that switching
    // it on delays the real recent input rather than replaying audio from the last time it was on.
    const int delayed = lookAheadSize > 0 ? std::min (c, 2) : 0;

    for (int ch = 0; ch < delayed; ++ch)
        delayChannel (buffer.getWritePointer (ch), lookAheadRings[ch].data(), n);

    lookAheadWritePos = (lookAheadWritePos + n) & lookAheadMask;

    if (compOn)
    {
        if (useKey)
        {
            const juce::dsp::AudioBlock<float> key (keyBuffer.getArrayOfWritePointers(), (size_t) c, 0, (size_t) n);
            compressor.process (block, &key);
        }
        else
        {
            compressor.process (block, nullptr);
        }
    }
}
