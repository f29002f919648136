// SAVE AS in a real window with real input (xdotool through the X server): typing the name of
// another user preset asks in the toolbar line before its file is replaced, with the mouse (OK,
// X) and the keys (Return, Escape); nothing modal opens; a save that fails keeps the typed name
// in the field.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/RealInput.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <gtest/gtest.h>

using namespace RealInput;

namespace
{
// The editor as the only child of a bare host window at the screen's top left corner.
struct ReplaceQuestionWindow
{
    ReplaceQuestionWindow()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    ~ReplaceQuestionWindow()
    {
        if (editor != nullptr)
            window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
    }

    void open()
    {
        editor = std::make_unique<MeridanChannelEditor> (processor);
        editor->timerCallback();
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        pumpFor (400);
    }

    TolvaToolbar& toolbar() { return editor->getToolbar(); }

    // The visible toolbar button of that text (the field's and the question's OK and X are
    // never shown together).
    juce::Button& button (const juce::String& text)
    {
        for (auto* child : toolbar().getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text && b->isVisible())
                    return *b;

        ADD_FAILURE() << "no visible button " << text;
        return *dynamic_cast<juce::Button*> (toolbar().getChildren().getFirst());
    }

    juce::File presetFile (const juce::String& name) const
    {
        return presetFolder.folder().getChildFile (name + ".mdanpreset");
    }

    juce::MemoryBlock bytesOf (const juce::String& name) const
    {
        juce::MemoryBlock bytes;
        presetFile (name).loadFileAsData (bytes);
        return bytes;
    }

    // SAVE AS, the field's text replaced by typed keys, then Return.
    void saveAs (const juce::String& name)
    {
        clickOn (button ("SAVE AS"));
        ASSERT_TRUE (toolbar().isNameEditorOpen());
        key ("ctrl+a");
        type (name);
        key ("Return");
    }

    bool nothingModal()
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0
            && countOtherWindows (&window) == 0;
    }

    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    juce::Component window;
    std::unique_ptr<MeridanChannelEditor> editor;
};

// What a user made by hand and means to keep.
const char* const handMadePreset = "<PARAMS>\r\n  <!-- mine -->\r\n</PARAMS>\r\n";

using ToolbarReplaceQuestion = WindowTest;
} // namespace

TEST_F (ToolbarReplaceQuestion, TheFileStaysByteForByteUntilOk)
{
    ReplaceQuestionWindow w;
    w.presetFolder.folder().createDirectory();
    ASSERT_TRUE (w.presetFile ("Other").replaceWithText (handMadePreset));
    ASSERT_TRUE (w.presetFile ("Third").replaceWithText (handMadePreset));
    const auto original = w.bytesOf ("Other");
    w.open();
    auto& toolbar = w.toolbar();

    // Return in the field: the question, and the file as it was.
    w.saveAs ("Other");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (toolbar.getReplaceQuestion().isShowing());
    EXPECT_EQ (toolbar.getReplaceQuestion().getText(), "Replace Other?");
    EXPECT_FALSE (toolbar.getNameEditor().isShowing());
    EXPECT_TRUE (w.bytesOf ("Other") == original);
    EXPECT_TRUE (w.nothingModal());

    // X: back in the field with the typed text, which has the keys again.
    clickOn (w.button ("X"));
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    ASSERT_TRUE (toolbar.getNameEditor().isShowing());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "Other");
    EXPECT_TRUE (toolbar.getNameEditor().hasKeyboardFocus (false));
    EXPECT_TRUE (w.bytesOf ("Other") == original);

    // Escape does what X does.
    key ("Return");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    key ("Escape");
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "Other");
    EXPECT_TRUE (w.bytesOf ("Other") == original);

    // Return in the question replaces the file.
    key ("Return");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (w.bytesOf ("Other") == original);
    key ("Return");
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (w.presetFile ("Other").loadFileAsString().contains ("id=\"inputGain\""));
    EXPECT_EQ (toolbar.getCurrentPresetName(), "Other");

    // The current preset under its own name: saved without a question.
    w.saveAs ("Other");
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    EXPECT_FALSE (toolbar.isNameEditorOpen());

    // OK with the mouse.
    const auto third = w.bytesOf ("Third");
    w.saveAs ("Third");
    ASSERT_TRUE (toolbar.isReplaceQuestionOpen());
    EXPECT_TRUE (w.bytesOf ("Third") == third);
    clickOn (w.button ("OK"));
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (w.presetFile ("Third").loadFileAsString().contains ("id=\"inputGain\""));
    EXPECT_EQ (toolbar.getCurrentPresetName(), "Third");
    EXPECT_TRUE (w.nothingModal());
}

TEST_F (ToolbarReplaceQuestion, AFailedSaveKeepsTheTypedNameInTheField)
{
    ReplaceQuestionWindow w;
    // A folder of that name is in the way of the file.
    ASSERT_TRUE (w.presetFile ("Busy").createDirectory());
    w.open();
    auto& toolbar = w.toolbar();

    w.saveAs ("Busy");
    pumpFor (200);
    EXPECT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_FALSE (toolbar.isReplaceQuestionOpen());
    ASSERT_TRUE (toolbar.getNameEditor().isShowing());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "Busy");
    EXPECT_TRUE (toolbar.isPresetProblemShown());
    EXPECT_FALSE (toolbar.getProblemMessage().getBounds().intersects (toolbar.getNameEditor().getBounds()));
    EXPECT_TRUE (w.nothingModal());

    // The field still has the keys: the name mended and saved.
    type (" 2");
    key ("Return");
    EXPECT_FALSE (toolbar.isNameEditorOpen());
    EXPECT_TRUE (w.presetFile ("Busy 2").existsAsFile());
    EXPECT_EQ (toolbar.getCurrentPresetName(), "Busy 2");
}
