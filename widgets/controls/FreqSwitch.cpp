/*
 * Two-segment switch bound to a bool parameter through ParameterSwitch, whose readOn and
 * writeInGesture it uses. paint draws the optional title row and then both segments as button
 * faces, pressing the one that matches the value. Mouse presses, activate and step all write
 * through write. Polling starts in the constructor and its timer is stopped in the destructor.
 */
#include "widgets/controls/FreqSwitch.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"

#include <algorithm>

FreqSwitch::FreqSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, juce::String left,
                        juce::String right, juce::String titleText)
    : ParameterSwitch (tree, parameterId),
      leftCaption (std::move (left)),
      rightCaption (std::move (right)),
      title (std::move (titleText))
{
    startPolling (timerIntervalMs);
}

FreqSwitch::~FreqSwitch()
{
    stopTimer();
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> FreqSwitch::getSegmentAreas() const noexcept
{
    // A 1 px margin on each side. A title takes up to 13 px and then up to a 5 px gap: a height of
    // 40 leaves 38, then 25, then 20.
    float h = (float) std::max (getHeight() - 2, 0);
    const float w = (float) std::max (getWidth() - 2, 0);

    if (title.isNotEmpty())
    {
        const float t = std::min (h, 13.0f);
        h -= t;
        h -= std::min (h, 5.0f);
    }

    // A 3 px gap between the segments: a width of 62 gives w = 60 and s = 28.5, so the left
    // segment starts at 1 and the right at 32.5.
    const float s = std::max ((w - 3.0f) * 0.5f, 0.0f);
    return { { 1.0f, 1.0f, s, h }, { w + 1.0f - s, 1.0f, s, h } };
}

void FreqSwitch::paint (juce::Graphics& g)
{
    const float h = (float) std::max (getHeight() - 2, 0);
    const float w = (float) std::max (getWidth() - 2, 0);

    if (title.isNotEmpty())
    {
        const float t = std::min (h, 13.0f);
        g.setColour (ConsolePalette::dim);
        g.setFont (makeFont (11.0f, false));
        // The title sits below the segments, in the last t pixels of the full inner height.
        g.drawText (title, juce::Rectangle<float> (1.0f, h + 1.0f - t, w, t), juce::Justification::centred, true);
    }

    const bool lit = readOn();
    const auto [left, right] = getSegmentAreas();
    drawSegment (g, left, leftCaption, ! lit);
    drawSegment (g, right, rightCaption, lit);
}

void FreqSwitch::drawSegment (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, bool lit)
{
    const auto cap = drawButtonFace (g, area, lit, ConsolePalette::accent);
    if (cap.isEmpty() || caption.isEmpty())
        return;

    g.setColour (lit ? ConsolePalette::text : ConsolePalette::dim);
    // Font fitted to 80 percent of the cap width, with a height of half the cap kept within 9 to
    // 12.
    g.setFont (makeFittedFont (caption, 0.8f * cap.getWidth(), juce::jlimit (9.0f, 12.0f, 0.5f * cap.getHeight()), lit));
    g.drawText (caption, cap, juce::Justification::centred, true);
}

void FreqSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    // Only a press strictly right of the middle writes 1.
    write (e.position.x > 0.5f * (float) getWidth());
}

void FreqSwitch::write (bool on)
{
    if (parameter != nullptr)
        writeInGesture (*parameter, on ? 1.0f : 0.0f);
}

juce::String FreqSwitch::getValueText() const
{
    return readOn() ? rightCaption : leftCaption;
}

void FreqSwitch::activate()
{
    write (! readOn());
}

bool FreqSwitch::step (int direction)
{
    if (parameter == nullptr)
        return false;

    // Writes only when the value is on the other side; a direction of 0 counts as left. Returns
    // true whenever a parameter is bound.
    if ((direction > 0) != readOn())
        write (direction > 0);
    return true;
}
