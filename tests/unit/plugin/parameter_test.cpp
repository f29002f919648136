/*
 * Pins down what a host sees of the processor's parameters: their order, IDs, names, ranges,
 * defaults, flags and choice lists, the read-only gain-reduction meter appended after the tree
 * parameters, and the text each value shows and parses back from. The tests compare a table of
 * expected rows against getParameters by index. The text tests go from plain values through
 * convertTo0to1 into getText and getValueForText, as a host or a typed entry would. Further tests
 * cover the fixed answers to the host and the lifetime of the image cache shared by all instances.
 */
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "widgets/FilmstripCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// One expected parameter, in plain units. The kind letter picks the framework class the parameter
// must be.
struct ParamRow
{
    const char* id;
    const char* name;
    char kind;            // F float, B bool, C choice
    // start and end are checked for every row; step and skew are checked only for 'F' rows.
    float start, end, step, skew;
    float defaultPlain;
    bool automatable;
};

// The host-visible parameter set, in host order.
const ParamRow expectedParams[] = {
    { "inputGain",     "Input Trim",       'F', -12, 24,    0.1f, 1.0f,  0,     true },
    { "polarity",      "Polarity",         'B', 0, 1,       1,    1,     0,     true },
    { "outputGain",    "Output Trim",      'F', -60, 10,    0.1f, 1.0f,  0,     true },
    { "hpfFreq",       "HPF",              'F', 20, 250,    0.1f, 0.25f, 20,    true },
    { "lpfFreq",       "LPF",              'F', 1500, 20000, 0.1f, 0.25f, 20000, true },
    { "eqOn",          "EQ On",            'B', 0, 1,       1,    1,     1,     true },
    { "lfGain",        "LF Gain",          'F', -12, 12,    0.1f, 1.0f,  0,     true },
    { "lfFreqHi",      "LF Freq",          'B', 0, 1,       1,    1,     0,     true },
    { "mfFreq",        "MF Freq",          'F', 220, 7000,  0.1f, 0.25f, 1000,  true },
    { "mfGain",        "MF Gain",          'F', -12, 12,    0.1f, 1.0f,  0,     true },
    { "hfGain",        "HF Gain",          'F', -12, 12,    0.1f, 1.0f,  0,     true },
    { "hfFreqHi",      "HF Freq",          'B', 0, 1,       1,    1,     0,     true },
    { "compOn",        "Comp On",          'B', 0, 1,       1,    1,     0,     true },
    { "compThresh",    "Comp Threshold",   'F', -50, 20,    0.1f, 1.0f,  20,    true },
    { "compRelease",   "Comp Release",     'F', 50, 560,    1.0f, 0.6f,  200,   true },
    { "compMakeup",    "Comp Makeup",      'F', -6, 20,     0.1f, 1.0f,  0,     true },
    { "compScHpf",     "Comp SC HPF",      'F', 0, 300,     1.0f, 1.0f,  0,     true },
    { "compPreEq",     "Comp Pre-EQ",      'B', 0, 1,       1,    1,     0,     true },
    { "compLink",      "Comp Stereo Link", 'B', 0, 1,       1,    1,     0,     true },
    { "compDetect",    "Comp Detect",      'C', 0, 1,       1,    1,     0,     true },
    { "compTopology",  "Comp Topology",    'C', 0, 1,       1,    1,     0,     true },
    { "compLookAhead", "Look-Ahead",       'C', 0, 3,       1,    1,     0,     false },
    { "bloomMode",     "Bloom",            'C', 0, 2,       1,    1,     0,     true },
    { "silkTexture",   "Amount",           'F', 0, 100,     1.0f, 1.0f,  30,    true },
    { "tmtChannel",    "Channel",          'F', 1, 72,      1.0f, 1.0f,  1,     true },
    { "stWidth",       "Width",            'F', 0, 200,     1.0f, 1.0f,  100,   true },
    { "monoMakerHz",   "Mono Maker",       'F', 20, 500,    0.1f, 0.25f, 20,    true },
    { "vuSource",      "VU Source",        'C', 0, 2,       1,    1,     0,     true },
    { "vuCalibration", "VU Calibration",   'C', 0, 2,       1,    1,     0,     true },
    { "osRealtime",    "Oversampling",     'C', 0, 3,       1,    1,     1,     false },
    { "osOffline",     "Oversampling (Offline)", 'C', 0, 4, 1,    1,     0,     false },
    { "bypass",        "Bypass",           'B', 0, 1,       1,    1,     0,     true },
    { "bloomEngine",   "Bloom Engine",     'C', 0, 1,       1,    1,     0,     false },
    { "osPhase",       "Oversampling Phase", 'C', 0, 1,     1,    1,     0,     false },
};

// Looks the ID up in the parameter tree, which holds every parameter except the gain-reduction
// meter.
juce::RangedAudioParameter& param (MeridanChannelProcessor& p, const char* id)
{
    auto* result = p.apvts.getParameter (id);
    EXPECT_NE (result, nullptr) << id;
    return *result;
}
} // namespace

TEST (ParameterSet, HostOrderNamesRangesDefaultsAndFlags)
{
    MeridanChannelProcessor p;
    const auto& params = p.getParameters();
    // 35 is the 34 table rows plus the meter, which comes last at index 34.
    ASSERT_EQ (params.size(), 35);

    for (int i = 0; i < 34; ++i)
    {
        const auto& row = expectedParams[i];
        SCOPED_TRACE (row.id);
        // Rows are matched by index, so a parameter moved in the layout fails at its new position
        // even if all its other fields are right.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->isAutomatable(), row.automatable);
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getLabel(), juce::String());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // Both the declared default and the current value are converted back to plain units, so a
        // new processor must also start at its default.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultPlain);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), row.defaultPlain);

        // 'F' rows also check the snapping interval and the skew, and that the skew is not
        // symmetric; an unknown kind letter fails the test.
        switch (row.kind)
        {
            case 'F':
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, row.step);
                EXPECT_FLOAT_EQ (range.skew, row.skew);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case 'B': EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case 'C': EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr); break;
            default: FAIL();
        }
    }

    // The meter is a float parameter that lives outside the tree: it is not automatable, has a
    // range of 0 to 40 dB in 0.01 steps and is in the compressor gain-reduction category, so hosts
    // can show it as a meter.
    auto* meter = dynamic_cast<juce::AudioParameterFloat*> (params[34]);
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->getParameterID(), juce::String ("compGrMeter"));
    EXPECT_EQ (meter->getName (100), juce::String ("Comp GR"));
    EXPECT_EQ (meter->getLabel(), juce::String ("dB"));
    EXPECT_EQ (meter->getCategory(), juce::AudioProcessorParameter::compressorLimiterGainReductionMeter);
    EXPECT_FALSE (meter->isAutomatable());
    EXPECT_FLOAT_EQ (meter->range.start, 0.0f);
    EXPECT_FLOAT_EQ (meter->range.end, 40.0f);
    EXPECT_FLOAT_EQ (meter->range.interval, 0.01f);
    EXPECT_EQ (p.apvts.getParameter ("compGrMeter"), nullptr) << "the meter is not part of the saved tree";
}

TEST (ParameterSet, ChoiceEntries)
{
    MeridanChannelProcessor p;
    const std::pair<const char*, juce::StringArray> expected[] = {
        { "compDetect",    { "RMS", "Peak" } },
        { "compTopology",  { "Feed-Forward", "Feedback" } },
        { "compLookAhead", { "Off", "5 ms", "10 ms", "20 ms" } },
        { "bloomMode",     { "Off", "Air", "Body" } },
        { "vuSource",      { "In", "Out", "GR" } },
        { "vuCalibration", { "-18 dBFS", "-20 dBFS", "-14 dBFS" } },
        { "osRealtime",    { "Off", "2x", "4x", "8x" } },
        { "osOffline",     { "Same as Realtime", "Off", "2x", "4x", "8x" } },
        { "bloomEngine",   { "Iron", "Satin" } },
        { "osPhase",       { "Minimum", "Linear" } },
    };

    // Each list is compared whole and in order; an entry's index is its plain value, so
    // compLookAhead 2 is "10 ms".
    for (const auto& [id, choices] : expected)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param (p, id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, choices) << id;
    }
}

TEST (ParameterText, ValueTextsAtBoundaries)
{
    MeridanChannelProcessor p;
    struct Case { const char* id; float plain; const char* text; };
    // The cases sit on the edges where the text changes form. outputGain shows "-inf dB" down to
    // -59.5 but prints -59.4. hpfFreq reads "OFF" up to 20.5 and "21 Hz" from 20.6. lpfFreq reads
    // "OFF" from 19500. mfFreq at 999.5 rounds to "1000 Hz" and switches to "1.00 kHz" only at
    // 1000. compRelease above 500 reads "AUTO".
    const Case cases[] = {
        { "inputGain", 3.0f, "+3.0 dB" },     { "inputGain", 0.0f, "0.0 dB" },
        { "inputGain", 0.1f, "+0.1 dB" },     { "inputGain", -12.0f, "-12.0 dB" },
        { "outputGain", -60.0f, "-inf dB" },  { "outputGain", -59.5f, "-inf dB" },
        { "outputGain", -59.4f, "-59.4 dB" }, { "outputGain", 10.0f, "+10.0 dB" },
        { "hpfFreq", 20.0f, "OFF" },          { "hpfFreq", 20.5f, "OFF" },
        { "hpfFreq", 20.6f, "21 Hz" },        { "hpfFreq", 120.0f, "120 Hz" },
        { "monoMakerHz", 20.5f, "OFF" },      { "monoMakerHz", 250.0f, "250 Hz" },
        { "lpfFreq", 1500.0f, "1.50 kHz" },   { "lpfFreq", 19499.9f, "19.50 kHz" },
        { "lpfFreq", 19500.0f, "OFF" },       { "lpfFreq", 20000.0f, "OFF" },
        { "mfFreq", 220.0f, "220 Hz" },       { "mfFreq", 999.4f, "999 Hz" },
        { "mfFreq", 999.5f, "1000 Hz" },      { "mfFreq", 999.9f, "1000 Hz" },
        { "mfFreq", 1000.0f, "1.00 kHz" },    { "mfFreq", 7000.0f, "7.00 kHz" },
        { "compScHpf", 0.0f, "0 Hz" },        { "compScHpf", 300.0f, "300 Hz" },
        { "compRelease", 50.0f, "50 ms" },    { "compRelease", 500.0f, "500 ms" },
        { "compRelease", 501.0f, "AUTO" },    { "compRelease", 560.0f, "AUTO" },
        { "silkTexture", 30.0f, "30 %" },     { "stWidth", 200.0f, "200 %" },
        { "tmtChannel", 72.0f, "72" },        { "tmtChannel", 1.0f, "1" },
        { "compThresh", 20.0f, "+20.0 dB" },  { "compMakeup", -6.0f, "-6.0 dB" },
        { "compLookAhead", 2.0f, "10 ms" },   { "osRealtime", 1.0f, "2x" },
        { "osOffline", 0.0f, "Same as Realtime" },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        // The maximum length of 1024 leaves the text untruncated, so only the formatting itself is
        // compared.
        EXPECT_EQ (prm.getText (prm.convertTo0to1 (c.plain), 1024), juce::String (c.text))
            << c.id << " at " << c.plain;
    }
}

TEST (ParameterText, WholeNumbersRoundHalfToEven)
{
    // Halves go to the even neighbour: 20.5 gives 20, 21.5 gives 22, and -2.5 gives -2.
    const std::pair<float, const char*> cases[] = {
        { 20.5f, "20" }, { 21.5f, "22" }, { 120.5f, "120" }, { 121.5f, "122" },
        { 999.5f, "1000" }, { 998.5f, "998" }, { -2.5f, "-2" }, { 0.49f, "0" },
    };

    for (const auto& [v, text] : cases)
        EXPECT_EQ (ParamText::wholeNumber (v), juce::String (text)) << v;
}

TEST (ParameterText, ShortMaximumLengthStillGivesWholeText)
{
    MeridanChannelProcessor p;
    auto& lpf = param (p, "lpfFreq");
    // A maximum length of 2 or 1 still returns the full text, not a cut-down form.
    EXPECT_EQ (lpf.getText (lpf.convertTo0to1 (1500.0f), 2), juce::String ("1.50 kHz"));
    auto& out = param (p, "outputGain");
    EXPECT_EQ (out.getText (0.0f, 1), juce::String ("-inf dB"));
}

TEST (ParameterText, TypedTextsRoundTrip)
{
    MeridanChannelProcessor p;
    struct Case { const char* id; const char* typed; float plain; };
    // The parser accepts text without a unit, the "k" shorthand, "off" in lower case, "AUTO" as
    // compRelease's top of 560, and "-inf dB" as outputGain's floor of -60. The 0.051 tolerance
    // covers snapping to the 0.1 grid.
    const Case cases[] = {
        { "lpfFreq", "1.50 kHz", 1500.0f },   { "lpfFreq", "OFF", 20000.0f },
        { "lpfFreq", "12k", 12000.0f },       { "lpfFreq", "8000 Hz", 8000.0f },
        { "hpfFreq", "OFF", 20.0f },          { "hpfFreq", "120 Hz", 120.0f },
        { "monoMakerHz", "off", 20.0f },
        { "mfFreq", "1.00 kHz", 1000.0f },    { "mfFreq", "220 Hz", 220.0f },
        { "mfFreq", "2.5 kHz", 2500.0f },
        { "compRelease", "AUTO", 560.0f },    { "compRelease", "300 ms", 300.0f },
        { "outputGain", "-inf dB", -60.0f },  { "outputGain", "-59.4 dB", -59.4f },
        { "inputGain", "+3.0 dB", 3.0f },     { "inputGain", "-6 dB", -6.0f },
        { "stWidth", "30 %", 30.0f },         { "tmtChannel", "12", 12.0f },
        { "compScHpf", "0 Hz", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        const float normalised = prm.getValueForText (c.typed);
        EXPECT_NEAR (prm.convertFrom0to1 (normalised), c.plain, 0.051f) << c.id << " \"" << c.typed << "\"";
    }

    // Typing the text a parameter shows gives a value that shows the same text.
    for (auto* raw : p.getParameters())
    {
        // Every float parameter except the meter is checked at five normalised positions; the text
        // it shows, parsed and shown again, must not change.
        auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (raw);
        if (floatParam == nullptr || floatParam->getParameterID() == "compGrMeter")
            continue;

        juce::RangedAudioParameter* prm = floatParam;

        for (float t : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
        {
            const auto text = prm->getText (t, 64);
            EXPECT_EQ (prm->getText (prm->getValueForText (text), 64), text) << prm->getParameterID();
        }
    }
}

TEST (Processor, FixedHostAnswers)
{
    // A processor that has never been prepared reports zero latency, no MIDI, one unnamed program,
    // and the tree's bypass parameter as its bypass.
    MeridanChannelProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Meridan Channel"));
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_FALSE (p.compactView.load());
    EXPECT_EQ (p.uiScalePct.load(), 100);
    EXPECT_EQ (p.getLatencySamples(), 0);

    // One stereo bus in and one out, named "Input" and "Output".
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

// Each instance holds a handle on the shared image cache, so with no editor open the cache stays
// alive as long as any instance does, and goes with the last one. Meters are per instance.
TEST (Processor, InstancesShareImageCacheButNotMeters)
{
    // The cache is watched through a weak_ptr, so the test can see when it dies without keeping it
    // alive.
    auto first = std::make_unique<MeridanChannelProcessor>();
    const std::weak_ptr<FilmstripCacheImpl> watched = getSharedFilmstripCache();
    EXPECT_FALSE (watched.expired()) << "one instance alive, no editor";

    {
        MeridanChannelProcessor second;
        EXPECT_EQ (getSharedFilmstripCache(), watched.lock()) << "one cache for every instance";
        ASSERT_NE (second.meterState, nullptr);
        // Each instance owns its own meter record, even though the image cache is shared.
        EXPECT_NE (second.meterState, first->meterState);
    }

    EXPECT_FALSE (watched.expired()) << "the first instance still holds it";
    // Destroying the last instance drops the last handle, and the cache expires.
    first.reset();
    EXPECT_TRUE (watched.expired()) << "the last instance gone";
}

namespace
{
// Every float parameter of a processor, the read-only meter included.
std::vector<juce::AudioParameterFloat*> floatParameters (MeridanChannelProcessor& p)
{
    // Built from getParameters rather than the tree, so the meter is included.
    std::vector<juce::AudioParameterFloat*> result;
    for (auto* raw : p.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (raw))
            result.push_back (f);
    return result;
}
} // namespace

// Texts without a finite number leave the parameter where it is; a value that is not finite
// shows as the range's start.
TEST (ParameterText, TypedNonNumbersNeverGiveNaN)
{
    MeridanChannelProcessor p;
    const auto params = floatParameters (p);
    // The 16 'F' rows of the table plus the meter make 17.
    ASSERT_EQ (params.size(), 17u);  // 16 in the tree and "Comp GR"

    for (auto* prm : params)
    {
        const juce::String id = prm->getParameterID();
        const auto& range = prm->getNormalisableRange();
        juce::AudioProcessorParameter& host = *prm;
        // Somewhere off the default, on the grid.
        const float current = range.snapToLegalValue (range.convertFrom0to1 (0.37f));
        // Set through the host path to a value off the default, so a parse that falls back to the
        // current value can be told apart from one that falls back to the default.
        prm->setValueNotifyingHost (range.convertTo0to1 (current));
        ASSERT_FLOAT_EQ (prm->get(), current) << id;

        for (const char* typed : { "nan", "NaN", "inf", "-inf", "+inf", "1e999", "-1e999", "", "   ", "abc", "k", "dB" })
        {
            // Empty strings, bare units, non-numbers and out-of-range exponents must all come back
            // as a finite normalised value.
            const float normalised = host.getValueForText (typed);
            ASSERT_TRUE (std::isfinite (normalised)) << id << " \"" << typed << "\"";

            // outputGain is the only parameter where "-inf" is a real value, its floor of -60;
            // every other case must leave the parameter where it was.
            const float expected = id == "outputGain" && juce::String (typed) == "-inf" ? -60.0f : current;
            EXPECT_NEAR (range.convertFrom0to1 (normalised), expected, 1.0e-3f) << id << " \"" << typed << "\"";
        }

        // A NaN reaches the text function as it is (the framework clamps infinities to the ends).
        EXPECT_EQ (host.getText (std::numeric_limits<float>::quiet_NaN(), 64), host.getText (0.0f, 64)) << id;
        // An infinite normalised value shows the same text as the top of the range.
        EXPECT_EQ (host.getText (std::numeric_limits<float>::infinity(), 64), host.getText (1.0f, 64)) << id;
    }

    // The formatters on their own never print an undefined integer.
    for (float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f })
    {
        // Converting NaN, infinity or 1e30 to an integer is undefined, and this integer is what
        // such a conversion can print; neither formatter may show it.
        EXPECT_FALSE (ParamText::formatPercent (v, 8).contains ("9223372036854775808")) << v;
        EXPECT_FALSE (ParamText::formatHzOrOff (v, 8).contains ("9223372036854775808")) << v;
    }
}

// For every step of every float parameter, the text it shows, typed back, shows the same text;
// the low-pass filter switches off only from "OFF".
TEST (ParameterText, EveryStepRoundTrips)
{
    MeridanChannelProcessor p;

    for (auto* prm : floatParameters (p))
    {
        const juce::String id = prm->getParameterID();
        const auto& range = prm->getNormalisableRange();
        juce::AudioProcessorParameter& host = *prm;
        // The number of grid points, rounded, for example (250 - 20) / 0.1 = 2300 steps for
        // hpfFreq, or 71 for tmtChannel.
        const int steps = (int) std::lround ((range.end - range.start) / range.interval);
        int failures = 0;

        // Stops after five failures per parameter so one broken formatter does not flood the
        // output.
        for (int k = 0; k <= steps && failures < 5; ++k)
        {
            // Each step is computed from start by multiplication, so rounding errors do not build
            // up as they would with repeated addition.
            const float plain = range.start + (float) k * range.interval;
            const auto text = host.getText (range.convertTo0to1 (plain), 64);
            // The parsed normalised value goes straight back into getText, as it would when a host
            // applies typed text.
            const float typedBack = host.getValueForText (text);
            const auto shown = host.getText (typedBack, 64);

            if (shown != text)
            {
                ++failures;
                ADD_FAILURE() << id << " at " << plain << ": \"" << text << "\" typed back shows \"" << shown << "\"";
            }

            // 19499.9 Hz shows as "19.50 kHz", so parsing any text other than "OFF" must keep the
            // value below 19500 Hz, the point at which the filter shows "OFF".
            if (id == "lpfFreq" && text != "OFF" && range.convertFrom0to1 (typedBack) >= 19500.0f)
            {
                ++failures;
                ADD_FAILURE() << "lpfFreq at " << plain << ": \"" << text << "\" typed back switches the filter off";
            }
        }
    }
}
