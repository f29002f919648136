#pragma once

#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/BloomKernel.h"
#include "engine/bloom/BloomStage.h"
#include "engine/bloom/FractionalDelay.h"
#include "engine/bloom/IronKernel.h"
#include "engine/bloom/LinearPhaseOversampler.h"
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
class BloomEngine
{
public:
    BloomEngine();
    ~BloomEngine();

    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void process (const juce::dsp::AudioBlock<float>& block);
    void setOversamplingFactor (int32_t newFactor);
    void reset();

    bool isPrepared() const noexcept { return minPhaseOversamplers[0][0] != nullptr; }

    static constexpr int32_t offRingSize = 256;
    static constexpr int32_t preSignalRingSize = 8192;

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

    // The ramped amount of the block being processed.
    float blockAmount = 0.3f;

    // Resampling, band limit and latency (BloomOversampling.cpp).
    void applyBandLimit (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool beforeKernel) noexcept;
    void updateFractionalDelay() noexcept;
    void clearOffDelays (int32_t instance) noexcept;
    void clearBandLimitStates (int32_t instance) noexcept;

    // The Iron kernel (BloomEngineIron.cpp).
    int32_t ironVariant() const noexcept;
    void beginIronBlock (float amountValue);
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
    BloomKernel wantedKernel() const noexcept;
    int32_t latencyOfInstance (int32_t instance) const noexcept;
    void initialiseIron (int32_t instance, BloomKernel kernel);
    void beginCrossfade (BloomKernel wanted);
    void finishCrossfade() noexcept;
    void processInstance (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processIronPath (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processSatinPath (int32_t instance, const juce::dsp::AudioBlock<float>& block);
    void processMinimumPhase (int32_t instance, const juce::dsp::AudioBlock<float>& block, bool ironKernel);
    void computeResidual (const juce::dsp::AudioBlock<float>& block, int32_t c, float threshold);
};
