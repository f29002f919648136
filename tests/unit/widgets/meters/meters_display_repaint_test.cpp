// The rack displays repaint only the areas that changed: tick after tick with one thing moving
// (the reduction trace of the history with the level held still, one spectrum peak of the curve
// sliding along), every pixel that differs between the paints before and after the tick lies
// inside the union of the rectangles the display asked to repaint, at 100 %, 150 % and 200 %.
#include "tests/support/ParameterHost.h"
#include "tests/support/RepaintRecorder.h"
#include "tests/unit/widgets/meters/MeterTestSupport.h"
#include "widgets/meters/EQCurveDisplay.h"
#include "widgets/meters/GRHistoryDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace MeterTest;

namespace
{
// Holds a display at its origin; the recorder on the holder sees every repaint the display asks
// for, in the display's coordinates.
struct DisplayHolder
{
    explicit DisplayHolder (juce::Component& display)
    {
        recorder = new RepaintRecorder();
        holder.setCachedComponentImage (recorder);
        holder.setSize (display.getWidth(), display.getHeight());
        holder.addAndMakeVisible (display);
        display.setTopLeftPosition (0, 0);
        holder.setVisible (true);
    }

    ~DisplayHolder()
    {
        holder.removeAllChildren();
        holder.setCachedComponentImage (nullptr);
    }

    juce::Component holder;
    RepaintRecorder* recorder = nullptr;
};

struct TickOutcome
{
    int changed = 0;          // pixels that differ between the paints before and after
    int outside = 0;          // of these, pixels no repainted area reaches
    juce::Point<int> firstOutside;
    bool repaintedAll = false; // the tick asked for the whole display
};

// Paints the display at a scale, runs one tick, paints it again and compares.
TickOutcome tickAndCompare (juce::Component& display, RepaintRecorder& recorder, float scale, const std::function<void()>& tick)
{
    const auto before = render (display, scale);
    recorder.clear();
    tick();
    const auto after = render (display, scale);

    TickOutcome outcome;
    outcome.repaintedAll = recorder.covers (display.getLocalBounds());

    // The physical pixels the window would repaint for the areas asked for.
    juce::RectangleList<int> physical;
    for (const auto& r : recorder.areas)
        physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());

    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
            {
                ++outcome.changed;
                if (! physical.containsPoint (juce::Point<int> (x, y)))
                {
                    if (outcome.outside == 0)
                        outcome.firstOutside = { x, y };
                    ++outcome.outside;
                }
            }

    return outcome;
}

// Writes a sine of the given frequency and amplitude into a whole ring.
void fillRing (std::array<std::atomic<float>, MeterState::ringSize>& ring, std::atomic<int32_t>& index, double hz,
               float amplitude)
{
    for (int i = 0; i < MeterState::ringSize; ++i)
        ring[(size_t) i].store (amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
    index.store (0);
}

void expectOnlyRepaintedAreasChanged (const std::vector<TickOutcome>& outcomes, float scale)
{
    int changedTicks = 0;
    for (size_t t = 0; t < outcomes.size(); ++t)
    {
        const auto& o = outcomes[t];
        SCOPED_TRACE ("tick " + std::to_string (t));
        EXPECT_FALSE (o.repaintedAll) << "the tick repainted the whole display";
        EXPECT_EQ (o.outside, 0) << o.outside << " of " << o.changed << " changed pixels lie outside the repainted areas, first at "
                                 << o.firstOutside.toString() << " (" << scale << "x)";
        changedTicks += o.changed > 0 ? 1 : 0;
    }
    EXPECT_GE (changedTicks, (int) outcomes.size() - 1) << "hardly anything moved";
}
} // namespace

class DisplayRepaintAreas : public WithImageCache, public ::testing::WithParamInterface<float> {};

// The reduction swells and falls back while the input level stays at -20 dB: the level trace lies
// still across the plot, and only the red trace, its area and the readout move.
TEST_P (DisplayRepaintAreas, HistoryWithOnlyTheReductionMoving)
{
    const float scale = GetParam();
    auto state = makeMeterState();
    GRHistoryDisplay history (state);
    history.setSize (356, 252);
    DisplayHolder holder (history);

    const float levelRms = 0.1f;
    MeterPairs::store (state->grHistoryPair, 0.0f, levelRms);
    for (int i = 0; i < GRHistoryDisplay::historyLength; ++i)
        history.timerCallback();
    render (history, scale);

    // A burst of reduction shaped like a compressor's, then quiet again: every tick moves the
    // trace where the burst lies, the rest of the history stays flat on the top line.
    const float reduction[] = { 0.0f, 3.0f, 9.0f, 14.0f, 12.5f, 10.0f, 7.5f, 5.0f, 3.0f, 1.5f, 0.5f, 0.0f,
                                0.0f, 0.0f, 22.0f, 22.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::vector<TickOutcome> outcomes;
    for (const float gr : reduction)
        outcomes.push_back (tickAndCompare (history, *holder.recorder, scale, [&] {
            MeterPairs::store (state->grHistoryPair, gr, levelRms);
            history.timerCallback();
        }));

    EXPECT_NEAR (history.levelHistoryDb.front(), -20.0f, 1.0e-3f) << "the level moved";
    expectOnlyRepaintedAreasChanged (outcomes, scale);
}

// One sine whose frequency moves every tick: one spectrum's peak moves along the plot, the curve,
// the handles and the other spectrum (silent, on the floor) stay as they are. Low, the peak spans
// several columns and slides by a ratio; high, where a column holds several bins, it is a spike
// one column wide that steps one column every third tick (it takes two to rise into view), across
// the edges of the display's strips. The Bloom spectrum's line is the thicker one.
TEST_P (DisplayRepaintAreas, CurveWithOneMovingSpectrumPeak)
{
    const float scale = GetParam();

    struct Peak
    {
        const char* name;
        bool bloom; // the peak is in the Bloom ring, else in the output ring
        std::function<double (EQCurveDisplay&, int)> hz; // the frequency at tick t (0: before the test)
        int ticks;
    };
    const double binWidth = 48000.0 / 2048.0;
    const Peak peaks[] = {
        { "an output peak sliding up from 700 Hz", false, [] (EQCurveDisplay&, int t) { return 700.0 * std::pow (1.08, t); }, 12 },
        { "an output spike stepping a column every third tick near 8 kHz", false,
          [binWidth] (EQCurveDisplay& c, int t) { return binWidth * c.binForX (28.0f + 470.0f + (float) ((t + 2) / 3)); }, 45 },
        { "a Bloom peak sliding down from 3 kHz", true, [] (EQCurveDisplay&, int t) { return 3000.0 / std::pow (1.08, t); }, 12 },
    };

    for (const auto& peak : peaks)
    {
        SCOPED_TRACE (peak.name);
        ParameterHost host;
        auto state = makeMeterState();
        state->sampleRate = 48000.0;
        EQCurveDisplay curve (host.apvts, state);
        curve.setSize (589, 252);
        DisplayHolder holder (curve);

        // The peak settles where it starts, painted at this scale.
        auto& ring = peak.bloom ? state->bloomScope : state->outputScope;
        auto& index = peak.bloom ? state->bloomScopeIndex : state->outputScopeIndex;
        fillRing (ring, index, peak.hz (curve, 0), 0.5f);
        for (int i = 0; i < 40; ++i)
            curve.timerCallback();
        render (curve, scale);
        curve.timerCallback();
        render (curve, scale);

        std::vector<TickOutcome> outcomes;
        for (int t = 1; t <= peak.ticks; ++t)
            outcomes.push_back (tickAndCompare (curve, *holder.recorder, scale, [&] {
                fillRing (ring, index, peak.hz (curve, t), 0.5f);
                curve.timerCallback();
            }));

        expectOnlyRepaintedAreasChanged (outcomes, scale);
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, DisplayRepaintAreas, ::testing::Values (1.0f, 1.5f, 2.0f));
