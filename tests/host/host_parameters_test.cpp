// What a host sees of the plug-in before any audio runs: identity, buses, parameters, texts.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

// Checks the bundle's scanned description and a live instance of it side by side, so the name and
// the stereo, effect-only shape must agree in both.
TEST (HostIdentity, DescriptionAndInstanceAnswers)
{
    const auto& desc = Host::description();
    // An empty name would make every later check fail for the same reason, so the test stops here
    // and prints the bundle path instead.
    ASSERT_FALSE (desc.name.isEmpty()) << "bundle not found: " << MERIDAN_VST3_BUNDLE;

    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_EQ (desc.name, "Meridan Channel");
    EXPECT_EQ (desc.manufacturerName, "Tolva Audio");
    EXPECT_EQ (desc.version, "1.1.0");
    EXPECT_EQ (desc.category, "Fx");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);

    auto instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Meridan Channel");
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    // The single unnamed program: the framework's VST3 wrapper publishes no program list for it.
    EXPECT_LE (instance->getNumPrograms(), 1);
    EXPECT_TRUE (instance->getProgramName (0).isEmpty());

    // These are assertions rather than expectations, so the getBus (…, 0) calls below are reached
    // only when bus 0 exists on each side.
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // The bypass parameter the wrapper reports must be the same object as the one found under the
    // id "bypass"; the check compares addresses, not names.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass, &Host::parameter (*instance, "bypass"));
}

// Walks the instance's parameter list in order against HostTable::params, so entry i of the list
// and row i of the table must describe the same parameter.
TEST (HostParameters, ListMatchesTheTable)
{
    auto instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // This is an assertion because the loop below indexes params[i] up to numHostParameters.
    ASSERT_EQ (params.size(), HostTable::numHostParameters);

    for (int i = 0; i < HostTable::numHostParameters; ++i)
    {
        const auto& expected = HostTable::params[i];
        const auto* p = params[i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (p->getName (1024), expected.name);
        EXPECT_EQ (p->isAutomatable(), expected.automatable);
        // Defaults are compared in normalised form: the table's plain default goes through
        // HostTable::normalise, with a tolerance of 1e-6.
        EXPECT_NEAR (p->getDefaultValue(), HostTable::normalise (expected, expected.defaultPlain), 1.0e-6f);
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << "a fresh instance sits at its defaults";

        // A choice has one step per index, so a choice running from start 0 to end 3 gives (3 - 0)
        // + 1 = 4 steps; a toggle always gives 2.
        if (expected.kind == HostTable::Kind::choice)
            EXPECT_EQ (p->getNumSteps(), (int) (expected.end - expected.start) + 1);
        else if (expected.kind == HostTable::Kind::toggle)
            EXPECT_EQ (p->getNumSteps(), 2);

        // Only the tree parameters must have an empty label; the entries after them, such as the
        // meter checked below, may carry one.
        if (i < HostTable::numTreeParameters)
            EXPECT_TRUE (p->getLabel().isEmpty());
    }

    // The last host parameter is the gain-reduction meter, which reads in dB and is not
    // automatable.
    const auto* meter = params.getLast();
    EXPECT_EQ (meter->getName (1024), "Comp GR");
    EXPECT_EQ (meter->getLabel(), "dB");
    EXPECT_FALSE (meter->isAutomatable());
}

TEST (HostParameters, ValueTextsAtTheSwitchingThresholds)
{
    auto instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);

    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };

    const Case cases[] = {
        { "inputGain", 0.0f, "0.0 dB" },
        { "inputGain", 3.0f, "+3.0 dB" },
        { "outputGain", -59.5f, "-inf dB" },
        { "outputGain", -59.4f, "-59.4 dB" },
        { "hpfFreq", 20.5f, "OFF" },
        { "hpfFreq", 120.0f, "120 Hz" },
        { "lpfFreq", 19500.0f, "OFF" },
        { "lpfFreq", 1500.0f, "1.50 kHz" },
        { "mfFreq", 1000.0f, "1.00 kHz" },
        { "compRelease", 500.0f, "500 ms" },
        { "compRelease", 501.0f, "AUTO" },
        { "silkTexture", 30.0f, "30 %" },
        { "tmtChannel", 72.0f, "72" },
        { "compLookAhead", 2.0f, "10 ms" },
        { "osOffline", 0.0f, "Same as Realtime" },
        { "osRealtime", 1.0f, "2x" },
    };

    for (const auto& c : cases)
    {
        // The trace names both the id and the plain value, because several cases share one id.
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.plain));
        auto& p = Host::parameter (*instance, c.id);
        EXPECT_EQ (p.getText (HostTable::normalise (c.id, c.plain), 1024), c.text);
    }
}

// checkBusesLayoutSupported is first only asked about each pairing; Host::setChannels then
// actually switches the instance, to mono and back to stereo.
TEST (HostBuses, OnlyMonoToMonoAndStereoToStereoAreAccepted)
{
    auto instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " to " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Each layout has one input bus and one output bus, matching the single bus per side
        // checked in HostIdentity.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
    }

    // This is an assertion so the channel counts are read only after the switch succeeded.
    ASSERT_TRUE (Host::setChannels (*instance, 1));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    ASSERT_TRUE (Host::setChannels (*instance, 2));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}
