/*
 * Gives meter displays a screen-reader presence and a shared dB text format. The handler exposes a
 * text value that calls the display's function each time it is read and ignores writes. The setup
 * function gives the display a title and keeps clicks from taking keyboard focus.
 */
#include "widgets/meters/MeterAccessibility.h"

namespace
{
class ReadOnlyText final : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textIn) : text (std::move (textIn)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    // Writes are dropped, so the value can change only through the function.
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> makeMeterAccessibilityHandler (juce::Component& display,
                                                                            std::function<juce::String()> valueText)
{
    return std::make_unique<juce::AccessibilityHandler> (
        display, juce::AccessibilityRole::staticText, juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyText> (std::move (valueText)) });
}

void setUpMeterAccessibility (juce::Component& display, const juce::String& title)
{
    display.setTitle (title);
    display.setWantsKeyboardFocus (false);
    display.setMouseClickGrabsKeyboardFocus (false);
}

juce::String meterDbText (float db, float floorDb)
{
    // E.g. with floor -60, -60 reads "-inf" and -59.96 reads "-60.0".
    return db <= floorDb ? juce::String ("-inf") : juce::String (db, 1);
}
