// Gallery page "curve": the equaliser display flat, with boosts, with cuts, with both filters,
// and with "eqOn" off, over synthetic spectra, bound to a real processor's parameter tree.

#include "plugin/MeridanChannelProcessor.h"
#include "engine/MeterState.h"
#include "tools/gallery/GalleryPages.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <cmath>

namespace
{
// Fills the rings: the output with a few tones over noise falling with frequency, and a quiet
// set of harmonics for the Bloom stage.
void fillRings (MeterState& meters, double sampleRate)
{
    meters.sampleRate = sampleRate;
    // A fixed seed makes the noise, and so the drawn spectra, the same on every render of the
    // page.
    juce::Random random (7);
    float lowPassed = 0.0f;

    for (int i = 0; i < MeterState::ringSize; ++i)
    {
        const double t = i / sampleRate;
        // A one-pole smoother over uniform noise in -1..1. Each sample keeps 97% of the previous
        // value, so this part of the noise loses strength toward high frequencies.
        lowPassed = 0.97f * lowPassed + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        // The mix is the smoothed noise, a faint unfiltered noise floor, and tones at 110 Hz and
        // 1760 Hz (four octaves higher).
        const float output = 0.5f * lowPassed + 0.01f * (random.nextFloat() * 2.0f - 1.0f)
                             + 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                             + 0.08f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
        float bloom = 0.0f;
        // Harmonics 2 to 6 of 110 Hz with amplitude 0.02/k. For example, k = 2 gives 0.01 and k =
        // 6 gives about 0.0033.
        for (int k = 2; k <= 6; ++k)
            bloom += 0.02f / (float) k * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * k * t);

        // The loop runs exactly ringSize times, so each ring is filled once through.
        MeterRing::append (meters.outputScope, meters.outputScopeIndex, output);
        MeterRing::append (meters.bloomScope, meters.bloomScopeIndex, bloom);
    }
}

// The value is given in the parameter's own units and converted to 0..1 through the parameter's
// range, because setValueNotifyingHost takes a normalised value.
void set (MeridanChannelProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The values are applied in listed order to a fresh processor. When spectra is false, the display
// gets no meter state.
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    bool spectra;
};

juce::Image render (ConsoleLookAndFeel&, float scale)
{
    const int displayWidth = 420, displayHeight = 200;
    const Setting settings[] = {
        { "flat, no spectra yet", {}, false },
        { "boosts: LF +6, MF +4 at 2.5 kHz, HF +3", { { "lfGain", 6.0f }, { "mfGain", 4.0f }, { "mfFreq", 2500.0f }, { "hfGain", 3.0f } }, true },
        { "cuts: LF -8 (150), MF -10 at 400 Hz, HF -6 (16k), channel 37",
          { { "lfGain", -8.0f }, { "lfFreqHi", 1.0f }, { "mfGain", -10.0f }, { "mfFreq", 400.0f }, { "hfGain", -6.0f },
            { "hfFreqHi", 1.0f }, { "tmtChannel", 37.0f } }, true },
        { "filters: HPF 120 Hz, LPF 8 kHz, MF +12 at 1 kHz (beyond the scale)",
          { { "hpfFreq", 120.0f }, { "lpfFreq", 8000.0f }, { "mfGain", 12.0f } }, true },
        { "EQ off (gains set), HPF 60 Hz, LPF 12 kHz",
          { { "eqOn", 0.0f }, { "lfGain", 6.0f }, { "mfGain", -6.0f }, { "hpfFreq", 60.0f }, { "lpfFreq", 12000.0f } }, true },
        { "small: 120 x 60", { { "mfGain", 6.0f } }, true },
    };

    const int columns = 2;
    const int cellW = displayWidth + 40, cellH = displayHeight + 40;
    // The six settings fill three rows of two cells, each cell with a 40-pixel margin around the
    // display.
    const int width = columns * cellW + 20, height = 3 * cellH + 20;
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    // Everything below draws in unscaled page coordinates, and the transform maps them onto the
    // scaled image.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (ConsolePalette::panel);

    auto meters = makeMeterState();
    fillRings (*meters, 48000.0);

    int index = 0;
    for (const auto& s : settings)
    {
        // A new processor for each setting keeps one cell's parameter changes out of the next
        // cell.
        MeridanChannelProcessor processor;
        for (const auto& [id, value] : s.values)
            set (processor, id, value);

        EQCurveDisplay display (processor.apvts, s.spectra ? meters : nullptr);
        // Index 5 is the "small" setting. It is drawn at 120 x 60 inside a cell sized for the full
        // display.
        if (index == 5)
            display.setSize (120, 60);
        else
            display.setSize (displayWidth, displayHeight);
        // The timer callback is run fifteen times by hand before painting. It is not run at all
        // for settings without spectra.
        for (int tick = 0; tick < 15 && s.spectra; ++tick)
            display.timerCallback();

        // For example, index 3 gives column 1 and row 1, so x = 20 + 460 = 480 and y = 10 + 240 =
        // 250.
        const int x = 20 + (index % columns) * cellW, y = 10 + (index / columns) * cellH;
        g.setColour (ConsolePalette::dim);
        g.setFont (makeFont (11.0f, false));
        g.drawText (s.name, x, y, cellW - 20, 14, juce::Justification::centredLeft, true);
        {
            // The saved state restores the origin after painting, so the next caption is placed in
            // page coordinates.
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y + 18);
            display.paintEntireComponent (g, false);
        }
        ++index;
    }

    return image;
}

const GalleryPageRegistration registration ("curve", render);
} // namespace
