#include "engine/StereoWidth.h"
#include "engine/ParameterIds.h"

#include <algorithm>
#include <cmath>

void StereoWidth::prepare (double rate)
{
    sampleRate = rate;
    updateCoefficient();
    lpState = 0.0f;
}

void StereoWidth::update (float widthPercent, float monoMakerHz, float nyquistGuardHz)
{
    // A non-finite setting would poison the side low-pass for good: it counts as neutral.
    width = std::isfinite (widthPercent) ? std::clamp (widthPercent / 100.0f, 0.0f, 2.0f) : 1.0f;
    monoOn = monoMakerHz > ParamThresholds::filterOffAtOrBelowHz;

    if (std::isfinite (monoMakerHz))
        monoHz = std::min (monoMakerHz, nyquistGuardHz);

    updateCoefficient();
}

void StereoWidth::updateCoefficient() noexcept
{
    if (! (sampleRate > 0.0))
        return;

    constexpr float twoPi = 6.283185307179586f;
    const float hz = std::isfinite (monoHz) ? std::clamp (monoHz, 20.0f, 2000.0f) : 20.0f;
    lpCoeff = std::exp (-twoPi * hz / (float) sampleRate);
}

void StereoWidth::process (float* left, float* right, int numSamples) noexcept
{
    const float a = lpCoeff;
    const float b = 1.0f - lpCoeff;
    const float w = width;
    const bool removeLowSide = monoOn;
    float state = lpState;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const float mid = 0.5f * (l + r);
        float side = 0.5f * (l - r) * w;

        // The low-pass runs on every sample, so its state is settled when the mono maker comes on.
        state = state * a + side * b;

        if (removeLowSide)
            side -= state;

        left[i] = mid + side;
        right[i] = mid - side;
    }

    lpState = state;
}
