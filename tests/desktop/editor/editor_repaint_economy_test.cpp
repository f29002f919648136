// What the open editor repaints and what it costs: the rack displays draw their own background
// and frame shading, the editor and page leave their areas out, and nothing repaints that did not
// change. The pixels must be those of a plain paint.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/EditorRig.h"
#include "tests/support/RepaintRecorder.h"
#include "tests/support/TempPng.h"
#include "widgets/meters/DisplayBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A drum-like programme: a decaying low tone, a steady tone and a little noise.
void processProgramme (MeridanChannelProcessor& p, int channels, int blocks, int& position, bool silent)
{
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int block = 0; block < blocks; ++block, ++position)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double t = (position * 512 + i) / 48000.0;
            const float s = silent ? 0.0f
                                   : (float) (0.55 * std::exp (-12.0 * std::fmod (t, 0.5)) * std::sin (6.2831853 * 62.0 * t)
                                              + 0.12 * std::sin (6.2831853 * 440.0 * t) + 0.05 * (random.nextFloat() - 0.5f));
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, ch == 0 ? s : 0.9f * s);
        }
        p.processBlock (buffer, midi);
    }
}

// One tick of everything the editor's and the displays' timers do.
void tickAll (MeridanChannelEditor& editor)
{
    editor.timerCallback();
    editor.getPage().eqCurve.timerCallback();
    editor.getPage().grHistory.timerCallback();
}

struct Difference
{
    int largest = 0;
    int pixels = 0;
    juce::Rectangle<int> where; // of the pixels more than one step apart
};

std::ostream& operator<< (std::ostream& out, const Difference& d)
{
    return out << d.pixels << " pixels differ, within " << d.where.toString();
}

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    if (a.getBounds() != b.getBounds())
        return { 256, a.getWidth() * a.getHeight(), a.getBounds() };

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto* p = pa.getPixelPointer (x, y);
            const auto* q = pb.getPixelPointer (x, y);
            int most = 0;
            for (int c = 0; c < pa.pixelStride; ++c)
                most = std::max (most, std::abs ((int) p[c] - (int) q[c]));
            d.largest = std::max (d.largest, most);
            if (most > 1)
            {
                ++d.pixels;
                d.where = d.where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.where.getUnion ({ x, y, 1, 1 });
            }
        }

    return d;
}

// The children that paint their own areas, in the editor's coordinates.
juce::RectangleList<int> coveredAreas (MeridanChannelEditor& editor)
{
    auto& page = editor.getPage();
    juce::RectangleList<int> areas;
    for (auto* c : { (juce::Component*) &page.eqCurve, (juce::Component*) &page.grHistory, (juce::Component*) &page.inMeter,
                     (juce::Component*) &page.grMeter, (juce::Component*) &page.outMeter })
        if (c->isVisible())
            areas.add (editor.getLocalArea (c, c->getLocalBounds().toFloat()).getSmallestIntegerContainer());
    for (auto& layer : page.vu->layers)
        if (layer != nullptr && layer->isVisible())
            areas.add (editor.getLocalArea (layer.get(), layer->getLocalBounds().toFloat()).getSmallestIntegerContainer());
    return areas;
}

struct BackdropsOn
{
    ~BackdropsOn() { DisplayBackdrop::setEnabled (true); }
};
} // namespace

class EditorRepaintEconomy : public EditorTestSuite
{
};

// The whole editor with the same meter state, painted the plain way (every component beneath a
// display paints, the page shades the rack over it) and the economical way (whole paints, and a
// repaint of the displays and needle windows alone over a frame whose covered areas hold
// garbage): equal within one step per channel.
TEST_F (EditorRepaintEconomy, EconomicalPaintsGiveThePixelsOfAPlainPaint)
{
    const BackdropsOn restore;

    for (const int channels : { 1, 2 })
        for (const bool silent : { true, false })
        {
            EditorRig rig (channels);
            rig.set ("compOn", 1.0f);
            rig.set ("compThresh", -24.0f);
            rig.set ("lfGain", 3.0f);
            rig.set ("hfGain", 4.0f);
            rig.set ("bloomMode", 1.0f);
            int position = 0;

            for (const bool compact : { false, true })
                for (const int scale : { 100, 200 })
                {
                    const auto name = juce::String (channels == 1 ? "mono" : "stereo") + (silent ? "_silence" : "_programme")
                                      + (compact ? "_compact_" : "_full_") + juce::String (scale);
                    SCOPED_TRACE (name.toStdString());

                    rig.editor.reset();
                    rig.processor.uiScalePct = scale;
                    rig.processor.compactView = compact;
                    rig.editor = std::make_unique<MeridanChannelEditor> (rig.processor);
                    for (int tick = 0; tick < 40; ++tick)
                    {
                        processProgramme (rig.processor, channels, 3, position, silent);
                        tickAll (*rig.editor);
                    }

                    DisplayBackdrop::setEnabled (false);
                    const auto plain = rig.render();

                    DisplayBackdrop::setEnabled (true);
                    rig.render(); // the backdrops are made on a display's second paint
                    const auto whole = rig.render();
                    EXPECT_EQ (rig.page().eqCurve.backdrop.coversItsBounds(), ! compact);
                    EXPECT_EQ (rig.page().outMeter.backdrop.coversItsBounds(), ! compact);

                    auto partial = plain.createCopy();
                    {
                        juce::Graphics g (partial);
                        g.reduceClipRegion (coveredAreas (*rig.editor));
                        g.fillAll (juce::Colours::magenta);
                        rig.editor->paintEntireComponent (g, true);
                    }

                    const auto wholeDiff = compare (plain, whole);
                    const auto partialDiff = compare (plain, partial);
                    EXPECT_LE (wholeDiff.largest, 1) << wholeDiff;
                    EXPECT_LE (partialDiff.largest, 1) << partialDiff;
                    if (wholeDiff.largest > 1 || partialDiff.largest > 1)
                    {
                        saveTempPng (plain, "economy_" + name + "_plain");
                        saveTempPng (whole, "economy_" + name + "_whole");
                        saveTempPng (partial, "economy_" + name + "_partial");
                    }
                }
        }
}

// Tick after tick, a frame repainted only where the editor's and the displays' timers asked (the
// rest of it left from the frame before, the asked-for areas first filled with garbage) equals a
// whole paint of the new state: every pixel that changed lies in an area that was repainted, and
// what paints beneath and around the repainted areas skips nothing it should draw there. Also at
// 150 %, where the displays sit between device pixels and the page paints beneath them; there the
// window's renderer shades a path that runs past a repaint's right side a step apart in the
// repaint's last column (as it does for any partial repaint), so two steps are allowed.
TEST_F (EditorRepaintEconomy, RepaintedAreasHoldEveryChangedPixel)
{
    for (const int channels : { 1, 2 })
        for (const int scale : { 100, 150, 200 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (scale) + " %");
            EditorRig rig (channels);
            rig.set ("compOn", 1.0f);
            rig.set ("compThresh", -30.0f);
            rig.set ("bloomMode", 1.0f);
            rig.editor.reset();
            rig.processor.uiScalePct = scale;
            rig.editor = std::make_unique<MeridanChannelEditor> (rig.processor);

            juce::Component holder;
            RepaintRecorder* recorder = new RepaintRecorder();
            holder.setCachedComponentImage (recorder);
            holder.setSize (rig.editor->getWidth(), rig.editor->getHeight());
            holder.addAndMakeVisible (*rig.editor);
            holder.setVisible (true);

            int position = 0;
            for (int tick = 0; tick < 30; ++tick)
            {
                processProgramme (rig.processor, channels, 3, position, false);
                tickAll (*rig.editor);
            }
            rig.render(); // the backdrops are made on a display's second paint
            rig.render();

            // The tick after a display's first paint at a scale repaints it whole: at 150 % the
            // window's renderer shades the column along a component's right edge a step apart
            // then, whoever asks for the repaint. The test is about the ticks that follow.
            processProgramme (rig.processor, channels, 3, position, false);
            tickAll (*rig.editor);
            auto frame = rig.render();

            // Programme, then silence while the meters fall and the history scrolls out.
            for (int tick = 0; tick < 24; ++tick)
            {
                SCOPED_TRACE (tick);
                processProgramme (rig.processor, channels, 3, position, tick >= 14);
                recorder->clear();
                tickAll (*rig.editor);
                ASSERT_FALSE (recorder->everything);

                auto partial = frame.createCopy();
                {
                    juce::Graphics g (partial);
                    g.reduceClipRegion (recorder->areas);
                    g.fillAll (juce::Colours::magenta);
                    rig.editor->paintEntireComponent (g, true);
                }
                frame = rig.render();

                const auto diff = compare (frame, partial);
                const int allowed = scale == 150 ? 2 : 1;
                EXPECT_LE (diff.largest, allowed) << diff;
                if (diff.largest > allowed)
                {
                    saveTempPng (frame, "economy_areas_whole");
                    saveTempPng (partial, "economy_areas_partial");
                    break;
                }
            }

            holder.removeChildComponent (rig.editor.get());
            holder.setCachedComponentImage (nullptr);
        }
}

namespace
{
struct PaintCounts
{
    int curve, history, in, gr, out;
};

PaintCounts paintsOf (ChannelPage& page)
{
    return { page.eqCurve.getPaintCount(), page.grHistory.getPaintCount(), page.inMeter.getPaintCount(),
             page.grMeter.getPaintCount(), page.outMeter.getPaintCount() };
}

// Runs the message loop for the given time while the host plays.
void play (MeridanChannelProcessor& processor, double seconds, int& position, bool silent)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    double nextBlock = start;

    while (juce::Time::getMillisecondCounterHiRes() < start + 1000.0 * seconds)
    {
        while (juce::Time::getMillisecondCounterHiRes() >= nextBlock)
        {
            processProgramme (processor, 2, 1, position, silent);
            nextBlock += 512.0 / 48.0;
        }
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }
}
} // namespace

// In a real window: over a second of silence no rack display repaints once the meters have come
// to rest; with programme the displays whose values move repaint every tick or so, and the
// gain-reduction meter, whose value stays at 0 with the compressor off, does not follow them (the
// window may still repaint it now and then, as it does any component).
TEST_F (EditorRepaintEconomy, OnlyDisplaysWhoseValuesChangedRepaint)
{
    for (const int scale : { 100, 200 })
    {
        SCOPED_TRACE (scale);
        EditorRig rig (2);
        rig.set ("compOn", 0.0f);
        rig.editor.reset();
        rig.processor.uiScalePct = scale;
        rig.editor = std::make_unique<MeridanChannelEditor> (rig.processor);
        auto& page = rig.page();
        rig.editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        rig.editor->setVisible (true);

        int position = 0;
        play (rig.processor, 2.0, position, true);
        const auto settled = paintsOf (page);
        EXPECT_GT (settled.curve, 0);
        EXPECT_GT (settled.out, 0);

        play (rig.processor, 1.0, position, true);
        const auto silence = paintsOf (page);
        EXPECT_EQ (silence.curve, settled.curve);
        EXPECT_EQ (silence.history, settled.history);
        EXPECT_EQ (silence.in, settled.in);
        EXPECT_EQ (silence.gr, settled.gr);
        EXPECT_EQ (silence.out, settled.out);

        play (rig.processor, 1.0, position, false);
        const auto programme = paintsOf (page);
        EXPECT_GT (programme.curve - silence.curve, 10);
        EXPECT_GT (programme.history - silence.history, 10);
        EXPECT_GT (programme.in - silence.in, 10);
        EXPECT_GT (programme.out - silence.out, 10);
        EXPECT_LE (programme.gr - silence.gr, 2);

        rig.editor->removeFromDesktop();
    }
}
