/*
 * Moves an output gain between levels along a geometric ramp. setToleranceDb converts dB to gain
 * for Ramp::setTargetValue, which sets a per-sample factor and a countdown; process then scales by
 * the fixed target or steps the ramp per sample. Until prepare sets a length, every change jumps.
 */
#include "engine/ToleranceGain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const float diff = std::abs (a - b);
    // The absolute floor covers values near zero, where the relative test alone would call two
    // tiny gains different.
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

void ToleranceGain::Ramp::reset (int lengthInSamples, float gain) noexcept
{
    length = std::max (0, lengthInSamples);
    current = target = gain;
    step = 1.0f;
    countdown = 0;
}

void ToleranceGain::Ramp::setTargetValue (float newTarget) noexcept
{
    if (approximatelyEqual (newTarget, target))
        return;

    // A gain of 0 (or a non-finite one) has no logarithm: such a change takes effect at once
    // instead of running the ramp into NaN.
    const bool rampable = length > 0 && std::isfinite (newTarget) && std::isfinite (current)
                       && newTarget != 0.0f && current != 0.0f;

    if (! rampable)
    {
        current = target = newTarget;
        countdown = 0;
        return;
    }

    target = newTarget;
    countdown = length;
    // At 44.1 kHz the length is 882, so going from 1 to 0.5 gives step = exp(ln 0.5 / 882), about
    // 0.999214.
    step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) countdown);
}

float ToleranceGain::Ramp::getNextValue() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    // The last step assigns the target itself, so rounding drift in the repeated products never
    // remains.
    current = countdown > 0 ? current * step : target;
    return current;
}

void ToleranceGain::prepare (double sampleRate)
{
    // At 48 kHz this gives 960 samples; a rate of 0 or below gives 0, so changes jump.
    const int length = sampleRate > 0.0 ? (int) std::floor (0.02 * sampleRate) : 0;
    ramp.reset (length, juce::Decibels::decibelsToGain (toleranceDb));
}

void ToleranceGain::setToleranceDb (float db)
{
    toleranceDb = db;
    ramp.setTargetValue (juce::Decibels::decibelsToGain (db));
}

void ToleranceGain::process (float* left, float* right, int numSamples) noexcept
{
    if (! ramp.isSmoothing())
    {
        const float g = ramp.target;

        if (g != 1.0f)
            for (auto* channel : { left, right })
                if (channel != nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        channel[i] *= g;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = ramp.getNextValue();
        left[i] *= g;

        if (right != nullptr)
            right[i] *= g;
    }
}
