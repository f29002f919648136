// The gain-reduction history: what each tick records, and where the traces are drawn.
#include "tests/unit/widgets/meters/MeterTestSupport.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/GRHistoryDisplay.h"

#include <gtest/gtest.h>

using namespace MeterTest;

namespace
{
// The row of the most strongly inked pixel of a colour family in a design column.
int strongestRow (const juce::Image& image, float scale, float x, bool reddish)
{
    // Stays -1 when no pixel in the column scores above zero.
    int best = -1;
    float bestScore = 0.0f;
    // Callers give design coordinates. Multiplying by the render scale gives the device column.
    const int column = (int) (x * scale);

    // Scans design rows 18 to 234, a few rows beyond the plot's top line (23) and bottom line
    // (229).
    for (int y = (int) (18 * scale); y < (int) (234 * scale); ++y)
    {
        const auto c = image.getPixelAt (column, y);
        const float redness = (float) c.getRed() - (float) c.getGreen();
        // For the red trace the score is red minus green. For other families, only pixels with
        // little red count, scored by brightness, so the red trace and its area are ignored.
        const float score = reddish ? redness : (redness < 30.0f ? c.getBrightness() : 0.0f);

        if (score > bestScore)
        {
            bestScore = score;
            best = y;
        }
    }

    return best;
}
// Mean row, in a design column, where two renders differ, ignoring rows near skipRow.
float meanDifferingRow (const juce::Image& a, const juce::Image& b, float scale, float x, float skipRow)
{
    const int column = (int) (x * scale);
    float sum = 0.0f;
    int count = 0;

    // Rows within 3 design pixels of skipRow are left out, because the reference render draws its
    // own trace there.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::abs ((float) y - skipRow * scale) > 3.0f * scale
            && colourDistance (a.getPixelAt (column, y), b.getPixelAt (column, y)) > 16)
        {
            // Adding 0.5 takes the pixel's centre, so the mean converts back to a design row.
            sum += (float) y + 0.5f;
            ++count;
        }

    // The mean is returned in design rows. When no row differs, the result is -1.
    return count > 0 ? sum / (float) count / scale : -1.0f;
}

// Renders the history after 90 ticks of one gain reduction and input RMS.
juce::Image renderSteady (GRHistoryDisplay& history, MeterState& state, float gr, float rms, float scale)
{
    // 90 ticks of one stored pair replace every entry, so the image depends only on gr and rms.
    MeterPairs::store (state.grHistoryPair, gr, rms);
    for (int i = 0; i < 90; ++i)
        history.timerCallback();
    return render (history, scale);
}
} // namespace

TEST (GRHistory, TickTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Each row gives the stored pair, the tick count, the newest entries expected in each history
    // and the readout text.
    struct Row { const char* name; bool withState; float gr, rms; int ticks; float grEntry, levelEntry; const char* readout; };
    const Row rows[] = {
        { "RMS 1.0 is 0 dB", true, 0.0f, 1.0f, 1, 0.0f, 0.0f, "GR 0.0 dB" },
        { "RMS 0.01 is -40 dB", true, 0.0f, 0.01f, 1, 0.0f, -40.0f, "GR 0.0 dB" },
        { "RMS 0.001 is floored at -40 dB", true, 0.0f, 0.001f, 1, 0.0f, -40.0f, "GR 0.0 dB" },
        { "RMS 2.0 is stored above the plot", true, 0.0f, 2.0f, 1, 0.0f, 6.0206f, "GR 0.0 dB" },
        { "GR 20 dB for 90 ticks", true, 20.0f, 0.1f, 90, 20.0f, -20.0f, "GR -20.0 dB" },
        { "negative GR is stored as 0", true, -3.0f, 0.0f, 1, 0.0f, -40.0f, "GR 0.0 dB" },
        { "GR 0.05 dB reads as none", true, 0.05f, 0.0f, 1, 0.05f, -40.0f, "GR 0.0 dB" },
        { "GR 0.06 dB reads -0.1", true, 0.06f, 0.0f, 1, 0.06f, -40.0f, "GR -0.1 dB" },
        { "GR 55 dB is stored as it is", true, 55.0f, 0.0f, 1, 55.0f, -40.0f, "GR -55.0 dB" },
        { "no MeterState records silence", false, 12.0f, 1.0f, 3, 0.0f, -40.0f, "GR 0.0 dB" },
        { "NaN reads as no reduction and silence", true, nan, nan, 1, 0.0f, -40.0f, "GR 0.0 dB" },
        { "infinity reads as 40 dB and +40 dBFS", true, inf, inf, 1, 40.0f, 40.0f, "GR -40.0 dB" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Rows without state pass a null MeterState, and the display then records silence on every
        // tick.
        auto state = row.withState ? makeMeterState() : nullptr;
        GRHistoryDisplay history (state);

        if (state != nullptr)
            MeterPairs::store (state->grHistoryPair, row.gr, row.rms);

        for (int i = 0; i < row.ticks; ++i)
            history.timerCallback();

        // back() is the newest entry.
        EXPECT_FLOAT_EQ (history.grHistoryDb.back(), row.grEntry);
        EXPECT_NEAR (history.levelHistoryDb.back(), row.levelEntry, 1e-3f);
        EXPECT_EQ (history.getValueText(), row.readout);

        // Older entries keep the start values until shifted out.
        const int untouched = GRHistoryDisplay::historyLength - row.ticks;
        // The start values are 0 dB of reduction and a level of -40. After 90 ticks (the GR 20
        // row) no untouched entry is left.
        if (untouched > 0)
        {
            EXPECT_EQ (history.grHistoryDb[(size_t) untouched - 1], 0.0f);
            EXPECT_EQ (history.levelHistoryDb[(size_t) untouched - 1], -40.0f);
        }
        else
        {
            EXPECT_EQ (history.grHistoryDb.front(), row.grEntry) << "every entry holds the value";
        }
    }
}

TEST (GRHistory, HistoriesShiftOneEntryPerTick)
{
    auto state = makeMeterState();
    GRHistoryDisplay history (state);

    for (int i = 1; i <= 5; ++i)
    {
        // Tick i stores a reduction of i dB. After five ticks, 1 to 5 sit in the last five slots,
        // oldest first.
        MeterPairs::store (state->grHistoryPair, (float) i, 0.0f);
        history.timerCallback();
    }

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (history.grHistoryDb[(size_t) (85 + i)], (float) (i + 1));
}

class GRHistoryRendering : public WithImageCache, public ::testing::WithParamInterface<float> {};

TEST_P (GRHistoryRendering, TracesOnTheGridAndReadoutColour)
{
    // The parameter is the render scale, 1 or 2.
    const float s = GetParam();
    auto state = makeMeterState();
    GRHistoryDisplay history (state);
    history.setSize (356, 252); // plot (27, 23, 324, 206)

    // The level trace (with 10 dB of reduction, whose trace lies at row 74.5) against a
    // reference at -20 dB (row 126): 0 dB on the top line (23), -40 dB
    // on the bottom line (229).
    for (const auto& [rms, row] : { std::pair { 1.0f, 23.0f }, std::pair { 0.01f, 229.0f }, std::pair { 0.001f, 229.0f } })
    {
        // Both renders carry 10 dB of reduction, so only the level trace differs between them. Its
        // mean row shows where the level is drawn.
        const auto image = renderSteady (history, *state, 10.0f, rms, s);
        const auto reference = renderSteady (history, *state, 10.0f, 0.1f, s);
        EXPECT_NEAR (meanDifferingRow (image, reference, s, 200.0f, 126.0f), row, 0.75f) << rms;
    }

    // 20 dB of reduction half-way down (row 126), the area tinted above it, not below.
    auto image = renderSteady (history, *state, 20.0f, 0.01f, s);
    // 20 dB of reduction is expected at row 126, halfway between the top line (23) and the bottom
    // line (229).
    EXPECT_NEAR (strongestRow (image, s, 200.0f, true), 126.0f * s, 1.0f * s);
    const auto above = image.getPixelAt ((int) (200 * s), (int) (80 * s));
    const auto below = image.getPixelAt ((int) (200 * s), (int) (170 * s));
    EXPECT_GT (above.getRed(), below.getRed() + 8) << "the area hangs from the top";

    // No reduction: the red trace on the top line, no area.
    image = renderSteady (history, *state, 0.0f, 0.01f, s);
    EXPECT_NEAR (strongestRow (image, s, 200.0f, true), 23.0f * s, 1.0f * s);
    // Without reduction the sample at row 80 is no redder than the area-free pixel below the 20 dB
    // trace.
    EXPECT_LE (image.getPixelAt ((int) (200 * s), (int) (80 * s)).getRed(), below.getRed());

    // 0.05 dB rounds to a 0.0 readout drawn dim. 0.06 dB rounds to -0.1 and is drawn red.
    for (const auto& [gr, colour] : { std::pair { 0.05f, ConsolePalette::dim }, std::pair { 0.06f, ConsolePalette::red } })
    {
        MeterPairs::store (state->grHistoryPair, gr, 0.0f);
        history.timerCallback();
        image = render (history, s);

        juce::Colour best = juce::Colours::black;
        // The brightest pixel in the strip above the plot, design rows 5 to 21, is taken as the
        // readout's ink.
        for (int y = (int) (5 * s); y < (int) (21 * s); ++y)
            for (int x = (int) (200 * s); x < (int) (346 * s); ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);

        EXPECT_LE (colourDistance (best, colour), 12) << gr << ": " << best.toDisplayString (true);
    }

    // The static layer must have been built only once over all the renders and ticks above.
    EXPECT_EQ (history.getStaticLayer().rebuildCount(), 1) << "frame, grid and titles drawn once";
}

INSTANTIATE_TEST_SUITE_P (Scales, GRHistoryRendering, ::testing::Values (1.0f, 2.0f));
