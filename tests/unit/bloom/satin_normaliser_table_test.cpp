#include "engine/bloom/SatinNormaliserTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The table-driven power of the odd normaliser against long double, over the whole range of
// normal numbers, for the two exponents of the stage constants and others a table can be built
// for; four evaluations stepped together equal single ones; inputs without a normal mantissa
// give NaN; exponents without a table are not found.
TEST (SatinNormaliserTable, PowerMatchesLongDoubleOverTheNormalRange)
{
    auto built = std::make_unique<SatinNormaliserTable>();

    for (const double exponent : { satinNormaliserTables.air.exponent, satinNormaliserTables.body.exponent, 0.25, 1.0, 1.7 })
    {
        built->build (exponent);
        double worst = 0.0;

        for (double y = 2.3e-308; y < 1e300; y *= 1.0313)
        {
            const double other = y * 1.37;
            DoublePair result;
            const DoublePair input (y, other);
            built->powNegative<1> (&input, &result);

            for (int lane = 0; lane < 2; ++lane)
            {
                const double v = lane == 0 ? y : other;
                const long double expected = std::pow ((long double) v, (long double) -exponent);
                if (! (expected > 1e-300L && expected < 1e300L)) // the results a double holds
                    continue;
                worst = std::max (worst, (double) (std::abs ((long double) result.lane (lane) - expected) / expected));
            }
        }

        EXPECT_LT (worst, 6e-16) << "exponent " << exponent;
    }

    // The library's tables carry the stage constants' exponents; others are not found.
    EXPECT_EQ (satinNormaliserTables.find (satinNormaliserTables.air.exponent), &satinNormaliserTables.air);
    EXPECT_EQ (satinNormaliserTables.find (satinNormaliserTables.body.exponent), &satinNormaliserTables.body);
    EXPECT_EQ (satinNormaliserTables.find (0.5), nullptr);
}

TEST (SatinNormaliserTable, BatchesMatchSingleEvaluationsAndNonNormalInputsGiveNaN)
{
    const auto& table = satinNormaliserTables.air;
    const DoublePair ys[4] = { DoublePair (4e-4, 3.0), DoublePair (0.25, 1.0), DoublePair (7e5, 1e-9), DoublePair (1.5, 0.999) };
    DoublePair together[4];
    table.powNegative<4> (ys, together);

    for (int i = 0; i < 4; ++i)
    {
        DoublePair single;
        table.powNegative<1> (&ys[i], &single);
        EXPECT_EQ (together[i].lane (0), single.lane (0));
        EXPECT_EQ (together[i].lane (1), single.lane (1));
    }

    const DoublePair odd[2] = { DoublePair (0.0, std::numeric_limits<double>::infinity()),
                                DoublePair (std::nan (""), 1e-310) };
    DoublePair results[2];
    table.powNegative<2> (odd, results);
    for (const auto& r : results)
    {
        EXPECT_TRUE (std::isnan (r.lane (0)));
        EXPECT_TRUE (std::isnan (r.lane (1)));
    }
}
