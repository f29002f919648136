#pragma once

#include <cmath>

// Bounds untrusted samples in place to +-bound: larger values become +-bound and NaN becomes 0.
// Returns the index after the last sample that was beyond the bound in any channel (0 when none
// was), where an overload ends.
inline int boundSamples (float* const* channels, int numChannels, int numSamples, float bound) noexcept
{
    int overloadEnd = 0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = channels[ch];
        int beyond = 0;

        // Choices and an integer count rather than branches, so the loop runs on whole vectors;
        // NaN fails the first comparison and becomes 0.
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = x[i];
            const bool inside = std::abs (v) <= bound;
            beyond += inside ? 0 : 1;
            x[i] = inside ? v : (v > 0.0f ? bound : (v < 0.0f ? -bound : 0.0f));
        }

        if (beyond > 0)
        {
            // Rare: a sample that was not beyond sits exactly at the bound.
            int last = numSamples - 1;
            while (last >= overloadEnd && std::abs (x[last]) < bound)
                --last;

            overloadEnd = last + 1 > overloadEnd ? last + 1 : overloadEnd;
        }
    }

    return overloadEnd;
}
