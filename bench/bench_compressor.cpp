/*
 * Times the compressor two ways on one fixed stereo block at 48 kHz: the whole stage with its
 * detector and look-ahead choices, and the kernel alone in each detector mode. Both benchmarks set
 * fields on the compressor directly, then call updateTimeConstants and updateBlockCoefficients
 * before the first block, since the fields alone do not reach the running coefficients. Each
 * iteration restores the buffer from an untouched source copy, so every timed block sees the same
 * input rather than an already compressed one.
 */
#include "engine/CompressorStage.h"

#include <benchmark/benchmark.h>

#include <cmath>

// One stereo 512-sample block through the compressor stage at 48 kHz, compressing about 10 dB,
// linked. Arguments: detector (0 RMS, 1 peak) and look-ahead (0 off, 1 10 ms).
static void BM_CompressorStage (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const bool peak = state.range (0) != 0;
    const bool lookAhead = state.range (1) != 0;

    CompressorStage stage;
    stage.prepare (rate, blockSize, 2);
    auto& comp = stage.compressor;
    // The compressor inside the stage is prepared again at the rate before its fields are set.
    comp.prepare (rate);
    comp.slope = 0.5f;
    comp.thresholdDb = -24.0f;
    comp.releaseMs = 200.0f;
    comp.link = true;
    comp.peakDetect = peak;
    comp.scHpfHz = 80.0f;
    // Without these two calls the fields above would not reach the coefficients used by process.
    comp.updateTimeConstants();
    comp.updateBlockCoefficients();
    // Look-ahead is set last, after the compressor is configured; 0 turns it off.
    stage.setLookAhead (lookAhead ? 2 : 0, rate);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int s = 0; s < blockSize; ++s)
    {
        // A 220 Hz sine peaking at 0.5, about −6 dBFS, roughly 18 dB above the −24 dB threshold;
        // the right channel is 0.7 of the left, about 3 dB lower.
        const float x = 0.5f * std::sin (2.0f * 3.14159265f * 220.0f * (float) s / (float) rate);
        source.setSample (0, s, x);
        source.setSample (1, s, 0.7f * x);
    }

    // Denormals are flushed only from here, so the timed loop runs with them off.
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        stage.process (true, 2, blockSize, buffer, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Counts samples per channel, 512 per block, so the reported rate is frames per second, not
    // both channels added.
    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}

BENCHMARK (BM_CompressorStage)->ArgNames ({ "peak", "lookAhead" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });

// The kernel alone on one stereo 512-sample block at 48 kHz, compressing about 10 dB, in each way
// the detector can run: manual release linked and unlinked (feed-forward), automatic release, and
// the feedback topology.
static void BM_CompressorKernelMode (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto mode = state.range (0);

    ConsoleCompressor comp;
    comp.prepare (rate);
    comp.slope = 0.5f;
    comp.thresholdDb = -24.0f;
    // Only the automatic-release mode uses the 560 ms release; the others use 200 ms.
    comp.releaseMs = mode == 2 ? 560.0f : 200.0f;
    comp.autoRelease = mode == 2;
    comp.feedback = mode == 3;
    // Only mode 1 runs unlinked; feedback mode stays linked.
    comp.link = mode != 1;
    comp.scHpfHz = 80.0f;
    comp.updateTimeConstants();
    comp.updateBlockCoefficients();

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int s = 0; s < blockSize; ++s)
    {
        const float x = 0.5f * std::sin (2.0f * 3.14159265f * 220.0f * (float) s / (float) rate);
        source.setSample (0, s, x);
        source.setSample (1, s, 0.7f * x);
    }

    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        comp.process (block, nullptr);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}

// DenseRange registers each mode from 0 to 3.
BENCHMARK (BM_CompressorKernelMode)->ArgName ("manualLinked0_unlinked1_auto2_feedback3")->DenseRange (0, 3);
