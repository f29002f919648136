#pragma once

#include "editor/ChannelPage.h"
#include "editor/TolvaToolbar.h"
#include "widgets/ConsoleLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MeridanChannelProcessor;

// The plug-in's window: a 68-pixel header (maker text and toolbar) over the channel page, laid
// out in fixed design coordinates (1524 x 680, compact 1524 x 404) and drawn at 100 % to 200 %
// through one scale transform. Its 33 ms timer feeds the meters and keeps the stereo-dependent
// controls, the Bloom amount caption and the channel selector in step with the processor.
class MeridanChannelEditor : public juce::AudioProcessorEditor,
                             private juce::Timer
{
public:
    static constexpr int designWidth = 1524;
    static constexpr int fullHeight = 680;
    static constexpr int compactHeight = 404;
    static constexpr int headerHeight = 68;
    static constexpr int logoWidth = 210;

    explicit MeridanChannelEditor (MeridanChannelProcessor& processor);
    ~MeridanChannelEditor() override;

    void setScale (int percent);
    void setCompact (bool compact);
    void toggleCompact();

    void paint (juce::Graphics&) override;
    void resized() override;

    // Keyboard: the editor itself holds the focus until Tab moves it onto a control, so a
    // window activation or a click never lands it on one; every key but Tab and Shift+Tab is
    // left to the host. A press anywhere in the window takes the focus back from a control, but
    // not from the toolbar's name editor or replace question, which keep every key (Tab too)
    // while they are shown.
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    int getScalePercent() const noexcept { return scalePercent; }
    bool isCompactShown() const noexcept { return compactShown; }
    ChannelPage& getPage() noexcept { return page; }
    TolvaToolbar& getToolbar() noexcept { return toolbar; }

    // One tick of the meter and control feed (the timer calls it every 33 ms).
    void timerCallback() override;

private:
    void applySize();
    void moveTabFocus (bool forward);
    // No click anywhere in the window moves the keyboard focus, except into a text field.
    void keepFocusOffClicks();
    // The panel image of the current view at the context's physical size, rebuilt on a change.
    const juce::Image& panelForPhysicalSize (float physicalScale);

    int scalePercent = 100;
    bool compactShown = false;
    MeridanChannelProcessor& processorRef;
    ConsoleLookAndFeel lookAndFeel;
    TolvaToolbar toolbar;
    ChannelPage page;
    juce::Image fullPanelImage;
    juce::Image compactPanelImage;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> pageArea;
    // The panel image shrunk to the window's physical size, and what it was made for.
    juce::Image panelAtSize;
    juce::Rectangle<int> panelAtSizeFor;
    bool panelAtSizeCompact = false;
    // The analog channel the toolbar's label last showed.
    int labelledChannel = -1;
    // Shows the toolbar's and the controls' tooltips.
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeridanChannelEditor)
};
