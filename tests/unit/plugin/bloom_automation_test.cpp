// Amount automation and oversampling factor changes through the processor: neither may step
// the signal. What either adds above 3 kHz to a 100 Hz sine is measured against a bound, at
// host block sizes 64, 512 and 2048.
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tests/unit/plugin/high_band_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSizes[] { 64, 512, 2048 };

struct Kernel
{
    const char* name;
    float mode;   // 0 Off, 1 Air, 2 Body
    float engine; // 0 Iron, 1 Satin
};

// Runs `input` (mono on both channels) through a rig in host blocks of `blockSize`, calling
// `beforeBlock` with each block's first sample index; returns channel 0.
Signals::Signal render (ProcessorRig& rig, const Signals::Signal& input, int blockSize,
                        const std::function<void (int)>& beforeBlock)
{
    rig.prepare (rate, blockSize);
    auto buffer = Signals::onChannels (2, input);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        beforeBlock (start);
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
        rig.process (view);
    }

    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

double highBandPeakDb (const Signals::Signal& s, int from)
{
    return HighBand::peakDb (s.data(), (int) s.size(), rate, 3000.0, from);
}
} // namespace

// Amount automated 0 -> 100 -> 0 % every 200 ms on a 100 Hz sine at -6 dBFS: the amount glides
// through each block sample by sample, with the ramp's corners rounded, so what the automation
// adds above 3 kHz stays below -80 dBFS at every host block size (about -107 dBFS for Iron; one
// value per block reached -36 dBFS at 512 samples and -23 dBFS at 2048, runs of eight samples
// about -58 dBFS, a bare per-sample ramp about -76 dBFS). Satin's own harmonics at full amount
// reach -80 dBFS there (-82 for Body) and the automation adds nothing above them: the bound is
// the higher of -80 dBFS and the kernel's steady output at full amount.
TEST (BloomAutomation, AmountGlidesWithoutZipper)
{
    const Kernel kernels[] { { "Iron Air", 1, 0 }, { "Iron Body", 2, 0 }, { "Satin Air", 1, 1 }, { "Satin Body", 2, 1 } };
    const int length = (int) (1.0 * rate);
    const auto input = Signals::sine (length, 100.0, rate, 0.5f);
    const int period = (int) (0.2 * rate);

    for (const auto& kernel : kernels)
    {
        ProcessorRig steadyRig { { "bloomMode", kernel.mode }, { "bloomEngine", kernel.engine }, { "osRealtime", 1.0f },
                                 { "silkTexture", 100.0f } };
        const double steady = highBandPeakDb (render (steadyRig, input, 512, [] (int) {}), period);
        const double bound = std::max (-80.0, steady + 0.5);

        for (const int blockSize : blockSizes)
        {
            ProcessorRig rig { { "bloomMode", kernel.mode }, { "bloomEngine", kernel.engine }, { "osRealtime", 1.0f },
                               { "silkTexture", 0.0f } };
            int lastPeriod = -1;
            const auto out = render (rig, input, blockSize, [&] (int start)
            {
                // The automation moves at the first block boundary after each 200 ms mark.
                const int p = start / period;
                if (p != lastPeriod)
                    rig.set ("silkTexture", p % 2 == 0 ? 0.0f : 100.0f);
                lastPeriod = p;
            });

            EXPECT_LT (highBandPeakDb (out, period), bound) << kernel.name << ", blocks of " << blockSize << ", steady "
                                                             << steady << " dBFS";
        }
    }
}

// A factor change on a 100 Hz sine at -12 dBFS: the output fades out, the resamplers restart
// and the input fades in again, so the change adds nothing above 3 kHz beyond -60 dBFS (the
// bare restart reached -16 dBFS). The reported latency still changes in the block of the change.
TEST (BloomAutomation, FactorChangeFadesAroundTheRestart)
{
    const Kernel kernels[] { { "Off", 0, 0 }, { "Iron Air", 1, 0 }, { "Satin Body", 2, 1 } };
    struct Change { int from, to; bool linear; };
    const Change changes[] { { 1, 3, false }, { 3, 0, false }, { 0, 2, true }, { 2, 1, true } };
    const int length = (int) (0.5 * rate);
    const int changeAt = (int) (0.25 * rate);
    const auto input = Signals::sine (length, 100.0, rate, 0.25f);

    for (const auto& kernel : kernels)
    {
        for (const auto& change : changes)
        {
            for (const int blockSize : blockSizes)
            {
                ProcessorRig rig { { "bloomMode", kernel.mode }, { "bloomEngine", kernel.engine },
                                   { "osRealtime", (float) change.from }, { "osPhase", change.linear ? 1.0f : 0.0f } };
                int latencyBefore = -1;
                int latencyAfter = -1;
                bool changed = false;
                const auto out = render (rig, input, blockSize, [&] (int start)
                {
                    if (! changed && start >= changeAt)
                    {
                        latencyBefore = rig.processor.getLatencySamples();
                        rig.set ("osRealtime", (float) change.to);
                        changed = true;
                    }
                    else if (changed && latencyAfter < 0)
                    {
                        latencyAfter = rig.processor.getLatencySamples();
                    }
                });

                const std::string what = std::string (kernel.name) + ", " + std::to_string (change.from) + " to "
                                         + std::to_string (change.to) + ", blocks of " + std::to_string (blockSize);
                EXPECT_LT (highBandPeakDb (out, (int) (0.1 * rate)), -60.0) << what;
                EXPECT_EQ (rig.processor.getOversamplingFactorInUse(), change.to) << what;
                EXPECT_NE (latencyBefore, latencyAfter) << what;
            }
        }
    }
}

// A factor change taken back while the output fades out turns the fade round without a switch:
// once the output is back at full level it is, bit for bit, what a render without the change
// gives, and the reported latency is the one before the change again.
TEST (BloomAutomation, FactorChangeTakenBackWithinTheFadeLeavesNoTrace)
{
    const Kernel kernels[] { { "Off", 0, 0 }, { "Iron Air", 1, 0 }, { "Iron Body", 2, 0 }, { "Satin Air", 1, 1 } };
    struct Change { int from, to; bool linear; };
    const Change changes[] { { 1, 3, false }, { 3, 0, false }, { 0, 2, true }, { 2, 1, true } };
    // Taken back in the next block, or two blocks later; the fade-out lasts 240 samples at 48 kHz.
    struct Timing { int blockSize, blocksLater; };
    const Timing timings[] { { 64, 1 }, { 64, 3 }, { 100, 2 }, { 239, 1 } };
    const int fadeLength = (int) std::lround (0.005 * rate);
    const int length = (int) (0.3 * rate);
    const auto input = Signals::sine (length, 100.0, rate, 0.25f);

    for (const auto& kernel : kernels)
    {
        for (const auto& change : changes)
        {
            for (const auto& timing : timings)
            {
                const std::string what = std::string (kernel.name) + ", " + std::to_string (change.from) + " to "
                                         + std::to_string (change.to) + ", blocks of " + std::to_string (timing.blockSize)
                                         + ", back " + std::to_string (timing.blocksLater) + " later";
                const auto makeRig = [&]
                {
                    return std::make_unique<ProcessorRig> (std::initializer_list<ProcessorRig::Setting> {
                        { "bloomMode", kernel.mode }, { "bloomEngine", kernel.engine },
                        { "osRealtime", (float) change.from }, { "osPhase", change.linear ? 1.0f : 0.0f } });
                };

                auto unchangedRig = makeRig();
                const auto unchanged = render (*unchangedRig, input, timing.blockSize, [] (int) {});

                auto rig = makeRig();
                const int changeBlock = (int) (0.1 * rate) / timing.blockSize;
                const int changeAt = changeBlock * timing.blockSize;
                const int backAt = changeAt + timing.blocksLater * timing.blockSize;
                ASSERT_LT (backAt - changeAt, fadeLength) << what;
                int latencyBefore = -1;

                const auto out = render (*rig, input, timing.blockSize, [&] (int start)
                {
                    if (start == changeAt)
                    {
                        latencyBefore = rig->processor.getLatencySamples();
                        rig->set ("osRealtime", (float) change.to);
                    }
                    else if (start == backAt)
                    {
                        rig->set ("osRealtime", (float) change.from);
                    }
                });

                // The fade did happen, and it was over by twice the stretch it went down for.
                const int backToFull = backAt + (backAt - changeAt);
                EXPECT_FALSE (std::equal (out.begin() + changeAt, out.begin() + backToFull, unchanged.begin() + changeAt)) << what;
                int firstDifference = -1;
                for (int i = backToFull; i < length && firstDifference < 0; ++i)
                    if (out[(size_t) i] != unchanged[(size_t) i])
                        firstDifference = i;

                EXPECT_EQ (firstDifference, -1) << what << ", back at full level from " << backToFull;
                EXPECT_EQ (rig->processor.getOversamplingFactorInUse(), change.from) << what;
                EXPECT_EQ (rig->processor.getLatencySamples(), latencyBefore) << what;
            }
        }
    }
}
