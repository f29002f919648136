#pragma once

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/Filmstrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

// The console's look: dark palette, the embedded typefaces, flat rounded buttons, a gradient
// popup menu with an accent bar on the highlighted item, thin linear sliders, and the knob
// filmstrips.
//
// Component properties read here:
//  - "compact" on text buttons (read as a bool): the small button font.
//  - "fitWidth" on labels (its presence alone counts): the font shrinks to fit the label.
class ConsoleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ConsoleLookAndFeel();
    ~ConsoleLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    // Fonts are resolved through the process's default look-and-feel, not this one, so the
    // default sans-serif typeface set here would not reach the menus: item and header fonts
    // are made from the embedded typeface directly.
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    // Tooltips in the embedded bold typeface, laid out as the framework's.
    static juce::Font getTooltipFont();
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    // A filmstrip knob over its soft shadow, with scale ticks, a zero marker on ranges that
    // cross zero and captions at both ends of the scale; a vector knob when no strip is usable.
    // Slider properties read: "filmstrip" ("gain", "freq", "other"; anything else or absent
    // means the main strip), "scaleLo" and "scaleHi" (end captions, shown as they stand).
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The soft shadow under a knob of integer size knobSize (logical pixels), in physical pixels
    // at that pixel scale: an ellipse blurred by a Gaussian of 2.5 logical pixels at 45 %
    // opacity, in the shadow ink. Null for a knob size of 0 or less.
    static juce::Image makeKnobShadow (int knobSize, double pixelScale);

    // Knob shadows by (64 x knob size, 4096 x pixel scale), and the four knob filmstrips.
    std::map<std::pair<int, int>, juce::Image> shadowCache;
    Filmstrip mainStrip;
    Filmstrip gainStrip;
    Filmstrip freqStrip;
    Filmstrip otherStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleLookAndFeel)
};
