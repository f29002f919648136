/*
 * The stereo band-limit loop in two-lane form: left and right share one SSE2 register and pass,
 * sample by sample, through the N sections in order, then through the fractional delay's
 * whole-sample ring and first-order allpass, and are written back in place as floats. Section and
 * delay states are loaded from the callers' arrays at the start and stored back at the end, so
 * successive blocks continue seamlessly.
 */
#pragma once

// The band-limit filters' stereo loop, compiled once for each SIMD path: BandLimitFilter.cpp
// holds the SSE2 form, BandLimitFilterAvx2.cpp the AVX2 + FMA form. Only those two files
// include this one.

#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/FractionalDelay.h"

#include <emmintrin.h>

// The parameter list shared by the stereo loops, so that their explicit instantiations can repeat
// it.
#define BANDLIMIT_STEREO_ARGUMENTS const double (*)[5], double (*)[2], double (*)[2], float*, float*, FractionalDelay*, FractionalDelay*, size_t

// c[i] holds b0, b1, b2, a1 and a2 of section i; only the first G sections read b0 and b2, and the
// later ones are run as if both were 1.
template <size_t N, size_t G, SimdPath Path>
void BandLimitFilter::runStereo (const double (*c)[5], double (*stateA)[2], double (*stateB)[2], float* xa, float* xb,
                                 FractionalDelay* da, FractionalDelay* db, size_t numSamples) noexcept
{
    __m128d s0[N], s1[N];
    for (size_t i = 0; i < N; ++i)
    {
        s0[i] = _mm_setr_pd (stateA[i][0], stateB[i][0]);
        s1[i] = _mm_setr_pd (stateA[i][1], stateB[i][1]);
    }

    // The delay's ring as lane pairs, its allpass state, its settings.
    const bool delay = da != nullptr;
    __m128d ring[FractionalDelay::ringSize];
    __m128d lastIn = _mm_setzero_pd(), lastOut = _mm_setzero_pd(), coefficient = _mm_setzero_pd();
    int32_t steps = 0, ringIndex = 0;
    bool allpass = false;

    if (delay)
    {
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
            ring[r] = _mm_setr_pd (da->ring[r], db->ring[r]);
        lastIn = _mm_setr_pd (da->lastIn, db->lastIn);
        lastOut = _mm_setr_pd (da->lastOut, db->lastOut);
        // The coefficient, step count, index and allpass switch come from the first channel's
        // delay alone; the second channel supplies only its ring and allpass history.
        coefficient = _mm_set1_pd (da->coefficient);
        steps = da->steps;
        ringIndex = da->ringIndex;
        allpass = da->useAllpass;
    }

    for (size_t k = 0; k < numSamples; ++k)
    {
        // Lane 0 takes the left sample and lane 1 the right, both widened to double.
        __m128d v = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (xa + k), _mm_load_ss (xb + k)));

        for (size_t i = 0; i < N; ++i)
        {
            const __m128d b1 = _mm_set1_pd (c[i][1]), a1 = _mm_set1_pd (c[i][3]), a2 = _mm_set1_pd (c[i][4]);

            if (i < G)
            {
                const __m128d b0 = _mm_set1_pd (c[i][0]), b2 = _mm_set1_pd (c[i][2]);
                const __m128d y = _mm_add_pd (_mm_mul_pd (b0, v), s0[i]);
                // This reads s1 before the next line overwrites it, which is why s0 is updated
                // first.
                s0[i] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, v), _mm_mul_pd (a1, y)), s1[i]);
                s1[i] = _mm_sub_pd (_mm_mul_pd (b2, v), _mm_mul_pd (a2, y));
                v = y;
            }
            else
            {
                const __m128d y = _mm_add_pd (v, s0[i]);
                s0[i] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, v), _mm_mul_pd (a1, y)), s1[i]);
                s1[i] = _mm_sub_pd (v, _mm_mul_pd (a2, y));
                v = y;
            }
        }

        if (delay)
        {
            // With steps of 0 the ring is left untouched; with 3, a sample written at index 0
            // leaves three samples later, when the index wraps back to 0.
            if (steps > 0)
            {
                const __m128d delayed = ring[ringIndex];
                ring[ringIndex] = v;
                ringIndex = ringIndex + 1 == steps ? 0 : ringIndex + 1;
                v = delayed;
            }

            if (allpass)
            {
                // z = c v + lastIn - c lastOut, with lastIn and lastOut carried over to the next
                // sample.
                const __m128d y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (coefficient, v), lastIn), _mm_mul_pd (coefficient, lastOut));
                lastIn = v;
                lastOut = y;
                v = y;
            }
        }

        const __m128 out = _mm_cvtpd_ps (v);
        _mm_store_ss (xa + k, out);
        _mm_store_ss (xb + k, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    alignas (16) double lanes[2];
    for (size_t i = 0; i < N; ++i)
    {
        _mm_store_pd (lanes, s0[i]);
        stateA[i][0] = lanes[0], stateB[i][0] = lanes[1];
        _mm_store_pd (lanes, s1[i]);
        stateA[i][1] = lanes[0], stateB[i][1] = lanes[1];
    }

    if (delay)
    {
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
        {
            _mm_store_pd (lanes, ring[r]);
            da->ring[r] = lanes[0], db->ring[r] = lanes[1];
        }
        _mm_store_pd (lanes, lastIn);
        da->lastIn = lanes[0], db->lastIn = lanes[1];
        _mm_store_pd (lanes, lastOut);
        da->lastOut = lanes[0], db->lastOut = lanes[1];
        // One index serves both channels, since their rings advance together.
        da->ringIndex = db->ringIndex = ringIndex;
    }
}
