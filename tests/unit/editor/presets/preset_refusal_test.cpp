// A user preset that the reader refuses (malformed, unsafe, over 1 MiB, empty, unreadable) is
// never made current: the PRESET button, the stored name and what SAVE writes stay with the
// preset that was current, and the refused file stays byte for byte.
#include "tests/unit/editor/presets/PresetTestSupport.h"

#include <unistd.h>

using namespace PresetTest;

namespace
{
struct RefusedKind
{
    const char* name;
    juce::MemoryBlock bytes;
};

juce::MemoryBlock refusalBytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String currentPresetText (MeridanChannelProcessor& p)
{
    auto copy = p.apvts.copyState();
    copy.removeProperty ("tolvaPresetName", nullptr);
    return copy.createXml()->toString().replace ("\r\n", "\n");
}

// What a refused file is on disk: its bytes, or where it links to.
juce::String fingerprintOf (const juce::File& file)
{
    if (file.isSymbolicLink())
        return "link to " + file.getLinkedTarget().getFullPathName();

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return juce::String (bytes.getSize()) + ":" + juce::String::toHexString (bytes.getData(), (int) juce::jmin<size_t> (bytes.getSize(), 4096));
}

// Chooses an entry the way the PRESET menu does: by its item id.
void chooseFromMenu (TolvaToolbar& toolbar, const juce::String& name)
{
    const auto menu = toolbar.buildPresetMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().text == name && it.getItem().subMenu == nullptr)
        {
            toolbar.handlePresetMenuResult (it.getItem().itemID);
            return;
        }
    }

    ADD_FAILURE() << "no menu item " << name;
}
} // namespace

TEST (PresetRefusal, ARefusedFileNeverBecomesCurrentAndSaveCannotReachIt)
{
    const std::vector<RefusedKind> kinds = {
        { "malformed", refusalBytes ("<PARAMS><PARAM id=inputGain value=5/></PARAMS>") },
        { "unsafe", refusalBytes ("<!DOCTYPE P [<!ENTITY a \"X&a;\">]><P x=\"&a;\"/>") },
        { "too deep", refusalBytes ("<PARAMS>" + juce::String::repeatedString ("<n>", 64) + "</PARAMS>") },
        { "not XML", refusalBytes ("hand-edited: gain 5") },
        { "over 1 MiB", refusalBytes ("<PARAMS><!--" + juce::String::repeatedString ("x", 1048576) + "--></PARAMS>") },
        { "empty", juce::MemoryBlock() },
        { "unreadable", {} }, // a link to a regular file whose read fails
    };

    PresetRig rig;
    auto& p = rig.processor;

    for (const auto& kind : kinds)
        rig.presetFolder.writeFile (kind.name, kind.bytes);

    // A read of /proc/self/mem at its start fails (nothing is mapped there), though it is a
    // regular file.
    const auto unreadable = rig.presetFolder.folder().getChildFile ("unreadable.mdanpreset");
    unreadable.deleteFile();
    ASSERT_EQ (::symlink ("/proc/self/mem", unreadable.getFullPathName().toRawUTF8()), 0);

    rig.buildToolbar();
    auto& toolbar = *rig.toolbar;
    auto& manager = rig.manager();
    ASSERT_TRUE (manager.savePreset ("Keep"));
    const auto keep = rig.presetFolder.folder().getChildFile ("Keep.mdanpreset");

    for (const bool userCurrent : { true, false })
    {
        for (const auto& kind : kinds)
        {
            const juce::String what = juce::String (kind.name) + (userCurrent ? ", user preset current" : ", factory preset current");
            const auto refused = rig.presetFolder.folder().getChildFile (juce::String (kind.name) + ".mdanpreset");
            const auto fingerprint = fingerprintOf (refused);

            if (toolbar.isNameEditorOpen())
                toolbar.closeNameEditor();

            manager.loadPreset (rig.indexOf (userCurrent ? "Keep" : "Kick", userCurrent));
            const int currentBefore = manager.getCurrentPresetIndex();
            const auto nameBefore = manager.getCurrentPresetName();
            ranged (p, "inputGain")->setValueNotifyingHost (0.7f);
            const auto values = snapshot (p);
            rig.problems.clear();

            chooseFromMenu (toolbar, kind.name);

            EXPECT_EQ (rig.problems.size(), 1) << what << ": the problem is still shown";
            EXPECT_EQ (manager.getCurrentPresetIndex(), currentBefore) << what;
            EXPECT_EQ (manager.getCurrentPresetName(), nameBefore) << what;
            EXPECT_EQ (toolbar.getPresetButton().getButtonText(), nameBefore) << what;
            EXPECT_EQ (p.getPresetName().value_or ("?"), nameBefore) << what << ": the stored name";
            EXPECT_EQ (snapshot (p), values) << what;

            // SAVE writes the current preset or asks for a name, never over the refused file.
            toolbar.saveOrAskName();
            EXPECT_EQ (toolbar.isNameEditorOpen(), ! userCurrent) << what;
            if (! userCurrent)
                EXPECT_EQ (toolbar.getNameEditor().getText(), nameBefore) << what;
            else
                EXPECT_EQ (keep.loadFileAsString().replace ("\r\n", "\n"), currentPresetText (p)) << what << ": SAVE wrote the current preset";

            EXPECT_EQ (fingerprintOf (refused), fingerprint) << what;
        }
    }

    // Stepping goes on past refused files instead of sticking to the first one. After "Keep"
    // the list holds only refused files, then wraps to "Init".
    toolbar.closeNameEditor();
    manager.loadPreset (rig.indexOf ("Keep", true));
    const int keepIndex = manager.getCurrentPresetIndex();
    const int lastIndex = (int) manager.getPresets().size() - 1;
    ASSERT_EQ (rig.indexOf ("malformed", true), keepIndex + 1) << "the list sorts by name";

    for (int i = keepIndex + 1; i <= lastIndex; ++i)
    {
        manager.loadNextPreset();
        EXPECT_EQ (manager.getCurrentPresetIndex(), keepIndex) << i;
    }

    manager.loadNextPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    EXPECT_EQ (manager.getCurrentPresetName(), "Init");

    for (int i = lastIndex; i > keepIndex; --i)
    {
        manager.loadPreviousPreset();
        EXPECT_EQ (manager.getCurrentPresetIndex(), 0) << i;
    }

    manager.loadPreviousPreset();
    EXPECT_EQ (manager.getCurrentPresetIndex(), keepIndex);
}
