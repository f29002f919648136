#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/LinearPhaseFirTables.h"
#include "engine/bloom/LinearPhaseOversampler.h"
#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"
#include "tests/unit/bloom/bloom_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
namespace ref = ReferenceValues::oversampler;

TEST (OversamplerReference, HalfBandStagesHoldTheirDesignTaps)
{
    const auto stage1 = linearPhaseFirTable (1);
    const auto stage2 = linearPhaseFirTable (2);
    ASSERT_EQ (stage1.count, 39);
    ASSERT_EQ (stage2.count, 23);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ (stage1.taps[i], ref::halfBand39[i]) << i;
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ (stage2.taps[i], ref::halfBand23[i]) << i;
}

// An input block from silence through one stage (2x) and three stages (8x), against plain
// convolutions with the stage tables evaluated with 40 digits. The top-rate signal is handed to the
// kernel as float, so both sides round it to float: 2e-7 is a unit in the last place of samples
// near 1 plus the double sums' rounding; the way down is compared at the same bound. A wrong
// phase, a missing gain of 2, a history off by one or a wrong pad moves samples by 1e-2 or more.
TEST (OversamplerReference, LinearPhaseBlocksMatchPlainConvolutions)
{
    struct Case
    {
        int stages;
        int latency;
        const double* up;
        const double* down;
    };
    const Case cases[] = { { 1, ref::stages1::latency, ref::stages1::up, ref::stages1::down },
                           { 3, ref::stages3::latency, ref::stages3::up, ref::stages3::down } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stages);
        LinearPhaseOversampler oversampler;
        oversampler.prepare (1, c.stages, ref::length);
        EXPECT_EQ (oversampler.getLatency(), c.latency);

        juce::AudioBuffer<float> buffer (1, ref::length);
        for (int i = 0; i < ref::length; ++i)
            buffer.setSample (0, i, ref::input[i]);
        juce::dsp::AudioBlock<float> block (buffer);

        const auto top = oversampler.processUp (block);
        const auto factor = (size_t) 1 << c.stages;
        ASSERT_EQ (top.getNumSamples(), (size_t) ref::length * factor);
        const auto name = "stages" + std::to_string (c.stages);
        expectMatchesReference (name + "_up", top.getChannelPointer (0), c.up, (size_t) ref::length * factor / ref::topStride,
                                2e-7, 0.0, (size_t) ref::topStride);

        oversampler.processDown (block);
        expectMatchesReference (name + "_down", buffer.getReadPointer (0), c.down, (size_t) ref::length, 2e-7);
    }
}

struct TableCase
{
    const char* name;
    int factor;
    BandLimitTable table;
    int count;
    const double* sections;
    double groupDelay;
    int fractionalDelaySamples;
    int steps;
    double allpassCoefficient;
    const double* responseDb;
};

#define MERIDAN_TABLE_CASE(letter, factorIndex)                                                                         \
    TableCase { #letter, factorIndex, bandLimitTable##letter(), ref::table##letter::count, ref::table##letter::sections, \
                ref::table##letter::groupDelayAtDc, ref::table##letter::fractionalDelaySamples, ref::table##letter::steps,   \
                ref::table##letter::allpassCoefficient, ref::table##letter::responseDb }

// The band-limit tables against their design values, their DC group delay and the fractional delay
// that pads them to whole base-rate samples (double arithmetic on both sides: 1e-12), and the
// cascade's response at 44.1 kHz x 2^factor from a long impulse response (0.001 dB in the pass
// band; the stop band, 90 dB down and more, within 0.01 dB).
TEST (OversamplerReference, BandLimitFiltersMatchTheirDesign)
{
    const TableCase cases[] = { MERIDAN_TABLE_CASE (A, 1), MERIDAN_TABLE_CASE (B, 2), MERIDAN_TABLE_CASE (C, 3) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ ((int) c.table.count, c.count);
        for (int s = 0; s < c.count; ++s)
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ (c.table.sections[s][j], c.sections[5 * s + j]) << "section " << s << " coefficient " << j;

        BandLimitFilter filter;
        filter.setTable (c.table.sections, c.table.count);
        EXPECT_NEAR (groupDelayAtDc (filter), c.groupDelay, 1e-12);

        BloomTest::Rig rig (ref::baseRate, 64, 2, c.factor);
        EXPECT_EQ (rig.engine.fractionalDelaySamples, c.fractionalDelaySamples);
        EXPECT_EQ (rig.engine.fractionalDelays[0][0].steps, c.steps);
        EXPECT_NEAR (rig.engine.fractionalDelays[0][0].coefficient, c.allpassCoefficient, 1e-12);

        const auto rate = ref::baseRate * (double) (1 << c.factor);
        std::vector<double> impulse (1 << 16);
        for (size_t n = 0; n < impulse.size(); ++n)
            impulse[n] = filter.process (n == 0 ? 1.0 : 0.0);

        if (c.factor == 1)
            expectMatchesReference ("impulseA", impulse, ref::tableA::impulseResponse, std::size (ref::tableA::impulseResponse), 1e-15);

        for (size_t i = 0; i < std::size (ref::responseHz); ++i)
        {
            std::complex<double> sum;
            const auto w = -2.0 * juce::MathConstants<double>::pi * ref::responseHz[i] / rate;
            for (size_t n = 0; n < impulse.size(); ++n)
                sum += impulse[n] * std::polar (1.0, w * (double) n);
            const auto db = 20.0 * std::log10 (std::abs (sum));
            EXPECT_NEAR (db, c.responseDb[i], c.responseDb[i] > -1.0 ? 1e-3 : 1e-2) << ref::responseHz[i] << " Hz";
        }
    }
}
} // namespace
