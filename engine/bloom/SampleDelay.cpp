#include "engine/bloom/SampleDelay.h"

#include <algorithm>

void SampleDelay::prepare (int32_t newLength)
{
    length = newLength;
    buffer.assign ((size_t) std::max<int32_t> (0, newLength) + 1, 0.0);
    index = 0;
}

void SampleDelay::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    index = 0;
}
