// The overload guard on its own, no kernel rendered: its decisions (the stretch, where the
// kernels restart), its recent level and the weights of the delayed input it plans, read back
// sample by sample for signals built to sit just either side of each of its lines. A change of
// any constant (margin, floor, rise, fall and learning of the level, the gap, decision, confirm
// and learning lengths, the crossings' lengths and shapes) or of any branch fails a row.
#include "engine/bloom/OverloadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double guardRate = 48000.0;
constexpr int fade = 240; // the engine's 5 ms at 48 kHz
constexpr int gap = 48;   // 1 ms
constexpr int confirm = 576;
constexpr int learn = 12;
constexpr int early = 6; // the look-ahead decides this many samples before the latency

int decideAt (int latency)
{
    return std::max (0, latency - early);
}

// One guard, fed mono blocks (the same on both channels); keeps every weight, restart and level.
struct GuardRun
{
    explicit GuardRun (int latencyIn, int blockSizeIn = 64, bool kernelRunsIn = true)
        : latency (latencyIn), blockSize (blockSizeIn), kernelRuns (kernelRunsIn)
    {
        guard.prepare (guardRate, 4096, fade);
    }

    void feed (const std::vector<float>& x)
    {
        for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, x.size() - start);
            std::vector<float> left (x.begin() + (long) start, x.begin() + (long) start + n), right = left;
            float* channels[2] { left.data(), right.data() };
            if (aheadNext)
                guard.overloadAhead();
            aheadNext = false;
            const int r = guard.take (channels, 2, n, latency, kernelRuns);
            for (int i = 0; i < r; ++i)
                restarts.push_back (position + guard.restartIndex (i));
            for (int k = 0; k < n; ++k)
                weights.push_back (guard.hasDryShare() ? guard.weightAt (k) : 0.0f);
            position += n;
            levels.push_back (guard.recentLevel());
            stretches.push_back (guard.stretchNow());
        }
    }

    // `n` samples of `value`.
    void hold (int n, float value) { feed (std::vector<float> ((size_t) n, value)); }

    OverloadGuard guard;
    int latency, blockSize;
    bool kernelRuns;
    bool aheadNext = false;
    int position = 0;
    std::vector<float> weights;
    std::vector<int> restarts;
    std::vector<float> levels;
    std::vector<OverloadGuard::Stretch> stretches;
};

float riseOver (int samples)
{
    return (float) std::pow (10.0, 500.0 / 20.0 / guardRate * samples);
}

float fallOver (int samples)
{
    return (float) std::pow (10.0, -20.0 / 20.0 / guardRate * samples);
}

double fallingCosine (int position, int length)
{
    return 0.5 + 0.5 * std::cos (3.14159265358979323846 * position / length);
}

// Where the weights first reach `w` at or after `from`, -1 for never.
int firstAtLeast (const std::vector<float>& weights, float w, int from = 0)
{
    for (int i = from; i < (int) weights.size(); ++i)
        if (weights[(size_t) i] >= w)
            return i;
    return -1;
}

int countAbove (const std::vector<float>& weights, float w)
{
    int n = 0;
    for (float v : weights)
        n += v > w ? 1 : 0;
    return n;
}
} // namespace

TEST (OverloadGuardAlone, TheConstantsAreTheOnesDescribed)
{
    EXPECT_EQ (OverloadGuard::inputBound, 1.0e4f);
    EXPECT_EQ (OverloadGuard::overRangeLevel, 100.0f);
    EXPECT_EQ (OverloadGuard::spikeRatio, 16.0f);
    EXPECT_EQ (OverloadGuard::learnRatio, 4.0f);
    EXPECT_EQ (OverloadGuard::levelFloor, 6.25f);
    EXPECT_EQ (OverloadGuard::levelRiseDbPerSecond, 500.0);
    EXPECT_EQ (OverloadGuard::levelFallDbPerSecond, 20.0);
    EXPECT_EQ (OverloadGuard::spikeGapSeconds, 0.001);
    EXPECT_EQ (OverloadGuard::confirmSeconds, 0.012);
    EXPECT_EQ (OverloadGuard::learnSeconds, 0.00025);
    EXPECT_EQ (OverloadGuard::heardEarly, early);
}

// The recent level: its floor, its rise and fall, and what a hot sample that is no candidate teaches it.
TEST (OverloadGuardAlone, TheRecentLevel)
{
    GuardRun run (0, 48);
    run.hold (480, 0.0f);
    EXPECT_EQ (run.guard.recentLevel(), 6.25f) << "floor";

    run.hold (48, 50.0f); // below +40 dBFS: followed at the rise rate
    EXPECT_NEAR (run.guard.recentLevel(), 6.25f * riseOver (48), 1.0e-3f) << "rise";
    run.hold (48 * 200, 50.0f);
    EXPECT_EQ (run.guard.recentLevel(), 50.0f) << "settled";
    run.hold (4800, 0.0f);
    EXPECT_NEAR (run.guard.recentLevel(), 50.0f * fallOver (4800), 1.0e-2f) << "fall";
    run.hold (48000 * 2, 0.0f);
    EXPECT_EQ (run.guard.recentLevel(), 6.25f) << "back at the floor";

    // Settled at 50: a sample just within 24 dB of it is no candidate, and teaches the level a
    // quarter of itself at once; one just beyond starts a stretch and teaches nothing.
    GuardRun learnt (0, 1);
    learnt.hold (48 * 200, 50.0f);
    learnt.hold (1, 0.99f * 16.0f * 50.0f);
    EXPECT_EQ (learnt.guard.stretchNow(), OverloadGuard::Stretch::none);
    EXPECT_FLOAT_EQ (learnt.guard.recentLevel(), 0.99f * 16.0f * 50.0f / 4.0f) << "learnt from a hot sample";

    GuardRun spike (0, 1);
    spike.hold (48 * 200, 50.0f);
    spike.hold (1, 1.01f * 16.0f * 50.0f);
    EXPECT_EQ (spike.guard.stretchNow(), OverloadGuard::Stretch::tentative) << "24 dB margin";
    EXPECT_NEAR (spike.guard.recentLevel(), 50.0f * riseOver (1), 1.0e-3f);

    // At the floor the line is +40 dBFS itself.
    for (float v : { 99.0f, 101.0f })
    {
        GuardRun atFloor (0, 1);
        atFloor.hold (10, 0.0f);
        atFloor.hold (1, v);
        EXPECT_EQ (atFloor.guard.stretchNow(), v > 100.0f ? OverloadGuard::Stretch::tentative : OverloadGuard::Stretch::none) << v;
    }

    // Off follows the level too, and plans nothing.
    GuardRun off (20, 64, false);
    off.hold (100, 0.0f);
    off.hold (1, 9.0e3f);
    off.hold (2000, 0.0f);
    EXPECT_EQ (countAbove (off.weights, 0.0f), 0);
    EXPECT_TRUE (off.restarts.empty());
}

// A spike, by latency: with one of more than 6 samples, it is an overload from where it is about
// to be heard (6 samples early) or from 1 ms on, whichever comes first, never through the
// kernels; with none (or 6 samples or less) the spike sample itself is the delayed input, the
// kernels play on, and the overload comes when its span is over (1 ms). Then the kernels
// restart, the output stays the delayed input for the latency and the fade, and crosses back
// over the fade with a raised cosine.
TEST (OverloadGuardAlone, ASpikeAndTheBridge)
{
    const int at = 1000 + 5;

    for (int latency : { 0, 6, 7, 20, 140 })
    {
        GuardRun run (latency);
        std::vector<float> x (6000, 0.25f);
        x[(size_t) at] = 9.0e3f;
        run.feed (x);
        const std::string what = "latency " + std::to_string (latency);

        const int restart = at + gap;
        const int decide = decideAt (latency);
        const int plainFrom = decide > 0 ? at + std::min (decide, gap) : at;
        EXPECT_EQ (firstAtLeast (run.weights, 1.0f), plainFrom) << what;
        if (decide == 0)
        {
            EXPECT_EQ (firstAtLeast (run.weights, 1.0f, at + 1), restart) << what;
        }
        ASSERT_EQ (run.restarts.size(), 1u) << what;
        EXPECT_EQ (run.restarts[0], restart) << what;

        // The bridge: the fill at 1, then the raised cosine back.
        const int fill = latency + fade;
        EXPECT_EQ (run.weights[(size_t) (restart + fill - 1)], 1.0f) << what;
        for (int p : { 1, fade / 4, fade / 2, fade - 1 })
            EXPECT_NEAR (run.weights[(size_t) (restart + fill + p)], fallingCosine (p, fade), 1.0e-6) << what << " at " << p;
        EXPECT_EQ (run.weights[(size_t) (restart + fill + fade)], 0.0f) << what;
        EXPECT_EQ (countAbove (run.weights, 0.0f), (decide > 0 ? restart - plainFrom : 1) + fill + fade) << what;

        // A lone spike teaches the level nothing.
        EXPECT_LT (run.levels.back(), 7.0f) << what;
    }

    // At 1x a sample no more than 24 dB above the one before it is the kernels' (a note's onset).
    for (float before : { 9.0e3f / 16.0f * 1.01f, 9.0e3f / 16.0f * 0.99f })
    {
        GuardRun run (0, 1);
        run.hold (100, 0.0f);
        run.hold (1, before);
        run.hold (1, 9.0e3f);
        EXPECT_EQ (run.weights.back(), before < 9.0e3f / 16.0f ? 1.0f : 0.0f) << before;
    }
}

// With a latency of 20 the decision falls 6 samples before the first sample is heard: a span
// over for at least half of those 14 samples (8 samples, over 7 before) is an overload there;
// one sample longer, the kernels play it and it is a burst, over 1 ms after its last sample.
TEST (OverloadGuardAlone, TheLookAheadDecision)
{
    const int latency = 20;
    const int at = 1000;
    for (int span : { 8, 9 })
    {
        GuardRun run (latency);
        std::vector<float> x (4000, 0.0f);
        for (int i = 0; i < span; ++i)
            x[(size_t) (at + i)] = i % 2 == 0 ? 9.0e3f : -9.0e3f;
        run.feed (x);

        ASSERT_EQ (run.restarts.size(), 1u) << span;
        EXPECT_EQ (firstAtLeast (run.weights, 1.0f), span == 8 ? at + decideAt (latency) : at + span - 1 + gap) << span;
        EXPECT_EQ (run.restarts[0], at + span - 1 + gap) << span;
    }
}

// A burst at 1x: the kernels play it (but its first sample, 24 dB above the one before it); it
// is an overload 1 ms after its last sample, and one of
// 0.25 ms or more teaches the level its peak less 12 dB. A span of 12 ms is a hot signal.
TEST (OverloadGuardAlone, BurstsHotSignalsAndLearning)
{
    for (int span : { learn - 1, learn, confirm - 1, confirm })
    {
        GuardRun run (0, 32);
        run.hold (1000, 0.25f);
        run.hold (span, 1000.0f);
        const bool hot = span >= confirm;
        EXPECT_EQ (run.guard.stretchNow(), hot ? OverloadGuard::Stretch::held : OverloadGuard::Stretch::tentative) << span;
        run.hold (gap - 1, 0.25f);
        EXPECT_TRUE (run.restarts.empty()) << span;
        run.hold (1, 0.25f);
        EXPECT_EQ (run.guard.stretchNow(), OverloadGuard::Stretch::none) << span;
        // Before that only the burst's first sample, 24 dB above the one before it, is the delayed input.
        EXPECT_EQ (countAbove (std::vector<float> (run.weights.begin(), run.weights.begin() + 1000 + span + gap - 1), 0.0f), 1) << span;
        EXPECT_EQ (run.weights[1000], 1.0f) << span;

        if (hot)
        {
            EXPECT_TRUE (run.restarts.empty()) << span;
        }
        else
        {
            ASSERT_EQ (run.restarts.size(), 1u) << span;
            EXPECT_EQ (run.restarts[0], 1000 + span - 1 + gap) << span;
            if (span >= learn)
                EXPECT_NEAR (run.guard.recentLevel(), 250.0f, 0.5f) << span;
            else
                EXPECT_LT (run.guard.recentLevel(), 20.0f) << span;
        }
    }

    // The span: samples within 24 dB of the stretch's peak keep it going, quieter ones do not.
    for (float after : { 1000.0f / 16.0f * 1.01f, 1000.0f / 16.0f * 0.99f })
    {
        GuardRun run (0, 32);
        run.hold (1000, 0.0f);
        run.hold (30, 1000.0f);
        run.hold (100, after);
        EXPECT_EQ (run.restarts.size(), after > 62.5f ? 0u : 1u) << after;
    }
}

// Inside a hot signal: a candidate 24 dB above the stretch's peak starts a spike's stretch; a
// sample beyond the bound is an overload at once; an overload at the channel's input makes any
// candidate an overload at once.
TEST (OverloadGuardAlone, SpikesInsideAndHostileSamples)
{
    for (float spike : { 500.0f * 16.0f * 0.99f, 9999.0f })
    {
        GuardRun run (20, 32);
        run.hold (1000, 0.0f);
        run.hold (100, 500.0f); // a stretch at 500, still within its first 12 ms
        run.hold (1, spike);
        const bool own = spike > 16.0f * 500.0f;
        run.hold (1000, 500.0f);
        EXPECT_EQ (run.restarts.size(), own ? 1u : 0u) << spike;
        if (own)
        {
            EXPECT_EQ (firstAtLeast (run.weights, 1.0f), 1100 + decideAt (20)) << spike;
        }
    }

    GuardRun hostile (20, 32);
    hostile.hold (1000, 0.25f);
    hostile.hold (1, 2.0e4f);
    hostile.hold (200, 0.25f);
    EXPECT_EQ (firstAtLeast (hostile.weights, 1.0f), 1000);
    ASSERT_EQ (hostile.restarts.size(), 1u);
    EXPECT_EQ (hostile.restarts[0], 1000 + gap);

    // 10 ms beyond the bound teaches the level nothing: a 9e3 sample 100 ms later is an overload too.
    GuardRun twice (20, 32);
    twice.hold (1000, 0.25f);
    twice.hold (480, 2.0e4f);
    twice.hold (4800, 0.25f);
    twice.hold (1, 9.0e3f);
    twice.hold (200, 0.25f);
    EXPECT_LT (twice.guard.recentLevel(), 100.0f);
    ASSERT_EQ (twice.restarts.size(), 2u);
    EXPECT_EQ (twice.restarts[1], 1000 + 480 + 4800 + gap);

    GuardRun ahead (20, 32);
    ahead.hold (1024, 0.25f);
    ahead.aheadNext = true;
    std::vector<float> block (32, 0.25f);
    block[5] = 1.0e4f;
    ahead.feed (block);
    EXPECT_EQ (firstAtLeast (ahead.weights, 1.0f), 1024 + 5);
}

// A restart asked for between blocks crosses to the delayed input over the fade with a rising
// raised cosine, restarts where it gets there, and bridges from there; several overloads in one
// long block each restart at their own time.
TEST (OverloadGuardAlone, TheChannelsRestartAndSeveralOverloadsInABlock)
{
    GuardRun run (20, 64);
    run.hold (640, 0.25f);
    run.guard.restartBeforeNextBlock();
    run.hold (1000, 0.25f);
    EXPECT_NEAR (run.weights[640], 0.5 - 0.5 * std::cos (3.14159265358979323846 / fade), 1.0e-6);
    EXPECT_NEAR (run.weights[640 + fade / 2 - 1], 0.5, 1.0e-6);
    ASSERT_EQ (run.restarts.size(), 1u);
    EXPECT_EQ (run.restarts[0], 640 + fade - 1);
    EXPECT_EQ (countAbove (run.weights, 0.0f), fade - 1 + 20 + fade + fade);

    // Asked for while the output crosses back to the kernels after a bridge, the crossing to
    // the delayed input starts from where the weight is: it never falls on the way.
    GuardRun midway (20, 32);
    midway.hold (1000, 0.25f);
    midway.hold (1, 9.0e3f);
    midway.hold (1000 + 48 + 20 + fade + fade / 2 - 1001 - 1, 0.25f); // to the middle of the crossing back
    const int asked = midway.position;
    midway.guard.restartBeforeNextBlock();
    midway.hold (fade, 0.25f);
    const float before = midway.weights[(size_t) asked - 1];
    EXPECT_GT (before, 0.2f);
    EXPECT_LT (before, 0.8f);
    for (int i = asked; i < asked + fade && midway.weights[(size_t) i] < 1.0f; ++i)
        EXPECT_GE (midway.weights[(size_t) i], midway.weights[(size_t) i - 1] - 1.0e-6f) << i - asked;

    GuardRun apart (20, 4096);
    std::vector<float> x (4096, 0.25f);
    x[500] = 9.0e3f;
    x[3500] = 9.0e3f;
    apart.feed (x);
    ASSERT_EQ (apart.restarts.size(), 2u);
    EXPECT_EQ (apart.restarts[0], 500 + gap);
    EXPECT_EQ (apart.restarts[1], 3500 + gap);
    EXPECT_EQ (apart.weights[1500], 0.0f);
}
