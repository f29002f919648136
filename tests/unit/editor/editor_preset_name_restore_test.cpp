// The PRESET button after the host restores a state while the editor is open: it shows the
// restored preset's name, and SAVE offers that name.
#include "tests/support/EditorRig.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class PresetNameAfterRestore : public EditorTestSuite
{
protected:
    int indexOf (const juce::String& name)
    {
        const auto& presets = toolbar().getPresetManager().getPresets();
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name)
                return (int) i;
        return -1;
    }

    TolvaToolbar& toolbar() { return rig.editor->getToolbar(); }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock state;
        rig.processor.getStateInformation (state);
        return state;
    }

    void restore (const juce::MemoryBlock& state)
    {
        rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    TemporaryPresetFolder presetFolder;
    EditorRig rig;
};
} // namespace

TEST_F (PresetNameAfterRestore, TheButtonFollowsTheRestoredNameOnTheNextTick)
{
    const int snare = indexOf ("Snare");
    ASSERT_GE (snare, 0);
    toolbar().getPresetManager().loadPreset (snare);
    const auto snareState = saveState();

    toolbar().getPresetManager().loadPreset (indexOf ("Kick"));
    rig.tick();
    ASSERT_EQ (toolbar().getPresetButton().getButtonText(), "Kick");

    restore (snareState);
    rig.tick();
    EXPECT_EQ (toolbar().getPresetButton().getButtonText(), "Snare");
    EXPECT_EQ (toolbar().getCurrentPresetName(), "Snare");
    EXPECT_EQ (toolbar().getPresetManager().getCurrentPresetIndex(), snare);

    // SAVE (a factory preset is current) offers the restored name.
    toolbar().saveOrAskName();
    EXPECT_EQ (toolbar().getNameEditor().getText(), "Snare");
    toolbar().closeNameEditor();

    // A state saved before any preset was chosen carries no name: the button shows none.
    MeridanChannelProcessor neverOpened;
    juce::MemoryBlock unnamed;
    neverOpened.getStateInformation (unnamed);
    restore (unnamed);
    rig.tick();
    EXPECT_EQ (toolbar().getPresetButton().getButtonText(), "(no preset)");
    EXPECT_EQ (toolbar().getPresetManager().getCurrentPresetIndex(), -1);
}

TEST_F (PresetNameAfterRestore, TicksWithoutARestoreKeepTheShownPreset)
{
    toolbar().getPresetManager().loadPreset (indexOf ("Kick"));
    rig.tick (3);
    EXPECT_EQ (toolbar().getPresetButton().getButtonText(), "Kick");
    EXPECT_EQ (rig.processor.getPresetName().value_or (""), "Kick");
}

// A host restores a state after it closed the editor, with the name editor open when it closed:
// nothing of the destroyed toolbar is called, on the message thread or on a host thread (the
// address sanitizer run reports any use of it), and the instance's preset name is the restored
// one when the next editor opens.
TEST_F (PresetNameAfterRestore, ARestoreAfterTheEditorClosedTouchesNoneOfIt)
{
    toolbar().getPresetManager().loadPreset (indexOf ("Snare"));
    rig.tick();
    const auto snareState = saveState();
    toolbar().getPresetManager().loadPreset (indexOf ("Kick"));
    const auto kickState = saveState();

    toolbar().openNameEditor();
    ASSERT_TRUE (toolbar().isNameEditorOpen());
    rig.editor.reset();

    restore (snareState);
    std::thread hostThread ([&] { restore (kickState); });
    hostThread.join();
    restore (snareState);

    rig.editor = std::make_unique<MeridanChannelEditor> (rig.processor);
    rig.tick();
    EXPECT_FALSE (toolbar().isNameEditorOpen());
    EXPECT_EQ (toolbar().getPresetButton().getButtonText(), "Snare");
}
