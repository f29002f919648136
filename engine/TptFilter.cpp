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

namespace
{
// The two filters of a cascade, a step at a time: lanes 0 and 1 hold the first filter on the left
// and right channel, lanes 2 and 3 the second. The types are fixed at compile time so that the
// sample handed from the first filter to the second waits only on the output it needs.
template <bool firstHighpass, bool secondHighpass>
void runCascade (Lanes gv, Lanes hv, Lanes dv, Lanes& a, Lanes& b, float* left, float* right, size_t numSamples) noexcept
{
    typedef int32_t Mask __attribute__ ((vector_size (16)));
    const Mask firstLanes = { -1, -1, 0, 0 };

    struct Outputs { Lanes first, second; };

    auto step = [&] (Lanes x) noexcept
    {
        const Lanes yHP = hv * (x - a * dv - b);
        const Lanes yBP = yHP * gv + a;
        a = yHP * gv + yBP;
        const Lanes yLP = yBP * gv + b;
        b = yBP * gv + yLP;
        return Outputs { firstHighpass ? yHP : yLP, secondHighpass ? yHP : yLP };
    };

    // Keeps the lanes of `mask` from the new state and the others from the old.
    auto keep = [] (Mask mask, Lanes updated, Lanes old) noexcept
    {
        return (Lanes) ((mask & (Mask) updated) | (~mask & (Mask) old));
    };

    // The first sample: only the first filter has something to filter. (With one channel the
    // second filter's right lane hears silence, as it does on its own.)
    Lanes handed;
    {
        const Lanes oldA = a, oldB = b;
        handed = step (Lanes { left[0], right != nullptr ? right[0] : 0.0f, 0.0f, 0.0f }).first;
        a = keep (firstLanes, a, oldA);
        b = keep (firstLanes, b, oldB);
    }

    for (size_t n = 1; n < numSamples; ++n)
    {
        const auto out = step (Lanes { left[n], right != nullptr ? right[n] : 0.0f,
                                       handed[0], right != nullptr ? handed[1] : 0.0f });
        left[n - 1] = out.second[2];
        if (right != nullptr)
            right[n - 1] = out.second[3];
        handed = out.first;
    }

    // The last sample: only the second filter has something left to filter.
    {
        const Lanes oldA = a, oldB = b;
        const auto out = step (Lanes { 0.0f, 0.0f, handed[0], right != nullptr ? handed[1] : 0.0f });
        a = keep (firstLanes, oldA, a);
        b = keep (firstLanes, oldB, b);
        left[numSamples - 1] = out.second[2];
        if (right != nullptr)
            right[numSamples - 1] = out.second[3];
    }
}
} // namespace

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

    const bool firstHighpass = first.type == Type::highpass;
    const bool secondHighpass = second.type == Type::highpass;

    if (firstHighpass && ! secondHighpass)
        runCascade<true, false> (gv, hv, dv, a, b, left, right, numSamples);
    else if (firstHighpass)
        runCascade<true, true> (gv, hv, dv, a, b, left, right, numSamples);
    else if (secondHighpass)
        runCascade<false, true> (gv, hv, dv, a, b, left, right, numSamples);
    else
        runCascade<false, false> (gv, hv, dv, a, b, left, right, numSamples);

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
