#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An integer delay of a double signal. A length of 0 or less passes samples unchanged.
struct SampleDelay
{
    // Sizes the buffer for `delayLength` samples (allocates) and clears it.
    void prepare (int32_t delayLength);
    void clear() noexcept;

    double process (double x) noexcept
    {
        if (length <= 0 || buffer.empty())
            return x;

        const auto size = (int32_t) buffer.size();
        buffer[(size_t) index] = x;
        int32_t read = index - length;
        if (read < 0)
            read += size;

        const double y = buffer[(size_t) read];
        if (++index >= size)
            index = 0;

        return y;
    }

    std::vector<double> buffer;
    int32_t length = 0;
    int32_t index = 0;
};
