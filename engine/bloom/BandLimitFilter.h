#pragma once

#include "engine/SimdPath.h"

#include <cstddef>
#include <cstdint>

struct FractionalDelay;

#define BANDLIMIT_STEREO_ARGUMENTS const double (*)[5], double (*)[2], double (*)[2], float*, float*, FractionalDelay*, FractionalDelay*, size_t

// Elliptic low-pass cascades that keep the base band around the oversampled kernel. Each section
// holds b0, b1, b2, a1, a2 (divided by a0) and runs in transposed direct form II, in double.
struct BandLimitFilter
{
    static constexpr size_t maxSections = 8;

    void setTable (const double (*table)[5], size_t sectionCount) noexcept;
    void clear() noexcept;

    double process (double x) noexcept
    {
        for (size_t i = 0; i < count; ++i)
        {
            const double* c = sections[i];
            double* s = state[i];
            const double y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            x = y;
        }

        return x;
    }

    // Runs one or two filters over their channels' samples in place (b may be null), each
    // result passing its fractional delay when one is given, all in double. Two channels run
    // interleaved, so their independent recursions overlap.
    static void processBlock (BandLimitFilter& a, float* xa, FractionalDelay* da, BandLimitFilter* b, float* xb,
                              FractionalDelay* db, size_t numSamples) noexcept;

    const double (*sections)[5] = nullptr;
    uint64_t count = 0;
    double state[maxSections][2] {};

    // The form of the stereo loop, chosen in setTable (AVX2 + FMA where the processor has both).
    SimdPath simdPath = SimdPath::sse2;

    // Two channels in the two lanes of one register: the first G sections in full, the others
    // as unit sections, then the fractional delay when one is given (both channels' delays in
    // step). The SSE2 form, the reference.
    template <size_t N, size_t G>
    static void runStereo (const double (*c)[5], double (*stateA)[2], double (*stateB)[2], float* xa, float* xb,
                           FractionalDelay* da, FractionalDelay* db, size_t numSamples) noexcept;

    // The same in four lanes (AVX2 + FMA): two channels x two halves of the cascade, the second
    // half running a few samples behind the first.
    template <size_t N, size_t G>
    static void runStereoFourLanes (const double (*c)[5], double (*stateA)[2], double (*stateB)[2], float* xa, float* xb,
                                    FractionalDelay* da, FractionalDelay* db, size_t numSamples) noexcept;
};

// The three band-limit tables: A at 1x and 2x, B at 4x, C at 8x.
struct BandLimitTable
{
    const double (*sections)[5];
    size_t count;
};

BandLimitTable bandLimitTableA() noexcept;
BandLimitTable bandLimitTableB() noexcept;
BandLimitTable bandLimitTableC() noexcept;

// The table used at a factor index (0..3).
BandLimitTable bandLimitTableForFactor (int32_t factor) noexcept;

// Group delay of the cascade at DC, in samples of the filter's own rate.
double groupDelayAtDc (const BandLimitFilter& filter) noexcept;
