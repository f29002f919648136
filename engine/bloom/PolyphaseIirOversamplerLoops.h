/*
 * Runs each 2x stage's first-order allpass sections on one SSE vector carrying both channels and
 * both polyphase branches. Small In/Out adapters move samples between the block's planar channels,
 * the interleaved inner buffers and the planar top buffer. Dispatch and the section-count switches
 * turn each stage's run-time shape into template arguments. The fused passes instead run every
 * stage per base-rate sample, but only for the shapes fixed in Up0 to Down2. Up-sampling goes from
 * stage 0 outward, down-sampling from the top stage inward with the Thiran delay only on the
 * base-rate output, and states are flushed after each block.
 */
#pragma once

// The minimum-phase oversampler's loops, compiled once for each SIMD path:
// PolyphaseIirOversampler.cpp holds the SSE2 form (the framework's arithmetic, bit for bit),
// PolyphaseIirOversamplerAvx2.cpp the AVX2 + FMA form, where each allpass section's multiply
// and add fuse. Only those two files include this one.

#include "engine/bloom/PolyphaseIirOversampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MERIDAN_SIMD_NAMESPACE
{
namespace polyphaseLoops
{
// Lanes of a stage vector: direct left, direct right, delayed left, delayed right.
inline __m128 duplicatePair (__m128 leftRight) noexcept { return _mm_movelh_ps (leftRight, leftRight); }

// Lanes 0 and 1 get p[0] and p[1] and lanes 2 and 3 are zeroed; p needs no 16-byte alignment.
inline __m128 loadPair (const float* p) noexcept
{
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
}

// Writes lanes 0 and 1 only; the floats after them stay untouched.
inline void storePair (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }

// Zeroes lanes within 1e-8 of zero (and NaN), as the framework flushes its allpass states.
inline __m128 snapToZero (__m128 s) noexcept
{
    const __m128 limit = _mm_set1_ps (1.0e-8f);
    // A lane is kept only if below -1e-8 or above 1e-8. NaN fails both comparisons and becomes 0,
    // as do 5e-9 and exactly 1e-8.
    const __m128 keep = _mm_or_ps (_mm_cmplt_ps (s, _mm_sub_ps (_mm_setzero_ps(), limit)), _mm_cmpgt_ps (s, limit));
    return _mm_and_ps (s, keep);
}

// Lanes 1 and 3 (the right channel) from `right`, lanes 0 and 2 from `left`.
inline __m128 mergeRight (__m128 left, __m128 right) noexcept
{
    // _mm_set_epi32 lists lanes from 3 down to 0, so this mask sets lanes 3 and 1.
    const __m128 rightLanes = _mm_castsi128_ps (_mm_set_epi32 (-1, 0, -1, 0));
    return _mm_or_ps (_mm_andnot_ps (rightLanes, left), _mm_and_ps (rightLanes, right));
}

// One sample through the cascaded allpass sections of both branches: x is (direct left, direct
// right, delayed left, delayed right). With an odd direct branch, the last section belongs to
// the direct branch alone and the delayed lanes are taken from before it.
template <int D, bool OddDirect>
inline __m128 runSections (__m128 x, const __m128 (&a)[D], __m128 (&s)[D]) noexcept
{
    __m128 delayedOut = x;

    for (int j = 0; j < D; ++j)
    {
        // Example with D = 4 and an odd direct branch: the delayed branch has 3 sections. Its
        // lanes are captured after sections 0 to 2, before section 3 runs on the zero coefficients
        // held there.
        if (OddDirect && j == D - 1)
            delayedOut = x;

        // Each section is y = a x + s, then s = x - a y. That gives y[n] = a x[n] + x[n-1] - a
        // y[n-1], the allpass (a + z^-1) / (1 + a z^-1). The state update needs the new output, so
        // these two lines keep this order.
        const __m128 out = _mm_add_ps (_mm_mul_ps (a[j], x), s[j]);
        s[j] = _mm_sub_ps (x, _mm_mul_ps (a[j], out));
        x = out;
    }

    if constexpr (OddDirect)
        return _mm_shuffle_ps (x, delayedOut, _MM_SHUFFLE (3, 2, 1, 0));
    else
        return x;
}

// Sources and destinations of a stage. Planar ones hold one pointer per channel (the right
// pointer equals the left one for a single channel); interleaved ones (left, right) pairs.
struct PlanarIn
{
    const float* left;
    const float* right;
    // Up: sample i of both channels, duplicated for both branches.
    __m128 up (int i) const noexcept { return duplicatePair (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))); }
    // Down: samples 2i (direct branch) and 2i + 1 (delayed branch) of both channels.
    __m128 down (int i) const noexcept
    {
        // Even samples land in the direct lanes and odd ones in the delayed lanes, so output i of
        // a down stage consumes samples 2i and 2i + 1.
        const __m128 l = loadPair (left + 2 * i);  // l0 l1
        const __m128 r = loadPair (right + 2 * i); // r0 r1
        return _mm_unpacklo_ps (l, r);             // l0 r0 l1 r1
    }
};

struct InterleavedIn
{
    const float* pairs;
    // InterleavedOut::up stores two samples per Lanes, so pair i is sample i of the lower rate; i
    // = 3 reads lanes 2 and 3 of Lanes 1.
    __m128 up (int i) const noexcept { return duplicatePair (loadPair (pairs + 2 * i)); }
    // Lanes i holds samples 2i and 2i + 1 as (l0 r0 l1 r1), already the down input order; the
    // aligned load needs 16-byte-aligned pairs.
    __m128 down (int i) const noexcept { return _mm_load_ps (pairs + 4 * i); }
};

struct PlanarOut
{
    float* left;
    float* right; // null: the left channel alone is written
    // Up: v holds samples 2i and 2i + 1 of both channels.
    void up (int i, __m128 v) const noexcept
    {
        // v is (direct left, direct right, delayed left, delayed right), with the direct output as
        // sample 2i and the delayed one as 2i + 1. The shuffle regroups them as (l0 l1 r0 r1) for
        // two pair stores.
        const __m128 byChannel = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 1, 2, 0)); // l0 l1 r0 r1
        storePair (left + 2 * i, byChannel);
        if (right != nullptr)
            storePair (right + 2 * i, _mm_movehl_ps (byChannel, byChannel));
    }
    // Down: lanes 0 and 1 hold sample i of both channels.
    void down (int i, __m128 v) const noexcept
    {
        // Lane 0 goes to the left channel and lane 1, broadcast by the shuffle, to the right;
        // lanes 2 and 3 are never stored.
        _mm_store_ss (left + i, v);
        if (right != nullptr)
            _mm_store_ss (right + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }
};

struct InterleavedOut
{
    float* pairs;
    bool keepRight; // the right channel keeps what the buffer held
    void up (int i, __m128 v) const noexcept
    {
        float* p = pairs + 4 * i;
        // With keepRight, lanes 1 and 3 keep the buffer's right-channel values, so a mono block
        // leaves the right half of inner[0] as it was.
        _mm_store_ps (p, keepRight ? mergeRight (v, _mm_load_ps (p)) : v);
    }
    void down (int i, __m128 v) const noexcept
    {
        float* p = pairs + 2 * i;
        // Down output i is one (left, right) pair, two floats at 2i; keepRight again keeps the
        // right float.
        storePair (p, keepRight ? mergeRight (v, loadPair (p)) : v);
    }
};

template <int D, bool OddDirect, typename In, typename Out>
void runUp (const float* alpha, float* state, In in, Out out, int count) noexcept
{
    // Coefficients and states stay in registers for the whole block. The states are stored back
    // once at the end, which carries the recursion into the next block.
    __m128 a[D], s[D];
    for (int j = 0; j < D; ++j)
        a[j] = _mm_load_ps (alpha + 4 * j), s[j] = _mm_load_ps (state + 4 * j);

    // Each input sample gives one vector holding two output samples of both channels, so count
    // inputs become 2 × count outputs.
    for (int i = 0; i < count; ++i)
        out.up (i, runSections<D, OddDirect> (in.up (i), a, s));

    for (int j = 0; j < D; ++j)
        _mm_store_ps (state + 4 * j, s[j]);
}

// The Thiran allpass on the base-rate output: y = previous input + alpha (x - previous output).
struct Thiran
{
    bool active;
    __m128 alpha, lastIn, lastOut;

    __m128 process (__m128 x) noexcept
    {
        // Inactive: x passes through and the memories stay as loaded.
        if (! active)
            return x;

        // Only lanes 0 and 1 carry channels; lanes 2 and 3 start at 0 and are never stored.
        // Example with alpha 0.143, zero memory and x = 1: y = 0 + 0.143 × 1 = 0.143, then lastIn
        // becomes 1 and lastOut 0.143.
        const __m128 y = _mm_add_ps (lastIn, _mm_mul_ps (alpha, _mm_sub_ps (x, lastOut)));
        lastIn = x;
        lastOut = y;
        return y;
    }
};

template <int D, bool OddDirect, typename In, typename Out>
void runDown (const float* alpha, float* state, float* delayLanes, In in, Out out, int count, Thiran* thiran) noexcept
{
    __m128 a[D], s[D];
    for (int j = 0; j < D; ++j)
        a[j] = _mm_load_ps (alpha + 4 * j), s[j] = _mm_load_ps (state + 4 * j);

    // Lanes 2 and 3 of the previous vector are the delayed branch's last output, carried between
    // blocks through Stage::downDelay.
    __m128 delayed = _mm_load_ps (delayLanes);
    const __m128 half = _mm_set1_ps (0.5f);

    for (int i = 0; i < count; ++i)
    {
        const __m128 v = runSections<D, OddDirect> (in.down (i), a, s);
        // (previous delayed output + direct output) x 0.5, in lanes 0 and 1.
        __m128 y = _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (delayed, delayed), v), half);
        delayed = v;

        // Null for every stage but the base-rate one.
        if (thiran != nullptr)
            y = thiran->process (y);

        out.down (i, y);
    }

    _mm_store_ps (delayLanes, delayed);

    for (int j = 0; j < D; ++j)
        _mm_store_ps (state + 4 * j, s[j]);
}

// Turns the run-time parity into the OddDirect template argument.
template <int D>
struct Dispatch
{
    template <typename In, typename Out>
    static void up (bool odd, const float* alpha, float* state, In in, Out out, int count) noexcept
    {
        if (odd)
            runUp<D, true> (alpha, state, in, out, count);
        else
            runUp<D, false> (alpha, state, in, out, count);
    }

    template <typename In, typename Out>
    static void down (bool odd, const float* alpha, float* state, float* delayLanes, In in, Out out, int count,
                      Thiran* thiran) noexcept
    {
        if (odd)
            runDown<D, true> (alpha, state, delayLanes, in, out, count, thiran);
        else
            runDown<D, false> (alpha, state, delayLanes, in, out, count, thiran);
    }
};

template <typename In, typename Out>
void dispatchUp (int sections, bool odd, const float* alpha, float* state, In in, Out out, int count) noexcept
{
    // Turns the section count into D; a count outside 1..8 runs nothing, leaving output and state
    // as they were.
    switch (sections)
    {
        case 1: Dispatch<1>::up (odd, alpha, state, in, out, count); break;
        case 2: Dispatch<2>::up (odd, alpha, state, in, out, count); break;
        case 3: Dispatch<3>::up (odd, alpha, state, in, out, count); break;
        case 4: Dispatch<4>::up (odd, alpha, state, in, out, count); break;
        case 5: Dispatch<5>::up (odd, alpha, state, in, out, count); break;
        case 6: Dispatch<6>::up (odd, alpha, state, in, out, count); break;
        case 7: Dispatch<7>::up (odd, alpha, state, in, out, count); break;
        case 8: Dispatch<8>::up (odd, alpha, state, in, out, count); break;
        default: break;
    }
}

template <typename In, typename Out>
void dispatchDown (int sections, bool odd, const float* alpha, float* state, float* delayLanes, In in, Out out,
                   int count, Thiran* thiran) noexcept
{
    switch (sections)
    {
        case 1: Dispatch<1>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 2: Dispatch<2>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 3: Dispatch<3>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 4: Dispatch<4>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 5: Dispatch<5>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 6: Dispatch<6>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 7: Dispatch<7>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        case 8: Dispatch<8>::down (odd, alpha, state, delayLanes, in, out, count, thiran); break;
        default: break;
    }
}

// The sections of one stage direction held in registers for a fused run over all stages.
template <int D, bool Odd>
struct UpSections
{
    // hasShape compares these with the designed branches.
    static constexpr int sections = D;
    static constexpr bool odd = Odd;
    __m128 a[D], s[D];
    // The state array's address, kept for save.
    float* state;

    UpSections (const float* alpha, float* stateLanes) noexcept : state (stateLanes)
    {
        for (int j = 0; j < D; ++j)
            a[j] = _mm_load_ps (alpha + 4 * j), s[j] = _mm_load_ps (state + 4 * j);
    }

    // Writes the registers' states back; a fused pass must end with it, or the block's state
    // changes are lost.
    void save() noexcept
    {
        for (int j = 0; j < D; ++j)
            _mm_store_ps (state + 4 * j, s[j]);
    }

    __m128 run (__m128 x) noexcept { return runSections<D, Odd> (x, a, s); }
};

template <int D, bool Odd>
struct DownSections : UpSections<D, Odd>
{
    // Same roles as delayed and delayLanes in runDown.
    __m128 delayed;
    float* delayLanes;

    DownSections (const float* alpha, float* stateLanes, float* delays) noexcept
        : UpSections<D, Odd> (alpha, stateLanes), delayed (_mm_load_ps (delays)), delayLanes (delays)
    {
    }

    // Hides the base save so that the delay lanes are stored as well; it is called on the concrete
    // type.
    void save() noexcept
    {
        UpSections<D, Odd>::save();
        _mm_store_ps (delayLanes, delayed);
    }

    // Lanes 0 and 1: (previous delayed output + direct output) x 0.5.
    __m128 run (__m128 x) noexcept
    {
        const __m128 v = UpSections<D, Odd>::run (x);
        const __m128 y = _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (delayed, delayed), v), _mm_set1_ps (0.5f));
        delayed = v;
        return y;
    }
};

// lowPair duplicates lanes 0 and 1 (the earlier output sample) and highPair lanes 2 and 3 (the
// later one). This is the same up input InterleavedIn::up builds from a stored pair: (l0 r0 l1 r1)
// gives (l0 r0 l0 r0) and (l1 r1 l1 r1).
inline __m128 lowPair (__m128 v) noexcept { return _mm_movelh_ps (v, v); }
inline __m128 highPair (__m128 v) noexcept { return _mm_movehl_ps (v, v); }

// Two up-sampled vectors (four top-rate samples of both channels) into the planar buffers.
inline void storeTopFour (float* left, float* right, __m128 first, __m128 second) noexcept
{
    // With first (l0 r0 l1 r1) and second (l2 r2 l3 r3), pattern (2,0,2,0) picks l0 l1 l2 l3 and
    // (3,1,3,1) picks r0 r1 r2 r3. The stores are unaligned because top is an ordinary channel
    // buffer.
    _mm_storeu_ps (left, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
    if (right != nullptr)
        _mm_storeu_ps (right, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
}

// All stages per base-rate sample, so that the stages' recursions overlap. The buffers between
// the stages are written as the stage-by-stage run writes them.
template <class S0, class S1>
void fusedUp2 (S0& st0, S1& st1, PlanarIn in, float* inner0, float* topLeft, float* topRight, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Stage 0 gives two mid-rate samples. Each runs through stage 1 in sample order, as the
        // stage-by-stage pass feeds them, giving four top-rate samples.
        const __m128 v0 = st0.run (in.up (i));
        _mm_store_ps (inner0 + 4 * i, v0);
        const __m128 a = st1.run (lowPair (v0));
        const __m128 b = st1.run (highPair (v0));
        storeTopFour (topLeft + 4 * i, topRight != nullptr ? topRight + 4 * i : nullptr, a, b);
    }
}

template <class S0, class S1, class S2>
void fusedUp3 (S0& st0, S1& st1, S2& st2, PlanarIn in, float* inner0, float* inner1, float* topLeft, float* topRight,
               int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const __m128 v0 = st0.run (in.up (i));
        _mm_store_ps (inner0 + 4 * i, v0);
        const __m128 a = st1.run (lowPair (v0));
        const __m128 b = st1.run (highPair (v0));
        // Stage 1's two vectors fill two Lanes per base-rate sample, 8 floats at 8i. Stage 2 then
        // runs on its four output samples in order, giving eight top-rate samples.
        _mm_store_ps (inner1 + 8 * i, a);
        _mm_store_ps (inner1 + 8 * i + 4, b);
        const __m128 t0 = st2.run (lowPair (a));
        const __m128 t1 = st2.run (highPair (a));
        const __m128 t2 = st2.run (lowPair (b));
        const __m128 t3 = st2.run (highPair (b));
        storeTopFour (topLeft + 8 * i, topRight != nullptr ? topRight + 8 * i : nullptr, t0, t1);
        storeTopFour (topLeft + 8 * i + 4, topRight != nullptr ? topRight + 8 * i + 4 : nullptr, t2, t3);
    }
}

template <class S0, class S1>
void fusedDown2 (S0& st0, S1& st1, const float* topLeft, const float* topRight, float* inner0, PlanarOut out,
                 Thiran& thiran, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Reads four top-rate samples per channel; with one prepared channel, topRight is the left
        // pointer, so both lanes carry the same data. unpacklo and unpackhi give (l0 r0 l1 r1) and
        // (l2 r2 l3 r3), the PlanarIn::down order.
        const __m128 l = _mm_loadu_ps (topLeft + 4 * i), r = _mm_loadu_ps (topRight + 4 * i);
        const __m128 y0 = st1.run (_mm_unpacklo_ps (l, r));
        const __m128 y1 = st1.run (_mm_unpackhi_ps (l, r));
        // Each stage-1 output is one (left, right) pair, stored where the stage-by-stage pass puts
        // it. movelh joins two of them into the next stage's even/odd input.
        storePair (inner0 + 4 * i, y0);
        storePair (inner0 + 4 * i + 2, y1);
        // Thiran runs on every base-rate output and passes it through when inactive.
        out.down (i, thiran.process (st0.run (_mm_movelh_ps (y0, y1))));
    }
}

template <class S0, class S1, class S2>
void fusedDown3 (S0& st0, S1& st1, S2& st2, const float* topLeft, const float* topRight, float* inner0, float* inner1,
                 PlanarOut out, Thiran& thiran, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const __m128 l0 = _mm_loadu_ps (topLeft + 8 * i), r0 = _mm_loadu_ps (topRight + 8 * i);
        const __m128 l1 = _mm_loadu_ps (topLeft + 8 * i + 4), r1 = _mm_loadu_ps (topRight + 8 * i + 4);
        // Eight top-rate samples per base-rate sample: stage 2 yields four, stage 1 two, stage 0
        // one.
        const __m128 y0 = st2.run (_mm_unpacklo_ps (l0, r0));
        const __m128 y1 = st2.run (_mm_unpackhi_ps (l0, r0));
        const __m128 y2 = st2.run (_mm_unpacklo_ps (l1, r1));
        const __m128 y3 = st2.run (_mm_unpackhi_ps (l1, r1));
        storePair (inner1 + 8 * i, y0);
        storePair (inner1 + 8 * i + 2, y1);
        storePair (inner1 + 8 * i + 4, y2);
        storePair (inner1 + 8 * i + 6, y3);
        const __m128 z0 = st1.run (_mm_movelh_ps (y0, y1));
        const __m128 z1 = st1.run (_mm_movelh_ps (y2, y3));
        storePair (inner0 + 4 * i, z0);
        storePair (inner0 + 4 * i + 2, z1);
        out.down (i, thiran.process (st0.run (_mm_movelh_ps (z0, z1))));
    }
}

// The section counts the framework's maximum-quality design gives each stage (direct branch
// sections, and whether the direct branch has one more than the delayed one); the fused runs
// are built for these.
using Up0 = UpSections<4, true>;
using Up1 = UpSections<3, true>;
using Up2 = UpSections<2, false>;
using Down0 = DownSections<3, false>;
using Down1 = DownSections<2, false>;
using Down2 = DownSections<2, true>;

} // namespace polyphaseLoops
} // namespace MERIDAN_SIMD_NAMESPACE

// Runs the up pass for one block. It is fused when the shapes fit and every prepared channel is
// present; otherwise each stage runs in turn.
template <SimdPath Path>
void PolyphaseIirOversampler::processUpOnPath (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    using namespace MERIDAN_SIMD_NAMESPACE::polyphaseLoops;
    const auto channels = std::min (block.getNumChannels(), numChannels);
    const int n = (int) std::min (block.getNumSamples(), maxBlock);

    // With no channels nothing runs, yet the states are still flushed and processSamplesUp still
    // returns the top buffer's earlier contents.
    if (channels > 0)
    {
        // A block with fewer channels than prepared leaves the others' states as they were.
        const bool keepRight = channels < numChannels;
        Lanes saved[maxSections];
        if (keepRight)
            std::copy (std::begin (stages[0].upState), std::end (stages[0].upState), saved);

        const float* left = block.getChannelPointer (0);
        // A mono block feeds its left channel into both channel lanes; for stage 0 the right
        // results are then dropped or undone.
        const PlanarIn baseIn { left, channels > 1 ? block.getChannelPointer (1) : left };
        float* topLeft = top.getWritePointer (0);
        float* topRight = numChannels > 1 ? top.getWritePointer (1) : nullptr;

        // The fused passes have no right-channel merge, so a mono block on a stereo oversampler
        // takes the stage-by-stage route.
        if (fusedUp && ! keepRight)
        {
            // Construction loads the stage arrays into registers; save below writes them back.
            Up0 st0 (stages[0].upAlpha[0].v, stages[0].upState[0].v);
            Up1 st1 (stages[1].upAlpha[0].v, stages[1].upState[0].v);

            if (numStages == 2)
            {
                fusedUp2 (st0, st1, baseIn, inner[0][0].v, topLeft, topRight, n);
            }
            else
            {
                Up2 st2 (stages[2].upAlpha[0].v, stages[2].upState[0].v);
                fusedUp3 (st0, st1, st2, baseIn, inner[0][0].v, inner[1][0].v, topLeft, topRight, n);
                st2.save();
            }

            st0.save();
            st1.save();
        }
        else
        {
            for (int s = 0; s < numStages; ++s)
            {
                auto& stage = stages[s];
                // Stage s reads n << s samples and writes twice as many.
                const int count = n << s;
                const bool odd = stage.up.direct > stage.up.delayed;
                const auto* alpha = stage.upAlpha[0].v;
                auto* state = stage.upState[0].v;
                const bool last = s == numStages - 1;
                // Stage 0 with keepRight is also the last stage only with a single stage; then the
                // top buffer's right channel is left unwritten.
                const bool right = numChannels > 1 && ! (s == 0 && keepRight);
                const PlanarOut topOut { top.getWritePointer (0), right ? top.getWritePointer (1) : nullptr };

                if (s == 0)
                {
                    if (last)
                        dispatchUp (stage.up.direct, odd, alpha, state, baseIn, topOut, count);
                    else
                        dispatchUp (stage.up.direct, odd, alpha, state, baseIn, InterleavedOut { inner[0][0].v, keepRight }, count);
                }
                else
                {
                    const InterleavedIn in { inner[s - 1][0].v };
                    if (last)
                        dispatchUp (stage.up.direct, odd, alpha, state, in, topOut, count);
                    else
                        dispatchUp (stage.up.direct, odd, alpha, state, in, InterleavedOut { inner[s][0].v, false }, count);
                }

                // Puts back lanes 1 and 3 of every stage-0 state, so the mono block advanced only
                // the left channel.
                if (s == 0 && keepRight)
                    for (int j = 0; j < maxSections; ++j)
                        _mm_store_ps (stage.upState[j].v, mergeRight (_mm_load_ps (stage.upState[j].v), _mm_load_ps (saved[j].v)));
            }
        }
    }

    // Runs once per block, after processing, on every section of every stage, including rows past
    // the direct count.
    for (int s = 0; s < numStages; ++s)
        for (auto& lanes : stages[s].upState)
            _mm_store_ps (lanes.v, snapToZero (_mm_load_ps (lanes.v)));

}

// Mirrors the up pass from the top stage inward; only stage 0 writes the block, through the Thiran
// delay.
template <SimdPath Path>
void PolyphaseIirOversampler::processDownOnPath (juce::dsp::AudioBlock<float>& block) noexcept
{
    using namespace MERIDAN_SIMD_NAMESPACE::polyphaseLoops;
    const auto channels = std::min (block.getNumChannels(), numChannels);
    const int n = (int) std::min (block.getNumSamples(), maxBlock);

    if (channels > 0)
    {
        const bool keepRight = channels < numChannels;
        // With one prepared channel, both lanes read channel 0.
        const PlanarIn topIn { top.getReadPointer (0), top.getReadPointer (numChannels > 1 ? 1 : 0) };

        if (fusedDown && ! keepRight)
        {
            // Lanes 0 and 1 take each channel's Thiran memory; lanes 2 and 3 start at 0.
            Thiran thiran { useThiran, _mm_set1_ps (thiranAlpha), _mm_setr_ps (thiranLastIn[0], thiranLastIn[1], 0.0f, 0.0f),
                            _mm_setr_ps (thiranLastOut[0], thiranLastOut[1], 0.0f, 0.0f) };
            const PlanarOut out { block.getChannelPointer (0), channels > 1 ? block.getChannelPointer (1) : nullptr };
            Down0 st0 (stages[0].downAlpha[0].v, stages[0].downState[0].v, stages[0].downDelay.v);
            Down1 st1 (stages[1].downAlpha[0].v, stages[1].downState[0].v, stages[1].downDelay.v);

            if (numStages == 2)
            {
                fusedDown2 (st0, st1, topIn.left, topIn.right, inner[0][0].v, out, thiran, n);
            }
            else
            {
                Down2 st2 (stages[2].downAlpha[0].v, stages[2].downState[0].v, stages[2].downDelay.v);
                fusedDown3 (st0, st1, st2, topIn.left, topIn.right, inner[0][0].v, inner[1][0].v, out, thiran, n);
                st2.save();
            }

            st0.save();
            st1.save();

            // Only lanes 0 and 1 go back into the per-channel memory.
            alignas (16) float lastIn[4], lastOut[4];
            _mm_store_ps (lastIn, thiran.lastIn);
            _mm_store_ps (lastOut, thiran.lastOut);
            thiranLastIn[0] = lastIn[0], thiranLastIn[1] = lastIn[1];
            thiranLastOut[0] = lastOut[0], thiranLastOut[1] = lastOut[1];
        }
        else
        {
            for (int s = numStages - 1; s >= 0; --s)
            {
                auto& stage = stages[s];
                // Stage s writes n << s output samples, reading twice as many.
                const int count = n << s;
                const bool odd = stage.down.direct > stage.down.delayed;
                const auto* alpha = stage.downAlpha[0].v;
                auto* state = stage.downState[0].v;
                auto* delayLanes = stage.downDelay.v;
                const bool first = s == numStages - 1;

                if (s > 0)
                {
                    // Inner stages write both channel lanes and skip the Thiran delay.
                    const InterleavedOut out { inner[s - 1][0].v, false };
                    if (first)
                        dispatchDown (stage.down.direct, odd, alpha, state, delayLanes, topIn, out, count, nullptr);
                    else
                        dispatchDown (stage.down.direct, odd, alpha, state, delayLanes, InterleavedIn { inner[s][0].v }, out,
                                      count, nullptr);
                    continue;
                }

                // The base-rate stage writes the block's channels through the Thiran delay.
                Lanes savedState[maxSections];
                // The delay lanes are saved too, since runDown moves them.
                Lanes savedDelay = stage.downDelay;
                if (keepRight)
                    std::copy (std::begin (stage.downState), std::end (stage.downState), savedState);

                Thiran thiran { useThiran, _mm_set1_ps (thiranAlpha), _mm_setr_ps (thiranLastIn[0], thiranLastIn[1], 0.0f, 0.0f),
                                _mm_setr_ps (thiranLastOut[0], thiranLastOut[1], 0.0f, 0.0f) };
                const PlanarOut out { block.getChannelPointer (0), channels > 1 ? block.getChannelPointer (1) : nullptr };

                // A single stage reads the top buffer directly.
                if (first)
                    dispatchDown (stage.down.direct, odd, alpha, state, delayLanes, topIn, out, count, &thiran);
                else
                    dispatchDown (stage.down.direct, odd, alpha, state, delayLanes, InterleavedIn { inner[0][0].v }, out, count,
                                  &thiran);

                alignas (16) float lastIn[4], lastOut[4];
                _mm_store_ps (lastIn, thiran.lastIn);
                _mm_store_ps (lastOut, thiran.lastOut);
                // The left memory always advances; the right one advances only when the block held
                // both channels.
                thiranLastIn[0] = lastIn[0];
                thiranLastOut[0] = lastOut[0];

                if (keepRight)
                {
                    for (int j = 0; j < maxSections; ++j)
                        _mm_store_ps (stage.downState[j].v,
                                      mergeRight (_mm_load_ps (stage.downState[j].v), _mm_load_ps (savedState[j].v)));
                    // Restores the right lanes of the states and the delay, so a mono block leaves
                    // the right channel's filter where it was.
                    _mm_store_ps (stage.downDelay.v, mergeRight (_mm_load_ps (stage.downDelay.v), _mm_load_ps (savedDelay.v)));
                }
                else
                {
                    thiranLastIn[1] = lastIn[1];
                    thiranLastOut[1] = lastOut[1];
                }
            }
        }
    }

    // Flushes the down states once per block, as the up pass does.
    for (int s = 0; s < numStages; ++s)
        for (auto& lanes : stages[s].downState)
            _mm_store_ps (lanes.v, snapToZero (_mm_load_ps (lanes.v)));
}
