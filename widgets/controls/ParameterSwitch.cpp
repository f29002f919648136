/*
 * Base behaviour for switches bound to a parameter. Each derived constructor calls startPolling,
 * and each timer tick then compares getDrawnState() with the last polled number. It repaints, and
 * raises an accessibility valueChanged event, only when the two differ. Clicks, Space and the
 * accessibility actions all reach activate(), whose writes go through writeInGesture. That also
 * records the new drawn state, so the next tick finds nothing to repaint.
 */
#include "widgets/controls/ParameterSwitch.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/controls/FocusMark.h"

#include <cmath>

namespace
{
// Lets assistive tools read getValueText(); being read-only, it ignores any value they try to set.
class SwitchValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit SwitchValue (const ParameterSwitch& s) : owner (s) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return owner.getValueText(); }
    void setValueAsString (const juce::String&) override {}

private:
    const ParameterSwitch& owner;
};

class SwitchAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    SwitchAccessibilityHandler (ParameterSwitch& s, bool toggle)
        : juce::AccessibilityHandler (s, toggle ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button,
                                      makeActions (s, toggle),
                                      juce::AccessibilityHandler::Interfaces { std::make_unique<SwitchValue> (s) }),
          owner (s), isToggle (toggle)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState();
        // Only toggles report checkable, and checked follows readOn(): a raw 1.0 is checked, 0.0
        // is not.
        if (isToggle)
        {
            state = state.withCheckable();
            if (owner.readOn())
                state = state.withChecked();
        }
        return state;
    }

private:
    static juce::AccessibilityActions makeActions (ParameterSwitch& s, bool toggle)
    {
        juce::AccessibilityActions actions;
        // Both actions call activate(), so an assistive press makes the same gesture-wrapped write
        // as a mouse click.
        actions.addAction (juce::AccessibilityActionType::press, [&s] { s.activate(); });
        if (toggle)
            actions.addAction (juce::AccessibilityActionType::toggle, [&s] { s.activate(); });
        return actions;
    }

    ParameterSwitch& owner;
    bool isToggle;
};
} // namespace

ParameterSwitch::ParameterSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
    : parameter (tree.getParameter (parameterId)),
      rawParameterValue (tree.getRawParameterValue (parameterId))
{
    if (parameter != nullptr)
        setTitle (parameter->getName (64));

    setWantsKeyboardFocus (true);
    // Tab can still focus the switch for Space and the arrow keys, but a click leaves the focus
    // where it was.
    setMouseClickGrabsKeyboardFocus (false);
}

ParameterSwitch::~ParameterSwitch()
{
    stopTimer();
}

float ParameterSwitch::readRawValue() const noexcept
{
    if (rawParameterValue == nullptr)
        return 0.0f;

    const float value = rawParameterValue->load (std::memory_order_relaxed);
    if (std::isfinite (value))
        return value;

    // A NaN or infinite stored value falls back to the default, converted from its 0..1 form into
    // the plain range, like a raw value.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

bool ParameterSwitch::step (int)
{
    return false;
}

void ParameterSwitch::startPolling (int intervalMs)
{
    // Seeded with the current state so the first tick does not repaint an unchanged switch. This
    // must run in the derived constructor: getDrawnState is pure virtual here and cannot be
    // dispatched from the base constructor.
    polledState = getDrawnState();
    startTimer (intervalMs);
}

bool ParameterSwitch::pollState()
{
    const int state = getDrawnState();
    if (state == polledState)
        return false;

    polledState = state;
    return true;
}

void ParameterSwitch::timerCallback()
{
    if (! pollState())
        return;

    repaint();
    // The value text may have changed along with the drawn state, so assistive tools are told to
    // read it again.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::Font ParameterSwitch::fittedFont (int slot, const juce::String& text, float maxWidth, float height, bool bold)
{
    if ((size_t) slot >= keptFonts.size())
        keptFonts.resize ((size_t) slot + 1);

    auto& kept = keptFonts[(size_t) slot];
    // Inputs are compared exactly, so any difference, even a fraction of a pixel in width, remakes
    // the font; otherwise the kept one is returned.
    if (kept.maxWidth != maxWidth || kept.height != height || kept.bold != bold || kept.text != text)
    {
        kept.font = makeFittedFont (text, maxWidth, height, bold);
        kept.text = text;
        kept.maxWidth = maxWidth;
        kept.height = height;
        kept.bold = bold;
    }
    return kept.font;
}

void ParameterSwitch::writeInGesture (juce::RangedAudioParameter& target, float normalisedValue)
{
    target.beginChangeGesture();
    target.setValueNotifyingHost (normalisedValue);
    target.endChangeGesture();

    // Painted now, so the poll need not repaint it again.
    pollState();
    repaint();
}

bool ParameterSwitch::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        activate();
        return true;
    }
    if (key == juce::KeyPress::leftKey)
        return step (-1);
    if (key == juce::KeyPress::rightKey)
        return step (1);

    return false;
}

void ParameterSwitch::paintOverChildren (juce::Graphics& g)
{
    // Only true when this component itself, not a child, holds the focus; focusGained and
    // focusLost repaint so the mark appears and clears.
    if (hasKeyboardFocus (false))
        drawFocusMark (g, getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> ParameterSwitch::createAccessibilityHandler()
{
    return std::make_unique<SwitchAccessibilityHandler> (*this, isToggle());
}
