/*
 * Sizes a ring buffer one slot longer than the delay, so the write and read slots always differ,
 * and zeroes it.
 */
#include "engine/bloom/SampleDelay.h"

#include <algorithm>

void SampleDelay::prepare (int32_t delayLength)
{
    length = delayLength;
    buffer.assign ((size_t) std::max (0, delayLength) + 1, 0.0);
    index = 0;
}

void SampleDelay::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    index = 0;
}
