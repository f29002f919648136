#pragma once

// The band-limit filters and the fractional delay as first written: one channel, one sample at a
// time, each section in transposed direct form II in double, the result passing the integer ring
// and the first-order allpass. Kept as the reference the vector band-limit path is proven against.

#include "engine/bloom/BandLimitFilter.h"

#include <cstddef>
#include <cstdint>

struct ReferenceBandLimitFilter
{
    void setTable (BandLimitTable table) noexcept
    {
        sections = table.sections;
        count = table.count;
        clear();
    }

    void clear() noexcept
    {
        for (auto& s : state)
            s[0] = s[1] = 0.0;
    }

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

    const double (*sections)[5] = nullptr;
    size_t count = 0;
    double state[8][2] {};
};

struct ReferenceFractionalDelay
{
    static constexpr int32_t ringSize = 8;

    void clear() noexcept
    {
        lastIn = lastOut = 0.0;
        for (auto& r : ring)
            r = 0.0;
        ringIndex = 0;
    }

    double process (double x) noexcept
    {
        if (steps > 0)
        {
            const double delayed = ring[ringIndex];
            ring[ringIndex] = x;
            ringIndex = (ringIndex + 1) % steps;
            x = delayed;
        }

        if (useAllpass)
        {
            const double y = coefficient * x + lastIn - coefficient * lastOut;
            lastIn = x;
            lastOut = y;
            x = y;
        }

        return x;
    }

    double coefficient = 0.0;
    double lastIn = 0.0;
    double lastOut = 0.0;
    bool useAllpass = false;
    double ring[ringSize] {};
    int32_t steps = 0;
    int32_t ringIndex = 0;
};
