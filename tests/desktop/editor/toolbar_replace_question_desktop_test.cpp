// SAVE AS in a real window with real input (xdotool through the X server): typing the name of
// another user preset asks in the toolbar line before its file is replaced, with the mouse (OK,
// X) and the keys (Return, Escape); nothing modal opens; a save that fails keeps the typed name
// in the field.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/DesktopEditorWindow.h"
#include "tests/support/RealInput.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace RealInput;

namespace
{
// The editor in a bare host window, opened by each test once its preset files are written.
struct ReplaceQuestionWindow : DesktopEditorWindow<>
{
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

namespace
{
std::map<juce::String, float> parameterValues (juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->paramID] = ranged->getValue();
    return values;
}

void setPlain (MeridanChannelProcessor& processor, const char* id, float plain)
{
    auto* param = processor.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A state as a host saved it from another session: other settings, another preset name.
juce::MemoryBlock otherSessionState()
{
    MeridanChannelProcessor other;
    setPlain (other, "inputGain", -6.0f);
    setPlain (other, "hpfFreq", 120.0f);
    other.setPresetName ("Restored");
    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    return blob;
}
} // namespace

// With the name field or the question open, nothing loads other settings under it: previous,
// next, RESET and a PRESET menu pick do nothing, and a state the host restores closes it. The file
// asked about stays byte for byte, and what OK writes is the user's own unsaved edit.
TEST_F (ToolbarReplaceQuestion, NothingChangesTheSettingsUnderTheFieldOrTheQuestion)
{
    ReplaceQuestionWindow w;
    w.presetFolder.folder().createDirectory();
    const auto restoredState = otherSessionState();

    enum class Action { previous, next, reset, menuPick, restore, restoreOnHostThread };
    struct Case { const char* what; Action action; };
    const Case cases[] = {
        { "<", Action::previous }, { ">", Action::next }, { "RESET", Action::reset },
        { "PRESET menu pick", Action::menuPick }, { "host state restore", Action::restore },
        { "host state restore on a host thread", Action::restoreOnHostThread },
    };

    int n = 0;
    for (const bool question : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto name = "Case " + juce::String (++n);
            ASSERT_TRUE (w.presetFile (name).replaceWithText (handMadePreset));
            const auto original = w.bytesOf (name);
            const auto where = juce::String (c.what) + (question ? " under the question" : " under the name field");

            // A fresh editor (it reads the preset list), the user's unsaved edit, and the PRESET
            // menu as it was last built.
            w.open();
            auto& toolbar = w.toolbar();
            setPlain (w.processor, "inputGain", 4.5f);
            toolbar.buildPresetMenu();

            w.saveAs (name);
            ASSERT_EQ (toolbar.isReplaceQuestionOpen(), true) << where;
            if (! question)
                key ("Escape");
            ASSERT_TRUE (toolbar.isNameEditorOpen()) << where;
            ASSERT_EQ (toolbar.isReplaceQuestionOpen(), question) << where;
            const auto settings = parameterValues (w.processor);

            switch (c.action)
            {
                case Action::previous: clickOn (w.button ("<")); break;
                case Action::next: clickOn (w.button (">")); break;
                case Action::reset: clickOn (w.button ("RESET")); break;
                case Action::menuPick: toolbar.makePresetMenuCallback() (3); break;
                case Action::restore:
                    w.processor.setStateInformation (restoredState.getData(), (int) restoredState.getSize());
                    break;
                case Action::restoreOnHostThread:
                    std::thread ([&] { w.processor.setStateInformation (restoredState.getData(), (int) restoredState.getSize()); }).join();
                    break;
            }
            pumpFor (150);

            const bool restored = c.action == Action::restore || c.action == Action::restoreOnHostThread;
            if (restored)
            {
                EXPECT_FALSE (toolbar.isNameEditorOpen()) << where << ": still open over the restored settings";
            }
            else
            {
                EXPECT_EQ (parameterValues (w.processor), settings) << where << " changed the settings";
                EXPECT_TRUE (toolbar.isNameEditorOpen()) << where;
                EXPECT_EQ (toolbar.isReplaceQuestionOpen(), question) << where;
            }
            EXPECT_TRUE (w.bytesOf (name) == original) << where;

            // Return answers what is still open: the question writes the user's edit, the field
            // asks again.
            key ("Return");
            if (question && ! restored)
            {
                EXPECT_TRUE (w.presetFile (name).loadFileAsString().contains ("id=\"inputGain\" value=\"4.5\"")) << where;
            }
            else
            {
                EXPECT_TRUE (w.bytesOf (name) == original) << where;
                key ("Escape");
                key ("Escape");
            }

            EXPECT_FALSE (toolbar.isNameEditorOpen()) << where;
            w.close();
        }
    }
}

// A click on the panel, or a scale picked from the options menu, while the question shows: Return
// and Escape still answer it.
TEST_F (ToolbarReplaceQuestion, ReturnAndEscapeAnswerTheQuestionAfterAClickElsewhere)
{
    ReplaceQuestionWindow w;
    w.presetFolder.folder().createDirectory();

    enum class Click { panel, optionsScale };
    int n = 0;
    for (const auto click : { Click::panel, Click::optionsScale })
    {
        for (const auto* answer : { "Escape", "Return" })
        {
            const auto name = "Asked " + juce::String (++n);
            ASSERT_TRUE (w.presetFile (name).replaceWithText (handMadePreset));
            const auto original = w.bytesOf (name);
            const auto where = juce::String (click == Click::panel ? "panel click" : "scale from the options menu") + ", " + answer;

            w.processor.uiScalePct = 100;
            w.open();
            auto& toolbar = w.toolbar();
            w.saveAs (name);
            ASSERT_TRUE (toolbar.isReplaceQuestionOpen()) << where;

            if (click == Click::panel)
            {
                clickAt (w.window.localPointToGlobal (juce::Point<int> (1500, 620)));
            }
            else
            {
                // The options menu by its keys: UI scale, 150 %.
                clickOn (toolbar.getOptionsButton());
                for (auto* k : { "Down", "Down", "Right", "Down", "Down", "Return" })
                    key (k);
                ASSERT_EQ (w.editor->getScalePercent(), 150) << where;
            }
            ASSERT_TRUE (toolbar.isReplaceQuestionOpen()) << where;

            key (answer);
            if (juce::String (answer) == "Escape")
            {
                EXPECT_FALSE (toolbar.isReplaceQuestionOpen()) << where;
                EXPECT_TRUE (toolbar.isNameEditorOpen()) << where;
                EXPECT_TRUE (w.bytesOf (name) == original) << where;
                key ("Escape");
            }
            else
            {
                EXPECT_FALSE (toolbar.isNameEditorOpen()) << where;
                EXPECT_FALSE (w.bytesOf (name) == original) << where << ": not replaced";
            }
            w.close();
        }
    }
}
