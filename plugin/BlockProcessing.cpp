#include "plugin/MeridanChannelProcessor.h"
#include "engine/ChannelTolerance.h"
#include "engine/ParameterIds.h"
#include "engine/SampleBound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Infinite and NaN samples become 0. Written as a choice rather than a branch, so the loop runs
// on whole vectors; NaN fails the comparison like infinity does.
void scrubNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    constexpr float largest = std::numeric_limits<float>::max();
    float* const* channels = buffer.getArrayOfWritePointers();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = channels[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            data[i] = std::abs (x) <= largest ? x : 0.0f;
        }
    }
}

// Far above any real signal (+80 dBFS) and low enough that no stage can overflow on it.
constexpr float chainInputBound = 1.0e4f;

// A trim: the ramp advances once per sample index and the gain (times `sign`) multiplies every
// channel at that index. A ramp at rest gives its target at every index: the whole block takes
// that one gain, and a gain of exactly 1 changes nothing.
template <typename Ramp>
void applyTrim (juce::AudioBuffer<float>& buffer, int numSamples, Ramp& ramp, float sign) noexcept
{
    const int channels = buffer.getNumChannels();
    float* const* data = buffer.getArrayOfWritePointers();

    if (! ramp.isSmoothing())
    {
        const float g = ramp.getTargetValue() * sign;

        if (g != 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (data[ch], g, numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = ramp.getNextValue() * sign;

        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] *= g;
    }
}
} // namespace

//==============================================================================
// Parameter reads: raw plain values, each once per block.

float MeridanChannelProcessor::rawValue (ParamSlot param) const noexcept
{
    const auto index = (int) param;
    const float v = rawParams[index]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : defaultValues[index];
}

bool MeridanChannelProcessor::isOn (ParamSlot param) const noexcept
{
    return rawValue (param) > 0.5f;
}

int MeridanChannelProcessor::choiceIndex (ParamSlot param) const noexcept
{
    // Bounded before the conversion so that no value can overflow the integer.
    return (int) (juce::jlimit (-1.0e6f, 1.0e6f, rawValue (param)) + 0.5f);
}

float MeridanChannelProcessor::limitToNyquistGuard (float frequency) const noexcept
{
    return juce::jmin (frequency, (float) (0.49 * preparedSampleRate));
}

int MeridanChannelProcessor::currentOversamplingFactor() const noexcept
{
    int factor = choiceIndex (ParamSlot::osRealtime);
    const int offline = choiceIndex (ParamSlot::osOffline);

    if (isNonRealtime() && offline != 0)
        factor = offline - 1;

    return juce::jlimit (0, 3, factor);
}

int MeridanChannelProcessor::applyLatencySettings (bool atOnce) noexcept
{
    compressorStage.setLookAhead (juce::jlimit (0, 3, choiceIndex (ParamSlot::compLookAhead)), preparedSampleRate);

    const int factor = currentOversamplingFactor();
    if (atOnce && factor != bloom.factor)
        bloom.setOversamplingFactor (factor);
    else if (! atOnce && factor != bloom.wantedFactor())
        bloom.changeOversamplingFactor (factor);

    bloom.linearPhase = isOn (ParamSlot::osPhase);
    bloom.latency = bloom.linearPhase ? bloom.linearPhaseLatency : bloom.minPhaseLatency;

    return bloom.latency + compressorStage.lookAheadSamples;
}

//==============================================================================
// The snapshot, one piece per stage in signal order.

void MeridanChannelProcessor::updateParameters()
{
    updateTrims();
    updateTolerance();
    updateFilters();
    updateEq();
    updateCompressor();
    updateBloom();
    updateLatency();
    updateWidth();
}

void MeridanChannelProcessor::updateTrims()
{
    inputTrim.setTargetValue (juce::Decibels::decibelsToGain (rawValue (ParamSlot::inputGain)));

    const float outDb = rawValue (ParamSlot::outputGain);
    outputTrim.setTargetValue (outDb <= ParamThresholds::outputSilentAtOrBelowDb ? 0.0f
                                                                                 : juce::Decibels::decibelsToGain (outDb));
    polaritySign = isOn (ParamSlot::polarity) ? -1.0f : 1.0f;
}

void MeridanChannelProcessor::updateTolerance()
{
    auto& comp = compressorStage.compressor;
    const auto tolerance = makeChannelTolerance ((int) juce::jlimit (-1000.0f, 1000.0f, rawValue (ParamSlot::tmtChannel)));

    for (int i = 0; i < 4; ++i)
    {
        eq.freqFactor[i] = tolerance.freqFactor[i];
        eq.gainFactor[i] = tolerance.gainFactor[i];
    }

    comp.thresholdOffsetDb = tolerance.thresholdOffsetDb;
    comp.timeFactor = juce::jlimit (0.9f, 1.1f, tolerance.timeFactor);
    comp.updateTimeConstants();
    toleranceGain.setToleranceDb (tolerance.outputOffsetDb);
}

void MeridanChannelProcessor::updateFilters()
{
    // The Nyquist guard is applied after the range clamp so it always holds.
    const float hpfHz = rawValue (ParamSlot::hpfFreq);
    hpfOn = hpfHz > ParamThresholds::filterOffAtOrBelowHz;
    hpf.setCutoffFrequency (limitToNyquistGuard (juce::jlimit (10.0f, 1000.0f, hpfHz)));

    const float lpfHz = rawValue (ParamSlot::lpfFreq);
    lpfOn = lpfHz < ParamThresholds::lowPassOffAtOrAboveHz;
    lpf.setCutoffFrequency (limitToNyquistGuard (juce::jlimit (1000.0f, 22000.0f, lpfHz)));
}

void MeridanChannelProcessor::updateEq()
{
    EqBandInputs bands;
    bands.lfHigh = isOn (ParamSlot::lfFreqHi) ? 1 : 0;
    bands.lfGainDb = rawValue (ParamSlot::lfGain);
    bands.mfFreqHz = limitToNyquistGuard (rawValue (ParamSlot::mfFreq));
    bands.mfGainDb = rawValue (ParamSlot::mfGain);
    bands.hfHigh = isOn (ParamSlot::hfFreqHi) ? 1 : 0;
    bands.hfGainDb = rawValue (ParamSlot::hfGain);
    eq.updateBands (bands);
}

void MeridanChannelProcessor::updateCompressor()
{
    auto& comp = compressorStage.compressor;
    compressorStage.feedbackTopology = isOn (ParamSlot::compTopology);
    comp.feedback = compressorStage.feedbackTopology;

    comp.releaseMs = rawValue (ParamSlot::compRelease);
    comp.autoRelease = comp.releaseMs >= ParamThresholds::autoReleaseAtOrAboveMs;
    comp.updateTimeConstants();

    comp.peakDetect = isOn (ParamSlot::compDetect);
    comp.scHpfHz = limitToNyquistGuard (rawValue (ParamSlot::compScHpf));
    comp.link = isOn (ParamSlot::compLink);
    comp.makeupGain = juce::Decibels::decibelsToGain (rawValue (ParamSlot::compMakeup));
    comp.thresholdDb = rawValue (ParamSlot::compThresh);
    comp.slope = 0.5f;
    comp.updateBlockCoefficients();
}

void MeridanChannelProcessor::updateBloom()
{
    bloom.mode = choiceIndex (ParamSlot::bloomMode);
    bloom.amountTarget = juce::jlimit (0.0f, 1.0f, rawValue (ParamSlot::silkTexture) / 100.0f);
    bloom.amount.setTargetValue (bloom.amountTarget);
    bloom.engineKind = juce::jlimit (0, 1, choiceIndex (ParamSlot::bloomEngine));
}

void MeridanChannelProcessor::updateLatency()
{
    const int total = applyLatencySettings (false);

    if (total != reportedLatency)
    {
        reportedLatency = total;
        setLatencySamples (total);
        bypassLine.setTargetDelay (juce::jmax (0, total));
    }
}

void MeridanChannelProcessor::updateWidth()
{
    stereoWidth.update (rawValue (ParamSlot::stWidth), rawValue (ParamSlot::monoMakerHz),
                        (float) (0.49 * preparedSampleRate));
}

//==============================================================================
// The stages that run inside the block path.

void MeridanChannelProcessor::runChain (juce::AudioBuffer<float>& buffer, int start, int count, bool compOn)
{
    // A view of the stretch; the framework keeps up to 32 channel pointers without allocating.
    const int c = juce::jmin (buffer.getNumChannels(), preparedChannels);
    juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), c, start, count);
    juce::dsp::AudioBlock<float> block (part.getArrayOfWritePointers(), (size_t) c, (size_t) count);

    runFilters (block);
    runEqAndCompressor (part, block, compOn);
    runBloom (block);
    runToleranceAndWidth (part);
}

void MeridanChannelProcessor::clearChainStates() noexcept
{
    hpf.reset();
    lpf.reset();
    eq.reset();
    compressorStage.reset();
    stereoWidth.reset();
}

void MeridanChannelProcessor::reset()
{
    clearChainStates();
    bloom.reset();
    bypassLine.reset();
    inputTrim.setCurrentAndTargetValue (inputTrim.getTargetValue());
    outputTrim.setCurrentAndTargetValue (outputTrim.getTargetValue());
    toleranceGain.prepare (preparedSampleRate);
}

void MeridanChannelProcessor::runFilters (juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumSamples() == 0 || block.getNumChannels() == 0)
        return;

    float* left = block.getChannelPointer (0);
    float* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;

    if (hpfOn && lpfOn)
        TptFilter::processCascade (hpf, lpf, left, right, block.getNumSamples());
    else if (hpfOn)
        hpf.process (left, right, block.getNumSamples());
    else if (lpfOn)
        lpf.process (left, right, block.getNumSamples());
}

void MeridanChannelProcessor::runEqAndCompressor (juce::AudioBuffer<float>& buffer, juce::dsp::AudioBlock<float>& block,
                                                  bool compOn)
{
    const bool eqOn = isOn (ParamSlot::eqOn);
    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (isOn (ParamSlot::compPreEq))
    {
        compressorStage.process (compOn, c, n, buffer, block);
        eq.process (eqOn, block);
    }
    else
    {
        eq.process (eqOn, block);
        compressorStage.process (compOn, c, n, buffer, block);
    }
}

void MeridanChannelProcessor::runBloom (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();

    if (bloom.isPrepared())
    {
        // A block longer than the prepared size runs in prepared-size pieces.
        const int m = (int) std::max<uint64_t> (1, bloom.maxBlockSize);

        for (int start = 0; start < n; start += m)
            bloom.process (block.getSubBlock ((size_t) start, (size_t) juce::jmin (m, n - start)));
    }

    if (! bloom.residual.empty() && bloom.residualCount > 0)
        meterState->appendBloomScope (bloom.residual.data(), bloom.residualCount);
    else
        meterState->appendBloomScope (nullptr, n);
}

void MeridanChannelProcessor::runToleranceAndWidth (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    const int n = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    toleranceGain.process (left, right, n);

    if (right != nullptr)
        stereoWidth.process (left, right, n);
}

GainReductionFigures MeridanChannelProcessor::gainReduction (bool reported) const noexcept
{
    if (! reported)
        return {};

    const auto& comp = compressorStage.compressor;
    return { comp.grMeterDb, comp.grMeterLeftDb, comp.grMeterRightDb };
}

void MeridanChannelProcessor::sendGainReduction (float grDb)
{
    if (compGrParam != nullptr && std::abs (grDb - lastGrSent) > 0.005f)
    {
        lastGrSent = grDb;
        compGrParam->setValueNotifyingHost (compGrParam->range.convertTo0to1 (juce::jlimit (0.0f, 40.0f, grDb)));
    }
}

//==============================================================================
void MeridanChannelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    updateParameters();

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    scrubNonFinite (buffer, n);
    bypassLine.copyDry (buffer, n);
    const bool bypassOn = isOn (ParamSlot::bypass);
    meterState->numChannels.store (c >= 2 ? 2 : 1);
    const auto input = MeterLevels::measure (buffer, n);
    applyTrim (buffer, n, inputTrim, polaritySign);
    const int overloadEnd = boundSamples (buffer.getArrayOfWritePointers(), c, n, chainInputBound);
    const bool compOn = isOn (ParamSlot::compOn);

    // The stretch up to the end of an overload runs as it is; the chain after it starts from
    // cleared states, so nothing of the overload is heard once the input is normal again. Bloom
    // takes what stands out in the overload's stretch as an overload, and restarts too: its
    // output crosses to its own input, delayed, and is bridged by it over the restart.
    if (overloadEnd > 0)
    {
        bloom.overloadAhead();
        runChain (buffer, 0, overloadEnd, compOn);
        clearChainStates();
        bloom.restart();
    }

    if (overloadEnd < n || n == 0)
        runChain (buffer, overloadEnd, n - overloadEnd, compOn);

    applyTrim (buffer, n, outputTrim, 1.0f);
    scrubNonFinite (buffer, n);
    const auto gr = gainReduction (compOn && ! bypassOn);
    meterState->publish (gr, input, MeterLevels::measure (buffer, n));
    meterState->appendOutputScope (buffer, n);
    sendGainReduction (gr.overallDb);
    bypassLine.process (buffer, n, bypassOn);
    // Last, so that nothing non-finite ever leaves: crossfading two huge finite signals can
    // overflow to infinity. The processed side is bounded upstream, so only the dry side can be
    // huge today and the fade stays finite; this stays as the last guarantee.
    scrubNonFinite (buffer, n);
}
