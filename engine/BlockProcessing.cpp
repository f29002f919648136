/*
 * Runs the processor's audio path one block at a time. Each block first re-reads every parameter
 * through rawValue, where a non-finite stored value falls back to its default, and pushes the
 * values into the filters, EQ, compressor, bloom, tolerance and width stages. The samples then
 * pass through a fixed chain: scrub, dry copy for bypass, input metering, input trim with
 * polarity, HPF/LPF, compressor and EQ in either order, bloom in chunks, tolerance gain, stereo
 * width, output trim, scrub, output metering, and the bypass crossfade last. Latency is recomputed
 * every block, but the host and the bypass line are told only when it changes.
 */
#include "engine/MeridanChannelProcessor.h"
#include "engine/ChannelTolerance.h"
#include "engine/ParameterIds.h"

#include <algorithm>
#include <cmath>

// Levels of one block, from measureLevels. The per-channel slots cover only the first two
// channels. The overall peak is the largest over all channels, and the overall RMS is the mean of
// the channel RMS values.
struct BlockLevels
{
    float peak[2] {};
    float rms[2] {};
    float overallPeak = 0.0f;
    float overallRms = 0.0f;
};

namespace
{

// Zeroes NaN and infinite samples in the first numSamples of every channel. processBlock runs it
// on the input, so no stage or bypass copy sees them, and again on the output.
void scrubNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
}
} // namespace

// Relaxed atomic read. A NaN or infinite stored value yields the parameter's default, so every
// consumer below gets a finite number.
float MeridanChannelProcessor::rawValue (ParamIds::Param param) const noexcept
{
    const auto index = (int) param;
    const float v = rawParams[index]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : defaultValues[index];
}

// Toggles count as on above 0.5.
bool MeridanChannelProcessor::isOn (ParamIds::Param param) const noexcept
{
    return rawValue (param) > 0.5f;
}

// Rounds by adding 0.5 and truncating: 2.4 gives 2 and 2.6 gives 3. Small negatives truncate
// toward zero, so -0.7 gives 0.
int MeridanChannelProcessor::choiceIndex (ParamIds::Param param) const noexcept
{
    // Bounded before the conversion so that no value can overflow the integer.
    return (int) (juce::jlimit (-1.0e6f, 1.0e6f, rawValue (param)) + 0.5f);
}

// Caps a frequency at 49% of the prepared rate, e.g. 23520 Hz at 48000 Hz.
float MeridanChannelProcessor::limitToNyquistGuard (float frequency) const noexcept
{
    return juce::jmin (frequency, (float) (0.49 * preparedSampleRate));
}

// An offline choice of 0 follows the realtime setting. Any other choice c gives factor c - 1, but
// only while rendering non-realtime, so offline choice 3 gives factor 2. The result is clamped to
// 0..3.
int MeridanChannelProcessor::currentOversamplingFactor() const noexcept
{
    int factor = choiceIndex (ParamIds::Param::osRealtime);
    const int offline = choiceIndex (ParamIds::Param::osOffline);

    if (isNonRealtime() && offline != 0)
        factor = offline - 1;

    return juce::jlimit (0, 3, factor);
}

// Applies look-ahead, oversampling and phase mode, and returns the total latency (bloom latency
// plus look-ahead samples). The oversampling stage is reconfigured only when the factor actually
// changes.
int MeridanChannelProcessor::applyLatencySettings() noexcept
{
    compressorStage.setLookAhead (juce::jlimit (0, 3, choiceIndex (ParamIds::Param::compLookAhead)), preparedSampleRate);

    const int factor = currentOversamplingFactor();
    if (factor != bloom.factor)
        bloom.setOversamplingFactor (factor);

    bloom.linearPhase = isOn (ParamIds::Param::osPhase);
    bloom.latency = bloom.linearPhase ? bloom.linearPhaseLatency : bloom.minPhaseLatency;

    return bloom.latency + compressorStage.lookAheadSamples;
}

// Called at the start of every block, so parameter changes take effect at block granularity.
void MeridanChannelProcessor::updateParameters()
{
    using P = ParamIds::Param;
    auto& comp = compressorStage.compressor;

    inputTrim.setTargetValue (juce::Decibels::decibelsToGain (rawValue (P::inputGain)));

    const float outDb = rawValue (P::outputGain);
    // An output gain at or below -59.5 dB becomes a gain of exactly 0 (silence).
    outputTrim.setTargetValue (outDb <= -59.5f ? 0.0f : juce::Decibels::decibelsToGain (outDb));

    polaritySign = isOn (P::polarity) ? -1.0f : 1.0f;

    // The channel number is clamped before the int cast so no value overflows. The resulting
    // tolerance scales EQ frequencies and gains, shifts the compressor threshold and times, and
    // offsets the output gain.
    const auto tolerance = makeChannelTolerance ((int) juce::jlimit (-1000.0f, 1000.0f, rawValue (P::tmtChannel)));
    for (int i = 0; i < 4; ++i)
    {
        eq.freqFactor[i] = tolerance.freqFactor[i];
        eq.gainFactor[i] = tolerance.gainFactor[i];
    }
    comp.thresholdOffsetDb = tolerance.thresholdOffsetDb;
    comp.timeFactor = juce::jlimit (0.9f, 1.1f, tolerance.timeFactor);
    // This first call applies the new time factor. It runs again below once the release is set.
    comp.updateTimeConstants();
    toleranceGain.setToleranceDb (tolerance.outputOffsetDb);

    // Filter cutoffs: the Nyquist guard is applied after the range clamp so it always holds.
    const float hpfHz = rawValue (P::hpfFreq);
    // The filter counts as off at or below 20.5 Hz, but its cutoff is still kept within 10..1000
    // Hz and under the Nyquist guard.
    hpfOn = hpfHz > 20.5f;
    hpf.setCutoffFrequency (limitToNyquistGuard (juce::jlimit (10.0f, 1000.0f, hpfHz)));

    const float lpfHz = rawValue (P::lpfFreq);
    // The filter counts as off at 19500 Hz and above.
    lpfOn = lpfHz < 19500.0f;
    lpf.setCutoffFrequency (limitToNyquistGuard (juce::jlimit (1000.0f, 22000.0f, lpfHz)));

    EqBandInputs bands;
    bands.lfHigh = isOn (P::lfFreqHi) ? 1 : 0;
    bands.lfGainDb = rawValue (P::lfGain);
    bands.mfFreqHz = limitToNyquistGuard (rawValue (P::mfFreq));
    bands.mfGainDb = rawValue (P::mfGain);
    bands.hfHigh = isOn (P::hfFreqHi) ? 1 : 0;
    bands.hfGainDb = rawValue (P::hfGain);
    eq.updateBands (bands);

    compressorStage.feedbackTopology = isOn (P::compTopology);
    comp.feedback = compressorStage.feedbackTopology;

    comp.releaseMs = rawValue (P::compRelease);
    // A release of 500.5 ms or more selects automatic release.
    comp.autoRelease = comp.releaseMs >= 500.5f;
    comp.updateTimeConstants();

    comp.peakDetect = isOn (P::compDetect);
    comp.scHpfHz = limitToNyquistGuard (rawValue (P::compScHpf));
    comp.link = isOn (P::compLink);
    comp.makeupGain = juce::Decibels::decibelsToGain (rawValue (P::compMakeup));
    comp.thresholdDb = rawValue (P::compThresh);
    comp.slope = 0.5f;
    comp.updateBlockCoefficients();

    bloom.mode = choiceIndex (P::bloomMode);
    bloom.amountTarget = juce::jlimit (0.0f, 1.0f, rawValue (P::silkTexture) / 100.0f);
    bloom.amount.setTargetValue (bloom.amountTarget);
    bloom.engineKind = juce::jlimit (0, 1, choiceIndex (P::bloomEngine));

    // The host latency and the bypass delay target are updated only when the total changes, so an
    // unchanged latency is never re-reported.
    const int total = applyLatencySettings();
    if (total != reportedLatency)
    {
        reportedLatency = total;
        setLatencySamples (total);
        bypassLine.setTargetDelay (juce::jmax (0, total));
    }

    // The mono-maker frequency gets the same ceiling of 49% of the rate.
    stereoWidth.update (rawValue (P::stWidth), rawValue (P::monoMakerHz), (float) (0.49 * preparedSampleRate));
}

void MeridanChannelProcessor::measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples,
                                             BlockLevels& levels) const noexcept
{
    levels = {};
    const int channels = buffer.getNumChannels();

    if (channels == 0 || numSamples <= 0)
        return;

    float rmsSum = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float peak = buffer.getMagnitude (ch, 0, numSamples);
        const float rms = buffer.getRMSLevel (ch, 0, numSamples);
        levels.overallPeak = juce::jmax (levels.overallPeak, peak);
        rmsSum += rms;

        if (ch < 2)
        {
            levels.peak[ch] = peak;
            levels.rms[ch] = rms;
        }
    }

    levels.overallRms = rmsSum / (float) channels;

    // A mono buffer fills the right slot from the left, so the stereo meters show the same value
    // on both sides.
    if (channels == 1)
    {
        levels.peak[1] = levels.peak[0];
        levels.rms[1] = levels.rms[0];
    }
}

// The stages run in place on the buffer. Only the dry copy taken early and delayed by the bypass
// line preserves the unprocessed signal.
void MeridanChannelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    using P = ParamIds::Param;

    updateParameters();

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    scrubNonFinite (buffer, n);
    // The copy is taken after the scrub but before any gain, so bypass plays the cleaned input.
    bypassLine.copyDry (buffer, n);

    const bool bypassOn = isOn (P::bypass);
    // A buffer of two or more channels meters as stereo; anything else, zero channels included,
    // meters as mono.
    meterState->numChannels.store (c >= 2 ? 2 : 1);

    BlockLevels input;
    measureLevels (buffer, n, input);

    for (int i = 0; i < n; ++i)
    {
        // The smoothed gain advances once per sample with the polarity folded in, so all channels
        // get the same ramp.
        const float g = inputTrim.getNextValue() * polaritySign;

        for (int ch = 0; ch < c; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }

    const bool eqOn = isOn (P::eqOn);
    const bool compOn = isOn (P::compOn);
    const bool compPreEq = isOn (P::compPreEq);

    // The stages were prepared for the output channel count; a buffer never carries more.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                        (size_t) juce::jmin (c, preparedChannels), (size_t) n);

    // The filters are skipped for an empty block.
    if (n > 0)
    {
        juce::dsp::ProcessContextReplacing<float> context (block);

        if (hpfOn)
            hpf.process (context);

        if (lpfOn)
            lpf.process (context);
    }

    // compPreEq only swaps the order of the two stages. Each stage still checks its own on flag.
    if (compPreEq)
    {
        compressorStage.process (compOn, c, n, buffer, block);
        eq.process (eqOn, block);
    }
    else
    {
        eq.process (eqOn, block);
        compressorStage.process (compOn, c, n, buffer, block);
    }

    // Bloom is fed sub-blocks of at most maxBlockSize, which is at least 1. With n = 1000 and a
    // size of 256, the chunks are 256, 256, 256 and 232.
    if (bloom.isPrepared())
    {
        const int m = (int) std::max<uint64_t> (1, bloom.maxBlockSize);

        for (int start = 0; start < n; start += m)
            bloom.process (block.getSubBlock ((size_t) start, (size_t) juce::jmin (m, n - start)));
    }

    // When bloom produced no residual, n zeros are appended so the scope keeps advancing.
    if (! bloom.residual.empty() && bloom.residualCount > 0)
    {
        for (int i = 0; i < bloom.residualCount; ++i)
            MeterRing::append (meterState->bloomScope, meterState->bloomScopeIndex, bloom.residual[(size_t) i]);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            MeterRing::append (meterState->bloomScope, meterState->bloomScopeIndex, 0.0f);
    }

    // Tolerance gain touches only the first two channels, and stereo width runs only when a right
    // channel exists.
    if (c > 0)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = c > 1 ? buffer.getWritePointer (1) : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const float g = toleranceGain.getNextValue();
            left[i] *= g;

            if (right != nullptr)
                right[i] *= g;
        }

        if (right != nullptr)
            stereoWidth.process (left, right, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float g = outputTrim.getNextValue();

        for (int ch = 0; ch < c; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }

    scrubNonFinite (buffer, n);

    // Meters and gain reduction.
    const auto& comp = compressorStage.compressor;
    // Gain reduction reads as zero when the compressor is off or bypass is on.
    const bool reportGr = compOn && ! bypassOn;
    const float gr = reportGr ? comp.grMeterDb : 0.0f;
    const float grLeft = reportGr ? comp.grMeterLeftDb : 0.0f;
    const float grRight = reportGr ? comp.grMeterRightDb : 0.0f;

    auto& meters = *meterState;
    meters.grDb.store (gr);
    meters.grLeftDb.store (grLeft);
    meters.grRightDb.store (grRight);
    meters.grOffsetDb.store (0.0f);
    // Pairs the gain reduction with the input's overall RMS for the history display.
    MeterPairs::store (meters.grHistoryPair, gr, input.overallRms);
    MeterPairs::store (meters.grPair, grLeft, grRight);

    BlockLevels output;
    measureLevels (buffer, n, output);

    meters.inputPeak.store (input.overallPeak);
    meters.outputPeak.store (output.overallPeak);
    meters.inputRms.store (input.overallRms);
    meters.outputRms.store (output.overallRms);
    meters.inputPeakLeft.store (input.peak[0]);
    meters.inputPeakRight.store (input.peak[1]);
    meters.outputPeakLeft.store (output.peak[0]);
    meters.outputPeakRight.store (output.peak[1]);
    meters.inputRmsLeft.store (input.rms[0]);
    meters.inputRmsRight.store (input.rms[1]);
    meters.outputRmsLeft.store (output.rms[0]);
    meters.outputRmsRight.store (output.rms[1]);
    MeterPairs::store (meters.inputPeakPair, input.peak[0], input.peak[1]);
    MeterPairs::store (meters.inputRmsPair, input.rms[0], input.rms[1]);
    MeterPairs::store (meters.outputPeakPair, output.peak[0], output.peak[1]);
    MeterPairs::store (meters.outputRmsPair, output.rms[0], output.rms[1]);

    // The output scope gets the average of left and right, or the single channel.
    if (c >= 1)
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = c > 1 ? buffer.getReadPointer (1) : nullptr;

        for (int i = 0; i < n; ++i)
            MeterRing::append (meters.outputScope, meters.outputScopeIndex,
                               right != nullptr ? 0.5f * (left[i] + right[i]) : left[i]);
    }

    // The host is notified only when the gain reduction moves by more than 0.005 dB. The value
    // sent is clamped to 0..40.
    if (compGrParam != nullptr && std::abs (gr - lastGrSent) > 0.005f)
    {
        lastGrSent = gr;
        compGrParam->setValueNotifyingHost (compGrParam->range.convertTo0to1 (juce::jlimit (0.0f, 40.0f, gr)));
    }

    // Runs last so it can blend the fully processed output with the latency-aligned dry copy.
    bypassLine.process (buffer, n, bypassOn);
}
