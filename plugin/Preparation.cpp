/*
 * Prepares every stage for the host's sample rate, block size and output channel count, publishes
 * the rate and input channel count to the meter record, and settles latency. The Bloom engine is
 * first switched through 8x, 4x and 2x to find its largest latency over both phases. This lets the
 * bypass delay line be sized once for any later factor or look-ahead choice.
 * applyLatencySettings(true) then applies the parameters' factor and phase at once, and its total
 * becomes the latency reported to the host.
 */
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "engine/RateClass.h"

#include <cmath>

void MeridanChannelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // At least one channel, even when the host reports no outputs.
    const int outputChannels = juce::jmax (1, getTotalNumOutputChannels());
    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) juce::jmax (0, maximumBlockSize),
                                        (juce::uint32) outputChannels };
    preparedSampleRate = sampleRate;
    preparedChannels = outputChannels;

    // Filters: cutoffs are taken again by the next block's snapshot.
    hpf.prepare (sampleRate);
    lpf.prepare (sampleRate);
    hpf.setResonance (0.7071f);
    lpf.setResonance (0.7071f);

    eq.prepare (sampleRate, rateClassForSampleRate (sampleRate), outputChannels);
    compressorStage.compressor.prepare (sampleRate);
    bloom.prepare (processSpec);
    toleranceGain.prepare (sampleRate);
    stereoWidth.prepare (sampleRate);

    meterState->sampleRate.store (sampleRate);
    if (auto* input = getBus (true, 0))
        meterState->numChannels.store (juce::jmax (1, input->getNumberOfChannels()));
    else
        meterState->numChannels.store (1);

    // reset also jumps each trim to its target.
    inputTrim.reset (sampleRate, 0.02);
    outputTrim.reset (sampleRate, 0.02);

    // The largest latency the engine can have over 2x, 4x and 8x in either phase.
    int largestEngineLatency = 0;
    // Probes 3, 2 and 1 stand for 8x, 4x and 2x; the engine is left at 2x until
    // applyLatencySettings sets the wanted factor.
    for (int probe = 3; probe >= 1; --probe)
    {
        if (bloom.factor != probe)
            bloom.setOversamplingFactor (probe);

        largestEngineLatency = juce::jmax (largestEngineLatency, bloom.minPhaseLatency, bloom.linearPhaseLatency);
    }

    compressorStage.prepare (sampleRate, maximumBlockSize, outputChannels);

    const int total = applyLatencySettings (true);
    reportedLatency = total;
    // The host is told only when the latency differs from the one already set.
    if (getLatencySamples() != total)
        setLatencySamples (total);

    // 20 ms is the longest look-ahead choice: at 48000 Hz this is 960 samples, so an engine
    // latency of 100 gives a capacity of 1061.
    const int longestLookAhead = (int) std::ceil (sampleRate * 20.0 / 1000.0);
    bypassLine.prepare (outputChannels, juce::jmax (1, largestEngineLatency + longestLookAhead) + 1,
                        maximumBlockSize, sampleRate, juce::jmax (0, reportedLatency));
}

bool MeridanChannelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Input must match output, so a mono-to-stereo layout is refused.
    return layouts.getMainInputChannelSet() == output;
}
