// The knob's keyboard-focus mark, rendered: a knob that holds the focus shows an accent outline
// along its slider, at 100 % and 200 %, and shows exactly its unfocused picture again once the
// focus left; gaining and losing the focus repaints the slider.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "tests/support/RepaintRecorder.h"
#include "tests/support/TempPng.h"
#include "widgets/ConsoleLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The knob alone, painted with its children at a display scale over the panel colour.
juce::Image renderKnob (LabeledKnob& knob, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) knob.getWidth() * scale),
                       juce::roundToInt ((float) knob.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (ConsolePalette::panel);
    g.addTransform (juce::AffineTransform::scale (scale));
    knob.paintEntireComponent (g, false);
    return image;
}

struct KnobWindow : juce::Component
{
    KnobWindow()
    {
        setLookAndFeel (&lookAndFeel);
        setSize (300, 140);
        addToDesktop (0);
        setVisible (true);
    }

    ~KnobWindow() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    ConsoleLookAndFeel lookAndFeel;
};
} // namespace

TEST (KnobFocusMark, ShownOnlyWhileTheKnobHoldsTheFocus)
{
    MeridanChannelProcessor processor;
    KnobWindow window;

    for (const char* id : { "inputGain", "lpfFreq", "compRelease" })
    {
        SCOPED_TRACE (id);
        auto knob = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
        knob->setBounds (20, 20, 86, 86);
        window.addAndMakeVisible (*knob);
        // Sees the slider's repaints, in the knob's coordinates.
        auto* repaints = new RepaintRecorder();
        knob->setCachedComponentImage (repaints);

        const auto sliderArea = knob->slider.getBounds();
        ASSERT_TRUE (knob->isShowing());

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (scale);
            const auto unfocused = renderKnob (*knob, scale);

            repaints->clear();
            knob->slider.grabKeyboardFocus();
            ASSERT_TRUE (knob->slider.hasKeyboardFocus (false));
            EXPECT_TRUE (repaints->covers (sliderArea)) << "gaining the focus did not repaint the knob";
            const auto focused = renderKnob (*knob, scale);

            repaints->clear();
            knob->slider.giveAwayKeyboardFocus();
            ASSERT_FALSE (knob->slider.hasKeyboardFocus (true));
            EXPECT_TRUE (repaints->covers (sliderArea)) << "losing the focus did not repaint the knob";
            const auto afterwards = renderKnob (*knob, scale);

            // The mark: an outline along the slider's bounds, in the accent, and nothing else.
            // Physical pixels within two design pixels (the rounded corners' inside) of the edge.
            const auto inner = (sliderArea.toFloat() * scale).reduced (2.0f * scale + 1.0f);
            int changed = 0, outsideTheEdge = 0, accentOnTop = 0;
            for (int y = 0; y < focused.getHeight(); ++y)
                for (int x = 0; x < focused.getWidth(); ++x)
                {
                    const auto a = unfocused.getPixelAt (x, y), b = focused.getPixelAt (x, y);
                    if (a == b)
                        continue;
                    ++changed;
                    if (inner.contains ((float) x + 0.5f, (float) y + 0.5f)
                        || ! (sliderArea.toFloat() * scale).contains ((float) x + 0.5f, (float) y + 0.5f))
                        ++outsideTheEdge;
                    if (y < (int) scale && b.getGreen() > b.getRed() + 30 && b.getGreen() > b.getBlue() + 10)
                        ++accentOnTop;
                }

            EXPECT_GT (changed, (int) (2.0f * scale * (float) (sliderArea.getWidth() + sliderArea.getHeight())))
                << "no outline all round";
            EXPECT_EQ (outsideTheEdge, 0) << "the mark reaches past the slider's edge";
            EXPECT_GT (accentOnTop, (int) (scale * (float) sliderArea.getWidth() * 0.8f)) << "the top edge is not in the accent";

            int left = 0;
            for (int y = 0; y < afterwards.getHeight(); ++y)
                for (int x = 0; x < afterwards.getWidth(); ++x)
                    left += afterwards.getPixelAt (x, y) != unfocused.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (left, 0) << "the mark stayed after the focus left";

            if (changed == 0 || left != 0 || outsideTheEdge != 0)
            {
                const auto name = juce::String ("knob_focus_") + id + "_" + juce::String ((int) (scale * 100.0f));
                saveTempPng (unfocused, name + "_unfocused");
                saveTempPng (focused, name + "_focused");
            }
        }

        knob->setCachedComponentImage (nullptr);
        window.removeChildComponent (knob.get());
    }
}
