#include "engine/bloom/BloomEngine.h"
#include "engine/ConstantTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

BloomEngine::BloomEngine() = default;
BloomEngine::~BloomEngine() = default;

namespace
{
// The engine's mono signal: the mean of a block's first two channels, read sample by sample.
struct MonoReader
{
    const float* left = nullptr;
    const float* right = nullptr;
    float inverseChannels = 1.0f;

    MonoReader (const juce::dsp::AudioBlock<float>& block, int32_t channels) noexcept
        : left (channels > 0 ? block.getChannelPointer (0) : nullptr),
          right (channels > 1 ? block.getChannelPointer (1) : nullptr),
          inverseChannels (1.0f / (float) std::max (channels, 1))
    {
    }

    float operator() (int32_t k) const noexcept
    {
        float sum = 0.0f;
        if (left != nullptr)
            sum += left[k];
        if (right != nullptr)
            sum += right[k];
        return sum * inverseChannels;
    }
};
} // namespace

BloomKernel BloomEngine::wantedKernel() const noexcept
{
    if (mode == 0)
        return BloomKernel::off;

    return engineKind == 0 ? (BloomKernel) (mode + 4) : (BloomKernel) mode;
}

int32_t BloomEngine::latencyOfInstance (int32_t instance) const noexcept
{
    // The factor running now (the reported figures may already be those of a pending change).
    return phaseOf[instance] ? linearPhaseLatencyOf[factor] : minPhaseLatencyOf[factor];
}

void BloomEngine::initialiseIron (int32_t instance, BloomKernel kernel)
{
    currentIron = &ironStates[instance];
    currentIron->mode = (int32_t) kernel - 4;
    updateIronShelves();
    resetIronFilters();
    resetIronState();
}

//==============================================================================
bool BloomEngine::runsKernel() const noexcept
{
    const BloomKernel active = kernelOf[activeInstance];
    return crossfading || wantedKernel() != BloomKernel::off
           || (active != BloomKernel::off && active != BloomKernel::none);
}

void BloomEngine::process (const juce::dsp::AudioBlock<float>& fullBlock)
{
    // Channels beyond the prepared count (at most two) are left alone; blocks never exceed the
    // prepared maximum (the processor cuts them).
    const auto n = (int32_t) std::min<uint64_t> (fullBlock.getNumSamples(), maxBlockSize);
    const auto c = (int32_t) std::min<size_t> (fullBlock.getNumChannels(), (size_t) numChannels);
    const auto block = fullBlock.getSubsetChannelBlock (0, (size_t) c).getSubBlock (0, (size_t) n);

    delayedDryMono.resize ((size_t) n);
    residual.resize ((size_t) n);
    residualCount = n;

    // What comes before an overload's restart is processed as it is, what follows it starts from
    // cleared states; the guard has planned how much of the output is the delayed input.
    float* channels[2] = {};
    for (int32_t ch = 0; ch < c; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    const int32_t restarts = overloadGuard.take (channels, c, n, latency, runsKernel());

    // Each overload restarts the kernels at its own time.
    int32_t done = 0;
    for (int32_t i = 0; i < restarts; ++i)
    {
        const int32_t at = overloadGuard.restartIndex (i);
        processSpan (block, done, at - done);
        restartKernels();
        done = at;
    }

    processSpan (block, done, n - done);

    if (overloadGuard.hasDryShare())
        overloadGuard.mix (channels, c, n, residual.data());
}

void BloomEngine::processSpan (const juce::dsp::AudioBlock<float>& block, int32_t start, int32_t count)
{
    while (count > 0)
    {
        if (pendingFactor >= 0 && outputFadePosition == 0)
        {
            // The output has faded out: switch, and fade the input in from silence.
            const int32_t newFactor = pendingFactor;
            pendingFactor = -1;
            outputFading = false;
            outputFadePosition = factorFadeLength;
            setOversamplingFactor (newFactor);
            fadeInputIn();
        }

        const int32_t length = pendingFactor >= 0 ? std::min (count, outputFadePosition) : count;
        processPart (block, start, length);
        start += length;
        count -= length;
    }
}

void BloomEngine::processPart (const juce::dsp::AudioBlock<float>& fullBlock, int32_t start, int32_t n)
{
    const auto c = (int32_t) fullBlock.getNumChannels();
    const auto block = fullBlock.getSubBlock ((size_t) start, (size_t) n);

    if (inputFadePosition < factorFadeLength)
        applyFades (block, true);

    // 1. The mono input, and the same delayed by the latency, for the residual.
    const MonoReader mono (block, c);
    float* delayed = delayedDryMono.data() + start;

    for (int32_t k = 0; k < n; ++k)
    {
        preSignalRing[preSignalIndex & (preSignalRingSize - 1)] = mono (k);
        delayed[k] = preSignalRing[(preSignalIndex - latency) & (preSignalRingSize - 1)];
        ++preSignalIndex;
    }

    preSignalIndex &= preSignalRingSize - 1;

    // 2. The amount: the part ends at the ramp's value for its end.
    planAmount (n);
    const float threshold = mode != 0 ? blockAmount : 0.0f;

    // 3. and 4.
    const BloomKernel wanted = wantedKernel();

    if (firstBlock)
    {
        kernelOf[activeInstance] = wanted;
        phaseOf[activeInstance] = linearPhase;
        firstBlock = false;

        if (isIronKernel (wanted))
            initialiseIron (activeInstance, wanted);
    }

    // 5. Decision.
    const bool sameAsActive = wanted == kernelOf[activeInstance] && linearPhase == phaseOf[activeInstance];

    if (! crossfading && sameAsActive)
    {
        processInstance (activeInstance, block);
    }
    else
    {
        if (! crossfading)
            beginCrossfade (wanted);
        else if (sameAsActive)
        {
            // The choice went back to what the outgoing instance computes: the fade reverses.
            activeInstance = 1 - activeInstance;
            crossfadePosition = crossfadeLength - crossfadePosition;
        }

        // 6. Both instances run; the incoming one on a copy.
        juce::dsp::AudioBlock<float> scratch (crossfadeScratch);
        scratch = scratch.getSubsetChannelBlock (0, (size_t) c).getSubBlock (0, (size_t) n);
        scratch.copyFrom (block);

        processInstance (activeInstance, block);
        processInstance (1 - activeInstance, scratch);

        float* outs[2] = {};
        const float* ins[2] = {};
        for (int32_t ch = 0; ch < c; ++ch)
        {
            outs[ch] = block.getChannelPointer ((size_t) ch);
            ins[ch] = scratch.getChannelPointer ((size_t) ch);
        }

        for (int32_t k = 0; k < n; ++k)
        {
            const double t = std::clamp ((double) (crossfadePosition + k) / (double) crossfadeLength, 0.0, 1.0);
            const auto g = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t));

            for (int32_t ch = 0; ch < c; ++ch)
                outs[ch][k] = g * ins[ch][k] + (1.0f - g) * outs[ch][k];
        }

        // 7.
        crossfadePosition += n;
        if (crossfadePosition >= crossfadeLength)
            finishCrossfade();
    }

    if (outputFading)
        applyFades (block, false);

    // The output stays within the input's bound. A part whose output is not finite (no bounded
    // input should get there) is silenced and costs no more than itself: every state starts again.
    int32_t beyond = 0;
    for (int32_t ch = 0; ch < c; ++ch)
    {
        const float* y = block.getChannelPointer ((size_t) ch);
        for (int32_t k = 0; k < n; ++k)
            beyond += std::abs (y[k]) <= inputBound ? 0 : 1;
    }

    const bool finite = beyond == 0 || boundOutput (block);
    if (! finite)
    {
        block.clear();
        overloadGuard.restartAt (start, start + n);
        restartKernels();
    }

    computeResidual (block, c, finite ? threshold : 0.0f, start);
}

void BloomEngine::planAmount (int32_t n)
{
    // A ramp starts a glide; the glide goes on for one corner length after the ramp, so that it
    // arrives at the ramp's target.
    const bool ramping = amount.isSmoothing();

    if (ramping && glideTail == 0)
    {
        const float still = amount.getCurrentValue();
        std::fill (glideRing, glideRing + glideCornerLength, still);
        glideSum = (double) still * (double) glideCornerLength;
        glideRingIndex = 0;
        glideValue = still;
    }

    gliding = (ramping || glideTail > 0) && n > 0;
    glideFrom = glideValue;

    if (gliding)
    {
        // The ramp's value after each sample, exactly as a skip to it gives it, averaged over the
        // last corner length: the ramp's corners become short parabolas. The average arrives at
        // the target a corner length (less one sample) after the ramp does.
        int32_t rampEnd = ramping ? -1 : 0;

        for (int32_t k = 0; k < n; ++k)
        {
            auto atSample = amount;
            const float value = atSample.skip (k + 1);
            if (rampEnd < 0 && ! atSample.isSmoothing())
                rampEnd = k;

            glideSum += (double) value - (double) glideRing[glideRingIndex];
            glideRing[glideRingIndex] = value;
            glideRingIndex = glideRingIndex + 1 < glideCornerLength ? glideRingIndex + 1 : 0;
            glideAmounts[(size_t) k] = (float) (glideSum / (double) glideCornerLength);
        }

        if (! ramping)
            glideTail = std::max<int32_t> (0, glideTail - n);
        else if (rampEnd < 0)
            glideTail = glideCornerLength;
        else
            glideTail = std::max<int32_t> (0, rampEnd + glideCornerLength - n);
    }

    // The value the ramp has at the part's end, exactly as one skip over the part gives it.
    blockAmount = amount.skip (n);
    glideValue = gliding ? glideAmounts[(size_t) n - 1] : blockAmount;

    // The Satin stage takes the glide's value at the end of each run.
    glideCount = 1;
    glideStep = std::max<int32_t> (n, 1);

    if (gliding && n > glideLength)
    {
        glideStep = glideLength;
        glideCount = (n + glideLength - 1) / glideLength;

        for (int32_t j = 0; j + 1 < glideCount; ++j)
            glideRuns[(size_t) j] = glideAmounts[(size_t) ((j + 1) * glideLength - 1)];
    }

    glideRuns[(size_t) glideCount - 1] = glideValue;
}

void BloomEngine::applyFades (const juce::dsp::AudioBlock<float>& part, bool input) noexcept
{
    const auto n = (int32_t) part.getNumSamples();
    const auto c = part.getNumChannels();
    const double length = (double) factorFadeLength;
    int32_t position = input ? inputFadePosition : outputFadePosition;
    // The input only fades in; the output fades out toward a pending switch, else back in.
    const int32_t direction = input || pendingFactor < 0 ? 1 : -1;

    for (int32_t k = 0; k < n; ++k)
    {
        position = std::clamp (position + direction, 0, factorFadeLength);
        const auto g = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) position / length));

        for (size_t ch = 0; ch < c; ++ch)
            part.getChannelPointer (ch)[k] *= g;
    }

    if (input)
    {
        inputFadePosition = position;
    }
    else
    {
        outputFadePosition = position;
        outputFading = pendingFactor >= 0 || position < factorFadeLength;
    }
}

bool BloomEngine::boundOutput (const juce::dsp::AudioBlock<float>& part) noexcept
{
    for (size_t ch = 0; ch < part.getNumChannels(); ++ch)
    {
        const float* y = part.getChannelPointer (ch);
        for (size_t k = 0; k < part.getNumSamples(); ++k)
            if (! (std::abs (y[k]) <= std::numeric_limits<float>::max()))
                return false;
    }

    for (size_t ch = 0; ch < part.getNumChannels(); ++ch)
    {
        float* y = part.getChannelPointer (ch);
        for (size_t k = 0; k < part.getNumSamples(); ++k)
            y[k] = std::clamp (y[k], -inputBound, inputBound);
    }

    return true;
}

void BloomEngine::fadeInputIn() noexcept
{
    inputFadePosition = 0;
}

void BloomEngine::restartKernels()
{
    clearStates();
    fadeInputIn();
}

void BloomEngine::restart()
{
    // Off holds nothing to clear: it goes on playing its input as it is.
    if (! runsKernel())
        return;

    // The guard restarts the kernels once the output has crossed to the delayed input.
    overloadGuard.restartBeforeNextBlock();
}

void BloomEngine::computeResidual (const juce::dsp::AudioBlock<float>& block, int32_t c, float threshold, int32_t offset)
{
    const auto n = (int32_t) block.getNumSamples();
    float* out = residual.data() + offset;

    if (! (threshold > 0.0001f))
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    if (! crossfading && isSatinKernel (kernelOf[activeInstance]))
    {
        const auto& stage = stages[activeInstance];
        const int32_t s = 1 << factor;
        const int32_t count = std::min<int32_t> (stage.recordCount, (int32_t) stage.record.size());
        const float* record = stage.record.data();

        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t begin = k * s;
            const int32_t end = std::min (begin + s, count);
            if (end <= begin)
            {
                out[k] = 0.0f;
                continue;
            }

            float sum = 0.0f;
            for (int32_t j = begin; j < end; ++j)
                sum += record[j];

            out[k] = sum / (float) (end - begin);
        }

        return;
    }

    const MonoReader mono (block, c);
    const float* delayed = delayedDryMono.data() + offset;

    for (int32_t k = 0; k < n; ++k)
        out[k] = mono (k) - delayed[k];
}

//==============================================================================
void BloomEngine::beginCrossfade (BloomKernel wanted)
{
    const int32_t a = activeInstance;
    const int32_t i = 1 - a;

    kernelOf[i] = wanted;
    phaseOf[i] = linearPhase;

    if (factor != 0)
    {
        minPhaseOversamplers[i][factor - 1]->reset();
        linearPhaseOversamplers[i][factor - 1].reset();
    }

    for (int32_t ch = 0; ch < 2; ++ch)
    {
        innerAlignDelays2x[i][ch].clear();
        innerAlignDelays4x[i][ch].clear();
        fractionalDelays[i][ch].clear();
    }

    clearOffDelays (i);
    clearBandLimitStates (i);

    if (isIronKernel (wanted))
        initialiseIron (i, wanted);
    else
        stages[i].reset();

    // With linear phase on either side the incoming filters fill before they are heard.
    crossfadePosition = 0;
    if (phaseOf[i] || phaseOf[a])
        crossfadePosition = -64 - 2 * std::max (minPhaseLatencyOf[factor], linearPhaseLatencyOf[factor]);

    crossfadeLength = std::max<int32_t> (1, (int32_t) std::lround (0.03 * sampleRate));
    crossfading = true;
}

void BloomEngine::finishCrossfade() noexcept
{
    crossfading = false;
    kernelOf[activeInstance] = BloomKernel::none;
    activeInstance = 1 - activeInstance;
    currentIron = &ironStates[activeInstance];
}

//==============================================================================
namespace
{
// `delay`.process over a block of float samples (through double, as it holds them), with the
// read position following the write position instead of being worked out per sample.
void delaySamples (SampleDelay& delay, float* x, int32_t n) noexcept
{
    if (delay.length <= 0 || delay.buffer.empty())
        return;

    double* buffer = delay.buffer.data();
    const auto size = (int32_t) delay.buffer.size();
    int32_t index = delay.index;
    int32_t read = index - delay.length;
    if (read < 0)
        read += size;

    for (int32_t k = 0; k < n; ++k)
    {
        buffer[index] = (double) x[k];
        x[k] = (float) buffer[read];
        if (++index >= size)
            index = 0;
        if (++read >= size)
            read = 0;
    }

    delay.index = index;
}
} // namespace

void BloomEngine::processInstance (int32_t instance, const juce::dsp::AudioBlock<float>& block)
{
    const auto n = (int32_t) block.getNumSamples();
    const auto c = (int32_t) std::min<size_t> (block.getNumChannels(), 2);
    const BloomKernel kernel = kernelOf[instance];
    const int32_t instanceLatency = latencyOfInstance (instance);

    // Kernel off with resampling on: the latency alone, through a short ring.
    if (factor >= 1 && kernel == BloomKernel::off && instanceLatency <= offRingSize - 1)
    {
        for (int32_t ch = 0; ch < c; ++ch)
        {
            float* ring = offDelayRings[instance][ch];
            int32_t index = offDelayIndex[instance][ch];
            float* x = block.getChannelPointer ((size_t) ch);

            for (int32_t k = 0; k < n; ++k)
            {
                ring[index] = x[k];
                x[k] = ring[(index - instanceLatency) & (offRingSize - 1)];
                index = (index + 1) & (offRingSize - 1);
            }

            offDelayIndex[instance][ch] = index;
        }

        return;
    }

    bool carriesInnerLatency = false;

    if (isIronKernel (kernel))
    {
        processIronPath (instance, block);
        const int32_t variant = ironVariant();
        carriesInnerLatency = variant == 5 || variant == 8 || variant == 9;
    }
    else
    {
        processSatinPath (instance, block);
    }

    if (carriesInnerLatency || (factor != 1 && factor != 2))
        return;

    for (int32_t ch = 0; ch < c; ++ch)
        delaySamples (factor == 1 ? innerAlignDelays2x[instance][ch] : innerAlignDelays4x[instance][ch],
                      block.getChannelPointer ((size_t) ch), n);
}

void BloomEngine::processIronPath (int32_t instance, const juce::dsp::AudioBlock<float>& block)
{
    currentIron = &ironStates[instance];
    currentMinPhaseOversampler = factor >= 1 ? minPhaseOversamplers[instance][factor - 1].get() : nullptr;
    currentLinearPhaseOversampler = (phaseOf[instance] && factor >= 1) ? &linearPhaseOversamplers[instance][factor - 1]
                                                                      : nullptr;
    beginIronPart ((int32_t) block.getNumSamples());

    // At 1x neither phase resamples: both pointers are null and the kernel runs on the block.
    if (currentLinearPhaseOversampler != nullptr)
    {
        processIronKernel (currentLinearPhaseOversampler->processUp (block));
        currentLinearPhaseOversampler->processDown (block);
    }
    else if (currentMinPhaseOversampler != nullptr)
    {
        processMinimumPhase (instance, block, true);
    }
    else
    {
        processIronKernel (block);
    }

    finishIronBlock (block);
}

void BloomEngine::runSatinStage (int32_t instance, const juce::dsp::AudioBlock<float>& block, int32_t baseSamples)
{
    auto& stage = stages[instance];
    const auto kernel = (int32_t) kernelOf[instance];

    if (glideCount == 1)
    {
        stage.updateCoefficients (kernel, glideRuns[0], gliding);
        stage.process (block);
        return;
    }

    // Several runs: their records are gathered at their offsets and become the stage's record
    // of the whole part.
    const auto s = (int32_t) block.getNumSamples() / std::max (baseSamples, 1);

    for (int32_t j = 0; j < glideCount; ++j)
    {
        const int32_t first = j * glideStep * s;
        const int32_t length = std::min (glideStep, baseSamples - j * glideStep) * s;
        stage.updateCoefficients (kernel, glideRuns[(size_t) j], gliding);
        stage.process (block.getSubBlock ((size_t) first, (size_t) length));

        const auto recorded = std::min<int32_t> ({ stage.recordCount, length, (int32_t) glideRecord.size() - first });
        if (recorded > 0)
            std::copy (stage.record.begin(), stage.record.begin() + recorded, glideRecord.begin() + first);
    }

    stage.recordCount = std::min<int32_t> ({ baseSamples * s, (int32_t) glideRecord.size(), (int32_t) stage.record.size() });
    std::copy (glideRecord.begin(), glideRecord.begin() + stage.recordCount, stage.record.begin());
}

void BloomEngine::processSatinPath (int32_t instance, const juce::dsp::AudioBlock<float>& block)
{
    const bool runStage = kernelOf[instance] != BloomKernel::off;
    const auto n = (int32_t) block.getNumSamples();

    if (factor >= 1 && phaseOf[instance])
    {
        auto& resampler = linearPhaseOversamplers[instance][factor - 1];
        const auto up = resampler.processUp (block);

        if (runStage)
            runSatinStage (instance, up, n);

        resampler.processDown (block);
    }
    else if (factor >= 1)
    {
        processMinimumPhase (instance, block, false);
    }
    else if (runStage)
    {
        runSatinStage (instance, block, n);
    }
}

void BloomEngine::processMinimumPhase (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool ironKernel)
{
    auto& resampler = *minPhaseOversamplers[instance][factor - 1];
    const auto c = std::min<size_t> (block.getNumChannels(), (size_t) numChannels);
    auto base = block.getSubsetChannelBlock (0, c);

    auto up = resampler.processSamplesUp (juce::dsp::AudioBlock<const float> (base)).getSubsetChannelBlock (0, c);

    applyBandLimit (instance, up, true);

    if (ironKernel)
        processIronKernel (up);
    else if (kernelOf[instance] != BloomKernel::off)
        runSatinStage (instance, up, (int32_t) block.getNumSamples());

    applyBandLimit (instance, up, false);
    resampler.processSamplesDown (base);
}

//==============================================================================
void BloomEngine::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    // 1. and 2.
    loadConstantTable (ConstantTable::bloomEngine, engineConstants.data(), (int) engineConstants.size());
    sampleRate = processSpec.sampleRate;
    numChannels = (int32_t) std::clamp<uint32_t> (processSpec.numChannels, 1, 2);
    maxBlockSize = std::max<uint64_t> (1, processSpec.maximumBlockSize);
    delayedDryMono.reserve ((size_t) maxBlockSize);
    residual.reserve ((size_t) maxBlockSize);
    glideAmounts.assign ((size_t) maxBlockSize, 0.0f);
    glideRuns.assign ((size_t) (maxBlockSize / (uint64_t) glideLength + 2), 0.0f);
    glideDrive.assign ((size_t) (8 * maxBlockSize), 0.0f);
    glideMix.assign ((size_t) (8 * maxBlockSize), 0.0f);
    glideScale.assign ((size_t) maxBlockSize, 0.0f);
    glideRecord.assign ((size_t) (8 * maxBlockSize), 0.0f);
    factorFadeLength = std::max<int32_t> (1, (int32_t) std::lround (factorFadeSeconds * sampleRate));
    overloadGuard.prepare (sampleRate, (int32_t) maxBlockSize, factorFadeLength);
    glideCornerLength = std::clamp<int32_t> ((int32_t) std::lround (glideCornerSeconds * sampleRate), 1, glideRingSize);

    // 3. and 4. Every resampler of every factor is built here, so a factor change allocates nothing.
    for (int32_t i = 0; i < 2; ++i)
    {
        for (int32_t k = 1; k <= 3; ++k)
        {
            auto resampler = std::make_unique<PolyphaseIirOversampler> ((size_t) numChannels, (size_t) k);
            resampler->initProcessing ((size_t) maxBlockSize);
            minPhaseOversamplers[i][k - 1] = std::move (resampler);
        }
    }

    currentMinPhaseOversampler = nullptr;
    currentLinearPhaseOversampler = nullptr;

    for (auto& instance : linearPhaseOversamplers)
        for (int32_t k = 1; k <= 3; ++k)
            instance[k - 1].prepare (numChannels, k, (int32_t) maxBlockSize);

    // 5.
    crossfadeScratch.setSize (numChannels, (int) maxBlockSize);
    crossfadeScratch.clear();

    // 6.
    for (auto& stage : stages)
    {
        loadStageConstants (stage.constants.data());
        stage.record.assign ((size_t) std::max<uint64_t> (1, 8 * maxBlockSize), 0.0f);
        stage.recordCount = 0;
        stage.prepare (sampleRate);
    }

    // 7.
    dcCoefficient = (double) (1.0f - 50.265484f / (float) sampleRate);

    // 8.
    for (auto& state : ironStates)
        state.prepare();

    innerAlignLength2x = innerLatency2x;
    innerAlignLength4x = innerFirDelay4x / 4;

    for (int32_t i = 0; i < 2; ++i)
    {
        for (int32_t ch = 0; ch < 2; ++ch)
        {
            innerAlignDelays2x[i][ch].prepare (innerAlignLength2x);
            innerAlignDelays4x[i][ch].prepare (innerAlignLength4x);
            const auto table = bandLimitTableA();
            bandLimitPre[i][ch].setTable (table.sections, table.count);
            bandLimitPost[i][ch].setTable (table.sections, table.count);
        }
    }

    designIronToneFilters();

    // 9. to 11. (every factor's latencies are kept for a change while playing)
    const int32_t factorInUse = pendingFactor >= 0 ? pendingFactor : factor;
    pendingFactor = -1;
    storeLatencies();
    setOversamplingFactor (factorInUse);
    amount.reset (sampleRate, 0.02);
    amount.setCurrentAndTargetValue (amountTarget);
    reset();
}

void BloomEngine::reset()
{
    clearStates();
    residualCount = 0;

    // The input histories: the residual's and the overload guard's (with its level and bridge).
    std::fill (std::begin (preSignalRing), std::end (preSignalRing), 0.0f);
    preSignalIndex = 0;
    overloadGuard.reset();
}

void BloomEngine::clearStates()
{
    for (auto& state : ironStates)
    {
        currentIron = &state;
        resetIronFilters();
        resetIronState();
    }

    currentIron = &ironStates[0];

    for (int32_t i = 0; i < 2; ++i)
    {
        for (int32_t ch = 0; ch < 2; ++ch)
        {
            innerAlignDelays2x[i][ch].clear();
            innerAlignDelays4x[i][ch].clear();
            fractionalDelays[i][ch].clear();
        }
    }

    clearOffDelays (-1);
    clearBandLimitStates (-1);

    for (auto& instance : minPhaseOversamplers)
        for (auto& resampler : instance)
            if (resampler != nullptr)
                resampler->reset();

    for (auto& instance : linearPhaseOversamplers)
        for (auto& resampler : instance)
            resampler.reset();

    for (auto& stage : stages)
        stage.reset();

    kernelOf[0] = kernelOf[1] = BloomKernel::none;
    activeInstance = 0;
    crossfading = false;
    firstBlock = true;
    currentMinPhaseOversampler = factor >= 1 ? minPhaseOversamplers[0][factor - 1].get() : nullptr;

    // The amount ramp and the fades, as a preparation leaves them.
    amount.setCurrentAndTargetValue (amount.getTargetValue());
    glideTail = 0;
    glideValue = amount.getTargetValue();
    outputFading = false;
    outputFadePosition = factorFadeLength;
    inputFadePosition = factorFadeLength;

    // A pending factor change completes at once: nothing is heard to fade.
    if (pendingFactor >= 0)
    {
        const int32_t newFactor = pendingFactor;
        pendingFactor = -1;
        if (newFactor != factor && isPrepared())
            setOversamplingFactor (newFactor);
    }
}
