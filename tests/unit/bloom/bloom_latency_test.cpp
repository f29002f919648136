// Every path of a Bloom engine instance has exactly the latency the engine reports for its
// factor and phase: the off ring exactly, the resampling paths as a low-frequency delay.
#include "tests/unit/bloom/bloom_test_support.h"

#include <gtest/gtest.h>

using namespace BloomTest;

// Each case is checked twice: on a Rig prepared at that factor, and on one Rig that starts at
// factor 3 and is switched through 0, 1, 2 and 3 in turn. A factor change must therefore set the
// same latencies that preparing does.
TEST (BloomLatency, ReportedPerFactorAndPhase)
{
    // Expected latencies in samples for each factor. The one table serves all three rates, so the
    // reported values must not depend on the rate.
    struct Case { int factor; int minimumPhase; int linearPhase; };
    const Case cases[] = { { 0, 0, 0 }, { 1, 19, 140 }, { 2, 13, 141 }, { 3, 11, 142 } };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Prepared at each factor, and reached by a factor change from another one.
        Rig rig (rate, 256, 2, 3);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, factor " + juce::String (c.factor));
            Rig prepared (rate, 256, 2, c.factor);
            EXPECT_EQ (prepared.engine.minPhaseLatency, c.minimumPhase);
            EXPECT_EQ (prepared.engine.linearPhaseLatency, c.linearPhase);

            rig.engine.setOversamplingFactor (c.factor);
            EXPECT_EQ (rig.engine.minPhaseLatency, c.minimumPhase);
            EXPECT_EQ (rig.engine.linearPhaseLatency, c.linearPhase);
            // The oversampled rate is the rate times 2^factor, e.g. 44100 at factor 3 gives
            // 352800.
            EXPECT_DOUBLE_EQ (rig.engine.oversampledRate, rate * (1 << c.factor));
        }
    }

    // Out-of-range factors are clamped.
    Rig rig (48000.0, 64, 2, 1);
    // 7 is clamped to 3 and -2 to 0, and the clamped factor 0 reports no minimum-phase latency.
    rig.engine.setOversamplingFactor (7);
    EXPECT_EQ (rig.engine.factor, 3);
    rig.engine.setOversamplingFactor (-2);
    EXPECT_EQ (rig.engine.factor, 0);
    EXPECT_EQ (rig.engine.minPhaseLatency, 0);
}

// Off at every factor and in both phases. The count uses !=, so each output sample must equal the
// input sample one latency earlier bit for bit, and the first latency samples must be exactly
// zero.
TEST (BloomLatency, OffIsTheInputDelayedExactly)
{
    constexpr double rate = 48000.0;
    const auto input = sine (2, 4000, 440.0, rate);

    for (int factor = 0; factor <= 3; ++factor)
    {
        for (bool linear : { false, true })
        {
            SCOPED_TRACE (juce::String (factor) + (linear ? " linear" : " minimum"));
            Rig rig (rate, 128, 2, factor);
            // Mode 0 selects Off; the expected output below does not depend on the engine kind or
            // the phase.
            rig.set ({ 0, 1, linear });
            auto out = input;
            // Processed in blocks of 100 samples.
            rig.run (out, 0, out.getNumSamples(), 100);

            const int latency = rig.engine.latency;
            int mismatches = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    mismatches += out.getSample (ch, i) != (i >= latency ? input.getSample (ch, i - latency) : 0.0f);

            EXPECT_EQ (mismatches, 0) << "latency " << latency;

            // Off must leave every residual entry the engine reports at zero.
            for (int k = 0; k < rig.engine.residualCount; ++k)
                ASSERT_EQ (rig.engine.residual[(size_t) k], 0.0f);
        }
    }
}

TEST (BloomLatency, EveryKernelPathHasTheReportedLowFrequencyDelay)
{
    // A quiet tone keeps the kernels nearly linear; the same kernel's delay at 1x (its own
    // filters) is taken off, what remains is the resampling path with its alignment.
    constexpr double rate = 48000.0;
    constexpr int length = 24000;
    constexpr int start = 4800;

    const Choice kernels[] = { { 1, 1 }, { 2, 1 }, { 1, 0 }, { 2, 0 } };
    const char* names[] = { "satinAir", "satinBody", "ironAir", "ironBody" };

    for (double hz : { 100.0, 1000.0 })
    {
        const auto input = sine (2, length, hz, rate, 0.01f);
        // The period is truncated to whole samples: 480 at 100 Hz and 48 at 1000 Hz. The window is
        // the whole periods that fit in the 19200 samples after start, which is 19200 in both
        // cases.
        const int period = (int) (rate / hz);
        const int window = period * ((length - start) / period);

        for (int k = 0; k < 4; ++k)
        {
            const auto render = [&] (int factor, bool linear)
            {
                Rig rig (rate, 256, 2, factor);
                auto choice = kernels[k];
                choice.linearPhase = linear;
                rig.set (choice);
                auto out = input;
                rig.run (out, 0, length, 256);
                return std::make_pair (out, rig.engine.latency);
            };

            // Factor 0 in minimum phase must report zero latency. Its measured phase delay is the
            // kernel's own filter delay, which is taken off every oversampled measurement.
            const auto base = render (0, false);
            ASSERT_EQ (base.second, 0);
            const double baseDelay = phaseDelay (input, base.first, 0, hz, rate, start, window, 0.0);

            for (int factor = 1; factor <= 3; ++factor)
            {
                for (bool linear : { false, true })
                {
                    SCOPED_TRACE (juce::String (names[k]) + " " + juce::String (hz) + " Hz, factor "
                                  + juce::String (factor) + (linear ? " linear" : " minimum"));
                    const auto [out, latency] = render (factor, linear);
                    // Tolerance in samples: 0.02 at 100 Hz, 0.3 at 1000 Hz.
                    const double tolerance = hz < 500.0 ? 0.02 : 0.3;

                    // Both channels must show the reported latency once the 1x kernel delay is
                    // subtracted.
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_NEAR (phaseDelay (input, out, ch, hz, rate, start, window, latency + baseDelay) - baseDelay,
                                     (double) latency, tolerance);
                }
            }
        }
    }
}
