// Paint costs of the meters at 200 % into an ARGB image (the software renderer, as an X11
// window's backing store), the meter tick, and the VU's cache and shadow rebuilds.
#include "plugin/MeridanChannelProcessor.h"
#include "widgets/FilmstripCache.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRHistoryDisplay.h"
#include "widgets/meters/GRMeter.h"
#include "widgets/meters/MeterFeed.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Pixel scale for every canvas in this file: 2.0 is 200 %, so an 86 x 252 meter paints into a 172
// x 504 image.
constexpr float benchScale = 2.0f;

// Decibels to linear amplitude, for example -12 dB gives 10^(-0.6), about 0.251.
float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

// Moving stereo levels: a slow wobble with a peak now and then.
void publishMoving (MeterState& s, int tick)
{
    // The tick steps the phase by 0.37 radians, so the wobble stays in -1..1. Peaks swing between
    // -21 and -3 dB and RMS between -28 and -12 dB. The right input channel is always 0.8 of the
    // left.
    const float wobble = std::sin ((float) tick * 0.37f);
    const float peak = gainOf (-12.0f + 9.0f * wobble);
    const float rms = gainOf (-20.0f + 8.0f * wobble);
    s.numChannels = 2;
    MeterPairs::store (s.inputPeakPair, peak, peak * 0.8f);
    MeterPairs::store (s.inputRmsPair, rms, rms * 0.8f);
    MeterPairs::store (s.outputPeakPair, peak * 0.9f, peak * 0.7f);
    MeterPairs::store (s.outputRmsPair, rms * 0.9f, rms * 0.7f);
    // Gain reduction is passed straight through without gainOf: 1 to 11 on the left and 1 to 9 on
    // the right as the wobble moves.
    MeterPairs::store (s.grPair, 6.0f + 5.0f * wobble, 5.0f + 4.0f * wobble);
    // The history pair carries the gain-reduction figure first and the linear RMS level second.
    MeterPairs::store (s.grHistoryPair, 6.0f + 5.0f * wobble, rms);
}

struct Canvas
{
    juce::Image image;
    std::unique_ptr<juce::Graphics> g;

    // Sizes are given in component pixels and rounded up after scaling. The ARGB image is cleared
    // to transparent and uses the software renderer; 187 x 200 becomes 374 x 400.
    Canvas (int width, int height)
        : image (juce::Image::ARGB, (int) std::ceil ((float) width * benchScale), (int) std::ceil ((float) height * benchScale), true,
                 juce::SoftwareImageType())
    {
    }

    // A fresh context per paint, as a window repaint gets.
    void paint (juce::Component& c)
    {
        juce::Graphics graphics (image);
        // The transform lets the component paint in its own coordinates while filling the doubled
        // image.
        graphics.addTransform (juce::AffineTransform::scale (benchScale));
        c.paintEntireComponent (graphics, false);
    }
};

// One processor and one of each meter, all fed from the processor's meter state through
// feedMeters. The GUI initialiser is declared first, so JUCE is up before the components are built
// and is torn down only after they are destroyed.
struct Meters
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<FilmstripCacheImpl> cache = getSharedFilmstripCache();
    MeridanChannelProcessor processor;
    BarMeter inMeter { "IN", -60.0f, 6.0f };
    BarMeter outMeter { "OUT", -60.0f, 6.0f };
    GRMeter grMeter { "GR" };
    AnalogVU vu;
    int tickCount = 0;

    Meters()
    {
        // These sizes match the canvases the benchmarks create, so each image covers its component
        // exactly.
        inMeter.setSize (86, 252);
        outMeter.setSize (86, 252);
        grMeter.setSize (86, 252);
        vu.setSize (187, 200);
        // One tick before any benchmark loop, so the first timed paint already shows levels.
        tick();
    }

    void tick()
    {
        // Pre-increment makes tick numbers start at 1 and gives every call a new wobble phase.
        publishMoving (*processor.meterState, ++tickCount);
        feedMeters (*processor.meterState, processor.apvts, inMeter, outMeter, grMeter, &vu);
    }
};

void BM_BarMeterPaint (benchmark::State& state)
{
    Meters m;
    Canvas canvas (86, 252);

    for (auto _ : state)
    {
        // Timing pauses around the tick, so only the paint is measured.
        state.PauseTiming();
        m.tick();
        state.ResumeTiming();
        canvas.paint (m.inMeter);
    }
}
BENCHMARK (BM_BarMeterPaint)->Unit (benchmark::kMicrosecond);

void BM_GRMeterPaint (benchmark::State& state)
{
    Meters m;
    Canvas canvas (86, 252);

    for (auto _ : state)
    {
        state.PauseTiming();
        m.tick();
        state.ResumeTiming();
        canvas.paint (m.grMeter);
    }
}
BENCHMARK (BM_GRMeterPaint)->Unit (benchmark::kMicrosecond);

// One needle window with the lamp on, the needle moving every paint.
void BM_VuWindowPaintLampOn (benchmark::State& state)
{
    Meters m;
    // The first needle window of the VU is painted on its own, on a canvas sized to that layer.
    auto& layer = *m.vu.layers[0];
    Canvas canvas (layer.getWidth(), layer.getHeight());

    for (auto _ : state)
    {
        state.PauseTiming();
        m.tick();
        state.ResumeTiming();
        canvas.paint (layer);
    }

    // These counters report how many face/bezel cache rebuilds and shadow sprite rebuilds happened
    // over a run in which only the needle moved.
    state.counters["cacheRebuilds"] = layer.cacheRebuilds;
    state.counters["spriteRebuilds"] = m.vu.shadowSpriteRebuilds;
}
BENCHMARK (BM_VuWindowPaintLampOn)->Unit (benchmark::kMicrosecond);

void BM_GRHistoryPaint (benchmark::State& state)
{
    Meters m;
    // The history display reads the same meter state that tick writes.
    GRHistoryDisplay history (m.processor.meterState);
    history.setSize (356, 252);
    Canvas canvas (356, 252);

    // Ninety untimed steps fill the history first, so the timed paints draw an already advanced
    // trace.
    for (int i = 0; i < 90; ++i)
    {
        m.tick();
        history.timerCallback();
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        m.tick();
        history.timerCallback();
        state.ResumeTiming();
        canvas.paint (history);
    }
}
BENCHMARK (BM_GRHistoryPaint)->Unit (benchmark::kMicrosecond);

// The fallback face, a whole stereo meter redrawn every tick.
void BM_VectorVuPaint (benchmark::State& state)
{
    // Its own initialiser and cache handle let the override below be put in place before Meters
    // builds the VU.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cache = getSharedFilmstripCache();
    {
        // An empty image is stored under the bezel's name, under the cache lock, so the VU built
        // next paints its fallback face.
        const std::lock_guard<std::mutex> guard (cache->imagesLock);
        cache->images["vu_bezel_real.png"] = juce::Image();
    }

    {
        // The inner scope destroys the meters before the entry is erased, so the override lasts
        // exactly as long as this VU.
        Meters m;
        Canvas canvas (187, 200);

        for (auto _ : state)
        {
            state.PauseTiming();
            m.tick();
            state.ResumeTiming();
            canvas.paint (m.vu);
        }
    }

    const std::lock_guard<std::mutex> guard (cache->imagesLock);
    // Erasing the entry leaves the shared cache as other benchmarks in the process expect it.
    cache->images.erase ("vu_bezel_real.png");
}
BENCHMARK (BM_VectorVuPaint)->Unit (benchmark::kMicrosecond);

// The editor tick's meter steps, stereo, everything moving.
void BM_MeterTick (benchmark::State& state)
{
    Meters m;

    for (auto _ : state)
    {
        // Only publishing is untimed here, so the figure is feedMeters alone.
        state.PauseTiming();
        publishMoving (*m.processor.meterState, ++m.tickCount);
        state.ResumeTiming();
        feedMeters (*m.processor.meterState, m.processor.apvts, m.inMeter, m.outMeter, m.grMeter, &m.vu);
    }
}
BENCHMARK (BM_MeterTick)->Unit (benchmark::kMicrosecond);

// Rebuilding one window's face and bezel caches (after a source, lamp or size change).
void BM_VuWindowCacheRebuild (benchmark::State& state)
{
    Meters m;
    auto& layer = *m.vu.layers[0];
    Canvas canvas (layer.getWidth(), layer.getHeight());
    // One paint before the loop builds every cache, so each iteration measures a drop followed by
    // one full rebuild.
    canvas.paint (layer);

    for (auto _ : state)
    {
        layer.dropCaches();
        canvas.paint (layer);
    }
}
BENCHMARK (BM_VuWindowCacheRebuild)->Unit (benchmark::kMicrosecond);

// Computing the shared shadow sprite (after a change of pixel scale or needle length).
void BM_VuShadowSpriteRebuild (benchmark::State& state)
{
    Meters m;
    auto& layer = *m.vu.layers[0];
    Canvas canvas (layer.getWidth(), layer.getHeight());
    canvas.paint (layer);

    for (auto _ : state)
    {
        // Clearing the sprite forces the next paint to compute it again, while the layer's own
        // caches stay built.
        m.vu.shadowSprite = {};
        canvas.paint (layer);
    }
}
BENCHMARK (BM_VuShadowSpriteRebuild)->Unit (benchmark::kMicrosecond);
} // namespace
