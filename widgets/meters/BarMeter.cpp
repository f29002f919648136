#include "widgets/meters/BarMeter.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/BarMeterGeometry.h"
#include "widgets/meters/MeterAccessibility.h"
#include "widgets/meters/MeterReadings.h"

namespace
{
const juce::Colour levelLow { 0xff4caf6e };
const juce::Colour levelMid { 0xfff2c14c };
const juce::Colour levelHigh { 0xffe05a4e };
} // namespace

BarMeter::BarMeter (juce::String captionIn, float minDbIn, float maxDbIn)
    : caption (std::move (captionIn)), minDb (minDbIn), maxDb (maxDbIn)
{
    setUpMeterAccessibility (*this, caption + " level meter");
}

BarMeter::~BarMeter() = default;

float BarMeter::levelDb (float linear) const noexcept
{
    return MeterReadings::toDb (linear, minDb);
}

float BarMeter::proportion (float v) const noexcept
{
    const float range = maxDb - minDb;
    return range > 0.0f ? juce::jlimit (0.0f, 1.0f, (v - minDb) / range) : 0.0f;
}

void BarMeter::setPeakLevels (float left, float right)
{
    const float levels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        const float d = levelDb (levels[c]);

        peakDb[c] = juce::jmax (peakDb[c] - peakFallDb, d);

        if (d < holdDb[c])
        {
            if (holdTicks[c] < std::numeric_limits<int32_t>::max())
                ++holdTicks[c];

            if (holdTicks[c] > holdTicksKept)
                holdDb[c] = juce::jmax (holdDb[c] - holdFallDb, minDb);
        }
        else
        {
            holdDb[c] = d;
            holdTicks[c] = 0;
        }

        if (d >= 0.0f)
            clipLatched[c] = true;
    }

    repaint();
}

void BarMeter::setRmsLevels (float left, float right)
{
    const float levels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        const float d = levelDb (levels[c]);
        rmsDb[c] = d > rmsDb[c] ? 0.5f * rmsDb[c] + 0.5f * d
                                : 0.85f * rmsDb[c] + 0.15f * d;
    }
}

void BarMeter::mouseDown (const juce::MouseEvent&)
{
    for (int c = 0; c < 2; ++c)
    {
        clipLatched[c] = false;
        holdDb[c] = minDb;
    }

    repaint();
}

void BarMeter::paintStaticLayer (juce::Graphics& g, float width, float height) const
{
    const BarMeterGeometry geo (width, height, stereo);

    geo.drawWell (g);

    g.setColour (ConsolePalette::panel);
    for (int j = 0; j < geo.bars; ++j)
        g.fillRoundedRectangle (geo.bar (j), 3.0f);

    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (juce::jmin (geo.scaleW * 0.42f, 9.0f), false));

    if (maxDb >= minDb)
    {
        // Marks every 12 dB from the top; at most a few dozen even for odd ranges.
        int marks = 0;
        for (float v = maxDb; v >= minDb && marks < 64; v -= 12.0f, ++marks)
        {
            const float y = geo.barsBottom - proportion (v) * geo.barsH;
            g.drawText (juce::String ((int) v), juce::Rectangle<float> (geo.scaleX + 2.0f, y - 7.0f,
                                                                      juce::jmax (geo.scaleW - 3.0f, 0.0f), 14.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (10.0f, true));
    g.drawText (caption, geo.captionRow(), juce::Justification::centred, true);
}

void BarMeter::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const BarMeterGeometry geo (width, height, stereo);

    // Well, bar backgrounds, scale and caption change only with the size and the bar count.
    staticLayer.draw (g, getWidth(), getHeight(), stereo ? 1u : 0u,
                      [&] (juce::Graphics& layer) { paintStaticLayer (layer, width, height); });

    // Readout row: a clip lamp and the peak-hold value per channel.
    {
        const float cellW = geo.iw / (float) geo.bars;
        float x = 5.0f;
        float remaining = geo.iw;
        const auto font = makeFont (juce::jmin (geo.topH - 2.0f, 9.0f), true);

        for (int c = 0; c < geo.bars; ++c)
        {
            const float cw = juce::jmin (cellW, remaining);
            remaining -= cw;
            const float lampW = juce::jmin (cw, geo.topH, 6.0f);

            g.setColour (clipLatched[c] ? levelHigh : ConsolePalette::line);
            g.fillRoundedRectangle (x + 1.0f, 6.0f, juce::jmax (lampW - 2.0f, 0.0f),
                                    juce::jmax (geo.topH - 2.0f, 0.0f), 2.0f);

            if (holdDb[c] != readoutFor[c])
            {
                readoutFor[c] = holdDb[c];
                readouts[c] = meterDbText (holdDb[c], minDb);
            }

            g.setColour (clipLatched[c] ? ConsolePalette::text.withAlpha ((juce::uint8) 230) : ConsolePalette::dim);
            readoutTexts[c].draw (g, readouts[c], font,
                                  { x + lampW + 1.0f, 5.0f, juce::jmax (cw - lampW - 2.0f, 0.0f), geo.topH },
                                  juce::Justification::centredRight, true);
            x += cw;
        }
    }

    if (geo.barsH <= 0.0f || geo.barW <= 0.0f)
        return;

    if (geo.barsBottom != gradientBottom || geo.barsY != gradientTop)
    {
        gradientBottom = geo.barsBottom;
        gradientTop = geo.barsY;
        levelGradient = juce::ColourGradient (levelLow, 7.0f, geo.barsBottom, levelHigh, 7.0f, geo.barsY, false);
        levelGradient.addColour (0.75, levelMid);
    }

    for (int j = 0; j < geo.bars; ++j)
    {
        const float bx = geo.barX (j);
        const auto yOf = [&] (float v) { return geo.barsBottom - proportion (v) * geo.barsH; };

        const float peakY = yOf (peakDb[j]);
        g.setGradientFill (levelGradient);
        g.fillRect (juce::Rectangle<float> (bx, peakY, geo.barW, geo.barsBottom - peakY));

        if (rmsDb[j] > minDb)
        {
            const float rmsY = yOf (rmsDb[j]);
            g.setColour (ConsolePalette::white.withAlpha ((juce::uint8) 56));
            g.fillRect (juce::Rectangle<float> (bx, rmsY, geo.barW, geo.barsBottom - rmsY));
        }

        if (holdDb[j] > minDb)
        {
            g.setColour (holdDb[j] > -6.0f ? levelHigh : (holdDb[j] > -18.0f ? levelMid : levelLow));
            g.fillRect (juce::Rectangle<float> (bx, yOf (holdDb[j]) - 1.0f, geo.barW, 2.0f));
        }
    }
}

juce::String BarMeter::getValueText() const
{
    const auto clipText = [this] (int c) { return clipLatched[c] ? juce::String (", clipped") : juce::String(); };

    if (! stereo)
        return caption + " " + meterDbText (holdDb[0], minDb) + " dB" + clipText (0);

    return caption + " L " + meterDbText (holdDb[0], minDb) + " dB" + clipText (0)
         + ", R " + meterDbText (holdDb[1], minDb) + " dB" + clipText (1);
}

std::unique_ptr<juce::AccessibilityHandler> BarMeter::createAccessibilityHandler()
{
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}
