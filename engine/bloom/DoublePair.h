#pragma once

#include "engine/SimdPath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define MERIDAN_DOUBLE_PAIR_SSE2 1
#else
 #define MERIDAN_DOUBLE_PAIR_SSE2 0
#endif

inline namespace MERIDAN_SIMD_NAMESPACE
{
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
    static DoublePair load (const double* two) noexcept { return DoublePair (_mm_loadu_pd (two)); }

    // Both lanes rounded to float, as (float) casts round them.
    void toFloats (float& lane0, float& lane1) const noexcept
    {
        const __m128 f = _mm_cvtpd_ps (v);
        lane0 = _mm_cvtss_f32 (f);
        lane1 = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 0x55));
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_div_pd (a.v, b.v)); }

    // max (a, b) as std::max (a, b) gives it: b when a < b, else a (so a NaN or a zero of
    // either sign in a is kept). maxpd (b, a) returns b when b > a, else a: the same rule.
    friend DoublePair max (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_max_pd (b.v, a.v)); }

    // min (a, b) as std::min (a, b) gives it: b when b < a, else a.
    friend DoublePair min (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_min_pd (b.v, a.v)); }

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
    static DoublePair load (const double* two) noexcept { return { two[0], two[1] }; }

    void toFloats (float& lane0, float& lane1) const noexcept
    {
        lane0 = (float) l[0];
        lane1 = (float) l[1];
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.l[0] + b.l[0], a.l[1] + b.l[1] }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.l[0] - b.l[0], a.l[1] - b.l[1] }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.l[0] * b.l[0], a.l[1] * b.l[1] }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { a.l[0] / b.l[0], a.l[1] / b.l[1] }; }

    friend DoublePair max (DoublePair a, DoublePair b) noexcept
    {
        return { a.l[0] < b.l[0] ? b.l[0] : a.l[0], a.l[1] < b.l[1] ? b.l[1] : a.l[1] };
    }

    friend DoublePair min (DoublePair a, DoublePair b) noexcept
    {
        return { b.l[0] < a.l[0] ? b.l[0] : a.l[0], b.l[1] < a.l[1] ? b.l[1] : a.l[1] };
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
} // namespace MERIDAN_SIMD_NAMESPACE

namespace DoublePairMath
{
// Tables of the paired logarithm and exponential. For the 1024 mantissa intervals of ln: the
// reciprocal of the interval's centre and minus its logarithm, side by side so that one load
// fetches both for a lane; for exp, 2^(j / 1024). Filled when the library loads.
struct Tables
{
    static constexpr int logSize = 1024;
    static constexpr int expSize = 1024;

    alignas (16) double logEntries[logSize][2];
    double exp2[expSize];

    Tables() noexcept
    {
        for (int i = 0; i < logSize; ++i)
        {
            const double reciprocal = 1.0 / (1.0 + ((double) i + 0.5) / (double) logSize);
            logEntries[i][0] = reciprocal;
            logEntries[i][1] = (double) -std::log ((long double) reciprocal);
        }

        for (int j = 0; j < expSize; ++j)
            exp2[j] = (double) std::exp2 ((long double) j / (long double) expSize);
    }
};

// Built when the library loads (SatinTables.cpp, before the normaliser tables that use it).
extern const Tables tables;

inline namespace MERIDAN_SIMD_NAMESPACE
{

constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;

#if defined(__GNUC__) || defined(__clang__)
 #define MERIDAN_EACH_OF(n) _Pragma ("GCC unroll 8") for (int i = 0; i < (n); ++i)
#else
 #define MERIDAN_EACH_OF(n) for (int i = 0; i < (n); ++i)
#endif

// y = m 2^e with m in [1, 2), and the table entries of m's interval.
inline void splitForLog (DoublePair y, DoublePair& m, DoublePair& e, DoublePair& reciprocal, DoublePair& logOfCentre) noexcept
{
    const auto& t = tables;
#if MERIDAN_DOUBLE_PAIR_SSE2
    const __m128i bits = y.bits();
    m = DoublePair::fromBits (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFll)),
                                            _mm_set1_epi64x (0x3FF0000000000000ll)));
    e = DoublePair::fromBits (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_set1_epi64x (0x4330000000000000ll)))
        - DoublePair (4503599627370496.0 + 1023.0);
    const __m128i index = _mm_and_si128 (_mm_srli_epi64 (bits, 42), _mm_set1_epi64x (1023));
    const int i0 = _mm_cvtsi128_si32 (index);
    const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 0xEE));
    const __m128d entry0 = _mm_load_pd (t.logEntries[i0]);
    const __m128d entry1 = _mm_load_pd (t.logEntries[i1]);
    reciprocal = DoublePair (_mm_unpacklo_pd (entry0, entry1));
    logOfCentre = DoublePair (_mm_unpackhi_pd (entry0, entry1));
#else
    int index[2];
    for (int l = 0; l < 2; ++l)
    {
        uint64_t b;
        std::memcpy (&b, &y.l[l], sizeof b);
        const uint64_t mb = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
        std::memcpy (&m.l[l], &mb, sizeof mb);
        e.l[l] = (double) (int64_t) (b >> 52) - 1023.0;
        index[l] = (int) ((b >> 42) & 1023u);
    }
    reciprocal = DoublePair (t.logEntries[index[0]][0], t.logEntries[index[1]][0]);
    logOfCentre = DoublePair (t.logEntries[index[0]][1], t.logEntries[index[1]][1]);
#endif
}

// ln y for N pairs of positive normal y, each as hi + lo: ln y = e ln 2 + ln c + ln (1 + r),
// c the centre of y's mantissa interval and |r| < 1/2048; hi + lo is good to about one unit in
// the last place of the sum. The series runs in Estrin form, and the N evaluations advance
// step by step together, so that their dependency chains overlap.
template <int N>
inline void logParts (const DoublePair* y, DoublePair* hi, DoublePair* lo) noexcept
{
    DoublePair m[(size_t) N], e[(size_t) N], reciprocal[(size_t) N], logOfCentre[(size_t) N], r[(size_t) N], r2[(size_t) N], series[(size_t) N];
    MERIDAN_EACH_OF (N) splitForLog (y[i], m[i], e[i], reciprocal[i], logOfCentre[i]);

    // ln (1 + r) = r + r^2 (-1/2 + r/3 - r^2/4); the next term is below 2^-56 r.
    MERIDAN_EACH_OF (N) r[i] = m[i] * reciprocal[i] - DoublePair (1.0);
    MERIDAN_EACH_OF (N) r2[i] = r[i] * r[i];
    MERIDAN_EACH_OF (N) series[i] = r[i] * DoublePair (1.0 / 3.0) + DoublePair (-0.5);
    MERIDAN_EACH_OF (N) series[i] = series[i] + r2[i] * DoublePair (-0.25);
    MERIDAN_EACH_OF (N) hi[i] = e[i] * DoublePair (ln2Hi) + logOfCentre[i];
    MERIDAN_EACH_OF (N) lo[i] = e[i] * DoublePair (ln2Lo) + (r[i] + r2[i] * series[i]);
}

inline void logParts (DoublePair y, DoublePair& hi, DoublePair& lo) noexcept { logParts<1> (&y, &hi, &lo); }

// exp z for N pairs, lane by lane, with z held to -700 .. 700 (a NaN stays a NaN):
// exp z = 2^k 2^(j/1024) exp (r) with |r| <= ln 2 / 2048; the N evaluations advance step by
// step together.
template <int N>
inline void exp (const DoublePair* zIn, DoublePair* result) noexcept
{
    constexpr double roundingMagic = 6755399441055744.0; // 1.5 x 2^52
    const auto& t = tables;
    DoublePair z[(size_t) N], shifted[(size_t) N], n[(size_t) N], r[(size_t) N], r2[(size_t) N], series[(size_t) N], p[(size_t) N], scale[(size_t) N], table[(size_t) N];

#if MERIDAN_DOUBLE_PAIR_SSE2
    MERIDAN_EACH_OF (N) z[i] = DoublePair (_mm_min_pd (_mm_set1_pd (700.0), _mm_max_pd (_mm_set1_pd (-700.0), zIn[i].v)));
#else
    MERIDAN_EACH_OF (N)
        for (int l = 0; l < 2; ++l)
            z[i].l[l] = zIn[i].l[l] < -700.0 ? -700.0 : (zIn[i].l[l] > 700.0 ? 700.0 : zIn[i].l[l]);
#endif

    // n = round (1024 z / ln 2), j = n mod 1024, k = (n - j) / 1024; n ln2Hi / 1024 is exact.
    MERIDAN_EACH_OF (N) shifted[i] = z[i] * DoublePair (1477.3197218702985) + DoublePair (roundingMagic);
    MERIDAN_EACH_OF (N) n[i] = shifted[i] - DoublePair (roundingMagic);
    MERIDAN_EACH_OF (N) r[i] = (z[i] - n[i] * DoublePair (ln2Hi / 1024.0)) - n[i] * DoublePair (ln2Lo / 1024.0);

    // exp r - 1 = r + r^2 (1/2 + r/6 + r^2/24); the next term is below 2^-64 r.
    MERIDAN_EACH_OF (N) r2[i] = r[i] * r[i];
    MERIDAN_EACH_OF (N) series[i] = r[i] * DoublePair (1.0 / 6.0) + DoublePair (0.5);
    MERIDAN_EACH_OF (N) p[i] = r[i] + r2[i] * (series[i] + r2[i] * DoublePair (1.0 / 24.0));

#if MERIDAN_DOUBLE_PAIR_SSE2
    MERIDAN_EACH_OF (N)
    {
        const __m128i nBits = _mm_sub_epi64 (shifted[i].bits(), DoublePair (roundingMagic).bits());
        const __m128i j = _mm_and_si128 (nBits, _mm_set1_epi64x (1023));
        const int j0 = _mm_cvtsi128_si32 (j);
        const int j1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (j, 0xEE));
        scale[i] = DoublePair::fromBits (_mm_add_epi64 (_mm_slli_epi64 (_mm_sub_epi64 (nBits, j), 42),
                                                        _mm_set1_epi64x (0x3FF0000000000000ll)));
        table[i] = DoublePair (_mm_loadh_pd (_mm_load_sd (t.exp2 + j0), t.exp2 + j1));
    }
#else
    MERIDAN_EACH_OF (N)
    {
        int jj[2];
        for (int l = 0; l < 2; ++l)
        {
            const int64_t nn = (int64_t) n[i].l[l];
            jj[l] = (int) (nn & 1023);
            const uint64_t b = ((uint64_t) (nn - jj[l]) << 42) + 0x3FF0000000000000ull;
            std::memcpy (&scale[i].l[l], &b, sizeof b);
        }
        table[i] = DoublePair (t.exp2[jj[0]], t.exp2[jj[1]]);
    }
#endif

    MERIDAN_EACH_OF (N) result[i] = (table[i] + table[i] * p[i]) * scale[i];
}

inline DoublePair exp (DoublePair z) noexcept
{
    DoublePair result;
    exp<1> (&z, &result);
    return result;
}

#undef MERIDAN_EACH_OF

// ln y for positive normal y, lane by lane.
inline DoublePair log (DoublePair y) noexcept
{
    DoublePair hi, lo;
    logParts (y, hi, lo);
    return hi + lo;
}

// exp (-exponent x ln (y)) for positive normal y, lane by lane, to within a few units in the
// last place of the library functions; the product with the exponent keeps ln y's two parts.
inline DoublePair powNegative (DoublePair y, DoublePair exponent) noexcept
{
    DoublePair hi, lo;
    logParts (y, hi, lo);
    return exp (DoublePair (0.0) - (exponent * hi + exponent * lo));
}
} // namespace MERIDAN_SIMD_NAMESPACE
} // namespace DoublePairMath
