// The Bloom engine's factor change, band-limit filters, fractional delay and latencies.
#include "engine/bloom/BloomEngine.h"

#include <algorithm>
#include <cmath>

// The rate follows the clamped factor as sampleRate times 2^factor: at 48 kHz, factor 2 gives 192
// kHz, and a request for 5 is clamped to 3. Before preparation, only the factor and the rate are
// stored.
void BloomEngine::setOversamplingFactor (int32_t newFactor)
{
    // A switch at once ends any fade toward one.
    pendingFactor = -1;
    outputFading = false;
    outputFadePosition = factorFadeLength;

    factor = std::clamp (newFactor, 0, 3);
    oversampledRate = sampleRate * (double) (1 << factor);

    if (! isPrepared())
        return;

    // A running crossfade completes at once on the incoming instance.
    if (crossfading)
        finishCrossfade();

    const int32_t active = activeInstance;
    const int32_t idle = 1 - active;
    // Factor 0 runs at the base rate with no minimum-phase oversampler. Factors 1 to 3 pick index
    // factor - 1 of the instance's three.
    currentMinPhaseOversampler = factor >= 1 ? minPhaseOversamplers[active][factor - 1].get() : nullptr;

    for (auto& stage : stages)
        stage.prepare (oversampledRate);

    // The idle instance's resampler for the new factor is cleared so that a later crossfade starts
    // it from silence.
    if (factor >= 1)
        minPhaseOversamplers[idle][factor - 1]->reset();

    const auto table = bandLimitTableForFactor (factor);

    for (int32_t i = 0; i < 2; ++i)
    {
        for (int32_t ch = 0; ch < 2; ++ch)
        {
            // Both instances and both channels get the new factor's band-limit table, so the idle
            // instance is ready for a crossfade.
            innerAlignDelays2x[i][ch].clear();
            innerAlignDelays4x[i][ch].clear();
            bandLimitPre[i][ch].setTable (table.sections, table.count);
            bandLimitPost[i][ch].setTable (table.sections, table.count);
        }
    }

    // This must follow setTable, because it reads the group delay of the post filter just set.
    updateFractionalDelay();
    clearOffDelays (-1);
    // A one-pole coefficient recomputed for the oversampled rate; it moves closer to 1 as the rate
    // rises.
    dcTrackerCoefficient = (double) std::exp (-125.66371f / (float) oversampledRate);

    for (auto& state : ironStates)
    {
        // currentIron is used as the loop pointer here, because updateIronShelves works on
        // whatever it points at; it is restored to the active state below.
        currentIron = &state;
        updateIronShelves();
    }

    currentIron = &ironStates[active];

    // Latencies in base-rate samples.
    if (factor == 0)
    {
        minPhaseLatency = 0;
        linearPhaseLatency = 0;
    }
    else
    {
        // For example, a rounded resampler latency of 5, a fractional delay of 3 and the 2x
        // alignment of 11 give a minimum-phase latency of 19. Factor 3 adds no alignment.
        const auto framework = (int32_t) std::lround (currentMinPhaseOversampler->getLatencyInSamples());
        const int32_t resampler = linearPhaseOversamplers[active][factor - 1].getLatency();
        const int32_t alignment = factor == 1 ? innerAlignLength2x : (factor == 2 ? innerAlignLength4x : 0);
        minPhaseLatency = framework + fractionalDelaySamples + alignment;
        linearPhaseLatency = resampler + alignment;
    }

    latency = linearPhase ? linearPhaseLatency : minPhaseLatency;

    for (auto& instance : linearPhaseOversamplers)
        for (auto& resampler : instance)
            resampler.reset();

    if (currentMinPhaseOversampler != nullptr)
        currentMinPhaseOversampler->reset();

    // updateIronCoefficients resets every Iron state and then points currentIron back at the
    // active instance.
    clearIronFactorStates();
    updateIronCoefficients();
}

// Only the reported latencies change here; the switch itself happens once the output has faded
// out. The latencies come from the tables that storeLatencies fills, so that must have run after
// preparation.
void BloomEngine::changeOversamplingFactor (int32_t newFactor)
{
    newFactor = std::clamp (newFactor, 0, 3);

    if (! isPrepared())
    {
        setOversamplingFactor (newFactor);
        return;
    }

    // Asking again for the factor already wanted leaves any running fade as it is.
    if (newFactor == wantedFactor())
        return;

    // Back to the factor in use while its output fades out: it fades in again instead.
    pendingFactor = newFactor == factor ? -1 : newFactor;
    outputFading = true;

    minPhaseLatency = minPhaseLatencyOf[newFactor];
    linearPhaseLatency = linearPhaseLatencyOf[newFactor];
    latency = linearPhase ? linearPhaseLatency : minPhaseLatency;
}

// Runs every factor through setOversamplingFactor, so it ends with factor 3 set; the caller has to
// set the factor it wants afterwards.
void BloomEngine::storeLatencies()
{
    for (int32_t f = 0; f < 4; ++f)
    {
        setOversamplingFactor (f);
        minPhaseLatencyOf[f] = minPhaseLatency;
        linearPhaseLatencyOf[f] = linearPhaseLatency;
    }
}

void BloomEngine::applyBandLimit (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool beforeKernel) noexcept
{
    if (factor == 0)
        return;

    const auto c = std::min<size_t> (block.getNumChannels(), 2);
    const auto n = block.getNumSamples();

    if (c == 0)
        return;

    auto& filters = beforeKernel ? bandLimitPre[instance] : bandLimitPost[instance];
    // Only the post filter carries the padding delay, since the latency pads for the pre and post
    // filters together.
    const bool delay = ! beforeKernel && fractionalDelayActive;
    auto* delays = fractionalDelays[instance];
    BandLimitFilter::processBlock (filters[0], block.getChannelPointer (0), delay ? &delays[0] : nullptr,
                                   c > 1 ? &filters[1] : nullptr, c > 1 ? block.getChannelPointer (1) : nullptr,
                                   delay && c > 1 ? &delays[1] : nullptr, n);
}

// Example: factor 2 (d = 4) with a group delay of 5.3 kernel-rate samples gives e = 2.65, so 3
// base-rate samples. The missing 1.4 kernel-rate samples become 1 whole step plus an allpass for
// 0.4, whose coefficient is 0.6 / 1.4 ≈ 0.43.
void BloomEngine::updateFractionalDelay() noexcept
{
    fractionalDelayActive = false;
    fractionalDelaySamples = 0;

    for (auto& instance : fractionalDelays)
    {
        for (auto& delay : instance)
        {
            delay.steps = 0;
            delay.useAllpass = false;
            delay.coefficient = 0.0;
            delay.active = false;
            delay.clear();
        }
    }

    if (factor == 0)
        return;

    // The pre and post filters together, padded up to whole base-rate samples.
    const double d = (double) (1 << factor);
    const double e = 2.0 * groupDelayAtDc (bandLimitPost[0][0]) / d;
    // The 1e-9 keeps an e that is already whole from being rounded up by one.
    fractionalDelaySamples = (int32_t) std::ceil (e - 1e-9);
    const double missing = ((double) fractionalDelaySamples - e) * d;

    for (auto& instance : fractionalDelays)
    {
        for (auto& delay : instance)
        {
            delay.steps = std::clamp ((int32_t) std::floor (missing + 1e-9), 0, FractionalDelay::ringSize - 1);
            const double r = missing - (double) delay.steps;
            delay.useAllpass = r > 1e-6;
            delay.coefficient = delay.useAllpass ? (1.0 - r) / (1.0 + r) : 0.0;
            delay.active = delay.steps > 0 || delay.useAllpass;
            delay.clear();
        }
    }

    fractionalDelayActive = fractionalDelays[0][0].active;
}

// An instance of -1 clears both instances; otherwise only the given one is cleared. The same holds
// for clearBandLimitStates.
void BloomEngine::clearOffDelays (int32_t instance) noexcept
{
    for (int32_t i = 0; i < 2; ++i)
    {
        if (instance >= 0 && i != instance)
            continue;

        for (int32_t ch = 0; ch < 2; ++ch)
        {
            std::fill (std::begin (offDelayRings[i][ch]), std::end (offDelayRings[i][ch]), 0.0f);
            offDelayIndex[i][ch] = 0;
        }
    }
}

void BloomEngine::clearBandLimitStates (int32_t instance) noexcept
{
    for (int32_t i = 0; i < 2; ++i)
    {
        if (instance >= 0 && i != instance)
            continue;

        for (int32_t ch = 0; ch < 2; ++ch)
        {
            bandLimitPre[i][ch].clear();
            bandLimitPost[i][ch].clear();
        }
    }
}
