/*
 * Picks the rate class with the smallest |log(rate / class)|; e.g. 64 kHz is nearer 48 kHz (0.288)
 * than 88.2 kHz (0.321), which gives class 1.
 */
#include "engine/RateClass.h"

#include <cmath>

int rateClassForSampleRate (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 1;

    int best = 0;
    double bestDistance = std::abs (std::log (sampleRate / sampleRateClasses[0]));

    for (int i = 1; i < 6; ++i)
    {
        const double distance = std::abs (std::log (sampleRate / sampleRateClasses[i]));

        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}
