/*
 * Loads the bloom engine's 20-entry constant table and checks that each value, or the per-block
 * drive, scale and mix it yields at amounts 0, 0.5 and 1, lies inside a fixed range. An edited
 * table that would let the kernel divide by zero, run its feedback loop at a gain of 1 or more, or
 * leave the audible band then fails here.
 */
#include "engine/ConstantTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

TEST (IronConstants, KeepTheKernelFiniteStableAndVoicedWithinItsRanges)
{
    std::array<float, 20> e {};
    loadConstantTable (ConstantTable::bloomEngine, e.data(), 20);

    const auto drive = [&] (float a) { return 1.0f + e[0] + a * e[1]; };
    // The scale is 1 over 1 plus the drive's excess over 1 times e[2], so it stays in (0, 1] as
    // long as that product is not negative.
    const auto scale = [&] (float a) { return 1.0f / (1.0f + (e[0] + a * e[1]) * e[2]); };
    const auto mix = [&] (float a) { return e[3] + a * e[4]; };

    EXPECT_GE (drive (0.0f), 0.9f);
    EXPECT_LE (drive (0.0f), 1.2f);
    EXPECT_GE (drive (1.0f), 2.0f);
    EXPECT_LE (drive (1.0f), 4.0f);
    for (float a : { 0.0f, 0.5f, 1.0f })
    {
        EXPECT_GT (scale (a), 0.0f);
        EXPECT_LE (scale (a), 1.0f);
        EXPECT_GE (mix (a), 0.0f);
        EXPECT_LE (mix (a), 1.0f);
    }

    EXPECT_LT (std::abs (e[5]), 0.5f) << "bias";
    EXPECT_GT (e[6], 0.0f) << "tanh scale divides";
    EXPECT_LT (std::abs (e[7]), 1.0f) << "feedback loop gain stays below 1";
    EXPECT_GT (e[8], 0.9f) << "feedback smoothing";
    EXPECT_LT (e[8], 1.0f) << "feedback smoothing";
    EXPECT_GE (e[9], 0.0f) << "emphasis";
    EXPECT_LE (e[9], 6.0f) << "emphasis";

    for (int i : { 11, 14, 18 })
        EXPECT_GT (e[(size_t) i], 0.0f) << "Q E" << i;

    for (int i : { 10, 12, 13, 16 })
    {
        EXPECT_GE (e[(size_t) i], 20.0f) << "frequency E" << i;
        EXPECT_LE (e[(size_t) i], 20000.0f) << "frequency E" << i;
    }

    EXPECT_GT (e[17], 0.0f);
    EXPECT_LE (e[17], 0.45f);
    EXPECT_LE (std::abs (e[15]), 1.0f) << "low tone colours at amount 0";
    EXPECT_LE (std::abs (e[19]), 1.0f) << "high tone colours at amount 0";
}
