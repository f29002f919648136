/*
 * Implements the toolbar: every button is wired through one wrapper, so a click first hides any
 * shown preset problem and never takes the keyboard focus. resized lays the right-hand group out
 * from the right edge and the preset line from the left. The preset line has three modes, chosen
 * from nameEditorOpen and replaceQuestionOpen, and showLineMode re-runs the layout and swaps the
 * visible children. Saving runs from openNameEditor through confirmNameEditor, then to
 * askBeforeReplacing or saveTypedName, and ends in closeNameEditor. A restore on a host thread
 * only sets stateRestoredElsewhere, which closeAfterRestoreElsewhere later consumes on the message
 * thread.
 */
#include "editor/TolvaToolbar.h"
#include "editor/OptionsMenu.h"
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"

namespace
{
// AUTO's counter: one for the whole process, shared by every instance, never reset.
std::atomic<int32_t> nextAutoChannel { 0 };

// Each thread gets its own generator, created on first use, so RAND never shares generator state
// between threads.
juce::Random& threadRandom()
{
    thread_local juce::Random random;
    return random;
}

// Channels run 1..72; in stereo an instance takes the pair n and n+1, so its highest start is 71
// (see highestChannel).
constexpr int channelCount = 72;

// Cuts from one side of what remains: the requested width, but never more than is left.
juce::Rectangle<int> cutRight (juce::Rectangle<int>& area, int width) { return area.removeFromRight (juce::jmax (0, width)); }
// Example: cutLeft (area, -30) cuts nothing, whereas a width larger than what remains cuts all of
// it.
juce::Rectangle<int> cutLeft (juce::Rectangle<int>& area, int width)  { return area.removeFromLeft (juce::jmax (0, width)); }
} // namespace

TolvaToolbar::TolvaToolbar (juce::AudioProcessorValueTreeState& state, MeridanChannelProcessor& owner,
                            std::shared_ptr<MeterState> meters)
    : apvts (state),
      processor (owner),
      prevPresetButton ("<"),
      nextPresetButton (">"),
      presetButton ("PRESET"),
      meterState (std::move (meters)),
      presetManager (state, owner)
{
    // While a name is typed, previous and next load nothing, so the settings about to be saved
    // stay put; showLineMode also disables these buttons.
    addPlainButton (prevPresetButton, [this] {
        if (! nameEditorOpen)
            presetManager.loadPreviousPreset();
    });
    addPlainButton (nextPresetButton, [this] {
        if (! nameEditorOpen)
            presetManager.loadNextPreset();
    });
    // PRESET opens its menu even while a name is typed; handlePresetMenuResult is where that
    // choice is ignored.
    addPlainButton (presetButton, [this] { showPresetMenu(); });

    // SAVE writes over the current user preset under its own name, or else opens the name field
    // (see saveOrAskName).
    addTextButton (saveButton, "SAVE", [this] { saveOrAskName(); });
    addTextButton (saveAsButton, "SAVE AS", [this] { openNameEditor(); });
    addTextButton (resetButton, "RESET", [this] {
        if (! nameEditorOpen)
            presetManager.resetToInit();
    });

    addPlainButton (optionsButton, [this] { showOptionsMenu(); });
    optionsButton.setTooltip ("Options");
    optionsButton.setTitle ("Options");
    // With no onAdvancedClicked set, the click only clears a shown problem message.
    addPlainButton (advancedButton, [this] {
        if (onAdvancedClicked)
            onAdvancedClicked();
    });
    advancedButton.setTooltip ("Advanced Mode: show/hide the upper display rack");
    advancedButton.setTitle ("Advanced Mode");

    // Down and up move by one and stop at 1 and highestChannel(); for example, up on channel 72 in
    // mono stays at 72.
    addTextButton (channelDownButton, "<", [this] { stepChannel (-1); });
    addTextButton (channelUpButton, ">", [this] { stepChannel (1); });
    addTextButton (randomChannelButton, "RAND", [this] { assignRandomChannel(); });
    addTextButton (autoChannelButton, "AUTO", [this] { assignAutoChannel(); });
    randomChannelButton.setTooltip ("Assign a random channel to this instance");
    autoChannelButton.setTooltip ("Auto-assign the next channel number");

    channelLabel.setJustificationType (juce::Justification::centred);
    channelLabel.setColour (juce::Label::textColourId, ConsolePalette::text);
    channelLabel.setTooltip ("Analog channel (component-tolerance variation)");
    addAndMakeVisible (channelLabel);
    // Reads the parameter now, so the label shows the stored channel from the start.
    refreshChannelLabel();

    presetButton.setColour (juce::TextButton::buttonColourId, ConsolePalette::panel);

    nameEditor.setFont (makeFont (15.0f, false));
    nameEditor.setTextToShowWhenEmpty ("New preset name...", ConsolePalette::dim);
    nameEditor.setJustification (juce::Justification::centredLeft);
    // Return confirms the typed name and Escape gives it up; neither key reaches the host while
    // the field has the focus.
    nameEditor.onReturnKey = [this] { confirmNameEditor(); };
    nameEditor.onEscapeKey = [this] { closeNameEditor(); };
    addChildComponent (nameEditor);

    addHiddenButton (nameOkButton, "OK", [this] { confirmNameEditor(); });
    addHiddenButton (nameCancelButton, "X", [this] { closeNameEditor(); });

    setUpLineMessage (replaceQuestion, ConsolePalette::text);
    // It holds the keyboard focus while it asks, for Return and Escape; other keys go on.
    replaceQuestion.setWantsKeyboardFocus (true);
    // Returning false for any other key lets it go on to the next listener; true consumes Return
    // and Escape.
    questionKeys.onKey = [this] (const juce::KeyPress& key) {
        if (key == juce::KeyPress::returnKey)
            confirmReplace();
        else if (key == juce::KeyPress::escapeKey)
            backToNameField();
        else
            return false;

        return true;
    };
    replaceQuestion.addKeyListener (&questionKeys);
    addChildComponent (replaceQuestion);

    // In the places of SAVE and SAVE AS, drawn as they are.
    addHiddenButton (replaceOkButton, "OK", [this] { confirmReplace(); });
    addHiddenButton (replaceCancelButton, "X", [this] { backToNameField(); });
    replaceOkButton.getProperties().set ("compact", true);
    replaceCancelButton.getProperties().set ("compact", true);

    setUpLineMessage (problemMessage, ConsolePalette::amber);
    // Clicks go through to the PRESET button beneath, whose action clears the message.
    problemMessage.setInterceptsMouseClicks (false, false);
    addChildComponent (problemMessage);
    // ProblemTimer stops itself before onExpiry, so the message hides once, problemShowMs after it
    // was last shown.
    problemTimer.onExpiry = [this] { clearPresetProblem(); };

    // The default reporter; because the editor may replace it with an empty function, the
    // manager's callback below checks it before calling.
    showPresetProblem = [this] (const juce::String& fileName, const juce::String& reason) {
        showProblemMessage (fileName, reason);
    };
    presetManager.onProblem = [this] (const juce::String& fileName, const juce::String& reason) {
        if (showPresetProblem)
            showPresetProblem (fileName, reason);
    };
    // Set before restoreCurrentPreset, so any name change that restore reports already updates the
    // PRESET button's text.
    presetManager.onCurrentPresetChanged = [this] { showCurrentPresetName(); };
    presetManager.restoreCurrentPreset();
    // From here on valueTreeRedirected hears every replacement of the parameter tree; the
    // destructor removes the listener first.
    apvts.state.addListener (this);

    // At the design size resized() places every child.
    setSize (designWidth, designHeight);
}

TolvaToolbar::~TolvaToolbar()
{
    // Stops redirect callbacks before the members they touch are destroyed.
    apvts.state.removeListener (this);
    problemTimer.stopTimer();

    // The keys go back to the host's window when the editor closes with a menu open or the name
    // being typed.
    menuKeys.release (*this);
    lineKeys.release (*this);

    // A menu left open would outlive the editor, live and drawn without its look-and-feel.
    if (openMenus > 0)
        juce::PopupMenu::dismissAllActiveMenus();
}

//==============================================================================
void TolvaToolbar::addTextButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    // Text buttons are marked compact and then wired exactly like plain buttons.
    button.setButtonText (text);
    button.getProperties().set ("compact", true);
    addPlainButton (button, std::move (onClick));
}

void TolvaToolbar::addHiddenButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    button.setButtonText (text);
    // The same click wrapper as addPlainButton, but the button is added hidden; showLineMode makes
    // it visible only in its own mode.
    button.onClick = [this, action = std::move (onClick)] {
        clearPresetProblem();
        action();
    };
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    addChildComponent (button);
}

void TolvaToolbar::setUpLineMessage (juce::Label& label, juce::Colour textColour)
{
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::Label::backgroundColourId, ConsolePalette::panel);
    label.setColour (juce::Label::outlineColourId, ConsolePalette::amber.withAlpha ((juce::uint8) 120));
    label.getProperties().set ("fitWidth", true);
}

void TolvaToolbar::addPlainButton (juce::Button& button, std::function<void()> onClick)
{
    // Every click hides a shown problem message before the button's own action runs.
    button.onClick = [this, action = std::move (onClick)] {
        clearPresetProblem();
        action();
    };
    // A clicked button would otherwise keep the keyboard focus and click again on Return, and
    // the plug-in window would hold keys the host's shortcuts need.
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (button);
}

//==============================================================================
void TolvaToolbar::paint (juce::Graphics& g)
{
    // A darker panel fill with a one-pixel separator line along the bottom edge.
    g.fillAll (ConsolePalette::panel.darker (0.2f));

    if (getWidth() > 0)
    {
        g.setColour (ConsolePalette::line);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void TolvaToolbar::resized()
{
    // At 1314 x 68 this leaves 1302 x 52. The right-hand group takes 342 of that width, and the
    // previous button with its gap takes 26 more.
    auto area = getLocalBounds().reduced (6, 8);

    // Each slot cuts its full width from the area and then insets the child; for example, RESET's
    // 58-wide cut with insets 2 and 7 gives a 54 x 38 button.
    struct Slot { int width; int insetX, insetY; juce::Component* child; };

    // From the right; a null child is a gap.
    const Slot rightSlots[] = {
        { 26, 2, 0, &optionsButton },
        { 4, 0, 0, nullptr },
        { 26, 2, 0, &advancedButton },
        { 12, 0, 0, nullptr },
        { 58, 2, 7, &resetButton },
        { 12, 0, 0, nullptr },
        { 42, 2, 7, &autoChannelButton },
        { 4, 0, 0, nullptr },
        { 42, 2, 7, &randomChannelButton },
        { 4, 0, 0, nullptr },
        { 22, 1, 7, &channelUpButton },
        { 54, 1, 0, &channelLabel },
        { 22, 1, 7, &channelDownButton },
        { 14, 0, 0, nullptr },
    };

    for (const auto& slot : rightSlots)
    {
        // A gap slot still uses up its width; it just places nothing.
        const auto cut = cutRight (area, slot.width);
        if (slot.child != nullptr)
            slot.child->setBounds (cut.reduced (slot.insetX, slot.insetY));
    }

    prevPresetButton.setBounds (cutLeft (area, 22).reduced (1, 0));
    cutLeft (area, 4);

    // The width left for the preset line: 1302 - 342 - 26 = 934 at the design size.
    const int w = area.getWidth();

    auto messageArea = presetButton.getBounds();

    if (nameEditorOpen && ! replaceQuestionOpen)
    {
        // The field gets 200 pixels at the design size; on a toolbar narrower than 320 it shrinks,
        // so that 120 pixels stay for next, OK and X.
        const Slot slots[] = {
            { juce::jmin (200, w - 120), 2, 2, &nameEditor },
            { 4, 0, 0, nullptr },
            { 22, 1, 0, &nextPresetButton },
            { 4, 0, 0, nullptr },
            { 40, 2, 0, &nameOkButton },
            { 4, 0, 0, nullptr },
            { 28, 2, 0, &nameCancelButton },
        };

        for (const auto& slot : slots)
        {
            const auto cut = cutLeft (area, slot.width);
            if (slot.child != nullptr)
                slot.child->setBounds (cut.reduced (slot.insetX, slot.insetY));
        }

        // A problem shows beside the field, which stays usable.
        messageArea = area.reduced (4, 0);
    }
    else
    {
        // The replace question takes the places of PRESET, SAVE and SAVE AS.
        const bool asking = nameEditorOpen;
        // At w = 934 PRESET (or the question) is 766 wide; the width never drops below 120 however
        // narrow the toolbar is.
        const Slot slots[] = {
            { juce::jmax (120, w - 168), 2, asking ? 7 : 0, asking ? (juce::Component*) &replaceQuestion : &presetButton },
            { 4, 0, 0, nullptr },
            { 22, 1, 0, &nextPresetButton },
            { 4, 0, 0, nullptr },
            { 60, 2, 7, asking ? &replaceOkButton : &saveButton },
            { 4, 0, 0, nullptr },
            { 78, 2, 7, asking ? &replaceCancelButton : &saveAsButton },
        };

        for (const auto& slot : slots)
        {
            const auto cut = cutLeft (area, slot.width);
            if (slot.child != nullptr)
                slot.child->setBounds (cut.reduced (slot.insetX, slot.insetY));
        }

        // When asking, the question's 7-pixel inset is undone here, so the reduced (0, 7) below
        // gives the problem the same height as the question.
        if (! asking)
            messageArea = presetButton.getBounds();
        else
            messageArea = replaceQuestion.getBounds().expanded (0, 7);

        // The question text is fitted again on every layout, since a new width can change how much
        // of the name fits.
        fitMessage (replaceQuestion, replaceMessage);
    }

    // Problems are inset by 7 vertically, matching the SAVE buttons beside them.
    problemArea = messageArea.reduced (0, 7);
    placeProblemMessage();
}

void TolvaToolbar::placeProblemMessage()
{
    problemMessage.setBounds (problemArea);
    fitMessage (problemMessage, problemText);
}

void TolvaToolbar::fitMessage (juce::Label& label, const LineMessage& message)
{
    // fits leaves its text set on the label, so whichever text was tried last is what the label
    // shows; the font height comes from the look-and-feel for that text.
    auto fits = [&label] (const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        return label.getLookAndFeel().getLabelFont (label).getHeight() >= minimumMessageFontHeight;
    };

    const auto& name = message.name;

    // The whole text is readable at the minimum font height, so it stays as set.
    if (fits (message.before + name + message.after))
        return;

    // The longest start of the name that still fits, followed by "..."; when none of the name
    // fits, the whole text is cut short the same way.
    auto longestFitting = [&fits] (int length, const std::function<juce::String (int)>& textWith) {
        // Binary search for the largest k in 0..length whose text fits. mid rounds up, so lo
        // always moves forward (lo 3, hi 4 gives mid 4). It returns 0 when no k above 0 fits.
        int lo = 0, hi = length;

        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;

            if (fits (textWith (mid)))
                lo = mid;
            else
                hi = mid - 1;
        }

        return lo;
    };

    // shortName (0) for the question is "Replace ...?"; trimEnd drops spaces left where the name
    // was cut.
    auto shortName = [&] (int k) { return message.before + name.substring (0, k).trimEnd() + "..." + message.after; };

    if (fits (shortName (0)))
    {
        // The upper bound is one below the full length, since the whole name already failed; this
        // final call sets the chosen text.
        fits (shortName (longestFitting (name.length() - 1, shortName)));
        return;
    }

    // Even "before...after" did not fit, so the joined text is cut instead; shortWhole (0) is a
    // bare "...", which is set whether it fits or not.
    const auto whole = message.before + message.after;
    auto shortWhole = [&] (int k) { return whole.substring (0, k).trimEnd() + "..."; };
    fits (shortWhole (longestFitting (whole.length() - 1, shortWhole)));
}

void TolvaToolbar::setAdvancedState (bool compact)
{
    advancedButton.compactState = compact;
    advancedButton.repaint();
}

//==============================================================================
bool TolvaToolbar::isStereo() const
{
    // Without a meter state the instance counts as mono.
    return meterState != nullptr && meterState->numChannels.load() >= 2;
}

int TolvaToolbar::highestChannel() const
{
    // In stereo the top channel is 71, so the right channel n + 1 never passes 72.
    return isStereo() ? channelCount - 1 : channelCount;
}

int TolvaToolbar::currentChannel() const
{
    // getRawParameterValue gives null for an unknown id; the channel then reads as 1.
    if (auto* raw = apvts.getRawParameterValue (ParamIds::tmtChannel))
        return (int) raw->load();

    return 1;
}

void TolvaToolbar::refreshChannelLabel()
{
    const int n = currentChannel();
    // Channel 5 shows "L5 R6" in stereo and "CH 5" in mono.
    const auto text = isStereo() ? "L" + juce::String (n) + " R" + juce::String (n + 1)
                                 : "CH " + juce::String (n);
    channelLabel.setText (text, juce::dontSendNotification);
}

void TolvaToolbar::stepChannel (int delta)
{
    const int v = currentChannel() + delta;
    // Going below 1 gives 1: down on channel 1 gives 0, which becomes 1.
    setChannel (v < 1 ? 1 : juce::jmin (v, highestChannel()));
}

void TolvaToolbar::setChannel (int n)
{
    // The value is normalised through the parameter's own range and sent to the host with no begin
    // or end gesture around it.
    const int c = n < 1 ? 1 : juce::jmin (n, highestChannel());

    if (auto* param = apvts.getParameter (ParamIds::tmtChannel))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) c));

    // The label is updated right away from the parameter just set.
    refreshChannelLabel();
}

void TolvaToolbar::assignRandomChannel()
{
    // nextInt (n) gives 0..n-1, so the result is 1..72 in mono and 1..71 in stereo.
    setChannel (1 + threadRandom().nextInt (highestChannel()));
}

void TolvaToolbar::assignAutoChannel()
{
    // fetch_add returns the old count, so the first AUTO in the process gets channel 1. The
    // unsigned cast keeps the modulo non-negative after the count wraps, and a count of 72 gives 1
    // again. In stereo, 72 is clamped to 71 by setChannel.
    const auto k = nextAutoChannel.fetch_add (1);
    setChannel ((int) ((uint32_t) k % (uint32_t) channelCount) + 1);
}

int32_t TolvaToolbar::peekAutoChannelCounter() noexcept
{
    // Reads the counter without advancing it.
    return nextAutoChannel.load();
}

//==============================================================================
juce::PopupMenu TolvaToolbar::buildOptionsMenu()
{
    // Latency and UI scale are read at this moment, so the menu shows current values.
    return OptionsMenu::build (apvts, processor.getLatencySamples(), uiScalePercent, &optionsButton.getLookAndFeel());
}

void TolvaToolbar::showOptionsMenu()
{
    // Must come before the show: menuClosed in the callback undoes exactly this one count.
    menuOpening();
    buildOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                      makeOptionsCallback());
}

std::function<void (int)> TolvaToolbar::makeOptionsCallback()
{
    // The callback runs after the menu closes, possibly after the toolbar is gone; the safe
    // pointer then yields null and nothing runs.
    return [safeThis = juce::Component::SafePointer<TolvaToolbar> (this)] (int result) {
        if (auto* toolbar = safeThis.getComponent())
        {
            // The keys are returned before the choice is applied.
            toolbar->menuClosed();
            toolbar->handleOptionsResult (result);
        }
    };
}

void TolvaToolbar::menuOpening()
{
    // Counts menus so that the keys are held from the first open to the last close.
    ++openMenus;
    menuKeys.hold (*this);
}

void TolvaToolbar::menuClosed()
{
    // Clamped at zero, so an extra close cannot make the count negative.
    openMenus = juce::jmax (0, openMenus - 1);

    if (openMenus > 0)
        return;

    menuKeys.release (*this);

    // The name line, open under the menu, has the keys again.
    if (nameEditorOpen)
        focusLine();
}

void TolvaToolbar::handleOptionsResult (int itemId)
{
    // Id 0, from a dismissed menu, and any unknown id change nothing.
    OptionsMenu::applyResult (apvts, itemId, onScaleChange);
}

//==============================================================================
void TolvaToolbar::showLineMode()
{
    // Two flags give three modes: the normal preset line, the name field, or the replace question.
    const bool field = nameEditorOpen && ! replaceQuestionOpen;
    const bool question = nameEditorOpen && replaceQuestionOpen;

    // Layout first, so that children shown below already have their bounds.
    resized();

    // Nothing loads a preset under the name editor or the question.
    for (auto* loader : { &prevPresetButton, &nextPresetButton, &resetButton })
        loader->setEnabled (! nameEditorOpen);

    const std::pair<juce::Component*, bool> children[] = {
        { &nameEditor, field }, { &nameOkButton, field }, { &nameCancelButton, field },
        { &replaceQuestion, question }, { &replaceOkButton, question }, { &replaceCancelButton, question },
        { &presetButton, ! nameEditorOpen }, { &saveButton, ! nameEditorOpen }, { &saveAsButton, ! nameEditorOpen },
    };

    // Shown first, so that the keyboard focus can move to a shown child before the one holding
    // it is hidden (hiding a focused child would hand the focus to any control of the page).
    for (const auto& [child, visible] : children)
        if (visible)
            child->setVisible (true);

    // hasKeyboardFocus (true) also counts a focused child, such as the field's own internals.
    if (field && replaceQuestion.hasKeyboardFocus (true))
        nameEditor.grabKeyboardFocus();
    else if (question && nameEditor.hasKeyboardFocus (true))
        replaceQuestion.grabKeyboardFocus();

    for (const auto& [child, visible] : children)
        if (! visible)
            child->setVisible (false);
}

void TolvaToolbar::openNameEditor()
{
    if (! nameEditorOpen)
    {
        // Only the first open records the focus, so a second SAVE AS while open never records the
        // field itself as the place to return to.
        focusBeforeNameEditor = juce::Component::getCurrentlyFocusedComponent();
        // A restore before the name editor opened is what the user now names.
        stateRestoredElsewhere = false;
    }

    lineKeys.hold (*this);

    // The field starts with the current preset's name, ready to be edited.
    nameEditor.setText (getCurrentPresetName(), juce::dontSendNotification);
    nameEditorOpen = true;
    replaceQuestionOpen = false;
    showLineMode();
    nameEditor.grabKeyboardFocus();
}

void TolvaToolbar::closeNameEditor()
{
    // Checked before hiding, since hiding a focused child would move its focus elsewhere.
    const bool hadFocus = nameEditor.hasKeyboardFocus (true) || replaceQuestion.hasKeyboardFocus (true);

    if (hadFocus)
    {
        nameEditor.giveAwayKeyboardFocus();
        replaceQuestion.giveAwayKeyboardFocus();
    }

    nameEditorOpen = false;
    replaceQuestionOpen = false;
    showLineMode();

    // Focus goes back only if the line had it, the earlier holder is still on screen, and it is
    // not a toolbar child.
    if (hadFocus)
        if (auto* previous = focusBeforeNameEditor.getComponent())
            if (previous->isShowing() && ! isParentOf (previous))
                previous->grabKeyboardFocus();

    focusBeforeNameEditor = nullptr;
    // Released after the focus has moved back.
    lineKeys.release (*this);
}

void TolvaToolbar::holdLineKeys()
{
    // While closed, a press in the editor leaves the keys with the host.
    if (! nameEditorOpen)
        return;

    lineKeys.hold (*this);
    focusLine();
}

void TolvaToolbar::focusLine()
{
    // The question when it is asking, otherwise the name field.
    auto& line = replaceQuestionOpen ? static_cast<juce::Component&> (replaceQuestion) : nameEditor;

    if (! line.hasKeyboardFocus (false))
        line.grabKeyboardFocus();
}

bool TolvaToolbar::closeAfterRestoreElsewhere()
{
    // exchange reads and clears the flag in one step, so a restore flagged by a host thread is
    // acted on exactly once.
    if (! stateRestoredElsewhere.exchange (false))
        return false;

    if (nameEditorOpen)
        closeNameEditor();

    return true;
}

void TolvaToolbar::confirmNameEditor()
{
    // A Return that reaches the hidden field after the line closed (a restore closed it while the
    // key was on its way) saves nothing; nor does one after a state a host thread restored since
    // the last timer tick (the settings to be saved are gone).
    if (! nameEditorOpen || closeAfterRestoreElsewhere())
        return;

    if (replaceQuestionOpen)
    {
        confirmReplace();
        return;
    }

    // Surrounding spaces are dropped; an empty name closes the field without saving.
    const auto name = nameEditor.getText().trim();

    if (name.isEmpty())
        closeNameEditor();
    else if (presetManager.wouldReplaceAnotherPreset (name))
        askBeforeReplacing (name);
    else
        saveTypedName (name);
}

void TolvaToolbar::saveTypedName (const juce::String& name)
{
    // Only a written file closes the line.
    if (presetManager.savePreset (name))
    {
        closeNameEditor();
        return;
    }

    // Nothing was written: the typed name stays in the field for another try.
    if (replaceQuestionOpen)
        backToNameField();
}

void TolvaToolbar::askBeforeReplacing (const juce::String& name)
{
    // OK saves under exactly the name shown in the question.
    replaceMessage = { "Replace ", name, "?" };
    replaceQuestionOpen = true;
    showLineMode();

    if (! replaceQuestion.hasKeyboardFocus (false))
        replaceQuestion.grabKeyboardFocus();
}

void TolvaToolbar::confirmReplace()
{
    if (closeAfterRestoreElsewhere())
        return;

    // Return or OK reaching here when no question is open does nothing.
    if (nameEditorOpen && replaceQuestionOpen)
        saveTypedName (replaceMessage.name);
}

void TolvaToolbar::backToNameField()
{
    // Does nothing unless the question is actually open.
    if (! (nameEditorOpen && replaceQuestionOpen))
        return;

    replaceQuestionOpen = false;
    showLineMode();

    if (! nameEditor.hasKeyboardFocus (false))
        nameEditor.grabKeyboardFocus();
}

void TolvaToolbar::saveOrAskName()
{
    // A current user preset is saved under its own name without asking; anything else first asks
    // for a name.
    if (presetManager.isCurrentUserPreset())
        presetManager.savePreset (presetManager.getCurrentPresetName());
    else
        openNameEditor();
}

void TolvaToolbar::showProblemMessage (const juce::String& fileName, const juce::String& reason)
{
    problemText = { "Preset ", fileName, ": " + reason };
    placeProblemMessage();
    problemMessage.setVisible (true);
    // Raised over the PRESET button without taking the focus.
    problemMessage.toFront (false);
    // Each new problem restarts the full time.
    problemTimer.startTimer (problemShowMs);
}

void TolvaToolbar::clearPresetProblem()
{
    problemTimer.stopTimer();
    problemMessage.setVisible (false);
}

void TolvaToolbar::followRestoredState()
{
    // Closes the line if a host thread restored a state, then shows the stored preset name.
    closeAfterRestoreElsewhere();
    presetManager.followStoredName();
}

void TolvaToolbar::valueTreeRedirected (juce::ValueTree&)
{
    // What the name editor or the question would save is gone; a user preset loaded here never
    // comes while they are open.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (nameEditorOpen)
            closeNameEditor();
    }
    else
    {
        stateRestoredElsewhere = true;
    }
}

void TolvaToolbar::showCurrentPresetName()
{
    const auto& name = presetManager.getCurrentPresetName();
    // An empty name shows "(no preset)".
    presetButton.setButtonText (name.isEmpty() ? juce::String ("(no preset)") : name);
}

//==============================================================================
juce::PopupMenu TolvaToolbar::buildPresetMenu()
{
    // The top menu and each submenu get PRESET's look-and-feel.
    auto* menuLook = &presetButton.getLookAndFeel();
    const auto& presets = presetManager.getPresets();
    const auto& current = presetManager.getCurrentPresetName();

    juce::PopupMenu menu;
    menu.setLookAndFeel (menuLook);

    juce::StringArray categories;
    // Factory categories, in the order they are first met in the list.
    for (const auto& entry : presets)
        if (! entry.isUser)
            categories.addIfNotAlreadyThere (entry.category);

    // Ids start at 1, because a dismissed popup menu reports 0; the map is rebuilt on every build.
    menuIdToPreset.clear();
    int nextId = 1;

    auto addEntry = [&] (juce::PopupMenu& target, size_t index) {
        // Every entry whose name matches the current one is ticked.
        target.addItem (nextId, presets[index].name, true, presets[index].name == current);
        menuIdToPreset[nextId] = (int) index;
        ++nextId;
    };

    for (const auto& category : categories)
    {
        juce::PopupMenu sub;
        sub.setLookAndFeel (menuLook);

        for (size_t i = 0; i < presets.size(); ++i)
            if (! presets[i].isUser && presets[i].category == category)
                addEntry (sub, i);

        menu.addSubMenu (category, sub, true);
    }

    bool anyUser = false;
    juce::PopupMenu user;
    user.setLookAndFeel (menuLook);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].isUser)
        {
            addEntry (user, i);
            anyUser = true;
        }
    }

    // The User submenu appears only when at least one user preset exists.
    if (anyUser)
    {
        menu.addSeparator();
        menu.addSubMenu ("User", user, true);
    }

    return menu;
}

void TolvaToolbar::showPresetMenu()
{
    menuOpening();
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                     makePresetMenuCallback());
}

std::function<void (int)> TolvaToolbar::makePresetMenuCallback()
{
    return [safeThis = juce::Component::SafePointer<TolvaToolbar> (this)] (int result) {
        if (auto* toolbar = safeThis.getComponent())
        {
            toolbar->menuClosed();
            toolbar->handlePresetMenuResult (result);
        }
    };
}

void TolvaToolbar::handlePresetMenuResult (int itemId)
{
    // A dismissal (0) or a choice made while the name line is open loads nothing.
    if (itemId <= 0 || nameEditorOpen)
        return;

    const auto found = menuIdToPreset.find (itemId);

    // An id missing from this build's map is ignored.
    if (found != menuIdToPreset.end())
        presetManager.loadPreset (found->second);
}
