// The factory table and factory loads.
#include "editor/presets/FactoryPresets.h"
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <set>

using namespace PresetTest;

namespace
{
// One line per preset: the name, the category and each id value pair in table order, so the golden
// rows also fix the order of the values.
juce::String describe (const FactoryPreset& preset)
{
    juce::StringArray settings;
    for (const auto& [id, value] : preset.values)
        settings.add (juce::String (id) + " " + juce::String (value));
    return preset.name + " | " + preset.category + " | " + settings.joinIntoString (", ");
}
} // namespace

TEST (FactoryPresets, TheTable)
{
    // Row order is checked as well: the load test reads factory[index] using the manager's list
    // index, and loadNextPreset with no current preset lands on row 0, Init.
    const char* golden[] = {
        "Init | Basic | bloomEngine 0",
        "Transformer Glue | Basic | bloomMode 2, silkTexture 25, compOn 1, compThresh -12, compMakeup 2, bloomEngine 0",
        "Lead Vocal | Vocals | hpfFreq 90, eqOn 1, mfFreq 3000, mfGain 2, hfFreqHi 1, hfGain 3, compOn 1, compThresh -14, compRelease 180, compMakeup 3, bloomMode 1, silkTexture 35, bloomEngine 0",
        "Vocal Sparkle | Vocals | hpfFreq 100, eqOn 1, hfFreqHi 1, hfGain 4, mfFreq 5000, mfGain 2, compOn 1, compThresh -12, compRelease 150, compMakeup 2, bloomMode 1, silkTexture 45, bloomEngine 0",
        "Male Vocal Body | Vocals | hpfFreq 80, eqOn 1, lfGain 2, mfFreq 2500, mfGain 1.5, hfFreqHi 1, hfGain 2, compOn 1, compThresh -14, compRelease 200, compMakeup 3, bloomMode 2, silkTexture 30, bloomEngine 0",
        "Rap Vocal | Vocals | hpfFreq 95, eqOn 1, mfFreq 3500, mfGain 2, hfFreqHi 1, hfGain 2, compOn 1, compThresh -16, compRelease 120, compMakeup 4, compPreEq 1, bloomMode 1, silkTexture 35, bloomEngine 0",
        "Kick | Drums | hpfFreq 35, eqOn 1, lfGain 3, mfFreq 4000, mfGain 2, compOn 1, compThresh -14, compRelease 120, compMakeup 3, bloomMode 2, silkTexture 40, bloomEngine 0",
        "Snare | Drums | hpfFreq 90, eqOn 1, mfFreq 4000, mfGain 2, hfFreqHi 0, hfGain 2, compOn 1, compThresh -14, compRelease 150, compMakeup 3, bloomMode 1, silkTexture 40, bloomEngine 0",
        "Overheads | Drums | hpfFreq 200, eqOn 1, hfFreqHi 1, hfGain 3, compOn 1, compThresh -10, compRelease 250, compMakeup 1, bloomMode 1, silkTexture 30, bloomEngine 0",
        "Drum Bus | Drums | eqOn 1, lfGain 1.5, hfFreqHi 1, hfGain 1.5, compOn 1, compThresh -12, compRelease 200, compMakeup 2, bloomMode 2, silkTexture 30, bloomEngine 0",
        "Bass DI | Bass | hpfFreq 40, eqOn 1, lfGain 3, mfFreq 800, mfGain 2, compOn 1, compThresh -14, compRelease 120, compMakeup 4, bloomMode 2, silkTexture 40, bloomEngine 0",
        "Bass Amp | Bass | hpfFreq 45, eqOn 1, lfFreqHi 1, lfGain 2, mfFreq 1500, mfGain 2, compOn 1, compThresh -14, compRelease 150, compMakeup 3, bloomMode 2, silkTexture 35, bloomEngine 0",
        "Electric Guitar | Guitar | hpfFreq 100, eqOn 1, mfFreq 2500, mfGain 2, hfFreqHi 0, hfGain 1, compOn 1, compThresh -12, compRelease 150, compMakeup 2, bloomMode 1, silkTexture 30, bloomEngine 0",
        "Acoustic Guitar | Guitar | hpfFreq 80, eqOn 1, mfFreq 400, mfGain -2, hfFreqHi 1, hfGain 3, compOn 1, compThresh -14, compRelease 200, compMakeup 3, bloomMode 1, silkTexture 40, bloomEngine 0",
        "Grand Piano | Keys | hpfFreq 40, eqOn 1, mfFreq 300, mfGain -2, hfFreqHi 1, hfGain 2, compOn 1, compThresh -12, compRelease 250, compMakeup 2, bloomMode 1, silkTexture 25, bloomEngine 0",
        "Synth | Keys | hpfFreq 70, eqOn 1, hfFreqHi 1, hfGain 2, bloomMode 2, silkTexture 30, bloomEngine 0",
        "Mix Bus | Bus | eqOn 1, lfGain 1, hfFreqHi 1, hfGain 1, compOn 1, compThresh -12, compRelease 300, compMakeup 2, bloomMode 2, silkTexture 20, bloomEngine 0",
        "Master Sheen | Bus | eqOn 1, hfFreqHi 1, hfGain 1.5, bloomMode 1, silkTexture 20, bloomEngine 0",
        "Clean Pre | Utility | bloomMode 0, bloomEngine 0",
        "Heavy Iron | Utility | bloomMode 2, silkTexture 80, bloomEngine 0",
        "Air Lift | Utility | eqOn 1, hfFreqHi 1, hfGain 3, bloomMode 1, silkTexture 50, bloomEngine 0",
        "Backing Vocals | Vocals | hpfFreq 120, eqOn 1, mfFreq 4000, mfGain -1.5, hfFreqHi 1, hfGain 2, compOn 1, compThresh -18, compRelease 220, compMakeup 4, bloomMode 1, silkTexture 30, stWidth 130, bloomEngine 0",
        "Spoken Word | Vocals | hpfFreq 100, eqOn 1, mfFreq 2200, mfGain 1.5, compOn 1, compThresh -20, compRelease 250, compMakeup 5, compScHpf 120, bloomMode 0, bloomEngine 0",
        "Room Mics | Drums | hpfFreq 120, eqOn 1, hfFreqHi 1, hfGain 2, compOn 1, compThresh -24, compRelease 300, compMakeup 8, bloomMode 2, silkTexture 55, stWidth 140, bloomEngine 0",
        "Toms | Drums | hpfFreq 60, eqOn 1, lfGain 2, mfFreq 600, mfGain -2, compOn 1, compThresh -16, compRelease 140, compMakeup 3, bloomMode 2, silkTexture 35, bloomEngine 0",
        "Sub Bass | Bass | eqOn 1, lfGain 3, mfFreq 800, mfGain -2, compOn 1, compThresh -18, compRelease 200, compMakeup 4, compScHpf 30, bloomMode 2, silkTexture 25, monoMakerHz 120, bloomEngine 0",
        "Strings | Keys | hpfFreq 70, eqOn 1, mfFreq 1200, mfGain -1.5, hfFreqHi 1, hfGain 2, compOn 1, compThresh -20, compRelease 300, compMakeup 3, bloomMode 1, silkTexture 40, stWidth 120, bloomEngine 0",
        "Brass | Keys | hpfFreq 80, eqOn 1, mfFreq 3000, mfGain -2, lfGain 1.5, compOn 1, compThresh -16, compRelease 160, compMakeup 3, bloomMode 2, silkTexture 45, bloomEngine 0",
        "Wide Mix | Bus | eqOn 1, lfGain 1, hfFreqHi 1, hfGain 1.5, compOn 1, compThresh -10, compRelease 250, compMakeup 1.5, compLink 1, bloomMode 1, silkTexture 25, stWidth 140, monoMakerHz 100, bloomEngine 0",
        "Mastering Polish | Bus | eqOn 1, lfGain 0.5, hfFreqHi 1, hfGain 1, compOn 1, compThresh -8, compRelease 300, compMakeup 1, compLink 1, compScHpf 60, bloomMode 1, silkTexture 15, monoMakerHz 80, bloomEngine 0",
        "Lo-Fi Colour | FX | hpfFreq 150, eqOn 1, hfGain -4, mfFreq 1500, mfGain 3, compOn 1, compThresh -24, compRelease 80, compMakeup 8, bloomMode 2, silkTexture 90, stWidth 60, bloomEngine 0",
    };

    const auto presets = makeFactoryPresets();
    // ASSERT, so that the indexed loops below never read past either list.
    ASSERT_EQ (presets.size(), std::size (golden));

    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (describe (presets[i]), golden[i]) << "row " << i;

    // Built afresh, equal every time.
    const auto again = makeFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (describe (again[i]), describe (presets[i]));
}

TEST (FactoryPresets, EveryIdExistsOnceWithAValueInRange)
{
    MeridanChannelProcessor p;

    for (const auto& preset : makeFactoryPresets())
    {
        // Duplicates are checked within one preset only; different presets share IDs freely.
        std::set<juce::String> seen;

        for (const auto& [id, value] : preset.values)
        {
            // apvts.getParameter gives nullptr for an unknown ID, which fails the case and ends
            // this test.
            auto* param = p.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << preset.name << ": " << id;
            EXPECT_TRUE (seen.insert (id).second) << preset.name << ": " << id << " twice";

            const auto& range = param->getNormalisableRange();
            // The bounds check alone passes a value that falls between steps; the round trip below
            // catches it, because such a value snaps to a step and then differs by more than 1e-3.
            EXPECT_GE (value, range.start) << preset.name << ": " << id;
            EXPECT_LE (value, range.end) << preset.name << ": " << id;
            // The value is one the parameter can hold (on its step).
            EXPECT_NEAR (param->convertFrom0to1 (param->convertTo0to1 (value)), value, 1.0e-3f)
                << preset.name << ": " << id;
        }
    }
}

TEST (FactoryPresets, LoadPutsEverythingElseToItsDefaultAndLeavesTheExemptFive)
{
    const auto factory = makeFactoryPresets();

    // Four presets from the table: the first, a drum preset, one that sets compLink, stWidth and
    // monoMakerHz, and the last.
    for (const auto* name : { "Init", "Kick", "Wide Mix", "Lo-Fi Colour" })
    {
        PresetRig rig;
        rig.buildToolbar();
        auto& p = rig.processor;

        // Every parameter starts off its default, so any parameter the load leaves untouched shows
        // up as a mismatch unless it is exempt.
        moveEverythingOffDefaults (p);
        const auto before = snapshot (p);
        // Recording starts after the setup moves, so only the load's own notifications and
        // gestures are counted.
        GestureRecorder recorder (p);

        const int index = rig.indexOf (name, false);
        ASSERT_GE (index, 0) << name;
        rig.manager().loadPreset (index);

        std::map<juce::String, float> row;
        for (const auto& [id, value] : factory[(size_t) index].values)
            row[id] = value;

        for (const auto& [id, value] : snapshot (p))
        {
            // The expected value is the pre-load value for an exempt parameter, the preset's value
            // when its row names the parameter, and the default otherwise.
            float expected = defaultPlain (p, id);

            if (isPresetExemptParameter (id))
                expected = before.at (id);
            else if (row.count (id) != 0)
                expected = row[id];

            // The tolerance is relative above 1: an expected 3000 allows 3.0, an expected -12
            // allows 0.012, and anything within 1 allows 0.001.
            EXPECT_NEAR (value, expected, 1.0e-3f * juce::jmax (1.0f, std::abs (expected))) << name << ": " << id;
        }

        EXPECT_EQ (plain (p, "tmtChannel"), 1.0f) << name;
        EXPECT_EQ (plain (p, "compGrMeter"), 0.0f) << name;
        // A load sets values without begin or end gestures, and leaves none open.
        EXPECT_EQ (recorder.totalBegins(), 0) << name;
        EXPECT_FALSE (recorder.anyGestureOpen()) << name;
        EXPECT_EQ (rig.manager().getCurrentPresetIndex(), index);
        // The processor carries the preset name, and the button already shows it without a tick.
        EXPECT_EQ (p.getPresetName().value_or ("?"), name);
        EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), name);
        EXPECT_TRUE (rig.problems.isEmpty());
    }
}

TEST (FactoryPresets, ResetKeepsBypassAndResetsTheOtherExemptParameters)
{
    PresetRig rig;
    rig.buildToolbar();
    auto& p = rig.processor;

    EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), "(no preset)");

    moveEverythingOffDefaults (p);
    // bypass has a normalised default below 0.5, so moveEverythingOffDefaults set it to 0.8, which
    // reads here as 1.
    ASSERT_EQ (plain (p, "bypass"), 1.0f);
    GestureRecorder recorder (p);

    // Reset returns every parameter except bypass to its default, the exempt ones included, unlike
    // a factory load.
    rig.manager().resetToInit();

    for (const auto& [id, value] : snapshot (p))
        EXPECT_EQ (value, id == "bypass" ? 1.0f : defaultPlain (p, id)) << id;

    EXPECT_EQ (plain (p, "osRealtime"), 1.0f);
    EXPECT_EQ (recorder.totalBegins(), 0);
    // Reset leaves no current preset index, yet the button names Init.
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), -1);
    EXPECT_EQ (rig.toolbar->getPresetButton().getButtonText(), "Init");

    // With no current index, next goes to index 0, the Init row.
    rig.manager().loadNextPreset();
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Init");
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 0);
}
