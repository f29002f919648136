#pragma once

#include "engine/bloom/DoublePair.h"

#include <cstddef>
#include <cstdint>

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

    // Runs `first` and `second` (set to the same table) over n samples of the two channels'
    // double signals together, one lane each, in place; each channel gets what process() would
    // give it alone.
    static void processPair (BandLimitFilter& first, BandLimitFilter& second, double* x0, double* x1, size_t n) noexcept
    {
        const size_t sectionCount = first.count < second.count ? first.count : second.count;
        DoublePair c[maxSections][5];
        DoublePair s[maxSections][2];

        for (size_t i = 0; i < sectionCount; ++i)
        {
            for (size_t k = 0; k < 5; ++k)
                c[i][k] = DoublePair (first.sections[i][k], second.sections[i][k]);
            s[i][0] = DoublePair (first.state[i][0], second.state[i][0]);
            s[i][1] = DoublePair (first.state[i][1], second.state[i][1]);
        }

        for (size_t j = 0; j < n; ++j)
        {
            DoublePair x (x0[j], x1[j]);

            for (size_t i = 0; i < sectionCount; ++i)
            {
                const DoublePair y = c[i][0] * x + s[i][0];
                s[i][0] = c[i][1] * x - c[i][3] * y + s[i][1];
                s[i][1] = c[i][2] * x - c[i][4] * y;
                x = y;
            }

            x0[j] = x.lane (0);
            x1[j] = x.lane (1);
        }

        for (size_t i = 0; i < sectionCount; ++i)
        {
            first.state[i][0] = s[i][0].lane (0);
            first.state[i][1] = s[i][1].lane (0);
            second.state[i][0] = s[i][0].lane (1);
            second.state[i][1] = s[i][1].lane (1);
        }
    }

    const double (*sections)[5] = nullptr;
    uint64_t count = 0;
    double state[maxSections][2] {};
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
