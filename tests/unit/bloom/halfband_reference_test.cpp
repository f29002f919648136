#include "engine/bloom/HalfBandFir.h"
#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace
{
struct Design
{
    int taps;
    double beta;
    const double* reference;
};

// The three Kaiser designs of the Iron kernel's inner oversampling, against taps computed
// outside the project with 40-digit arithmetic. A window of the wrong radius, a different beta or
// a truncated Bessel series moves taps by far more than 1e-15; both sides round one double sum,
// so 4e-16 (two units in the last place of the largest tap, 0.5) is the spread of rounding.
const Design designs[] = {
    { 31, 10.0, ReferenceValues::halfBand::taps31 },
    { 27, 9.75, ReferenceValues::halfBand::taps27 },
    { 15, 8.25, ReferenceValues::halfBand::taps15 },
};

TEST (HalfBandReference, KaiserTapsMatchAnIndependentEvaluation)
{
    for (const auto& d : designs)
    {
        SCOPED_TRACE (d.taps);
        const auto taps = kaiserHalfBandTaps (d.taps, d.beta);
        ASSERT_EQ ((int) taps.size(), d.taps);
        expectMatchesReference ("taps" + std::to_string (d.taps), taps, d.reference, (size_t) d.taps, 4e-16);

        HalfBandFir fir;
        designKaiserFir (fir, d.taps, d.beta);
        const auto m = (size_t) (d.taps - 1) / 2;
        EXPECT_NEAR (fir.centre, d.reference[m], 4e-16);
        ASSERT_EQ (fir.oddTaps.size(), m + 1);
        for (size_t j = 0; j < fir.oddTaps.size(); ++j)
            EXPECT_NEAR (fir.oddTaps[j], d.reference[2 * j], 4e-16) << "odd tap " << j;
    }
}
} // namespace
