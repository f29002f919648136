#pragma once

#include "editor/HostKeyboardFocus.h"
#include "editor/ToolbarButtons.h"
#include "editor/presets/PresetManager.h"
#include "engine/MeterState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class MeridanChannelProcessor;

// The strip along the top of the editor, laid out at its own size of 1314 x 68: the preset
// controls (previous, PRESET, next, SAVE, SAVE AS) on the left, and on the right the analog-channel
// selector (down, label, up, RAND, AUTO), RESET, the advanced-mode button and the options button.
// A hidden name editor with OK and X takes the place of PRESET, SAVE and SAVE AS while a preset
// name is typed. A name that would write over another user preset is asked about in the same
// line ("Replace <name>?" with OK and X) before anything is written.
//
// No control here takes the keyboard focus on a click (the host keeps its shortcuts); only the
// name editor and the replace question take it while they are shown (a press anywhere in the
// editor gives it back to them), and so does an open menu; they hand it back to the host's window
// when they close. While the name editor or the question is shown nothing changes the settings
// they would save: previous, next, RESET and the PRESET menu load nothing, and a state the host
// restores closes them (one restored on a host thread at the latest when they are answered).
class TolvaToolbar : public juce::Component,
                     private juce::ValueTree::Listener
{
public:
    static constexpr int designWidth = 1314;
    static constexpr int designHeight = 68;

    TolvaToolbar (juce::AudioProcessorValueTreeState& apvts, MeridanChannelProcessor& processor,
                  std::shared_ptr<MeterState> meterState);
    ~TolvaToolbar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Set by the editor. An empty callback makes its control do nothing.
    std::function<void (int)> onScaleChange;
    std::function<void()> onAdvancedClicked;

    void setAdvancedState (bool compact);
    void refreshChannelLabel();

    // The analog-channel selector: both clamp to 1..highestChannel() and set "tmtChannel"
    // through the host-notifying call, without a change gesture.
    void stepChannel (int delta);
    void setChannel (int channel);
    void assignRandomChannel();
    void assignAutoChannel();
    int highestChannel() const;
    int currentChannel() const;

    // The process-wide counter behind AUTO, shared by every instance and never reset.
    static int32_t peekAutoChannelCounter() noexcept;

    // Options menu: built anew on every click and shown asynchronously at the options button.
    juce::PopupMenu buildOptionsMenu();
    void showOptionsMenu();
    void handleOptionsResult (int itemId);
    // The menu's callback; it holds a safe pointer and does nothing once the toolbar is gone.
    std::function<void (int)> makeOptionsCallback();

    // Preset controls.
    juce::PopupMenu buildPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int itemId);
    std::function<void (int)> makePresetMenuCallback();
    void saveOrAskName();
    void openNameEditor();
    void closeNameEditor();
    // Saves the typed name and closes the name editor. A name of another user preset's file asks
    // first; a save that fails leaves the editor open with the typed name.
    void confirmNameEditor();
    // True from SAVE AS until the name is saved or given up, the replace question included.
    bool isNameEditorOpen() const noexcept { return nameEditorOpen; }

    // The replace question: OK (or Return) writes over the file, X (or Escape) goes back to the
    // name field with the typed text.
    bool isReplaceQuestionOpen() const noexcept { return replaceQuestionOpen; }
    void confirmReplace();
    void backToNameField();
    juce::Label& getReplaceQuestion() noexcept { return replaceQuestion; }

    // Messages in the toolbar line never shrink below this font height: a long preset name is
    // cut short with "..." instead.
    static constexpr float minimumMessageFontHeight = 12.0f;

    PresetManager& getPresetManager() noexcept { return presetManager; }
    const juce::String& getCurrentPresetName() const noexcept { return presetManager.getCurrentPresetName(); }

    // How a failed preset load or save reaches the user (the log line is already written):
    // showProblemMessage unless replaced.
    std::function<void (const juce::String& fileName, const juce::String& reason)> showPresetProblem;
    // The problem in place of the PRESET button, until the next click on a toolbar control or for
    // problemShowMs. It lives and dies with the toolbar.
    void showProblemMessage (const juce::String& fileName, const juce::String& reason);
    void clearPresetProblem();
    bool isPresetProblemShown() const noexcept { return problemMessage.isVisible(); }
    juce::Label& getProblemMessage() noexcept { return problemMessage; }
    static constexpr int problemShowMs = 6000;

    // A state the host restored: closes the name editor or the replace question, and takes over
    // the preset name that the processor stores when it differs from the one shown. The editor's
    // timer calls it.
    void followRestoredState();

    // True while a menu this toolbar opened is on screen.
    bool isMenuOpen() const noexcept { return openMenus > 0; }

    // A press in the editor while the name editor or the question is open: they take the keys
    // back, from the host's window and from any control.
    void holdLineKeys();

    // Children, for the editor's and the tests' inspection.
    juce::TextButton& getPresetButton() noexcept { return presetButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Label& getChannelLabel() noexcept { return channelLabel; }
    AdvancedButton& getAdvancedButton() noexcept { return advancedButton; }
    MenuButton& getOptionsButton() noexcept { return optionsButton; }

private:
    void addTextButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick);
    void addPlainButton (juce::Button& button, std::function<void()> onClick);
    // A button of the name editor or the replace question: hidden until its mode, never focused.
    void addHiddenButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick);
    // A message in the toolbar line: centred on the panel colour in an amber frame, fitted.
    static void setUpLineMessage (juce::Label& label, juce::Colour textColour);
    void showLineMode();
    // The name editor, or the question when it asks, takes the framework's keyboard focus.
    void focusLine();
    // Closes the name editor when a host thread restored a state since the last look; true then.
    bool closeAfterRestoreElsewhere();
    // A menu takes the keys while it is shown.
    void menuOpening();
    void menuClosed();
    void saveTypedName (const juce::String& name);
    void askBeforeReplacing (const juce::String& name);
    void showCurrentPresetName();
    void placeProblemMessage();
    // The parameter tree was replaced: a user preset loaded here, or a state the host restored
    // (on any thread).
    void valueTreeRedirected (juce::ValueTree&) override;

    // A message in the toolbar line: the text around a name that is cut short to keep the font
    // readable.
    struct LineMessage
    {
        juce::String before, name, after;
    };
    static void fitMessage (juce::Label& label, const LineMessage& message);
    bool isStereo() const;

    juce::AudioProcessorValueTreeState& apvts;
    MeridanChannelProcessor& processor;

    juce::TextButton prevPresetButton;
    juce::TextButton nextPresetButton;
    juce::TextButton presetButton;
    juce::TextButton saveButton;
    juce::TextButton saveAsButton;
    juce::TextButton resetButton;
    juce::TextButton channelDownButton;
    juce::TextButton channelUpButton;
    juce::TextButton randomChannelButton;
    juce::TextButton autoChannelButton;
    juce::Label channelLabel;
    MenuButton optionsButton;
    AdvancedButton advancedButton;

    std::shared_ptr<MeterState> meterState;

public:
    // The stereo state last seen by the editor's timer (the editor reads and writes it).
    bool lastStereo = false;

private:
    juce::TextEditor nameEditor;
    juce::TextButton nameOkButton;
    juce::TextButton nameCancelButton;
    bool nameEditorOpen = false;
    juce::Component::SafePointer<juce::Component> focusBeforeNameEditor;
    // The keys of the window system while the name editor or the question is open, and while a
    // menu is.
    HostKeyboardFocus lineKeys;
    HostKeyboardFocus menuKeys;
    // Set when a host thread replaced the parameter tree; the next followRestoredState sees it.
    std::atomic<bool> stateRestoredElsewhere { false };

    juce::Label replaceQuestion;
    juce::TextButton replaceOkButton;
    juce::TextButton replaceCancelButton;
    bool replaceQuestionOpen = false;
    // "Replace <name>?", its name the one OK saves under.
    LineMessage replaceMessage;
    // Return and Escape while the question holds the keyboard focus.
    struct QuestionKeys : juce::KeyListener
    {
        std::function<bool (const juce::KeyPress&)> onKey;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return onKey (key); }
    } questionKeys;

    // The preset list and the current preset.
    PresetManager presetManager;
    std::map<int, int> menuIdToPreset;
    // Menus shown and not yet answered; the destructor closes them.
    int openMenus = 0;

    juce::Label problemMessage;
    LineMessage problemText;
    juce::Rectangle<int> problemArea;
    struct ProblemTimer : juce::Timer
    {
        std::function<void()> onExpiry;
        void timerCallback() override { stopTimer(); onExpiry(); }
    } problemTimer;

public:
    // The editor's UI scale in percent (the editor writes it); ticks the options menu.
    int uiScalePercent = 100;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaToolbar)
};
