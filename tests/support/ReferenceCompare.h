#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>

// Compares `count` engine values, taken every `stride`-th from `actual`, with a reference table:
// each must lie within `absolute` + `relative` x |reference|. Returns the largest difference
// and records it as a test property, so that the agreement shows in the test report.
template <typename Actual, typename Reference>
double expectMatchesReference (const std::string& what, const Actual& actual, const Reference* reference, size_t count,
                               double absolute, double relative = 0.0, size_t stride = 1)
{
    double largest = 0.0;
    size_t failures = 0;

    for (size_t i = 0; i < count; ++i)
    {
        const auto a = (double) actual[i * stride];
        const auto r = (double) reference[i];
        const auto difference = std::abs (a - r);
        largest = std::max (largest, std::isfinite (difference) ? difference : HUGE_VAL);

        if (! (difference <= absolute + relative * std::abs (r)) && failures++ < 5)
            ADD_FAILURE() << what << " [" << i * stride << "]: engine " << a << ", reference " << r;
    }

    EXPECT_EQ (failures, 0u) << what << ": largest difference " << largest;
    std::ostringstream text;
    text.precision (3);
    text << std::scientific << largest;
    ::testing::Test::RecordProperty ("maxDifference_" + what, text.str());
    return largest;
}
