#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorSettings.h"

#include <benchmark/benchmark.h>

namespace
{
// A value-tree stream of `nodes` nodes with `propertiesPerNode` distinct three-character
// property names each (void values): 51 x 4096 is just under 1 MiB.
juce::MemoryBlock manyDistinctNames (int nodes, int propertiesPerNode)
{
    juce::MemoryOutputStream out;
    int name = 0;

    auto node = [&] (const char* type, int children)
    {
        out.writeString (type);
        out.writeCompressedInt (propertiesPerNode);

        for (int i = 0; i < propertiesPerNode; ++i, ++name)
        {
            const char n[4] = { (char) (33 + name % 94), (char) (33 + (name / 94) % 94), (char) (33 + (name / 8836) % 94), 0 };
            out.writeString (n);
            out.writeCompressedInt (0);
        }

        out.writeCompressedInt (children);
    };

    node ("PARAMS", nodes - 1);
    for (int i = 1; i < nodes; ++i)
        node ("PARAM", 0);

    return out.getMemoryBlock();
}

// Swallows the rejection line while a refused blob is restored over and over.
struct SilentLogger : juce::Logger
{
    SilentLogger() { juce::Logger::setCurrentLogger (this); }
    ~SilentLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String&) override {}
};

void restoreBenchmark (benchmark::State& state, bool crafted)
{
    SilentLogger silent;
    MeridanChannelProcessor p;
    ProcessorSettings::switchEveryStageOn (p);

    juce::MemoryBlock blob;
    if (crafted)
        blob = manyDistinctNames (51, 4096);
    else
        p.getStateInformation (blob);

    for (auto _ : state)
        p.setStateInformation (blob.getData(), (int) blob.getSize());

    state.counters["bytes"] = (double) blob.getSize();
}
} // namespace

// The plug-in's own state, and a crafted 1 MiB blob of distinct property names (refused).
BENCHMARK_CAPTURE (restoreBenchmark, saved_state, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (restoreBenchmark, crafted_distinct_names, true)->Unit (benchmark::kMicrosecond);
