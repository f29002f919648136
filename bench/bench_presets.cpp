// The preset list as the editor builds it at every open, with 1000 user files in the folder, and
// one user preset load (read check, parse, clean tree, state replaced).
#include "editor/TolvaToolbar.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <benchmark/benchmark.h>

namespace
{
// The processor's current state as XML text with the preset name property removed. Every user file
// gets this same body.
juce::String savedPresetText (MeridanChannelProcessor& p)
{
    auto copy = p.apvts.copyState();
    copy.removeProperty ("tolvaPresetName", nullptr);
    return copy.createXml()->toString();
}

struct PresetBench
{
    explicit PresetBench (int userFiles)
    {
        const auto text = savedPresetText (processor);
        // Zero-padding to four digits gives "User Preset 0000" to "User Preset 0999", which sort
        // in number order as text.
        for (int i = 0; i < userFiles; ++i)
            folder.writeFile ("User Preset " + juce::String (i).paddedLeft ('0', 4), text);

        // The toolbar is built only after the files are written, so its preset manager finds the
        // folder already full.
        toolbar = std::make_unique<TolvaToolbar> (processor.apvts, processor, processor.meterState);
    }

    // Members are built in declaration order, GUI initialiser first, before the constructor body
    // runs and uses the processor and the folder.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryPresetFolder folder;
    MeridanChannelProcessor processor;
    std::unique_ptr<TolvaToolbar> toolbar;
};

void BM_PresetListWithUserFiles (benchmark::State& state)
{
    PresetBench bench ((int) state.range (0));
    auto& manager = bench.toolbar->getPresetManager();

    for (auto _ : state)
    {
        manager.rebuildPresetList();
        benchmark::DoNotOptimize (manager.getPresets().data());
    }

    // Items are user files, so throughput reads as files listed per second.
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_PresetListWithUserFiles)->Arg (1000)->Unit (benchmark::kMillisecond);

void BM_UserPresetLoad (benchmark::State& state)
{
    PresetBench bench (1);
    auto& manager = bench.toolbar->getPresetManager();
    // Each iteration loads the last entry of the list as it stands after construction.
    const int index = (int) manager.getPresets().size() - 1;

    for (auto _ : state)
        manager.loadPreset (index);
}
BENCHMARK (BM_UserPresetLoad)->Unit (benchmark::kMicrosecond);
} // namespace
