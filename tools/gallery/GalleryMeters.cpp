// Gallery page of the meters: bar and gain-reduction meters, the analog VU with its images and
// its vector face, and the gain-reduction history, each driven through the editor's meter tick.
#include "engine/MeterState.h"
#include "plugin/ParameterLayout.h"
#include "tests/support/ParameterHost.h"
#include "tools/gallery/GalleryPages.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/FilmstripCache.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRHistoryDisplay.h"
#include "widgets/meters/GRMeter.h"
#include "widgets/meters/MeterFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

namespace
{

// Converts decibels to linear amplitude: -20 dB gives 0.1, 0 dB gives 1.
float gain (float db) { return std::pow (10.0f, db / 20.0f); }

// One set of meters with its own meter record and parameters, fed like the editor feeds them.
struct Rig
{
    // Each Rig owns its own parameters and meter record, so one sample's settings or readings
    // never carry into another.
    ParameterHost host;
    std::shared_ptr<MeterState> state = makeMeterState();
    BarMeter inMeter { "IN", -60.0f, 6.0f };
    BarMeter outMeter { "OUT", -60.0f, 6.0f };
    GRMeter grMeter { "GR" };
    AnalogVU vu;

    // Meters are sized 86 x 252 to match the page headings; the VU height is 100 for mono and 200
    // for the stereo rigs.
    Rig (int vuHeight = 100)
    {
        inMeter.setSize (86, 252);
        outMeter.setSize (86, 252);
        grMeter.setSize (86, 252);
        vu.setSize (187, vuHeight);
    }

    void stereo (float inPeakL, float inPeakR, float inRmsL, float inRmsR, float grL, float grR)
    {
        state->numChannels = 2;
        MeterPairs::store (state->inputPeakPair, inPeakL, inPeakR);
        MeterPairs::store (state->inputRmsPair, inRmsL, inRmsR);
        // Output values are the input times 0.7, about 3.1 dB lower, so IN and OUT readings differ
        // visibly.
        MeterPairs::store (state->outputPeakPair, inPeakL * 0.7f, inPeakR * 0.7f);
        MeterPairs::store (state->outputRmsPair, inRmsL * 0.7f, inRmsR * 0.7f);
        MeterPairs::store (state->grPair, grL, grR);
    }

    void mono (float inPeak, float inRms, float gr)
    {
        // Mono readings go in the single-channel fields instead of the pairs, and numChannels
        // marks which set applies.
        state->numChannels = 1;
        state->inputPeak = inPeak;
        state->inputRms = inRms;
        state->outputPeak = inPeak * 0.7f;
        state->outputRms = inRms * 0.7f;
        state->grDb = gr;
    }

    void tick (int count = 1)
    {
        // Each pass is one feedMeters update of all four meters from the record and parameters;
        // the samples below choose how many updates they apply.
        for (int i = 0; i < count; ++i)
            feedMeters (*state, host.apvts, inMeter, outMeter, grMeter, &vu);
    }
};

void label (juce::Graphics& g, const juce::String& text, int x, int y, int w)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (11.0f, false));
    // Fits the text into at most two lines in a 28 px tall box, so longer sample descriptions wrap
    // instead of being cut off.
    g.drawFittedText (text, x, y, w, 28, juce::Justification::centredTop, 2);
}

void heading (juce::Graphics& g, const juce::String& text, int x, int y)
{
    g.setColour (ConsolePalette::dim);
    g.setFont (makeFont (15.0f, true));
    g.drawText (text, x, y, 1400, 20, juce::Justification::centredLeft, false);
}

void paintAt (juce::Graphics& g, juce::Component& c, int x, int y)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    c.paintEntireComponent (g, false);
}

juce::Image renderMeters (ConsoleLookAndFeel& lnf, float scale)
{
    juce::ignoreUnused (lnf);
    // Holding the shared cache keeps decoded images alive while this page renders.
    const auto cache = getSharedFilmstripCache();

    juce::Image image (juce::Image::ARGB, juce::roundToInt (1540 * scale), juce::roundToInt (1300 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // A fixed dark background instead of the look-and-feel's colour; lnf is not used on this page.
    g.fillAll (juce::Colour (0xff101114));

    g.setColour (ConsolePalette::text);
    g.setFont (makeFont (20.0f, true));
    g.drawText ("MERIDAN CHANNEL  -  METERS  " + juce::String (juce::roundToInt (scale * 100)) + " %",
                20, 10, 1000, 26, juce::Justification::centredLeft, false);

    //==========================================================================
    heading (g, "BAR AND GAIN-REDUCTION METERS (86 x 252)", 20, 46);
    int x = 20;
    const int barTop = 76;

    {
        Rig rest;
        rest.tick();
        paintAt (g, rest.inMeter, x, barTop);
        label (g, "IN at rest (mono)", x - 10, barTop + 256, 106);
        x += 100;
    }
    {
        Rig hold;
        // A louder reading first, then 12 updates of much quieter values, so the drawn meter shows
        // what remains of the first reading after 12 updates.
        hold.stereo (gain (-3.0f), gain (-10.0f), gain (-9.0f), gain (-16.0f), 0, 0);
        hold.tick();
        hold.stereo (gain (-30.0f), gain (-34.0f), gain (-36.0f), gain (-40.0f), 0, 0);
        hold.tick (12);
        paintAt (g, hold.inMeter, x, barTop);
        label (g, "IN stereo, holds -3 / -10 after 12 ticks", x - 10, barTop + 256, 106);
        x += 100;

        Rig low;
        // The output peak becomes gain(-30) * 0.7, which is about -33.1 dB, matching the label.
        low.mono (gain (-30.0f), gain (-38.0f), 0);
        low.tick (30);
        paintAt (g, low.outMeter, x, barTop);
        label (g, "OUT mono, hold -33 (green)", x - 10, barTop + 256, 106);
        x += 100;
    }
    {
        Rig clip;
        // A left peak of 1.3 is about +2.3 dB, above full scale.
        clip.stereo (1.3f, gain (-1.0f), gain (-4.0f), gain (-6.0f), 0, 0);
        clip.tick (20);
        paintAt (g, clip.inMeter, x, barTop);
        label (g, "IN clipping left (lamp latched)", x - 10, barTop + 256, 106);
        x += 100;
    }
    {
        Rig gr;
        gr.tick();
        paintAt (g, gr.grMeter, x, barTop);
        label (g, "GR at rest", x - 10, barTop + 256, 106);
        x += 100;

        // Reuses the same GR rig and meter after its first paint, now with 10 dB of reduction.
        gr.mono (0, 0, 10.0f);
        gr.tick();
        paintAt (g, gr.grMeter, x, barTop);
        label (g, "GR 10 dB (half)", x - 10, barTop + 256, 106);
        x += 100;

        Rig two;
        two.stereo (0, 0, 0, 0, 0.06f, 25.0f);
        two.tick();
        paintAt (g, two.grMeter, x, barTop);
        label (g, "GR stereo 0.06 / 25 dB", x - 10, barTop + 256, 106);
        x += 100;

        two.stereo (0, 0, 0, 0, 0.05f, 4.5f);
        // The link parameter is raised before the update so this tick reads the linked setting.
        two.host.setRaw ("compLink", 1.0f);
        two.tick();
        paintAt (g, two.grMeter, x, barTop);
        label (g, "GR 0.05 dB, linked", x - 10, barTop + 256, 106);
    }

    //==========================================================================
    heading (g, "ANALOG VU (187 x 100 mono, 187 x 200 stereo): needle at -20, 0, +3 VU; lamp on and off; each source", 20, 380);
    const int vuTop = 410;
    x = 20;

    const auto vuAt = [&] (float vuValue, bool lamp, int source, const juce::String& text)
    {
        Rig r;
        // A raw bypass of 0 means the lamp is on; 1 turns it off.
        r.host.setRaw ("bypass", lamp ? 0.0f : 1.0f);
        r.host.setRaw ("vuSource", (float) source);
        const float calibration = -18.0f;
        if (source == 2)
            r.mono (0, 0, -vuValue);
        else
            r.mono (0, gain (calibration + vuValue) / (source == 1 ? 0.7f : 1.0f), 0);
        r.tick (60);
        paintAt (g, r.vu, x, vuTop);
        label (g, text, x, vuTop + 104, 187);
        // Six VUs at 200 px spacing end at 1207.
        x += 200;
    };

    vuAt (-20.0f, true, 0, "IN -20 VU, lamp on");
    vuAt (0.0f, true, 0, "IN 0 VU, lamp on");
    vuAt (3.0f, true, 0, "IN +3 VU, lamp on");
    vuAt (-7.0f, false, 1, "OUT -7 VU, lamp off");
    vuAt (-10.0f, true, 2, "GR 10 dB, lamp on");
    vuAt (0.0f, false, 2, "GR 0 dB, lamp off");

    {
        const int top = vuTop + 140;
        x = 20;

        for (const auto& [source, lamp, text] : { std::tuple { 0, true, "stereo IN, lamp on" },
                                                  std::tuple { 1, false, "stereo OUT, lamp off" },
                                                  std::tuple { 2, true, "stereo GR 3 / 12 dB" } })
        {
            // Stereo rigs use the 200 px tall VU; all three get the same readings and differ only
            // in source and lamp.
            Rig r (200);
            r.host.setRaw ("bypass", lamp ? 0.0f : 1.0f);
            r.host.setRaw ("vuSource", (float) source);
            r.stereo (0, 0, gain (-18.0f), gain (-24.0f), 3.0f, 12.0f);
            r.tick (60);
            paintAt (g, r.vu, x, top);
            label (g, text, x, top + 204, 187);
            x += 200;
        }

        // A source change as the editor makes it, after the windows were drawn once.
        Rig changed;
        changed.mono (0, gain (-18.0f), 0);
        changed.tick (60);
        {
            // The scratch paint is discarded; it only makes sure the VU has been painted once
            // before its source changes.
            juce::Image scratch (juce::Image::ARGB, 200, 120, true);
            juce::Graphics sg (scratch);
            changed.vu.paintEntireComponent (sg, false);
        }
        // Switches to the OUT source after that paint and applies 60 more updates before the
        // visible paint.
        changed.host.setRaw ("vuSource", 1.0f);
        changed.tick (60);
        paintAt (g, changed.vu, x, top);
        label (g, "mono, source switched IN -> OUT after a paint", x, top + 104, 187);
    }

    //==========================================================================
    heading (g, "VECTOR FACES (VU images removed from the image cache)", 20, 790);
    {
        {
            // Only the bezel entry is replaced by an empty image, under the cache's lock; the
            // entry is erased again at the end of this block so the empty image does not stay in
            // the cache.
            const std::lock_guard<std::mutex> guard (cache->imagesLock);
            cache->images["vu_bezel_real.png"] = juce::Image();
        }

        x = 20;
        const int top = 820;

        for (const auto& [vuValue, source, text] : { std::tuple { 0.0f, 0, "mono 0 VU" },
                                                     std::tuple { -25.0f, 0, "mono at the left stop" },
                                                     std::tuple { -5.0f, 2, "mono GR 5 dB" } })
        {
            Rig r;
            r.host.setRaw ("vuSource", (float) source);
            if (source == 2)
                r.mono (0, 0, -vuValue);
            else
                r.mono (0, gain (-18.0f + vuValue), 0);
            r.tick (60);
            paintAt (g, r.vu, x, top);
            label (g, text, x, top + 104, 187);
            x += 200;
        }

        Rig r (200);
        // RMS of -18 and -15 dB sit 0 and 3 dB above the -18 dB calibration used throughout.
        r.stereo (0, 0, gain (-18.0f), gain (-15.0f), 0, 0);
        r.tick (60);
        paintAt (g, r.vu, x, top);
        label (g, "stereo 0 VU / +3 VU", x, top + 204, 187);

        const std::lock_guard<std::mutex> guard (cache->imagesLock);
        cache->images.erase ("vu_bezel_real.png");
    }

    //==========================================================================
    heading (g, "GAIN-REDUCTION HISTORY (356 x 252): idle, busy", 820, 790);
    {
        // The idle display gets a fresh record with no readings and 90 timer updates.
        GRHistoryDisplay idle (std::make_shared<MeterState>());
        idle.setSize (356, 252);
        for (int i = 0; i < 90; ++i)
            idle.timerCallback();
        paintAt (g, idle, 820, 820);
        label (g, "idle", 820, 1074, 356);

        auto state = makeMeterState();
        GRHistoryDisplay busy (state);
        busy.setSize (356, 252);
        for (int i = 0; i < 90; ++i)
        {
            const float phase = (float) i / 90.0f;
            // Level swings between 0.05 and 0.45 over about two cycles; reduction is its dB above
            // 0.1, clamped at 0, so 0.45 gives about 13 dB and anything up to 0.1 gives 0. After
            // update 60 it is cut to a fifth.
            const float level = 0.25f + 0.2f * std::sin (phase * 12.0f);
            const float gr = juce::jmax (0.0f, 20.0f * std::log10 (level / 0.1f)) * (i > 60 ? 0.2f : 1.0f);
            // Each update stores a new reduction and level pair before the display's timer reads
            // it, standing in for the audio side.
            MeterPairs::store (state->grHistoryPair, gr, level);
            busy.timerCallback();
        }
        paintAt (g, busy, 1180, 820);
        label (g, "busy: " + busy.getValueText(), 1180, 1074, 356);
    }

    return image;
}

// The VU alone, large enough to judge the needle against the print and the shadow.
juce::Image renderVuDetail (ConsoleLookAndFeel&, float scale)
{
    const auto cache = getSharedFilmstripCache();
    juce::Image image (juce::Image::ARGB, juce::roundToInt (800 * scale), juce::roundToInt (250 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (juce::Colour (0xff101114));

    // Two rows of four VUs at 197 px spacing end at 788, inside the 800 px width.
    int x = 10;
    for (const auto& [vuValue, lamp, text] : { std::tuple { -20.0f, true, "-20 VU" }, std::tuple { -10.0f, true, "-10 VU" },
                                               std::tuple { 0.0f, true, "0 VU" }, std::tuple { 3.0f, true, "+3 VU" } })
    {
        Rig r;
        r.host.setRaw ("bypass", lamp ? 0.0f : 1.0f);
        r.mono (0, gain (-18.0f + vuValue), 0);
        r.tick (60);
        paintAt (g, r.vu, x, 10);
        label (g, text, x, 114, 187);
        x += 197;
    }

    x = 10;
    for (const auto& [vuValue, lamp, text] : { std::tuple { -7.0f, false, "-7 VU, lamp off" }, std::tuple { -3.0f, true, "-3 VU" },
                                               std::tuple { 1.0f, true, "+1 VU" }, std::tuple { 2.0f, false, "+2 VU, lamp off" } })
    {
        Rig r;
        r.host.setRaw ("bypass", lamp ? 0.0f : 1.0f);
        r.mono (0, gain (-18.0f + vuValue), 0);
        r.tick (60);
        paintAt (g, r.vu, x, 135);
        // Labels sit 102 px under the second row, 2 px higher than the 104 px used for the first
        // row.
        label (g, text, x, 239 - 2, 187);
        x += 197;
    }

    return image;
}

const GalleryPageRegistration metersPage ("meters", renderMeters);
const GalleryPageRegistration vuDetailPage ("meters_vu", renderVuDetail);
} // namespace
