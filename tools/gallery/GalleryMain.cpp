// Renders a gallery of the console look-and-feel and the embedded artwork.
//
//   meridan_gallery [output-prefix]
//
// writes <prefix>_100.png and <prefix>_200.png (default prefix "gallery"), and
// <prefix>_<page>_100.png and _200.png for every page registered in GalleryPages.h. Everything is
// painted with the software renderer into images; no window or display is needed.

#include "tools/gallery/GalleryPages.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsoleLookAndFeel.h"
#include "widgets/ConsolePalette.h"
#include "widgets/FilmstripCache.h"
#include "widgets/ImageShrink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr int galleryWidth = 1580;
constexpr int galleryHeight = 2000;

// Draws a section title in the dim palette colour at 15 px bold, in a 1200 px wide box
// left-aligned at (x, y); the text is not shrunk or ellipsised to fit.
void heading (juce::Graphics& g, const juce::String& text, int x, int y)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (15.0f, true));
    g.drawText (text, x, y, 1200, 20, juce::Justification::centredLeft, false);
}

// Draws a small note centred along the top edge of the area; callers pass an area wider than the
// thing it labels, so short notes centre under it.
void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (11.0f, false));
    g.drawText (text, area, juce::Justification::centredTop, false);
}

// Paints a component with its top-left at (x, y) in the current coordinates; the saved state puts
// the origin back afterwards, so later draws are not shifted.
void paintAt (juce::Graphics& g, juce::Component& component, int x, int y)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    component.paintEntireComponent (g, false);
}

//==============================================================================
void drawButtons (juce::Graphics& g, ConsoleLookAndFeel& lnf, int top)
{
    heading (g, "BUTTONS", 20, top);

    // Each sample sets a button's size, toggle state, enabled state and whether the "compact"
    // property is set; the note becomes its caption.
    struct Sample { const char* text; int w, h; bool on, enabled, compact; const char* note; };
    const Sample samples[] = {
        { "EQ",         70, 30, false, true,  false, "off" },
        { "EQ",         70, 30, true,  true,  false, "on" },
        { "PRE-EQ",     90, 30, false, false, false, "disabled" },
        { "LINK",       90, 30, true,  false, false, "on, disabled" },
        { "PRESETS",    90, 22, false, true,  true,  "compact" },
        { "AUTO",       70, 22, true,  true,  true,  "compact on" },
        { "COMPRESSOR", 70, 30, false, true,  false, "shrunk to fit" },
        { "SIDECHAIN HIGH-PASS", 70, 30, false, true, false, "too long" },
    };

    // Buttons run left to right with 30 px gaps; the eight samples' widths sum to 620, so the
    // second loop starts at x = 20 + 620 + 8 * 30 = 880.
    int x = 20;
    for (const auto& s : samples)
    {
        juce::TextButton button (s.text);
        button.setLookAndFeel (&lnf);
        button.setSize (s.w, s.h);
        button.setToggleState (s.on, juce::dontSendNotification);
        button.setEnabled (s.enabled);
        if (s.compact)
            button.getProperties().set ("compact", true);

        // The button is painted 30 px under the heading; its caption sits at top + 66, 10 px wider
        // on each side than the button.
        paintAt (g, button, x, top + 30);
        caption (g, s.note, { x - 10, top + 66, s.w + 20, 14 });
        // Detaches the look-and-feel before the button is destroyed at the end of this iteration.
        button.setLookAndFeel (nullptr);
        x += s.w + 30;
    }

    // Hover and pressed states, drawn through the look-and-feel directly.
    for (const auto& [on, highlighted, down, note] : { std::tuple { false, true, false, "hover" },
                                                       std::tuple { false, false, true, "pressed" },
                                                       std::tuple { true, true, false, "on, hover" },
                                                       std::tuple { true, false, true, "on, pressed" } })
    {
        juce::TextButton button ("BYPASS");
        button.setLookAndFeel (&lnf);
        button.setSize (80, 30);
        button.setToggleState (on, juce::dontSendNotification);

        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, top + 30);
        // Calls the look-and-feel with explicit highlighted and down flags, because painting the
        // component here has no mouse and could only show the idle state; the empty colour
        // argument stands for the background colour.
        lnf.drawButtonBackground (g, button, {}, highlighted, down);
        lnf.drawButtonText (g, button, highlighted, down);
        // setOrigin shifts relative to the current origin, so this undoes the shift above and the
        // caption is placed in page coordinates; the saved state restores everything when the
        // iteration ends.
        g.setOrigin (-x, -(top + 30));
        caption (g, note, { x - 10, top + 66, 100, 14 });
        button.setLookAndFeel (nullptr);
        // Four of these at 110 px from x = 880 end at 1290, inside the 1580 px page.
        x += 110;
    }
}

//==============================================================================
void drawMenu (juce::Graphics& g, ConsoleLookAndFeel& lnf, int left, int top)
{
    heading (g, "MENU", left, top);

    // Headers and plain items go through different look-and-feel calls; the other flags pass
    // straight to drawPopupMenuItem.
    struct Item { const char* text; bool separator, header, active, highlighted, ticked, subMenu; };
    const Item items[] = {
        { "FACTORY PRESETS",     false, true,  true,  false, false, false },
        { "Vocal / Warm Lead",   false, false, true,  false, true,  false },
        { "Drums / Room Glue",   false, false, true,  true,  false, false },
        { "Bass / Tight DI",     false, false, false, false, false, false },
        { "",                    true,  false, true,  true,  false, false },
        { "Oversampling",        false, false, true,  false, false, true  },
        { "UI Scale",            false, false, true,  false, false, true  },
        { "Compact View",        false, false, true,  false, true,  false },
    };

    const int width = 240;
    // Starts at 8 to leave 4 px above the first item (y starts at 4 below) and 4 px below the
    // last.
    int height = 8;
    std::vector<int> heights;

    for (const auto& item : items)
    {
        int w = 0, h = 0;
        // Asks the look-and-feel for each row's height; -1 passes no standard item height, and
        // separators are sized by their own flag.
        lnf.getIdealPopupMenuItemSize (item.text, item.separator, -1, w, h);
        // Section headers get 4 px more than their ideal height; the same per-row heights are used
        // for both the background size and the row layout, so they stay in step.
        heights.push_back (item.header ? h + 4 : h);
        height += heights.back();
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (left, top + 30);
    // The background is drawn once at the summed height before any item, so items paint over it.
    lnf.drawPopupMenuBackground (g, width, height);

    int y = 4;
    for (size_t i = 0; i < std::size (items); ++i)
    {
        const auto& item = items[i];
        const juce::Rectangle<int> area (0, y, width, heights[i]);

        if (item.header)
            lnf.drawPopupMenuSectionHeader (g, area, item.text);
        else
            lnf.drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked,
                                   item.subMenu, item.text, {}, nullptr, nullptr);
        // Rows are stacked with no gap; the last ends at height - 4.
        y += heights[i];
    }
}

//==============================================================================
void drawSlidersAndLabels (juce::Graphics& g, ConsoleLookAndFeel& lnf, int left, int top)
{
    heading (g, "SLIDERS, LABELS, COMBO BOX", left, top);

    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    horizontal.setLookAndFeel (&lnf);
    horizontal.setRange (0.0, 1.0);
    horizontal.setValue (0.62);
    horizontal.setSize (220, 24);
    // The horizontal slider sits 30 px under the heading; the vertical one is placed 240 px right,
    // clear of the 220 px column used by the labels and combo box.
    paintAt (g, horizontal, left, top + 30);

    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setLookAndFeel (&lnf);
    vertical.setRange (0.0, 1.0);
    vertical.setValue (0.3);
    vertical.setSize (24, 140);
    paintAt (g, vertical, left + 240, top + 30);

    // Labels start 40 px under the horizontal slider; after INPUT (14 + 8) and two 20 px labels
    // (28 each) y is top + 148, so the combo box lands at top + 154.
    int y = top + 70;
    for (const auto& [text, h, fit] : { std::tuple { "INPUT", 14, false },
                                        std::tuple { "OUTPUT TRIM", 20, false },
                                        std::tuple { "BLOOM AMOUNT 100 %", 20, true } })
    {
        juce::Label label ({}, text);
        label.setLookAndFeel (&lnf);
        // Only the label with the "fitWidth" property is given a narrow 80 px width; the others
        // get 220 px.
        label.setSize (fit ? 80 : 220, h);
        if (fit)
            label.getProperties().set ("fitWidth", true);
        paintAt (g, label, left, y);
        label.setLookAndFeel (nullptr);
        y += h + 8;
    }

    juce::ComboBox combo;
    combo.setLookAndFeel (&lnf);
    combo.addItem ("CH 17", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    combo.setSize (120, 26);
    paintAt (g, combo, left, y + 6);

    // The sliders and combo box are detached from the look-and-feel before they go out of scope at
    // the end of the function; each label was detached inside its loop.
    combo.setLookAndFeel (nullptr);
    horizontal.setLookAndFeel (nullptr);
    vertical.setLookAndFeel (nullptr);
}

//==============================================================================
juce::Image frameOf (const Filmstrip& strip, int index)
{
    // Frames are stacked top to bottom in one image, so frame index starts at index * frameHeight
    // and spans the full width; for example, frame 74 with 128 px frames starts at y = 9472.
    return strip.image.getClippedImage ({ 0, index * strip.frameHeight, strip.image.getWidth(), strip.frameHeight });
}

void drawStrips (juce::Graphics& g, ConsoleLookAndFeel& lnf, int left, int top)
{
    // The heading text states the frame indices used below; change it together with them.
    heading (g, "KNOB STRIPS (frames 0, 37, 74, 111, 149 at 54 px; frame 74 at 128 px; bottom: 54 px drawn directly, without pre-shrinking)", left, top);

    const std::pair<const char*, const Filmstrip*> strips[] = {
        { "main", &lnf.mainStrip }, { "gain", &lnf.gainStrip }, { "freq", &lnf.freqStrip }, { "other", &lnf.otherStrip },
    };

    // Each of the four strips gets a 64 px row: a name caption, then five frames of 54 px at 64 px
    // spacing.
    int y = top + 30;
    for (const auto& [name, strip] : strips)
    {
        caption (g, name, { left, y + 20, 40, 14 });

        // Unusable strips get a "(missing)" caption instead of frames, and the row spacing is
        // kept.
        if (strip->isUsable())
        {
            int x = left + 50;
            for (const int index : { 0, 37, 74, 111, 149 })
            {
                drawImageShrunk (g, frameOf (*strip, index), juce::Rectangle<float> (54.0f, 54.0f).withPosition ((float) x, (float) y));
                x += 64;
            }
        }
        else
        {
            caption (g, "(missing)", { left + 50, y + 20, 100, 14 });
        }

        y += 64;
    }

    // The large frames start right of the five-frame rows: left + 50 + 320 + 10, which is 960 with
    // left = 580, and four of them at 136 px end at 1496.
    int x = left + 50 + 5 * 64 + 10;
    for (const auto& [name, strip] : strips)
    {
        if (strip->isUsable())
            drawImageShrunk (g, frameOf (*strip, 74), juce::Rectangle<float> (128.0f, 128.0f).withPosition ((float) x, (float) (top + 30)));
        // The column advances even for an unusable strip, so each large frame stays in its strip's
        // order.
        x += 136;
        juce::ignoreUnused (name);
    }

    // The same frames drawn straight with the renderer's resampling, for comparison.
    x = left + 50;
    // The direct row goes under the four strip rows with a 6 px gap; it uses only the main strip,
    // at the same five frames.
    y = top + 30 + 4 * 64 + 6;
    caption (g, "direct", { left, y + 20, 40, 14 });
    for (const int index : { 0, 37, 74, 111, 149 })
    {
        if (lnf.mainStrip.isUsable())
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Plain drawImage with high resampling quality, next to the drawImageShrunk rows above
            // for comparison; the saved state keeps that quality setting from leaking into later
            // draws.
            g.drawImage (frameOf (lnf.mainStrip, index), juce::Rectangle<float> ((float) x, (float) y, 54.0f, 54.0f));
        }
        x += 64;
    }
}

//==============================================================================
void drawVu (juce::Graphics& g, int left, int top)
{
    heading (g, "VU FACES (250 px wide) AND BEZEL (225 x 150); right: mono on drawn directly", left, top);

    const char* faces[] = { "vu_face_real_mono_off.png", "vu_face_real_mono_on.png",
                            "vu_face_real_st_off.png", "vu_face_real_st_on.png" };

    int x = left;
    const int y = top + 30;

    for (const auto* name : faces)
    {
        const auto image = getEmbeddedImage (name);
        if (image.isValid())
        {
            // Keeps the face's aspect ratio at 250 px wide; for example, an image twice as wide as
            // tall is drawn 125 px high.
            const auto h = 250.0f * (float) image.getHeight() / (float) image.getWidth();
            drawImageShrunk (g, image, { (float) x, (float) y, 250.0f, h });
        }
        // The caption drops the ".png" extension; it is drawn even when the image is missing.
        caption (g, juce::String (name).upToLastOccurrenceOf (".", false, false), { x, y + 126, 250, 14 });
        // After four faces at 262 px, x is left + 1048, which is where the bezel is placed.
        x += 262;
    }

    const auto bezel = getEmbeddedImage ("vu_bezel_real.png");
    if (bezel.isValid())
    {
        // Checkerboard behind the bezel shows where it is transparent.
        const juce::Rectangle<float> area ((float) x, (float) y, 225.0f, 150.0f);
        // Drawn first, so any transparent pixels of the bezel let the checks show through.
        g.fillCheckerBoard (area, 10.0f, 10.0f, juce::Colour (0xff303030), juce::Colour (0xff505050));
        drawImageShrunk (g, bezel, area);
    }
    caption (g, "vu_bezel_real", { x, y + 152, 225, 14 });

    const auto monoOn = getEmbeddedImage ("vu_face_real_mono_on.png");
    if (monoOn.isValid())
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The lower pair draws the same image both ways at the same size, 180 px under the faces,
        // so the two resampling paths can be compared side by side.
        g.drawImage (monoOn, juce::Rectangle<float> ((float) left, (float) (y + 180), 250.0f,
                                                     250.0f * (float) monoOn.getHeight() / (float) monoOn.getWidth()));
    }
    caption (g, "mono on, direct", { left, y + 306, 250, 14 });
    if (monoOn.isValid())
        drawImageShrunk (g, monoOn, { (float) left + 262.0f, (float) (y + 180), 250.0f,
                                      250.0f * (float) monoOn.getHeight() / (float) monoOn.getWidth() });
    caption (g, "mono on, pre-shrunk", { left + 262, y + 306, 250, 14 });
}

//==============================================================================
void drawPanels (juce::Graphics& g, int left, int top)
{
    heading (g, "PANEL BACKGROUNDS at design size: full 1524 x 680, compact 1524 x 404 (shown at half size)", left, top);

    const auto full = getEmbeddedImage ("panel_bg.png");
    const auto compact = getEmbeddedImage ("panel_bg_compact.png");

    if (full.isValid())
        drawImageShrunk (g, full, { (float) left, (float) (top + 30), 762.0f, 340.0f });
    if (compact.isValid())
        drawImageShrunk (g, compact, { (float) left + 776.0f, (float) (top + 30), 762.0f, 202.0f });
}

void drawPanelFullSize (juce::Graphics& g, int left, int top)
{
    heading (g, "PANEL BACKGROUND at its design size 1524 x 680", left, top);
    const auto full = getEmbeddedImage ("panel_bg.png");
    if (full.isValid())
        drawImageShrunk (g, full, { (float) left, (float) (top + 30), 1524.0f, 680.0f });
}

//==============================================================================
juce::Image renderGallery (ConsoleLookAndFeel& lnf, float scale)
{
    // The image is scale times the layout size, and the transform below lets every draw call use
    // the unscaled layout coordinates; at scale 2 this is 3160 x 4000 pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (galleryWidth * scale),
                       juce::roundToInt (galleryHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    // The background comes from the look-and-feel's window colour, so it follows the palette.
    g.fillAll (lnf.findColour (juce::ResizableWindow::backgroundColourId));

    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (20.0f, true));
    // The title shows the scale as a percentage, e.g. 2.0 gives "200 %".
    g.drawText ("MERIDAN CHANNEL  -  LOOK-AND-FEEL GALLERY  " + juce::String (juce::roundToInt (scale * 100)) + " %",
                20, 10, 1000, 26, juce::Justification::centredLeft, false);

    // Sections are placed at fixed layout coordinates from top to bottom; the full-size panel at
    // 1280 + 30 runs to 1990, just inside the 2000 px height.
    drawButtons (g, lnf, 50);
    drawMenu (g, lnf, 20, 150);
    drawSlidersAndLabels (g, lnf, 290, 150);
    drawStrips (g, lnf, 580, 150);
    drawVu (g, 20, 510);
    drawPanels (g, 20, 890);
    drawPanelFullSize (g, 20, 1280);

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so an old file is removed first to avoid
    // writing after its old contents.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // Fails when the file cannot be opened or the PNG encoder reports an error.
    return out.openedOk() && png.writeImageToStream (image, out);
}
bool writeImage (const juce::Image& image, const juce::String& baseName, float scale)
{
    // Names the file after the prefix and the scale as a percentage, e.g. "gallery" at 2.0 gives
    // gallery_200.png in the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory()
                          .getChildFile (baseName + "_" + juce::String (juce::roundToInt (scale * 100)) + ".png");

    if (! writePng (image, file))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    // Each written path goes to standard output; failures go only to standard error and are
    // counted by the caller.
    std::cout << file.getFullPathName() << "\n";
    return true;
}
} // namespace

std::vector<GalleryPage>& galleryPages()
{
    // A function-local static is built on first call, so it exists whenever it is first reached,
    // including from static initialisers in other files.
    static std::vector<GalleryPage> pages;
    return pages;
}

int main (int argc, char** argv)
{
    // Sets up JUCE's GUI support for the whole run; fonts and images are created only after it.
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const juce::String prefix = argc > 1 ? juce::String (argv[1]) : juce::String ("gallery");
    const auto cache = getSharedFilmstripCache(); // keep decoded images for both renders

    int failures = 0;
    {
        // One look-and-feel serves every render, and the block destroys it before the cache and
        // the JUCE initialiser go out of scope.
        ConsoleLookAndFeel lnf;

        // For each scale the main gallery is written first, then every registered page, each as
        // <prefix>_<page>_<percent>.png.
        for (const float scale : { 1.0f, 2.0f })
        {
            if (! writeImage (renderGallery (lnf, scale), prefix, scale))
                ++failures;

            for (const auto& page : galleryPages())
                if (! writeImage (page.render (lnf, scale), prefix + "_" + page.name, scale))
                    ++failures;
        }
    }

    // Exits with 1 when any single image failed, even if the others were written.
    return failures == 0 ? 0 : 1;
}
