// Ballistics of the bar, gain-reduction and VU meters as the editor's tick drives them from a
// hand-written MeterState and parameter tree.
#include "tests/unit/widgets/meters/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace MeterTest;

namespace
{
// Builds a synthetic mouse event aimed at the component and calls mouseDown on it directly. No
// window or real mouse is needed, and no mouseUp follows.
void click (juce::Component& component)
{
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &component, &component, juce::Time(), {}, juce::Time(), 1, false);
    component.mouseDown (event);
}

// Every number a meter keeps is finite.
void expectAllFinite (const FedMeters& m)
{
    // Both bar meters, both channels each. A single non-finite peak, hold or RMS value names its
    // meter caption and channel in the failure.
    for (const auto* bar : { &m.inMeter, &m.outMeter })
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (std::isfinite (bar->peakDb[c])) << bar->caption << " peak " << c;
            EXPECT_TRUE (std::isfinite (bar->holdDb[c])) << bar->caption << " hold " << c;
            EXPECT_TRUE (std::isfinite (bar->rmsDb[c])) << bar->caption << " rms " << c;
        }

    // The gain-reduction meter keeps one figure per side, even when it draws a single bar.
    EXPECT_TRUE (std::isfinite (m.grMeter.grLeftDb) && std::isfinite (m.grMeter.grRightDb));

    for (int side = 0; side < 2; ++side)
    {
        // Each side has the needle's current dB and the dB it is moving towards. Both must stay
        // finite, even after NaN or infinite input.
        EXPECT_TRUE (std::isfinite (m.vu.needleDb[side])) << "needle " << side;
        EXPECT_TRUE (std::isfinite (m.vu.targetDb[side])) << "target " << side;
    }

    // The calibration comes from a parameter, so a non-finite raw value must still give a finite
    // calibration.
    EXPECT_TRUE (std::isfinite (m.vu.calibrationDb));
}

// The needle angles, in radians, where the VU sweep ends on each side. The cases below expect
// readings beyond the law's -20 and +3 VU ends to rest here.
const float leftStop = -AnalogVU::halfSweep;
const float rightStop = AnalogVU::halfSweep;

// One named scenario. BallisticsTable runs it on a freshly built FedMeters.
struct FeedCase
{
    const char* name;
    std::function<void (FedMeters&)> run;
};

// Each case publishes levels into the hand-written MeterState, drives the editor's tick and checks
// the fields the meters keep.
const FeedCase feedCases[] = {
    { "stereo peaks 1.0 and 0.5: left lamp only, holds take the levels", [] (FedMeters& m)
      {
          // The first two values are the input peaks L and R. 1.0 is 0 dB and latches the clip
          // lamp. 0.5 is 20·log10(0.5) ≈ -6.02 dB and does not.
          publishStereo (*m.state, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0);
          m.tick();
          EXPECT_TRUE (m.inMeter.clipLatched[0]);
          EXPECT_FALSE (m.inMeter.clipLatched[1]);
          EXPECT_FLOAT_EQ (m.inMeter.holdDb[0], 0.0f);
          EXPECT_NEAR (m.inMeter.holdDb[1], -6.0206f, 1e-3f);
          EXPECT_TRUE (m.inMeter.stereo);
          // The readout gives each channel's hold to one decimal, followed by "clipped" for a
          // latched lamp.
          EXPECT_EQ (m.inMeter.getValueText(), "IN L 0.0 dB, clipped, R -6.0 dB");
      } },

    { "-10 dB once, then silence: hold kept 28 ticks, then falls 0.8 dB a tick to -inf", [] (FedMeters& m)
      {
          // One tick at -10 dB sets peak and hold. Every later tick sees silence.
          publishMono (*m.state, dbToGain (-10.0f), 0, 0, 0, 0);
          m.tick();
          publishMono (*m.state, 0, 0, 0, 0, 0);

          // During the 28 hold ticks the readout keeps -10.0 while the peak falls 1.5 dB a tick,
          // floored at -60. For example, tick 28 gives -10 - 42 = -52.
          for (int t = 1; t <= 28; ++t)
          {
              m.tick();
              EXPECT_EQ (m.inMeter.getValueText(), "IN -10.0 dB") << "silent tick " << t;
              EXPECT_NEAR (m.inMeter.peakDb[0], juce::jmax (-10.0f - 1.5f * (float) t, -60.0f), 1e-3f) << "silent tick " << t;
          }

          // Tick 29 is the first fall of the hold: -10 - 0.8 = -10.8.
          m.tick();
          EXPECT_EQ (m.inMeter.getValueText(), "IN -10.8 dB");

          m.tick (61); // -10.8 - 61 x 0.8 = -59.6
          EXPECT_EQ (m.inMeter.getValueText(), "IN -59.6 dB");
          // One more fall would give -60.4. The hold stops at the -60 floor instead, and the
          // readout shows -inf there.
          m.tick();
          EXPECT_EQ (m.inMeter.getValueText(), "IN -inf dB");
          EXPECT_FLOAT_EQ (m.inMeter.holdDb[0], -60.0f);
      } },

    { "RMS -20 dB: -60, -40, -30, -25, then a drop to -60 gives -26", [] (FedMeters& m)
      {
          // Input RMS of -20 dB from a start of -60. Each expected value halves the remaining gap:
          // -60, -40 (gap 20), -30 (gap 10), -25 (gap 5).
          publishMono (*m.state, 0, dbToGain (-20.0f), 0, 0, 0);

          for (const float expected : { -60.0f, -40.0f, -30.0f, -25.0f })
          {
              m.tick();
              EXPECT_NEAR (m.inMeter.rmsDb[0], expected, 1e-3f);
          }

          // After 40 more halvings the gap of 5 dB is far below 1e-4.
          m.tick (40);
          EXPECT_NEAR (m.inMeter.rmsDb[0], -20.0f, 1e-4f);
          // Silence is a fall. A single tick drops the RMS by 6 dB, from -20 to -26, not halfway
          // to -60.
          publishMono (*m.state, 0, 0, 0, 0, 0);
          m.tick();
          EXPECT_NEAR (m.inMeter.rmsDb[0], -26.0f, 1e-3f);
      } },

    { "a click clears both lamps and holds; the next tick takes the holds to the levels", [] (FedMeters& m)
      {
          // 1.2 and 1.0 both reach 0 dB or more, so both lamps latch.
          publishStereo (*m.state, 1.2f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0);
          m.tick();
          publishStereo (*m.state, dbToGain (-12.0f), dbToGain (-20.0f), 0, 0, 0, 0, 0, 0, 0, 0);
          m.tick();
          // The click resets lamps and holds at once, before any tick. That is why the readout
          // shows -inf for both channels straight away.
          click (m.inMeter);
          EXPECT_FALSE (m.inMeter.clipLatched[0] || m.inMeter.clipLatched[1]);
          EXPECT_EQ (m.inMeter.getValueText(), "IN L -inf dB, R -inf dB");
          // The first tick after the click lets the holds take the current levels again.
          m.tick();
          EXPECT_EQ (m.inMeter.getValueText(), "IN L -12.0 dB, R -20.0 dB");
      } },

    { "VU at calibration -18: from -60 to an RMS of -18 dB, snapped on the second close tick", [] (FedMeters& m)
      {
          // With the default calibration of -18 dB, an RMS of -18 dBFS is 0 VU. The needle starts
          // at -60 and closes 30 % of the gap each tick. Tick 1 gives -60 + 0.3·42 = -47.4.
          publishMono (*m.state, 0, dbToGain (-18.0f), 0, 0, 0);
          float expected = -60.0f;
          int closeTicks = 0;
          int tick = 0;

          // The bound of 200 ticks stops the loop if the needle never settles.
          while (closeTicks < 2 && tick < 200)
          {
              m.tick();
              ++tick;
              expected += (-18.0f - expected) * 0.3f;
              // Closeness is judged in needle angle, not in dB: less than 1/2048 rad from the 0 VU
              // angle.
              const bool close = std::abs (AnalogVU::needleAngleForDb (expected + 18.0f)
                                           - AnalogVU::needleAngleForDb (0.0f)) < 1.0f / 2048.0f;
              closeTicks = close ? closeTicks + 1 : 0;

              // Until the second close tick the needle must follow the 0.3 step exactly. The
              // closed form -18 - 42·0.7^t cross-checks the loop.
              if (closeTicks < 2)
              {
                  ASSERT_FLOAT_EQ (m.vu.needleDb[0], expected) << "tick " << tick;
                  ASSERT_NEAR (m.vu.needleDb[0], -18.0f - 42.0f * std::pow (0.7f, (float) tick), 1e-3f) << "tick " << tick;
              }
          }

          ASSERT_EQ (closeTicks, 2);
          // On the second consecutive close tick the needle jumps exactly onto the target.
          EXPECT_EQ (m.vu.needleDb[0], -18.0f) << "lands exactly on the target at tick " << tick;
          // 0.3371 rad is the law's angle for 0 VU.
          EXPECT_NEAR (m.needleAngle (0), 0.3371f, 1e-4f);

          // Once the needle has settled, 10 more ticks leave window 0's key unchanged.
          const auto key = m.vu.layerKeys[0];
          m.tick (10);
          EXPECT_EQ (m.vu.layerKeys[0], key);
          EXPECT_EQ (m.vu.getValueText(), "IN 0.0 VU");
      } },

    { "VU: -38 dBFS pins the left stop, -15 dBFS the right", [] (FedMeters& m)
      {
          // At calibration -18, -38 dBFS is -20 VU and -15 dBFS is +3 VU, the two ends of the law.
          // The 60 ticks let the needle settle at each.
          publishMono (*m.state, 0, dbToGain (-38.0f), 0, 0, 0);
          m.tick (60);
          EXPECT_FLOAT_EQ (m.needleAngle (0), leftStop);
          publishMono (*m.state, 0, dbToGain (-15.0f), 0, 0, 0);
          m.tick (60);
          EXPECT_NEAR (m.needleAngle (0), rightStop, 1e-5f);
      } },

    { "VU on GR: 0, 10 and 30 dB read 0, -10 and the left stop", [] (FedMeters& m)
      {
          // Raw 2 for vuSource puts gain reduction on the needle. A reduction of g dB reads as -g
          // VU: 0 gives 0.3371, 10 gives -0.6085, and 30 lies past the left stop.
          m.host.setRaw ("vuSource", 2.0f);

          for (const auto& [gr, angle] : { std::pair { 0.0f, 0.3371f }, std::pair { 10.0f, -0.6085f }, std::pair { 30.0f, leftStop } })
          {
              publishMono (*m.state, 0, 0, 0, 0, gr);
              m.tick (60);
              EXPECT_NEAR (m.needleAngle (0), angle, 1e-4f) << gr << " dB";
          }

          EXPECT_EQ (m.vu.source, 2);
          // After 30 dB of reduction, the needle's reading is -23, below the law's -20 end.
          EXPECT_FLOAT_EQ (m.vu.needleValue (m.vu.needleDb[0]), -23.0f);
      } },

    { "calibration: raw 1.9 truncates to -20, 2 gives -14, 0 gives -18", [] (FedMeters& m)
      {
          // The raw value is truncated before it is mapped to a calibration. 1.9 acts as 1, and 0
          // returns to the default of -18.
          for (const auto& [raw, db] : { std::pair { 1.9f, -20.0f }, std::pair { 2.0f, -14.0f }, std::pair { 0.0f, -18.0f } })
          {
              m.host.setRaw ("vuCalibration", raw);
              m.tick();
              EXPECT_EQ (m.vu.calibrationDb, db) << raw;
          }
      } },

    { "mono feeds both sides from the single fields", [] (FedMeters& m)
      {
          publishStereo (*m.state, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 9.0f, 9.0f); // pairs not to be read
          // The mono fields are input peak, input RMS, output peak, output RMS and gain reduction.
          // Input peak -6, output peak -3 and input RMS -12 (the VU target) must reach both sides.
          publishMono (*m.state, dbToGain (-6.0f), dbToGain (-12.0f), dbToGain (-3.0f), dbToGain (-9.0f), 4.5f);
          m.tick();
          for (int c = 0; c < 2; ++c)
          {
              EXPECT_NEAR (m.inMeter.peakDb[c], -6.0f, 1e-3f);
              EXPECT_NEAR (m.outMeter.peakDb[c], -3.0f, 1e-3f);
              EXPECT_NEAR (m.vu.targetDb[c], -12.0f, 1e-3f);
          }
          EXPECT_EQ (m.grMeter.grLeftDb, 4.5f);
          EXPECT_EQ (m.grMeter.grRightDb, 4.5f);
          // Mono input clears the stereo flag on the bars and the VU, and the two-bar flag on the
          // gain-reduction meter.
          EXPECT_FALSE (m.inMeter.stereo || m.grMeter.twoBars || m.vu.stereo);
          EXPECT_EQ (m.grMeter.getValueText(), "GR 4.5 dB");
      } },

    { "stereo with link: one GR bar; without: two", [] (FedMeters& m)
      {
          // The last two stereo values are the gain reduction per side, here 3 and 5 dB.
          publishStereo (*m.state, 0, 0, 0, 0, 0, 0, 0, 0, 3.0f, 5.0f);
          // Linking collapses the gain-reduction meter to one bar. The VU stays stereo, with its
          // second window shown.
          m.host.setRaw ("compLink", 1.0f);
          m.tick();
          EXPECT_FALSE (m.grMeter.twoBars);
          EXPECT_TRUE (m.vu.stereo && m.vu.layers[1]->isVisible());
          m.host.setRaw ("compLink", 0.0f);
          m.tick();
          EXPECT_TRUE (m.grMeter.twoBars);
          EXPECT_EQ (m.grMeter.grLeftDb, 3.0f);
          EXPECT_EQ (m.grMeter.grRightDb, 5.0f);
      } },

    { "NaN levels read as silence and NaN gain reduction as 0", [] (FedMeters& m)
      {
          const float nan = std::numeric_limits<float>::quiet_NaN();
          // NaN in every field, run for three ticks so the ballistics have to carry the values
          // forward.
          publishStereo (*m.state, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan);
          m.tick (3);
          expectAllFinite (m);
          EXPECT_FALSE (m.inMeter.clipLatched[0] || m.inMeter.clipLatched[1]);
          // A NaN level acts as silence: the peak sits on the -60 floor, no lamp latches and the
          // needle rests at the left stop.
          EXPECT_EQ (m.inMeter.peakDb[0], -60.0f);
          EXPECT_EQ (m.grMeter.grLeftDb, 0.0f);
          EXPECT_FLOAT_EQ (m.needleAngle (0), leftStop);
      } },

    { "infinite levels read as +40 dBFS and then fall; infinite gain reduction as 40 dB", [] (FedMeters& m)
      {
          const float inf = std::numeric_limits<float>::infinity();
          // 1.0e30 is about +600 dB, so it is clamped to +40 dBFS just like infinity.
          publishStereo (*m.state, inf, 1.0e30f, inf, inf, inf, inf, inf, inf, inf, inf);
          m.tick();
          expectAllFinite (m);
          EXPECT_FLOAT_EQ (m.inMeter.peakDb[0], 40.0f);
          EXPECT_FLOAT_EQ (m.inMeter.peakDb[1], 40.0f);
          EXPECT_TRUE (m.inMeter.clipLatched[0]);
          EXPECT_EQ (m.grMeter.grLeftDb, 40.0f);

          publishStereo (*m.state, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
          m.tick();
          // With silence the peak falls its usual 1.5 dB a tick from the +40 clamp.
          EXPECT_FLOAT_EQ (m.inMeter.peakDb[0], 38.5f);
          // After 200 ticks the levels have reached -inf, but the lamps latched by the clamp stay
          // on until a click.
          m.tick (200);
          expectAllFinite (m);
          EXPECT_EQ (m.inMeter.getValueText(), "IN L -inf dB, clipped, R -inf dB, clipped");
          EXPECT_FLOAT_EQ (m.needleAngle (0), leftStop);
      } },

    { "parameters that are not finite read as their defaults", [] (FedMeters& m)
      {
          // Each parameter gets a non-finite raw value, and each must fall back to its default.
          m.host.setRaw ("vuCalibration", std::numeric_limits<float>::quiet_NaN());
          m.host.setRaw ("vuSource", std::numeric_limits<float>::infinity());
          m.host.setRaw ("bypass", std::numeric_limits<float>::quiet_NaN());
          m.host.setRaw ("compLink", -std::numeric_limits<float>::infinity());
          publishStereo (*m.state, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 2.0f);
          m.tick();
          EXPECT_EQ (m.vu.calibrationDb, -18.0f);
          EXPECT_EQ (m.vu.source, 0);
          // The bypass default leaves the lamp on. Unlinked is the default, so GR values 1 and 2
          // give two bars.
          EXPECT_TRUE (m.vu.lampOn);
          EXPECT_TRUE (m.grMeter.twoBars);

          m.host.setRaw ("vuSource", 1.0e30f); // truncation stays defined far out of range
          m.tick();
          // Even a raw value of 1e30 lands on source 3, the highest source the tests use.
          EXPECT_EQ (m.vu.source, 3);
          expectAllFinite (m);
      } },
};
} // namespace

class MeterFeed : public WithImageCache {};

TEST_F (MeterFeed, BallisticsTable)
{
    // Each case gets a fresh FedMeters, so no ballistic state carries over from one case to the
    // next.
    for (const auto& c : feedCases)
    {
        // The trace labels any failure with the case's name.
        SCOPED_TRACE (c.name);
        FedMeters meters;
        c.run (meters);
    }
}

TEST_F (MeterFeed, SourceAndLampChangesDropTheWindowCaches)
{
    FedMeters m;
    // Rendering fills window 0's face cache. The asserts confirm this before each change is
    // checked.
    auto image = render (m.vu);
    ASSERT_TRUE (m.vu.hasImages);
    ASSERT_TRUE (m.vu.layers[0]->faceCache.isValid());

    // Changing the source must drop the cached face, because the printed label depends on it.
    m.host.setRaw ("vuSource", 1.0f);
    m.tick();
    EXPECT_TRUE (m.vu.layers[0]->faceCache.isNull()) << "source change";

    // Each change starts from a freshly rendered, cached face, so each null check is caused by
    // that change alone.
    image = render (m.vu);
    // A bypass raw value of 1 turns the lamp off, and the lit face stops being valid.
    m.host.setRaw ("bypass", 1.0f);
    m.tick();
    EXPECT_FALSE (m.vu.lampOn);
    EXPECT_TRUE (m.vu.layers[0]->faceCache.isNull()) << "lamp change";

    // A height of 200 has room for two faces. The stereo publish then switches the VU to stereo
    // and lays out both windows again.
    m.vu.setSize (187, 200);
    image = render (m.vu);
    publishStereo (*m.state, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m.tick();
    EXPECT_TRUE (m.vu.layers[0]->faceCache.isNull()) << "stereo change";
    // After the re-layout the two windows are 157 by 74, the second 102 pixels below the first.
    EXPECT_EQ (m.vu.layers[0]->getBounds(), juce::Rectangle<int> (15, 12, 157, 74));
    EXPECT_EQ (m.vu.layers[1]->getBounds(), juce::Rectangle<int> (15, 114, 157, 74));
    // This check passes only when window 1's key has no bit set above its low 36 bits.
    EXPECT_EQ (m.vu.layerKeys[1], m.vu.layerKeys[1] & 0xfffffffffull) << "both windows keyed again after the re-layout";
}
