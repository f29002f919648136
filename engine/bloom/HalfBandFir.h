#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace halfBandDetail
{
// sum over m < count of taps[m] x history[last - stride m], two products at a time.
template <int Stride>
inline double reversedDot (const double* taps, const double* history, int32_t last, int32_t count) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    auto acc = _mm_setzero_pd();
    int32_t m = 0;
    for (; m + 1 < count; m += 2)
    {
        const auto h = _mm_set_pd (history[last - Stride * (m + 1)], history[last - Stride * m]);
        acc = _mm_add_pd (acc, _mm_mul_pd (_mm_loadu_pd (taps + m), h));
    }
    double sum = _mm_cvtsd_f64 (acc) + _mm_cvtsd_f64 (_mm_unpackhi_pd (acc, acc));
    for (; m < count; ++m)
        sum += taps[m] * history[last - Stride * m];
    return sum;
#else
    double sum = 0.0;
    for (int32_t m = 0; m < count; ++m)
        sum += taps[m] * history[last - Stride * m];
    return sum;
#endif
}
} // namespace halfBandDetail

// A Kaiser-windowed half-band FIR kept in polyphase form: the taps at odd offsets from the
// centre, and the centre tap (every other even offset is zero). It interpolates one sample
// into two and decimates two into one, each with a delay of (taps - 1) / 2 samples at the
// higher rate.
struct HalfBandFir
{
    int32_t taps = 3;
    int32_t half = 1;
    std::vector<double> oddTaps;
    std::vector<double> upHistory;
    std::vector<double> downHistory;
    double centre = 0.5;
    int32_t upIndex = 0;
    int32_t downIndex = 0;

    // One input at the lower rate gives two outputs at the higher rate.
    void interpolate (double v, double& first, double& second) noexcept
    {
        const auto size = (int32_t) upHistory.size();
        const auto count = (int32_t) oddTaps.size();
        upHistory[(size_t) upIndex] = v;

        // sum over m of oddTaps[m] x upHistory[upIndex - m], wrapped: two unwrapped runs.
        const auto* tapData = oddTaps.data();
        const auto* history = upHistory.data();
        const auto direct = std::min (count, upIndex + 1);
        const auto sum = halfBandDetail::reversedDot<1> (tapData, history, upIndex, direct)
                       + halfBandDetail::reversedDot<1> (tapData + direct, history, upIndex - direct + size, count - direct);

        auto centreRead = upIndex - (half - 1) / 2;
        if (centreRead < 0)
            centreRead += size;

        first = 2.0 * sum;
        second = 2.0 * centre * upHistory[(size_t) centreRead];

        if (++upIndex >= size)
            upIndex = 0;
    }

    // Two inputs at the higher rate give one output at the lower rate.
    double decimate (double p0, double p1) noexcept
    {
        const auto size = (int32_t) downHistory.size();
        const auto count = (int32_t) oddTaps.size();
        const auto j = downIndex;

        downHistory[(size_t) downIndex] = p0;
        if (++downIndex >= size)
            downIndex = 0;
        downHistory[(size_t) downIndex] = p1;
        if (++downIndex >= size)
            downIndex = 0;

        // sum over m of downHistory[j - 2m] x oddTaps[m], wrapped: two unwrapped runs.
        const auto* tapData = oddTaps.data();
        const auto* history = downHistory.data();
        const auto direct = std::min (count, j / 2 + 1);
        const auto sum = halfBandDetail::reversedDot<2> (tapData, history, j, direct)
                       + halfBandDetail::reversedDot<2> (tapData + direct, history, j - 2 * direct + size, count - direct);

        auto centreRead = j - half;
        if (centreRead < 0)
            centreRead += size;

        return sum + downHistory[(size_t) centreRead] * centre;
    }

    void clear() noexcept;
};

// The full normalised tap set of an N-tap Kaiser half-band design (sum 1).
std::vector<double> kaiserHalfBandTaps (int32_t numTaps, double beta);

// Designs `fir` as an N-tap Kaiser half-band filter with the given beta, sizes both histories
// (zeros) and rewinds both indices.
void designKaiserFir (HalfBandFir& fir, int32_t numTaps, double beta);
