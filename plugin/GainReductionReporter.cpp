/*
 * Answers VST3 gain-reduction queries: the extension object makes a new reporter for each
 * IGainReductionInfo query, sharing MeterState with it. The reporter answers FUnknown and
 * IGainReductionInfo queries, counts references atomically, deletes itself on its last release and
 * reads the meters on each call.
 */
#include "plugin/GainReductionReporter.h"

#include <cstring>

namespace Vst3Ids
{
bool isGainReductionInfo (const Steinberg::TUID iid) noexcept
{
    return iid != nullptr && std::memcmp (iid, Presonus::IGainReductionInfo_iid, sizeof (Steinberg::TUID)) == 0;
}

bool isFUnknown (const Steinberg::TUID iid) noexcept
{
    return iid != nullptr && std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0;
}
} // namespace Vst3Ids

GainReductionReporter::GainReductionReporter (std::shared_ptr<MeterState> meters)
    : meterState (std::move (meters))
{
}

Steinberg::tresult PLUGIN_API GainReductionReporter::queryInterface (const Steinberg::TUID iid, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;

    if (Vst3Ids::isFUnknown (iid) || Vst3Ids::isGainReductionInfo (iid))
    {
        // The caller receives a counted reference and must release it.
        addRef();
        *obj = static_cast<Presonus::IGainReductionInfo*> (this);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API GainReductionReporter::addRef()
{
    // fetch_add returns the old count, so adding 1 reports the new one.
    return (Steinberg::uint32) (referenceCount.fetch_add (1) + 1);
}

Steinberg::uint32 PLUGIN_API GainReductionReporter::release()
{
    const auto before = referenceCount.fetch_sub (1);

    // The old count was 1, so this release takes it to 0 and ends the object.
    if (before == 1)
    {
        delete this;
        return 0;
    }

    return (Steinberg::uint32) (before - 1);
}

double PLUGIN_API GainReductionReporter::getGainReductionValueInDb()
{
    if (meterState == nullptr)
        return 0.0;

    const float sum = meterState->grDb.load() + meterState->grOffsetDb.load();
    // For example, grDb 3.0 and grOffsetDb 1.0 report -4.0.
    return (double) -sum;
}

ConsoleVST3Extensions::ConsoleVST3Extensions (std::shared_ptr<MeterState> meters)
    : meterState (std::move (meters))
{
}

int32_t ConsoleVST3Extensions::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;

    if (! Vst3Ids::isGainReductionInfo (iid))
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    *obj = static_cast<Presonus::IGainReductionInfo*> (new GainReductionReporter (meterState));
    return Steinberg::kResultOk;
}
