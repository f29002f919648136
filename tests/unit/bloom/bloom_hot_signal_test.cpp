// Hot but legal signals at the Bloom engine's input, from just above +40 dBFS up to the +80 dBFS
// bound, as hot gain staging in a floating-point session gives them: Off passes every finite
// input as it is, and Iron and Satin play a held hot signal as their curves make it, without a
// dropout and as they would had it been faded up slowly.
#include "tests/unit/bloom/bloom_overload_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double hotRate = 48000.0;
constexpr int onset = 4800 + 13; // 100 ms of a -6 dBFS tone first, the step inside a block
constexpr int hotLength = onset + 19200;
constexpr float fullAmount = 1.0f;

float gainOf (float dbfs)
{
    return std::pow (10.0f, dbfs / 20.0f);
}

// A tone (1 kHz unless given) at 0.5 that steps (or, over `rampLength` samples, glides in decibels) to `level`
// at `onset`.
std::vector<float> hotTone (float level, int rampLength = 0, int length = hotLength, double hz = 1000.0)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double a = 0.5;
        if (i >= onset)
            a = 0.5 * std::pow (level / 0.5, rampLength > 0 ? std::min (1.0, (i - onset) / (double) rampLength) : 1.0);
        x[(size_t) i] = (float) (a * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / hotRate));
    }
    return x;
}

const int blockSizes[] { 32, 512, 4096 };
} // namespace

// Bloom Off holds no state an overload could disturb: whatever finite value comes in leaves
// bounded to +-1e4 and delayed by the latency, bit for bit, at any level and block size.
TEST (BloomHotSignal, OffPassesEveryFiniteInputAsItIs)
{
    using namespace BloomOverload;

    struct Input
    {
        const char* name;
        std::vector<float> left, right;
    };

    const auto tone = hotTone (0.5f);
    auto spikeLeft = tone;
    spikeLeft[(size_t) onset + 100] = 9.0e3f;
    const auto rows = std::vector<Input> {
        { "held +41 dBFS", hotTone (gainOf (41.0f)), hotTone (gainOf (41.0f)) },
        { "held +60 dBFS", hotTone (gainOf (60.0f)), hotTone (gainOf (60.0f)) },
        { "held +80 dBFS", hotTone (gainOf (80.0f)), hotTone (gainOf (80.0f)) },
        { "9e3 in the left channel", spikeLeft, tone },
        { "10 ms of 1e30 and a burst", withSamples (withSamples (tone, onset, held()), onset + 4800, burst()),
          withSamples (tone, onset, held()) },
    };

    for (const auto& row : rows)
    {
        for (int blockSize : blockSizes)
        {
            for (int factor = 0; factor < 4; ++factor)
            {
                for (bool linear : { false, true })
                {
                    const auto setup = makeSetup ({ 0, 1, linear }, factor);
                    const auto out = renderStereo (setup, row.left, row.right, hotRate, fullAmount, blockSize);
                    const std::string what = std::string (row.name) + ", " + setup.name + ", blocks of " + std::to_string (blockSize);

                    int mismatches = 0;
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto& in = ch == 0 ? row.left : row.right;
                        for (int i = 0; i < hotLength; ++i)
                        {
                            const float x = i >= out.latency ? std::clamp (in[(size_t) (i - out.latency)], -1.0e4f, 1.0e4f) : 0.0f;
                            mismatches += out.out[ch][(size_t) i] == x ? 0 : 1;
                        }
                    }

                    EXPECT_EQ (mismatches, 0) << what;
                }
            }
        }
    }
}

// A tone stepping from -6 dBFS to a held level between +41 and +80 dBFS: from the step's arrival
// at the output on, no 1 ms window (one period for a low tone) falls more than 6 dB below the
// level it settles at, and nothing goes beyond the +80 dBFS output bound (Satin's curve would
// take a held +80 dBFS tone far beyond it). 1 kHz in every block size; a low and a high tone too.
TEST (BloomHotSignal, HeldHotSignalPlaysWithoutDropouts)
{
    using namespace BloomOverload;

    struct Row
    {
        double hz;
        float dbfs;
        int blockSize;
    };

    std::vector<Row> rows;
    for (float dbfs : { 41.0f, 50.0f, 60.0f, 80.0f })
        for (int blockSize : blockSizes)
            rows.push_back ({ 1000.0, dbfs, blockSize });
    for (double hz : { 60.0, 12000.0 })
        for (float dbfs : { 41.0f, 60.0f, 80.0f })
            rows.push_back ({ hz, dbfs, 512 });

    for (const auto& row : rows)
    {
        const auto input = hotTone (gainOf (row.dbfs), 0, hotLength, row.hz);
        const int window = std::max ((int) (0.001 * hotRate), (int) std::lround (hotRate / row.hz));

        for (const auto& setup : everySetup())
        {
            const auto out = render (setup, input, hotRate, fullAmount, row.blockSize);
            const double steady = Signals::rms (out.out, hotLength - 4800, hotLength);
            const double quietest = Signals::quietestWindow (out.out, onset + out.latency + 1, hotLength, window);
            const std::string what = std::to_string ((int) row.hz) + " Hz at " + std::to_string ((int) row.dbfs) + " dBFS, "
                                     + setup.name + ", blocks of " + std::to_string (row.blockSize);

            EXPECT_GE (quietest, 0.5 * steady) << what;
            EXPECT_LE (peakOf (out.out), 1.0e4f) << what;
        }
    }
}

// Arriving at once, a held hot signal plays as the kernels make it: once settled, the output is
// the one for the same signal faded up over 200 ms (which no kernel restart or stretch of the
// delayed input ever touches), not what Off would play.
TEST (BloomHotSignal, HeldHotSignalIsTheKernelsOwnSound)
{
    using namespace BloomOverload;
    const int tail = hotLength - 2400;

    for (float dbfs : { 41.0f, 60.0f, 80.0f })
    {
        const auto step = hotTone (gainOf (dbfs));
        const auto glide = hotTone (gainOf (dbfs), 9600);

        for (const auto& setup : everySetup())
        {
            const auto out = render (setup, step, hotRate, fullAmount).out;
            const auto faded = render (setup, glide, hotRate, fullAmount).out;
            const auto off = render (offAt (setup), step, hotRate, fullAmount).out;
            const float peak = peakOf (faded, tail);
            const std::string what = std::to_string ((int) dbfs) + " dBFS, " + setup.name;

            ASSERT_GT (furthestApart (off, faded, tail, hotLength), 0.3 * peak) << what << ": the kernel sounds like Off";
            EXPECT_LT (furthestApart (out, faded, tail, hotLength), 0.01 * peak) << what;
        }
    }
}
