/*
 * Draws one button face per caption in a row and maps input onto the items of a choice parameter.
 * The lit item comes from rounding the raw value. A click picks the item under its x position,
 * Space advances with wrap-around, and the arrow keys move without wrapping. Every change goes
 * through select(), which snaps the index into the choice range before the gesture-wrapped write.
 */
#include "widgets/controls/PushSelector.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"

#include <algorithm>
#include <cmath>

PushSelector::PushSelector (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                            juce::StringArray captionList, juce::Colour accentColour, float height,
                            juce::Array<juce::Colour> colours)
    : ParameterSwitch (tree, parameterId),
      captions (std::move (captionList)),
      accent (accentColour),
      fontHeight (height),
      itemColours (std::move (colours)),
      choiceParameter (dynamic_cast<juce::AudioParameterChoice*> (parameter))
{
    startPolling (timerIntervalMs);
}

PushSelector::~PushSelector()
{
    stopTimer();
}

int PushSelector::getSelectedIndex() const noexcept
{
    if (rawParameterValue == nullptr)
        return 0;

    // Clamped before the conversion so that no raw value overflows it; out-of-range values
    // light nothing, as any index past the items does.
    const float v = juce::jlimit (-1.0f, 1.0e6f, readRawValue() + 0.5f);
    // Raw 1.6 gives 2.1 and so item 2; raw -3 gives -2.5, clamped to -1, so no item is lit.
    return (int) v;
}

void PushSelector::paint (juce::Graphics& g)
{
    const int n = captions.size();
    const int selected = getSelectedIndex();
    const int count = std::max (n, 1);
    // With no captions, one unlabelled face still fills the row. Width 100 with 3 items gives
    // segments of (100 - 6) / 3 = 31.3 px starting at 0, 34.3 and 68.7.
    const float segmentWidth = std::max (((float) getWidth() - (float) (count - 1) * 3.0f) / (float) count, 0.0f);

    for (int i = 0; i < count; ++i)
    {
        const juce::Rectangle<float> segment ((float) i * (segmentWidth + 3.0f), 0.0f, segmentWidth, (float) getHeight());
        // Too narrow for the gaps: the items that start past the right edge are left out.
        if (i > 0 && segment.getX() >= (float) getWidth())
            break;

        const auto colour = i < itemColours.size() ? itemColours[i] : accent;
        const bool lit = i == selected;
        const auto cap = drawButtonFace (g, segment, lit, colour);

        if (i >= n || cap.isEmpty())
            continue;

        const float capHeight = cap.getHeight();
        // The font is never under 9 px; above that it follows 52% of the cap height up to
        // fontHeight, so a cap of 20 gives 10.4 when fontHeight is 12.
        const float fh = 0.52f * capHeight < 9.0f ? 9.0f : std::min (fontHeight, 0.52f * capHeight);
        g.setColour (lit ? ConsolePalette::text : ConsolePalette::dim);
        g.setFont (makeFittedFont (captions[i], 0.8f * cap.getWidth(), fh, lit));
        g.drawText (captions[i], cap, juce::Justification::centred, true);
    }
}

void PushSelector::mouseDown (const juce::MouseEvent& e)
{
    const int n = captions.size();
    if (choiceParameter == nullptr || n == 0 || getWidth() <= 0)
        return;

    // Hit testing splits the full width evenly and ignores the 3 px gaps: 100 px and 3 items make
    // 33.3 px per item, so x = 70 picks item 2.
    const float itemWidth = (float) getWidth() / (float) n;
    const float position = juce::jlimit (0.0f, (float) n, e.position.x / itemWidth);
    select (juce::jlimit (0, n - 1, (int) position));
}

void PushSelector::select (int index)
{
    if (choiceParameter == nullptr)
        return;

    const auto& range = choiceParameter->getNormalisableRange();
    // The index is snapped to the choice range and normalised, so an index past the last choice is
    // written as the nearest legal one.
    writeInGesture (*choiceParameter, choiceParameter->convertTo0to1 (range.snapToLegalValue ((float) index)));
}

juce::String PushSelector::getValueText() const
{
    const int selected = getSelectedIndex();
    if (juce::isPositiveAndBelow (selected, captions.size()))
        return captions[selected];

    return parameter != nullptr ? parameter->getText (parameter->convertTo0to1 (readRawValue()), 64) : juce::String();
}

void PushSelector::activate()
{
    const int n = captions.size();
    if (choiceParameter == nullptr || n == 0)
        return;

    // A lit value out of range counts as the nearest item first; with 3 items, item 2 wraps to 0.
    select ((juce::jlimit (0, n - 1, getSelectedIndex()) + 1) % n);
}

bool PushSelector::step (int direction)
{
    const int n = captions.size();
    if (choiceParameter == nullptr || n == 0)
        return false;

    const int current = juce::jlimit (0, n - 1, getSelectedIndex());
    const int next = juce::jlimit (0, n - 1, current + direction);
    if (next != current)
        select (next);
    // Returns true even at either end, so an arrow press is consumed whenever the parameter is a
    // choice with items.
    return true;
}
