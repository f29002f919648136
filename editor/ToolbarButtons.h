#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The toolbar's two drawn buttons. Neither has text: they paint a hover or pressed fill in the
// accent colour and a small glyph in the text colour.

// Fill alpha bytes of the drawn buttons: hover only, and pressed (hovered or not).
namespace ToolbarButtonFill
{
inline constexpr juce::uint8 hoverAlpha = 46;
inline constexpr juce::uint8 downAlpha = 76;
} // namespace ToolbarButtonFill

// Three dots stacked vertically: opens the options menu.
class MenuButton : public juce::TextButton
{
public:
    MenuButton();
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Two chevrons: toggles the compact view. They point down while the compact view is shown (the
// rack can be opened) and up in the full view.
class AdvancedButton : public juce::TextButton
{
public:
    AdvancedButton();
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool compactState = false;
};
