// Band-shape lookups, table views and the section design.

#include "eq_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace EqTest;
namespace L = EqTableLayout;

namespace
{
// Section i of row `row` of a block, as stored.
void expectSectionFromRow (const BandShape& shape, int i, const float* block, int floatsPerRow, int row)
{
    // The size_t casts keep row × width from overflowing int. Each section takes three consecutive
    // floats: frequency, Q, gain in dB.
    const float* r = block + (size_t) row * (size_t) floatsPerRow;
    EXPECT_EQ (shape.frequencyHz[i], r[3 * i]) << "section " << i << " row " << row;
    EXPECT_EQ (shape.q[i], r[3 * i + 1]) << "section " << i << " row " << row;
    EXPECT_EQ (shape.gainDb[i], r[3 * i + 2]) << "section " << i << " row " << row;
}

void expectAbsent (const BandShape& shape, int i)
{
    // An absent section reads as 1000 Hz, Q 1 and 0 dB, a gain that designBiquad turns into a
    // pass-through.
    EXPECT_EQ (shape.frequencyHz[i], 1000.0f) << i;
    EXPECT_EQ (shape.q[i], 1.0f) << i;
    EXPECT_EQ (shape.gainDb[i], 0.0f) << i;
}

void expectSameRow (const BandShape& a, const BandShape& b)
{
    for (int i = 0; i < 5; ++i)
    {
        // Frequency must lie within 2 parts per million of the expected value; Q and gain must
        // match exactly.
        EXPECT_NEAR (a.frequencyHz[i], b.frequencyHz[i], 2e-6f * b.frequencyHz[i]) << i; // exp (ln f)
        EXPECT_EQ (a.q[i], b.q[i]) << i;
        EXPECT_EQ (a.gainDb[i], b.gainDb[i]) << i;
    }
}
} // namespace

TEST (EqLookup, GainSelectsItsRow)
{
    // lfTables is read with 15 floats per row, giving five sections.
    const BandTableView view { lfTables, 15 };
    // The expected rows fit round((gain + 12) × 10), clamped to 0..240. For example, 0.06 dB gives
    // 120.6, so row 121; 6.3 dB gives row 183; 11.96 dB gives 239.6, so row 240. Out-of-range and
    // infinite gains clamp to the end rows, and NaN lands on row 0.
    const struct
    {
        float gainDb;
        int row;
    } cases[] = {
        { -12.0f, 0 }, { 0.0f, 120 }, { 12.0f, 240 }, { -30.0f, 0 }, { 30.0f, 240 }, { -1e30f, 0 },
        { 0.04f, 120 }, { 0.06f, 121 }, { -0.06f, 119 }, { 6.3f, 183 }, { 11.96f, 240 },
        { std::numeric_limits<float>::infinity(), 240 }, { -std::numeric_limits<float>::infinity(), 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gainDb);
        const auto shape = lookupBandShape (view, c.gainDb);
        for (int i = 0; i < 5; ++i)
            expectSectionFromRow (shape, i, lfTables, 15, c.row);
    }
}

TEST (EqLookup, RowWidthDecidesHowManySectionsComeFromTheRow)
{
    // 7 dB selects row 190; a 9-float row yields three sections and leaves sections 3 and 4
    // absent.
    const auto reduced = lookupBandShape ({ lfReducedTable, 9 }, 7.0f);
    for (int i = 0; i < 3; ++i)
        expectSectionFromRow (reduced, i, lfReducedTable, 9, 190);
    expectAbsent (reduced, 3);
    expectAbsent (reduced, 4);

    const auto full = lookupBandShape ({ lfTables, 15 }, 7.0f);
    for (int i = 0; i < 5; ++i)
        expectSectionFromRow (full, i, lfTables, 15, 190);

    // A width of 6 reads the full table at stride 6, so row 190 starts at a different offset than
    // in the 15-wide case, and only two sections come from it.
    const auto twoSections = lookupBandShape ({ lfTables, 6 }, 7.0f);
    for (int i = 0; i < 2; ++i)
        expectSectionFromRow (twoSections, i, lfTables, 6, 190);
    expectAbsent (twoSections, 2);

    // Widths too small for one section, or negative, give a shape with every section absent.
    for (int width : { 0, 2, -15 })
    {
        const auto none = lookupBandShape ({ lfTables, width }, 7.0f);
        for (int i = 0; i < 5; ++i)
            expectAbsent (none, i);
    }
}

TEST (EqLookup, ShelfViewsPickTheTablesOfTheRateClass)
{
    for (int variant = 0; variant < 2; ++variant)
    {
        // Rate class 1 uses the reduced tables, where each variant is a block of 241 rows × 9
        // floats.
        EXPECT_EQ (lowBandView (1, variant).data, lfReducedTable + variant * 241 * 9);
        EXPECT_EQ (lowBandView (1, variant).floatsPerRow, 9);
        EXPECT_EQ (highBandView (1, variant).data, hfReducedTable + variant * 241 * 9);
        EXPECT_EQ (highBandView (1, variant).floatsPerRow, 9);

        // The other classes index the full tables in order, with two variant blocks of 241 × 15
        // floats each. For example, class 3 is c = 2, so its variant 1 starts at (2·2 + 1) × 3615
        // = 18075 floats.
        const int classes[] = { 0, 2, 3, 4, 5 };
        for (int c = 0; c < 5; ++c)
        {
            const int rc = classes[c];
            EXPECT_EQ (lowBandView (rc, variant).data, lfTables + (2 * c + variant) * 241 * 15) << rc;
            EXPECT_EQ (lowBandView (rc, variant).floatsPerRow, 15);
            EXPECT_EQ (highBandView (rc, variant).data, hfTables + (2 * c + variant) * 241 * 15) << rc;
            EXPECT_EQ (highBandView (rc, variant).floatsPerRow, 15);
        }
    }
}

TEST (EqLookup, MidBandEndsReadTheFirstAndLastSteps)
{
    for (int rc = 0; rc < 6; ++rc)
    {
        SCOPED_TRACE (rc);
        // A negative table index marks the class that reads the reduced mid table. Otherwise, each
        // class owns 61 frequency steps of 241 × 15 floats.
        const int c = rateClassTableIndex[rc];
        const BandTableView step0 = c < 0 ? BandTableView { mfReducedTable, 9 }
                                          : BandTableView { mfTables + (size_t) c * 61 * 241 * 15, 15 };
        const BandTableView step60 = c < 0 ? BandTableView { mfReducedTable + 60 * 241 * 9, 9 }
                                           : BandTableView { mfTables + (size_t) (c * 61 + 60) * 241 * 15, 15 };

        for (float gain : { -12.0f, -4.4f, 9.1f, 12.0f })
        {
            // 220 Hz and 100 Hz, and NaN, read step 0; 7000 Hz and 20000 Hz read step 60, so these
            // frequencies outside the range take the end steps as they are.
            expectSameRow (lookupMidBandShape (220.0f, gain, rc), lookupBandShape (step0, gain));
            expectSameRow (lookupMidBandShape (100.0f, gain, rc), lookupBandShape (step0, gain));
            expectSameRow (lookupMidBandShape (std::numeric_limits<float>::quiet_NaN(), gain, rc),
                           lookupBandShape (step0, gain));
            expectSameRow (lookupMidBandShape (7000.0f, gain, rc), lookupBandShape (step60, gain));
            expectSameRow (lookupMidBandShape (20000.0f, gain, rc), lookupBandShape (step60, gain));
        }
    }
}

TEST (EqLookup, MidBandInterpolatesBetweenNeighbouringSteps)
{
    // Step 30 is 1241.0 Hz; halfway (on a log scale) to step 31 every section lies between the two.
    const float mid = (float) std::sqrt (midStepHz (30) * midStepHz (31));
    for (int rc : { 0, 1 })
    {
        const int c = rateClassTableIndex[rc];
        const int width = c < 0 ? 9 : 15;
        const float* base = c < 0 ? mfReducedTable : mfTables + (size_t) (c * 61 * 241 * 15);
        const auto a = lookupBandShape ({ base + (size_t) (30 * 241 * width), width }, 8.0f);
        const auto b = lookupBandShape ({ base + (size_t) (31 * 241 * width), width }, 8.0f);
        const auto m = lookupMidBandShape (mid, 8.0f, rc);

        for (int i = 0; i < 5; ++i)
        {
            // Frequency interpolates geometrically, while Q and gain interpolate linearly, with
            // relative tolerances. The 1e-6 floors keep the bound above zero when a value is 0.
            EXPECT_NEAR (m.frequencyHz[i], std::sqrt (a.frequencyHz[i] * b.frequencyHz[i]), 1e-3f * a.frequencyHz[i]);
            EXPECT_NEAR (m.q[i], 0.5f * (a.q[i] + b.q[i]), 2e-3f * a.q[i] + 1e-6f);
            EXPECT_NEAR (m.gainDb[i], 0.5f * (a.gainDb[i] + b.gainDb[i]), 2e-3f * std::abs (a.gainDb[i]) + 1e-6f);
        }
        if (c < 0) // absent sections stay absent: 0 dB, the rest up to rounding
            for (int i = 3; i < 5; ++i)
            {
                EXPECT_EQ (m.gainDb[i], 0.0f);
                EXPECT_NEAR (m.frequencyHz[i], 1000.0f, 1e-3f);
                EXPECT_NEAR (m.q[i], 1.0f, 1e-6f);
            }
    }
}

TEST (EqLookup, ZeroGainIsFlatForEveryBandVariantStepAndClass)
{
    for (int rc = 0; rc < 6; ++rc)
    {
        for (int v = 0; v < 2; ++v)
            for (const auto& shape : { lookupBandShape (lowBandView (rc, v), 0.0f), lookupBandShape (highBandView (rc, v), 0.0f) })
                for (float g : shape.gainDb)
                    EXPECT_EQ (g, 0.0f) << rc;

        // Steps of 3.1 % from 220 Hz cover the mid range with about 114 frequencies, most of them
        // between table steps, so interpolation must also keep 0 dB exact.
        for (float hz = 220.0f; hz <= 7000.0f; hz *= 1.031f)
            for (float g : lookupMidBandShape (hz, 0.0f, rc).gainDb)
                EXPECT_EQ (g, 0.0f) << rc << " " << hz;
    }
}

TEST (EqDesign, ZeroGainAndMissingRateArePassThrough)
{
    // Type 7 lies outside the named types and must still pass through at 0 dB.
    for (auto type : { SectionType::lowShelf, SectionType::peak, SectionType::highShelf, (SectionType) 7 })
    {
        for (double hz : { 20.0, 1000.0, 20900.0 })
        {
            const auto k = designBiquad (type, hz, 0.7, 0.0, 44100.0);
            // b0 = 1 with b1 = a1 and b2 = a2 makes the numerator equal the denominator, so the
            // response is 1 at every frequency.
            EXPECT_EQ (k.b0, 1.0);
            EXPECT_EQ (k.b1, k.a1);
            EXPECT_EQ (k.b2, k.a2);
        }

        // A zero, negative or NaN sample rate gives the identity section, with every other
        // coefficient 0.
        for (double fs : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        {
            const auto k = designBiquad (type, 1000.0, 0.7, 6.0, fs);
            EXPECT_EQ (k.b0, 1.0);
            EXPECT_EQ (k.b1, 0.0);
            EXPECT_EQ (k.b2, 0.0);
            EXPECT_EQ (k.a1, 0.0);
            EXPECT_EQ (k.a2, 0.0);
        }
    }
}

TEST (EqDesign, CookbookShapesHaveTheirGains)
{
    const double fs = 48000.0;
    for (double g : { -9.0, 4.5, 12.0 })
    {
        const auto peak = designBiquad (SectionType::peak, 1000.0, 1.4, g, fs);
        // A peak reaches its full gain at its centre and is within 0.01 dB of flat at 20 Hz.
        EXPECT_NEAR (EqFit::magnitudeDb (peak, 1000.0, fs), g, 1e-9);
        EXPECT_NEAR (EqFit::magnitudeDb (peak, 20.0, fs), 0.0, 0.01);

        const auto low = designBiquad (SectionType::lowShelf, 500.0, 0.7071, g, fs);
        // A low shelf has the full gain near DC, half the gain in dB at its corner, and 0 dB at 24
        // kHz, the Nyquist frequency for 48 kHz.
        EXPECT_NEAR (EqFit::magnitudeDb (low, 0.001, fs), g, 1e-6);
        EXPECT_NEAR (EqFit::magnitudeDb (low, 500.0, fs), 0.5 * g, 1e-9);
        EXPECT_NEAR (EqFit::magnitudeDb (low, 24000.0, fs), 0.0, 1e-9);

        // Anything but a low shelf or a peak is a high shelf.
        for (auto type : { SectionType::highShelf, (SectionType) 3 })
        {
            // A high shelf mirrors the low shelf, and type 3 also falls through to a high shelf.
            const auto high = designBiquad (type, 5000.0, 0.7071, g, fs);
            EXPECT_NEAR (EqFit::magnitudeDb (high, 24000.0, fs), g, 1e-9);
            EXPECT_NEAR (EqFit::magnitudeDb (high, 5000.0, fs), 0.5 * g, 1e-9);
            EXPECT_NEAR (EqFit::magnitudeDb (high, 0.001, fs), 0.0, 1e-9);
        }
    }
}
