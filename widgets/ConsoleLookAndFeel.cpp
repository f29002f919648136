/*
 * Gives the plug-in's interface its look: the constructor sets the colour scheme, makes the
 * embedded regular typeface the default sans-serif face and loads the knob strip images, and the
 * overrides draw buttons, popup menus, tooltips and linear sliders. Every font comes from
 * makeFont, so the embedded typeface appears wherever it loaded. The tooltip size and the drawn
 * tooltip come from one shared text layout, so the box matches its text. Some overrides read
 * component properties ("compact" on buttons, "fitWidth" on labels) to choose how fonts are sized.
 */
#include "widgets/ConsoleLookAndFeel.h"

namespace
{
    const juce::Colour windowBackground   { 0xff101114 };
    const juce::Colour popupBackground    { 0xff1d2025 };
    const juce::Colour popupHighlightText { 0xfff0f2f5 };
    const juce::Colour textEditorFill     { 0xff141619 };
    const juce::Colour popupGradientTop   { 0xff202329 };
    const juce::Colour popupGradientBottom{ 0xff1b1e23 };
    const juce::Colour popupOutline       { 0xff34383f };

    constexpr float popupMenuFontHeight = 17.0f;
    constexpr float tooltipFontHeight = 13.0f;
    constexpr float tooltipMaxWidth = 400.0f;

    // Centred text in the bold tooltip font, wrapped into lines of balanced length no wider than
    // 400 px; getTooltipBounds and drawTooltip both call this with the same text, so the measured
    // size is the drawn size.
    juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centred);
        s.append (text, ConsoleLookAndFeel::getTooltipFont(), colour);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (s, tooltipMaxWidth);
        return layout;
    }
}

ConsoleLookAndFeel::ConsoleLookAndFeel()
{
    using namespace juce;

    setColour (ResizableWindow::backgroundColourId, windowBackground);
    setColour (Slider::textBoxTextColourId, ConsolePalette::text);
    setColour (Slider::textBoxOutlineColourId, Colours::transparentBlack);
    setColour (Slider::textBoxBackgroundColourId, Colours::transparentBlack);
    setColour (Slider::rotarySliderFillColourId, ConsolePalette::accent);
    setColour (Label::textColourId, ConsolePalette::text);
    setColour (ComboBox::backgroundColourId, ConsolePalette::panel);
    setColour (ComboBox::textColourId, ConsolePalette::text);
    setColour (ComboBox::outlineColourId, ConsolePalette::line);
    setColour (ComboBox::arrowColourId, ConsolePalette::accent);
    setColour (PopupMenu::backgroundColourId, popupBackground);
    setColour (PopupMenu::textColourId, ConsolePalette::text);
    // Alpha 41 of 255 is about 16 % of the accent colour; the button-on colour below uses 89,
    // about 35 %.
    setColour (PopupMenu::highlightedBackgroundColourId, ConsolePalette::accent.withAlpha ((uint8) 41));
    setColour (PopupMenu::highlightedTextColourId, popupHighlightText);
    setColour (PopupMenu::headerTextColourId, ConsolePalette::dim);
    setColour (TextButton::buttonColourId, ConsolePalette::panel);
    setColour (TextButton::buttonOnColourId, ConsolePalette::accent.withAlpha ((uint8) 89));
    setColour (TextButton::textColourOffId, ConsolePalette::dim);
    setColour (TextButton::textColourOnId, ConsolePalette::text);
    setColour (TextEditor::backgroundColourId, textEditorFill);
    setColour (TextEditor::textColourId, ConsolePalette::text);
    setColour (TextEditor::outlineColourId, ConsolePalette::line);
    setColour (TextEditor::focusedOutlineColourId, ConsolePalette::accent);
    setColour (ListBox::backgroundColourId, ConsolePalette::panel);

    // Only replaces the default face when an embedded font loaded; this call is also what triggers
    // the first load if nothing earlier did.
    if (auto regular = getEmbeddedTypeface (false))
        setDefaultSansSerifTypeface (regular);

    mainStrip.load ("knob_strip_main.png");
    gainStrip.load ("knob_strip_gain.png");
    freqStrip.load ("knob_strip_freq.png");
    otherStrip.load ("knob_strip_other.png");
}

ConsoleLookAndFeel::~ConsoleLookAndFeel() = default;

//==============================================================================
void ConsoleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour&, bool isHighlighted, bool isDown)
{
    // The shape is inset 1 px on every side, and sizes clamp at zero for tiny buttons. The corner
    // is 28 % of the height capped at 6, e.g. 5.6 for h = 20 and 6 for h = 30.
    const auto h = (float) juce::jmax (button.getHeight() - 2, 0);
    const auto w = (float) juce::jmax (button.getWidth() - 2, 0);
    const auto corner = juce::jmin (0.28f * h, 6.0f);
    const bool on = button.getToggleState();
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    // The passed background colour is ignored: the fill depends only on the toggle state, the on
    // colour at alpha 61 or the panel colour when off.
    auto fill = on ? onColour.withAlpha ((juce::uint8) 61) : ConsolePalette::panel;

    // Pressed brightens more than hovering, and pressed wins when both hold.
    if (isDown)
        fill = fill.brighter (0.12f);
    else if (isHighlighted)
        fill = fill.brighter (0.06f);

    const juce::Rectangle<float> area (1.0f, 1.0f, w, h);

    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);

    g.setColour (on ? onColour.withAlpha ((juce::uint8) 230) : ConsolePalette::line);
    g.drawRoundedRectangle (area, corner, 1.2f);
}

juce::Font ConsoleLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const bool compact = (bool) button.getProperties()["compact"];

    // Compact buttons take a third of the height clamped to 10..13, e.g. 36 px gives 11.88; others
    // take height minus 6 clamped to 11..15, e.g. 20 px gives 14. Both are bold.
    const float height = compact ? juce::jlimit (10.0f, 13.0f, 0.33f * (float) buttonHeight)
                                 : (float) juce::jlimit (11, 15, buttonHeight - 6);

    return makeFont (height, true);
}

void ConsoleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto text = button.getButtonText();
    const juce::Rectangle<int> area (4, 2, juce::jmax (button.getWidth() - 8, 0),
                                     juce::jmax (button.getHeight() - 4, 0));

    // Starts at the button font and steps down only if the text would overflow the inset area, 4
    // px in from each side and 2 px from top and bottom.
    const auto font = shrinkFontToFit (getTextButtonFont (button, button.getHeight()),
                                       text, (float) area.getWidth(), true);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);

    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.5f)));

    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, juce::Justification::centred, false);
}

//==============================================================================
void ConsoleLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    // The menu window is opaque: the corners outside the rounded shape are painted too.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));

    g.setGradientFill (juce::ColourGradient::vertical (popupGradientTop, 0.0f, popupGradientBottom, h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (popupOutline);
    // Offsetting by half a pixel and shrinking by one centres the 1 px outline on pixel rows and
    // columns, keeping it inside the menu.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);
}

void ConsoleLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                            bool isSeparator, bool isActive, bool isHighlighted,
                                            bool isTicked, bool hasSubMenu, const juce::String& text,
                                            const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked,
                                       hasSubMenu, text, shortcutKeyText, icon, textColour);

    // After the base item, active highlighted items also get a 2 px accent bar at the left edge,
    // inset 1 px from the left and 2 px from top and bottom.
    if (isHighlighted && isActive && ! isSeparator)
    {
        g.setColour (ConsolePalette::accent);
        g.fillRect (area.getX() + 1, area.getY() + 2, 2, area.getHeight() - 4);
    }
}

juce::Font ConsoleLookAndFeel::getPopupMenuFont()
{
    return makeFont (popupMenuFontHeight, false);
}

void ConsoleLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& sectionName)
{
    g.setFont (makeFont (popupMenuFontHeight, true));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Bold at the item font height, indented 12 px and drawn on one line in the upper 80 % of the
    // area, bottom-aligned so a gap remains below the header.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

//==============================================================================
juce::Font ConsoleLookAndFeel::getTooltipFont()
{
    return makeFont (tooltipFontHeight, true);
}

juce::Rectangle<int> ConsoleLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    // The colour does not affect the layout's size, so any colour serves for measuring.
    const auto layout = layoutTooltip (tipText, juce::Colours::black);
    // Padding of 14 px across and 6 px down around the laid-out text.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The tip opens away from the parent's centre: left of a pointer right of centre (right edge
    // 12 px from it), otherwise 24 px to its right; above with a 6 px gap or 6 px below. E.g.
    // pointer x 700, centre 500, width 200 gives x = 488; the result is then kept inside
    // parentArea.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void ConsoleLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();

    // The tooltip is opaque: every pixel is painted.
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Reducing by half a pixel keeps the 1 px outline within the window.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}

//==============================================================================
juce::Font ConsoleLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.0f, false);
}

juce::Font ConsoleLookAndFeel::getLabelFont (juce::Label& label)
{
    // Label height minus 4, clamped to 10..15 px.
    const auto height = (float) juce::jlimit (10, 15, label.getHeight() - 4);

    if (! label.getProperties().contains ("fitWidth"))
        return makeFont (height, false);

    // With the fitWidth property, the label text is fitted into 97 % of the space left inside the
    // label's border.
    const auto available = (float) (label.getWidth() - getLabelBorderSize (label).getLeftAndRight());
    return makeFittedFont (label.getText(), 0.97f * available, height, false);
}

//==============================================================================
void ConsoleLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only plain horizontal and vertical sliders are drawn here; every other style goes to the
    // base look.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos,
                                          maxSliderPos, style, slider);
        return;
    }

    const bool vertical = style == juce::Slider::LinearVertical;
    // Track thickness is 18 % of the cross dimension, at least 3 px, e.g. 5.4 px on a 30 px tall
    // horizontal slider.
    const auto t = juce::jmax (3.0f, 0.18f * (float) (vertical ? width : height));

    const auto track = vertical
        ? juce::Rectangle<float> ((float) x + ((float) width - t) * 0.5f, (float) y, t, (float) height)
        : juce::Rectangle<float> ((float) x, (float) y + ((float) height - t) * 0.5f, (float) width, t);

    g.setColour (ConsolePalette::line);
    g.fillRoundedRectangle (track, t * 0.5f);

    // The filled bar runs from the thumb down to the track bottom on vertical sliders and from the
    // track start to the thumb on horizontal ones; widths and heights clamp at zero when the thumb
    // lies outside the track.
    const auto bar = vertical
        ? juce::Rectangle<float> (track.getX(), sliderPos, t, juce::jmax (track.getBottom() - sliderPos, 0.0f))
        : juce::Rectangle<float> (juce::jmin (sliderPos, track.getX()), track.getY(),
                                  juce::jmax (sliderPos - track.getX(), 0.0f), t);

    g.setColour (ConsolePalette::accent);
    g.fillRoundedRectangle (bar, t * 0.5f);

    // The thumb is a circle 1.7 times the track thickness, centred on the slider position along
    // the track's middle line.
    const auto thumb = 1.7f * t;
    const auto centre = vertical ? juce::Point<float> (track.getCentreX(), sliderPos)
                                 : juce::Point<float> (sliderPos, track.getCentreY());

    g.setColour (ConsolePalette::text);
    g.fillEllipse (juce::Rectangle<float> (thumb, thumb).withCentre (centre));
}
