/*
 * A round toggle for the "polarity" parameter: paint draws a lit or dark face with the phase sign,
 * and a press or Space flips the value between 0 and 1.
 */
#include "widgets/controls/PolarityDot.h"

#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"

#include <algorithm>

PolarityDot::PolarityDot (juce::AudioProcessorValueTreeState& tree)
    : ParameterSwitch (tree, "polarity")
{
    startPolling (timerIntervalMs);
}

PolarityDot::~PolarityDot()
{
    stopTimer();
}

void PolarityDot::paint (juce::Graphics& g)
{
    const bool on = readOn();
    const float w = (float) std::max (getWidth() - 4, 0);
    const float h = (float) std::max (getHeight() - 4, 0);
    const float s = std::min (w, h);
    // The largest centred square inside the bounds less 2 px on each side: for 40 by 30 px, w 36
    // and h 26 give a 26 px square at (7, 2).
    const juce::Rectangle<float> square (w * 0.5f + 2.0f - 0.5f * s, h * 0.5f + 2.0f - 0.5f * s, s, s);

    const auto cap = drawButtonFace (g, square, on, ConsolePalette::amber);

    g.setColour (on ? ConsolePalette::amber.brighter (0.2f) : ConsolePalette::dim);
    const float m = 0.21f * std::min (cap.getWidth(), cap.getHeight());
    const auto c = cap.getCentre();
    // A collapsed face leaves no room for the sign.
    if (m <= 0.0f)
        return;

    g.drawEllipse (c.x - m, c.y - m, 2.0f * m, 2.0f * m, 1.4f);
    g.drawLine (c.x - m, c.y + m, c.x + m, c.y - m, 1.4f);
}

void PolarityDot::mouseDown (const juce::MouseEvent&)
{
    activate();
}

juce::String PolarityDot::getValueText() const
{
    return parameter != nullptr ? parameter->getText (parameter->convertTo0to1 (readRawValue()), 64) : juce::String();
}

void PolarityDot::activate()
{
    if (parameter != nullptr)
        writeInGesture (*parameter, readOn() ? 0.0f : 1.0f);
}
