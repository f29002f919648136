// Knob painting as the editor does it at 200 %: into an ARGB image (the X11 window's backing
// store), in strip and vector mode; the first paint at a new scale (shadow and frame
// pre-shrinking); the legal-step search; and the frame cache's memory once every page knob has
// been swept through all its frames.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "widgets/ConsoleLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
struct KnobBench
{
    explicit KnobBench (const char* id, bool vector = false)
    {
        if (vector)
            for (auto* strip : { &lnf.mainStrip, &lnf.gainStrip, &lnf.freqStrip, &lnf.otherStrip })
            {
                strip->image = {};
                strip->frameHeight = 0;
            }

        knob = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
        knob->setLookAndFeel (&lnf);
        knob->setSize (86, 86);
    }

    ~KnobBench() { knob->setLookAndFeel (nullptr); }

    void paint (juce::Image& target, float scale)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob->paintEntireComponent (g, false);
    }

    void setProportion (double proportion)
    {
        knob->slider.setValue (knob->slider.proportionOfLengthToValue (proportion), juce::dontSendNotification);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    MeridanChannelProcessor processor;
    ConsoleLookAndFeel lnf;
    std::unique_ptr<LabeledKnob> knob;
};

// Steady state: every frame already cut, the knob moved between paints.
void paintKnob (benchmark::State& state, bool vector)
{
    KnobBench bench ("hfGain", vector);
    const float scale = 2.0f;
    juce::Image target (juce::Image::ARGB, 172, 172, true);

    for (int frame = 0; frame < 150; ++frame)
    {
        bench.setProportion ((frame + 0.5) / 150.0);
        bench.paint (target, scale);
    }

    int frame = 0;
    for (auto _ : state)
    {
        bench.setProportion ((frame + 0.5) / 150.0);
        bench.paint (target, scale);
        benchmark::DoNotOptimize (target.getPixelData());
        frame = (frame + 7) % 150;
    }
}

void BM_KnobPaint200Strip (benchmark::State& state)  { paintKnob (state, false); }
void BM_KnobPaint200Vector (benchmark::State& state) { paintKnob (state, true); }

// The first paint after the display scale changed: the shadow is computed and the frame shrunk.
void BM_KnobFirstPaintAtNewScale (benchmark::State& state)
{
    KnobBench bench ("lfGain");
    const auto scale = (float) state.range (0) / 100.0f;
    juce::Image target (juce::Image::ARGB, juce::roundToInt (86 * scale), juce::roundToInt (86 * scale), true);
    bench.setProportion (0.5);

    for (auto _ : state)
    {
        state.PauseTiming();
        bench.lnf.shadowCache.clear();
        bench.lnf.gainStrip.frames.clear();
        state.ResumeTiming();

        bench.paint (target, scale);
        benchmark::DoNotOptimize (target.getPixelData());
    }
}

void BM_NextLegalValueLowPass (benchmark::State& state)
{
    KnobBench bench ("lpfFreq");
    auto& slider = bench.knob->slider;
    slider.setValue (19000.0, juce::dontSendNotification);

    int direction = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (slider.nextLegalValue (direction));
        direction = -direction;
    }
}

// Frame-cache memory with all fifteen page knobs swept through their 150 frames at 100 % and
// 200 %, reported as counters (bytes of cut frames; the decoded strips are not counted).
void BM_FrameCacheMemoryAfterSweep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MeridanChannelProcessor processor;
    ConsoleLookAndFeel lnf;
    std::vector<std::unique_ptr<LabeledKnob>> knobs;

    for (const auto& settings : PageKnobs::all())
    {
        knobs.push_back (PageKnobs::make (processor.apvts, settings));
        knobs.back()->setLookAndFeel (&lnf);
        knobs.back()->setSize (86, 86);
    }

    const auto frameBytes = [&lnf]
    {
        return (double) (lnf.mainStrip.frameMemoryBytes() + lnf.gainStrip.frameMemoryBytes()
                         + lnf.freqStrip.frameMemoryBytes() + lnf.otherStrip.frameMemoryBytes());
    };

    const auto sweep = [&knobs] (float scale)
    {
        juce::Image target (juce::Image::ARGB, juce::roundToInt (86 * scale), juce::roundToInt (86 * scale), true);
        for (auto& knob : knobs)
            for (int frame = 0; frame < 150; ++frame)
            {
                knob->slider.setValue (knob->slider.proportionOfLengthToValue ((frame + 0.5) / 150.0), juce::dontSendNotification);
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (scale));
                knob->paintEntireComponent (g, false);
            }
    };

    double at100 = 0, both = 0;
    for (auto _ : state)
    {
        for (auto* strip : { &lnf.mainStrip, &lnf.gainStrip, &lnf.freqStrip, &lnf.otherStrip })
            strip->frames.clear();

        sweep (1.0f);
        at100 = frameBytes();
        sweep (2.0f);
        both = frameBytes();
    }

    state.counters["frameCacheMiB_100"] = at100 / (1024.0 * 1024.0);
    state.counters["frameCacheMiB_200"] = (both - at100) / (1024.0 * 1024.0);
    state.counters["frameCacheMiB_both"] = both / (1024.0 * 1024.0);
    state.counters["shadowImages"] = (double) lnf.shadowCache.size();

    for (auto& knob : knobs)
        knob->setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (BM_KnobPaint200Strip)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobPaint200Vector)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobFirstPaintAtNewScale)->Arg (100)->Arg (125)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_NextLegalValueLowPass)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_FrameCacheMemoryAfterSweep)->Iterations (1)->Unit (benchmark::kMillisecond);
