// The toolbar at its design size: name editor closed and open, the question before a user preset
// is replaced (with a name long enough to be cut short), the drawn buttons hovered and pressed,
// and the chevrons in both views.
#include "editor/TolvaToolbar.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tools/gallery/GalleryPages.h"

namespace
{
juce::Image renderToolbarPage (ConsoleLookAndFeel& lnf, float scale)
{
    // Width is the toolbar's design width plus a 20-px margin on each side; height is four rows of
    // toolbar plus 30 px each, with 110 px more for captions and the enlarged button row.
    constexpr int width = TolvaToolbar::designWidth + 40;
    constexpr int height = 4 * (TolvaToolbar::designHeight + 30) + 110;

    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (lnf.findColour (juce::ResizableWindow::backgroundColourId));

    MeridanChannelProcessor processor;
    // Two channels, so the toolbar is drawn in its stereo state.
    processor.meterState->numChannels.store (2);

    // The preset list comes from an empty folder, so the page does not depend on the machine.
    const auto emptyRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("meridan-gallery", "", false);

    auto caption = [&] (const juce::String& text, int y) {
        g.setColour (ConsolePalette::dim);
        g.setFont (makeFont (12.0f, false));
        g.drawText (text, 20, y, 1200, 16, juce::Justification::centredLeft, false);
    };

    auto paintToolbar = [&] (TolvaToolbar& toolbar, int y) {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (20, y);
        // Without this clip the toolbar could draw past its own bounds onto the neighbouring rows,
        // which a real parent would hide.
        g.reduceClipRegion (toolbar.getLocalBounds()); // as a parent would clip it
        toolbar.paintEntireComponent (g, false);
    };

    // The previous value is kept so it can be put back after the toolbar is gone; setenv
    // overwrites any existing value.
    const auto oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("XDG_CONFIG_HOME", emptyRoot.getFullPathName().toRawUTF8(), 1);

    {
        TolvaToolbar toolbar (processor.apvts, processor, processor.meterState);
        toolbar.setLookAndFeel (&lnf);
        toolbar.setChannel (17);

        caption ("TOOLBAR 1314 x 68, stereo, channel 17, after loading \"Lead Vocal\"", 10);
        toolbar.getPresetManager().loadPreset (2);
        paintToolbar (toolbar, 30);

        caption ("name editor open; compact view (chevrons down)", 30 + 68 + 12);
        toolbar.setAdvancedState (true);
        toolbar.openNameEditor();
        paintToolbar (toolbar, 30 + 68 + 32);
        // Closing here means the next openNameEditor starts from a closed editor rather than one
        // still holding the previous text.
        toolbar.closeNameEditor();

        // A user preset saved under a long name, then another preset current: typing that name
        // again asks before replacing it.
        const juce::String longName ("Parallel Drum Bus Crush With Extra Air And A Little More Glue For The Last Chorus And The Outro Only, Take Two Of Three, Kept For The Mix Revision Sent On Tuesday Night");
        // The first confirm saves a user preset under the long name; after preset 2 is loaded
        // again, the second confirm with the same name leads to the replace question that is
        // painted next.
        toolbar.openNameEditor();
        toolbar.getNameEditor().setText (longName, false);
        toolbar.confirmNameEditor();
        toolbar.getPresetManager().loadPreset (2);
        toolbar.openNameEditor();
        toolbar.getNameEditor().setText (longName, false);
        toolbar.confirmNameEditor();
        caption ("replace question for an existing user preset with a long name (the font stops at its minimum, then the name is cut short)", 2 * (68 + 32) + 12);
        paintToolbar (toolbar, 2 * (68 + 32) + 32);
        // The question is dismissed and the editor closed, so the button row below is drawn with
        // the toolbar back in its plain state.
        toolbar.backToNameField();
        toolbar.closeNameEditor();

        caption ("options button: hover, pressed; advanced button: full view hover, compact pressed (drawn 3x)", 3 * (68 + 32) + 30);
        // Buttons sit 100 logical pixels apart and are drawn at three times their size.
        int x = 20;
        const int y = 3 * (68 + 32) + 50;
        auto& options = toolbar.getOptionsButton();
        auto& advanced = toolbar.getAdvancedButton();

        // Each entry holds the button, the compact flag (used only by the advanced button), and
        // the hover and pressed flags passed to paintButton.
        for (const auto& [button, compact, highlighted, down] :
             { std::tuple<juce::Button*, bool, bool, bool> { &options, false, true, false },
               { &options, false, false, true },
               { &advanced, false, true, false },
               { &advanced, true, true, true } })
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            g.addTransform (juce::AffineTransform::scale (3.0f));
            g.setColour (ConsolePalette::panel.darker (0.2f));
            g.fillRect (button->getLocalBounds());
            // Calling paintButton directly with fixed flags shows hover and pressed looks without
            // any mouse input; the cast chooses which button type's painting runs.
            if (auto* menu = dynamic_cast<MenuButton*> (button))
                menu->paintButton (g, highlighted, down);
            else if (auto* adv = dynamic_cast<AdvancedButton*> (button))
            {
                adv->compactState = compact;
                adv->paintButton (g, highlighted, down);
            }
            x += 100;
        }

        // The look and feel is detached before the toolbar is destroyed, while lnf is still alive.
        toolbar.setLookAndFeel (nullptr);
    }

    // This removes anything written under the temporary root, including the preset saved with the
    // long name.
    emptyRoot.deleteRecursively();

    // An old value that was empty is handled as if the variable had never been set, so it is
    // removed.
    if (oldConfig.isNotEmpty())
        ::setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");

    return image;
}

// Registers the page under "toolbar" during static initialisation.
const GalleryPageRegistration registration ("toolbar", renderToolbarPage);
} // namespace
