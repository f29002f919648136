// The Bloom engine's resamplers and band-limit filters: delays, symmetry, DC gain and the
// frequency responses of their tables.
#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/BloomEngine.h"
#include "engine/bloom/LinearPhaseFirTables.h"
#include "engine/bloom/LinearPhaseOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iomanip>
#include <vector>

namespace
{
// Double-precision pi, used by both frequency-response helpers below.
constexpr double pi = juce::MathConstants<double>::pi;

// Runs `input` (one channel) through processUp and processDown with nothing between.
std::vector<float> roundTrip (LinearPhaseOversampler& resampler, const std::vector<float>& input, int blockSize)
{
    // The copy is processed in place, one block at a time, going up and then straight back down,
    // so the result has the input's length. The last block can be shorter: 1024 samples in blocks
    // of 50 gives twenty blocks of 50 and one of 24.
    std::vector<float> out (input);

    for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
    {
        const auto n = std::min<size_t> ((size_t) blockSize, out.size() - start);
        // AudioBlock takes an array of channel pointers; this one-element array points at the
        // block's start within the single channel.
        float* channels[] = { out.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, n);
        resampler.processUp (block);
        resampler.processDown (block);
    }

    return out;
}

// Magnitude in dB of an FIR at a frequency in cycles per sample.
double firMagnitudeDb (const double* taps, int count, double frequency)
{
    // Evaluates H(f) as the sum of taps[i] times e^(-j 2 pi f i), the FIR's transfer function on
    // the unit circle.
    std::complex<double> sum;
    for (int i = 0; i < count; ++i)
        sum += taps[i] * std::polar (1.0, -2.0 * pi * frequency * i);

    // The floor stops an exact zero from giving minus infinity; it bottoms out at -6000 dB.
    return 20.0 * std::log10 (std::max (std::abs (sum), 1e-300));
}

// Magnitude in dB of a cascade of biquad sections at a frequency in cycles per sample. Each
// section row holds b0, b1, b2, a1 and a2 with a0 taken as 1, and the cascade's response is the
// product of the section responses.
double biquadCascadeMagnitudeDb (BandLimitTable table, double frequency)
{
    // z1 is z^-1 on the unit circle and z2 is z^-2.
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency);
    const auto z2 = z1 * z1;
    std::complex<double> h (1.0);

    for (size_t i = 0; i < table.count; ++i)
    {
        const double* c = table.sections[i];
        h *= (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    }

    return 20.0 * std::log10 (std::max (std::abs (h), 1e-300));
}

// Largest and smallest of f over [from, to] on a dense grid.
template <typename F>
std::pair<double, double> extremes (F&& f, double from, double to, int points = 4000)
{
    // Both start beyond any finite value, so the first sample sets both of them.
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i <= points; ++i)
    {
        // Takes points + 1 samples, both ends included. For example, 4000 points over [0, 0.25]
        // gives a step of 0.0000625. The returned pair holds the smallest value first and the
        // largest second.
        const double v = f (from + (to - from) * i / points);
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    return { lo, hi };
}
} // namespace

// For 1, 2 and 3 stages, an impulse must come out at its latency, with a response symmetric about
// that sample, and a constant level must pass unchanged.
TEST (LinearPhaseOversampler, ImpulseComesOutAtItsLatencySymmetricAndDcIsKept)
{
    struct Case { int stages; int latency; int pad; };
    // Each case holds the stage count, the expected latency in base-rate samples and the expected
    // pad.
    const Case cases[] = { { 1, 129, 0 }, { 2, 139, 2 }, { 3, 142, 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stages);
        LinearPhaseOversampler resampler;
        resampler.prepare (2, c.stages, 64);
        EXPECT_EQ (resampler.getFactor(), 1 << c.stages);
        EXPECT_EQ (resampler.getLatency(), c.latency);
        EXPECT_EQ (resampler.getPad(), c.pad);

        // Blocks of 50 against a prepared 64: histories carry across uneven block edges.
        std::vector<float> impulse (1024, 0.0f);
        impulse[300] = 1.0f;
        const auto out = roundTrip (resampler, impulse, 50);

        // The peak is found by magnitude; max_element returns the first of equal maxima, so a flat
        // top would report its earliest sample.
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin(), 300 + c.latency);

        // The ±289-sample window stays inside the 1024-sample buffer for every case. The lowest
        // index is 300 + 129 - 289 = 140 and the highest is 300 + 142 + 289 = 731.
        const int centre = 300 + c.latency;
        float asymmetry = 0.0f;
        for (int k = 1; k < 290; ++k)
            asymmetry = std::max (asymmetry, std::abs (out[(size_t) (centre + k)] - out[(size_t) (centre - k)]));
        // Exact symmetry about the centre is what linear phase means for the round trip, and 1e-7
        // allows only float rounding.
        EXPECT_LT (asymmetry, 1e-7f);

        // DC: the same level back to within 1e-7 of it, once the filters have filled.
        resampler.reset();
        const float level = 0.7f;
        const auto dc = roundTrip (resampler, std::vector<float> (2048, level), 64);
        float worst = 0.0f;
        // The first 600 samples are skipped to let the filters fill, which is well past the
        // largest latency of 142.
        for (size_t i = 600; i < dc.size(); ++i)
            worst = std::max (worst, std::abs (dc[i] - level));
        // The bound is relative to the level: 7e-8 at 0.7.
        EXPECT_LE (worst, 1e-7f * level);
    }
}

// Checks each half-rate stage's FIR table for tap count, exact symmetry, unit DC gain, passband
// ripple and stopband depth.
TEST (LinearPhaseOversampler, HalfRateStageTablesMeetTheirResponses)
{
    struct Case
    {
        int stage;
        int taps;
        double passEdge;      // of the stage's own rate
        double rippleDb;      // largest |gain| in dB up to passEdge
        std::vector<std::pair<double, double>> stops; // from frequency: at most dB
    };

    // Converts a linear gain deviation to dB. For example, 1e-8 becomes about 8.7e-8 dB.
    const auto linearToDb = [] (double deviation) { return 20.0 * std::log10 (1.0 + deviation); };
    const Case cases[] = {
        { 0, 259, 0.2268, 0.0034, { { 0.25, -120.0 }, { 0.2732, -136.0 }, { 0.3, -154.0 } } },
        { 1, 39, 0.125, linearToDb (1e-8), { { 0.375, -160.0 } } },
        { 2, 23, 0.0625, linearToDb (2e-9), { { 0.4375, -175.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stage);
        const auto table = linearPhaseFirTable (c.stage);
        ASSERT_EQ (table.count, c.taps);

        double sum = 0.0;
        for (int i = 0; i < table.count; ++i)
        {
            sum += table.taps[i];
            // The taps must mirror exactly, not just nearly, for the filter's phase to be exactly
            // linear.
            EXPECT_EQ (table.taps[i], table.taps[table.count - 1 - i]) << "tap " << i;
        }
        // The sum of the taps is the gain at DC, which must be unity.
        EXPECT_NEAR (sum, 1.0, 1e-12);

        const auto pass = extremes ([&] (double f) { return firMagnitudeDb (table.taps, table.count, f); }, 0.0, c.passEdge);
        // The deepest dip (negated smallest) and the highest peak must both stay within the
        // ripple.
        EXPECT_LE (std::max (-pass.first, pass.second), c.rippleDb);

        for (const auto& [from, limitDb] : c.stops)
        {
            // Scans 20000 steps from each stop edge up to Nyquist (0.5); the loudest point must
            // stay under that edge's limit.
            const auto stop = extremes ([&] (double f) { return firMagnitudeDb (table.taps, table.count, f); }, from, 0.5, 20000);
            EXPECT_LE (stop.second, limitDb) << "from " << from;
        }
    }
}

// Each band-limit biquad table must keep the base band within about 0.01 dB and stop above it by
// 90 dB. The engine must also pad the group delay at DC as expected.
TEST (BandLimitFilter, TablesKeepTheBaseBandAndStopAboveIt)
{
    struct Case
    {
        int factor;
        BandLimitTable table;
        double stopFrom; // of the base rate
        // The expected group delay at DC of the engine's first post filter after the factor is
        // set.
        double groupDelay;
        // Expected fractionalDelaySamples, a whole count of base-rate samples.
        int paddedDelay;
        // Expected steps of every fractional delay.
        int steps;
        // Expected allpass fraction of every fractional delay.
        double fraction;
    };

    const Case cases[] = {
        { 1, bandLimitTableA(), 0.4999, 3.7026, 4, 0, 0.5948 },
        { 2, bandLimitTableB(), 0.4988, 8.8537, 5, 2, 0.2925 },
        { 3, bandLimitTableC(), 0.4880, 18.5939, 5, 2, 0.8122 },
    };

    BloomEngine engine;
    engine.prepare ({ 48000.0, 64, 2 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        // The oversampling ratio, 2^factor.
        const double ratio = (double) (1 << c.factor);
        // Takes frequencies in cycles per base-rate sample and divides by the ratio to reach the
        // table's own rate. For example, at factor 2 the base-band edge 0.4535 becomes about
        // 0.113.
        const auto response = [&] (double baseFrequency) { return biquadCascadeMagnitudeDb (c.table, baseFrequency / ratio); };

        const auto pass = extremes (response, 0.0, 0.4535);
        EXPECT_LE (std::max (-pass.first, pass.second), 0.0101) << std::setprecision (9) << pass.first << " " << pass.second;

        // The stop band runs from stopFrom up to the oversampled Nyquist, which is ratio / 2 in
        // base-rate units.
        const auto stop = extremes (response, c.stopFrom, ratio / 2.0, 40000);
        EXPECT_LE (stop.second, -89.99) << std::setprecision (9) << stop.second;

        // The engine pads the pair's DC group delay to whole base-rate samples.
        engine.setOversamplingFactor (c.factor);
        EXPECT_NEAR (groupDelayAtDc (engine.bandLimitPost[0][0]), c.groupDelay, 1e-4);
        EXPECT_EQ (engine.fractionalDelaySamples, c.paddedDelay);

        // Every delay of every instance must carry the same steps and the same allpass fraction.
        for (const auto& instance : engine.fractionalDelays)
        {
            for (const auto& delay : instance)
            {
                EXPECT_EQ (delay.steps, c.steps);
                ASSERT_TRUE (delay.useAllpass);
                // Recovers the fraction from the allpass coefficient as (1 - c) / (1 + c).
                const double fraction = (1.0 - delay.coefficient) / (1.0 + delay.coefficient);
                EXPECT_NEAR (fraction, c.fraction, 1e-4);
            }
        }
    }
}
