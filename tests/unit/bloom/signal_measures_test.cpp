// The measures the overload and hot-signal tests rely on, measured themselves: the quietest
// window finds a planted dropout wherever it is and refuses a range it cannot measure; the
// processor-level measures (largest step, plain share, samples beyond a level) count what
// they say.
#include "tests/support/Signals.h"
#include "tests/unit/plugin/bloom_guard_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST (SignalMeasures, QuietestWindowFindsAPlantedDropout)
{
    const int window = 48;
    const auto tone = Signals::sine (4800, 1000.0, 48000.0, 0.5f);
    const double level = Signals::rms (tone, 0, 4800);

    EXPECT_NEAR (Signals::quietestWindow (tone, 0, 4800, window), level, 0.01 * level);

    // A dropout of one window's length, anywhere (so not aligned to the windows): the windows
    // it straddles are at most about half the level, and one quite silent where it is aligned.
    for (int at : { 0, 1000, 1000 + 17, 4800 - window })
    {
        auto x = tone;
        std::fill (x.begin() + at, x.begin() + at + window, 0.0f);
        EXPECT_LT (Signals::quietestWindow (x, 0, 4800, window), 0.75 * level) << at;
        if (at % window == 0)
            EXPECT_EQ (Signals::quietestWindow (x, 0, 4800, window), 0.0) << at;
    }

    // Outside the range it is not seen.
    auto x = tone;
    std::fill (x.begin() + 100, x.begin() + 100 + window, 0.0f);
    EXPECT_NEAR (Signals::quietestWindow (x, 480, 4800, window), level, 0.01 * level);
}

TEST (SignalMeasures, QuietestWindowRefusesARangeShorterThanTwoWindows)
{
    const auto tone = Signals::sine (4800, 1000.0, 48000.0, 0.5f);
    EXPECT_THROW (Signals::quietestWindow (tone, 1000, 1000, 48), std::invalid_argument);
    EXPECT_THROW (Signals::quietestWindow (tone, 1000, 1000 + 95, 48), std::invalid_argument);
    EXPECT_THROW (Signals::quietestWindow (tone, 4800 - 48, 4800 + 48, 48), std::invalid_argument);
    EXPECT_THROW (Signals::quietestWindow (tone, -48, 96, 48), std::invalid_argument);
    EXPECT_NO_THROW (Signals::quietestWindow (tone, 1000, 1000 + 96, 48));
}

TEST (SignalMeasures, StepsPlainShareAndCounts)
{
    using namespace BloomGuard;
    Signal x { 0.0f, 0.5f, 0.25f, 2.0f, -2.0f, 0.0f };
    EXPECT_DOUBLE_EQ (largestStep (x, 0, 6), 4.0);
    EXPECT_DOUBLE_EQ (largestStep (x, 0, 3), 0.5);
    EXPECT_EQ (countBeyond (x, 1.0f), 2);
    EXPECT_EQ (countBeyond (x, 1.0f, 4), 1);

    const Signal off { 0.0f, 0.5f, 0.25f, 2.0f, -2.0f, 0.0f };
    const Signal out { 0.0f, 0.5f, 0.3f, 2.0f, -1.0f, 0.0f };
    const auto share = plainShare (out, off, 0, 6);
    EXPECT_EQ (share.audible, 4); // Off silent at 0 and 5
    EXPECT_EQ (share.plain, 2);
    EXPECT_DOUBLE_EQ (furthestApart (out, off, 0, 6), 1.0);
}
