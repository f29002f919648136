/*
 * Oversamples one or two audio channels by 2^stages through a cascade of half-rate FIR stages and
 * brings them back down, keeping the channels interleaved as the two lanes of a double pair so one
 * SSE2 multiply-add filters both. On the way up, each stage copies its input behind the pairs
 * carried from the last block, runs two polyphase interpolation phases that fill the even and odd
 * output pairs, and keeps the newest pairs for the next block; stage outputs ping-pong between two
 * work buffers. A short ring delay then rounds the total round-trip latency up to whole base-rate
 * samples. On the way down the stages run in reverse with a decimating phase read at a step of
 * two. prepare must run first; processUp leaves its result in `output` and returns a view of it,
 * and processDown reads that same buffer back, so the caller processes the returned block in place
 * between the two calls.
 */
#include "engine/bloom/LinearPhaseOversampler.h"
#include "engine/bloom/LinearPhaseFirTables.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace
{
// One lane: sums taps against history read with a stride of two (the other lane between);
// four partial sums keep the additions independent.
inline double denseSumLane (const double* history, const double* taps, int32_t count) noexcept
{
    // Four accumulators keep the multiply-adds independent of each other; history[2 * j] is this
    // lane's element of pair j, since the lanes alternate in memory.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t j = 0;

    for (; j + 4 <= count; j += 4)
    {
        s0 += history[2 * j] * taps[j];
        s1 += history[2 * (j + 1)] * taps[j + 1];
        s2 += history[2 * (j + 2)] * taps[j + 2];
        s3 += history[2 * (j + 3)] * taps[j + 3];
    }

    // Leftover taps when count is not a multiple of four: for 39 taps, nine unrolled rounds cover
    // 36 and the last 3 go to s0 here.
    for (; j < count; ++j)
        s0 += history[2 * j] * taps[j];

    return (s0 + s1) + (s2 + s3);
}

// Both lanes, one output: the same partial sums per lane.
inline __m128d denseSumPair (const double* history, const double* pairs, int32_t count) noexcept
{
    // Each load from `pairs` yields one tap duplicated for both lanes, so a single multiply covers
    // left and right at pair j.
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int32_t j = 0;

    for (; j + 4 <= count; j += 4)
    {
        const double* h = history + 2 * j;
        const double* t = pairs + 2 * j;
        s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (h), _mm_loadu_pd (t)));
        s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (h + 2), _mm_loadu_pd (t + 2)));
        s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (h + 4), _mm_loadu_pd (t + 4)));
        s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (h + 6), _mm_loadu_pd (t + 6)));
    }

    for (; j < count; ++j)
        s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (history + 2 * j), _mm_loadu_pd (pairs + 2 * j)));

    return _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3));
}

// Both lanes, two outputs whose windows start `offset` pairs apart, sharing every tap load.
inline void denseSumTwoPairs (const double* history, int32_t offset, const double* pairs, int32_t count, double* outA,
                              double* outB) noexcept
{
    // `other` is the second output's window, `offset` pairs (2 x offset doubles) further on; each
    // tap pair is loaded once and multiplied into both windows.
    const double* other = history + 2 * offset;
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m128d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int32_t j = 0;

    for (; j + 4 <= count; j += 4)
    {
        const double* h = history + 2 * j;
        const double* g = other + 2 * j;
        const double* t = pairs + 2 * j;
        __m128d tap = _mm_loadu_pd (t);
        a0 = _mm_add_pd (a0, _mm_mul_pd (_mm_loadu_pd (h), tap));
        b0 = _mm_add_pd (b0, _mm_mul_pd (_mm_loadu_pd (g), tap));
        tap = _mm_loadu_pd (t + 2);
        a1 = _mm_add_pd (a1, _mm_mul_pd (_mm_loadu_pd (h + 2), tap));
        b1 = _mm_add_pd (b1, _mm_mul_pd (_mm_loadu_pd (g + 2), tap));
        tap = _mm_loadu_pd (t + 4);
        a2 = _mm_add_pd (a2, _mm_mul_pd (_mm_loadu_pd (h + 4), tap));
        b2 = _mm_add_pd (b2, _mm_mul_pd (_mm_loadu_pd (g + 4), tap));
        tap = _mm_loadu_pd (t + 6);
        a3 = _mm_add_pd (a3, _mm_mul_pd (_mm_loadu_pd (h + 6), tap));
        b3 = _mm_add_pd (b3, _mm_mul_pd (_mm_loadu_pd (g + 6), tap));
    }

    for (; j < count; ++j)
    {
        const __m128d tap = _mm_loadu_pd (pairs + 2 * j);
        a0 = _mm_add_pd (a0, _mm_mul_pd (_mm_loadu_pd (history + 2 * j), tap));
        b0 = _mm_add_pd (b0, _mm_mul_pd (_mm_loadu_pd (other + 2 * j), tap));
    }

    _mm_storeu_pd (outA, _mm_add_pd (_mm_add_pd (a0, a1), _mm_add_pd (a2, a3)));
    _mm_storeu_pd (outB, _mm_add_pd (_mm_add_pd (b0, b1), _mm_add_pd (b2, b3)));
}

// The same two outputs for windows one (Step 1) or two (Step 2) pairs apart, each history pair
// loaded once: the second output's sample at tap j is the first output's at tap j + Step.
template <int32_t Step>
inline void denseSumTwoPairsShared (const double* history, const double* pairs, int32_t count, double* outA,
                                    double* outB) noexcept
{
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    __m128d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int32_t j = 0;

    if (count >= 4)
    {
        // h0 (and h1 for Step 2) hold the history pairs j and j + 1 that the first output needs
        // and that the previous round already loaded for the second output; only the first round
        // loads them from memory.
        __m128d h0 = _mm_loadu_pd (history), h1 = Step == 2 ? _mm_loadu_pd (history + 2) : h0;

        for (; j + 4 <= count; j += 4)
        {
            const double* h = history + 2 * j;
            const double* t = pairs + 2 * j;
            __m128d tap = _mm_loadu_pd (t);

            if constexpr (Step == 1)
            {
                // Pairs j + 1 .. j + 4: x1 .. x3 serve both outputs at neighbouring taps, while x4
                // serves only the second output at tap j + 3 and becomes the next round's h0.
                const __m128d x1 = _mm_loadu_pd (h + 2), x2 = _mm_loadu_pd (h + 4), x3 = _mm_loadu_pd (h + 6),
                              x4 = _mm_loadu_pd (h + 8);
                a0 = _mm_add_pd (a0, _mm_mul_pd (h0, tap));
                b0 = _mm_add_pd (b0, _mm_mul_pd (x1, tap));
                tap = _mm_loadu_pd (t + 2);
                a1 = _mm_add_pd (a1, _mm_mul_pd (x1, tap));
                b1 = _mm_add_pd (b1, _mm_mul_pd (x2, tap));
                tap = _mm_loadu_pd (t + 4);
                a2 = _mm_add_pd (a2, _mm_mul_pd (x2, tap));
                b2 = _mm_add_pd (b2, _mm_mul_pd (x3, tap));
                tap = _mm_loadu_pd (t + 6);
                a3 = _mm_add_pd (a3, _mm_mul_pd (x3, tap));
                b3 = _mm_add_pd (b3, _mm_mul_pd (x4, tap));
                h0 = x4;
            }
            else
            {
                // Pairs j + 2 .. j + 5: the first output needs pairs j .. j + 3 (h0, h1, x2, x3)
                // and the second needs j + 2 .. j + 5 (x2 .. x5); x4 and x5 carry over as the next
                // round's pairs j and j + 1.
                const __m128d x2 = _mm_loadu_pd (h + 4), x3 = _mm_loadu_pd (h + 6), x4 = _mm_loadu_pd (h + 8),
                              x5 = _mm_loadu_pd (h + 10);
                a0 = _mm_add_pd (a0, _mm_mul_pd (h0, tap));
                b0 = _mm_add_pd (b0, _mm_mul_pd (x2, tap));
                tap = _mm_loadu_pd (t + 2);
                a1 = _mm_add_pd (a1, _mm_mul_pd (h1, tap));
                b1 = _mm_add_pd (b1, _mm_mul_pd (x3, tap));
                tap = _mm_loadu_pd (t + 4);
                a2 = _mm_add_pd (a2, _mm_mul_pd (x2, tap));
                b2 = _mm_add_pd (b2, _mm_mul_pd (x4, tap));
                tap = _mm_loadu_pd (t + 6);
                a3 = _mm_add_pd (a3, _mm_mul_pd (x3, tap));
                b3 = _mm_add_pd (b3, _mm_mul_pd (x5, tap));
                h0 = x4;
                h1 = x5;
            }
        }
    }

    // The tail, and every count below four, falls back to plain loads, with the second window Step
    // pairs further on.
    const double* other = history + 2 * Step;

    for (; j < count; ++j)
    {
        const __m128d tap = _mm_loadu_pd (pairs + 2 * j);
        a0 = _mm_add_pd (a0, _mm_mul_pd (_mm_loadu_pd (history + 2 * j), tap));
        b0 = _mm_add_pd (b0, _mm_mul_pd (_mm_loadu_pd (other + 2 * j), tap));
    }

    _mm_storeu_pd (outA, _mm_add_pd (_mm_add_pd (a0, a1), _mm_add_pd (a2, a3)));
    _mm_storeu_pd (outB, _mm_add_pd (_mm_add_pd (b0, b1), _mm_add_pd (b2, b3)));
}
} // namespace

// Taps phase + stride x l (l = 0, 1, ..) scaled by `gain`, read at history offset -l.
LinearPhaseOversampler::Stage::Phase LinearPhaseOversampler::makePhase (const double* coefficients, int32_t count,
                                                                        int32_t phase, int32_t stride, double gain)
{
    Stage::Phase result;
    std::vector<double> taps;

    // Example: with 39 coefficients, phase 1 and stride 2 pick indices 1, 3, .., 37, which gives
    // 19 taps at offsets 0 .. -18.
    for (int32_t i = phase; i < count; i += stride)
        taps.push_back (gain * coefficients[i]);

    const auto nonZero = std::count_if (taps.begin(), taps.end(), [] (double t) { return t != 0.0; });
    // A phase is dense when at least half its taps are non-zero. For the 39-tap half-band, phase
    // 1's only non-zero tap is the centre (index 19, l = 9), so 2 x 1 < 19 and the phase becomes
    // sparse with the single offset -9. Phase 0 (20 non-zero of 20) and the decimator (21 of 39)
    // are dense.
    result.dense = 2 * (size_t) nonZero >= taps.size();

    if (result.dense)
    {
        // Dense taps are stored reversed so that tap j reads window pair first + j: reversed tap j
        // is taps[size - 1 - j], at offset -(size - 1 - j) = first + j, which lets the kernels
        // walk the history forwards.
        result.first = -(int32_t) taps.size() + 1;
        result.taps.assign (taps.rbegin(), taps.rend());
    }
    else
    {
        // Sparse phases keep only the non-zero taps, each paired with its own history offset.
        for (size_t l = 0; l < taps.size(); ++l)
        {
            if (taps[l] != 0.0)
            {
                result.offsets.push_back (-(int32_t) l);
                result.taps.push_back (taps[l]);
            }
        }
    }

    // Each tap is duplicated so that one unaligned two-double load multiplies both lanes.
    for (const double tap : result.taps)
        result.pairs.insert (result.pairs.end(), { tap, tap });

    return result;
}

const LinearPhaseOversampler::Stage::Phase* LinearPhaseOversampler::sharedPhases (int32_t stage)
{
    using Phases = std::array<Stage::Phase, 3>;
    // A function-local static, so C++ builds the table once even under concurrent first calls;
    // every prepared oversampler then points into it.
    static const std::array<Phases, maxStages> all = [] {
        std::array<Phases, maxStages> result;

        for (int32_t s = 0; s < maxStages; ++s)
        {
            const auto table = linearPhaseFirTable (s);

            // Interpolation phase p uses taps 2l + p at history offsets -l; the decimator tap l
            // at offset -l.
            for (int32_t p = 0; p < 2; ++p)
                result[(size_t) s][(size_t) p] = makePhase (table.taps, table.count, p, 2, 2.0);

            // Index 2 is the decimator: every tap, at unit gain. The interpolation phases take
            // gain 2 because each phase carries only part of the unit DC gain; for the half-bands,
            // each phase's taps sum to 0.5.
            result[(size_t) s][2] = makePhase (table.taps, table.count, 0, 1, 1.0);
        }

        return result;
    }();

    // An out-of-range stage clamps to the nearest table set; the pointer addresses its three
    // phases.
    return all[(size_t) std::clamp (stage, 0, maxStages - 1)].data();
}

void LinearPhaseOversampler::prepare (int32_t channels, int32_t stageCount, int32_t maxBlockSize)
{
    // Clamped to two because the channels travel as the two lanes of a pair.
    numChannels = std::clamp (channels, 1, 2);
    numStages = std::clamp (stageCount, 1, maxStages);
    factor = 1 << numStages;
    maxBlock = std::max (1, maxBlockSize);
    simdPath = chooseSimdPath();

    int32_t sum = 0;

    for (int32_t s = 0; s < maxStages; ++s)
    {
        auto& stage = stages[s];

        if (s >= numStages)
        {
            stage = Stage {};
            continue;
        }

        const auto table = linearPhaseFirTable (s);
        stage.coefficients = table.taps;
        stage.taps = table.count;

        const int32_t n = stage.taps;
        const int32_t h = (n - 1) / 2;
        // e is the most input samples stage s can receive per block: maxBlock at the base rate,
        // doubled by each earlier stage.
        const int32_t e = maxBlock << s;

        // Up history: h carried pairs followed by up to e new ones. h = (n - 1) / 2 is the deepest
        // offset of interpolation phase 0, whose taps are 0, 2, .., n - 1.
        stage.upHistory.assign ((size_t) (2 * (e + h)), 0.0);
        // Down history: the decimator reaches back to offset -(n - 1), and on the way down stage s
        // receives up to 2e samples.
        stage.downHistory.assign ((size_t) (2 * (2 * e + n - 1)), 0.0);

        const auto* phases = sharedPhases (s);
        stage.up[0] = &phases[0];
        stage.up[1] = &phases[1];
        stage.down = &phases[2];

        // Each stage delays by (n - 1) / 2 samples at its upper rate in each direction, n - 1 in
        // all, counted here at the top rate by scaling with factor / 2^(s + 1). Example: two
        // stages with 259 and 39 taps give 2 x 258 + 38 = 554.
        sum += (factor >> (s + 1)) * (n - 1);
    }

    // pad rounds sum up to a multiple of factor: 554 at factor 4 gets pad 2, so latency is 556 / 4
    // = 139 base-rate samples. A sum already divisible by factor gets pad 0.
    pad = (factor - sum % factor) % factor;
    latency = (sum + pad) / factor;

    // Each work buffer holds a whole block at the top rate as interleaved pairs.
    for (auto& buffer : work)
        buffer.assign ((size_t) (2 * maxBlock * factor), 0.0);

    output.setSize (numChannels, maxBlock * factor);
    output.clear();

    reset();
}

void LinearPhaseOversampler::reset() noexcept
{
    // A block writes its new samples behind the carried-over ones before it reads anything
    // there, so only the carried-over part of each history needs clearing: (taps - 1) / 2 pairs
    // on the way up, taps - 1 on the way down.
    for (auto& stage : stages)
    {
        // The min keeps each fill inside its vector; stages past numStages have empty histories,
        // so nothing is written for them.
        const auto upKept = std::min (stage.upHistory.size(), (size_t) (2 * ((stage.taps - 1) / 2)));
        const auto downKept = std::min (stage.downHistory.size(), (size_t) (2 * (stage.taps - 1)));
        std::fill (stage.upHistory.begin(), stage.upHistory.begin() + (std::ptrdiff_t) upKept, 0.0);
        std::fill (stage.downHistory.begin(), stage.downHistory.begin() + (std::ptrdiff_t) downKept, 0.0);
    }

    for (auto& ring : padRing)
        std::fill (std::begin (ring), std::end (ring), 0.0);

    padIndex[0] = padIndex[1] = 0;
}

// Outputs k = 0 .. count - 1 of a phase for both lanes: out pair k x outStride from the history
// pairs from `at` + k x step on (offsets in pairs).
void LinearPhaseOversampler::runPhaseStereo (const Stage::Phase& phase, const double* at, int32_t step, int32_t count,
                                             double* out, int32_t outStride) noexcept
{
    const double* pairs = phase.pairs.data();
    const auto tapCount = (int32_t) phase.taps.size();

    if (phase.dense)
    {
        // window is the oldest pair of output 0's span, phase.first pairs before `at`; output k's
        // span starts k x step pairs later.
        const double* window = at + 2 * phase.first;
        int32_t k = 0;

        // Step 1 (interpolation) and step 2 (decimation) use the kernel that reuses history loads
        // between two neighbouring outputs.
        if (step == 1)
            for (; k + 2 <= count; k += 2)
                denseSumTwoPairsShared<1> (window + 2 * k, pairs, tapCount, out + 2 * k * outStride,
                                           out + 2 * (k + 1) * outStride);
        else if (step == 2)
            for (; k + 2 <= count; k += 2)
                denseSumTwoPairsShared<2> (window + 4 * k, pairs, tapCount, out + 2 * k * outStride,
                                           out + 2 * (k + 1) * outStride);

        // After either loop above, k is within one of count, so this general two-window loop only
        // does work for other steps.
        for (; k + 2 <= count; k += 2)
            denseSumTwoPairs (window + 2 * k * step, step, pairs, tapCount, out + 2 * k * outStride,
                              out + 2 * (k + 1) * outStride);

        // An odd count leaves one output, which is summed alone.
        for (; k < count; ++k)
            _mm_storeu_pd (out + 2 * k * outStride, denseSumPair (window + 2 * k * step, pairs, tapCount));

        return;
    }

    // Sparse phases read each listed offset relative to the output's own position.
    const int32_t* offsets = phase.offsets.data();

    for (int32_t k = 0; k < count; ++k)
    {
        const double* here = at + 2 * k * step;
        __m128d acc = _mm_setzero_pd();

        for (int32_t j = 0; j < tapCount; ++j)
            acc = _mm_add_pd (acc, _mm_mul_pd (_mm_loadu_pd (here + 2 * offsets[j]), _mm_loadu_pd (pairs + 2 * j)));

        _mm_storeu_pd (out + 2 * k * outStride, acc);
    }
}

// The same for one lane: `at` and `out` point at that lane's element of a pair.
void LinearPhaseOversampler::runPhaseLane (const Stage::Phase& phase, const double* at, int32_t step, int32_t count,
                                           double* out, int32_t outStride) noexcept
{
    const double* taps = phase.taps.data();
    const auto tapCount = (int32_t) phase.taps.size();

    if (phase.dense)
    {
        // The same window arithmetic as the stereo path, applied to one lane element, so
        // consecutive pairs stay two doubles apart.
        for (int32_t k = 0; k < count; ++k)
            out[2 * k * outStride] = denseSumLane (at + 2 * (k * step + phase.first), taps, tapCount);

        return;
    }

    const int32_t* offsets = phase.offsets.data();

    for (int32_t k = 0; k < count; ++k)
    {
        const double* here = at + 2 * k * step;
        double acc = 0.0;

        for (int32_t j = 0; j < tapCount; ++j)
            acc += here[2 * offsets[j]] * taps[j];

        out[2 * k * outStride] = acc;
    }
}

juce::dsp::AudioBlock<float> LinearPhaseOversampler::processUp (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Samples past maxBlock are ignored, and only the first numChannels channels of a wider block
    // are processed.
    const int32_t n = std::min ((int32_t) block.getNumSamples(), maxBlock);
    const int32_t channels = std::min ((int32_t) block.getNumChannels(), numChannels);

    // Lane -1 means both channels together; with zero channels nothing is filtered.
    if (channels == 2)
        upSample (block, n, -1);
    else if (channels == 1)
        upSample (block, n, 0);

    // The view addresses `output`, which holds n x factor samples per channel until the next
    // processUp overwrites it.
    return juce::dsp::AudioBlock<float> (output).getSubsetChannelBlock (0, (size_t) channels)
                                                 .getSubBlock (0, (size_t) (n * factor));
}

void LinearPhaseOversampler::processDown (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Reads the upsampled data from `output`, so it expects the same n and channel count as the
    // processUp before it.
    const int32_t n = std::min ((int32_t) block.getNumSamples(), maxBlock);
    const int32_t channels = std::min ((int32_t) block.getNumChannels(), numChannels);

    if (channels == 2)
        downSample (block, n, -1);
    else if (channels == 1)
        downSample (block, n, 0);
}

void LinearPhaseOversampler::upSample (const juce::dsp::AudioBlock<float>& block, int32_t n, int32_t lane) noexcept
{
    // Mono uses lane 0 only; the other element of each pair is left as it is and never enters lane
    // 0's sums.
    const bool both = lane < 0;
    const int32_t first = both ? 0 : lane;
    const int32_t last = both ? 1 : lane;
    double* buffers[2] = { work[0].data(), work[1].data() };

    // Interleave the input: channel c goes to element c of pair i.
    for (int32_t c = first; c <= last; ++c)
    {
        const float* in = block.getChannelPointer ((size_t) c);
        for (int32_t i = 0; i < n; ++i)
            buffers[0][2 * i + c] = (double) in[i];
    }

    for (int32_t s = 0; s < numStages; ++s)
    {
        auto& stage = stages[s];
        const int32_t h = (stage.taps - 1) / 2;
        // Stage s turns length samples into 2 x length. With two stages, stage 0 reads work[0] and
        // writes work[1], and stage 1 writes back into work[0].
        const int32_t length = n << s;
        const double* source = buffers[s & 1];
        double* destination = buffers[(s + 1) & 1];
        double* hist = stage.upHistory.data();

        if (both)
        {
            // New pairs go directly behind the h carried ones, so offsets down to -h reach into
            // the previous block.
            std::memcpy (hist + 2 * h, source, sizeof (double) * (size_t) (2 * length));

            // Phase p writes output pairs 2k + p, which interleaves the even and odd outputs.
            for (int32_t p = 0; p < 2; ++p)
                runPhase (*stage.up[p], hist + 2 * h, 1, length, destination + 2 * p, 2);

            // Keeps the newest h pairs for the next block; memmove because the ranges overlap when
            // length < h.
            std::memmove (hist, hist + 2 * length, sizeof (double) * (size_t) (2 * h));
        }
        else
        {
            // Single lane: the same three steps, element by element.
            for (int32_t i = 0; i < length; ++i)
                hist[2 * (h + i) + lane] = source[2 * i + lane];

            for (int32_t p = 0; p < 2; ++p)
                runPhaseLane (*stage.up[p], hist + 2 * h + lane, 1, length, destination + 2 * p + lane, 2);

            for (int32_t i = 0; i < h; ++i)
                hist[2 * i + lane] = hist[2 * (length + i) + lane];
        }
    }

    // numStages & 1 picks the buffer the last stage wrote.
    const double* result = buffers[numStages & 1];
    const int32_t m = n * factor;

    for (int32_t c = first; c <= last; ++c)
    {
        float* out = output.getWritePointer (c);

        // Each channel passes through its own ring of pad samples: the value stored now comes back
        // out pad samples later.
        if (pad > 0)
        {
            double* ring = padRing[c];
            int32_t index = padIndex[c];

            for (int32_t i = 0; i < m; ++i)
            {
                const double delayed = ring[index];
                ring[index] = result[2 * i + c];
                index = index + 1 == pad ? 0 : index + 1;
                out[i] = (float) delayed;
            }

            padIndex[c] = index;
        }
        else
        {
            for (int32_t i = 0; i < m; ++i)
                out[i] = (float) result[2 * i + c];
        }
    }
}

void LinearPhaseOversampler::downSample (const juce::dsp::AudioBlock<float>& block, int32_t n, int32_t lane) noexcept
{
    const bool both = lane < 0;
    const int32_t first = both ? 0 : lane;
    const int32_t last = both ? 1 : lane;
    double* buffers[2] = { work[0].data(), work[1].data() };
    // m counts samples at the current stage's input rate, starting at the top rate.
    int32_t m = n * factor;

    // Reads what processUp left in `output`, including whatever the caller did to it in place.
    for (int32_t c = first; c <= last; ++c)
    {
        const float* in = output.getReadPointer (c);
        for (int32_t i = 0; i < m; ++i)
            buffers[0][2 * i + c] = (double) in[i];
    }

    int32_t from = 0;

    // Stages run from the highest rate down.
    for (int32_t s = numStages - 1; s >= 0; --s)
    {
        auto& stage = stages[s];
        // The decimator reaches back to offset -(taps - 1), so that many pairs are carried between
        // blocks.
        const int32_t keep = stage.taps - 1;
        const double* source = buffers[from];
        double* destination = buffers[1 - from];
        double* hist = stage.downHistory.data();

        if (both)
        {
            std::memcpy (hist + 2 * keep, source, sizeof (double) * (size_t) (2 * m));
            // Step 2 computes every second position, giving m / 2 pairs written contiguously.
            runPhase (*stage.down, hist + 2 * keep, 2, m / 2, destination, 1);
            // memmove because the ranges overlap when m < keep.
            std::memmove (hist, hist + 2 * m, sizeof (double) * (size_t) (2 * keep));
        }
        else
        {
            for (int32_t i = 0; i < m; ++i)
                hist[2 * (keep + i) + lane] = source[2 * i + lane];

            runPhaseLane (*stage.down, hist + 2 * keep + lane, 2, m / 2, destination + lane, 1);

            for (int32_t i = 0; i < keep; ++i)
                hist[2 * i + lane] = hist[2 * (m + i) + lane];
        }

        // The next stage reads this stage's half-length output from the other buffer.
        m /= 2;
        from = 1 - from;
    }

    const double* result = buffers[from];

    for (int32_t c = first; c <= last; ++c)
    {
        // Writes the base-rate result back into the caller's block.
        float* out = block.getChannelPointer ((size_t) c);
        for (int32_t i = 0; i < n; ++i)
            out[i] = (float) result[2 * i + c];
    }
}
