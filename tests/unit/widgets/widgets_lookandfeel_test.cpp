/*
 * Checks the console look-and-feel and its font helpers by measuring fonts and by painting widgets
 * onto images and reading pixels back. The helpers at the top paint onto an opaque black canvas,
 * so a translucent fill always blends to one predictable colour, and they compare colours channel
 * by channel within a tolerance. Font tests call the free functions for loading embedded typefaces
 * and for fitting and shrinking fonts directly. Look-and-feel tests go through a fixture that
 * holds the shared filmstrip cache for the whole suite, so strips decoded for one
 * ConsoleLookAndFeel stay cached for the next. Painting tests attach the look-and-feel to a
 * component and detach it with nullptr before the test ends.
 */
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsoleLookAndFeel.h"
#include "widgets/ConsolePalette.h"
#include "widgets/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Largest difference of any of the four channels.
int colourDistance (juce::Colour a, juce::Colour b)
{
    // Each channel is cast to int before subtracting, so the difference of two unsigned bytes can
    // go negative and std::abs applies; for example, red 10 against red 12 counts as 2.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

// Both arguments appear twice, once in the distance and once in the failure message, so they
// should be plain expressions without side effects.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance) \
    EXPECT_LE (colourDistance ((actual), (expected)), (tolerance)) \
        << "actual " << (actual).toDisplayString (true) << ", expected " << (expected).toDisplayString (true)

// An opaque black canvas, so that translucent fills have one known result.
juce::Image blackCanvas (int width, int height)
{
    // The final argument clears the new image to transparent; the black fill then makes every
    // pixel fully opaque.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // With an opaque black destination, a source colour of any alpha ends up as black.overlaidWith
    // of that colour, which is what the tests compute as their expected value.
    g.fillAll (juce::Colours::black);
    return image;
}

juce::Image paintComponent (juce::Component& component)
{
    // The canvas matches the component's own size, so pixel coordinates in the tests are component
    // coordinates.
    auto image = blackCanvas (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    // Passing false means the component's own alpha level is applied while painting it and its
    // children.
    component.paintEntireComponent (g, false);
    return image;
}

// The colour of the most strongly inked pixel of a region: the text colour over black where a
// glyph covers a pixel completely.
juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting from black means a region that holds no brighter pixel returns black.
    juce::Colour best = juce::Colours::black;

    // Every pixel of the area is scanned row by row; the strict comparison keeps the first of
    // several equally bright pixels.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);

    return best;
}

// Long enough to overflow the widths used below, so the fitting and shrinking paths are taken.
const juce::String longText ("ANALOG CHANNEL SELECTOR");
} // namespace

// Keeps the shared image cache, and the strips decoded in it, alive across the suite.
class WidgetsLookAndFeel : public ::testing::Test
{
protected:
    // Runs once before the first test of this fixture; holding the shared pointer keeps the cache
    // alive between tests, even though each test creates and destroys its own ConsoleLookAndFeel.
    static void SetUpTestSuite() { cacheHandle = getSharedFilmstripCache(); }
    static void TearDownTestSuite() { cacheHandle.reset(); }

    // Declared static inline, so the member needs no separate definition outside the class.
    static inline std::shared_ptr<FilmstripCacheImpl> cacheHandle;
};

//==============================================================================
TEST (WidgetsFonts, EmbeddedTypefacesAreOneFamilyInTwoWeights)
{
    // The argument selects the weight: false for regular, true for bold.
    const auto regular = getEmbeddedTypeface (false);
    const auto bold = getEmbeddedTypeface (true);

    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    // The two weights must be distinct objects that share one family name but report different
    // styles.
    EXPECT_NE (regular.get(), bold.get());
    EXPECT_EQ (regular->getName(), bold->getName());
    EXPECT_NE (regular->getStyle(), bold->getStyle());
    EXPECT_TRUE (bold->getStyle().containsIgnoreCase ("bold")) << bold->getStyle();

    // The same text is wider in the bold weight.
    EXPECT_GT (measureTextWidth (makeFont (20.0f, true), longText),
               measureTextWidth (makeFont (20.0f, false), longText));

    // Loaded once: later calls hand out the same objects.
    EXPECT_EQ (getEmbeddedTypeface (false).get(), regular.get());
}

TEST (WidgetsFonts, MakeFontUsesTheEmbeddedTypefaceAtTheFontHeight)
{
    for (const bool bold : { false, true })
    {
        for (const float height : { 8.0f, 13.0f, 15.5f })
        {
            const auto font = makeFont (height, bold);
            // Typefaces are compared by address, so the font must hold the embedded object itself.
            EXPECT_EQ (font.getTypefacePtr().get(), getEmbeddedTypeface (bold).get());
            EXPECT_FLOAT_EQ (font.getHeight(), height);

            // Resizing a copy, as the framework's menu drawing does, keeps the typeface.
            auto resized = font;
            // The resized copy must still point at the same embedded typeface object.
            resized.setHeight (height + 3.0f);
            EXPECT_EQ (resized.getTypefacePtr().get(), getEmbeddedTypeface (bold).get());
        }
    }
}

TEST (WidgetsFonts, TypefaceLoaderFallsBackToTheWeightThatExists)
{
    // names is the list of resource names handed to the loader; sameObject is only checked when
    // both weights are expected.
    struct Case
    {
        std::vector<const char*> names;
        bool expectRegular, expectBold, sameObject;
    };

    // When one weight is missing, the loader fills both slots with the face it found; non-font
    // resources and unknown names are skipped; an empty list yields neither weight.
    const Case cases[] = {
        { { "metapro_bold_otf", "metapro_normal_otf" },          true,  true,  false },
        { { "metapro_normal_otf" },                               true,  true,  true  }, // bold missing
        { { "metapro_bold_otf" },                                 true,  true,  true  }, // regular missing
        { { "panel_bg_png", "knob_strip_main_png", "metapro_normal_otf" }, true, true, true },
        { { "panel_bg_png", "vu_bezel_real_png" },                false, false, false }, // no fonts at all
        { { "no_such_resource", "knob_strip_main.png" },          false, false, false },
        { {},                                                     false, false, false },
    };

    for (const auto& c : cases)
    {
        // An empty vector is passed with a count of zero.
        const auto faces = loadEmbeddedTypefaces (c.names.data(), (int) c.names.size());
        EXPECT_EQ (faces.regular != nullptr, c.expectRegular);
        EXPECT_EQ (faces.bold != nullptr, c.expectBold);

        // Pointer equality only means something when both pointers are non-null.
        if (c.expectRegular && c.expectBold)
        {
            EXPECT_EQ (faces.regular.get() == faces.bold.get(), c.sameObject);
        }
    }

    // Which weight is which follows the file names.
    const char* onlyBold[] = { "metapro_bold_otf" };
    const char* onlyRegular[] = { "metapro_normal_otf" };
    // With only the bold file loaded, the regular slot holds the bold face, so its style contains
    // "bold"; with only the regular file, the bold slot does not.
    EXPECT_TRUE (loadEmbeddedTypefaces (onlyBold, 1).regular->getStyle().containsIgnoreCase ("bold"));
    EXPECT_FALSE (loadEmbeddedTypefaces (onlyRegular, 1).bold->getStyle().containsIgnoreCase ("bold"));
}

TEST (WidgetsFonts, FittedFontShrinksOnceInProportion)
{
    const float height = 14.0f;
    const auto full = measureTextWidth (makeFont (height, false), longText);
    // The full width must be large enough that the fractions of it used below are clearly too
    // narrow.
    ASSERT_GT (full, 20.0f);

    // Fits: unchanged.
    EXPECT_FLOAT_EQ (makeFittedFont (longText, full + 1.0f, height, false).getHeight(), height);
    // A width exactly equal to the measured text width still counts as fitting.
    EXPECT_FLOAT_EQ (makeFittedFont (longText, full, height, false).getHeight(), height);

    // Twice too wide: half the height, in one step.
    const auto halved = makeFittedFont (longText, full / 2.0f, height, false);
    // The height scales by available over measured width: 14 times one half is 7.
    EXPECT_NEAR (halved.getHeight(), height / 2.0f, 1.0e-3f);
    EXPECT_EQ (halved.getTypefacePtr().get(), getEmbeddedTypeface (false).get());

    // Never below 6; an empty text never shrinks.
    EXPECT_FLOAT_EQ (makeFittedFont (longText, full / 10.0f, height, false).getHeight(), 6.0f);
    EXPECT_FLOAT_EQ (makeFittedFont ({}, 0.0f, height, false).getHeight(), height);
    EXPECT_FLOAT_EQ (makeFittedFont (longText, -5.0f, height, true).getHeight(), 6.0f);
}

TEST (WidgetsFonts, ButtonFontShrinksInHalfPixelStepsDownToEight)
{
    // A text that can never fit stops at the first height of 8 or less.
    EXPECT_FLOAT_EQ (shrinkFontToFit (makeFont (15.0f, true), longText, 5.0f, true).getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (shrinkFontToFit (makeFont (11.55f, true), longText, 5.0f, true).getHeight(), 7.55f);
    EXPECT_FLOAT_EQ (shrinkFontToFit (makeFont (7.0f, true), longText, 5.0f, true).getHeight(), 7.0f);

    // A text that fits at some height stops at the largest half-step that fits.
    const auto atTwelve = measureTextWidth (makeFont (12.0f, true), longText);
    // The extra 0.01 lets 12 fit, while 12.5 is wider; going from 15 to 12 takes six half steps.
    const auto fitted = shrinkFontToFit (makeFont (15.0f, true), longText, atTwelve + 0.01f, true);
    EXPECT_FLOAT_EQ (fitted.getHeight(), 12.0f);
    EXPECT_EQ (fitted.getTypefacePtr().get(), getEmbeddedTypeface (true).get());

    // A short text that already fits keeps its starting height.
    EXPECT_FLOAT_EQ (shrinkFontToFit (makeFont (15.0f, true), "ON", 100.0f, true).getHeight(), 15.0f);
}

//==============================================================================
TEST_F (WidgetsLookAndFeel, FontHeightsFollowTheComponentSize)
{
    ConsoleLookAndFeel lnf;

    // compact is a var so that a void value can mean the property is never set.
    struct ButtonCase { int height; juce::var compact; float expected; };
    const ButtonCase buttonCases[] = {
        { 30, {},    15.0f },   // 24 clamped to 15
        { 20, {},    14.0f },
        { 12, {},    11.0f },   // 6 raised to 11
        { 30, true,  10.0f },   // 9.9 raised to 10
        { 35, true,  11.55f },
        { 50, true,  13.0f },   // 16.5 clamped to 13
        { 30, false, 15.0f },
        { 30, 1,     10.0f },   // read as a bool
    };

    for (const auto& c : buttonCases)
    {
        juce::TextButton button ("B");
        // The property is only set when the case gives a value; an explicit false behaves like no
        // property at all (30 still gives 15).
        if (! c.compact.isVoid())
            button.getProperties().set ("compact", c.compact);

        const auto font = lnf.getTextButtonFont (button, c.height);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expected) << "height " << c.height;
        EXPECT_EQ (font.getTypefacePtr().get(), getEmbeddedTypeface (true).get());
    }

    struct LabelCase { int height; float expected; };
    // Label font heights stay between 10 and 15; a zero height falls to the minimum of 10.
    const LabelCase labelCases[] = { { 14, 10.0f }, { 30, 15.0f }, { 10, 10.0f }, { 17, 13.0f }, { 0, 10.0f } };

    for (const auto& c : labelCases)
    {
        juce::Label label ({}, "INPUT");
        label.setSize (80, c.height);
        label.setFont (juce::Font (40.0f)); // the label's own font plays no part
        const auto font = lnf.getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), c.expected) << "height " << c.height;
        EXPECT_EQ (font.getTypefacePtr().get(), getEmbeddedTypeface (false).get());
    }

    juce::ComboBox combo;
    // Only checked on a combo box of default size: 13 px in the regular weight.
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (combo).getHeight(), 13.0f);
    EXPECT_EQ (lnf.getComboBoxFont (combo).getTypefacePtr().get(), getEmbeddedTypeface (false).get());
}

TEST_F (WidgetsLookAndFeel, FitWidthLabelShrinksWhenThePropertyIsPresent)
{
    ConsoleLookAndFeel lnf;

    juce::Label label ({}, longText);
    label.setSize (180, 30); // 15 px font
    label.setBorderSize ({ 1, 5, 1, 5 });

    const auto full = measureTextWidth (makeFont (15.0f, false), longText);
    // The available width is 97 percent of the label width minus the 5 px left and right borders:
    // 0.97 times 170, which is 164.9.
    const auto available = 0.97f * (180.0f - 10.0f);

    // A 30 px label gives a 15 px font, as in the label cases above.
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 15.0f); // no property: no fitting

    // Fitting depends only on the property being present, so true, false and even a void var all
    // turn it on.
    for (const juce::var& value : { juce::var (true), juce::var (false), juce::var() })
    {
        label.getProperties().set ("fitWidth", value);
        const auto expected = full > available ? juce::jmax (6.0f, available * 15.0f / full) : 15.0f;
        EXPECT_NEAR (lnf.getLabelFont (label).getHeight(), expected, 1.0e-3f);
    }

    ASSERT_GT (full, available) << "the text must be too wide for this check";

    // Twice too wide halves the height; far too wide stops at 6.
    label.setSize ((int) std::round (full / 0.97f / 2.0f) + 10, 30);
    EXPECT_NEAR (lnf.getLabelFont (label).getHeight(), 7.5f, 0.1f);
    // 20 px leaves 0.97 times 10, which is 9.7 px of space, so the height clamps to 6.
    label.setSize (20, 30);
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 6.0f);

    label.getProperties().remove ("fitWidth");
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 15.0f);
}

TEST_F (WidgetsLookAndFeel, DefaultSansSerifAndMenuFontsAreEmbedded)
{
    ConsoleLookAndFeel lnf;

    // A default Font with no typeface named resolves to the embedded regular face.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (12.0f)).get(), getEmbeddedTypeface (false).get());
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefacePtr().get(), getEmbeddedTypeface (false).get());

    // Strips come from the shared cache, cut into 150 frames of 128 px.
    for (const auto* strip : { &lnf.mainStrip, &lnf.gainStrip, &lnf.freqStrip, &lnf.otherStrip })
    {
        EXPECT_TRUE (strip->isUsable());
        EXPECT_EQ (strip->frameCount, 150);
        EXPECT_EQ (strip->frameHeight, 128);
        EXPECT_EQ (strip->cache, getSharedFilmstripCache());
    }

    // Equal pixel-data pointers show that the strip shares its pixels with the image returned by
    // getEmbeddedImage; each strip has its own image.
    EXPECT_EQ (lnf.mainStrip.image.getPixelData(), getEmbeddedImage ("knob_strip_main.png").getPixelData());
    EXPECT_NE (lnf.mainStrip.image.getPixelData(), lnf.gainStrip.image.getPixelData());
}

TEST_F (WidgetsLookAndFeel, MissingStripLeavesItUnusable)
{
    // A default-constructed strip reports a single frame and cannot be used.
    Filmstrip strip;
    EXPECT_EQ (strip.frameCount, 1);
    EXPECT_FALSE (strip.isUsable());

    // An entry is added to frames so the test can check that load empties it even when the
    // resource is missing; after such a load frameCount is 150 and frameHeight is 0.
    strip.frames[{ 3, 50, 50 }] = juce::Image (juce::Image::ARGB, 1, 1, true);
    strip.load ("knob_strip_missing.png");
    EXPECT_FALSE (strip.isUsable());
    EXPECT_EQ (strip.frameCount, 150);
    EXPECT_EQ (strip.frameHeight, 0);
    EXPECT_TRUE (strip.frames.empty());
}

//==============================================================================
TEST_F (WidgetsLookAndFeel, ButtonFillAndOutlineFollowTheToggleState)
{
    ConsoleLookAndFeel lnf;
    juce::TextButton button; // no text: only the background is drawn
    button.setLookAndFeel (&lnf);
    button.setSize (120, 30);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red); // not used

    // The on colour comes from the look-and-feel, because the button's own colour is ignored.
    const auto onColour = lnf.findColour (juce::TextButton::buttonOnColourId);
    const auto inside = juce::Point<int> (60, 15);

    {
        const auto image = paintComponent (button);
        EXPECT_COLOUR_NEAR (image.getPixelAt (inside.x, inside.y), ConsolePalette::panel, 1);
    }

    button.setToggleState (true, juce::dontSendNotification);
    {
        const auto image = paintComponent (button);
        // A toggled-on button is filled with the on colour at alpha 61, here blended over black.
        const auto fill = onColour.withAlpha ((juce::uint8) 61);
        EXPECT_COLOUR_NEAR (image.getPixelAt (inside.x, inside.y), juce::Colours::black.overlaidWith (fill), 1);

        // The outline is drawn in the accent, not in the line colour.
        const auto edge = image.getPixelAt (60, 1);
        EXPECT_GT ((int) edge.getGreen(), (int) edge.getRed() + 20) << edge.toDisplayString (true);
    }

    // Pressed and hovered fills brighten the toggled-on colour and keep its alpha.
    for (const auto& [down, highlighted, amount] : { std::tuple { true, false, 0.12f },
                                                     std::tuple { true, true, 0.12f },
                                                     std::tuple { false, true, 0.06f } })
    {
        auto image = blackCanvas (120, 30);
        juce::Graphics g (image);
        // Calls the drawing method directly; the red colour passed in is ignored, as in the
        // painted cases.
        lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);

        const auto fill = onColour.withAlpha ((juce::uint8) 61).brighter (amount);
        // brighter changes only the colour channels, so alpha stays at 61.
        EXPECT_EQ (fill.getAlpha(), 61);
        EXPECT_COLOUR_NEAR (image.getPixelAt (inside.x, inside.y), juce::Colours::black.overlaidWith (fill), 1);
    }

    // The fill of a pressed button: each component c becomes 255 - (255 - c) / 1.12, truncated.
    const auto pressed = onColour.withAlpha ((juce::uint8) 61).brighter (0.12f);
    EXPECT_EQ ((int) pressed.getRed(), (int) (255.0f - (255.0f - (float) onColour.getRed()) / 1.12f));

    button.setLookAndFeel (nullptr);
}

TEST_F (WidgetsLookAndFeel, ButtonTextColourFollowsStateAndEnablement)
{
    ConsoleLookAndFeel lnf;
    juce::TextButton button ("MMMM");
    button.setLookAndFeel (&lnf);
    button.setSize (120, 30);
    // The area sits 4 px in from each side and 2 px from the top and bottom.
    const juce::Rectangle<int> textArea (4, 2, 112, 26);

    // Draws only the text onto a fresh black canvas and returns the brightest pixel within the
    // text area.
    const auto inkOf = [&]
    {
        auto image = blackCanvas (120, 30);
        juce::Graphics g (image);
        lnf.drawButtonText (g, button, false, false);
        return brightestIn (image, textArea);
    };

    // Untoggled text is dim, toggled text uses the text colour, and a disabled button draws the
    // text colour at alpha 128.
    EXPECT_COLOUR_NEAR (inkOf(), ConsolePalette::dim, 3);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_COLOUR_NEAR (inkOf(), ConsolePalette::text, 3);

    button.setEnabled (false);
    EXPECT_COLOUR_NEAR (inkOf(), juce::Colours::black.overlaidWith (ConsolePalette::text.withAlpha ((juce::uint8) 128)), 3);

    // A text too wide for the button is shrunk as a whole, not cut: the ink spans the full
    // text at the shrunk font.
    button.setEnabled (true);
    button.setButtonText ("COMPRESSOR");
    button.setSize (70, 30);
    // 62 is the 70 px button minus 4 px on each side; the two assertions make sure the text really
    // shrinks but stays above the 8 px floor.
    const auto fitted = shrinkFontToFit (makeFont (15.0f, true), "COMPRESSOR", 62.0f, true);
    ASSERT_LT (fitted.getHeight(), 14.0f);
    ASSERT_GT (fitted.getHeight(), 8.0f);

    auto image = blackCanvas (70, 30);
    {
        juce::Graphics g (image);
        lnf.drawButtonText (g, button, false, false);
    }

    // The starting values lie outside the image, so if no pixel is inked, rightmost stays at -1
    // and the width check fails.
    int leftmost = 70, rightmost = -1, top = 30, bottom = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 70; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.1f)
            {
                leftmost = juce::jmin (leftmost, x);
                rightmost = juce::jmax (rightmost, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    EXPECT_GE (leftmost, 4);
    EXPECT_LE (rightmost, 65);
    // An ink width within 3 px of the measured width of the full word shows that the whole text
    // was drawn, not a cut-off part of it.
    EXPECT_NEAR ((float) (rightmost - leftmost + 1), measureTextWidth (fitted, "COMPRESSOR"), 3.0f);
    EXPECT_LE ((float) (bottom - top + 1), fitted.getAscent() + 1.0f); // cap height of the small font

    button.setLookAndFeel (nullptr);
}

TEST_F (WidgetsLookAndFeel, PopupMenuBackgroundAndAccentBar)
{
    ConsoleLookAndFeel lnf;

    // Background: a vertical gradient inside rounded corners, and outside them the menu colour,
    // since the menu window is opaque (on a white window no pixel stays white).
    {
        // An RGB image has no alpha and starts white, so any corner pixel left unpainted outside
        // the rounded shape would stay white.
        juce::Image image (juce::Image::RGB, 200, 100, true);
        image.clear (image.getBounds(), juce::Colours::white);
        juce::Graphics g (image);
        lnf.drawPopupMenuBackground (g, 200, 100);

        // The gradient is checked near the top and near the bottom; the corners must equal the
        // menu colour exactly.
        EXPECT_COLOUR_NEAR (image.getPixelAt (100, 2), juce::Colour (0xff202329), 1);
        EXPECT_COLOUR_NEAR (image.getPixelAt (100, 97), juce::Colour (0xff1b1e23), 1);
        for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (199, 0), juce::Point<int> (0, 99),
                             juce::Point<int> (199, 99) })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colour (0xff1d2025)) << corner.toString();
        // The top edge row holds the outline, so a loose tolerance of 40 is allowed there.
        EXPECT_COLOUR_NEAR (image.getPixelAt (100, 0), juce::Colour (0xff34383f), 40); // outline
    }

    // A 24 px menu row; the bar is sampled 2 px in from the left at mid-height.
    const juce::Rectangle<int> area (0, 0, 200, 24);
    const auto accentBarPixel = juce::Point<int> (2, 12);
    // A highlighted row is filled with the accent at alpha 41, over black.
    const auto highlightFill = juce::Colours::black.overlaidWith (ConsolePalette::accent.withAlpha ((juce::uint8) 41));

    // The accent bar is only expected on a row that is highlighted, active and not a separator.
    struct Case { bool separator, active, highlighted, expectBar; };
    const Case cases[] = {
        { false, true,  true,  true  },
        { false, true,  false, false },
        { false, false, true,  false }, // highlighted but disabled
        { true,  true,  true,  false }, // highlighted separator
    };

    for (const auto& c : cases)
    {
        auto image = blackCanvas (200, 24);
        juce::Graphics g (image);
        // A separator gets empty text; the remaining arguments pass no tick, no submenu, no
        // shortcut text, no icon and no text colour.
        lnf.drawPopupMenuItem (g, area, c.separator, c.active, c.highlighted, false, false,
                               c.separator ? juce::String() : juce::String ("Item"), {}, nullptr, nullptr);

        const auto bar = image.getPixelAt (accentBarPixel.x, accentBarPixel.y);

        if (c.expectBar)
        {
            EXPECT_COLOUR_NEAR (bar, ConsolePalette::accent, 1);
            EXPECT_COLOUR_NEAR (image.getPixelAt (150, 12), highlightFill, 1);
        }
        else
        {
            // Without a bar, the sampled pixel must differ from the accent by more than 60 in at
            // least one channel.
            EXPECT_GT (colourDistance (bar, ConsolePalette::accent), 60) << bar.toDisplayString (true);
        }
    }
}

TEST_F (WidgetsLookAndFeel, LinearSliderDrawsTrackValueBarAndThumb)
{
    ConsoleLookAndFeel lnf;
    juce::Slider slider;

    // Horizontal, 200 x 20: track 3.6 px high, value up to x = 100.
    {
        auto image = blackCanvas (200, 20);
        juce::Graphics g (image);
        // The slider position is 100 within a range of 0 to 200: accent up to the thumb, the line
        // colour beyond it, and the thumb at x 100 in the text colour.
        lnf.drawLinearSlider (g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);

        EXPECT_COLOUR_NEAR (image.getPixelAt (50, 10), ConsolePalette::accent, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (170, 10), ConsolePalette::line, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (100, 10), ConsolePalette::text, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (50, 3), juce::Colours::black, 0); // outside the track
    }

    // Vertical, 20 x 200: the bar runs from the value down to the bottom.
    {
        auto image = blackCanvas (20, 200);
        juce::Graphics g (image);
        // For a vertical slider the minimum position is at the bottom (200) and the maximum at the
        // top (0), so a value at 80 fills accent from 80 down to 200.
        lnf.drawLinearSlider (g, 0, 0, 20, 200, 80.0f, 200.0f, 0.0f, juce::Slider::LinearVertical, slider);

        EXPECT_COLOUR_NEAR (image.getPixelAt (10, 150), ConsolePalette::accent, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (10, 30), ConsolePalette::line, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (10, 80), ConsolePalette::text, 2);
        EXPECT_COLOUR_NEAR (image.getPixelAt (3, 150), juce::Colours::black, 0);
    }

    // Thin slider: the track keeps at least 3 px.
    {
        auto image = blackCanvas (100, 4);
        juce::Graphics g (image);
        // Even at a height of only 4 px, a pixel at mid-height still lies on the track.
        lnf.drawLinearSlider (g, 0, 0, 100, 4, 0.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
        EXPECT_COLOUR_NEAR (image.getPixelAt (60, 2), ConsolePalette::line, 2);
    }
}
