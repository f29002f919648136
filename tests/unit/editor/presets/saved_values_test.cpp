// Every saved state and every saved user preset carries every parameter's current value, in
// range, whatever the restored state or the loaded preset held before.
#include "tests/unit/editor/presets/PresetTestSupport.h"

using namespace PresetTest;

namespace
{
juce::MemoryBlock stateOf (MeridanChannelProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// The saved state with `edit` applied to its tree.
juce::MemoryBlock editedState (MeridanChannelProcessor& p, const std::function<void (juce::ValueTree&)>& edit)
{
    const auto blob = stateOf (p);
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    edit (tree);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree paramChild (const juce::ValueTree& tree, const char* id)
{
    return tree.getChildWithProperty ("id", id);
}

// Every tree parameter has exactly one child in `tree`, holding a "value" that is the
// parameter's current plain value.
void expectEveryCurrentValue (MeridanChannelProcessor& p, const juce::ValueTree& tree, const char* what)
{
    for (auto* id : ParamIds::treeOrder)
    {
        const auto child = paramChild (tree, id);
        ASSERT_TRUE (child.isValid()) << what << ": " << id;
        ASSERT_TRUE (child.hasProperty ("value")) << what << ": no value for " << id;

        auto* param = ranged (p, id);
        const auto value = (float) (double) child.getProperty ("value");
        EXPECT_GE (value, param->getNormalisableRange().start) << what << ": " << id;
        EXPECT_LE (value, param->getNormalisableRange().end) << what << ": " << id;
        EXPECT_FLOAT_EQ (value, plain (p, id)) << what << ": " << id;
    }
}
} // namespace

TEST (SavedValues, ARestoredStateWithoutAValueOrOutOfRangeStillSavesEveryValue)
{
    PresetRig rig;
    auto& p = rig.processor;
    rig.buildToolbar();

    // A project saved before "bloomEngine" existed, with raw values no parameter can hold.
    const auto old = editedState (p, [] (juce::ValueTree& tree) {
        paramChild (tree, "bloomEngine").removeProperty ("value", nullptr);
        paramChild (tree, "bypass").setProperty ("value", 1.0e9, nullptr);
        paramChild (tree, "polarity").setProperty ("value", -100.0, nullptr);
        paramChild (tree, "stWidth").setProperty ("value", 1.0e30, nullptr);
    });

    p.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (plain (p, "bypass"), 1.0f);
    EXPECT_EQ (plain (p, "polarity"), 0.0f);
    EXPECT_EQ (plain (p, "stWidth"), 200.0f);

    const auto saved = stateOf (p);
    expectEveryCurrentValue (p, juce::ValueTree::readFromData (saved.getData(), saved.getSize()), "host state");

    ASSERT_TRUE (rig.manager().savePreset ("With Iron"));
    const auto file = rig.presetFolder.folder().getChildFile ("With Iron.mdanpreset");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    expectEveryCurrentValue (p, juce::ValueTree::fromXml (*xml), "user preset");

    // The preset brings Iron back after Satin was chosen.
    ranged (p, "bloomEngine")->setValueNotifyingHost (1.0f);
    ASSERT_EQ (plain (p, "bloomEngine"), 1.0f);
    rig.manager().loadPreset (rig.indexOf ("With Iron", true));
    EXPECT_EQ (plain (p, "bloomEngine"), 0.0f);

    // A user preset with out-of-range values: what it leaves is saved in range.
    rig.presetFolder.writeFile ("Wide", juce::String ("<PARAMS><PARAM id=\"stWidth\" value=\"1e30\"/>"
                                                      "<PARAM id=\"mfGain\" value=\"-1e6\"/></PARAMS>"));
    rig.manager().rebuildPresetList();
    rig.manager().loadPreset (rig.indexOf ("Wide", true));
    EXPECT_EQ (plain (p, "stWidth"), 200.0f);
    const auto afterPreset = stateOf (p);
    expectEveryCurrentValue (p, juce::ValueTree::readFromData (afterPreset.getData(), afterPreset.getSize()),
                             "host state after a preset");
}
