// The Bloom engine at 8x against the bare framework oversampler round trip (stereo, 48 kHz,
// 512-sample blocks). Each engine benchmark also reports its time as a ratio to that reference.
#include "engine/bloom/BloomEngine.h"
#include "engine/bloom/PolyphaseIirOversampler.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>

namespace
{
// With rate this fixes the audio span of one block, 512 / 48000 ≈ 10.67 ms, which setCounters
// turns into the realtime_factor counter.
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

// A sine at 0.031 radians per sample, amplitude 0.3, with the right channel one radian ahead in
// phase so the channels differ; each timed block copies from this so every iteration sees the same
// input.
juce::AudioBuffer<float> makeSource()
{
    juce::AudioBuffer<float> source (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i + (float) ch));
    return source;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeReferenceOversampler()
{
    // Three half-band stages give 2^3 = 8x; initProcessing must run before the first
    // processSamplesUp and sizes the internal buffers for blocks of up to blockSize.
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    os->initProcessing (blockSize);
    return os;
}

void roundTrip (juce::dsp::Oversampling<float>& os, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    // processSamplesUp fills the oversampler's own buffer, and processSamplesDown reads that
    // buffer back into the block, so the two calls must come in this order.
    os.processSamplesUp (juce::dsp::AudioBlock<const float> (block));
    os.processSamplesDown (block);
}

// Processor time, so that the ratios hold on a busy machine.
double cpuSecondsSince (std::clock_t start)
{
    // The clock_t tick difference is converted to seconds; it counts processor time of the whole
    // process.
    return (double) (std::clock() - start) / (double) CLOCKS_PER_SEC;
}

// Processor seconds per block of the bare round trip, measured once.
double referenceSecondsPerBlock()
{
    // A static local initialised from a lambda runs once, on the first call; later calls return
    // the stored value. The 200 warm-up blocks stay outside the clock, so for example 0.4 s over
    // the 4000 timed blocks gives 100 µs per block.
    static const double seconds = [] {
        auto os = makeReferenceOversampler();
        const auto source = makeSource();
        juce::AudioBuffer<float> buffer (2, blockSize);
        constexpr int warm = 200, runs = 4000;

        for (int i = 0; i < warm; ++i)
        {
            buffer.makeCopyOf (source, true);
            roundTrip (*os, buffer);
        }

        const auto start = std::clock();
        for (int i = 0; i < runs; ++i)
        {
            buffer.makeCopyOf (source, true);
            roundTrip (*os, buffer);
        }

        return cpuSecondsSince (start) / runs;
    }();

    return seconds;
}

void setCounters (benchmark::State& state, double secondsPerBlock)
{
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
    // time, so this reads audio seconds processed per second of run time; above 1 is faster than
    // real time.
    state.counters["realtime_factor"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
    // Above 1 is slower than the framework 8x round trip; secondsPerBlock must be processor time
    // to be comparable with the reference.
    state.counters["ratio_to_juce_8x"] = secondsPerBlock / referenceSecondsPerBlock();
}

void juceRoundTrip8x (benchmark::State& state)
{
    auto os = makeReferenceOversampler();
    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        roundTrip (*os, buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // No ratio counter here, as this benchmark times the reference itself.
    state.counters["realtime_factor"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}

// The engine's own minimum-phase oversampler at 2x, 4x or 8x: up and down again, nothing between.
void minimumPhaseRoundTrip (benchmark::State& state)
{
    // state.range (0) is the stage count: 1, 2 or 3 gives 2x, 4x or 8x.
    PolyphaseIirOversampler os (2, (size_t) state.range (0));
    os.initProcessing (blockSize);
    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Called before start is taken so that the one-off reference measurement does not fall inside
    // this benchmark's processor time.
    referenceSecondsPerBlock();
    const auto start = std::clock();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        os.processSamplesUp (juce::dsp::AudioBlock<const float> (block));
        os.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // std::max keeps the division defined when no iteration ran.
    setCounters (state, cpuSecondsSince (start) / (double) std::max<benchmark::IterationCount> (1, state.iterations()));
}

// The minimum-phase path around a kernel that does nothing: up, both band-limit filters (and the
// fractional delay), down.
void minimumPhasePath8x (benchmark::State& state)
{
    BloomEngine engine;
    // The factor is set before prepare so that the oversampler read on the next lines exists for
    // 8x.
    engine.factor = 3;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    auto& os = *engine.minPhaseOversamplers[0][2];
    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, blockSize);

    referenceSecondsPerBlock();
    const auto start = std::clock();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        const auto up = os.processSamplesUp (juce::dsp::AudioBlock<const float> (block));
        // Both band-limit filters run on the upsampled block, first with true and then with false;
        // nothing else touches the samples between up and down.
        engine.applyBandLimit (0, up, true);
        engine.applyBandLimit (0, up, false);
        os.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounters (state, cpuSecondsSince (start) / (double) std::max<benchmark::IterationCount> (1, state.iterations()));
}

enum class Scenario { steady, factorChange, sustainedFade };

void bloom8x (benchmark::State& state, int mode, bool linearPhase, Scenario scenario)
{
    BloomEngine engine;
    engine.factor = 3;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.mode = mode;
    engine.engineKind = 1;
    engine.linearPhase = linearPhase;
    engine.latency = linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;

    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, blockSize);

    referenceSecondsPerBlock();
    // PauseTiming stops only the framework's timer, not std::clock, so the processor time spent
    // paused is summed here and subtracted at the end.
    double excluded = 0.0;
    const auto start = std::clock();
    for (auto _ : state)
    {
        if (scenario == Scenario::factorChange)
        {
            // Untimed: a block at 4x. Timed: the change back to 8x and the block after it.
            state.PauseTiming();
            const auto pausedAt = std::clock();
            // A block at factor index 2 (4x), so the timed change back to 3 really changes the
            // factor.
            engine.setOversamplingFactor (2);
            buffer.makeCopyOf (source, true);
            engine.process (juce::dsp::AudioBlock<float> (buffer));
            excluded += cpuSecondsSince (pausedAt);
            state.ResumeTiming();

            engine.setOversamplingFactor (3);
            // Latency is chosen again after the change, matching the setup before the loop.
            engine.latency = linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;
        }
        else if (scenario == Scenario::sustainedFade)
        {
            // Air and Body in turn, the fade held in progress: both instances run every block.
            if (engine.crossfading)
                engine.crossfadePosition = 0;
            else
                engine.mode = engine.mode == 1 ? 2 : 1;
        }

        buffer.makeCopyOf (source, true);
        engine.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Processor time minus the paused parts, so factorChange ratios cover only the change back and
    // the block after it.
    const double elapsed = cpuSecondsSince (start) - excluded;

    setCounters (state, elapsed / (double) std::max<benchmark::IterationCount> (1, state.iterations()));
}
} // namespace

BENCHMARK (juceRoundTrip8x);
BENCHMARK (minimumPhaseRoundTrip)->Arg (1)->Arg (2)->Arg (3);
BENCHMARK (minimumPhasePath8x);
BENCHMARK_CAPTURE (bloom8x, off_minimum_phase, 0, false, Scenario::steady);
BENCHMARK_CAPTURE (bloom8x, identity_minimum_phase, 1, false, Scenario::steady);
BENCHMARK_CAPTURE (bloom8x, identity_linear_phase, 1, true, Scenario::steady);
BENCHMARK_CAPTURE (bloom8x, factor_change_block_minimum_phase, 1, false, Scenario::factorChange);
BENCHMARK_CAPTURE (bloom8x, factor_change_block_linear_phase, 1, true, Scenario::factorChange);
BENCHMARK_CAPTURE (bloom8x, sustained_fade_minimum_phase, 1, false, Scenario::sustainedFade);
BENCHMARK_CAPTURE (bloom8x, sustained_fade_linear_phase, 1, true, Scenario::sustainedFade);

namespace
{
// The linear-phase resampler alone: up and down again, nothing between, 1 to 3 stages.
void linearPhaseRoundTrip (benchmark::State& state)
{
    LinearPhaseOversampler resampler;
    // state.range (0) is the stage count, 1 to 3.
    resampler.prepare (2, (int32_t) state.range (0), blockSize);
    const auto source = makeSource();
    juce::AudioBuffer<float> buffer (2, blockSize);

    referenceSecondsPerBlock();
    const auto start = std::clock();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        resampler.processUp (block);
        // The resampler keeps the upsampled data between processUp and processDown, so both act on
        // the same block in this order.
        resampler.processDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounters (state, cpuSecondsSince (start) / (double) std::max<benchmark::IterationCount> (1, state.iterations()));
}
} // namespace

BENCHMARK (linearPhaseRoundTrip)->Arg (1)->Arg (2)->Arg (3);
