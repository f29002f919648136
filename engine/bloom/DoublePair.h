#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define MERIDAN_DOUBLE_PAIR_SSE2 1
#else
 #define MERIDAN_DOUBLE_PAIR_SSE2 0
#endif

// Two doubles processed together, one per audio channel: every operation works lane by lane
// with the same IEEE double arithmetic a lone double would get, so a channel computes the same
// result whether it runs alone or beside another.
struct DoublePair
{
#if MERIDAN_DOUBLE_PAIR_SSE2
    __m128d v;

    DoublePair() noexcept : v (_mm_setzero_pd()) {}
    explicit DoublePair (__m128d x) noexcept : v (x) {}
    DoublePair (double x) noexcept : v (_mm_set1_pd (x)) {} // NOLINT: broadcasts a constant
    DoublePair (double lane0, double lane1) noexcept : v (_mm_set_pd (lane1, lane0)) {}

    double lane (int i) const noexcept
    {
        alignas (16) double d[2];
        _mm_store_pd (d, v);
        return d[i];
    }

    void store (double* two) const noexcept { _mm_storeu_pd (two, v); }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_div_pd (a.v, b.v)); }

    // max (a, b) as std::max (a, b) gives it for numbers: b when a < b, else a.
    friend DoublePair max (DoublePair a, DoublePair b) noexcept
    {
        const __m128d less = _mm_cmplt_pd (a.v, b.v);
        return DoublePair (_mm_or_pd (_mm_and_pd (less, b.v), _mm_andnot_pd (less, a.v)));
    }

    friend DoublePair abs (DoublePair a) noexcept { return DoublePair (_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)); }

    // Lanes of `ifGreater` where a > b, else lanes of `otherwise`.
    static DoublePair selectGreater (DoublePair a, DoublePair b, DoublePair ifGreater, DoublePair otherwise) noexcept
    {
        const __m128d mask = _mm_cmpgt_pd (a.v, b.v);
        return DoublePair (_mm_or_pd (_mm_and_pd (mask, ifGreater.v), _mm_andnot_pd (mask, otherwise.v)));
    }

    static DoublePair fromBits (__m128i bits) noexcept { return DoublePair (_mm_castsi128_pd (bits)); }
    __m128i bits() const noexcept { return _mm_castpd_si128 (v); }
#else
    double l[2];

    DoublePair() noexcept : l { 0.0, 0.0 } {}
    DoublePair (double x) noexcept : l { x, x } {} // NOLINT: broadcasts a constant
    DoublePair (double lane0, double lane1) noexcept : l { lane0, lane1 } {}

    double lane (int i) const noexcept { return l[i]; }
    void store (double* two) const noexcept { two[0] = l[0]; two[1] = l[1]; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.l[0] + b.l[0], a.l[1] + b.l[1] }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.l[0] - b.l[0], a.l[1] - b.l[1] }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.l[0] * b.l[0], a.l[1] * b.l[1] }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { a.l[0] / b.l[0], a.l[1] / b.l[1] }; }

    friend DoublePair max (DoublePair a, DoublePair b) noexcept
    {
        return { a.l[0] < b.l[0] ? b.l[0] : a.l[0], a.l[1] < b.l[1] ? b.l[1] : a.l[1] };
    }

    friend DoublePair abs (DoublePair a) noexcept
    {
        return { a.l[0] < 0.0 ? -a.l[0] : (a.l[0] == 0.0 ? 0.0 : a.l[0]), a.l[1] < 0.0 ? -a.l[1] : (a.l[1] == 0.0 ? 0.0 : a.l[1]) };
    }

    static DoublePair selectGreater (DoublePair a, DoublePair b, DoublePair ifGreater, DoublePair otherwise) noexcept
    {
        return { a.l[0] > b.l[0] ? ifGreater.l[0] : otherwise.l[0], a.l[1] > b.l[1] ? ifGreater.l[1] : otherwise.l[1] };
    }
#endif

    DoublePair& operator+= (DoublePair b) noexcept { return *this = *this + b; }
};

namespace DoublePairMath
{
// Tables of the paired power: for the 128 mantissa intervals of ln, the reciprocal of the
// interval's centre and minus its logarithm; for exp, 2^(j / 64). Filled when the library
// loads.
struct PowTables
{
    double reciprocal[128];
    double logOfCentre[128];
    double exp2[64];

    PowTables() noexcept
    {
        for (int i = 0; i < 128; ++i)
        {
            reciprocal[i] = 1.0 / (1.0 + ((double) i + 0.5) / 128.0);
            logOfCentre[i] = (double) -std::log ((long double) reciprocal[i]);
        }

        for (int j = 0; j < 64; ++j)
            exp2[j] = (double) std::exp2 ((long double) j / 64.0L);
    }
};

inline const PowTables powTables;

// exp (-exponent x ln (y)) for positive normal y, lane by lane, to within a few units in the
// last place of the library functions. ln y = e ln 2 + ln c + ln (1 + r) with c the centre of
// y's mantissa interval and |r| < 1/256; exp z = 2^k 2^(j/64) exp (r) with |r| <= ln 2 / 128.
// The exponent of the result is held inside the range of normal doubles.
inline DoublePair powNegative (DoublePair y, DoublePair exponent) noexcept
{
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52
    const auto& t = powTables;

    // y = m 2^e, m in [1, 2); i = the top seven bits of m's fraction.
    DoublePair m, e;
    int i0, i1;
#if MERIDAN_DOUBLE_PAIR_SSE2
    {
        const __m128i bits = y.bits();
        m = DoublePair::fromBits (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFll)),
                                                _mm_set1_epi64x (0x3FF0000000000000ll)));
        e = DoublePair::fromBits (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (0x4330000000000000ll)))
            - DoublePair (4503599627370496.0 + 1023.0);
        const __m128i index = _mm_and_si128 (_mm_srli_epi64 (bits, 45), _mm_set1_epi64x (127));
        i0 = _mm_cvtsi128_si32 (index);
        i1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (index, index));
    }
#else
    {
        int index[2];
        for (int l = 0; l < 2; ++l)
        {
            uint64_t b;
            std::memcpy (&b, &y.l[l], sizeof b);
            const uint64_t mb = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
            std::memcpy (&m.l[l], &mb, sizeof mb);
            e.l[l] = (double) (int64_t) (b >> 52) - 1023.0;
            index[l] = (int) ((b >> 45) & 127u);
        }
        i0 = index[0];
        i1 = index[1];
    }
#endif

    const DoublePair r = m * DoublePair (t.reciprocal[i0], t.reciprocal[i1]) - DoublePair (1.0);
    DoublePair series (-1.0 / 6.0);
    series = series * r + DoublePair (1.0 / 5.0);
    series = series * r + DoublePair (-1.0 / 4.0);
    series = series * r + DoublePair (1.0 / 3.0);
    series = series * r + DoublePair (-0.5);
    const DoublePair lnOnePlusR = r + r * r * series;

    const DoublePair lnHi = e * DoublePair (ln2Hi) + DoublePair (t.logOfCentre[i0], t.logOfCentre[i1]);
    const DoublePair lnLo = e * DoublePair (ln2Lo) + lnOnePlusR;
    DoublePair z = DoublePair (0.0) - (exponent * lnHi + exponent * lnLo);
    z = max (z, DoublePair (-700.0));
    z = DoublePair::selectGreater (z, DoublePair (700.0), DoublePair (700.0), z);

    // n = round (64 z / ln 2), j = n mod 64, k = (n - j) / 64.
    const DoublePair shifted = z * DoublePair (92.332482616893656877) + DoublePair (roundingMagic);
    const DoublePair n = shifted - DoublePair (roundingMagic);
    const DoublePair rr = (z - n * DoublePair (ln2Hi / 64.0)) - n * DoublePair (ln2Lo / 64.0);

    DoublePair p (1.0 / 120.0);
    p = p * rr + DoublePair (1.0 / 24.0);
    p = p * rr + DoublePair (1.0 / 6.0);
    p = p * rr + DoublePair (0.5);
    p = p * rr * rr + rr;

    DoublePair scale;
    int j0, j1;
#if MERIDAN_DOUBLE_PAIR_SSE2
    {
        const __m128i nBits = _mm_sub_epi64 (shifted.bits(), DoublePair (roundingMagic).bits());
        const __m128i j = _mm_and_si128 (nBits, _mm_set1_epi64x (63));
        j0 = _mm_cvtsi128_si32 (j);
        j1 = _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (j, j));
        scale = DoublePair::fromBits (_mm_add_epi64 (_mm_slli_epi64 (_mm_sub_epi64 (nBits, j), 46),
                                                     _mm_set1_epi64x (0x3FF0000000000000ll)));
    }
#else
    {
        int jj[2];
        for (int l = 0; l < 2; ++l)
        {
            const int64_t nn = (int64_t) n.l[l];
            jj[l] = (int) (nn & 63);
            const uint64_t b = ((uint64_t) (nn - jj[l]) << 46) + 0x3FF0000000000000ull;
            std::memcpy (&scale.l[l], &b, sizeof b);
        }
        j0 = jj[0];
        j1 = jj[1];
    }
#endif

    const DoublePair table (t.exp2[j0], t.exp2[j1]);
    return (table + table * p) * scale;
}
} // namespace DoublePairMath
