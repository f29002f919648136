#pragma once

#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/BloomKernel.h"
#include "engine/bloom/BloomStage.h"
#include "engine/bloom/FractionalDelay.h"
#include "engine/bloom/IronKernel.h"
#include "engine/bloom/LinearPhaseOversampler.h"
#include "engine/bloom/OverloadGuard.h"
#include "engine/bloom/PolyphaseIirOversampler.h"
#include "engine/bloom/SampleDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The oversampled Bloom saturation stage. Two complete processing instances: one is active; a
// change of kernel or phase sets up the idle one and crosses over to it with a 30 ms raised
// cosine, after which the roles swap. A change of oversampling factor re-prepares everything at
// once, without a crossfade. Every path of an instance (off ring, Satin, Iron, either phase)
// has the latency reported for its phase and factor, so crossfades line up.
//
// The processor writes mode, engineKind, amountTarget (then amount.setTargetValue),
// linearPhase and latency before each process call, and reads minPhaseLatency,
// linearPhaseLatency, maxBlockSize, residual and residualCount.
//
// Input is untrusted: process bounds every sample to +-inputBound (NaN counts as 0) and its
// output to the same. overloadGuard tells an overload at the input (a spike, a burst, anything
// beyond the bound) from a signal that is simply hot: the kernels play a hot signal as any other,
// and restart from cleared states after an overload (and after a block part whose output turned
// non-finite), so one bad stretch never outlives itself. From an overload's first
// sample until the restarted kernels have filled, the output is the input delayed by the
// latency, channel by channel (what Off plays), and then crosses back to them. Off holds
// nothing an overload could disturb and plays every input as it is.
//
// While the amount ramps, the kernels glide through it sample by sample (the ramp with its
// corners rounded over glideCornerSeconds, so mid-ramp a block ends about half that behind the
// ramp's value); a still amount runs exactly as the ramp's value for the block's end.
class BloomEngine
{
public:
    BloomEngine();
    ~BloomEngine();

    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void process (const juce::dsp::AudioBlock<float>& block);
    // Switches at once: every resampler restarts from silence (preparation, or nothing playing).
    void setOversamplingFactor (int32_t newFactor);
    // The switch while playing: both latencies become the new factor's at once; the output fades
    // out over factorFadeLength, the engine switches, and its input fades in again. Asking for
    // the factor in use during the fade-out turns it back into a fade-in without a switch.
    void changeOversamplingFactor (int32_t newFactor);
    // The factor that changeOversamplingFactor last asked for (the one in use when none is pending).
    int32_t wantedFactor() const noexcept { return pendingFactor >= 0 ? pendingFactor : factor; }
    // Clears every state, delay, ramp and fade as a fresh preparation leaves them; completes a
    // pending factor change at once. Allocates nothing.
    void reset();
    // Restarts the kernels from cleared states between two blocks (the channel does so after an
    // overload at its own input): from the next block on the output crosses to the input delayed
    // over the fade length, the kernels restart there, and the output is bridged as after an
    // overload. Off has nothing to restart and goes on as it is.
    void restart();
    // The next block carries an overload at the channel's own input (beyond its bound, now at
    // it): whatever stands out in it counts as an overload, at every factor.
    void overloadAhead() noexcept { overloadGuard.overloadAhead(); }

    bool isPrepared() const noexcept { return minPhaseOversamplers[0][0] != nullptr; }

    static constexpr int32_t offRingSize = 256;
    static constexpr int32_t preSignalRingSize = 8192;
    // Far above any real signal (+80 dBFS), low enough that nothing inside can overflow; the
    // output never goes beyond it either.
    static constexpr float inputBound = OverloadGuard::inputBound;
    // Satin's coefficients are redesigned every glideLength samples while the amount glides
    // (and move in equal steps in between); the glide rounds the ramp's corners over about
    // glideCornerSeconds.
    static constexpr int32_t glideLength = 8;
    static constexpr double glideCornerSeconds = 1.0 / 750.0;
    // Fades around a factor change and a restart, in seconds.
    static constexpr double factorFadeSeconds = 0.005;

    // The Iron kernel's coefficient block, constants and block settings.
    IronKernel iron;

    double sampleRate = 44100.0;
    double oversampledRate = 88200.0;
    int32_t latency = 0;
    int32_t mode = 0;
    float amountTarget = 0.3f;
    double dcCoefficient = 0.999;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.3f };
    std::array<float, 20> engineConstants {};
    double dcTrackerCoefficient = 0.0;
    std::unique_ptr<PolyphaseIirOversampler> minPhaseOversamplers[2][3];
    PolyphaseIirOversampler* currentMinPhaseOversampler = nullptr;
    BloomStage stages[2];
    BloomKernel kernelOf[2] { BloomKernel::none, BloomKernel::none };
    LinearPhaseOversampler linearPhaseOversamplers[2][3];
    LinearPhaseOversampler* currentLinearPhaseOversampler = nullptr;
    bool linearPhase = false;
    bool phaseOf[2] { false, false };
    int32_t minPhaseLatency = 0;
    int32_t linearPhaseLatency = 0;
    int32_t engineKind = 0;
    int32_t activeInstance = 0;
    int32_t crossfadePosition = 0;
    int32_t crossfadeLength = 1;
    bool crossfading = false;
    bool firstBlock = true;
    juce::AudioBuffer<float> crossfadeScratch;
    int32_t factor = 1;
    int32_t numChannels = 2;
    uint64_t maxBlockSize = 512;
    IronKernelState ironStates[2];

    // Alignment of the paths that do not run the Iron kernel's inner oversampling.
    static constexpr int32_t innerLatency2x = 11; // base-rate samples (22 at the kernel rate)
    static constexpr int32_t innerFirDelay4x = 8; // kernel-rate samples
    int32_t innerAlignLength2x = innerLatency2x;
    int32_t innerAlignLength4x = innerFirDelay4x / 4;
    SampleDelay innerAlignDelays4x[2][2];

    BandLimitFilter bandLimitPre[2][2];
    BandLimitFilter bandLimitPost[2][2];
    FractionalDelay fractionalDelays[2][2];
    bool fractionalDelayActive = false;
    int32_t fractionalDelaySamples = 0;

    float offDelayRings[2][2][offRingSize] {};
    int32_t offDelayIndex[2][2] {};
    SampleDelay innerAlignDelays2x[2][2];
    IronKernelState* currentIron = &ironStates[0];
    float preSignalRing[preSignalRingSize] {};
    int32_t preSignalIndex = 0;
    std::vector<float> delayedDryMono;
    std::vector<float> residual;
    int32_t residualCount = 0;

    // The ramped amount at the end of the block part being processed. While the amount ramps,
    // the kernels glide through the part: the glide is the ramp sample by sample with its
    // corners rounded (a moving average over glideCornerLength samples, which ends where a
    // still amount begins); glideAmounts holds its value after each sample of the part,
    // glideFrom its value before the part, glideRuns its values at the ends of the Satin
    // stage's runs of at most glideLength samples (one run while the amount is still).
    float blockAmount = 0.3f;
    bool gliding = false;
    float glideFrom = 0.3f;
    float glideValue = 0.3f;
    static constexpr int32_t glideRingSize = 256;
    int32_t glideCornerLength = 64;
    float glideRing[glideRingSize] {};
    int32_t glideRingIndex = 0;
    double glideSum = 0.0;
    int32_t glideTail = 0;
    std::vector<float> glideAmounts;
    std::vector<float> glideRuns;
    int32_t glideCount = 1;
    int32_t glideStep = 1;
    // The Iron kernel's drive and mix per kernel-rate sample and output scale per base-rate
    // sample while the amount ramps.
    std::vector<float> glideDrive, glideMix, glideScale;
    // The Satin record of a part processed in several runs, gathered at the runs' offsets.
    std::vector<float> glideRecord;

    // Overloads at the input, and the bridge over the restart after one.
    OverloadGuard overloadGuard;

    // Factor change and restart fades (samples of factorFadeLength): the output gain's position
    // (factorFadeLength = full level) and the input fade-in's position.
    int32_t factorFadeLength = 1;
    int32_t pendingFactor = -1;
    int32_t outputFadePosition = 0;
    bool outputFading = false;
    int32_t inputFadePosition = 0;
    // Latencies of every factor, so a pending change reports the new one at once.
    int32_t minPhaseLatencyOf[4] {};
    int32_t linearPhaseLatencyOf[4] {};

    // Resampling, band limit and latency (BloomOversampling.cpp).
    void applyBandLimit (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool beforeKernel) noexcept;
    void updateFractionalDelay() noexcept;
    void clearOffDelays (int32_t instance) noexcept;
    void clearBandLimitStates (int32_t instance) noexcept;

    // The Iron kernel (BloomEngineIron.cpp).
    int32_t ironVariant() const noexcept;
    void beginIronBlock (float amountValue);
    // The drive, mix and output scale of a part of `baseSamples` samples: the part's amount, or
    // while it ramps, the glide through the part's samples.
    void beginIronPart (int32_t baseSamples);
    void processIronKernel (const juce::dsp::AudioBlock<float>& block);
    void finishIronBlock (const juce::dsp::AudioBlock<float>& block);
    void updateIronShelves();
    void designIronToneFilters();
    void updateIronCoefficients();
    void resetIronFilters();
    void resetIronState();
    // Clears every filter state of the current Iron state (factor change).
    void clearIronFactorStates();

private:
    // Whether anything runs that holds state (a kernel, or a crossfade to or from one).
    bool runsKernel() const noexcept;
    // Clears the kernels' states and fades their input in again.
    void restartKernels();
    // Every state, delay, ramp and fade as reset leaves them, but the input history, the level
    // and the bridge that overloadGuard keeps and the residual's count.
    void clearStates();
    // Restarts the input from silence over factorFadeLength (after states were cleared in play).
    void fadeInputIn() noexcept;
    // A stretch of the block: the factor fades, with the switch where the fade-out ends.
    void processSpan (const juce::dsp::AudioBlock<float>& block, int32_t start, int32_t count);
    // One part of a block, all of it at one factor, residual entries at the part's offset.
    void processPart (const juce::dsp::AudioBlock<float>& block, int32_t start, int32_t count);
    void planAmount (int32_t numSamples);
    void applyFades (const juce::dsp::AudioBlock<float>& part, bool input) noexcept;
    // Bounds a part's output to +-inputBound; false (leaving it as it is) when any of it is not finite.
    bool boundOutput (const juce::dsp::AudioBlock<float>& part) noexcept;
    void storeLatencies();
    BloomKernel wantedKernel() const noexcept;
    int32_t latencyOfInstance (int32_t instance) const noexcept;
    void initialiseIron (int32_t instance, BloomKernel kernel);
    void beginCrossfade (BloomKernel wanted);
    void finishCrossfade() noexcept;
    void processInstance (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processIronPath (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processSatinPath (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processMinimumPhase (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool ironKernel);
    void runSatinStage (int32_t instance, const juce::dsp::AudioBlock<float>& block, int32_t baseSamples);
    void computeResidual (const juce::dsp::AudioBlock<float>& block, int32_t c, float threshold, int32_t offset);
};
