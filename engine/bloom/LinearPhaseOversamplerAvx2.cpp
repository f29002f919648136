// The linear-phase oversampler's stereo sums built for AVX2 with fused multiply-adds (this file
// alone is compiled with -mavx2 -mfma); an oversampler chooses them in prepare on processors
// that have both.
//
// Four double lanes hold two neighbouring history pairs (both channels at taps j and j + 1)
// against the taps (j, j, j + 1, j + 1), so one multiply-add advances one output by two taps;
// four outputs share each load of the taps. The lanes' halves are added at the end, so the sums
// run in another order than on the SSE2 path and the outputs differ from it by a few units in
// the last place of a double.
#include "engine/bloom/LinearPhaseOversampler.h"

#include <immintrin.h>

namespace
{
inline __m128d addHalves (__m256d v) noexcept
{
    return _mm_add_pd (_mm256_castpd256_pd128 (v), _mm256_extractf128_pd (v, 1));
}

// Outputs k .. k + Outputs - 1 of a dense phase, history pairs from `window` + k x step on.
template <int Outputs>
inline void denseOutputs (const double* window, int32_t step, const double* pairs, int32_t tapCount, double* out,
                          int32_t outStride) noexcept
{
    __m256d acc[Outputs], other[Outputs];
    for (int o = 0; o < Outputs; ++o)
        acc[o] = other[o] = _mm256_setzero_pd();

    const int32_t stride = 2 * step; // doubles between the windows of neighbouring outputs
    int32_t j = 0;

    for (; j + 4 <= tapCount; j += 4)
    {
        const __m256d t0 = _mm256_loadu_pd (pairs + 2 * j);
        const __m256d t1 = _mm256_loadu_pd (pairs + 2 * j + 4);
        for (int o = 0; o < Outputs; ++o)
        {
            const double* h = window + o * stride + 2 * j;
            acc[o] = _mm256_fmadd_pd (_mm256_loadu_pd (h), t0, acc[o]);
            other[o] = _mm256_fmadd_pd (_mm256_loadu_pd (h + 4), t1, other[o]);
        }
    }

    for (; j + 2 <= tapCount; j += 2)
    {
        const __m256d t = _mm256_loadu_pd (pairs + 2 * j);
        for (int o = 0; o < Outputs; ++o)
            acc[o] = _mm256_fmadd_pd (_mm256_loadu_pd (window + o * stride + 2 * j), t, acc[o]);
    }

    for (int o = 0; o < Outputs; ++o)
    {
        __m128d sum = addHalves (_mm256_add_pd (acc[o], other[o]));
        if (j < tapCount)
            sum = _mm_fmadd_pd (_mm_loadu_pd (window + o * stride + 2 * j), _mm_loadu_pd (pairs + 2 * j), sum);
        _mm_storeu_pd (out + 2 * o * outStride, sum);
    }
}
} // namespace

// Dense phases only; the sparse ones (a tap or two) keep the SSE2 sums.
void LinearPhaseOversampler::runPhaseStereoAvx2 (const Stage::Phase& phase, const double* at, int32_t step, int32_t count,
                                                 double* out, int32_t outStride) noexcept
{
    const double* pairs = phase.pairs.data();
    const auto tapCount = (int32_t) phase.taps.size();
    const double* window = at + 2 * phase.first;
    int32_t k = 0;

    for (; k + 4 <= count; k += 4)
        denseOutputs<4> (window + 2 * k * step, step, pairs, tapCount, out + 2 * k * outStride, outStride);

    for (; k < count; ++k)
        denseOutputs<1> (window + 2 * k * step, step, pairs, tapCount, out + 2 * k * outStride, outStride);
}
