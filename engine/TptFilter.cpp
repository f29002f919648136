#include "engine/TptFilter.h"

#include <cmath>
#include <cstdint>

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
    snapState();
}

void TptFilter::snapState() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        snapToZero (s1[ch]);
        snapToZero (s2[ch]);
    }
}

void TptFilter::processCascade (TptFilter& first, TptFilter& second, float* left, float* right,
                                size_t numSamples) noexcept
{
    if (numSamples == 0)
        return;

    // Lanes 0 and 1: the first filter on the left and right channel; lanes 2 and 3: the second.
    const Lanes gv = { first.g, first.g, second.g, second.g };
    const Lanes hv = { first.h, first.h, second.h, second.h };
    const float firstDamping = first.g + first.R2;
    const float secondDamping = second.g + second.R2;
    const Lanes dv = { firstDamping, firstDamping, secondDamping, secondDamping };
    Lanes a = { first.s1[0], first.s1[1], second.s1[0], second.s1[1] };
    Lanes b = { first.s2[0], first.s2[1], second.s2[0], second.s2[1] };

    typedef int32_t Mask __attribute__ ((vector_size (16)));
    const Mask highpass = { first.type == Type::highpass ? -1 : 0, first.type == Type::highpass ? -1 : 0,
                            second.type == Type::highpass ? -1 : 0, second.type == Type::highpass ? -1 : 0 };
    const Mask firstLanes = { -1, -1, 0, 0 };

    // One step of both filters; returns what each lane's filter puts out.
    auto step = [&] (Lanes x) noexcept
    {
        const Lanes yHP = hv * (x - a * dv - b);
        const Lanes yBP = yHP * gv + a;
        a = yHP * gv + yBP;
        const Lanes yLP = yBP * gv + b;
        b = yBP * gv + yLP;
        return (Lanes) ((highpass & (Mask) yHP) | (~highpass & (Mask) yLP));
    };

    // Keeps the lanes of `mask` from the new state and the others from the old.
    auto keep = [] (Mask mask, Lanes updated, Lanes old) noexcept
    {
        return (Lanes) ((mask & (Mask) updated) | (~mask & (Mask) old));
    };

    // The first sample: only the first filter has something to filter.
    Lanes y;
    {
        const Lanes oldA = a, oldB = b;
        y = step (Lanes { left[0], right != nullptr ? right[0] : 0.0f, 0.0f, 0.0f });
        a = keep (firstLanes, a, oldA);
        b = keep (firstLanes, b, oldB);
    }

    for (size_t n = 1; n < numSamples; ++n)
    {
        const Lanes out = step (Lanes { left[n], right != nullptr ? right[n] : 0.0f, y[0], right != nullptr ? y[1] : 0.0f });
        left[n - 1] = out[2];
        if (right != nullptr)
            right[n - 1] = out[3];
        y = out;
    }

    // The last sample: only the second filter has something left to filter.
    {
        const Lanes oldA = a, oldB = b;
        const Lanes out = step (Lanes { 0.0f, 0.0f, y[0], right != nullptr ? y[1] : 0.0f });
        a = keep (firstLanes, oldA, a);
        b = keep (firstLanes, oldB, b);
        left[numSamples - 1] = out[2];
        if (right != nullptr)
            right[numSamples - 1] = out[3];
    }

    first.s1[0] = a[0];
    first.s1[1] = a[1];
    first.s2[0] = b[0];
    first.s2[1] = b[1];
    second.s1[0] = a[2];
    second.s1[1] = a[3];
    second.s2[0] = b[2];
    second.s2[1] = b[3];
    first.snapState();
    second.snapState();
}
