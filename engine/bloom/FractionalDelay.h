#pragma once

#include <cstdint>

// Pads the band-limit pair's fractional group delay to a whole number of base-rate samples at
// the oversampled rate: a short integer ring followed by a first-order allpass.
struct FractionalDelay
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
    bool active = false;
};
