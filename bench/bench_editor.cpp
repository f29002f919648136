// Opening the console editor: construction and the first full paint at 100 % and 200 %, the first
// open in a process (which decodes the embedded images) and a later one (images cached).
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "widgets/FilmstripCache.h"

#include <benchmark/benchmark.h>

namespace
{
void openEditor (benchmark::State& state, bool imagesCached)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const int scale = (int) state.range (0);
    std::shared_ptr<FilmstripCacheImpl> keep;
    if (imagesCached)
    {
        // Another instance (or an earlier open) has decoded the images.
        keep = getSharedFilmstripCache();
        MeridanChannelProcessor processor;
        MeridanChannelEditor editor (processor);
    }

    for (auto _ : state)
    {
        MeridanChannelProcessor processor;
        processor.uiScalePct = scale;
        MeridanChannelEditor editor (processor);
        editor.timerCallback();
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void EditorFirstOpen (benchmark::State& state) { openEditor (state, false); }
void EditorLaterOpen (benchmark::State& state) { openEditor (state, true); }
} // namespace

BENCHMARK (EditorFirstOpen)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (EditorLaterOpen)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
