#pragma once

// The tree's parameters in host order. One list gives the string ids, the host order and the
// index enumeration, so the three can never disagree.
#define MERIDAN_TREE_PARAMETERS(X) \
    X (inputGain) X (polarity) X (outputGain) X (hpfFreq) X (lpfFreq) X (eqOn) X (lfGain) \
    X (lfFreqHi) X (mfFreq) X (mfGain) X (hfGain) X (hfFreqHi) X (compOn) X (compThresh) \
    X (compRelease) X (compMakeup) X (compScHpf) X (compPreEq) X (compLink) X (compDetect) \
    X (compTopology) X (compLookAhead) X (bloomMode) X (silkTexture) X (tmtChannel) X (stWidth) \
    X (monoMakerHz) X (vuSource) X (vuCalibration) X (osRealtime) X (osOffline) X (bypass) \
    X (bloomEngine) X (osPhase)

// Host index of each tree parameter, the one name for the index enumeration (kept outside
// ParamIds so that the enumerators do not shadow the id constants). Ids are compared as text,
// never as pointers: the same literal may live at different addresses in different translation
// units.
enum class ParamSlot : int
{
#define MERIDAN_PARAM_INDEX(name) name,
    MERIDAN_TREE_PARAMETERS (MERIDAN_PARAM_INDEX)
#undef MERIDAN_PARAM_INDEX
    count
};

// String ids of every host parameter. The audio thread, the editor and the presets all refer
// to parameters through these.
namespace ParamIds
{
#define MERIDAN_PARAM_ID(name) inline constexpr const char* name = #name;
MERIDAN_TREE_PARAMETERS (MERIDAN_PARAM_ID)
#undef MERIDAN_PARAM_ID

// Read-only gain-reduction meter, registered after the tree's parameters.
inline constexpr const char* compGrMeter = "compGrMeter";

inline constexpr int numTreeParameters = (int) ParamSlot::count;

// The tree's parameter ids in host order.
inline constexpr const char* treeOrder[numTreeParameters] = {
#define MERIDAN_PARAM_NAME(name) #name,
    MERIDAN_TREE_PARAMETERS (MERIDAN_PARAM_NAME)
#undef MERIDAN_PARAM_NAME
};

static_assert (numTreeParameters == 34, "the tree holds 34 parameters");
} // namespace ParamIds

// The switch points shared by the value texts and the signal path: a text says "OFF", "AUTO" or
// "-inf dB" exactly where the stage it describes switches.
namespace ParamThresholds
{
// "hpfFreq" and "monoMakerHz": the high-pass filter and the mono maker are off at or below this.
inline constexpr float filterOffAtOrBelowHz = 20.5f;
// "lpfFreq": the low-pass filter is off at or above this.
inline constexpr float lowPassOffAtOrAboveHz = 19500.0f;
// "compRelease": the automatic release is chosen at or above this.
inline constexpr float autoReleaseAtOrAboveMs = 500.5f;
// "outputGain": the output is silent at or below this.
inline constexpr float outputSilentAtOrBelowDb = -59.5f;
} // namespace ParamThresholds
