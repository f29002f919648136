// The band-limit filters' stereo loop built for AVX2 with fused multiply-adds (this file alone
// is compiled with -mavx2 -mfma); a filter chooses it in setTable on processors that have both.
//
// Four double lanes: the cascade is cut into a first and a second half, and the lanes hold
// (first half left, first half right, second half left, second half right). The second half
// runs `lag` samples behind the first and reads what the first half wrote into a small ring,
// so the two halves of one sample never wait for each other and one instruction advances four
// sections. Each section's update is the transposed direct form II with y substituted where
// that shortens the states' recursion:
//     y  = b0 x + s0
//     s0 = (b1 - a1 b0) x + s1 - a1 s0
//     s1 = (b2 - a2 b0) x - a2 s0       (sections with b0 and b2 of 1: s1 = x - a2 y)
// The states mean what they mean there, so a filter can change paths between blocks.
#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/FractionalDelay.h"

#include <immintrin.h>

#include <algorithm>
#include <iterator>
#include <optional>

namespace
{
// The slots of one cascade half: per slot and lane b0, b1 - a1 b0, b2 - a2 b0, a1, a2. A slot
// without a section in a half holds a unit section that passes its input as it is (b0, b2 and
// a2 of 1, b1 and a1 of 0: y = x and both states stay 0).
template <size_t Slots>
struct SplitCoefficients
{
    __m256d b0[Slots], p[Slots], q[Slots], a1[Slots], a2[Slots];

    SplitCoefficients (const double (*c)[5], size_t count, size_t firstHalf) noexcept
    {
        for (size_t j = 0; j < Slots; ++j)
        {
            double lanes[5][4];
            for (int half = 0; half < 2; ++half)
            {
                const size_t i = half == 0 ? j : firstHalf + j;
                const bool present = half == 0 ? j < firstHalf : i < count;
                const double s0 = present ? c[i][0] : 1.0, s1 = present ? c[i][1] : 0.0, s2 = present ? c[i][2] : 1.0;
                const double r1 = present ? c[i][3] : 0.0, r2 = present ? c[i][4] : 1.0;
                const double values[5] = { s0, s1 - r1 * s0, s2 - r2 * s0, r1, r2 };
                for (int v = 0; v < 5; ++v)
                    lanes[v][2 * half] = lanes[v][2 * half + 1] = values[v];
            }

            b0[j] = _mm256_loadu_pd (lanes[0]);
            p[j] = _mm256_loadu_pd (lanes[1]);
            q[j] = _mm256_loadu_pd (lanes[2]);
            a1[j] = _mm256_loadu_pd (lanes[3]);
            a2[j] = _mm256_loadu_pd (lanes[4]);
        }
    }
};

// One sample through the slots; the first G slots hold a section with b0 or b2 other than 1 in
// some lane, the others hold unit sections in every lane.
template <size_t Slots, size_t G>
inline __m256d runSlots (__m256d v, const SplitCoefficients<Slots>& k, __m256d (&s0)[Slots], __m256d (&s1)[Slots]) noexcept
{
    for (size_t j = 0; j < Slots; ++j)
    {
        const __m256d y = j < G ? _mm256_fmadd_pd (k.b0[j], v, s0[j]) : _mm256_add_pd (v, s0[j]);
        const __m256d next0 = _mm256_fnmadd_pd (k.a1[j], s0[j], _mm256_fmadd_pd (k.p[j], v, s1[j]));
        s1[j] = j < G ? _mm256_fnmadd_pd (k.a2[j], s0[j], _mm256_mul_pd (k.q[j], v)) : _mm256_fnmadd_pd (k.a2[j], y, v);
        s0[j] = next0;
        v = y;
    }

    return v;
}

// The fractional delay of both channels in step, on the cascade's output.
struct DelayPair
{
    __m128d ring[FractionalDelay::ringSize];
    __m128d lastIn, lastOut, coefficient;
    int32_t steps = 0, ringIndex = 0;
    bool allpass = false;

    DelayPair (const FractionalDelay& a, const FractionalDelay& b) noexcept
    {
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
            ring[r] = _mm_setr_pd (a.ring[r], b.ring[r]);
        lastIn = _mm_setr_pd (a.lastIn, b.lastIn);
        lastOut = _mm_setr_pd (a.lastOut, b.lastOut);
        coefficient = _mm_set1_pd (a.coefficient);
        steps = a.steps;
        ringIndex = a.ringIndex;
        allpass = a.useAllpass;
    }

    void save (FractionalDelay& a, FractionalDelay& b) const noexcept
    {
        alignas (16) double lanes[2];
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
        {
            _mm_store_pd (lanes, ring[r]);
            a.ring[r] = lanes[0], b.ring[r] = lanes[1];
        }
        _mm_store_pd (lanes, lastIn);
        a.lastIn = lanes[0], b.lastIn = lanes[1];
        _mm_store_pd (lanes, lastOut);
        a.lastOut = lanes[0], b.lastOut = lanes[1];
        a.ringIndex = b.ringIndex = ringIndex;
    }
};

constexpr size_t ringLength = 64; // the most the second half lags behind the first

inline __m128d loadFloatPair (const float* a, const float* b, size_t k) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (a + k), _mm_load_ss (b + k)));
}

inline void storeFloatPair (float* a, float* b, size_t k, __m128d v) noexcept
{
    const __m128 out = _mm_cvtpd_ps (v);
    _mm_store_ss (a + k, out);
    _mm_store_ss (b + k, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
}

// Samples [from, to) of the pipeline: the first half takes input sample k (zeros past the
// block), the second half the first half's output of sample k - lag and writes output
// sample k - lag (nothing before the block), through the delay when there is one. The delay's
// allpass state is held in registers for the run, so its recursion stays short.
template <size_t Slots, size_t G, bool FirstHalfRuns, bool SecondHalfRuns>
inline void runPipeline (const SplitCoefficients<Slots>& k, __m256d (&s0)[Slots], __m256d (&s1)[Slots], __m128d* ring,
                         float* xa, float* xb, DelayPair* delay, size_t from, size_t to, size_t lag) noexcept
{
    const int32_t steps = delay != nullptr ? delay->steps : 0;
    const bool allpass = delay != nullptr && delay->allpass;
    int32_t ringIndex = delay != nullptr ? delay->ringIndex : 0;
    __m128d lastIn = delay != nullptr ? delay->lastIn : _mm_setzero_pd();
    __m128d lastOut = delay != nullptr ? delay->lastOut : _mm_setzero_pd();
    const __m128d coefficient = delay != nullptr ? delay->coefficient : _mm_setzero_pd();

    for (size_t i = from; i < to; ++i)
    {
        const size_t slot = i & (ringLength - 1);
        const __m128d first = FirstHalfRuns ? loadFloatPair (xa, xb, i) : _mm_setzero_pd();
        const __m128d second = SecondHalfRuns ? ring[(i - lag) & (ringLength - 1)] : _mm_setzero_pd();
        const __m256d out = runSlots<Slots, G> (_mm256_insertf128_pd (_mm256_castpd128_pd256 (first), second, 1), k, s0, s1);

        if constexpr (FirstHalfRuns)
            ring[slot] = _mm256_castpd256_pd128 (out);

        if constexpr (SecondHalfRuns)
        {
            __m128d y = _mm256_extractf128_pd (out, 1);

            if (steps > 0)
            {
                const __m128d delayed = delay->ring[ringIndex];
                delay->ring[ringIndex] = y;
                ringIndex = ringIndex + 1 == steps ? 0 : ringIndex + 1;
                y = delayed;
            }

            if (allpass)
            {
                const __m128d z = _mm_fnmadd_pd (coefficient, lastOut, _mm_fmadd_pd (coefficient, y, lastIn));
                lastIn = y;
                lastOut = z;
                y = z;
            }

            storeFloatPair (xa, xb, i - lag, y);
        }
    }

    if (delay != nullptr)
    {
        delay->ringIndex = ringIndex;
        delay->lastIn = lastIn;
        delay->lastOut = lastOut;
    }
}

// Keeps the lanes of `mask` (bit per lane) from `saved`.
template <size_t Slots, int Mask>
inline void restoreLanes (__m256d (&s)[Slots], const __m256d (&saved)[Slots]) noexcept
{
    for (size_t j = 0; j < Slots; ++j)
        s[j] = _mm256_blend_pd (s[j], saved[j], Mask);
}
} // namespace

template <size_t N, size_t G>
void BandLimitFilter::runStereoFourLanes (const double (*c)[5], double (*stateA)[2], double (*stateB)[2], float* xa,
                                          float* xb, FractionalDelay* da, FractionalDelay* db, size_t numSamples) noexcept
{
    constexpr size_t firstHalf = (N + 1) / 2;
    constexpr size_t slots = firstHalf;
    static_assert (G <= firstHalf, "the leading full sections lie in the first half");

    const SplitCoefficients<slots> k (c, N, firstHalf);
    __m256d s0[slots], s1[slots];

    for (size_t j = 0; j < slots; ++j)
    {
        const size_t i = firstHalf + j;
        const bool second = i < N;
        s0[j] = _mm256_setr_pd (stateA[j][0], stateB[j][0], second ? stateA[i][0] : 0.0, second ? stateB[i][0] : 0.0);
        s1[j] = _mm256_setr_pd (stateA[j][1], stateB[j][1], second ? stateA[i][1] : 0.0, second ? stateB[i][1] : 0.0);
    }

    std::optional<DelayPair> delay;
    if (da != nullptr)
        delay.emplace (*da, *db);

    DelayPair* d = delay ? &*delay : nullptr;
    __m128d ring[ringLength];
    const size_t n = numSamples;
    const size_t lag = std::min (n, ringLength);
    __m256d saved0[slots], saved1[slots];

    // Start: the first half alone; the second half's lanes run on zeros and are put back.
    std::copy (std::begin (s0), std::end (s0), saved0);
    std::copy (std::begin (s1), std::end (s1), saved1);
    runPipeline<slots, G, true, false> (k, s0, s1, ring, xa, xb, d, 0, lag, lag);
    restoreLanes<slots, 0b1100> (s0, saved0);
    restoreLanes<slots, 0b1100> (s1, saved1);

    runPipeline<slots, G, true, true> (k, s0, s1, ring, xa, xb, d, lag, n, lag);

    // End: the second half alone; the first half's lanes run on zeros and are put back.
    std::copy (std::begin (s0), std::end (s0), saved0);
    std::copy (std::begin (s1), std::end (s1), saved1);
    runPipeline<slots, G, false, true> (k, s0, s1, ring, xa, xb, d, n, n + lag, lag);
    restoreLanes<slots, 0b0011> (s0, saved0);
    restoreLanes<slots, 0b0011> (s1, saved1);

    alignas (32) double lanes[2][4];
    for (size_t j = 0; j < slots; ++j)
    {
        _mm256_store_pd (lanes[0], s0[j]);
        _mm256_store_pd (lanes[1], s1[j]);
        const size_t i = firstHalf + j;

        for (int v = 0; v < 2; ++v)
        {
            stateA[j][v] = lanes[v][0], stateB[j][v] = lanes[v][1];
            if (i < N)
                stateA[i][v] = lanes[v][2], stateB[i][v] = lanes[v][3];
        }
    }

    if (delay)
        delay->save (*da, *db);
}

template void BandLimitFilter::runStereoFourLanes<6, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereoFourLanes<7, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereoFourLanes<7, 2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
