#pragma once

// The Satin stage's vector loops, compiled once for each SIMD path: BloomStage.cpp holds the
// SSE2 form, BloomStageAvx2.cpp the AVX2 + FMA form. Only those two files include this one.

#include "engine/bloom/BloomStage.h"
#include "engine/bloom/DoublePair.h"
#include "engine/bloom/SatinNormaliserTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// A section's coefficients, the same for both lanes.
struct PairCoefficients
{
    DoublePair b0, b1, b2, a1, a2;

    explicit PairCoefficients (const BloomStage::Biquad& q) noexcept
        : b0 (q.b0), b1 (q.b1), b2 (q.b2), a1 (q.a1), a2 (q.a2) {}
};

// One section's state on both lanes, transposed direct form II.
struct PairSection
{
    DoublePair s1, s2;

    void load (const BloomStage::Biquad& c0, const BloomStage::Biquad& c1) noexcept
    {
        s1 = DoublePair (c0.s1, c1.s1);
        s2 = DoublePair (c0.s2, c1.s2);
    }

    void store (int lane, BloomStage::Biquad& c) const noexcept
    {
        c.s1 = s1.lane (lane);
        c.s2 = s2.lane (lane);
    }

    inline DoublePair run (const PairCoefficients& k, DoublePair x) noexcept
    {
        const DoublePair y = k.b0 * x + s1;
        s1 = k.b1 * x - k.a1 * y + s2;
        s2 = k.b2 * x - k.a2 * y;
        return y;
    }

    // The same for a low-pass (b1 = 2 b0, b2 = b0) or, with `sign` -1, a high-pass
    // (b1 = -2 b0, b2 = b0) when `plain`: b1 x is then 2 (b0 x) exactly, so one product less
    // gives the same result.
    template <bool plain, int sign>
    inline DoublePair run (const PairCoefficients& k, DoublePair x) noexcept
    {
        if constexpr (! plain)
        {
            return run (k, x);
        }
        else
        {
            const DoublePair scaled = k.b0 * x;
            const DoublePair y = scaled + s1;
            if constexpr (sign > 0)
                s1 = (scaled + scaled) - k.a1 * y + s2;
            else
                s1 = s2 - ((scaled + scaled) + k.a1 * y);
            s2 = scaled - k.a2 * y;
            return y;
        }
    }
};

// The level weights 1 / (1 + (rms / c0)^c1) of N mean squares, lane by lane.
template <int N>
inline void levelWeights (const DoublePair* meanSquare, DoublePair* weight, DoublePair lnRef, DoublePair steepness) noexcept
{
    DoublePair y[(size_t) N], hi[(size_t) N], lo[(size_t) N], z[(size_t) N], power[(size_t) N];
    for (int i = 0; i < N; ++i)
        y[i] = meanSquare[i] + DoublePair (1e-30);

    DoublePairMath::logParts<N> (y, hi, lo);

    for (int i = 0; i < N; ++i)
        z[i] = (DoublePair (0.5) * (hi[i] + lo[i]) - lnRef) * steepness;

    DoublePairMath::exp<N> (z, power);

    for (int i = 0; i < N; ++i)
        weight[i] = DoublePair (1.0) / (power[i] + DoublePair (1.0));
}

// Samples per pass: the scratch of one pass stays in the first-level cache.
constexpr int chunkLength = 128;

// What the passes of a chunk hand on, per sample and lane.
struct ChunkScratch
{
    alignas (16) double input[chunkLength][2];
    alignas (16) double meanSquare[chunkLength][2];
    alignas (16) double highPassed[chunkLength][2];
    alignas (16) double evenPart[chunkLength][2];
    alignas (16) double normaliserInput[chunkLength][2];
    alignas (16) double oddSquare[chunkLength][2];
    alignas (16) double oddFiltered[chunkLength][2];
    alignas (16) double mixWeight[chunkLength][2];
};

// -exponent x ln (input) for the samples k .. k + N - 1, in place.
template <int N>
inline void normaliserExponent (ChunkScratch& scratch, int k, DoublePair negatedExponent) noexcept
{
    DoublePair y[(size_t) N], hi[(size_t) N], lo[(size_t) N];
    for (int i = 0; i < N; ++i)
        y[i] = DoublePair::load (scratch.normaliserInput[k + i]);

    DoublePairMath::logParts<N> (y, hi, lo);

    for (int i = 0; i < N; ++i)
        (negatedExponent * hi[i] + negatedExponent * lo[i]).store (scratch.normaliserInput[k + i]);
}

// The odd part of the samples k .. k + N - 1 of a chunk added to the even part and the dry
// sum; writes the output and, for the block's entries below `recorded`, the record (the chunk
// starts at entry `chunkStart`). With a table, the normaliser comes from it and its input;
// without, from the exponential of what the logarithm pass left.
template <int N, bool stereo>
inline void finishSamples (const ChunkScratch& scratch, int k, float* left, float* right, float* record, int chunkStart, int recorded,
                           DoublePair oddGain, float inverseChannels, const SatinNormaliserTable* table) noexcept
{
    DoublePair z[(size_t) N], normaliser[(size_t) N];
    for (int i = 0; i < N; ++i)
        z[i] = DoublePair::load (scratch.normaliserInput[k + i]);

    if (table != nullptr)
        table->powNegative<N> (z, normaliser);
    else
        DoublePairMath::exp<N> (z, normaliser);

    DoublePair out[(size_t) N], generated[(size_t) N];
    for (int i = 0; i < N; ++i)
    {
        const int j = k + i;
        const DoublePair q = normaliser[i] * DoublePair::load (scratch.oddSquare[j]) * DoublePair::load (scratch.oddFiltered[j]);
        const DoublePair oddPart = q * oddGain;
        out[i] = DoublePair::load (scratch.highPassed[j]) + oddPart;
        generated[i] = DoublePair::load (scratch.evenPart[j]) + oddPart;
    }

#if MERIDAN_DOUBLE_PAIR_SSE2
    if constexpr (N == 4)
    {
        // Four samples of both channels at once: [l0 r0 l1 r1] and [l2 r2 l3 r3] become
        // [l0 l1 l2 l3] and [r0 r1 r2 r3].
        const auto split = [] (const DoublePair* pairs, __m128& lanes0, __m128& lanes1)
        {
            const __m128 first = _mm_movelh_ps (_mm_cvtpd_ps (pairs[0].v), _mm_cvtpd_ps (pairs[1].v));
            const __m128 second = _mm_movelh_ps (_mm_cvtpd_ps (pairs[2].v), _mm_cvtpd_ps (pairs[3].v));
            lanes0 = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
            lanes1 = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
        };

        __m128 out0, out1;
        split (out, out0, out1);
        _mm_storeu_ps (left + k, out0);
        if constexpr (stereo)
            _mm_storeu_ps (right + k, out1);

        if (chunkStart + k + N <= recorded)
        {
            __m128 generated0, generated1;
            split (generated, generated0, generated1);
            const __m128 inverse = _mm_set1_ps (inverseChannels);
            __m128 sum = _mm_add_ps (_mm_setzero_ps(), _mm_mul_ps (generated0, inverse));
            if constexpr (stereo)
                sum = _mm_add_ps (sum, _mm_mul_ps (generated1, inverse));
            _mm_storeu_ps (record + chunkStart + k, sum);
            return;
        }
    }
    else
#endif
    {
        for (int i = 0; i < N; ++i)
        {
            float out0, out1;
            out[i].toFloats (out0, out1);
            left[k + i] = out0;
            if constexpr (stereo)
                right[k + i] = out1;
        }
    }

    for (int i = 0; i < N; ++i)
    {
        if (chunkStart + k + i < recorded)
        {
            float generated0, generated1;
            generated[i].toFloats (generated0, generated1);
            float sum = 0.0f + generated0 * inverseChannels;
            if constexpr (stereo)
                sum += generated1 * inverseChannels;
            record[chunkStart + k + i] = sum;
        }
    }
}

// The weight refreshes of one lane inside a chunk: the countdown is decremented before each
// sample and the weight refreshed when it reaches 0, so the first refresh falls on sample
// countdown - 1 (0 when the countdown is already out), then every eighth sample.
inline int firstRefresh (int32_t countdown) noexcept { return countdown >= 1 ? countdown - 1 : 0; }

inline int32_t countdownAfter (int32_t countdown, int count) noexcept
{
    const int first = firstRefresh (countdown);
    if (first >= count)
        return countdown - count;
    const int last = first + ((count - 1 - first) / 8) * 8;
    return 8 - (count - 1 - last);
}
} // namespace

// The amount-dependent values of a gliding process call: their start and end, and the step
// per sample.
template <bool isAir>
struct Glide
{
    struct Line
    {
        double start, change;
    };

    double inverseLength;
    Line dryGain, pathWeight, lowWeight1, evenGain, oddGain;
    Line highPassCoefficients[5], shelfCoefficients[5];

    Glide (const BloomStage& stage, int numSamples) noexcept : inverseLength (1.0 / (double) std::max (numSamples, 1))
    {
        const auto& from = stage.glideStart;
        const auto line = [] (double a, double b) { return Line { a, b - a }; };
        dryGain = line (from.dryGain, stage.dryGain);
        pathWeight = isAir ? line (from.airShelfWeight, stage.airShelfWeight) : line (from.bodyLowWeight2, stage.bodyLowWeight2);
        lowWeight1 = line (from.bodyLowWeight1, stage.bodyLowWeight1);
        evenGain = line (from.evenGain, stage.evenGain);
        oddGain = line (from.oddGain, stage.oddGain);

        const auto coefficients = [&line] (const BloomStage::Biquad& a, const BloomStage::Biquad& b, Line* out)
        {
            out[0] = line (a.b0, b.b0);
            out[1] = line (a.b1, b.b1);
            out[2] = line (a.b2, b.b2);
            out[3] = line (a.a1, b.a1);
            out[4] = line (a.a2, b.a2);
        };
        coefficients (from.inputHighPass, stage.prototypes[BloomStage::inputHighPass], highPassCoefficients);
        coefficients (from.airHighShelf, stage.prototypes[BloomStage::airHighShelf], shelfCoefficients);
    }

    double at (int j, const Line& v) const noexcept { return v.start + v.change * ((double) (j + 1) * inverseLength); }

    PairCoefficients section (int j, const Line* c) const noexcept
    {
        BloomStage::Biquad q;
        q.b0 = at (j, c[0]);
        q.b1 = at (j, c[1]);
        q.b2 = at (j, c[2]);
        q.a1 = at (j, c[3]);
        q.a2 = at (j, c[4]);
        return PairCoefficients (q);
    }

    PairCoefficients highPass (int j) const noexcept { return section (j, highPassCoefficients); }
    PairCoefficients shelf (int j) const noexcept { return section (j, shelfCoefficients); }
};

// The block runs in chunks of 128 samples, both channels at once (one per lane), each chunk in
// passes: every recursion fed by the input (level follower, input high-pass, even and odd
// paths); the level weights at their refresh samples; then the dry path's remaining filters
// with the odd normaliser and the output, where the normaliser of consecutive samples overlaps
// the recursion. The normaliser's power comes from a table built for the exponent, or else from
// a logarithm pass and an exponential. Each lane's arithmetic is what its channel computes
// alone; the results equal the plain per-sample arithmetic to within a few units in the last
// place of the normaliser.
template <bool isAir, bool stereo, bool plainNumerators, SimdPath Path, bool glide>
void BloomStage::processChannels (float* left, float* right, int numSamples, float inverseChannels) noexcept
{
    // While gliding, every amount-dependent value moves in equal steps from glideStart's to
    // the current one, arriving at the last sample: at sample j it is start + (end - start) x
    // (j + 1) / numSamples.
    [[maybe_unused]] const Glide<isAir> moving (*this, numSamples);

    const PairCoefficients fA (prototypes[inputHighPass]);
    const PairCoefficients fB (prototypes[airHighShelf]);
    const PairCoefficients fC (prototypes[firstLowPass]);
    const PairCoefficients fD (prototypes[secondLowPass]);
    const PairCoefficients fE (prototypes[evenLowPass]);
    const PairCoefficients fF (prototypes[oddLowPass]);

    const DoublePair lnRef (std::log (constants[0]));
    const DoublePair steepness (constants[1]);
    const DoublePair rmsK (rmsCoefficient), decay (peakDecay), leak (dcLeak);
    const DoublePair evenK (evenFollow), oddK (oddFollow), negatedExponent (-oddExponent), floorValue (oddFloor);
    const DoublePair dry (dryGain), lowWeight1 (bodyLowWeight1);
    // Gliding, the weight pass leaves the level weight alone, and each sample's path weight
    // follows.
    const DoublePair mix (glide ? 1.0 : (isAir ? airShelfWeight : bodyLowWeight2));
    const DoublePair eGain (evenGain), oGain (oddGain);

    const ChannelState& c0 = channels[0];
    const ChannelState& c1 = stereo ? channels[1] : channels[0];

    PairSection sA, sB, sC, sD, sE, sF;
    sA.load (c0.filters[inputHighPass], c1.filters[inputHighPass]);
    sB.load (c0.filters[airHighShelf], c1.filters[airHighShelf]);
    sC.load (c0.filters[firstLowPass], c1.filters[firstLowPass]);
    sD.load (c0.filters[secondLowPass], c1.filters[secondLowPass]);
    sE.load (c0.filters[evenLowPass], c1.filters[evenLowPass]);
    sF.load (c0.filters[oddLowPass], c1.filters[oddLowPass]);
    DoublePair meanSquare (c0.meanSquare, c1.meanSquare), evenLow (c0.evenLow, c1.evenLow), oddLow (c0.oddLow, c1.oddLow);
    DoublePair peak (c0.peak, c1.peak), lastProduct (c0.lastProduct, c1.lastProduct), evenHigh (c0.evenHigh, c1.evenHigh);
    double weight[2] = { c0.weight, c1.weight };
    int32_t countdown[2] = { c0.countdown, c1.countdown };

    float* const recordData = record.data();
    const int recorded = recordCount;
    ChunkScratch scratch;

    // The normaliser's power from a table when one was built for this exponent; the floor
    // keeps its input a normal number (peak^2 + floor >= floor).
    const SatinNormaliserTable* const table = oddFloor >= DBL_MIN ? satinNormaliserTables.find (oddExponent) : nullptr;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - start);
        float* const l = left + start;
        float* const r = stereo ? right + start : left + start;

        // The chunk as pairs of doubles, four samples at a time.
        int converted = 0;
#if MERIDAN_DOUBLE_PAIR_SSE2
        for (; converted + 4 <= count; converted += 4)
        {
            const __m128 lefts = _mm_loadu_ps (l + converted), rights = _mm_loadu_ps (r + converted);
            const __m128 low = _mm_unpacklo_ps (lefts, rights), high = _mm_unpackhi_ps (lefts, rights);
            _mm_store_pd (scratch.input[converted], _mm_cvtps_pd (low));
            _mm_store_pd (scratch.input[converted + 1], _mm_cvtps_pd (_mm_movehl_ps (low, low)));
            _mm_store_pd (scratch.input[converted + 2], _mm_cvtps_pd (high));
            _mm_store_pd (scratch.input[converted + 3], _mm_cvtps_pd (_mm_movehl_ps (high, high)));
        }
#endif
        for (int k = converted; k < count; ++k)
        {
            scratch.input[k][0] = (double) l[k];
            scratch.input[k][1] = (double) r[k];
        }

        // Pass 1: the recursions fed by the input.
        for (int k = 0; k < count; ++k)
        {
            const DoublePair x = DoublePair::load (scratch.input[k]);

            meanSquare = meanSquare + (x * x - meanSquare) * rmsK;
            meanSquare.store (scratch.meanSquare[k]);

            if constexpr (glide && isAir)
                sA.run (moving.highPass (start + k), x).store (scratch.highPassed[k]);
            else
                sA.run<plainNumerators, -1> (fA, x).store (scratch.highPassed[k]);

            evenLow = evenLow + evenK * (x - evenLow);
            oddLow = oddLow + oddK * (x - oddLow);
            const DoublePair e = sE.run<plainNumerators, 1> (fE, x);
            const DoublePair f = sF.run<plainNumerators, 1> (fF, x);

            const DoublePair p = evenLow * e;
            const DoublePair h = leak * evenHigh + (p - lastProduct);
            lastProduct = p;
            evenHigh = h;
            if constexpr (glide)
                (h * DoublePair (moving.at (start + k, moving.evenGain))).store (scratch.evenPart[k]);
            else
                (h * eGain).store (scratch.evenPart[k]);

            peak = max (peak * decay, max (abs (oddLow), abs (f)));
            (peak * peak + floorValue).store (scratch.normaliserInput[k]);
            if constexpr (glide)
                (oddLow * oddLow * DoublePair (moving.at (start + k, moving.oddGain))).store (scratch.oddSquare[k]);
            else
                (oddLow * oddLow).store (scratch.oddSquare[k]);
            f.store (scratch.oddFiltered[k]);
        }

        // Pass 2: the weights, refreshed every eighth sample, times the weight of the path they
        // scale. Both lanes share their refresh samples unless a mono block ran in between.
        if (countdown[0] == countdown[1])
        {
            constexpr int maxRefreshes = chunkLength / 8;
            DoublePair levels[(size_t) maxRefreshes], weights[(size_t) maxRefreshes];
            const int first = firstRefresh (countdown[0]);
            const int refreshes = first < count ? (count - 1 - first) / 8 + 1 : 0;

            for (int i = 0; i < refreshes; ++i)
                levels[i] = DoublePair::load (scratch.meanSquare[first + 8 * i]);

            int i = 0;
            for (; i + 4 <= refreshes; i += 4)
                levelWeights<4> (levels + i, weights + i, lnRef, steepness);
            for (; i < refreshes; ++i)
                levelWeights<1> (levels + i, weights + i, lnRef, steepness);

            DoublePair scaled = DoublePair (weight[0], weight[1]) * mix;
            int from = 0;
            for (i = 0; i < refreshes; ++i)
            {
                for (const int to = first + 8 * i; from < to; ++from)
                    scaled.store (scratch.mixWeight[from]);
                scaled = weights[i] * mix;
            }
            for (; from < count; ++from)
                scaled.store (scratch.mixWeight[from]);

            if (refreshes > 0)
                weights[refreshes - 1].store (weight);
            countdown[0] = countdown[1] = countdownAfter (countdown[0], count);
        }
        else
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                int from = 0;
                for (int at = firstRefresh (countdown[lane]); at < count; at += 8)
                {
                    const double scaled = weight[lane] * mix.lane (lane);
                    for (; from < at; ++from)
                        scratch.mixWeight[from][lane] = scaled;

                    DoublePair refreshed;
                    const DoublePair level = DoublePair::load (scratch.meanSquare[at]);
                    levelWeights<1> (&level, &refreshed, lnRef, steepness);
                    weight[lane] = refreshed.lane (lane);
                }

                const double scaled = weight[lane] * mix.lane (lane);
                for (; from < count; ++from)
                    scratch.mixWeight[from][lane] = scaled;

                countdown[lane] = countdownAfter (countdown[lane], count);
            }
        }

        if constexpr (glide)
        {
            for (int k = 0; k < count; ++k)
                (DoublePair::load (scratch.mixWeight[k]) * DoublePair (moving.at (start + k, moving.pathWeight))).store (scratch.mixWeight[k]);
        }

        // The rest of the dry path for sample k; the dry sum replaces the high-passed input.
        // It runs inside the output pass, whose independent work covers its recursion.
        const auto dryStep = [&] (int k)
        {
            const DoublePair u = DoublePair::load (scratch.highPassed[k]);
            const DoublePair weighted = DoublePair::load (scratch.mixWeight[k]);
            DoublePair shaped;

            if constexpr (isAir)
            {
                const DoublePair v = glide ? sB.run (moving.shelf (start + k), u) : sB.run (fB, u);
                const DoublePair w = sC.run<plainNumerators, 1> (fC, v);
                shaped = v + weighted * w;
            }
            else
            {
                const DoublePair w = sC.run<plainNumerators, 1> (fC, u);
                const DoublePair y = sD.run<plainNumerators, 1> (fD, u);
                const DoublePair weight1 = glide ? DoublePair (moving.at (start + k, moving.lowWeight1)) : lowWeight1;
                shaped = u + weight1 * w + weighted * y;
            }

            const DoublePair dryNow = glide ? DoublePair (moving.at (start + k, moving.dryGain)) : dry;
            (DoublePair::load (scratch.evenPart[k]) + dryNow * shaped).store (scratch.highPassed[k]);
        };

        // Pass 3, without a table: the odd normaliser's exponent, -exponent x ln (peak^2 +
        // floor), in place of its input; four samples at a time, so that their chains overlap.
        int k = 0;
        if (table == nullptr)
        {
            for (; k + 4 <= count; k += 4)
                normaliserExponent<4> (scratch, k, negatedExponent);
            for (; k < count; ++k)
                normaliserExponent<1> (scratch, k, negatedExponent);
        }

        // Pass 4: the rest of the dry path, the odd part and the output.
        k = 0;
        for (; k + 4 <= count; k += 4)
        {
            for (int i = 0; i < 4; ++i)
                dryStep (k + i);
            finishSamples<4, stereo> (scratch, k, l, r, recordData, start, recorded, glide ? DoublePair (1.0) : oGain, inverseChannels, table);
        }
        for (; k < count; ++k)
        {
            dryStep (k);
            finishSamples<1, stereo> (scratch, k, l, r, recordData, start, recorded, glide ? DoublePair (1.0) : oGain, inverseChannels, table);
        }
    }

    const auto store = [&] (int lane, ChannelState& c)
    {
        sA.store (lane, c.filters[inputHighPass]);
        sB.store (lane, c.filters[airHighShelf]);
        sC.store (lane, c.filters[firstLowPass]);
        sD.store (lane, c.filters[secondLowPass]);
        sE.store (lane, c.filters[evenLowPass]);
        sF.store (lane, c.filters[oddLowPass]);
        c.meanSquare = meanSquare.lane (lane);
        c.evenLow = evenLow.lane (lane);
        c.oddLow = oddLow.lane (lane);
        c.peak = peak.lane (lane);
        c.lastProduct = lastProduct.lane (lane);
        c.evenHigh = evenHigh.lane (lane);
        c.weight = weight[lane];
        c.countdown = countdown[lane];
    };

    store (0, channels[0]);
    if constexpr (stereo)
        store (1, channels[1]);
}

template <SimdPath Path>
void BloomStage::processOnPath (float* left, float* right, int n, float inverseChannels, bool isAir, bool plainNumerators,
                                bool glide) noexcept
{
    if (glide)
    {
        // A glide runs the general form, whose coefficients may take any value.
        if (right != nullptr)
        {
            if (isAir) processChannels<true, true, false, Path, true> (left, right, n, inverseChannels);
            else       processChannels<false, true, false, Path, true> (left, right, n, inverseChannels);
        }
        else
        {
            if (isAir) processChannels<true, false, false, Path, true> (left, nullptr, n, inverseChannels);
            else       processChannels<false, false, false, Path, true> (left, nullptr, n, inverseChannels);
        }
    }
    else if (right != nullptr)
    {
        if (plainNumerators)
        {
            if (isAir) processChannels<true, true, true, Path> (left, right, n, inverseChannels);
            else       processChannels<false, true, true, Path> (left, right, n, inverseChannels);
        }
        else
        {
            if (isAir) processChannels<true, true, false, Path> (left, right, n, inverseChannels);
            else       processChannels<false, true, false, Path> (left, right, n, inverseChannels);
        }
    }
    else
    {
        // One channel runs the general form, which gives the same result.
        if (isAir) processChannels<true, false, false, Path> (left, nullptr, n, inverseChannels);
        else       processChannels<false, false, false, Path> (left, nullptr, n, inverseChannels);
    }
}
