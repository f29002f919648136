#pragma once

// String ids of every host parameter, in host order. The audio thread, the editor and the
// presets all refer to parameters through these.
namespace ParamIds
{
inline constexpr const char* inputGain     = "inputGain";
inline constexpr const char* polarity      = "polarity";
inline constexpr const char* outputGain    = "outputGain";
inline constexpr const char* hpfFreq       = "hpfFreq";
inline constexpr const char* lpfFreq       = "lpfFreq";
inline constexpr const char* eqOn          = "eqOn";
inline constexpr const char* lfGain        = "lfGain";
inline constexpr const char* lfFreqHi      = "lfFreqHi";
inline constexpr const char* mfFreq        = "mfFreq";
inline constexpr const char* mfGain        = "mfGain";
inline constexpr const char* hfGain        = "hfGain";
inline constexpr const char* hfFreqHi      = "hfFreqHi";
inline constexpr const char* compOn        = "compOn";
inline constexpr const char* compThresh    = "compThresh";
inline constexpr const char* compRelease   = "compRelease";
inline constexpr const char* compMakeup    = "compMakeup";
inline constexpr const char* compScHpf     = "compScHpf";
inline constexpr const char* compPreEq     = "compPreEq";
inline constexpr const char* compLink      = "compLink";
inline constexpr const char* compDetect    = "compDetect";
inline constexpr const char* compTopology  = "compTopology";
inline constexpr const char* compLookAhead = "compLookAhead";
inline constexpr const char* bloomMode     = "bloomMode";
inline constexpr const char* silkTexture   = "silkTexture";
inline constexpr const char* tmtChannel    = "tmtChannel";
inline constexpr const char* stWidth       = "stWidth";
inline constexpr const char* monoMakerHz   = "monoMakerHz";
inline constexpr const char* vuSource      = "vuSource";
inline constexpr const char* vuCalibration = "vuCalibration";
inline constexpr const char* osRealtime    = "osRealtime";
inline constexpr const char* osOffline     = "osOffline";
inline constexpr const char* bypass        = "bypass";
inline constexpr const char* bloomEngine   = "bloomEngine";
inline constexpr const char* osPhase       = "osPhase";

// Read-only gain-reduction meter, registered after the tree's parameters.
inline constexpr const char* compGrMeter   = "compGrMeter";

inline constexpr int numTreeParameters = 34;

// The tree's parameter ids in host order.
inline constexpr const char* treeOrder[numTreeParameters] = {
    inputGain, polarity, outputGain, hpfFreq, lpfFreq, eqOn, lfGain, lfFreqHi, mfFreq, mfGain,
    hfGain, hfFreqHi, compOn, compThresh, compRelease, compMakeup, compScHpf, compPreEq, compLink,
    compDetect, compTopology, compLookAhead, bloomMode, silkTexture, tmtChannel, stWidth,
    monoMakerHz, vuSource, vuCalibration, osRealtime, osOffline, bypass, bloomEngine, osPhase
};
} // namespace ParamIds
