#pragma once

// Two-lane (SSE2) building blocks of the Iron kernel: channel 0 in the low lane, channel 1 in
// the high lane (a mono block runs channel 0 in both and keeps only the low lane). Histories
// are unrolled from the kernel state's rings into short linear buffers for one chunk of a
// block and rolled back afterwards, so that no inner loop wraps an index.

#include "engine/SimdPath.h"
#include "engine/bloom/IronKernelState.h"

#include <emmintrin.h>
#if defined(__AVX2__)
 #include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace ironLanes
{
inline namespace MERIDAN_SIMD_NAMESPACE
{
using Lanes = __m128d;

inline Lanes splat (double v) noexcept { return _mm_set1_pd (v); }
inline Lanes add (Lanes a, Lanes b) noexcept { return _mm_add_pd (a, b); }
inline Lanes sub (Lanes a, Lanes b) noexcept { return _mm_sub_pd (a, b); }
inline Lanes mul (Lanes a, Lanes b) noexcept { return _mm_mul_pd (a, b); }
inline double low (Lanes a) noexcept { return _mm_cvtsd_f64 (a); }
inline double high (Lanes a) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a, a)); }

// Two channels' values of one field, or channel 0's twice for a mono block.
inline Lanes gather (const double& left, const double& right) noexcept { return _mm_set_pd (right, left); }

inline void scatter (Lanes v, double& left, double& right, bool stereo) noexcept
{
    left = low (v);
    if (stereo)
        right = high (v);
}

// A line of lane pairs: `History` entries before index 0, then up to `Capacity` new ones (and
// one spare entry at the end).
template <int History, int Capacity>
struct PairLine
{
    alignas (16) double data[(size_t) (2 * (History + Capacity + 1))];

    Lanes get (int i) const noexcept { return _mm_load_pd (data + 2 * (History + i)); }
    void set (int i, Lanes v) noexcept { _mm_store_pd (data + 2 * (History + i), v); }
#if defined(__AVX2__)
    // Entries i and i + 1 of both channels.
    __m256d getTwo (int i) const noexcept { return _mm256_loadu_pd (data + 2 * (History + i)); }
    void setTwo (int i, __m256d v) noexcept { _mm256_storeu_pd (data + 2 * (History + i), v); }
    // Entries i and i + 2.
    __m256d getApart (int i) const noexcept { return _mm256_insertf128_pd (_mm256_castpd128_pd256 (get (i)), get (i + 2), 1); }
#endif
    double* lane (int i) noexcept { return data + 2 * (History + i); }

    // Unrolls a ring of `size` entries per channel, whose next write positions are `nextLeft`
    // and `nextRight`: the entry written m steps ago goes to index -1 - m, for m below History.
    void load (const double* left, const double* right, int32_t size, int32_t nextLeft, int32_t nextRight) noexcept
    {
        static_assert (History > 0, "a line without history has nothing to load");
        const auto wrap = [size] (int32_t index) { return index < 0 ? index + size : index; };

        for (int m = 0; m < History; ++m)
        {
            auto* p = lane (-1 - m);
            p[0] = left[wrap (nextLeft - 1 - m)];
            p[1] = right[wrap (nextRight - 1 - m)];
        }
    }

    // Moves the last History entries of `count` new ones in front of index 0 for the next chunk.
    void shift (int count) noexcept
    {
        if constexpr (History > 0)
            std::memmove (data, data + 2 * count, sizeof (double) * 2 * History);
    }

    // Rolls the line's last `size` entries (up to index `count` - 1) back into a ring and
    // rewinds its write position to 0. Needs count + History >= size.
    void store (double* left, double* right, int32_t size, int32_t& next, int count, bool stereo) const noexcept
    {
        for (int m = 0; m < size; ++m)
        {
            const auto* p = data + 2 * (History + count - 1 - m);
            left[size - 1 - m] = p[0];
            if (stereo)
                right[size - 1 - m] = p[1];
        }
        next = 0;
    }
};

// The two channels' biquads of one filter in lanes (their coefficients are the same).
struct BiquadLanes
{
    Lanes b0, b1, b2, a1, a2, s1, s2;

    BiquadLanes (const IronBiquad* filters) noexcept
        : b0 (splat (filters[0].b0)), b1 (splat (filters[0].b1)), b2 (splat (filters[0].b2)),
          a1 (splat (filters[0].a1)), a2 (splat (filters[0].a2)),
          s1 (gather (filters[0].s1, filters[1].s1)), s2 (gather (filters[0].s2, filters[1].s2))
    {
    }

    // The state updates are summed so that the output reaches the next output through one
    // product and two sums.
    Lanes process (Lanes x) noexcept
    {
        const auto y = add (mul (b0, x), s1);
        s1 = sub (add (mul (b1, x), s2), mul (a1, y));
        s2 = sub (mul (b2, x), mul (a2, y));
        return y;
    }

    void storeStates (IronBiquad* filters, bool stereo) const noexcept
    {
        scatter (s1, filters[0].s1, filters[1].s1, stereo);
        scatter (s2, filters[0].s2, filters[1].s2, stereo);
    }
};

// Reads one sample of both channels (channel 0 twice when mono) as doubles.
inline Lanes loadSamples (const float* left, const float* right, int i) noexcept
{
    return _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
}

inline void storeSamples (__m128 v, float* left, float* right, int i, bool stereo) noexcept
{
    left[i] = _mm_cvtss_f32 (v);
    if (stereo)
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1));
}

// A half-band filter's taps broadcast to both lanes.
template <int Count>
struct HalfBandLanes
{
    Lanes taps[(size_t) Count];
    Lanes centre;
    Lanes twiceTaps[(size_t) Count]; // the interpolator's gain of 2 (exact) folded in

    static_assert (Count % 2 == 0, "a half-band filter of 4 n + 3 taps has an even number of odd taps");

#if defined(__AVX2__)
    static __m256d widen (Lanes v) noexcept { return _mm256_broadcastsd_pd (v); }
#endif

    explicit HalfBandLanes (const HalfBandFir& fir) noexcept
    {
        for (int m = 0; m < Count; ++m)
        {
            taps[m] = splat (fir.oddTaps[(size_t) m]);
            twiceTaps[m] = splat (2.0 * fir.oddTaps[(size_t) m]);
        }
        centre = splat (fir.centre);
    }

    // Input i of `in` gives outputs 2i and 2i + 1 of `out`. The taps are symmetric, so each
    // one multiplies the sum of its two inputs.
    template <int Half, typename In, typename Out>
    void interpolate (const In& in, Out& out, int count) const noexcept
    {
        const auto twiceCentre = add (centre, centre);
        int i = 0;
#if defined(__AVX2__)
        // Two inputs at a time in four lanes; the even and odd outputs are interleaved on the
        // way out.
        {
            const auto wideCentre = widen (twiceCentre);
            for (; i + 1 < count; i += 2)
            {
                auto sum = _mm256_mul_pd (widen (twiceTaps[0]), _mm256_add_pd (in.getTwo (i), in.getTwo (i - (Count - 1))));
                for (int m = 1; m < Count / 2; ++m)
                    sum = _mm256_fmadd_pd (widen (twiceTaps[m]), _mm256_add_pd (in.getTwo (i - m), in.getTwo (i - (Count - 1 - m))), sum);

                const auto odd = _mm256_mul_pd (wideCentre, in.getTwo (i - (Half - 1) / 2));
                out.setTwo (2 * i, _mm256_permute2f128_pd (sum, odd, 0x20));
                out.setTwo (2 * i + 2, _mm256_permute2f128_pd (sum, odd, 0x31));
            }
        }
#endif
        for (; i < count; ++i)
        {
            auto sum = mul (twiceTaps[0], add (in.get (i), in.get (i - (Count - 1))));
            for (int m = 1; m < Count / 2; ++m)
                sum = add (sum, mul (twiceTaps[m], add (in.get (i - m), in.get (i - (Count - 1 - m)))));

            out.set (2 * i, sum);
            out.set (2 * i + 1, mul (twiceCentre, in.get (i - (Half - 1) / 2)));
        }
    }

    // Inputs 2i and 2i + 1 of `in` give output i of `out`.
    template <int Half, typename In, typename Out>
    void decimate (const In& in, Out& out, int count) const noexcept
    {
        int i = 0;
#if defined(__AVX2__)
        // Two outputs at a time in four lanes, from inputs two apart.
        {
            const auto wideCentre = widen (centre);
            for (; i + 1 < count; i += 2)
            {
                const auto j = 2 * i;
                auto sum = _mm256_mul_pd (widen (taps[0]), _mm256_add_pd (in.getApart (j), in.getApart (j - 2 * (Count - 1))));
                for (int m = 1; m < Count / 2; ++m)
                    sum = _mm256_fmadd_pd (widen (taps[m]), _mm256_add_pd (in.getApart (j - 2 * m), in.getApart (j - 2 * (Count - 1 - m))), sum);
                out.setTwo (i, _mm256_fmadd_pd (in.getApart (j - Half), wideCentre, sum));
            }
        }
#endif
        for (; i < count; ++i)
        {
            const auto j = 2 * i;
            auto sum = mul (taps[0], add (in.get (j), in.get (j - 2 * (Count - 1))));
            for (int m = 1; m < Count / 2; ++m)
                sum = add (sum, mul (taps[m], add (in.get (j - 2 * m), in.get (j - 2 * (Count - 1 - m)))));
            out.set (i, add (sum, mul (in.get (j - Half), centre)));
        }
    }
};
} // namespace MERIDAN_SIMD_NAMESPACE
} // namespace ironLanes
