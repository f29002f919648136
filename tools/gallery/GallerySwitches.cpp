// Gallery page "switches": the button face, every switch and selector off and on (each selector
// item lit in turn), bound to a real processor's parameter tree.

#include "plugin/MeridanChannelProcessor.h"
#include "tools/gallery/GalleryPages.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"
#include "widgets/controls/FreqSwitch.h"
#include "widgets/controls/PolarityDot.h"
#include "widgets/controls/PushSelector.h"
#include "widgets/controls/SectionToggle.h"

namespace
{
// Draws a dim 10-pt caption centred across a 12-px-high box of width w, with no ellipsis, so text
// wider than the box is simply clipped by drawText.
void label (juce::Graphics& g, const juce::String& text, float x, float y, float w)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (10.0f, false));
    g.drawText (text, juce::Rectangle<float> (x, y, w, 12.0f), juce::Justification::centredTop, false);
}

// Section titles are bold 13 pt, left-aligned in a fixed 900-px box starting 20 px from the page
// edge.
void heading (juce::Graphics& g, const juce::String& text, int y)
{
    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (13.0f, true));
    g.drawText (text, 20, y, 900, 16, juce::Justification::centredLeft, false);
}

// Goes through the parameter's own range, so callers pass plain values such as 0 or 1 for a toggle
// or an item index for a selector, and the change is notified as a host edit would be.
void set (MeridanChannelProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The saved state keeps the origin shift from reaching later drawing; positions are truncated to
// whole logical pixels.
void paintAt (juce::Graphics& g, juce::Component& c, float x, float y)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin ({ (int) x, (int) y });
    c.paintEntireComponent (g, false);
}

// Paints `c` once with the parameter off and once on, with captions below.
void offAndOn (juce::Graphics& g, MeridanChannelProcessor& p, const char* id, juce::Component& c, float x, float y,
               const juce::String& name)
{
    // The "off" copy is drawn at x and the "on" copy one component width plus 16 px to the right:
    // a 70-px switch at x = 20 lands at 20 and 106.
    for (int on = 0; on < 2; ++on)
    {
        set (p, id, (float) on);
        const float cx = x + (float) on * ((float) c.getWidth() + 16.0f);
        paintAt (g, c, cx, y);
        // The caption box is 10 px wider than the component on each side, so short captions stay
        // centred under it.
        label (g, name + (on ? " on" : " off"), cx - 10.0f, y + (float) c.getHeight() + 4.0f, (float) c.getWidth() + 20.0f);
    }
}

// The page is laid out in logical units on a 1130 x 560 sheet, and the transform scales every
// drawing call, so scale 2 gives a 2260 x 1120 image with identical layout.
juce::Image render (ConsoleLookAndFeel&, float scale)
{
    const int width = 1130, height = 560;
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (ConsolePalette::panel);

    // A fresh processor gives every parameter its default value, and each component below binds to
    // this tree.
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;

    // Faces.
    heading (g, "BUTTON FACE (20, 30 and 44 px high; off, on; accent, amber, red)", 14);
    // x runs across all 18 faces in one row, three heights by three colours by off/on; each face
    // is 1.6 times as wide as it is high, so the 44-px face is 70.4 px wide.
    float x = 20.0f;
    for (const float h : { 20.0f, 30.0f, 44.0f })
        for (const auto colour : { ConsolePalette::accent, ConsolePalette::amber, ConsolePalette::red })
            for (const bool on : { false, true })
            {
                const float w = h * 1.6f;
                drawButtonFace (g, { x, 40.0f, w, h }, on, colour);
                label (g, on ? "on" : "off", x, 40.0f + h + 3.0f, w);
                x += w + 8.0f;
            }

    // Two-way switches.
    heading (g, "FREQ SWITCH (with title 70 x 44, without 64 x 24; missing parameter)", 118);
    FreqSwitch lf (tree, "lfFreqHi", "60", "150", "LF FREQ");
    lf.setSize (70, 44);
    offAndOn (g, processor, "lfFreqHi", lf, 20.0f, 144.0f, "LF");
    FreqSwitch hf (tree, "hfFreqHi", "8k", "16k", "HF FREQ");
    hf.setSize (70, 44);
    offAndOn (g, processor, "hfFreqHi", hf, 200.0f, 144.0f, "HF");
    FreqSwitch preEq (tree, "compPreEq", "PRE", "POST", {});
    preEq.setSize (64, 24);
    offAndOn (g, processor, "compPreEq", preEq, 380.0f, 144.0f, "Pre-EQ");
    // The id does not exist in the tree, so this switch is painted once in whatever state it shows
    // without a parameter; offAndOn is not used because set looks the parameter up.
    FreqSwitch missing (tree, "noSuchParameter", "A", "B", "MISSING");
    missing.setSize (70, 44);
    paintAt (g, missing, 560.0f, 144.0f);
    label (g, "missing", 550.0f, 192.0f, 90.0f);

    // Polarity and section toggles.
    heading (g, "POLARITY DOT (26 px, 40 px) AND SECTION TOGGLES (slide, LED, flat, plain)", 218);
    PolarityDot polaritySmall (tree);
    polaritySmall.setSize (26, 26);
    offAndOn (g, processor, "polarity", polaritySmall, 20.0f, 244.0f, "26");
    PolarityDot polarityLarge (tree);
    polarityLarge.setSize (40, 40);
    offAndOn (g, processor, "polarity", polarityLarge, 110.0f, 244.0f, "40");

    SectionToggle slide (tree, "eqOn", ConsolePalette::accent, {}, false, false, true);
    slide.setSize (40, 20);
    offAndOn (g, processor, "eqOn", slide, 230.0f, 244.0f, "slide");
    SectionToggle led (tree, "compLink", ConsolePalette::accent, "LINK", false, true, false);
    led.setSize (64, 22);
    offAndOn (g, processor, "compLink", led, 350.0f, 244.0f, "LED");
    SectionToggle flat (tree, "compOn", ConsolePalette::accent, "COMP", true, false, false);
    flat.setSize (60, 22);
    offAndOn (g, processor, "compOn", flat, 510.0f, 244.0f, "flat");
    // Several toggles share compOn; this is safe because each offAndOn call sets the parameter to
    // off before painting, even though the previous call left it on.
    SectionToggle plain (tree, "compOn", ConsolePalette::amber, "COMP", false, false, false);
    plain.setSize (80, 20);
    offAndOn (g, processor, "compOn", plain, 660.0f, 244.0f, "plain");
    SectionToggle both (tree, "compOn", ConsolePalette::accent, "LINK", true, true, false);
    both.setSize (64, 22);
    offAndOn (g, processor, "compOn", both, 840.0f, 244.0f, "LED+flat");

    // Selectors.
    heading (g, "PUSH SELECTORS (each item lit in turn; item colours)", 318);
    PushSelector vu (tree, "vuSource", { "IN", "OUT", "GR" }, ConsolePalette::accent, 11.0f, {});
    vu.setSize (120, 24);
    PushSelector bloom (tree, "bloomMode", { "OFF", "AIR", "BODY" }, ConsolePalette::accent, 11.0f,
                        { bloomOffColour, bloomAirColour, bloomBodyColour });
    bloom.setSize (150, 26);
    // Both selectors are set to the same item index on each pass; the 170-px column step fits the
    // 150-px bloom selector plus a gap.
    for (int item = 0; item < 3; ++item)
    {
        set (processor, "vuSource", (float) item);
        set (processor, "bloomMode", (float) item);
        const float sx = 20.0f + (float) item * 170.0f;
        paintAt (g, vu, sx, 344.0f);
        label (g, "vuSource " + juce::String (item), sx, 372.0f, 120.0f);
        paintAt (g, bloom, sx, 396.0f);
        label (g, "bloomMode " + juce::String (item), sx, 426.0f, 150.0f);
    }
    // Bound to polarity, which the caption treats as not a choice parameter, and painted once at
    // its default value.
    PushSelector notChoice (tree, "polarity", { "A", "B" }, ConsolePalette::accent, 11.0f, {});
    notChoice.setSize (80, 24);
    paintAt (g, notChoice, 560.0f, 344.0f);
    label (g, "not a choice", 550.0f, 372.0f, 100.0f);

    // Small sizes: nothing may be drawn outside the component.
    heading (g, "SMALL SIZES (8 x 8, 14 x 10, 30 x 12)", 456);
    x = 20.0f;
    for (const auto size : { juce::Point<int> (8, 8), juce::Point<int> (14, 10), juce::Point<int> (30, 12) })
    {
        // The same component objects are resized here, which is why this section comes last: every
        // earlier section has already been painted at full size.
        juce::Component* components[] = { &lf, &polaritySmall, &slide, &led, &vu };
        for (auto* c : components)
        {
            c->setSize (size.x, size.y);
            paintAt (g, *c, x, 484.0f);
            // Each component advances x by its width plus 12 px, and each size group adds a
            // further 20 px after its five components.
            x += (float) size.x + 12.0f;
        }
        x += 20.0f;
    }

    return image;
}

// A namespace-scope object, so the page is added to galleryPages() under "switches" during static
// initialisation.
const GalleryPageRegistration registration ("switches", render);
} // namespace
