// Bloom's overload guard through the whole processor (trims at 0 dB, equaliser off: the input is
// Bloom's input), one table per behaviour, over every kernel, factor and phase and over
// block sizes: bursts are overloads and leave nothing behind; a spike is guarded at any time
// after a hot signal arrives; hot notes start as the kernels make them and recurring hot hits are
// played by the kernels; a held input beyond the channel's bound makes no step at block starts;
// the block size does not change how long two overloads are plain.
#include "tests/unit/plugin/bloom_guard_support.h"

#include <gtest/gtest.h>

using namespace BloomGuard;

namespace
{
constexpr double itemRate = 48000.0;
const int blockSizes[] { 32, 512, 4096 };

} // namespace

// A burst from one sample to 10 ms between +40 and +80 dBFS on programme: from 400 ms
// after its last sample is heard the output is within -60 dB (of the clean peak) of the clean
// render, and nothing lies beyond 0 dBFS from 25 ms after it on.
TEST (BloomGuardItems, BurstsLeaveNothingBehind)
{
    const int at = 2400 + 37;
    const int length = at + 480 + 19200 + 1200;
    const auto clean = programme (length, itemRate);

    int row = 0;
    for (const auto& setup : everySetup())
    {
        const int blockSize = blockSizes[row++ % 3];
        const auto reference = render (setup, clean, itemRate, blockSize);
        const float peak = peakOf (reference.out[0]);

        for (const auto& burst : bursts (itemRate))
        {
            const auto out = render (setup, withSamples (clean, at, burst.samples), itemRate, blockSize);
            const int heard = at + (int) burst.samples.size() + out.latency;
            const std::string what = setup.name + ", " + burst.name + ", blocks of " + std::to_string (blockSize);

            EXPECT_LT (furthestApart (out.out[0], reference.out[0], heard + 19200, length), 1.0e-3 * peak) << what;
            EXPECT_EQ (countBeyond (out.out[0], 1.0f, heard + 1200), 0) << what;
        }
    }
}

// One 9e3 sample 5 ms to 1 s after a +50 dBFS tone arrives from silence: from 400 ms after
// the spike the output is within -60 dB of the tone's own render. Every delay at 1x, 2x minimum
// and 8x linear phase; 5 and 70 ms (inside and just past the old 50 ms hole) at every setting.
TEST (BloomGuardItems, ASpikeAnyTimeAfterAHotSignalArrives)
{
    const int arrival = 2400;
    const double delaysMs[] { 5, 40, 70, 1000 };
    const int length = arrival + 48000 + 100 + 19200 + 2400;
    const auto hot = note (length, itemRate, arrival, 440.0, 50.0);

    int row = 0;
    for (const auto& setup : everySetup())
    {
        const int blockSize = blockSizes[row++ % 3];
        const auto reference = render (setup, hot, itemRate, blockSize);

        const bool everyDelay = setup.factor == 0 || (setup.factor == 1 && ! setup.linear) || (setup.factor == 3 && setup.linear);
        for (double delay : delaysMs)
        {
            if (! everyDelay && delay != 5 && delay != 70)
                continue; // every delay at 1x, 2x minimum and 8x linear phase
            const int spikeAt = arrival + (int) (delay * 48.0) + 3;
            const int end = spikeAt + 19200 + 2400;
            Signal input (hot.begin(), hot.begin() + end);
            input[(size_t) spikeAt] = 9.0e3f;
            const auto out = render (setup, input, itemRate, blockSize);
            const float peak = peakOf (reference.out[0], spikeAt, end);
            const std::string what = setup.name + ", spike " + std::to_string ((int) delay) + " ms after";

            EXPECT_LT (furthestApart (out.out[0], reference.out[0], spikeAt + out.latency + 19200, end), 1.0e-3 * peak) << what;
        }
    }
}

// A note at +42, +44 and +50 dBFS (40, 60 and 100 Hz, 1 kHz) after silence (the
// guard's level at rest, as after 2 s of silence): no step in its first 25 ms at the output is
// larger than twice the note's own largest step once steady. At 48 kHz the lowest and the
// highest note (40 Hz at +42, 1 kHz at +50 dBFS) at every setting, every note at 1x, 2x minimum
// and 8x linear phase; at 44.1 and 96 kHz the lowest and the highest note at those three.
TEST (BloomGuardItems, HotNotesStartAsTheKernelsMakeThem)
{
    struct Note
    {
        double hz, dbfs;
    };
    const Note notes[] { { 40, 42 }, { 60, 50 }, { 100, 44 }, { 1000, 50 }, { 1000, 42 } };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const bool all = rate == 48000.0;
        const int at = (int) (0.01 * rate) + 3;
        const int first = (int) (0.025 * rate);
        const int length = at + (int) (0.1 * rate);

        for (const auto& setup : everySetup())
        {
            const bool some = setup.factor == 0 || (setup.factor == 1 && ! setup.linear) || (setup.factor == 3 && setup.linear);
            for (const auto& n : notes)
            {
                const bool lowOrHigh = (n.hz == 40 && n.dbfs == 42) || (n.hz == 1000 && n.dbfs == 50);
                if (! (all ? some || lowOrHigh : some && lowOrHigh))
                    continue;
                const auto out = render (setup, note (length, rate, at, n.hz, n.dbfs), rate, blockSizeOf (setup));
                const int heard = at + out.latency;
                const double steady = largestStep (out.out[0], length - (int) (0.05 * rate), length);
                const double onset = largestStep (out.out[0], heard, heard + first);
                const std::string what = setup.name + ", " + std::to_string ((int) n.hz) + " Hz at +" + std::to_string ((int) n.dbfs)
                                         + " dBFS, " + std::to_string ((int) rate) + " Hz";

                EXPECT_LE (onset, 2.0 * steady) << what;
            }
        }
    }
}

// 1 ms noise hits at +38..+46 dBFS eight times a second, and a 100 Hz
// narrow-pulse wave at +44 dBFS: after the first 250 ms, no more than 1 % of the samples where
// Off is not silent are exactly Off's output (the plain signal). Every setting at 48 kHz; 1x, 2x
// minimum and 8x linear phase at 44.1 and 96 kHz.
TEST (BloomGuardItems, RecurringHotHitsArePlayedByTheKernels)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int length = (int) (0.75 * rate);
        const int from = (int) (0.25 * rate);
        const Signal signals[] { hotHits (length, rate), pulseWave (length, rate, 44.0) };
        const auto setups = rate == 48000.0 ? everySetup() : someSetups();

        for (int s = 0; s < 2; ++s)
        {
            Signal off[4][2];
            for (const auto& setup : setups)
            {
                auto& plain = off[setup.factor][setup.linear ? 1 : 0];
                if (plain.empty())
                    plain = render (offAt (setup), signals[s], rate, blockSizeOf (setup)).out[0];

                const auto out = render (setup, signals[s], rate, blockSizeOf (setup));
                const auto share = plainShare (out.out[0], plain, from, length);
                const std::string what = setup.name + (s == 0 ? ", hot hits, " : ", pulse wave, ") + std::to_string ((int) rate) + " Hz";

                EXPECT_GT (share.audible, 1000) << what;
                EXPECT_LE (share.fraction(), 0.01) << what << ": " << share.plain << " of " << share.audible;
            }
        }
    }
}

// A 1 kHz tone at 1.6e4 (beyond the channel's +80 dBFS bound) held at the input makes the
// channel restart in every block, after its last sample beyond the bound: no step at a block
// start, or where the channel restarts, is larger than 1.5 times the largest step elsewhere, for
// Iron and Satin, in blocks of 32 to 4096.
TEST (BloomGuardItems, HeldBeyondTheBoundNoStepAtBlockStarts)
{
    const int length = 14400;
    const auto input = Signals::sine (length, 1000.0, itemRate, 1.6e4f);

    for (const auto& setup : everySetup())
    {
        for (int blockSize : { 32, 64, 512, 4096 })
        {
            if (blockSize == 64 && setup.factor != 0 && ! (setup.factor == 3 && setup.linear))
                continue; // 64 at 1x and 8x linear phase only
            const auto out = render (setup, input, itemRate, blockSize);

            const auto steps = blockStartSteps (input, out.out[0], blockSize, 2400);
            EXPECT_LE (steps.atStarts, 1.5 * steps.elsewhere) << setup.name << ", blocks of " << blockSize;
        }
    }
}

// Two 9e3 samples 60 ms apart on programme are plain (exactly Off's output) for the
// same time, within 1 ms, in blocks of 32, 512 and 4096.
TEST (BloomGuardItems, TheBlockSizeDoesNotChangeHowLongItIsPlain)
{
    const int at = 4800 + 11;
    const int length = at + 2880 + 4800;
    auto input = programme (length, itemRate);
    input[(size_t) at] = 9.0e3f;
    input[(size_t) at + 2880] = -9.0e3f;

    Signal offs[4][2][3];
    for (const auto& setup : everySetup())
    {
        int plain[3] {};
        for (int b = 0; b < 3; ++b)
        {
            auto& off = offs[setup.factor][setup.linear ? 1 : 0][b];
            if (off.empty())
                off = render (offAt (setup), input, itemRate, blockSizes[b]).out[0];
            const auto out = render (setup, input, itemRate, blockSizes[b]);
            for (int i = at - 1200; i < length; ++i)
                plain[b] += out.out[0][(size_t) i] == off[(size_t) i] ? 1 : 0;
        }

        EXPECT_GT (plain[1], 96) << setup.name; // each overload is plain for a while
        EXPECT_LE (std::abs (plain[0] - plain[1]), 48) << setup.name << ": " << plain[0] << " and " << plain[1];
        EXPECT_LE (std::abs (plain[2] - plain[1]), 48) << setup.name << ": " << plain[2] << " and " << plain[1];
    }
}
