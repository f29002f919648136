#include "engine/TptFilter.h"

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238;

// The framework's snap of a state that has decayed to nothing.
inline void snapToZero (float& x) noexcept
{
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
}

typedef float Lanes __attribute__ ((vector_size (16)));
} // namespace

TptFilter::TptFilter (Type filterType) noexcept : type (filterType)
{
    update();
}

void TptFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
    update();
}

void TptFilter::reset() noexcept
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
}

void TptFilter::setCutoffFrequency (float hz) noexcept
{
    cutoffFrequency = hz;
    update();
}

void TptFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    update();
}

void TptFilter::update() noexcept
{
    g = static_cast<float> (std::tan (pi * cutoffFrequency / sampleRate));
    R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}

void TptFilter::process (float* left, float* right, size_t numSamples) noexcept
{
    const Lanes gv = { g, g, g, g };
    const Lanes hv = { h, h, h, h };
    const float damping = g + R2;
    const Lanes dv = { damping, damping, damping, damping };
    Lanes a = { s1[0], s1[1], 0.0f, 0.0f };
    Lanes b = { s2[0], s2[1], 0.0f, 0.0f };
    const bool highpass = type == Type::highpass;

    for (size_t n = 0; n < numSamples; ++n)
    {
        const Lanes x = { left[n], right != nullptr ? right[n] : 0.0f, 0.0f, 0.0f };

        const Lanes yHP = hv * (x - a * dv - b);
        const Lanes yBP = yHP * gv + a;
        a = yHP * gv + yBP;
        const Lanes yLP = yBP * gv + b;
        b = yBP * gv + yLP;

        const Lanes y = highpass ? yHP : yLP;
        left[n] = y[0];
        if (right != nullptr)
            right[n] = y[1];
    }

    s1[0] = a[0];
    s1[1] = a[1];
    s2[0] = b[0];
    s2[1] = b[1];

    for (int ch = 0; ch < 2; ++ch)
    {
        snapToZero (s1[ch]);
        snapToZero (s2[ch]);
    }
}
