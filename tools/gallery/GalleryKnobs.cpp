// Gallery page "knobs": the fifteen knobs of the channel page, bound to a processor's tree, at the
// minimum, middle and maximum of their range; one knob showing its value; one with the keyboard
// focus; a sweep over consecutive frames; and the vector knob drawn when no strip is usable.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "tools/gallery/GalleryPages.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/FocusMark.h"

namespace
{
constexpr int pageWidth = 1560;
constexpr int pageHeight = 1010;
constexpr int knobSize = 86;

void note (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
           juce::Justification justification = juce::Justification::centredTop)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (11.0f, false));
    g.drawText (text, area, justification, false);
}

void heading (juce::Graphics& g, const juce::String& text, int x, int y)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (15.0f, true));
    g.drawText (text, x, y, 1400, 20, juce::Justification::centredLeft, false);
}

void setProportion (MeridanChannelProcessor& processor, const char* id, float proportion)
{
    if (auto* param = processor.apvts.getParameter (id))
        param->setValueNotifyingHost (proportion);
}

void paintKnob (juce::Graphics& g, LabeledKnob& knob, int x, int y)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    knob.paintEntireComponent (g, false);
}

juce::Image renderKnobs (ConsoleLookAndFeel& lnf, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (pageWidth * scale),
                       juce::roundToInt (pageHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (ConsolePalette::panel);

    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (20.0f, true));
    g.drawText ("KNOBS  " + juce::String (juce::roundToInt (scale * 100)) + " %", 20, 10, 600, 26,
                juce::Justification::centredLeft, false);

    MeridanChannelProcessor processor;
    const auto& allKnobs = PageKnobs::all();

    heading (g, "THE FIFTEEN PAGE KNOBS at minimum, middle and maximum (86 x 86)", 20, 44);

    // Five groups a row, three knobs a group.
    for (size_t i = 0; i < allKnobs.size(); ++i)
    {
        const auto& settings = allKnobs[i];
        const int groupX = 20 + (int) (i % 5) * 306;
        const int groupY = 74 + (int) (i / 5) * 128;

        note (g, juce::String (settings.paramId), { groupX, groupY, 3 * knobSize, 14 }, juce::Justification::centredLeft);

        int column = 0;
        for (const float proportion : { 0.0f, 0.5f, 1.0f })
        {
            auto knob = PageKnobs::make (processor.apvts, settings);
            knob->setLookAndFeel (&lnf);
            knob->setSize (knobSize, knobSize);
            setProportion (processor, settings.paramId, proportion);
            PageKnobs::settleCaption (*knob);
            paintKnob (g, *knob, groupX + column * (knobSize + 8), groupY + 16);
            knob->setLookAndFeel (nullptr);
            ++column;
        }
    }

    // One knob showing its value, next to the same knob showing its caption.
    const int valueTop = 74 + 3 * 128 + 10;
    heading (g, "VALUE TEXT after a change (left) and the caption (right); the low-pass filter shows its own scale captions; "
                   "last, input trim with the keyboard focus (its mark)", 20, valueTop);
    {
        const auto* lpf = PageKnobs::find ("lpfFreq");
        auto showing = PageKnobs::make (processor.apvts, *lpf);
        showing->setLookAndFeel (&lnf);
        showing->setSize (knobSize, knobSize);
        setProportion (processor, "lpfFreq", 0.62f);
        paintKnob (g, *showing, 20, valueTop + 30);
        PageKnobs::settleCaption (*showing);
        paintKnob (g, *showing, 20 + knobSize + 8, valueTop + 30);
        showing->setLookAndFeel (nullptr);

        auto trim = PageKnobs::make (processor.apvts, *PageKnobs::find ("outputGain"));
        trim->setLookAndFeel (&lnf);
        trim->setSize (knobSize, knobSize);
        setProportion (processor, "outputGain", 0.0f);
        paintKnob (g, *trim, 20 + 2 * (knobSize + 8), valueTop + 30);
        trim->setLookAndFeel (nullptr);

        auto release = PageKnobs::make (processor.apvts, *PageKnobs::find ("compRelease"));
        release->setLookAndFeel (&lnf);
        release->setSize (knobSize, knobSize);
        setProportion (processor, "compRelease", 1.0f);
        paintKnob (g, *release, 20 + 3 * (knobSize + 8), valueTop + 30);
        release->setLookAndFeel (nullptr);

        // The same trim as it shows while it holds the keyboard focus (reached by Tab): the
        // slider draws the focus mark over itself then. Headless, nothing can hold the focus,
        // so the mark is drawn here as the slider draws it.
        auto focused = PageKnobs::make (processor.apvts, *PageKnobs::find ("inputGain"));
        focused->setLookAndFeel (&lnf);
        focused->setSize (knobSize, knobSize);
        PageKnobs::settleCaption (*focused);
        const int focusedX = 20 + 4 * (knobSize + 8) + 20;
        paintKnob (g, *focused, focusedX, valueTop + 30);
        drawFocusMark (g, focused->slider.getBounds() + juce::Point<int> (focusedX, valueTop + 30));
        focused->setLookAndFeel (nullptr);
    }

    // Sweep: consecutive frames of one knob, to compare shadow, ticks and captions between them.
    const int sweepTop = valueTop + 140;
    heading (g, "SWEEP: HF GAIN over frames 70 to 79 (only the knob turns; shadow, ticks and captions stay put)", 20, sweepTop);
    {
        auto knob = PageKnobs::make (processor.apvts, *PageKnobs::find ("hfGain"));
        knob->setLookAndFeel (&lnf);
        knob->setSize (knobSize, knobSize);

        for (int frame = 70; frame < 80; ++frame)
        {
            knob->slider.setValue (knob->slider.proportionOfLengthToValue ((frame + 0.5) / 149.0), juce::dontSendNotification);
            PageKnobs::settleCaption (*knob);
            paintKnob (g, *knob, 20 + (frame - 70) * (knobSize + 8), sweepTop + 30);
        }

        knob->setLookAndFeel (nullptr);
    }

    // Vector knob: a look-and-feel whose strips are all unusable.
    const int vectorTop = sweepTop + 140;
    heading (g, "VECTOR KNOB (no usable strip) at minimum, middle and maximum, in the three accents", 20, vectorTop);
    {
        ConsoleLookAndFeel vectorLook;
        for (auto* strip : { &vectorLook.mainStrip, &vectorLook.gainStrip, &vectorLook.freqStrip, &vectorLook.otherStrip })
        {
            strip->image = {};
            strip->frameHeight = 0;
        }

        int x = 20;
        for (const char* id : { "lfGain", "hpfFreq", "silkTexture" })
        {
            for (const float proportion : { 0.0f, 0.5f, 1.0f })
            {
                auto knob = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
                knob->setLookAndFeel (&vectorLook);
                knob->setSize (knobSize, knobSize);
                setProportion (processor, id, proportion);
                PageKnobs::settleCaption (*knob);
                paintKnob (g, *knob, x, vectorTop + 30);
                knob->setLookAndFeel (nullptr);
                x += knobSize + 8;
            }
            x += 20;
        }
    }

    // Large knobs show the shadow and the frame's pre-shrinking at a bigger size.
    const int largeTop = vectorTop + 140;
    heading (g, "LARGER KNOBS: 140 x 140 and 200 x 200 (MID FREQ at its default)", 20, largeTop);
    {
        int x = 20;
        for (const int size : { 140, 200 })
        {
            auto knob = PageKnobs::make (processor.apvts, *PageKnobs::find ("mfFreq"));
            knob->setLookAndFeel (&lnf);
            knob->setSize (size, size);
            setProportion (processor, "mfFreq", processor.apvts.getParameter ("mfFreq")->getDefaultValue());
            PageKnobs::settleCaption (*knob);
            paintKnob (g, *knob, x, largeTop + 30);
            knob->setLookAndFeel (nullptr);
            x += size + 20;
        }
    }

    return image;
}

const GalleryPageRegistration knobsPage ("knobs", renderKnobs);
} // namespace
