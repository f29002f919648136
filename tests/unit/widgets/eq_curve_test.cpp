// The equaliser curve display against the processor's own response, its redesign discipline, the
// spectra it computes from the meter rings, and the mouse on its handles.

#include "engine/ChannelTolerance.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/SyntheticMouse.h"
#include "tests/unit/eq/eq_test_support.h"
#include "tests/unit/widgets/widget_test_support.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace WidgetTest;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// The processor's response at 48 kHz for the settings: the impulse response over the one of the
// same channel with the equaliser and both filters off, so the channel's output offset cancels.
EqTest::EqMeasurement measureProcessor (const Settings& settings)
{
    // Channel 1 is the default when the settings name no "tmtChannel"; if they name it more than
    // once, the last value wins, matching the order in which the loop below applies the settings.
    float channel = 1.0f;
    for (const auto& s : settings)
        if (juce::String (s.first) == "tmtChannel")
            channel = s.second;

    // Slot 0 holds the reference run (equaliser off) and slot 1 the run with every setting
    // applied. The measurement divides the second by the first.
    std::vector<float> responses[2];
    for (int withCurve = 0; withCurve < 2; ++withCurve)
    {
        // Each pass builds a fresh rig, so nothing from the first run's parameters or filter state
        // leaks into the second.
        ProcessorRig rig;
        if (withCurve == 1)
            for (const auto& s : settings)
                rig.set (s.first, s.second);
        else
        {
            // The reference keeps the same channel as the measured run so that the channel's own
            // output offset appears in both and cancels in the ratio. Only the equaliser is
            // switched off here.
            rig.set ("tmtChannel", channel);
            rig.set ("eqOn", 0.0f);
        }
        // Both runs are prepared at 48 kHz, the same rate passed to EqMeasurement below, so the
        // measured frequencies line up with the impulse responses.
        rig.prepare (48000.0);
        responses[withCurve] = EqTest::impulseResponse (rig, 0.5);
    }
    // The first response is the numerator and the reference the denominator: db(hz) is the curve's
    // gain relative to the same channel with the equaliser off.
    return EqTest::EqMeasurement (responses[1], responses[0], 48000.0);
}

std::vector<float> testFrequencies()
{
    std::vector<float> f;
    // Gives 33 log-spaced points from 30 Hz (i = 0) to 19000 Hz (i = 32). The middle point, i =
    // 16, is sqrt(30 × 19000) ≈ 755 Hz.
    for (int i = 0; i <= 32; ++i)
        f.push_back (30.0f * std::pow (19000.0f / 30.0f, (float) i / 32.0f));
    return f;
}

// Vertical centre of the curve's stroke in a rendered column (image pixels), or -1 when the column
// holds none of it.
float strokeCentreInColumn (const juce::Image& image, int column)
{
    // The result is a weighted centroid: each row's centre is weighted by how strongly that pixel
    // looks like the stroke.
    double sum = 0.0, weight = 0.0;
    const auto accent = ConsolePalette::accent;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (column, y);
        // Coverage of the stroke: the accent's green lead over red, less what the translucent
        // fill gives; grey grid lines and labels have none.
        const double lead = (double) c.getGreen() - (double) c.getRed();
        // A green lead of 15 or less gives zero weight, and a pixel with the accent's full lead
        // gives weight 1. A pixel whose lead lies halfway between 15 and the accent's lead gets
        // 0.5.
        const double w = (lead - 15.0) / ((double) accent.getGreen() - (double) accent.getRed() - 15.0);
        // The 0.3 threshold drops faint antialiased fringes and fill pixels that would otherwise
        // pull the centroid off the stroke.
        if (w > 0.3)
        {
            sum += w * (y + 0.5); // pixel centre
            weight += w;
        }
    }
    // -1 marks a column with no stroke. The caller turns it into a drawn position far outside the
    // 1 px tolerance, so the assertion fails rather than passing silently.
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}

void fillSine (MeterState& meters, double sampleRate, double hz, float amplitude, int samples)
{
    // The rate is stored before any samples are written, so the display converts bins to hertz at
    // the same rate that generated the tone.
    meters.sampleRate = sampleRate;
    // The phase starts at zero and follows the sample index. The samples go through
    // MeterRing::append, so the ring's write index advances exactly as it would for processor
    // output.
    for (int i = 0; i < samples; ++i)
        MeterRing::append (meters.outputScope, meters.outputScopeIndex,
                           amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));
}

int peakBin (const float* spectrum)
{
    // std::max_element returns the first of equal maxima, so ties resolve to the lowest bin.
    return (int) (std::max_element (spectrum, spectrum + ScopeAnalyser::numBins) - spectrum);
}
} // namespace

//==============================================================================
TEST (EqCurve, EqualsTheProcessorsResponseAndIsDrawnWhereItIs)
{
    // Six cases that cover boosts and cuts, both "Hi" frequency switches, both filters, several
    // channels, and one case with the equaliser off while lfGain is still set.
    const Settings cases[] = {
        { { "lfGain", 6.0f }, { "mfGain", -4.5f }, { "mfFreq", 1200.0f }, { "hfGain", 3.0f } },
        { { "lfGain", -9.0f }, { "lfFreqHi", 1.0f }, { "hfGain", 8.0f }, { "hfFreqHi", 1.0f }, { "tmtChannel", 37.0f } },
        { { "mfGain", 12.0f }, { "mfFreq", 220.0f }, { "hpfFreq", 90.0f }, { "tmtChannel", 72.0f } },
        { { "mfGain", -12.0f }, { "mfFreq", 7000.0f }, { "lpfFreq", 6000.0f }, { "lfGain", 3.0f }, { "tmtChannel", 37.0f } },
        { { "hpfFreq", 180.0f }, { "lpfFreq", 2500.0f }, { "eqOn", 0.0f }, { "lfGain", 12.0f } },
        { { "lfGain", 12.0f }, { "hfGain", -12.0f }, { "mfGain", 5.0f }, { "mfFreq", 3300.0f }, { "hpfFreq", 40.0f },
          { "lpfFreq", 15000.0f }, { "tmtChannel", 72.0f } },
    };

    // The settings are joined into a trace string so that a failure names the case it came from.
    for (const auto& settings : cases)
    {
        juce::String name;
        for (const auto& s : settings)
            name << s.first << "=" << s.second << " ";
        SCOPED_TRACE (name);

        // The display reads its own processor, separate from the rigs that measureProcessor
        // builds, so the curve is computed purely from parameter values.
        MeridanChannelProcessor processor;
        for (const auto& s : settings)
            setPlain (processor.apvts, s.first, s.second);
        EQCurveDisplay display (processor.apvts, nullptr);
        display.setSize (420, 200);

        const auto measured = measureProcessor (settings);
        for (const float hz : testFrequencies())
        {
            const double expected = measured.db (hz);
            // Only frequencies where the measured response is above -40 dB are compared.
            if (expected > -40.0)
            {
                // The curve must agree with the processor's measured response to within 0.1 dB at
                // every compared frequency.
                EXPECT_NEAR (display.getResponseDb (hz), expected, 0.1) << hz << " Hz";
            }
        }

        // The drawn stroke lies within 1 px of the response, away from the handles.
        for (const float scale : { 1.0f, 2.0f })
        {
            // The curve is rendered at scale 1 and scale 2 to check stroke placement at both pixel
            // densities.
            const auto image = render (display, scale);
            int checked = 0;
            // Sample columns step every 23 px across the plot, staying 4 px inside each edge. The
            // plot's left edge is at x = 28 in component coordinates, so j = 4 gives x = 32.
            for (int j = 4; j < (int) display.getPlotWidth() - 4; j += 23)
            {
                const float x = 28.0f + (float) j;
                bool nearHandle = false;
                // Columns within 8 px horizontally of any of the three handles are skipped,
                // because a handle drawn there would shift the centroid.
                for (int band = 1; band <= 3; ++band)
                    nearHandle = nearHandle || std::abs (display.getHandlePosition (band).x - x) < 8.0f;
                const float db = display.getResponseDb (display.frequencyForX (x));
                // Columns where the stroke runs steeply are wide; keep to where it is readable.
                const float slope = std::abs (display.getResponseDb (display.frequencyForX (x + 1.0f))
                                              - display.getResponseDb (display.frequencyForX (x - 1.0f)));
                // Columns are skipped near a handle, where the response is within 0.5 dB of the
                // plot's ±12 dB limits, or where the response changes by more than 0.6 dB over 2
                // px.
                if (nearHandle || std::abs (db) >= 11.5f || slope > 0.6f)
                    continue;

                // The image column starting at x shows the path between the points at x and x + 1.
                const int column = (int) std::floor ((x + (float) margin) * scale);
                // The column's centre lies half an image pixel to the right of x, which is 0.5 /
                // scale in component units. That gives t = 0.5 at scale 1 and t = 0.25 at scale 2
                // along the segment to x + 1.
                const float t = 0.5f / scale;
                const float next = display.yForCurveDb (display.getResponseDb (display.frequencyForX (x + 1.0f)));
                const float expected = (1.0f - t) * display.yForCurveDb (db) + t * next;
                // The centroid is converted back from image pixels to component coordinates so it
                // can be compared with yForCurveDb.
                const float drawn = strokeCentreInColumn (image, column) / scale - (float) margin;
                EXPECT_NEAR (drawn, expected, 1.0f) << "x " << x << " at " << scale;
                ++checked;
            }
            // More than four columns must survive the filters, so the skip rules cannot leave a
            // case with nothing checked.
            EXPECT_GT (checked, 4);
        }
    }
}

TEST (EqCurve, FlatForEveryChannelWithGainsAtZeroAndTheSameAtEveryMeterRate)
{
    MeridanChannelProcessor processor;
    auto meters = makeMeterState();
    EQCurveDisplay display (processor.apvts, meters);
    display.setSize (420, 200);

    // All 72 channels must be flat to within 1e-4 dB when every gain is at zero.
    for (int channel = 1; channel <= 72; ++channel)
    {
        setPlain (processor.apvts, "tmtChannel", (float) channel);
        for (const float hz : testFrequencies())
            ASSERT_NEAR (display.getResponseDb (hz), 0.0f, 1.0e-4f) << "channel " << channel << ", " << hz << " Hz";
    }

    setPlain (processor.apvts, "mfGain", 7.0f);
    setPlain (processor.apvts, "hpfFreq", 60.0f);
    std::vector<float> at48;
    for (const float hz : testFrequencies())
        at48.push_back (display.getResponseDb (hz));

    // Changing the meters' sample rate must leave the curve bit-for-bit unchanged. EXPECT_EQ, not
    // NEAR, means the curve may not depend on the meter rate at all.
    for (const double rate : { 44100.0, 96000.0 })
    {
        meters->sampleRate = rate;
        for (size_t i = 0; i < at48.size(); ++i)
            EXPECT_EQ (display.getResponseDb (testFrequencies()[i]), at48[i]) << rate;
    }
}

TEST (EqCurve, RedesignsOncePerChangedInputAndNeverForRepeatedReads)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    EQCurveDisplay display (tree, nullptr);
    display.setSize (420, 200);
    // The image is larger than the 420×200 component, so the whole component fits inside it.
    juce::Image image (juce::Image::ARGB, 440, 220, true);

    // Two paints, a hit test and a mouse move are all reads of the curve. None of them may trigger
    // a design beyond the one that the first changed input requires.
    const auto paintTwice = [&] {
        for (int i = 0; i < 2; ++i)
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
        }
        display.hitTestBand ({ 100.0f, 100.0f });
        display.mouseMove (SyntheticMouse::at (display, { 120.0f, 90.0f }));
    };

    paintTwice();
    const auto designs = display.getDesignCount();
    // The first paint designs exactly once, even though it paints twice and then hit-tests.
    EXPECT_EQ (designs, 1u);
    paintTwice();
    EXPECT_EQ (display.getDesignCount(), designs);

    const std::pair<const char*, float> changes[] = { { "lfGain", 2.0f },   { "mfFreq", 2000.0f }, { "mfGain", -3.0f },
                                                      { "hfGain", 4.0f },   { "hpfFreq", 50.0f },  { "lpfFreq", 9000.0f },
                                                      { "tmtChannel", 5.0f }, { "eqOn", 0.0f },  { "lfFreqHi", 1.0f },
                                                      { "hfFreqHi", 1.0f } };
    // Each of the ten curve inputs, changed on its own, must cost exactly one redesign, however
    // many reads follow.
    for (const auto& [id, value] : changes)
    {
        const auto before = display.getDesignCount();
        setPlain (tree, id, value);
        paintTwice();
        EXPECT_EQ (display.getDesignCount(), before + 1) << id;
    }

    // A parameter that is not one of the ten, and a raw value that is not finite, redesign nothing.
    auto before = display.getDesignCount();
    // outputGain is not a curve input, and a NaN in compThresh must not disturb the curve either.
    setPlain (tree, "outputGain", -6.0f);
    storeRaw (tree, "compThresh", std::numeric_limits<float>::quiet_NaN());
    paintTwice();
    EXPECT_EQ (display.getDesignCount(), before);

    // The inputs are first returned to their defaults, so the defaults' design is the current one
    // before the non-finite values arrive.
    setPlain (tree, "eqOn", 1.0f);
    setPlain (tree, "tmtChannel", 1.0f);
    setPlain (tree, "lfGain", 0.0f);
    const float atDefaults = display.getResponseDb (100.0f);
    before = display.getDesignCount();
    storeRaw (tree, "tmtChannel", std::numeric_limits<float>::quiet_NaN());
    // NaN in tmtChannel and infinity in lfGain must read as their defaults. Because those are what
    // is already designed, the count and the response stay put.
    storeRaw (tree, "lfGain", std::numeric_limits<float>::infinity());
    paintTwice();
    paintTwice();
    EXPECT_EQ (display.getDesignCount(), before) << "non-finite values read as the defaults, already designed";
    EXPECT_EQ (display.getResponseDb (100.0f), atDefaults);
}

//==============================================================================
TEST (EqCurveSpectra, SineLandsInItsBinAndIsDrawnAtItsFrequency)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        MeridanChannelProcessor processor;
        auto meters = makeMeterState();
        // 4096 samples of a full-scale 1 kHz tone at the rate under test.
        fillSine (*meters, rate, 1000.0, 1.0f, 4096);
        EQCurveDisplay display (processor.apvts, meters);
        display.setSize (420, 200);

        // Before any tick the display reports no spectrum, even though the ring is already full.
        EXPECT_FALSE (display.hasSpectrumYet());
        for (int tick = 0; tick < 15; ++tick)
            display.timerCallback();
        ASSERT_TRUE (display.hasSpectrumYet());

        const float* spectrum = display.getOutputSpectrumDb();
        const int peak = peakBin (spectrum);
        // The bin width is rate / 2048. At 48 kHz it is 23.4375 Hz, so 1 kHz falls between bins 42
        // and 43. At 96 kHz it is 46.875 Hz, so the tone falls between bins 21 and 22.
        const double binHz = rate / 2048.0;
        EXPECT_GE (peak, (int) std::floor (1000.0 / binHz));
        EXPECT_LE (peak, (int) std::ceil (1000.0 / binHz));
        // The full-scale tone must peak between -3 dB and +0.5 dB.
        EXPECT_GE (spectrum[peak], -3.0f);
        EXPECT_LE (spectrum[peak], 0.5f);

        // The highest drawn point of the spectrum is at the 1 kHz grid line.
        const auto best = WidgetTest::highestDrawnSpectrumPoint (display, spectrum);
        EXPECT_NEAR (best.x, display.xForFrequency (1000.0f), 3.0f);
        // The plot's top is at y = 12, so the highest drawn point must lie within 6% of the plot's
        // height below it.
        EXPECT_LT (best.y, 12.0f + 0.06f * display.getPlotHeight());
    }
}

TEST (EqCurveSpectra, SilenceStaysOnTheFloorAndBadSamplesStayFinite)
{
    MeridanChannelProcessor processor;
    auto meters = makeMeterState();
    meters->sampleRate = 48000.0;
    EQCurveDisplay display (processor.apvts, meters);
    display.setSize (420, 200);

    for (int tick = 0; tick < 20; ++tick)
        display.timerCallback();
    for (const auto* spectrum : { display.getOutputSpectrumDb(), display.getBloomSpectrumDb() })
        for (int k = 0; k < ScopeAnalyser::numBins; ++k)
        {
            // With no samples, every bin sits at the -100 dB floor, and that floor maps to the
            // plot's bottom, 12 + plotHeight.
            ASSERT_NEAR (spectrum[k], -100.0f, 1.0e-3f) << k;
            ASSERT_FLOAT_EQ (display.yForSpectrumDb (spectrum[k]), 12.0f + display.getPlotHeight());
        }

    // The values are NaN, +infinity, -infinity and the largest finite float. The largest finite
    // float is finite itself, but it can overflow once squared.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };
    // A full ring's worth is written, so the analyser reads nothing but these values. The output
    // ring cycles through all four bad values. The bloom ring gets a bad value every seventh
    // sample, taken from the first three: i = 0 gives NaN, 7 gives +inf, 14 gives -inf, and 21
    // gives NaN again.
    for (int i = 0; i < MeterState::ringSize; ++i)
    {
        MeterRing::append (meters->outputScope, meters->outputScopeIndex, bad[i % 4]);
        MeterRing::append (meters->bloomScope, meters->bloomScopeIndex, i % 7 == 0 ? bad[i % 3] : 0.1f);
    }
    for (int tick = 0; tick < 5; ++tick)
        display.timerCallback();
    for (const auto* spectrum : { display.getOutputSpectrumDb(), display.getBloomSpectrumDb() })
        for (int k = 0; k < ScopeAnalyser::numBins; ++k)
            ASSERT_TRUE (std::isfinite (spectrum[k])) << k;

    // And it paints.
    EXPECT_TRUE (render (display, 1.0f).isValid());
}

TEST (EqCurveSpectra, ReadsARealProcessorsRingsAndTicksWithoutAllocating)
{
    // 9600 samples at 48 kHz hold exactly 400 cycles of 2 kHz, so reading modulo the vector's size
    // wraps without a phase jump.
    std::vector<float> sine (9600);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * (double) i / 48000.0);

    MeridanChannelProcessor processor;
    // The two-in, two-out layout is set before prepareToPlay, so processBlock sees the same bus
    // configuration it was prepared for.
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Twenty 512-sample blocks (10240 samples) pass through the real processBlock, which fills its
    // meter rings as it runs.
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, sine[(size_t) (block * 512 + i) % sine.size()]);
        processor.processBlock (buffer, midi);
    }

    EQCurveDisplay display (processor.apvts, processor.meterState);
    display.setSize (420, 200);
    {
        // Allocations are counted only inside this scope, which covers the fifteen ticks that read
        // the rings and compute spectra.
        AllocationCounter::Scope counting;
        for (int tick = 0; tick < 15; ++tick)
            display.timerCallback();
        EXPECT_EQ (counting.count(), 0);
    }

    const float* spectrum = display.getOutputSpectrumDb();
    const int peak = peakBin (spectrum);
    // The peak must be within one bin (23.4375 Hz) of 2 kHz, and no more than 12 dB below full
    // scale.
    EXPECT_NEAR (peak * 48000.0 / 2048.0, 2000.0, 48000.0 / 2048.0);
    EXPECT_GT (spectrum[peak], -12.0f);

    // Without a MeterState a tick computes nothing, and nothing is drawn.
    EQCurveDisplay bare (processor.apvts, nullptr);
    // With no MeterState a tick has no rings to read, so no spectrum ever appears.
    bare.timerCallback();
    EXPECT_FALSE (bare.hasSpectrumYet());
}

//==============================================================================
class EqCurveMouse : public ::testing::Test
{
protected:
    EqCurveMouse()
    {
        display->setSize (420, 200);
    }

    juce::Point<float> handle (int band) { return display->getHandlePosition (band); }
    void down (juce::Point<float> p) { display->mouseDown (SyntheticMouse::at (*display, p)); }
    void drag (juce::Point<float> p) { display->mouseDrag (SyntheticMouse::at (*display, p)); }
    void up (juce::Point<float> p) { display->mouseUp (SyntheticMouse::at (*display, p)); }
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    MeridanChannelProcessor processor;
    // Members are built in order: the processor exists before the recorder and the display attach
    // to it. The display is destroyed first, so any gesture it ends on destruction is still
    // recorded.
    GestureRecorder recorder { processor };
    // The display is held by unique_ptr so that a test can destroy it mid-drag and check which
    // gestures it leaves open.
    std::unique_ptr<EQCurveDisplay> display = std::make_unique<EQCurveDisplay> (processor.apvts, nullptr);
};

TEST_F (EqCurveMouse, HitGeometryAndTies)
{
    const auto lf = handle (1);
    struct Case { juce::Point<float> offset; int expected; };
    // The hit area around a handle spans just under 22 px on each side horizontally and just under
    // 40 px vertically: 21.9 hits and 22 misses, 39.9 hits and 40 misses. The offset {5, -40}
    // misses on its vertical distance alone.
    const Case cases[] = { { { 0.0f, 0.0f }, 1 },    { { 21.9f, 0.0f }, 1 },  { { -21.9f, 0.0f }, 1 },
                           { { -22.0f, 0.0f }, 0 },  { { 0.0f, 39.9f }, 1 },  { { 0.0f, -39.9f }, 1 },
                           { { 0.0f, 40.0f }, 0 },   { { 5.0f, -40.0f }, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (display->hitTestBand (lf + c.offset), c.expected) << c.offset.toString();

    // LF at 150 Hz and MF near 220 Hz are about 21 px apart: the strictly nearer wins, a tie the
    // lower band. The MF frequency is chosen so that the midpoint is exact in floats.
    setPlain (processor.apvts, "lfFreqHi", 1.0f);
    float x1 = 0.0f, x2 = 0.0f, tie = 0.0f;
    bool exactTie = false;
    // mfFreq is swept in 0.1 Hz steps until the float midpoint between the two handles is exactly
    // equidistant from both. The loop stops at the first such frequency.
    for (float hz = 220.0f; hz < 230.0f && ! exactTie; hz += 0.1f)
    {
        setPlain (processor.apvts, "mfFreq", hz);
        x1 = handle (1).x;
        x2 = handle (2).x;
        tie = 0.5f * (x1 + x2);
        exactTie = tie - x1 == x2 - tie;
    }
    ASSERT_TRUE (exactTie);
    // Handles less than 44 px apart put the midpoint within 22 px of each, so both bands are hit
    // there and the tie rule decides.
    ASSERT_LT (x2 - x1, 44.0f);
    const float y = 0.5f * (handle (1).y + handle (2).y);

    // At the exact midpoint the lower band wins. One float step toward either handle makes that
    // handle strictly nearer, and it wins.
    EXPECT_EQ (display->hitTestBand ({ tie, y }), 1);
    EXPECT_EQ (display->hitTestBand ({ std::nextafter (tie, x2), y }), 2);
    EXPECT_EQ (display->hitTestBand ({ std::nextafter (tie, x1), y }), 1);

    // A plot of zero size has no handles.
    display->setSize (40, 40);
    // At 40×40 the press at the plot's top-left corner (28, 12) finds no handle.
    EXPECT_EQ (display->hitTestBand ({ 28.0f, 12.0f }), 0);
}

TEST_F (EqCurveMouse, DragHoldsOneGestureAndStopsAtTheLimits)
{
    const auto mf = handle (2);
    down (mf);
    EXPECT_EQ (display->getDragBand(), 2);
    EXPECT_EQ (recorder["mfGain"].begins, 1);
    EXPECT_EQ (recorder["mfFreq"].begins, 1);

    // Pointer positions beyond the plot clamp to the limits: above the plot gives +12 dB, below
    // gives -12 dB, left gives 220 Hz and right gives 7000 Hz.
    drag ({ mf.x, -50.0f });
    EXPECT_FLOAT_EQ (raw ("mfGain"), 12.0f);
    drag ({ mf.x, 400.0f });
    EXPECT_FLOAT_EQ (raw ("mfGain"), -12.0f);
    drag ({ -30.0f, 100.0f });
    EXPECT_FLOAT_EQ (raw ("mfFreq"), 220.0f);
    drag ({ 900.0f, 100.0f });
    EXPECT_FLOAT_EQ (raw ("mfFreq"), 7000.0f);
    // Halfway up is 0 dB; the gain snaps to 0.1 dB.
    drag ({ 200.0f, 12.0f + 0.5f * display->getPlotHeight() });
    EXPECT_NEAR (raw ("mfGain"), 0.0f, 1.0e-6f);
    drag ({ 200.0f, 12.0f + 0.3f * display->getPlotHeight() });
    // At 30% down, the gain must be a whole number of tenths of a decibel.
    EXPECT_NEAR (raw ("mfGain") * 10.0f, std::round (raw ("mfGain") * 10.0f), 1.0e-3f);
    // Every drag above ran inside the single gesture opened at mouseDown.
    EXPECT_EQ (recorder["mfGain"].openGestures(), 1);

    up ({ 200.0f, 50.0f });
    EXPECT_FALSE (recorder.anyGestureOpen());
    EXPECT_EQ (recorder["mfGain"].begins, 1);
    EXPECT_EQ (recorder["mfGain"].notificationsOutsideGesture, 0);
    EXPECT_EQ (recorder["mfFreq"].notificationsOutsideGesture, 0);

    // LF and HF drags move their gain only.
    recorder.clear();
    const auto hf = handle (3);
    down (hf);
    // The HF drag moves 100 px left and toward the top. Only hfGain changes and rises, and no
    // frequency is notified.
    drag ({ hf.x - 100.0f, 30.0f });
    up ({ hf.x - 100.0f, 30.0f });
    EXPECT_EQ (recorder["hfGain"].begins, 1);
    EXPECT_EQ (recorder["mfFreq"].notifications, 0);
    EXPECT_GT (raw ("hfGain"), 0.0f);
}

TEST_F (EqCurveMouse, DoubleClickRightButtonEqOffAndDestruction)
{
    // Double-click: the gain back to 0 dB in its own gesture, the frequency kept.
    setPlain (processor.apvts, "mfGain", 6.0f);
    setPlain (processor.apvts, "mfFreq", 3000.0f);
    recorder.clear();
    // The final argument gives a click count of 2, so this is a double-click on the MF handle.
    display->mouseDoubleClick (SyntheticMouse::at (*display, handle (2), {}, 2));
    EXPECT_FLOAT_EQ (raw ("mfGain"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("mfFreq"), 3000.0f);
    EXPECT_EQ (recorder["mfGain"].begins, 1);
    EXPECT_EQ (recorder["mfGain"].ends, 1);
    EXPECT_EQ (recorder["mfFreq"].notifications, 0);

    // The right button ends a held drag and starts none.
    recorder.clear();
    down (handle (1));
    EXPECT_EQ (recorder["lfGain"].openGestures(), 1);
    // A right-button press while a left drag is held closes the open gesture and opens none. The
    // drag that follows then changes nothing.
    display->mouseDown (SyntheticMouse::rightAt (*display, handle (1)));
    EXPECT_FALSE (recorder.anyGestureOpen());
    EXPECT_EQ (recorder.totalBegins(), 1);
    drag ({ handle (1).x, 0.0f });
    EXPECT_EQ (recorder.totalNotifications(), 0);

    // "eqOn" off: nothing to grab or reset.
    setPlain (processor.apvts, "eqOn", 0.0f);
    setPlain (processor.apvts, "lfGain", 5.0f);
    recorder.clear();
    // With the equaliser off, hovering a handle shows the normal cursor, and no press, drag, up or
    // double-click begins a gesture or changes lfGain.
    display->mouseMove (SyntheticMouse::at (*display, handle (1)));
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::NormalCursor);
    down (handle (1));
    drag ({ handle (1).x, 0.0f });
    up ({ handle (1).x, 0.0f });
    display->mouseDoubleClick (SyntheticMouse::at (*display, handle (1), {}, 2));
    EXPECT_EQ (recorder.totalNotifications(), 0);
    EXPECT_EQ (recorder.totalBegins(), 0);
    EXPECT_FLOAT_EQ (raw ("lfGain"), 5.0f);

    // Destroyed in the middle of a drag: no gesture stays open.
    setPlain (processor.apvts, "eqOn", 1.0f);
    down (handle (2));
    drag ({ 100.0f, 40.0f });
    EXPECT_TRUE (recorder.anyGestureOpen());
    // Destroying the display mid-drag must close the gesture that mouseDown opened.
    display.reset();
    EXPECT_FALSE (recorder.anyGestureOpen());
}

TEST_F (EqCurveMouse, CursorAndZeroSizedPlot)
{
    // An offset of (10, 20) lies inside the hit area, so the pointing-hand cursor shows. A point
    // at x = 400 is away from every handle, so the normal cursor shows.
    display->mouseMove (SyntheticMouse::at (*display, handle (2) + juce::Point<float> (10.0f, 20.0f)));
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    display->mouseMove (SyntheticMouse::at (*display, { 400.0f, 20.0f }));
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::NormalCursor);

    // At each of these sizes a press and drag at the plot's corner grabs nothing. Painting at
    // scale 1 and scale 2 must stay within the component's bounds.
    for (const int size : { 0, 1, 8, 40 })
    {
        display->setSize (size, size);
        down ({ 28.0f, 12.0f });
        drag ({ 28.0f, 0.0f });
        up ({ 28.0f, 0.0f });
        EXPECT_EQ (recorder.totalNotifications(), 0) << size;
        EXPECT_TRUE (nothingDrawnOutside (render (*display, 1.0f), *display, 1.0f, 0.0f, juce::Colours::black)) << size;
        EXPECT_TRUE (nothingDrawnOutside (render (*display, 2.0f), *display, 2.0f, 0.0f, juce::Colours::black)) << size;
    }
}
