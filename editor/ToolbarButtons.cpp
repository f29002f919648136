/*
 * Paints the toolbar's two text-less buttons. Each paintButton first calls the shared hover fill,
 * then draws its glyph in the text colour around the centre of the button's bounds, so the glyph
 * always sits on top of the fill.
 */
#include "editor/ToolbarButtons.h"
#include "widgets/ConsolePalette.h"

namespace
{
void paintHoverFill (juce::Graphics& g, const juce::Button& button, bool highlighted, bool down)
{
    // An idle button paints no fill, only the glyph drawn after this returns.
    if (! highlighted && ! down)
        return;

    const auto area = button.getLocalBounds().toFloat().reduced (1.0f);
    // The jmax calls stop a button under 2 px across from getting a negative width or height.
    const auto bounds = juce::Rectangle<float> (area.getX(), area.getY(),
                                                juce::jmax (0.0f, area.getWidth()),
                                                juce::jmax (0.0f, area.getHeight()));

    // Pressed takes priority over hovered.
    g.setColour (ConsolePalette::accent.withAlpha (down ? ToolbarButtonFill::downAlpha
                                                        : ToolbarButtonFill::hoverAlpha));
    g.fillRoundedRectangle (bounds, 3.0f);
}
} // namespace

MenuButton::MenuButton() : juce::TextButton (juce::String()) {}

void MenuButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintHoverFill (g, *this, highlighted, down);

    // The dots are centred at centre.y - 5.5, centre.y and centre.y + 5.5; with a 5.2 px diameter
    // that leaves a 0.3 px gap between neighbours.
    const auto centre = getLocalBounds().toFloat().getCentre();
    constexpr float diameter = 5.2f;
    constexpr float spacing = 5.5f;

    g.setColour (ConsolePalette::text);

    // Each ellipse's top-left is offset by half the diameter, so dot k is centred on (centre.x,
    // centre.y + k * spacing).
    for (int k = -1; k <= 1; ++k)
        g.fillEllipse (centre.x - diameter * 0.5f, centre.y + (float) k * spacing - diameter * 0.5f,
                       diameter, diameter);
}

AdvancedButton::AdvancedButton() : juce::TextButton (juce::String()) {}

void AdvancedButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintHoverFill (g, *this, highlighted, down);

    const auto centre = getLocalBounds().toFloat().getCentre();
    // d flips the chevrons. With d = 1 the middle point (y + 1.7) lies below both ends, so they
    // point down for the compact view.
    const float d = compactState ? 1.0f : -1.0f;

    g.setColour (ConsolePalette::text);

    for (int k = 0; k < 2; ++k)
    {
        // The two rows sit at centre.y - 2.1 and centre.y + 2.1.
        const float y = centre.y + ((float) k - 0.5f) * 4.2f;

        juce::Path chevron;
        // Each chevron is 10 px wide and 3.4 px tall.
        chevron.startNewSubPath (centre.x - 5.0f, y - 1.7f * d);
        chevron.lineTo (centre.x, y + 1.7f * d);
        chevron.lineTo (centre.x + 5.0f, y - 1.7f * d);

        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }
}
