// SAVE AS under the name of another user preset asks in the toolbar line before anything is
// written; a save that fails keeps the typed name in the field; long names are cut short in the
// line's messages instead of shrinking the text.
#include "tests/unit/editor/presets/PresetTestSupport.h"
#include "widgets/ConsoleLookAndFeel.h"

using namespace PresetTest;

namespace
{
juce::MemoryBlock replaceTestBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::String replaceTestStateText (MeridanChannelProcessor& p)
{
    auto copy = p.apvts.copyState();
    copy.removeProperty ("tolvaPresetName", nullptr);
    return copy.createXml()->toString().replace ("\r\n", "\n");
}

struct ReplaceRig : PresetRig
{
    ReplaceRig()
    {
        buildToolbar();
        ranged (processor, "inputGain")->setValueNotifyingHost (0.2f);
        EXPECT_TRUE (manager().savePreset ("Other"));
        ranged (processor, "inputGain")->setValueNotifyingHost (0.8f);
        EXPECT_TRUE (manager().savePreset ("Mine"));
        other = presetFolder.folder().getChildFile ("Other.mdanpreset");
        otherBytes = replaceTestBytes (other);
        problems.clear();
    }

    void typeAndConfirm (const juce::String& text)
    {
        toolbar->openNameEditor();
        toolbar->getNameEditor().setText (text, false);
        toolbar->confirmNameEditor();
    }

    bool otherUnchanged() { return replaceTestBytes (other) == otherBytes; }

    juce::File other;
    juce::MemoryBlock otherBytes;
};
} // namespace

TEST (PresetReplaceQuestion, WhichNamesAsk)
{
    ReplaceRig rig;
    auto& manager = rig.manager();
    rig.presetFolder.folder().getChildFile ("Dir.mdanpreset").createDirectory();
    rig.presetFolder.root.getChildFile ("Up.mdanpreset").replaceWithText ("outside the folder");

    struct Case { juce::String name; bool asks; };
    const Case cases[] = {
        { "Other", true },       // another user preset's file
        { "Mine", false },       // the current user preset itself
        { "New", false },        // no such file
        { "Kick", false },       // a factory name without a user file
        { "Dir", false },        // a folder is in the way: the save refuses it without asking
        { "../../../Up", false }, // not a name that becomes a file in the folder
    };

    for (const auto& c : cases)
        EXPECT_EQ (manager.wouldReplaceAnotherPreset (c.name), c.asks) << c.name;

    // With a factory preset current, the file of the same name as the current one is another's.
    manager.loadPreset (rig.indexOf ("Kick", false));
    ASSERT_TRUE (manager.savePreset ("Kick"));
    manager.loadPreset (rig.indexOf ("Kick", false));
    EXPECT_TRUE (manager.wouldReplaceAnotherPreset ("Kick"));
    EXPECT_FALSE (manager.wouldReplaceAnotherPreset ("Mine") && manager.isCurrentUserPreset());
}

TEST (PresetReplaceQuestion, OkReplacesXGoesBackToTheFieldWithTheTypedText)
{
    ReplaceRig rig;
    auto& toolbar = *rig.toolbar;
    auto& manager = rig.manager();

    rig.typeAndConfirm ("  Other ");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (rig.otherUnchanged()) << "nothing is written before OK";
    EXPECT_EQ (manager.getCurrentPresetName(), "Mine");
    EXPECT_EQ (toolbar.getReplaceQuestion().getText(), "Replace Other?");
    EXPECT_TRUE (toolbar.getReplaceQuestion().isVisible());
    EXPECT_FALSE (toolbar.getNameEditor().isVisible());
    EXPECT_FALSE (toolbar.getPresetButton().isVisible());
    EXPECT_EQ (toolbar.getReplaceQuestion().getBounds(), juce::Rectangle<int> (34, 15, 762, 38));

    // X: back to the field, the text as typed.
    toolbar.backToNameField();
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (toolbar.getNameEditor().isVisible());
    EXPECT_FALSE (toolbar.getReplaceQuestion().isVisible());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "  Other ");
    EXPECT_TRUE (rig.otherUnchanged());

    // OK: the file is replaced and becomes current.
    toolbar.confirmNameEditor();
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    toolbar.confirmReplace();
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (toolbar.getPresetButton().isVisible());
    EXPECT_EQ (rig.other.loadFileAsString().replace ("\r\n", "\n"), replaceTestStateText (rig.processor));
    EXPECT_EQ (manager.getCurrentPresetName(), "Other");
    EXPECT_EQ (manager.getCurrentPresetIndex(), rig.indexOf ("Other", true));

    // Saving the current user preset under its own name asks nothing.
    ranged (rig.processor, "inputGain")->setValueNotifyingHost (0.5f);
    rig.typeAndConfirm ("Other");
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_EQ (rig.other.loadFileAsString().replace ("\r\n", "\n"), replaceTestStateText (rig.processor));
    EXPECT_TRUE (rig.problems.isEmpty()) << rig.problems.joinIntoString ("|");
}

TEST (PresetReplaceQuestion, AFailedSaveKeepsTheFieldOpenWithTheTypedName)
{
    ReplaceRig rig;
    auto& toolbar = *rig.toolbar;
    const auto folder = rig.presetFolder.folder();

    // A folder of that name is in the way.
    folder.getChildFile ("Busy.mdanpreset").createDirectory();
    // Nothing written: the field open with the typed name, one problem shown, the preset as it was.
    const auto expectBackInTheField = [&] (const juce::String& typed) {
        EXPECT_TRUE (toolbar.isNameEditorOpen());
        EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
        EXPECT_TRUE (toolbar.getNameEditor().isVisible());
        EXPECT_EQ (toolbar.getNameEditor().getText(), typed);
        EXPECT_EQ (rig.problems.size(), 1);
        EXPECT_EQ (rig.manager().getCurrentPresetName(), "Mine");
    };

    rig.typeAndConfirm (" Busy");
    expectBackInTheField (" Busy");

    // The problem shows beside the field, clear of the field and its buttons.
    toolbar.showProblemMessage ("Busy.mdanpreset", "A folder of that name is in the way.");
    const auto message = toolbar.getProblemMessage().getBounds();
    for (auto* child : toolbar.getChildren())
        if (child != &toolbar.getProblemMessage() && child->isVisible())
            EXPECT_FALSE (message.intersects (child->getBounds())) << child->getBounds().toString();

    // OK after the question, and the write fails (the folder became a file meanwhile): back to
    // the field with the typed name.
    rig.problems.clear();
    toolbar.getNameEditor().setText ("Other", false);
    toolbar.confirmNameEditor();
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    const auto moved = folder.getSiblingFile ("moved away");
    ASSERT_TRUE (folder.moveFileTo (moved));
    folder.replaceWithText ("in the way");
    toolbar.confirmReplace();
    expectBackInTheField ("Other");
    folder.deleteFile();
    ASSERT_TRUE (moved.moveFileTo (folder));
    EXPECT_TRUE (rig.otherUnchanged());
}

TEST (PresetReplaceQuestion, LongNamesAreCutShortRatherThanShrunk)
{
    ConsoleLookAndFeel lnf;
    ReplaceRig rig;
    auto& toolbar = *rig.toolbar;
    toolbar.setLookAndFeel (&lnf);

    auto fontHeight = [&lnf] (juce::Label& label) { return lnf.getLabelFont (label).getHeight(); };

    const auto longName = juce::String::repeatedString ("Long", 50); // 200 bytes, the longest name
    ASSERT_TRUE (rig.manager().savePreset (longName));
    ASSERT_TRUE (rig.manager().savePreset ("Mine"));

    // Short: shown whole.
    rig.typeAndConfirm ("Other");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    EXPECT_EQ (toolbar.getReplaceQuestion().getText(), "Replace Other?");
    toolbar.backToNameField();

    rig.typeAndConfirm (longName);
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    const auto question = toolbar.getReplaceQuestion().getText();
    EXPECT_TRUE (question.startsWith ("Replace LongLong")) << question;
    EXPECT_TRUE (question.endsWith ("...?")) << question;
    EXPECT_GE (fontHeight (toolbar.getReplaceQuestion()), TolvaToolbar::minimumMessageFontHeight) << question;
    toolbar.closeNameEditor();

    // The problem message, in both places it shows.
    for (const bool fieldOpen : { false, true })
    {
        if (fieldOpen)
            toolbar.openNameEditor();

        toolbar.showProblemMessage (longName + ".mdanpreset", "The file is not readable XML.");
        auto& label = toolbar.getProblemMessage();
        EXPECT_TRUE (label.getText().startsWith ("Preset LongLong")) << label.getText();
        EXPECT_TRUE (label.getText().endsWith ("...: The file is not readable XML.")) << label.getText();
        EXPECT_GE (fontHeight (label), TolvaToolbar::minimumMessageFontHeight) << fieldOpen;
    }

    // Even a reason too long for the line keeps the floor.
    toolbar.showProblemMessage ("x.mdanpreset", juce::String::repeatedString ("reason ", 200));
    EXPECT_GE (fontHeight (toolbar.getProblemMessage()), TolvaToolbar::minimumMessageFontHeight);
    EXPECT_TRUE (toolbar.getProblemMessage().getText().endsWith ("..."));

    toolbar.setLookAndFeel (nullptr);
}
