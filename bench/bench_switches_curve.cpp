// Painting the switches and the equaliser display at 200 % into an ARGB image (the usual backing
// store of an X11 window), the display's spectrum tick and a curve redesign.

#include "engine/MeridanChannelProcessor.h"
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
    return *std::min_element (v.begin(), v.end());
}

constexpr float scale = 2.0f;
constexpr int curveWidth = 420, curveHeight = 200;

void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

struct Canvas
{
    explicit Canvas (juce::Component& c)
        : image (juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale), (int) std::ceil ((float) c.getHeight() * scale), true)
    {
    }

    void paint (juce::Component& c)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }

    juce::Image image;
};

// Output: noise and two tones; Bloom: quiet harmonics. Moves on every call, as a playing track does.
void feedRings (MeterState& meters, int samples, int& phase)
{
    juce::Random random (phase);
    for (int i = 0; i < samples; ++i, ++phase)
    {
        const double t = phase / 48000.0;
        const float output = 0.2f * (random.nextFloat() * 2.0f - 1.0f) + 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                             + 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
        const float bloom = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
        MeterRing::append (meters.outputScope, meters.outputScopeIndex, output);
        MeterRing::append (meters.bloomScope, meters.bloomScopeIndex, bloom);
    }
}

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
        meters->sampleRate = 48000.0;
        display.setSize (curveWidth, curveHeight);
        display.stopTimer();
        feedRings (*meters, MeterState::ringSize, phase);
        for (int i = 0; i < 15; ++i)
        {
            feedRings (*meters, 1584, phase);
            display.timerCallback();
        }
    }

    MeridanChannelProcessor processor;
    std::shared_ptr<MeterState> meters = makeMeterState();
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
    selector.stopTimer();
    setPlain (processor.apvts, "bloomMode", 1.0f);
    Canvas canvas (selector);

    for (auto _ : state)
        canvas.paint (selector);
}
BENCHMARK (SelectorPaint200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

static void FreqSwitchPaint200 (benchmark::State& state)
{
    MeridanChannelProcessor processor;
    FreqSwitch freq (processor.apvts, "lfFreqHi", "60", "150", "LF FREQ");
    freq.setSize (70, 44);
    freq.stopTimer();
    Canvas canvas (freq);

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
    EQCurveDisplay display (processor.apvts, nullptr);
    display.setSize (curveWidth, curveHeight);
    display.stopTimer();
    Canvas canvas (display);

    for (auto _ : state)
        canvas.paint (display);
}
BENCHMARK (CurvePaintWithoutSpectra200)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);

// The same with every kept layer and path dropped first: what drawing it straight costs.
static void CurvePaintLayoutsRebuilt200 (benchmark::State& state)
{
    CurveRig rig;
    Canvas canvas (rig.display);

    for (auto _ : state)
    {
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
        in.mfGain = in.mfGain > 11.0f ? -12.0f : in.mfGain + 0.1f;
        benchmark::DoNotOptimize (design.update (in));
    }
}
BENCHMARK (CurveRedesign)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ComputeStatistics ("min", fastest);
