#include "plugin/ParameterLayout.h"
#include "engine/ParameterIds.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace ParamText
{
namespace
{
    juce::String decimals (float v, int places)
    {
        return juce::String ((double) v, places);
    }

    juce::String signedDecibels (float v)
    {
        return (v > 0.0f ? "+" : "") + decimals (v, 1) + " dB";
    }

    juce::String kiloHertz (float v)
    {
        return decimals (v / 1000.0f, 2) + " kHz";
    }

    bool saysWord (const juce::String& text, const char* word)
    {
        return text.trim().startsWithIgnoreCase (word);
    }

    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    // The number at the start of a typed text; NaN when the text holds no digit or the number
    // is not finite in single precision ("nan", "inf", "1e999", "", "abc").
    float leadingNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (! trimmed.containsAnyOf ("0123456789"))
            return notANumber;

        const double value = trimmed.getDoubleValue();

        if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
            return notANumber;

        return (float) value;
    }

    bool saysKilo (const juce::String& text)
    {
        return text.containsChar ('k') || text.containsChar ('K');
    }

    // The number in a typed text, scaled by 1000 when it carries a "k" (as in "1.50 kHz").
    float numberWithKilo (const juce::String& text)
    {
        auto value = leadingNumber (text);

        if (saysKilo (text))
            value *= 1000.0f;

        return value;
    }

    // The highest low-pass cutoff on the parameter's 0.1 Hz grid below the switch point.
    constexpr float lowPassHighestCutoffHz = 19499.9f;

    // The smallest and largest values the whole-number texts can show without overflowing the
    // integer they are printed from.
    constexpr double wholeNumberLimit = 1.0e15;
} // namespace

juce::String wholeNumber (float v)
{
    if (! std::isfinite (v))
        return "0";

    // Round to nearest with ties to even (the default floating-point rounding mode).
    const auto rounded = std::nearbyint (juce::jlimit (-wholeNumberLimit, wholeNumberLimit, (double) v));
    return juce::String ((juce::int64) rounded);
}

juce::String formatDecibels (float v, int)       { return signedDecibels (v); }

juce::String formatOutputDecibels (float v, int)
{
    return v <= ParamThresholds::outputSilentAtOrBelowDb ? juce::String ("-inf dB") : signedDecibels (v);
}

juce::String formatHzOrOff (float v, int)
{
    return v <= ParamThresholds::filterOffAtOrBelowHz ? juce::String ("OFF") : wholeNumber (v) + " Hz";
}

juce::String formatLowPass (float v, int)
{
    return v >= ParamThresholds::lowPassOffAtOrAboveHz ? juce::String ("OFF") : kiloHertz (v);
}

juce::String formatFrequency (float v, int)      { return v >= 1000.0f ? kiloHertz (v) : wholeNumber (v) + " Hz"; }

juce::String formatRelease (float v, int)
{
    return v >= ParamThresholds::autoReleaseAtOrAboveMs ? juce::String ("AUTO") : wholeNumber (v) + " ms";
}

juce::String formatPercent (float v, int)        { return wholeNumber (v) + " %"; }
juce::String formatInteger (float v, int)        { return wholeNumber (v); }

float parsePlainNumber (const juce::String& text) { return leadingNumber (text); }
float parseDecibels (const juce::String& text)    { return parsePlainNumber (text); }

float parseOutputDecibels (const juce::String& text)
{
    // "-inf dB" (the text at and below -59.5 dB); a positive infinity is no level.
    if (text.trim().startsWithChar ('-') && text.containsIgnoreCase ("inf"))
        return -60.0f;

    return parsePlainNumber (text);
}

float parseHzOrOff (const juce::String& text)
{
    if (saysWord (text, "off"))
        return 20.0f;

    return numberWithKilo (text);
}

float parseLowPass (const juce::String& text)
{
    if (saysWord (text, "off"))
        return 20000.0f;

    const auto trimmed = text.trim();
    auto value = numberWithKilo (trimmed);

    // The control shows kilohertz, so a bare small number is taken as kilohertz too.
    if (! trimmed.containsIgnoreCase ("hz") && value > 0.0f && value < 100.0f)
        value *= 1000.0f;

    // Only "OFF" switches the filter off: a number at or above the switch point (such as the
    // "19.50 kHz" shown just below it) gives the highest cutoff below it.
    if (value >= ParamThresholds::lowPassOffAtOrAboveHz)
        value = lowPassHighestCutoffHz;

    return value;
}

float parseFrequency (const juce::String& text)
{
    const auto value = numberWithKilo (text);

    // Values from 999.5 up to 1000 show as "1000 Hz" (kilohertz start at 1000): that text, typed
    // back, stays below 1000 so that it shows the same.
    if (! saysKilo (text) && value >= 1000.0f && value < 1000.5f)
        return 999.5f;

    return value;
}

float parseRelease (const juce::String& text)
{
    if (saysWord (text, "auto"))
        return 560.0f;

    return parsePlainNumber (text);
}
} // namespace ParamText

namespace
{
// A typed text's value: the parse's result, or, when that is not finite (no number in the text,
// "nan", "inf", "1e999"), the parameter's current value (its default before it exists), so a
// typed text never sets a parameter to NaN.
struct SafeParse
{
    float operator() (const juce::String& text) const
    {
        const float v = parse != nullptr ? parse (text) : ParamText::parsePlainNumber (text);

        if (std::isfinite (v))
            return v;

        if (auto* param = owner->load())
            return param->get();

        return fallback;
    }

    ValueFromString parse;
    float fallback;
    std::shared_ptr<std::atomic<juce::AudioParameterFloat*>> owner = std::make_shared<std::atomic<juce::AudioParameterFloat*>> (nullptr);
};
} // namespace

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               StringFromValue textFunction,
                                                               ValueFromString parseFunction)
{
    // A value that is not finite (a host may send one) shows as the range's start.
    auto safeText = [text = std::move (textFunction), start = range.start] (float v, int maxLength)
    {
        return text (std::isfinite (v) ? v : start, maxLength);
    };

    SafeParse safeParse { std::move (parseFunction), defaultValue };
    auto owner = safeParse.owner;

    auto param = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (safeText))
                                             .withValueFromStringFunction (std::move (safeParse)));
    owner->store (param.get());
    return param;
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id,
                                                             const juce::String& name,
                                                             bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 const juce::StringArray& choices,
                                                                 int defaultIndex,
                                                                 const juce::AudioParameterChoiceAttributes& attributes)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                         defaultIndex, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParamText;
    using Range = juce::NormalisableRange<float>;
    namespace P = ParamIds;

    const auto automatable = juce::AudioParameterChoiceAttributes();
    const auto notAutomatable = juce::AudioParameterChoiceAttributes().withAutomatable (false);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    auto addFloat = [&params] (const char* id, const char* name, Range range, float def,
                               StringFromValue text, ValueFromString parse)
    {
        params.push_back (makeFloatParameter (id, name, range, def, std::move (text), std::move (parse)));
    };
    auto addBool = [&params] (const char* id, const char* name, bool def)
    {
        params.push_back (makeBoolParameter (id, name, def));
    };
    auto addChoice = [&params] (const char* id, const char* name, juce::StringArray choices, int def,
                                const juce::AudioParameterChoiceAttributes& attributes)
    {
        params.push_back (makeChoiceParameter (id, name, choices, def, attributes));
    };

    addFloat (P::inputGain,   "Input Trim",     Range (-12.0f, 24.0f, 0.1f),       0.0f,     formatDecibels,       parseDecibels);
    addBool  (P::polarity,    "Polarity",       false);
    addFloat (P::outputGain,  "Output Trim",    Range (-60.0f, 10.0f, 0.1f),       0.0f,     formatOutputDecibels, parseOutputDecibels);
    addFloat (P::hpfFreq,     "HPF",            Range (20.0f, 250.0f, 0.1f, 0.25f), 20.0f,   formatHzOrOff,        parseHzOrOff);
    addFloat (P::lpfFreq,     "LPF",            Range (1500.0f, 20000.0f, 0.1f, 0.25f), 20000.0f, formatLowPass,   parseLowPass);
    addBool  (P::eqOn,        "EQ On",          true);
    addFloat (P::lfGain,      "LF Gain",        Range (-12.0f, 12.0f, 0.1f),       0.0f,     formatDecibels,       parseDecibels);
    addBool  (P::lfFreqHi,    "LF Freq",        false);
    addFloat (P::mfFreq,      "MF Freq",        Range (220.0f, 7000.0f, 0.1f, 0.25f), 1000.0f, formatFrequency,    parseFrequency);
    addFloat (P::mfGain,      "MF Gain",        Range (-12.0f, 12.0f, 0.1f),       0.0f,     formatDecibels,       parseDecibels);
    addFloat (P::hfGain,      "HF Gain",        Range (-12.0f, 12.0f, 0.1f),       0.0f,     formatDecibels,       parseDecibels);
    addBool  (P::hfFreqHi,    "HF Freq",        false);
    addBool  (P::compOn,      "Comp On",        false);
    addFloat (P::compThresh,  "Comp Threshold", Range (-50.0f, 20.0f, 0.1f),       20.0f,    formatDecibels,       parseDecibels);
    addFloat (P::compRelease, "Comp Release",   Range (50.0f, 560.0f, 1.0f, 0.6f), 200.0f,   formatRelease,        parseRelease);
    addFloat (P::compMakeup,  "Comp Makeup",    Range (-6.0f, 20.0f, 0.1f),        0.0f,     formatDecibels,       parseDecibels);
    addFloat (P::compScHpf,   "Comp SC HPF",    Range (0.0f, 300.0f, 1.0f),        0.0f,     formatFrequency,      parseFrequency);
    addBool  (P::compPreEq,   "Comp Pre-EQ",    false);
    addBool  (P::compLink,    "Comp Stereo Link", false);
    addChoice (P::compDetect,    "Comp Detect",   { "RMS", "Peak" }, 0, automatable);
    addChoice (P::compTopology,  "Comp Topology", { "Feed-Forward", "Feedback" }, 0, automatable);
    addChoice (P::compLookAhead, "Look-Ahead",    { "Off", "5 ms", "10 ms", "20 ms" }, 0, notAutomatable);
    addChoice (P::bloomMode,     "Bloom",         { "Off", "Air", "Body" }, 0, automatable);
    addFloat (P::silkTexture, "Amount",         Range (0.0f, 100.0f, 1.0f),        30.0f,    formatPercent,        parsePlainNumber);
    addFloat (P::tmtChannel,  "Channel",        Range (1.0f, 72.0f, 1.0f),         1.0f,     formatInteger,        parsePlainNumber);
    addFloat (P::stWidth,     "Width",          Range (0.0f, 200.0f, 1.0f),        100.0f,   formatPercent,        parsePlainNumber);
    addFloat (P::monoMakerHz, "Mono Maker",     Range (20.0f, 500.0f, 0.1f, 0.25f), 20.0f,   formatHzOrOff,        parseHzOrOff);
    addChoice (P::vuSource,      "VU Source",      { "In", "Out", "GR" }, 0, automatable);
    addChoice (P::vuCalibration, "VU Calibration", { "-18 dBFS", "-20 dBFS", "-14 dBFS" }, 0, automatable);
    addChoice (P::osRealtime,    "Oversampling",   { "Off", "2x", "4x", "8x" }, 1, notAutomatable);
    addChoice (P::osOffline,     "Oversampling (Offline)", { "Same as Realtime", "Off", "2x", "4x", "8x" }, 0, notAutomatable);
    addBool  (P::bypass,      "Bypass",         false);
    addChoice (P::bloomEngine,   "Bloom Engine",       { "Iron", "Satin" }, 0, notAutomatable);
    addChoice (P::osPhase,       "Oversampling Phase", { "Minimum", "Linear" }, 0, notAutomatable);

    jassert ((int) params.size() == ParamIds::numTreeParameters);
    return { params.begin(), params.end() };
}

std::unique_ptr<juce::AudioParameterFloat> makeGainReductionMeterParameter()
{
    // The framework's text for its 0.01 dB step (two decimals, shortened to the maximum length),
    // with a value that is not finite shown as 0; a typed text is read as for the other parameters.
    auto text = [] (float v, int maxLength)
    {
        const juce::String asText (std::isfinite (v) ? v : 0.0f, 2);
        return maxLength > 0 ? asText.substring (0, maxLength) : asText;
    };
    SafeParse safeParse { nullptr, 0.0f };
    auto owner = safeParse.owner;

    auto param = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParamIds::compGrMeter, 1 }, "Comp GR",
        juce::NormalisableRange<float> (0.0f, 40.0f, 0.01f), 0.0f,
        juce::AudioParameterFloatAttributes()
            .withLabel ("dB")
            .withCategory (juce::AudioProcessorParameter::compressorLimiterGainReductionMeter)
            .withAutomatable (false)
            .withMeta (false)
            .withStringFromValueFunction (std::move (text))
            .withValueFromStringFunction (std::move (safeParse)));
    owner->store (param.get());
    return param;
}
