/*
 * Finds a band's sections in the constant tables. A view picks one block of 241 rows by rate
 * class, by variant or by mid frequency step. lookupBandShape reads the row for a gain, and
 * lookupMidBandShape blends the rows of two neighbouring frequency steps. Views of the 48 kHz
 * class point into the reduced tables, whose rows hold three sections, so the last two sections
 * stay absent.
 */
#include "engine/eq/BandShape.h"

#include <cmath>

namespace
{
namespace L = EqTableLayout;

int32_t tableIndexOf (int32_t rateClass) noexcept
{
    // Clamps the class to 0..5 before indexing; a result of -1 selects the reduced tables.
    return rateClassTableIndex[rateClass < 0 ? 0 : (rateClass > 5 ? 5 : rateClass)];
}

BandShape absentShape() noexcept
{
    BandShape shape;
    for (int i = 0; i < 5; ++i)
    {
        shape.frequencyHz[i] = L::absentFrequencyHz;
        shape.q[i] = L::absentQ;
        shape.gainDb[i] = L::absentGainDb;
    }
    return shape;
}

BandTableView shelfView (const float* fullTable, const float* reducedTable, int32_t rateClass, int32_t variant) noexcept
{
    const int32_t v = variant != 0 ? 1 : 0;
    const int32_t c = tableIndexOf (rateClass);

    if (c < 0)
        return { reducedTable + (size_t) v * L::rowsPerBlock * L::reducedFloatsPerRow, L::reducedFloatsPerRow };

    // Full blocks run class by class, two variants each: class index 2 with variant 1 is block 5,
    // which starts 5 × 241 × 15 = 18075 floats in.
    return { fullTable + (size_t) (2 * c + v) * L::rowsPerBlock * L::fullFloatsPerRow, L::fullFloatsPerRow };
}

BandTableView midStepView (int32_t rateClass, int32_t step) noexcept
{
    const int32_t c = tableIndexOf (rateClass);

    if (c < 0)
        return { mfReducedTable + (size_t) step * L::rowsPerBlock * L::reducedFloatsPerRow, L::reducedFloatsPerRow };

    // Each class has 61 mid steps, so the block is c × 61 + step.
    return { mfTables + (size_t) (c * L::midSteps + step) * L::rowsPerBlock * L::fullFloatsPerRow, L::fullFloatsPerRow };
}
} // namespace

BandShape lookupBandShape (BandTableView table, float gainDb) noexcept
{
    BandShape shape = absentShape();
    const int32_t sections = table.floatsPerRow / 3;

    if (sections <= 0 || table.data == nullptr)
        return shape;

    // A gain that is not a number reads row 0 (rounding it would be unspecified).
    long row = 0;
    if (! std::isnan (gainDb))
    {
        const float g = std::fmin (std::fmax (gainDb, L::minGainDb), L::maxGainDb);
        // Row r holds the gain -12 + 0.1 r, so 3 dB reads row 15 / 0.1 = 150.
        row = std::lround ((g + 12.0f) / 0.1f);
        row = row < 0 ? 0 : (row > L::rowsPerBlock - 1 ? L::rowsPerBlock - 1 : row);
    }

    const float* r = table.data + (size_t) row * (size_t) table.floatsPerRow;
    const int32_t n = sections < 5 ? sections : 5;

    for (int32_t i = 0; i < n; ++i)
    {
        shape.frequencyHz[i] = r[3 * i];
        shape.q[i] = r[3 * i + 1];
        shape.gainDb[i] = r[3 * i + 2];
    }

    return shape;
}

BandShape lookupMidBandShape (float frequencyHz, float gainDb, int32_t rateClass) noexcept
{
    const float f = std::fmin (std::fmax (frequencyHz, 220.0f), 7000.0f); // NaN becomes 220
    // p is the step position, 60 log(f / 220) / log(7000 / 220). For example, 1000 Hz gives about
    // 26.26, so steps 26 and 27 blend with t about 0.26.
    float p = std::log (f / 220.0f) * 60.0f / std::log (31.818182f);
    p = std::fmin (std::fmax (p, 0.0f), 60.0f);

    int32_t k = (int32_t) std::floor (p);
    // k stops at 59 so that k + 1 is at most step 60; 7000 Hz gives p = 60, k = 59 and t = 1,
    // which is all of step 60.
    k = k < 0 ? 0 : (k > 59 ? 59 : k);

    const BandShape a = lookupBandShape (midStepView (rateClass, k), gainDb);
    const BandShape b = lookupBandShape (midStepView (rateClass, k + 1), gainDb);

    // The fraction stays within 0..1 also where rounding puts p a hair outside its step.
    const float t = std::fmin (std::fmax (p - (float) k, 0.0f), 1.0f);
    const float u = 1.0f - t;

    BandShape shape;
    for (int i = 0; i < 5; ++i)
    {
        shape.frequencyHz[i] = std::exp (std::log (a.frequencyHz[i]) * u + std::log (b.frequencyHz[i]) * t);
        shape.q[i] = a.q[i] * u + b.q[i] * t;
        shape.gainDb[i] = a.gainDb[i] * u + b.gainDb[i] * t;
    }
    return shape;
}

BandTableView lowBandView (int32_t rateClass, int32_t variant) noexcept
{
    return shelfView (lfTables, lfReducedTable, rateClass, variant);
}

BandTableView highBandView (int32_t rateClass, int32_t variant) noexcept
{
    return shelfView (hfTables, hfReducedTable, rateClass, variant);
}
