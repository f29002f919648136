#pragma once

#include "engine/bloom/BloomEngine.h"
#include "engine/BypassDelayLine.h"
#include "engine/CompressorStage.h"
#include "engine/MeterState.h"
#include "engine/ParameterIds.h"
#include "engine/StereoWidth.h"
#include "engine/TptFilter.h"
#include "engine/eq/ThreeBandEq.h"
#include "engine/ToleranceGain.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <optional>

class ConsoleVST3Extensions;
class FilmstripCacheImpl;

// One plug-in instance: owns the parameter tree and all signal-processing state, shares the
// meter record and the image cache with the editor side.
// Where the overrides live: MeridanChannelProcessor.cpp (construction, identity, editor, programs),
// Preparation.cpp (prepareToPlay, bus layouts), BlockProcessing.cpp (processBlock and the
// per-block parameter snapshot), StateHandling.cpp (state save and restore).
class MeridanChannelProcessor : public juce::AudioProcessor,
                                public juce::VST3ClientExtensions
{
public:
    MeridanChannelProcessor();
    ~MeridanChannelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    // Host stop, seek or deactivation: every delay, history, envelope and fade of the chain is
    // cleared as a fresh preparation leaves them, without allocating.
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The framework's VST3 wrapper finds the client extensions by casting the processor;
    // the queries go on to the extension object the processor owns.
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    ConsoleVST3Extensions* getVST3ClientExtensions() const noexcept { return vst3Extensions.get(); }

    // The oversampling factor index (0..3 for 1x..8x) the Bloom engine runs at, or switches to
    // while its output fades out for the change (the latency reported is already that one's).
    int getOversamplingFactorInUse() const noexcept { return bloom.wantedFactor(); }

    juce::AudioProcessorValueTreeState apvts;
    std::shared_ptr<MeterState> meterState;
    // Written by state restore on a host thread and read by the editor.
    std::atomic<bool> compactView { false };
    std::atomic<int> uiScalePct { 100 };

    // A copy of the parameter tree that carries every parameter's current value, in range: what
    // the state and a user preset save. Takes the tree's lock for the copy.
    juce::ValueTree copyParameterState();

    // The current preset's name, saved as the state property "tolvaPresetName" once the toolbar
    // has published it (empty included). Guarded by its own lock: the toolbar writes it on the
    // message thread while a host thread may save or restore the state.
    void setPresetName (const juce::String& name);
    std::optional<juce::String> getPresetName() const;

private:
    // The per-block snapshot, one piece per stage in signal order.
    void updateParameters();
    void updateTrims();
    void updateTolerance();
    void updateFilters();
    void updateEq();
    void updateCompressor();
    void updateBloom();
    void updateLatency();
    void updateWidth();

    float rawValue (ParamSlot param) const noexcept;
    bool isOn (ParamSlot param) const noexcept;
    int choiceIndex (ParamSlot param) const noexcept;
    float limitToNyquistGuard (float frequency) const noexcept;
    int currentOversamplingFactor() const noexcept;
    // Look-ahead, oversampling factor and phase from the parameters; returns the total latency.
    // While playing (not `atOnce`) a new factor fades the engine out and in around its switch.
    int applyLatencySettings (bool atOnce) noexcept;

    // Stages of the block path.
    // The stages from the filters to the width on `count` samples from `start`.
    void runChain (juce::AudioBuffer<float>& buffer, int start, int count, bool compOn);
    // Clears the signal states of the stages around Bloom that runChain runs (reset, and after an
    // overload); Bloom has a reset and a restart of its own.
    void clearChainStates() noexcept;
    void runFilters (juce::dsp::AudioBlock<float>& block) noexcept;
    void runEqAndCompressor (juce::AudioBuffer<float>& buffer, juce::dsp::AudioBlock<float>& block, bool compOn);
    void runBloom (juce::dsp::AudioBlock<float>& block) noexcept;
    void runToleranceAndWidth (juce::AudioBuffer<float>& buffer) noexcept;
    // The compressor's block meters when reported (compressor on, bypass off), else zeros.
    GainReductionFigures gainReduction (bool reported) const noexcept;
    // "Comp GR" follows moves of more than 0.005 dB.
    void sendGainReduction (float grDb);

    std::shared_ptr<FilmstripCacheImpl> imageCache;

    TptFilter hpf { TptFilter::Type::highpass };
    TptFilter lpf { TptFilter::Type::lowpass };
    bool hpfOn = false;
    bool lpfOn = false;
    ThreeBandEq eq;
    CompressorStage compressorStage;
    BloomEngine bloom;
    BypassDelayLine bypassLine;
    ToleranceGain toleranceGain;
    StereoWidth stereoWidth;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputTrim { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputTrim { 1.0f };
    float polaritySign = 1.0f;

    mutable juce::CriticalSection presetNameLock;
    std::optional<juce::String> presetName;

    std::unique_ptr<ConsoleVST3Extensions> vst3Extensions;
    juce::AudioParameterFloat* compGrParam = nullptr;
    float lastGrSent = -1.0f;
    int reportedLatency = -1;
    double preparedSampleRate = 44100.0;
    int preparedChannels = 2;

    // Raw parameter values, looked up once at construction so the audio thread only loads atomics.
    // Non-finite values (a misbehaving host can send NaN) read as the parameter's default.
    std::atomic<float>* rawParams[ParamIds::numTreeParameters] {};
    float defaultValues[ParamIds::numTreeParameters] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeridanChannelProcessor)
};
