/*
 * Checks that BandLimitFilter::processPair, which runs two filters over two buffers in one call,
 * leaves every output sample and each filter's state exactly as running each filter alone would.
 * Three successive blocks carry the state forward without any reset, so a state mismatch also
 * shows up in the later blocks.
 */
#include "engine/bloom/BandLimitFilter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

// Two channels through the band-limit cascade together give each channel exactly what it gets
// alone, state included, at every factor's table.
TEST (BandLimitFilter, PairedChannelsMatchSingleChannelsBitForBit)
{
    for (int factor = 1; factor <= 3; ++factor)
    {
        const auto table = bandLimitTableForFactor (factor);
        BandLimitFilter singles[2], pair[2];
        for (auto* f : { &singles[0], &singles[1], &pair[0], &pair[1] })
            f->setTable (table.sections, table.count);

        juce::Random random (7 + factor);
        for (int block = 0; block < 3; ++block)
        {
            // Block lengths are 100, 137 and 174. Filters are never reset between blocks, so later
            // blocks also compare the carried-over state.
            const size_t n = 100 + 37 * (size_t) block;
            std::vector<double> a (n), b (n);
            for (size_t i = 0; i < n; ++i)
            {
                a[i] = random.nextDouble() * 2.0 - 1.0;
                b[i] = 0.3 * std::sin (0.01 * (double) i);
            }

            auto pa = a, pb = b;
            BandLimitFilter::processPair (pair[0], pair[1], pa.data(), pb.data(), n);

            for (size_t i = 0; i < n; ++i)
            {
                ASSERT_EQ (pa[i], singles[0].process (a[i])) << "factor " << factor << " sample " << i;
                ASSERT_EQ (pb[i], singles[1].process (b[i])) << "factor " << factor << " sample " << i;
            }
        }
    }
}
