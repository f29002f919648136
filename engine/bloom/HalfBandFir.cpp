/*
 * Builds Kaiser-windowed half-band taps and loads them into a HalfBandFir in its polyphase layout:
 * the centre tap plus the taps at odd offsets, with both histories zeroed. clear rewinds a
 * designed filter but keeps its taps.
 */
#include "engine/bloom/HalfBandFir.h"

#include <algorithm>
#include <cmath>

namespace
{
// Zeroth-order modified Bessel function of the first kind, from its power series.
double besselI0 (double x) noexcept
{
    // Sums (x/2)^(2k) / (k!)^2, getting each term from the last by multiplying by (x / 2k)^2; it
    // stops once a term adds less than 1e-18 of the sum, or after 62 terms.
    const auto halfX = 0.5 * x;
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k < 63; ++k)
    {
        const auto ratio = halfX / (double) k;
        term *= ratio * ratio;
        sum += term;
        if (term < 1.0e-18 * sum)
            break;
    }

    return sum;
}
} // namespace

std::vector<double> kaiserHalfBandTaps (int32_t numTaps, double beta)
{
    // Counts below three become three. With an even count m rounds down, so the centre sits at
    // index m and the last tap has offset m + 1.
    const auto n = std::max<int32_t> (3, numTaps);
    const auto m = (n - 1) / 2;
    const auto pi = 3.14159265358979323846;
    const auto i0Beta = besselI0 (beta);

    std::vector<double> h ((size_t) n);
    double sum = 0.0;

    for (int32_t i = 0; i < n; ++i)
    {
        const auto offset = i - m;
        const auto r = (double) offset / (double) m;
        const auto window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        const auto phase = (double) offset * pi / 2.0;
        // This is 0.5 sinc (offset / 2): 0.5 at the centre, ±1 / (pi offset) at odd offsets (1/pi
        // at offset 1), and about zero at the other even offsets.
        const auto sinc = offset == 0 ? 0.5 : std::sin (phase) * 0.5 / phase;
        h[(size_t) i] = window * sinc;
        sum += h[(size_t) i];
    }

    // Scaling to a sum of 1 gives unity gain at DC.
    for (auto& tap : h)
        tap /= sum;

    return h;
}

void designKaiserFir (HalfBandFir& fir, int32_t numTaps, double beta)
{
    const auto h = kaiserHalfBandTaps (numTaps, beta);
    const auto n = (int32_t) h.size();
    const auto m = (n - 1) / 2;

    fir.taps = n;
    fir.half = m;
    fir.centre = h[(size_t) m];
    fir.oddTaps.clear();

    // (i - m) & 1 also picks out odd negative offsets, since -1 & 1 is 1.
    for (int32_t i = 0; i < n; ++i)
        if (((i - m) & 1) != 0)
            fir.oddTaps.push_back (h[(size_t) i]);

    // upHistory holds one entry per odd tap plus two, and downHistory holds one per tap plus two.
    fir.upHistory.assign (fir.oddTaps.size() + 2, 0.0);
    fir.downHistory.assign ((size_t) n + 2, 0.0);
    fir.upIndex = 0;
    fir.downIndex = 0;
}

void HalfBandFir::clear() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0);
    std::fill (downHistory.begin(), downHistory.end(), 0.0);
    upIndex = 0;
    downIndex = 0;
}
