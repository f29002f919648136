/*
 * Keeps a delayed copy of the dry input so bypass can output it aligned with the processed
 * signal's latency, with a crossfade instead of a jump. Each block needs copyDry before
 * processing, while the buffer is still dry, then process after processing. setTargetDelay is
 * called when the latency changes. State lives in a ring with a write position, a delay that
 * glides one sample per sample toward its target, and a mix that ramps between 0 (processed) and 1
 * (dry).
 */
#include "engine/BypassDelayLine.h"

#include <algorithm>

// mixStep is the reciprocal of 15 ms of samples: 1/720 at 48000 Hz, so a full fade takes 720
// samples. The ring is reallocated only when its shape changes, but it is always cleared.
void BypassDelayLine::prepare (int channels, int ringLength, int maxBlockSize, double sampleRate, int reportedLatency)
{
    channels = std::max (1, channels);
    ringLength = std::max (1, ringLength);

    if (dryRing.getNumSamples() != ringLength || channelCount != channels || dryRing.getNumChannels() != channels)
        dryRing.setSize (channels, ringLength);

    channelCount = channels;
    dryRing.clear();
    dryBuffer.setSize (channels, std::max (1, maxBlockSize));
    dryBuffer.clear();

    writeIndex = 0;
    mix = 0.0f;
    mixStep = (float) (1.0 / std::max (1.0, 0.015 * sampleRate));
    currentDelay = 0;
    delayInitialised = false;
    targetDelay = std::max (0, reportedLatency);
}

// Keeps the sizes and targetDelay. As after prepare, the first process call jumps straight to the
// target delay.
void BypassDelayLine::reset() noexcept
{
    dryRing.clear();
    dryBuffer.clear();
    writeIndex = 0;
    mix = 0.0f;
    currentDelay = 0;
    delayInitialised = false;
}

// Growing here may allocate. Otherwise only the channels present in all three places are copied.
void BypassDelayLine::copyDry (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    numSamples = std::min (numSamples, buffer.getNumSamples());

    if (numSamples <= 0)
        return;

    // Only a block longer than the prepared size allocates here.
    if (numSamples > dryBuffer.getNumSamples())
        dryBuffer.setSize (channelCount, numSamples, false, false, false);

    const int channels = std::min ({ buffer.getNumChannels(), channelCount, dryBuffer.getNumChannels() });

    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
}

void BypassDelayLine::setTargetDelay (int samples) noexcept
{
    targetDelay = std::max (0, samples);
}

// Reads count samples starting currentDelay behind the write position, split at the ring's end.
// With length 8, writeIndex 2 and delay 5, readIndex is 5 and the first part holds at most 3
// samples.
void BypassDelayLine::readDelayed (float* const* out, int channels, int offset, int count) const noexcept
{
    const int length = dryRing.getNumSamples();
    const int readIndex = (writeIndex - currentDelay + length) % length;
    const int first = std::min (count, length - readIndex);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* ring = dryRing.getReadPointer (ch);
        juce::FloatVectorOperations::copy (out[ch] + offset, ring + readIndex, first);
        juce::FloatVectorOperations::copy (out[ch] + offset + first, ring, count - first);
    }
}

void BypassDelayLine::process (juce::AudioBuffer<float>& buffer, int numSamples, bool bypass) noexcept
{
    const int length = dryRing.getNumSamples();
    numSamples = std::min ({ numSamples, buffer.getNumSamples(), dryBuffer.getNumSamples() });

    if (length < 1 || numSamples <= 0)
        return;

    // The target is kept below the ring length so it fits within the ring.
    const int target = std::clamp (targetDelay, 0, length - 1);
    const float mixTarget = bypass ? 1.0f : 0.0f;
    const int channels = std::min ({ buffer.getNumChannels(), channelCount,
                                     dryRing.getNumChannels(), dryBuffer.getNumChannels() });

    // After prepare or reset, the delay starts at the target instead of gliding up from 0.
    if (! delayInitialised)
    {
        currentDelay = target;
        delayInitialised = true;
    }

    float* const* ring = dryRing.getArrayOfWritePointers();
    const float* const* dry = dryBuffer.getArrayOfReadPointers();
    float* const* out = buffer.getArrayOfWritePointers();

    if (mix == mixTarget && currentDelay == target)
    {
        // Steady state: record the dry signal; the output is either untouched or the delayed dry.
        // Works in stretches that do not wrap the write position. Within a stretch, a long delay
        // reads before writing (no read position was written earlier in the stretch when the
        // stretch is at most the delay), a short one writes first (no position the stretch
        // still reads is overwritten when it is at most length - delay).
        const bool readFirst = bypass && currentDelay > length - currentDelay;
        // With length 10, a delay of 7 under bypass reads first in stretches of 7, while a delay
        // of 3 writes first in stretches of 7.
        const int stretch = readFirst ? currentDelay : length - currentDelay;

        for (int done = 0; done < numSamples;)
        {
            // A count also stops at the ring's end, so each copy is contiguous.
            const int count = std::min ({ numSamples - done, length - writeIndex, stretch });

            if (readFirst)
                readDelayed (out, channels, done, count);

            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (ring[ch] + writeIndex, dry[ch] + done, count);

            // When not bypassed, the output is left as processed and only the ring is fed. A zero
            // delay copies the dry block itself.
            if (bypass && ! readFirst)
            {
                if (currentDelay == 0)
                    for (int ch = 0; ch < channels; ++ch)
                        juce::FloatVectorOperations::copy (out[ch] + done, dry[ch] + done, count);
                else
                    readDelayed (out, channels, done, count);
            }

            writeIndex = (writeIndex + count) % length;
            done += count;
        }

        return;
    }

    // Fading or gliding: the mix and the delay each move one step per sample.
    for (int i = 0; i < numSamples; ++i)
    {
        if (mix < mixTarget)
            mix = std::min (mix + mixStep, mixTarget);
        else if (mix > mixTarget)
            mix = std::max (mix - mixStep, mixTarget);

        if (currentDelay < target)
            ++currentDelay;
        else if (currentDelay > target)
            --currentDelay;

        const int readIndex = (writeIndex - currentDelay + length) % length;

        for (int ch = 0; ch < channels; ++ch)
        {
            float d = dry[ch][i];
            // The sample is stored before the read, so a zero delay outputs the current dry
            // sample.
            ring[ch][writeIndex] = d;

            if (currentDelay != 0)
                d = ring[ch][readIndex];

            const float w = out[ch][i];

            // A mix of 1 replaces the output and 0 leaves it; in between it interpolates linearly.
            // For example, w = 0.2, d = 1 and mix = 0.25 give 0.4.
            if (mix >= 1.0f)
                out[ch][i] = d;
            else if (mix > 0.0f)
                out[ch][i] = w + (d - w) * mix;
        }

        writeIndex = (writeIndex + 1) % length;
    }
}
