#pragma once

#include "engine/ConstantTables.h"
#include "engine/bloom/DoublePair.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

// y^-e for the odd normaliser of the Satin stage without a logarithm or an exponential: with
// y = m 2^b, m in [1, 2), y^-e = 2^(-e b) (m c)^-e c^e, where c is the reciprocal of the centre
// of m's interval among 1024 and m c = 1 + r with |r| < 1/2048. The first and the last factor
// come from tables built for one exponent; (1 + r)^-e is a short series. Tables exist for the
// two exponents of the stage constants (Air and Body), built when the library loads.
struct SatinNormaliserTable
{
    static constexpr int mantissaIntervals = 1024;
    static constexpr int exponents = 2048;

    double exponent = 0.0;
    alignas (16) double mantissa[mantissaIntervals][2] {}; // c, c^e
    double scale[exponents] {};                            // 2^(-e (b - 1023)) by biased exponent b
    double series[4] {};                                    // (1 + r)^-e = 1 + s0 r + s1 r^2 + s2 r^3 + s3 r^4

    void build (double e) noexcept
    {
        exponent = e;
        const long double le = e;

        for (int i = 0; i < mantissaIntervals; ++i)
        {
            const double c = 1.0 / (1.0 + ((double) i + 0.5) / (double) mantissaIntervals);
            mantissa[i][0] = c;
            mantissa[i][1] = (double) std::pow ((long double) c, le);
        }

        // Biased exponents 0 (zero and subnormals) and 2047 (infinities and NaN) have no
        // normal mantissa: their results are NaN.
        scale[0] = scale[exponents - 1] = std::numeric_limits<double>::quiet_NaN();
        for (int b = 1; b < exponents - 1; ++b)
            scale[b] = (double) std::exp2 (-le * (long double) (b - 1023));

        series[0] = (double) -le;
        series[1] = (double) (le * (le + 1.0L) / 2.0L);
        series[2] = (double) (-le * (le + 1.0L) * (le + 2.0L) / 6.0L);
        series[3] = (double) (le * (le + 1.0L) * (le + 2.0L) * (le + 3.0L) / 24.0L);
    }

    // y^-exponent for N pairs of positive normal y; the N evaluations advance step by step
    // together. Within a few units in the last place for exponents up to about 2 (the series
    // stops after r^4, the next term being below 2^-54 (1 + exponent)^5 / 120).
    template <int N>
    void powNegative (const DoublePair* y, DoublePair* result) const noexcept
    {
        DoublePair m[(size_t) N], reciprocal[(size_t) N], power[(size_t) N], factor[(size_t) N], r[(size_t) N], r2[(size_t) N], low[(size_t) N], high[(size_t) N];

        for (int i = 0; i < N; ++i)
        {
#if MERIDAN_DOUBLE_PAIR_SSE2
            const __m128i bits = y[i].bits();
            m[i] = DoublePair::fromBits (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFll)),
                                                       _mm_set1_epi64x (0x3FF0000000000000ll)));
            // The biased exponent and the top ten bits of the fraction, together: b 1024 + i.
            const __m128i index = _mm_srli_epi64 (bits, 42);
            const int index0 = _mm_cvtsi128_si32 (index);
            const int index1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 0xEE));
            const __m128d entry0 = _mm_load_pd (mantissa[index0 & 1023]);
            const __m128d entry1 = _mm_load_pd (mantissa[index1 & 1023]);
            reciprocal[i] = DoublePair (_mm_unpacklo_pd (entry0, entry1));
            power[i] = DoublePair (_mm_unpackhi_pd (entry0, entry1));
            factor[i] = DoublePair (_mm_loadh_pd (_mm_load_sd (scale + ((index0 >> 10) & 2047)), scale + ((index1 >> 10) & 2047)));
#else
            int index[2];
            double mm[2];
            for (int l = 0; l < 2; ++l)
            {
                uint64_t b;
                const double v = y[i].lane (l);
                std::memcpy (&b, &v, sizeof b);
                const uint64_t mb = (b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
                std::memcpy (&mm[l], &mb, sizeof mb);
                index[l] = (int) ((b >> 42) & 0x1FFFFFu);
            }
            m[i] = DoublePair (mm[0], mm[1]);
            reciprocal[i] = DoublePair (mantissa[index[0] & 1023][0], mantissa[index[1] & 1023][0]);
            power[i] = DoublePair (mantissa[index[0] & 1023][1], mantissa[index[1] & 1023][1]);
            factor[i] = DoublePair (scale[(index[0] >> 10) & 2047], scale[(index[1] >> 10) & 2047]);
#endif
        }

        const DoublePair s0 (series[0]), s1 (series[1]), s2 (series[2]), s3 (series[3]);
        for (int i = 0; i < N; ++i)
            r[i] = m[i] * reciprocal[i] - DoublePair (1.0);
        for (int i = 0; i < N; ++i)
            r2[i] = r[i] * r[i];
        for (int i = 0; i < N; ++i)
            low[i] = s0 * r[i] + DoublePair (1.0);
        for (int i = 0; i < N; ++i)
            high[i] = s2 * r[i] + s1;
        for (int i = 0; i < N; ++i)
            high[i] = s3 * r2[i] + high[i];
        for (int i = 0; i < N; ++i)
            result[i] = (power[i] * (r2[i] * high[i] + low[i])) * factor[i];
    }
};

struct SatinNormaliserTables
{
    SatinNormaliserTable air, body;

    SatinNormaliserTables() noexcept
    {
        double c[numStageConstants];
        loadStageConstants (c);
        air.build (c[21]);
        body.build (c[48]);
    }

    // The table for this exponent, or null when none was built for it.
    const SatinNormaliserTable* find (double exponent) const noexcept
    {
        if (exponent == air.exponent)
            return &air;
        if (exponent == body.exponent)
            return &body;
        return nullptr;
    }
};

// Built when the library loads (SatinTables.cpp).
extern const SatinNormaliserTables satinNormaliserTables;
