#pragma once

#include "engine/MeterState.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 SDK's base interface and the PreSonus gain-reduction extension header that ship
// with the framework's module tree.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/base/funknown.h>
#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <memory>

// Answers a VST3 host's IGainReductionInfo queries from the shared meter record. Reference
// counted; it holds its own share of MeterState, so it stays valid after the processor is gone.
class GainReductionReporter final : public Presonus::IGainReductionInfo
{
public:
    explicit GainReductionReporter (std::shared_ptr<MeterState> meters);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    double PLUGIN_API getGainReductionValueInDb() override;

private:
    virtual ~GainReductionReporter() = default;

    std::atomic<Steinberg::int32> referenceCount { 1 };
    std::shared_ptr<MeterState> meterState;
};

// The processor's VST3 client extensions: hands the framework's edit controller a new
// GainReductionReporter for every IGainReductionInfo query, and nothing else.
class ConsoleVST3Extensions final : public juce::VST3ClientExtensions
{
public:
    explicit ConsoleVST3Extensions (std::shared_ptr<MeterState> meters);

    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;

private:
    std::shared_ptr<MeterState> meterState;
};

namespace Vst3Ids
{
bool isGainReductionInfo (const Steinberg::TUID iid) noexcept;
bool isFUnknown (const Steinberg::TUID iid) noexcept;
} // namespace Vst3Ids
