/*
 * Tests the per-channel tolerance record against an independent model, in which each of its eleven
 * fields is a neutral value plus a hashed deviation in [-1, 1] times a scale read from a constant
 * table. The model helpers (hashOf, deviationOf, Scales, expectedRecord) are first pinned to known
 * hash values. They are then compared bit for bit with makeChannelTolerance for channels 1 to 72.
 * Further tests cover clamping of out-of-range channels, repeatability, zero scales, the spread of
 * deviations, concurrent first calls in a separate process, and the decoded constant tables.
 */
#include "engine/ChannelTolerance.h"
#include "engine/ConstantTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Independent model of the channel hash: the Knuth multiplier, the field offset, one 32-bit
// xorshift. Checked against known hash values below, then used as the oracle for every field.
uint32_t hashOf (int channel, uint32_t offset)
{
    // Unsigned arithmetic wraps modulo 2^32, so every channel, negative ones included, gives a
    // defined value. Each xorshift step is invertible, so distinct offsets for one channel always
    // give distinct hashes.
    uint32_t x = (uint32_t) channel * 0x9E3779B1u + offset;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

float deviationOf (uint32_t x)
{
    // Dividing by 2^32 - 1 maps x onto [0, 1] inclusive, so the deviation spans exactly [-1, 1]: x
    // = 0 gives -1 and x = 4294967295 gives 1. Worked case: 598493802 / 4294967295 ≈ 0.13935, and
    // 2 × 0.13935 - 1 ≈ -0.7213, the first known value below.
    const float u = (float) ((double) x / 4294967295.0);
    return (u + u) - 1.0f;
}

struct Scales
{
    // Scale order as expectedRecord uses it: frequency, gain, threshold, time, output.
    float v[5] {};
    Scales() { loadConstantTable (ConstantTable::toleranceScales, v, 5); }
};

ChannelTolerance expectedRecord (int channel, const Scales& s)
{
    ChannelTolerance t;

    // Each of the four frequency and four gain slots takes its own offset, stepping by 40503 per
    // slot, so no two fields of one channel share a hash.
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Factors are 1 plus the scaled deviation, so freqFactor stays within 1 ± s.v[0]; the two
        // dB offsets below deviate around 0 instead.
        t.freqFactor[i] = 1.0f + deviationOf (hashOf (channel, 4062645u + 40503u * i)) * s.v[0];
        t.gainFactor[i] = 1.0f + deviationOf (hashOf (channel, 8112945u + 40503u * i)) * s.v[1];
    }

    t.thresholdOffsetDb = deviationOf (hashOf (channel, 12163245u)) * s.v[2];
    t.timeFactor = 1.0f + deviationOf (hashOf (channel, 12203748u)) * s.v[3];
    t.outputOffsetDb = deviationOf (hashOf (channel, 16213545u)) * s.v[4];
    return t;
}

bool bitIdentical (const ChannelTolerance& a, const ChannelTolerance& b)
{
    // With no padding, memcmp compares exactly the bits of the eleven values, so -0.0 and 0.0
    // differ and two identical NaNs match, unlike ==.
    static_assert (sizeof (ChannelTolerance) == 11 * sizeof (float), "eleven floats, no padding");
    return std::memcmp (&a, &b, sizeof (ChannelTolerance)) == 0;
}

std::vector<float> fieldsOf (const ChannelTolerance& t)
{
    // This order is the field index printed in failure messages and used by the limits and neutral
    // arrays: 0-3 frequency, 4-7 gain, 8 threshold, 9 time, 10 output.
    return { t.freqFactor[0], t.freqFactor[1], t.freqFactor[2], t.freqFactor[3],
             t.gainFactor[0], t.gainFactor[1], t.gainFactor[2], t.gainFactor[3],
             t.thresholdOffsetDb, t.timeFactor, t.outputOffsetDb };
}

// Eight threads released together make their first call at once; true when every record
// equals the model's.
bool firstCallsFromManyThreadsAgree()
{
    constexpr int numThreads = 8;
    // ready counts threads that have started and go releases them together, so the eight calls
    // overlap as closely as the scheduler allows.
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    ChannelTolerance results[numThreads];
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            ready.fetch_add (1);
            while (! go.load())
                std::this_thread::yield();
            // Each thread writes only its own slot, and join makes those writes visible to the
            // checking loop.
            results[t] = makeChannelTolerance (5);
        });

    // Releasing only after all eight have checked in keeps early threads from finishing their call
    // before later ones exist.
    while (ready.load() < numThreads)
        std::this_thread::yield();

    go.store (true);

    for (auto& thread : threads)
        thread.join();

    // The model is built only after the joins, so nothing in this function reads the constant
    // tables before the racing calls.
    const auto expected = expectedRecord (5, Scales {});
    bool allMatch = true;

    for (const auto& r : results)
        allMatch = allMatch && bitIdentical (r, expected);

    return allMatch;
}
} // namespace

// These values pin the model itself, so a wrong model cannot agree with a wrong engine by
// accident.
TEST (ChannelTolerance, HashModelMatchesKnownValues)
{
    struct Case { int channel; uint32_t offset; uint32_t x; float v; };
    const Case cases[] = {
        { 1, 4062645u,  598493802u,  -0.7213046f },
        { 1, 8112945u,  868254037u,  -0.5956877f },
        { 1, 12163245u, 736824419u,  -0.6568894f },
        { 1, 12203748u, 3029063780u,  0.4105177f },
        { 1, 16213545u, 3730967472u,  0.7373672f },
        { 2, 4062645u,  4081470032u,  0.9005826f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel << " offset " << c.offset);
        // The hash must match exactly; 1e-7 on the deviation is about one or two float steps at
        // these magnitudes.
        EXPECT_EQ (hashOf (c.channel, c.offset), c.x);
        EXPECT_NEAR (deviationOf (c.x), c.v, 1.0e-7f);
    }
}

TEST (ChannelTolerance, EveryChannelMatchesTheHashModelBitForBit)
{
    const Scales scales;

    for (int channel = 1; channel <= 72; ++channel)
    {
        SCOPED_TRACE (testing::Message() << "channel " << channel);
        const auto actual = fieldsOf (makeChannelTolerance (channel));
        const auto expected = fieldsOf (expectedRecord (channel, scales));

        // Fields are compared one by one rather than with bitIdentical, so a failure names the
        // field.
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ (actual[i], expected[i]) << "field " << i;
    }

    // The worked deviations of channel 1, seen through the record.
    const auto one = makeChannelTolerance (1);
    // Channel 1's known deviations traced through the record: with a frequency scale of 0.02,
    // freqFactor[0] = 1 - 0.7213046 × 0.02 ≈ 0.985574.
    EXPECT_NEAR (one.freqFactor[0], 1.0f - 0.7213046f * scales.v[0], 1.0e-6f);
    EXPECT_NEAR (one.gainFactor[0], 1.0f - 0.5956877f * scales.v[1], 1.0e-6f);
    EXPECT_NEAR (one.thresholdOffsetDb, -0.6568894f * scales.v[2], 1.0e-6f);
    EXPECT_NEAR (one.timeFactor, 1.0f + 0.4105177f * scales.v[3], 1.0e-6f);
    EXPECT_NEAR (one.outputOffsetDb, 0.7373672f * scales.v[4], 1.0e-6f);
    EXPECT_NEAR (makeChannelTolerance (2).freqFactor[0], 1.0f + 0.9005826f * scales.v[0], 1.0e-6f);
}

TEST (ChannelTolerance, ChannelNumbersOutsideTheRangeAreClamped)
{
    // Channels below 1 must behave as channel 1 and channels above 72 as channel 72, out to the
    // int extremes.
    const struct { int channel; int same; } cases[] = {
        { 0, 1 }, { -7, 1 }, { INT_MIN, 1 }, { 73, 72 }, { 100, 72 }, { INT_MAX, 72 },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (bitIdentical (makeChannelTolerance (c.channel), makeChannelTolerance (c.same)))
            << "channel " << c.channel;

    // Neighbouring in-range channels differ, so the clamp is not returning one record for every
    // channel.
    EXPECT_FALSE (bitIdentical (makeChannelTolerance (1), makeChannelTolerance (2)));
    EXPECT_FALSE (bitIdentical (makeChannelTolerance (71), makeChannelTolerance (72)));
}

TEST (ChannelTolerance, RepeatedCallsAreBitIdentical)
{
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_TRUE (bitIdentical (makeChannelTolerance (channel), makeChannelTolerance (channel)))
            << "channel " << channel;
}

TEST (ChannelTolerance, ZeroScalesGiveTheNeutralRecord)
{
    // Zero scale times any finite deviation is exactly 0, so every field must equal its neutral
    // value exactly, also for the out-of-range channels -1, 0 and 73.
    const float zero[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    for (int channel = -1; channel <= 73; ++channel)
    {
        const auto t = makeChannelTolerance (channel, zero);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (t.freqFactor[i], 1.0f) << channel;
            EXPECT_EQ (t.gainFactor[i], 1.0f) << channel;
        }
        EXPECT_EQ (t.thresholdOffsetDb, 0.0f) << channel;
        EXPECT_EQ (t.timeFactor, 1.0f) << channel;
        EXPECT_EQ (t.outputOffsetDb, 0.0f) << channel;
    }
}

TEST (ChannelTolerance, DeviationsStayWithinTheScalesAndSpreadBothWays)
{
    const Scales scales;
    const float limits[11] = { scales.v[0], scales.v[0], scales.v[0], scales.v[0],
                               scales.v[1], scales.v[1], scales.v[1], scales.v[1],
                               scales.v[2], scales.v[3], scales.v[4] };
    // Neutral value per field index: 1 for the factors, 0 for the two dB offsets.
    const float neutral[11] = { 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0 };
    bool below[11] {}, above[11] {};

    for (int channel = 1; channel <= 72; ++channel)
    {
        const auto f = fieldsOf (makeChannelTolerance (channel));

        for (int i = 0; i < 11; ++i)
        {
            // A relative slack of 1e-6 on the limit allows for float rounding in 1 + d × scale
            // when d is at ±1.
            EXPECT_LE (std::abs (f[(size_t) i] - neutral[i]), limits[i] * (1.0f + 1.0e-6f))
                << "channel " << channel << " field " << i;
            below[i] = below[i] || f[(size_t) i] < neutral[i];
            above[i] = above[i] || f[(size_t) i] > neutral[i];
        }
    }

    // Seeing both directions over 72 channels shows the deviations are signed, not a one-sided
    // offset.
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE (below[i] && above[i]) << "field " << i << " never deviates both ways";
}

TEST (ChannelTolerance, ConcurrentFirstCallsAgree)
{
    // The scales are loaded on the first call in the process, so this runs in a fresh process
    // (the thread-safe death-test style re-executes the binary for just this statement).
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The child process exits 0 only when all eight records match; the empty pattern accepts any
    // stderr output.
    EXPECT_EXIT (std::exit (firstCallsFromManyThreadsAgree() ? 0 : 1),
        testing::ExitedWithCode (0), "");
}

TEST (ConstantTables, CompressorConstantsAndToleranceScales)
{
    float compressor[3] {};
    loadConstantTable (ConstantTable::compressor, compressor, 3);
    EXPECT_EQ (compressor[0], 6.0f);   // knee width, dB
    EXPECT_EQ (compressor[1], 10.0f);  // attack, ms
    EXPECT_EQ (compressor[2], 10.0f);  // RMS averaging, ms

    float scales[5] {};
    loadConstantTable (ConstantTable::toleranceScales, scales, 5);
    EXPECT_EQ (scales[0], 0.02f);  // frequency factor
    EXPECT_EQ (scales[1], 0.03f);  // gain factor
    EXPECT_EQ (scales[2], 0.5f);   // threshold, dB
    EXPECT_EQ (scales[3], 0.05f);  // time factor
    EXPECT_EQ (scales[4], 0.2f);   // output, dB

    // Every Bloom value decodes to a finite number.
    float engine[20] {};
    // Only finiteness is checked for these two tables, not their values.
    loadConstantTable (ConstantTable::bloomEngine, engine, 20);
    double stage[numStageConstants] {};
    loadStageConstants (stage);

    for (float v : engine)
        EXPECT_TRUE (std::isfinite (v));
    for (double v : stage)
        EXPECT_TRUE (std::isfinite (v));
}
