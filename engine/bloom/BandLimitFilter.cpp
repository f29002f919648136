#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/FractionalDelay.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// Ripple within 0.01 dB up to 0.4535 of the base rate; at least 90 dB down from 0.4999 (A),
// 0.4988 (B) and 0.4880 (C) of the base rate up to the oversampled Nyquist frequency.
constexpr double tableA[6][5] = {
    { 0.003314850957, 0.006223798635, 0.003314850957, -0.8583110388, 0.2189913597 },
    { 1.0, 1.208015797, 1.0, -0.7088980225, 0.3851786715 },
    { 1.0, 0.6039762082, 1.0, -0.5194592714, 0.5982720681 },
    { 1.0, 0.2535699655, 1.0, -0.3723335769, 0.7700877018 },
    { 1.0, 0.07851320665, 1.0, -0.2851706682, 0.8860292295 },
    { 1.0, 0.007209860168, 1.0, -0.2491209535, 0.9655754849 },
};

constexpr double tableB[7][5] = {
    { 0.0002275800789, 8.895622516e-05, 0.0002275800789, -0.7182364297, 0.0 },
    { 1.0, 1.0, 0.0, -1.439855833, 0.5662134478 },
    { 1.0, -0.7530563007, 1.0, -1.447833528, 0.6813752892 },
    { 1.0, -1.159576232, 1.0, -1.45679651, 0.7989969084 },
    { 1.0, -1.319845093, 1.0, -1.465424869, 0.8869155346 },
    { 1.0, -1.38801723, 1.0, -1.475103577, 0.9445433566 },
    { 1.0, -1.414008051, 1.0, -1.489350426, 0.9834408957 },
};

constexpr double tableC[7][5] = {
    { 6.0691554e-05, 1.482803246e-05, 6.0691554e-05, -1.71438046, 0.7386685233 },
    { 1.0, -1.438317988, 1.0, -1.744457167, 0.7907385881 },
    { 1.0, -1.720759714, 1.0, -1.784418446, 0.859798401 },
    { 1.0, -1.803482415, 1.0, -1.817677308, 0.9169489284 },
    { 1.0, -1.835457353, 1.0, -1.840255024, 0.9550350109 },
    { 1.0, -1.849093684, 1.0, -1.854962652, 0.9784363666 },
    { 1.0, -1.854310292, 1.0, -1.866099729, 0.9936484668 },
};
} // namespace

void BandLimitFilter::setTable (const double (*table)[5], size_t sectionCount) noexcept
{
    sections = table;
    count = sectionCount < maxSections ? sectionCount : maxSections;
    clear();
}

void BandLimitFilter::clear() noexcept
{
    for (auto& s : state)
        s[0] = s[1] = 0.0;
}

namespace
{
template <size_t N, size_t C>
void runCascade (const double (*c)[5], double (*const* state)[2], float* const* x, FractionalDelay* const* delays,
                 size_t numSamples) noexcept
{
    // Channel innermost, so that the two channels' arithmetic can share vector registers.
    double s0[N][C], s1[N][C];
    for (size_t ch = 0; ch < C; ++ch)
        for (size_t i = 0; i < N; ++i)
            s0[i][ch] = state[ch][i][0], s1[i][ch] = state[ch][i][1];

    for (size_t k = 0; k < numSamples; ++k)
    {
        double v[C];
        for (size_t ch = 0; ch < C; ++ch)
            v[ch] = (double) x[ch][k];

        for (size_t i = 0; i < N; ++i)
        {
            const double b0 = c[i][0], b1 = c[i][1], b2 = c[i][2], a1 = c[i][3], a2 = c[i][4];

            for (size_t ch = 0; ch < C; ++ch)
            {
                const double y = b0 * v[ch] + s0[i][ch];
                s0[i][ch] = b1 * v[ch] - a1 * y + s1[i][ch];
                s1[i][ch] = b2 * v[ch] - a2 * y;
                v[ch] = y;
            }
        }

        for (size_t ch = 0; ch < C; ++ch)
            x[ch][k] = (float) (delays != nullptr ? delays[ch]->process (v[ch]) : v[ch]);
    }

    for (size_t ch = 0; ch < C; ++ch)
        for (size_t i = 0; i < N; ++i)
            state[ch][i][0] = s0[i][ch], state[ch][i][1] = s1[i][ch];
}

// Two channels in one vector register of two doubles.
template <size_t N>
void runCascadeStereo (const double (*c)[5], double (*const* state)[2], float* const* x, FractionalDelay* const* delays,
                       size_t numSamples) noexcept
{
    using Vec = juce::dsp::SIMDRegister<double>;
    alignas (16) double lane[2];
    Vec s0[N], s1[N], b0[N], b1[N], b2[N], a1[N], a2[N];

    for (size_t i = 0; i < N; ++i)
    {
        lane[0] = state[0][i][0], lane[1] = state[1][i][0];
        s0[i] = Vec::fromRawArray (lane);
        lane[0] = state[0][i][1], lane[1] = state[1][i][1];
        s1[i] = Vec::fromRawArray (lane);
        b0[i] = Vec::expand (c[i][0]);
        b1[i] = Vec::expand (c[i][1]);
        b2[i] = Vec::expand (c[i][2]);
        a1[i] = Vec::expand (c[i][3]);
        a2[i] = Vec::expand (c[i][4]);
    }

    for (size_t k = 0; k < numSamples; ++k)
    {
        lane[0] = (double) x[0][k], lane[1] = (double) x[1][k];
        Vec v = Vec::fromRawArray (lane);

        for (size_t i = 0; i < N; ++i)
        {
            const Vec y = b0[i] * v + s0[i];
            s0[i] = b1[i] * v - a1[i] * y + s1[i];
            s1[i] = b2[i] * v - a2[i] * y;
            v = y;
        }

        v.copyToRawArray (lane);

        if (delays != nullptr)
        {
            lane[0] = delays[0]->process (lane[0]);
            lane[1] = delays[1]->process (lane[1]);
        }

        x[0][k] = (float) lane[0];
        x[1][k] = (float) lane[1];
    }

    for (size_t i = 0; i < N; ++i)
    {
        s0[i].copyToRawArray (lane);
        state[0][i][0] = lane[0], state[1][i][0] = lane[1];
        s1[i].copyToRawArray (lane);
        state[0][i][1] = lane[0], state[1][i][1] = lane[1];
    }
}

template <size_t C>
void runCascadeOf (size_t count, const double (*c)[5], double (*const* state)[2], float* const* x,
                   FractionalDelay* const* delays, size_t numSamples) noexcept
{
    constexpr bool stereoVector = C == 2 && juce::dsp::SIMDRegister<double>::size() == 2;

    switch (count)
    {
        case 6:
            if constexpr (stereoVector)
                runCascadeStereo<6> (c, state, x, delays, numSamples);
            else
                runCascade<6, C> (c, state, x, delays, numSamples);
            break;
        case 7:
            if constexpr (stereoVector)
                runCascadeStereo<7> (c, state, x, delays, numSamples);
            else
                runCascade<7, C> (c, state, x, delays, numSamples);
            break;
        default:
            for (size_t k = 0; k < numSamples; ++k)
            {
                for (size_t ch = 0; ch < C; ++ch)
                {
                    double v = (double) x[ch][k];
                    for (size_t i = 0; i < count; ++i)
                    {
                        const double y = c[i][0] * v + state[ch][i][0];
                        state[ch][i][0] = c[i][1] * v - c[i][3] * y + state[ch][i][1];
                        state[ch][i][1] = c[i][2] * v - c[i][4] * y;
                        v = y;
                    }
                    x[ch][k] = (float) (delays != nullptr ? delays[ch]->process (v) : v);
                }
            }
            break;
    }
}
} // namespace

void BandLimitFilter::processBlock (BandLimitFilter& a, float* xa, FractionalDelay* da, BandLimitFilter* b, float* xb,
                                    FractionalDelay* db, size_t numSamples) noexcept
{
    if (b != nullptr && b->sections == a.sections && b->count == a.count && (da == nullptr) == (db == nullptr))
    {
        double (*const state[2])[2] = { a.state, b->state };
        float* const x[2] = { xa, xb };
        FractionalDelay* const delays[2] = { da, db };
        runCascadeOf<2> (a.count, a.sections, state, x, da != nullptr ? delays : nullptr, numSamples);
        return;
    }

    double (*const stateA[1])[2] = { a.state };
    float* const channelA[1] = { xa };
    FractionalDelay* const delayA[1] = { da };
    runCascadeOf<1> (a.count, a.sections, stateA, channelA, da != nullptr ? delayA : nullptr, numSamples);

    if (b != nullptr)
    {
        double (*const stateB[1])[2] = { b->state };
        float* const channelB[1] = { xb };
        FractionalDelay* const delayB[1] = { db };
        runCascadeOf<1> (b->count, b->sections, stateB, channelB, db != nullptr ? delayB : nullptr, numSamples);
    }
}

BandLimitTable bandLimitTableA() noexcept { return { tableA, 6 }; }
BandLimitTable bandLimitTableB() noexcept { return { tableB, 7 }; }
BandLimitTable bandLimitTableC() noexcept { return { tableC, 7 }; }

BandLimitTable bandLimitTableForFactor (int32_t factor) noexcept
{
    if (factor == 2)
        return bandLimitTableB();

    if (factor == 3)
        return bandLimitTableC();

    return bandLimitTableA();
}

double groupDelayAtDc (const BandLimitFilter& filter) noexcept
{
    double delay = 0.0;

    for (size_t i = 0; i < filter.count; ++i)
    {
        const double* c = filter.sections[i];
        delay += (c[1] + 2.0 * c[2]) / (c[0] + c[1] + c[2]) - (c[3] + 2.0 * c[4]) / (1.0 + c[3] + c[4]);
    }

    return delay;
}
