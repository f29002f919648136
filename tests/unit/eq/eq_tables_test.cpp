// The band-shape tables: properties of every stored value, and how closely the fitted rows follow
// the analog band prototypes they were made from.

#include "eq_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace EqTest;
namespace L = EqTableLayout;

namespace
{
struct TableUnderTest
{
    const char* name;
    const float* data;
    size_t size;
    int floatsPerRow;
    bool reduced;
    int blocksPerClass; // blocks that share one sample-rate class, in storage order
};

const TableUnderTest allTables[] = {
    { "mfTables", mfTables, L::mfTablesSize, 15, false, 61 },
    { "lfTables", lfTables, L::lfTablesSize, 15, false, 2 },
    { "hfTables", hfTables, L::hfTablesSize, 15, false, 2 },
    { "mfReducedTable", mfReducedTable, L::mfReducedTableSize, 9, true, 61 },
    { "lfReducedTable", lfReducedTable, L::lfReducedTableSize, 9, true, 2 },
    { "hfReducedTable", hfReducedTable, L::hfReducedTableSize, 9, true, 2 },
};

// Sample rate of the class that block b of a table belongs to.
double rateOfBlock (const TableUnderTest& t, size_t block)
{
    if (t.reduced)
        return 48000.0;
    const int c = (int) (block / (size_t) t.blocksPerClass);
    for (int rc = 0; rc < 6; ++rc)
        if (rateClassTableIndex[rc] == c)
            return sampleRateClasses[rc];
    return 0.0;
}
} // namespace

TEST (EqTables, EveryRowOfEveryTableKeepsTheTableProperties)
{
    for (const auto& t : allTables)
    {
        SCOPED_TRACE (t.name);
        const size_t rowFloats = (size_t) t.floatsPerRow;
        ASSERT_EQ (t.size % (rowFloats * 241), 0u);
        const size_t blocks = t.size / (rowFloats * 241);
        const float gainLo = t.reduced ? -15.4f : -80.0f, gainHi = t.reduced ? 14.7f : 46.0f;
        int failures = 0;

        for (size_t b = 0; b < blocks && failures < 10; ++b)
        {
            const double fs = rateOfBlock (t, b);
            ASSERT_GT (fs, 0.0);
            const double fMax = fs <= 48000.0 ? 20900.0 : 0.49 * fs;

            for (size_t row = 0; row < 241; ++row)
            {
                const float* r = t.data + (b * 241 + row) * rowFloats;

                for (int s = 0; s < t.floatsPerRow / 3; ++s)
                {
                    const float f = r[3 * s], q = r[3 * s + 1], g = r[3 * s + 2];
                    const bool ok = std::isfinite (f) && std::isfinite (q) && std::isfinite (g) && f >= 20.0f
                                    && f <= fMax && q >= 0.05f && q <= 40.0f && g >= gainLo && g <= gainHi
                                    && (row != 120 || g == 0.0f);
                    if (! ok && ++failures <= 10)
                        ADD_FAILURE() << "block " << b << " row " << row << " section " << s << ": " << f << " Hz, Q "
                                      << q << ", " << g << " dB";
                }
            }
        }
    }

    // At 48 kHz the 16 kHz shelf has two sections; the third is the absent section in every row.
    for (int row = 0; row < 241; ++row)
    {
        const float* r = hfReducedTable + (size_t) (241 + row) * 9;
        EXPECT_EQ (r[6], 1000.0f);
        EXPECT_EQ (r[7], 1.0f);
        EXPECT_EQ (r[8], 0.0f);
    }
}

namespace
{
struct FitCase
{
    int rateClass;
    int band; // 0 LF, 1 MF, 2 HF
    int variantOrStep;
};

double worstDeviation (const FitCase& c, int row)
{
    const double fs = sampleRateClasses[c.rateClass];
    const int sections = sectionsOfClass (c.rateClass);
    const float gain = (float) rowGainDb (row);
    BandShape shape {};
    BandPrototype::Response proto;
    const int32_t* types = mfSectionTypes;

    if (c.band == 1)
    {
        // The exact step frequency lands on the step's row (t = 0, or t = 1 at the last step).
        const double hz = midStepHz (c.variantOrStep);
        shape = lookupMidBandShape ((float) hz, gain, c.rateClass);
        proto = BandPrototype::midBand (hz, rowGainDb (row));
    }
    else if (c.band == 0)
    {
        shape = lookupBandShape (lowBandView (c.rateClass, c.variantOrStep), gain);
        proto = BandPrototype::lowBand (c.variantOrStep, rowGainDb (row));
        types = lfSectionTypes;
    }
    else
    {
        shape = lookupBandShape (highBandView (c.rateClass, c.variantOrStep), gain);
        proto = BandPrototype::highBand (c.variantOrStep, rowGainDb (row));
        types = hfSectionTypes;
    }

    double worst = 0.0;
    for (double f : audioBand (48))
        worst = std::max (worst, std::abs (shapeDb (shape, types, sections, fs, f) - BandPrototype::responseDb (proto, f)));
    return worst;
}
} // namespace

TEST (EqTables, FittedRowsFollowTheirPrototypesUpTo20kHz)
{
    const int rows[] = { 0, 1, 37, 90, 119, 120, 121, 150, 203, 239, 240 };

    for (int rc = 0; rc < 6; ++rc)
    {
        const double tolerance = rc == 1 ? 0.25 : 0.1;
        std::vector<FitCase> cases;
        for (int v = 0; v < 2; ++v)
        {
            cases.push_back ({ rc, 0, v });
            cases.push_back ({ rc, 2, v });
        }
        for (int k : { 0, 1, 17, 30, 44, 59, 60 })
            cases.push_back ({ rc, 1, k });

        for (const auto& c : cases)
            for (int row : rows)
            {
                const double e = worstDeviation (c, row);
                EXPECT_LE (e, tolerance) << "class " << rc << " band " << c.band << " variant/step " << c.variantOrStep
                                         << " row " << row;
            }
    }
}

// Between two frequency steps the mid band is interpolated section by section; because every
// section keeps its role from one step to the next, the result is the band at the frequency in
// between, not a blend of two unrelated chains.
TEST (EqTables, MidBandBetweenStepsFollowsThePrototypeInBetween)
{
    const auto grid = audioBand (12);

    for (int rc = 0; rc < 6; ++rc)
    {
        const double fs = sampleRateClasses[rc];
        const int sections = sectionsOfClass (rc);
        const double tolerance = rc == 1 ? 0.25 : 0.1;
        double worst = 0.0;
        int worstStep = 0, worstRow = 0;

        for (int k = 0; k < 60; ++k)
            for (int row = 0; row <= 240; row += 10)
            {
                const double hz = std::sqrt (midStepHz (k) * midStepHz (k + 1)); // t = 0.5
                const auto shape = lookupMidBandShape ((float) hz, (float) rowGainDb (row), rc);
                const auto proto = BandPrototype::midBand (hz, rowGainDb (row));
                for (double f : grid)
                {
                    const double e = std::abs (shapeDb (shape, mfSectionTypes, sections, fs, f) - BandPrototype::responseDb (proto, f));
                    if (e > worst)
                    {
                        worst = e;
                        worstStep = k;
                        worstRow = row;
                    }
                }
            }

        EXPECT_LE (worst, tolerance) << "class " << rc << ", between steps " << worstStep << " and " << worstStep + 1
                                     << ", row " << worstRow;
    }
}

namespace
{
// Response of a chain whose coefficients are halfway between those of two rows: what the
// coefficient glide passes through when the gain moves by one row.
double halfwayDb (const float* a, const float* b, int sections, const int32_t* types, double fs, double hz)
{
    double db = 0.0;
    for (int s = 0; s < sections; ++s)
    {
        const auto p = designBiquad ((SectionType) types[s], a[3 * s], a[3 * s + 1], a[3 * s + 2], fs);
        const auto q = designBiquad ((SectionType) types[s], b[3 * s], b[3 * s + 1], b[3 * s + 2], fs);
        const BiquadCoefficients mid { 0.5 * (p.b0 + q.b0), 0.5 * (p.b1 + q.b1), 0.5 * (p.b2 + q.b2),
                                       0.5 * (p.a1 + q.a1), 0.5 * (p.a2 + q.a2) };
        db += EqFit::magnitudeDb (mid, hz, fs);
    }
    return db;
}
} // namespace

// From one gain row to the next every section keeps its role, so the glide between the two
// designs passes through responses between them rather than through an unrelated chain.
TEST (EqTables, GlideBetweenNeighbouringRowsStaysBetweenThem)
{
    const auto grid = audioBand (4);

    for (const auto& t : allTables)
    {
        const size_t rowFloats = (size_t) t.floatsPerRow;
        const size_t blocks = t.size / (rowFloats * 241);
        const int sections = t.floatsPerRow / 3;
        const int32_t* types = t.data == lfTables || t.data == lfReducedTable ? lfSectionTypes
                             : (t.data == hfTables || t.data == hfReducedTable ? hfSectionTypes : mfSectionTypes);
        const size_t blockStride = blocks > 10 ? 7 : 1;
        double worst = 0.0;

        for (size_t b = 0; b < blocks; b += blockStride)
        {
            const double fs = rateOfBlock (t, b);
            for (size_t row = 0; row < 240; ++row)
            {
                const float* r0 = t.data + (b * 241 + row) * rowFloats;
                const float* r1 = r0 + rowFloats;
                for (double f : grid)
                {
                    BandShape s0 {}, s1 {};
                    for (int i = 0; i < sections; ++i)
                    {
                        s0.frequencyHz[i] = r0[3 * i]; s0.q[i] = r0[3 * i + 1]; s0.gainDb[i] = r0[3 * i + 2];
                        s1.frequencyHz[i] = r1[3 * i]; s1.q[i] = r1[3 * i + 1]; s1.gainDb[i] = r1[3 * i + 2];
                    }
                    const double a = shapeDb (s0, types, sections, fs, f), c = shapeDb (s1, types, sections, fs, f);
                    const double m = halfwayDb (r0, r1, sections, types, fs, f);
                    worst = std::max (worst, std::max (m - std::max (a, c), std::min (a, c) - m));
                }
            }
        }

        EXPECT_LE (worst, 0.02) << t.name;
    }
}

TEST (EqTables, PrototypesHaveTheirDefiningPoints)
{
    for (double g : { -12.0, -3.3, 4.0, 12.0 })
    {
        // Mid band: the peak is the band gain at the step frequency, wider boosting than cutting.
        const auto mid = BandPrototype::midBand (1241.0, g);
        EXPECT_NEAR (BandPrototype::responseDb (mid, 1241.0), g, 1e-9);
        EXPECT_LT (std::abs (BandPrototype::responseDb (mid, 1241.0 * 1.01)), std::abs (g));

        // Shelves: half the gain at the nominal frequency, the full gain at the band edge, and an
        // opposite counter-bump of about 1 dB at full gain a decade inside the band.
        const double nominal[4] = { 60.0, 150.0, 8000.0, 16000.0 };
        for (int i = 0; i < 4; ++i)
        {
            const bool high = i >= 2;
            const auto shelf = high ? BandPrototype::highBand (i - 2, g) : BandPrototype::lowBand (i, g);
            EXPECT_NEAR (BandPrototype::responseDb (shelf, nominal[i]), 0.5 * g, 1e-6);
            EXPECT_NEAR (BandPrototype::responseDb (shelf, high ? 20000.0 : 20.0), g, 1e-6);
            const double bump = BandPrototype::responseDb (shelf, high ? nominal[i] / 10.0 : nominal[i] * 10.0);
            EXPECT_NEAR (bump, -g / 12.0, 0.1 * std::abs (g) / 12.0 + 0.02);
        }
    }

    EXPECT_EQ (BandPrototype::responseDb (BandPrototype::midBand (1000.0, 0.0), 1000.0), 0.0);
    EXPECT_EQ (BandPrototype::responseDb (BandPrototype::lowBand (0, 0.0), 20.0), 0.0);

    const auto boost = BandPrototype::midBand (1000.0, 12.0), cut = BandPrototype::midBand (1000.0, -12.0);
    EXPECT_GT (BandPrototype::responseDb (boost, 2000.0), -BandPrototype::responseDb (cut, 2000.0));
}
