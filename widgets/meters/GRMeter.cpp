#include "widgets/meters/GRMeter.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/BarMeterGeometry.h"
#include "widgets/meters/MeterAccessibility.h"

GRMeter::GRMeter (juce::String captionIn) : caption (std::move (captionIn))
{
    setUpMeterAccessibility (*this, caption + " gain-reduction meter");
}

GRMeter::~GRMeter() = default;

void GRMeter::paintStaticLayer (juce::Graphics& g, float width, float height) const
{
    const BarMeterGeometry geo (width, height, twoBars);

    geo.drawWell (g);

    g.setColour (ConsolePalette::panel);
    for (int j = 0; j < geo.bars; ++j)
        g.fillRoundedRectangle (geo.bar (j), 3.0f);

    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (juce::jmin (geo.scaleW * 0.42f, 9.0f), false));

    for (const int v : { 0, 5, 10, 15, 20 })
        g.drawText (juce::String (v),
                    juce::Rectangle<float> (geo.scaleX + 2.0f, (float) v * geo.barsH / 20.0f + geo.barsY - 7.0f,
                                            juce::jmax (geo.scaleW - 3.0f, 0.0f), 14.0f),
                    juce::Justification::centredLeft, true);

    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (10.0f, true));
    g.drawText (caption, geo.captionRow(), juce::Justification::centred, true);
}

void GRMeter::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const BarMeterGeometry geo (width, height, twoBars);

    // Well, bar backgrounds, scale and caption change only with the size and the bar count.
    staticLayer.draw (g, getWidth(), getHeight(), twoBars ? 1u : 0u,
                      [&] (juce::Graphics& layer) { paintStaticLayer (layer, width, height); });

    const float gr[2] { grLeftDb, grRightDb };

    g.setColour (ConsolePalette::accent);
    for (int i = 0; i < geo.bars; ++i)
    {
        const float fraction = juce::jlimit (0.0f, 1.0f, gr[i] / 20.0f);
        const float h = juce::jmax (geo.barsH * (fraction == fraction ? fraction : 0.0f), 0.0f);

        if (h > 0.0f && geo.barW > 0.0f)
            g.fillRect (juce::Rectangle<float> (geo.barX (i), geo.barsY, geo.barW, h));
    }

    const auto font = makeFont (juce::jmin (geo.topH - 2.0f, 9.0f), true);
    const float half = geo.iw * 0.5f;
    const juce::Rectangle<float> boxes[2] { twoBars ? juce::Rectangle<float> (5.0f, 5.0f, half, geo.topH)
                                                    : juce::Rectangle<float> (5.0f, 5.0f, geo.iw, geo.topH),
                                            { 5.0f + half, 5.0f, geo.iw - half, geo.topH } };

    for (int i = 0; i < geo.bars; ++i)
    {
        if (gr[i] != readoutFor[i])
        {
            readoutFor[i] = gr[i];
            readouts[i] = juce::String (gr[i], 1);
        }

        g.setColour (gr[i] > activeThresholdDb ? ConsolePalette::accent : ConsolePalette::dim);
        readoutTexts[i].draw (g, readouts[i], font, boxes[i], juce::Justification::centred, true);
    }
}

juce::String GRMeter::getValueText() const
{
    if (! twoBars)
        return caption + " " + juce::String (grLeftDb, 1) + " dB";

    return caption + " L " + juce::String (grLeftDb, 1) + " dB, R " + juce::String (grRightDb, 1) + " dB";
}

std::unique_ptr<juce::AccessibilityHandler> GRMeter::createAccessibilityHandler()
{
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}
