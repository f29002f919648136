// Painting the switches and the equaliser display at 200 % into an ARGB image (the usual backing
// store of an X11 window), the display's spectrum tick and a curve redesign.

#include "plugin/MeridanChannelProcessor.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/FreqSwitch.h"
#include "widgets/controls/PushSelector.h"
#include "widgets/controls/SectionToggle.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Other work on the machine only ever adds time: the fastest of several repetitions is the figure
// to hold against a budget.
double fastest (const std::vector<double>& v)
{
    // The vector must not be empty, which five repetitions always ensure.
    return *std::min_element (v.begin(), v.end());
}

constexpr float scale = 2.0f;
constexpr int curveWidth = 420, curveHeight = 200;

// Maps a plain value through the parameter's range to 0..1 and sets it with host notification; the
// id must name an existing parameter.
void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

struct Canvas
{
    // The image is sized from the component's current bounds, so the component has to be sized
    // before the canvas is made.
    explicit Canvas (juce::Component& c)
        : image (juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale), (int) std::ceil ((float) c.getHeight() * scale), true)
    {
    }

    void paint (juce::Component& c)
    {
        // A new context per paint, as a window repaint gets.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }

    juce::Image image;
};

// Output: noise and two tones; Bloom: quiet harmonics. Moves on every call, as a playing track does.
void feedRings (MeterState& meters, int samples, int& phase)
{
    // Seeding from the running phase gives new noise on every call while keeping whole runs
    // repeatable.
    juce::Random random (phase);
    for (int i = 0; i < samples; ++i, ++phase)
    {
        // The phase counts samples at 48 kHz. The output carries tones at 110 and 1760 Hz over
        // noise, and Bloom carries a 330 Hz tone at 0.01.
        const double t = phase / 48000.0;
        const float output = 0.2f * (random.nextFloat() * 2.0f - 1.0f) + 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                             + 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
        const float bloom = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
        // Each ring advances through its own index, one sample at a time.
        MeterRing::append (meters.outputScope, meters.outputScopeIndex, output);
        MeterRing::append (meters.bloomScope, meters.bloomScopeIndex, bloom);
    }
}

// A processor set to a fixed EQ with a display reading its own separate meter state. The timer is
// stopped, so the display only ticks when it is called.
struct CurveRig
{
    CurveRig()
    {
        auto& tree = processor.apvts;
        setPlain (tree, "lfGain", 4.0f);
        setPlain (tree, "mfGain", -5.0f);
        setPlain (tree, "mfFreq", 1800.0f);
        setPlain (tree, "hfGain", 3.0f);
        setPlain (tree, "hpfFreq", 60.0f);
        setPlain (tree, "lpfFreq", 15000.0f);
        // The sample rate is set before any spectrum tick reads the rings.
        meters->sampleRate = 48000.0;
        display.setSize (curveWidth, curveHeight);
        display.stopTimer();
        // The ring is filled once, then fifteen rounds of 1584 samples (33 ms at 48 kHz) each get
        // a tick, so the smoothing has run fifteen updates before timing.
        feedRings (*meters, MeterState::ringSize, phase);
        for (int i = 0; i < 15; ++i)
        {
            feedRings (*meters, 1584, phase);
            display.timerCallback();
        }
    }

    MeridanChannelProcessor processor;
    std::shared_ptr<MeterState> meters = makeMeterState();
    // Declared after processor and meters, both of which it takes in its constructor.
    EQCurveDisplay display { processor.apvts, meters };
    int phase = 0;
};
} // namespace

// One selector: paid only when what it shows changed.
static void SelectorPaint200 (benchmark::State& state)
{
    MeridanChannelProcessor processor;
    PushSelector selector (processor.apvts, "bloomMode", { "OFF", "AIR", "BODY" }, ConsolePalette::accent, 11.0f,
                           { bloomOffColour, bloomAirColour, bloomBodyColour });
    selector.setSize (150, 26);
    // With the timer stopped, nothing repaints or updates between the explicit paints.
    selector.stopTimer();
    Canvas canvas (selector);
    // Each of the three items is drawn once before timing.
    for (int item = 0; item < 3; ++item)
    {
        setPlain (processor.apvts, "bloomMode", (float) item);
        canvas.paint (selector);
    }

    // Every paint shows a new selection, as after an automation step or a click.
    int item = 0;
    for (auto _ : state)
    {
        // Cycles through 1, 2, 0 and so on, so every paint shows a different item than the last.
        item = (item + 1) % 3;
        // The raw value is written with no notification, so the paint itself has to notice the
        // change.
        processor.apvts.getRawParameterValue ("bloomMode")->store ((float) item);
        canvas.paint (selector);
    }
}
// Five repetitions, with the minimum added to the reported statistics.
BENCHMARK (SelectorPaint200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

static void FreqSwitchPaint200 (benchmark::State& state)
{
    MeridanChannelProcessor processor;
    FreqSwitch freq (processor.apvts, "lfFreqHi", "60", "150", "LF FREQ");
    freq.setSize (70, 44);
    freq.stopTimer();
    Canvas canvas (freq);

    // Nothing changes between paints, so this is the cost of a steady redraw.
    for (auto _ : state)
        canvas.paint (freq);
}
BENCHMARK (FreqSwitchPaint200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

static void SlideTogglePaint200 (benchmark::State& state)
{
    MeridanChannelProcessor processor;
    SectionToggle toggle (processor.apvts, "eqOn", ConsolePalette::accent, "", false, false, true);
    toggle.setSize (40, 20);
    toggle.stopTimer();
    Canvas canvas (toggle);

    for (auto _ : state)
        canvas.paint (toggle);
}
BENCHMARK (SlideTogglePaint200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// The display as a tick leaves it: spectra moved, design and static layer kept.
static void CurvePaintWithSpectra200 (benchmark::State& state)
{
    CurveRig rig;
    Canvas canvas (rig.display);
    // The first paint, outside the loop, builds whatever the display keeps between paints.
    canvas.paint (rig.display);

    for (auto _ : state)
        canvas.paint (rig.display);
}
BENCHMARK (CurvePaintWithSpectra200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// Panel, grids and curve alone (no MeterState, so no spectra).
static void CurvePaintWithoutSpectra200 (benchmark::State& state)
{
    MeridanChannelProcessor processor;
    setPlain (processor.apvts, "mfGain", -5.0f);
    // A null meter state means the display has no rings to read.
    EQCurveDisplay display (processor.apvts, nullptr);
    display.setSize (curveWidth, curveHeight);
    display.stopTimer();
    Canvas canvas (display);

    for (auto _ : state)
        canvas.paint (display);
}
BENCHMARK (CurvePaintWithoutSpectra200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// Reference for the savings: the same picture drawn the plain way, through the display's public
// geometry, with nothing kept between paints (texts laid out, strokes traced and the response
// evaluated per column at every paint).
static void CurvePaintDrawnStraight200 (benchmark::State& state)
{
    CurveRig rig;
    auto& d = rig.display;
    // A plain image of 840 x 400, the same size as a Canvas would make, drawn into directly rather
    // than through the component.
    juce::Image image (juce::Image::ARGB, (int) (curveWidth * scale), (int) (curveHeight * scale), true);
    const float w = (float) curveWidth, h = (float) curveHeight;
    const float pw = d.getPlotWidth(), ph = d.getPlotHeight();
    // One path point per plot pixel column plus one, with at least 2 columns.
    const int n = std::max ((int) pw, 2);

    // Points start at the plot origin x = 28 and step by one pixel. The fill closes along the
    // plot's bottom edge, y = 12 + ph.
    const auto spectrumPath = [&] (const float* db, juce::Path& line, juce::Path& fill) {
        line.clear();
        for (int j = 0; j <= n; ++j)
        {
            // Each column is mapped to a spectrum bin, and that bin's level to a y position.
            const float y = d.yForSpectrumDb (db[d.binForX (28.0f + (float) j)]);
            if (j == 0)
                line.startNewSubPath (28.0f, y);
            else
                line.lineTo (28.0f + (float) j, y);
        }
        fill = line;
        fill.lineTo (28.0f + pw, 12.0f + ph);
        fill.lineTo (28.0f, 12.0f + ph);
        fill.closeSubPath();
    };

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colour (0xff0a0c0f));
        g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 4.0f);
        g.setColour (juce::Colour (0xff34383f));
        g.drawRoundedRectangle (2.5f, 2.5f, w - 5.0f, h - 5.0f, 4.0f, 1.0f);

        g.setFont (makeFont (9.0f, false));
        // Ten frequency grid lines, each snapped down to a whole pixel, with a label centred under
        // the plot.
        for (const auto& [hz, label] : { std::pair { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" },
                                         { 500.0f, "500" }, { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" },
                                         { 10000.0f, "10k" }, { 20000.0f, "20k" } })
        {
            const float x = d.xForFrequency (hz);
            g.setColour (ConsolePalette::line);
            g.fillRect (juce::Rectangle<float> ((float) (int) x, 12.0f, 1.0f, ph));
            g.setColour (ConsolePalette::dim);
            g.drawText (label, juce::Rectangle<float> (x - 16.0f, 12.0f + ph + 1.0f, 32.0f, 12.0f), juce::Justification::centred, true);
        }
        g.setColour (ConsolePalette::text);
        g.setFont (makeFont (10.0f, true));
        g.drawText ("EQ CURVE", juce::Rectangle<float> (4.0f, h - 16.0f, w - 8.0f, 12.0f), juce::Justification::centred, true);
        g.setFont (makeFont (9.0f, false));
        // Gain grid lines every 6 dB from -12 to +12; the 0 dB line is drawn brighter.
        for (const int gain : { -12, -6, 0, 6, 12 })
        {
            const float y = d.yForCurveDb ((float) gain);
            g.setColour (gain == 0 ? ConsolePalette::line.brighter (0.3f) : ConsolePalette::line);
            g.fillRect (juce::Rectangle<float> (28.0f, (float) (int) y, pw, 1.0f));
            g.setColour (ConsolePalette::dim);
            g.drawText ((gain > 0 ? "+" : "") + juce::String (gain), juce::Rectangle<float> (5.0f, y - 6.0f, 20.0f, 12.0f),
                        juce::Justification::centredRight, true);
        }

        juce::Path line, fill;
        spectrumPath (d.getOutputSpectrumDb(), line, fill);
        g.setColour (ConsolePalette::steelBlue.withAlpha ((juce::uint8) 31));
        g.fillPath (fill);
        g.setColour (ConsolePalette::steelBlue.withAlpha ((juce::uint8) 115));
        g.strokePath (line, juce::PathStrokeType (1.0f));
        spectrumPath (d.getBloomSpectrumDb(), line, fill);
        g.setColour (ConsolePalette::amber.withAlpha ((juce::uint8) 36));
        g.fillPath (fill);
        g.setColour (ConsolePalette::amber.withAlpha ((juce::uint8) 140));
        g.strokePath (line, juce::PathStrokeType (1.2f));

        line.clear();
        for (int j = 0; j <= n; ++j)
        {
            const float x = 28.0f + (float) j;
            const float y = d.yForCurveDb (d.getResponseDb (d.frequencyForX (x)));
            if (j == 0)
                line.startNewSubPath (x, y);
            else
                line.lineTo (x, y);
        }
        fill = line;
        // The curve's fill closes at the plot's mid-height, 12 + ph / 2, rather than at its
        // bottom.
        fill.lineTo (28.0f + pw, 12.0f + ph * 0.5f);
        fill.lineTo (28.0f, 12.0f + ph * 0.5f);
        fill.closeSubPath();
        g.setColour (ConsolePalette::accent.withAlpha ((juce::uint8) 31));
        g.fillPath (fill);
        g.setColour (ConsolePalette::accent);
        g.strokePath (line, juce::PathStrokeType (2.0f));

        // Handles for bands 1 to 3, each drawn as three concentric discs 8, 6 and 3 px across.
        for (int band = 1; band <= 3; ++band)
        {
            const auto p = d.getHandlePosition (band);
            g.setColour (ConsolePalette::panel);
            g.fillEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
            g.setColour (ConsolePalette::accent);
            g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
            g.setColour (ConsolePalette::text);
            g.fillEllipse (p.x - 1.5f, p.y - 1.5f, 3.0f, 3.0f);
        }
    }
}
BENCHMARK (CurvePaintDrawnStraight200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// The same with every kept layer and path dropped first: what drawing it straight costs.
static void CurvePaintLayoutsRebuilt200 (benchmark::State& state)
{
    CurveRig rig;
    Canvas canvas (rig.display);

    for (auto _ : state)
    {
        // resized is called with no change of size, only so that the kept layers are dropped
        // before every paint.
        rig.display.resized();
        canvas.paint (rig.display);
    }
}
BENCHMARK (CurvePaintLayoutsRebuilt200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// While a handle is dragged: one redesign and a new curve path per paint.
static void CurvePaintWhileDragging200 (benchmark::State& state)
{
    CurveRig rig;
    Canvas canvas (rig.display);
    float gain = 0.0f;

    for (auto _ : state)
    {
        // The gain steps by 0.1 from 0 until it passes 11, then jumps to -12, so every paint shows
        // a new value.
        gain = gain > 11.0f ? -12.0f : gain + 0.1f;
        rig.processor.apvts.getRawParameterValue ("mfGain")->store (gain);
        canvas.paint (rig.display);
    }
}
BENCHMARK (CurvePaintWhileDragging200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// Two 2048-point magnitude spectra and their smoothing (the repaint is a no-op off screen).
static void CurveTick (benchmark::State& state)
{
    CurveRig rig;
    for (auto _ : state)
        rig.display.timerCallback();
}
BENCHMARK (CurveTick)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// One redesign: tolerance, three table lookups, fifteen sections and both filters.
static void CurveRedesign (benchmark::State& state)
{
    // The design is exercised without any component or processor.
    EqCurveDesign design;
    EqCurveInputs in;
    in.lfGain = 3.0f;
    in.mfFreq = 1500.0f;
    in.hfGain = -2.0f;
    in.hpfFreq = 80.0f;
    in.lpfFreq = 12000.0f;
    in.tmtChannel = 17.0f;
    in.eqOn = true;

    for (auto _ : state)
    {
        // mfGain starts from the inputs' default and steps by 0.1, wrapping to -12 above 11, so
        // every update sees a changed input.
        in.mfGain = in.mfGain > 11.0f ? -12.0f : in.mfGain + 0.1f;
        benchmark::DoNotOptimize (design.update (in));
    }
}
BENCHMARK (CurveRedesign)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);
