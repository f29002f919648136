// Placeholder implementations; replaced by the real output stages.
#include "engine/ToleranceGain.h"
#include "engine/StereoWidth.h"
#include "engine/BypassDelayLine.h"

void ToleranceGain::prepare (double) {}
void ToleranceGain::setToleranceDb (float db) { toleranceDb = db; }
// Returns unity gain on every call, whatever toleranceDb holds.
float ToleranceGain::getNextValue() noexcept { return 1.0f; }

void StereoWidth::prepare (double rate) { sampleRate = rate; }
void StereoWidth::update (float, float, float) {}
void StereoWidth::process (float*, float*, int) noexcept {}

// Keeps only the channel count and the dry buffer's size; the buffer holds at least one sample per
// channel even when maxBlockSize is zero or negative.
void BypassDelayLine::prepare (int channels, int, int maxBlockSize, double, int)
{
    channelCount = channels;
    dryBuffer.setSize (channels, juce::jmax (1, maxBlockSize));
}
void BypassDelayLine::copyDry (const juce::AudioBuffer<float>&, int) {}
void BypassDelayLine::process (juce::AudioBuffer<float>&, int, bool) noexcept {}
// Stores the target delay without moving any audio.
void BypassDelayLine::setTargetDelay (int samples) noexcept { targetDelay = samples; }
