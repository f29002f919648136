#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An integer delay of a double signal. A length of 0 or less passes samples unchanged.
struct SampleDelay
{
    std::vector<double> buffer;
    int32_t length = 0;
    int32_t index = 0;

    // Allocates length + 1 zeros.
    void prepare (int32_t newLength);
    void clear() noexcept;

    double process (double x) noexcept
    {
        if (length <= 0)
            return x;

        const auto size = (int32_t) buffer.size();
        buffer[(size_t) index] = x;
        auto read = index - length;
        if (read < 0)
            read += size;
        if (++index >= size)
            index = 0;
        return buffer[(size_t) read];
    }
};
