#include "engine/bloom/LinearPhaseFirTables.h"
#include "engine/bloom/LinearPhaseFirTable259.h"

#include <array>
#include <cstddef>

namespace
{
// A half-band filter from its taps at offsets 1, 3, 5, .. from the centre: centre 0.5, zeros
// at every other even offset, mirrored.
template <int32_t N, size_t K>
constexpr std::array<double, (size_t) N> makeHalfBand (const double (&odd)[K])
{
    static_assert (N == 4 * (int32_t) K - 1, "a half-band of N taps holds (N + 1) / 4 odd offsets");
    std::array<double, (size_t) N> h {};
    constexpr int32_t centre = (N - 1) / 2;
    h[(size_t) centre] = 0.5;

    for (size_t k = 0; k < K; ++k)
    {
        const int32_t offset = 2 * (int32_t) k + 1;
        h[(size_t) (centre - offset)] = odd[k];
        h[(size_t) (centre + offset)] = odd[k];
    }

    return h;
}

// Ripple below 1e-8 up to 0.125 of its rate, at least 160 dB down from 0.375.
constexpr double halfBand39Odd[10] = {
    0.312853477490719,     -0.0907538931361264,    0.0410927761312586,     -0.019062970113618825,
    0.008181624893893335,  -0.003075280265205164,  0.000963325645475518,   -0.00023563840298748267,
    4.0201443239967926e-05, -3.623686648418395e-06,
};

// Ripple below 2e-9 up to 0.0625 of its rate, at least 175 dB down from 0.4375.
constexpr double halfBand23Odd[6] = {
    0.30639045366525247, -0.07499691997161655, 0.023784663712306277,
    -0.006158791923859404, 0.001072657739230923, -9.206322131369834e-05,
};

constexpr auto halfBand39 = makeHalfBand<39> (halfBand39Odd);
constexpr auto halfBand23 = makeHalfBand<23> (halfBand23Odd);
} // namespace

LinearPhaseFirTable linearPhaseFirTable (int32_t stage) noexcept
{
    if (stage == 1)
        return { halfBand39.data(), (int32_t) halfBand39.size() };

    if (stage == 2)
        return { halfBand23.data(), (int32_t) halfBand23.size() };

    return { linearPhaseFir259, linearPhaseFirTaps259 };
}
