// The Iron kernel through the whole processor at 48 kHz, the rest of the chain neutral,
// measured against Bloom Off.
#include "engine/bloom/BloomEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/bloom/bloom_signal_analysis.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace BloomAnalysis;

constexpr double rate = 48000.0;
// Half a second at 48 kHz. Each analysed render runs this long plus one FFT frame.
constexpr size_t warmUp = 24000;
// Mode values as the processor's float setting, where 0 is Bloom Off, as the Off renders and the
// Off-to-Iron switch use it.
constexpr float air = 1.0f, body = 2.0f;

// bloomEngine 0 selects Iron (1 is Satin in the crossfade test). amountPercent goes to silkTexture
// on a 0 to 100 scale, factor to osRealtime as an index (0 is 1x), and phase to osPhase (0
// minimum, 1 linear, as printed below).
Settings iron (float mode, float amountPercent, float factor = 1.0f, float phase = 0.0f)
{
    return { { "bloomEngine", 0.0f }, { "bloomMode", mode }, { "silkTexture", amountPercent },
             { "osRealtime", factor }, { "osPhase", phase } };
}

const char* modeName (float mode) { return mode == air ? "Air" : "Body"; }

class IronTargets : public ::testing::TestWithParam<float> {};

TEST_P (IronTargets, DistortionLevelAndDcAgainstBloomOff)
{
    const auto mode = GetParam();
    // -12 dBFS, about 0.251 linear.
    const auto amplitude = std::pow (10.0, -12.0 / 20.0);
    const auto length = warmUp + (size_t) fftSize;
    // 32640 samples, which is 680 whole periods, so level, phase and mean come from whole cycles.
    const size_t wholePeriods = 48 * 680; // 1 kHz repeats every 48 samples

    // Bloom Off gives the reference level and DC mean that every Iron render is measured against.
    const auto off = render ({ { "bloomMode", 0.0f } }, sine (1000.0, amplitude), length);
    const auto offLevel = tone (off, 1000.0, wholePeriods).first;
    const auto offMean = meanOf (off, wholePeriods);

    double previous1k = 0.0, previous100 = 0.0;

    for (float amount : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (std::string (modeName (mode)) + " amount " + std::to_string ((int) amount));
        const auto out1k = render (iron (mode, amount), sine (1000.0, amplitude), length);
        const auto out100 = render (iron (mode, amount), sine (100.0, amplitude), length);

        const auto thd1k = thdDb (out1k, 1000.0);
        const auto thd100 = thdDb (out100, 100.0);
        const auto levelDb = 20.0 * std::log10 (tone (out1k, 1000.0, wholePeriods).first / offLevel);
        std::cout << modeName (mode) << " " << amount << " %: THD 1 kHz " << thd1k << " dBc, 100 Hz " << thd100
                  << " dBc, level " << levelDb << " dB, mean " << meanOf (out1k, wholePeriods) - offMean << "\n";

        if (amount == 0.0f)
        {
            // At amount 0 the kernel must be nearly transparent: THD at most -60 dBc on both
            // tones, and level within 0.5 dB of Off.
            EXPECT_LE (thd1k, -60.0);
            EXPECT_LE (thd100, -60.0);
            EXPECT_LE (std::abs (levelDb), 0.5);
        }
        else
        {
            // Each step from 0 to 50 to 100 % must raise THD by at least 3 dB over the step
            // before, so distortion grows with the amount.
            EXPECT_GE (thd1k, previous1k + 3.0);
            EXPECT_GE (thd100, previous100 + 3.0);
        }

        if (amount == 100.0f)
        {
            for (auto thd : { thd1k, thd100 })
            {
                // At full amount both tones must land between -45 and -25 dBc.
                EXPECT_GE (thd, -45.0);
                EXPECT_LE (thd, -25.0);
            }
        }

        // At every amount the level must stay within 1.5 dB of Off and the DC mean within 1e-5 of
        // Off's.
        EXPECT_LE (std::abs (levelDb), 1.5);
        EXPECT_NEAR (meanOf (out1k, wholePeriods), offMean, 1e-5);

        previous1k = thd1k;
        previous100 = thd100;
    }
}

INSTANTIATE_TEST_SUITE_P (Iron, IronTargets, ::testing::Values (air, body),
                          [] (const auto& caseInfo) { return std::string (modeName (caseInfo.param)); });

// Largest component other than the tone in 20 Hz .. 20 kHz, for a 0 dBFS tone on an exact bin
// of the FFT (17998.535 Hz), amount 100 %.
double worstAliasDb (float mode, float factor, float phase)
{
    const auto bin = 12287;
    // With a 32768-point frame, bin 12287 is 12287 × 48000 / 32768 = 17998.535 Hz. The generator
    // restarts its phase every frame (i % fftSize) with a whole number of cycles, so the tone sits
    // exactly on the bin.
    const auto length = warmUp + (size_t) fftSize;
    const auto out = render (iron (mode, 100.0f, factor, phase),
                             [] (size_t i) { return (float) std::sin (2.0 * pi * bin * (double) (i % fftSize) / fftSize); },
                             length);
    const auto power = powerSpectrum (out, false);
    double worst = 0.0;
    // Bins just above 20 Hz up to just below 20 kHz, which with 32768 points is bins 14 through
    // 13653.
    for (auto b = (size_t) (20.0 * fftSize / rate) + 1; b < (size_t) (20000.0 * fftSize / rate); ++b)
        if (b != (size_t) bin)
            worst = std::max (worst, power[b]);
    // The 1e-30 keeps the logarithm finite when no other component shows.
    return 10.0 * std::log10 (worst / power[(size_t) bin] + 1e-30);
}

TEST (IronAliasing, StaysBelowMinus80DbcWhereTheInnerRateAllows)
{
    struct Case { float mode, factor, phase; bool bounded; };
    // Rows with bounded false, Body at factor 1 and both modes at factor 0, are only printed and
    // never checked.
    const Case cases[] = {
        { air, 2, 0, true },  { air, 2, 1, true },  { body, 2, 0, true },  { body, 2, 1, true },
        { air, 3, 0, true },  { air, 3, 1, true },  { body, 3, 0, true },  { body, 3, 1, true },
        { air, 1, 0, true },  { air, 1, 1, true },
        { body, 1, 0, false }, { body, 1, 1, false }, { air, 0, 0, false }, { body, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        const auto alias = worstAliasDb (c.mode, c.factor, c.phase);
        // factor is an index, so 1 << factor prints 2x for 1 and 8x for 3.
        std::cout << modeName (c.mode) << " " << (1 << (int) c.factor) << "x " << (c.phase > 0.5f ? "linear" : "minimum")
                  << ": worst alias " << alias << " dBc\n";
        if (c.bounded)
            EXPECT_LE (alias, -80.0) << modeName (c.mode) << " factor " << c.factor << " phase " << c.phase;
    }
}

TEST (IronOverload, TwentyFourDecibelsOfInputTrimStayFiniteAndBelowPlus30Dbfs)
{
    // A fixed seed makes the noise in [-1, 1) repeat from run to run.
    juce::Random random (15);
    std::vector<float> noise (24000);
    for (auto& v : noise)
        v = 2.0f * random.nextFloat() - 1.0f;

    for (float mode : { air, body })
    {
        for (float factor : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            for (bool square : { true, false })
            {
                auto settings = iron (mode, 100.0f, factor);
                settings.push_back ({ "inputGain", 24.0f });
                // A +24 dB trim on a full-scale square with an 80-sample period, or on the noise.
                // The peak must stay below +30 dBFS, about 31.6 linear.
                const auto out = render (settings, [&] (size_t i) { return square ? ((i / 40) % 2 == 0 ? 1.0f : -1.0f) : noise[i]; }, noise.size());

                double peak = 0.0;
                for (auto v : out)
                {
                    ASSERT_TRUE (std::isfinite (v)) << modeName (mode) << " factor " << factor;
                    peak = std::max (peak, (double) std::abs (v));
                }
                EXPECT_LT (20.0 * std::log10 (peak), 30.0) << modeName (mode) << " factor " << factor << (square ? " square" : " noise");
            }
        }
    }
}

// Phase delay of a -40 dBFS 1 kHz tone against Iron at 1x, in samples (modulo the tone's
// 48-sample period), and the reported latency.
TEST (IronLatency, PhaseDelayMatchesTheReportedLatencyAtEveryFactorAndPhase)
{
    const auto amplitude = std::pow (10.0, -40.0 / 20.0);
    const size_t length = 12000;
    const size_t periods = 48 * 100;

    for (float mode : { air, body })
    {
        // The 1x phase of the tone is the zero point that every other factor's delay is measured
        // from.
        const auto reference = tone (render (iron (mode, 30.0f, 0.0f), sine (1000.0, amplitude), length), 1000.0, periods).second;

        for (float factor : { 1.0f, 2.0f, 3.0f })
        {
            for (float phase : { 0.0f, 1.0f })
            {
                // A separate processor, prepared only to read the reported latency for these
                // settings.
                MeridanChannelProcessor p;
                for (const auto& [id, value] : iron (mode, 30.0f, factor, phase))
                    ProcessorSettings::setPlain (p, id, value);
                p.prepareToPlay (rate, 512);
                const auto latency = p.getLatencySamples();

                const auto out = render (iron (mode, 30.0f, factor, phase), sine (1000.0, amplitude), length);
                // One 48-sample period is 2π radians, so the phase difference converts to samples
                // and fmod keeps it within one period. For example, a delay of 47.8 against a
                // latency of 0 wraps to -0.2 below and passes.
                auto delay = std::fmod ((reference - tone (out, 1000.0, periods).second) / (2.0 * pi) * 48.0, 48.0);
                auto difference = std::fmod (delay - (double) latency, 48.0);
                if (difference > 24.0) difference -= 48.0;
                if (difference < -24.0) difference += 48.0;

                // Within 0.3 samples of the reported latency.
                EXPECT_LE (std::abs (difference), 0.3)
                    << modeName (mode) << " factor " << factor << " phase " << phase << ": latency " << latency;
            }
        }
    }
}

// Largest second difference of the output: a click shows as a jump far above the tone's own.
double roughness (const std::vector<float>& y, size_t from, size_t to)
{
    double worst = 0.0;
    // Starting at 2 keeps y[i - 2] inside the buffer, and the range is [from, to).
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
        worst = std::max (worst, (double) std::abs (y[i] - 2.0f * y[i - 1] + y[i - 2]));
    return worst;
}

// The amount stays put: its ramp advances in block steps by design.
TEST (IronCrossfades, SwitchingModeOrEngineIsClickFree)
{
    struct Switch { const char* name; Settings before, after; };
    // Each switch applies its settings before block 30, and the amount stays at 60 % throughout.
    const Switch switches[] = {
        { "Air to Body", iron (air, 60.0f), { { "bloomMode", body } } },
        { "Body to Air", iron (body, 60.0f), { { "bloomMode", air } } },
        { "Iron to Satin", iron (air, 60.0f), { { "bloomEngine", 1.0f } } },
        { "Satin to Iron", { { "bloomEngine", 1.0f }, { "bloomMode", body }, { "silkTexture", 60.0f } }, { { "bloomEngine", 0.0f } } },
        { "Off to Iron", { { "bloomMode", 0.0f }, { "silkTexture", 60.0f } }, { { "bloomMode", air } } },
    };

    for (const auto& s : switches)
    {
        MeridanChannelProcessor p;
        for (const auto& [id, value] : s.before)
            ProcessorSettings::setPlain (p, id, value);
        p.prepareToPlay (rate, 256);

        const auto source = sine (1000.0, 0.25);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        // 60 blocks of 256 samples, with the same 1 kHz tone on both channels, recording channel
        // 0.
        for (int block = 0; block < 60; ++block)
        {
            if (block == 30)
                for (const auto& [id, value] : s.after)
                    ProcessorSettings::setPlain (p, id, value);

            for (int i = 0; i < 256; ++i)
            {
                const auto x = source ((size_t) (block * 256 + i));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            p.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                out.push_back (buffer.getSample (0, i));
        }

        // The crossfade (30 ms) lies within blocks 30 to 36; compare it with the steady state on
        // either side.
        const auto steady = std::max (roughness (out, 20 * 256, 30 * 256), roughness (out, 45 * 256, 60 * 256));
        const auto across = roughness (out, 30 * 256, 45 * 256);
        // Roughness across the switch must stay below 1.25 times the larger steady value on either
        // side.
        EXPECT_LT (across, 1.25 * steady) << s.name;
    }
}

TEST (IronRealtimeSafety, NoAllocationAtAnyFactorPhaseOrSwitch)
{
    MeridanChannelProcessor p;
    // Two inputs and two outputs at 48 kHz, set before prepareToPlay.
    p.setPlayConfigDetails (2, 2, rate, 512);
    for (const auto& [id, value] : iron (air, 70.0f, 3.0f))
        ProcessorSettings::setPlain (p, id, value);
    p.prepareToPlay (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int allocations = 0;
    int block = 0;

    // 5 factors × 2 phases × 2 modes × 4 blocks gives 80 blocks. It includes the step back from 1x
    // to 4x, and every change lands between blocks.
    for (float factor : { 3.0f, 2.0f, 1.0f, 0.0f, 2.0f })
    {
        for (float phase : { 0.0f, 1.0f })
        {
            for (float mode : { air, body })
            {
                ProcessorSettings::setPlain (p, "osRealtime", factor);
                ProcessorSettings::setPlain (p, "osPhase", phase);
                ProcessorSettings::setPlain (p, "bloomMode", mode);
                for (int k = 0; k < 4; ++k, ++block)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 512; ++i)
                            buffer.setSample (ch, i, 0.8f * std::sin (0.07f * (float) (block * 512 + i)));
                    // Only processBlock is counted, and filling the buffer happens outside the
                    // scope.
                    AllocationCounter::Scope counting;
                    p.processBlock (buffer, midi);
                    allocations += counting.count();
                }
            }
        }
    }

    EXPECT_EQ (allocations, 0);
}

TEST (IronFactorChange, RestartsEveryFilterOfTheIronStates)
{
    // The engine is driven directly, with no processor. The factor is set before prepare, and both
    // amountTarget and the smoothed amount are 1, so there is no ramp.
    BloomEngine engine;
    engine.factor = 1;
    engine.prepare ({ rate, 256, 2 });
    engine.mode = 1;
    engine.engineKind = 0;
    engine.amountTarget = 1.0f;
    engine.amount.setTargetValue (1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int k = 0; k < 8; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.05f * (float) (k * 256 + i)));
        engine.process (juce::dsp::AudioBlock<float> (buffer));
    }

    // Precondition: after 8 blocks of sine the low tone filter holds state. Without it the zero
    // checks below would pass trivially.
    ASSERT_NE (engine.ironStates[0].lowTone[0].s1, 0.0);
    // Changing to factor 2 must clear every filter and history of every Iron state.
    engine.setOversamplingFactor (2);

    for (const auto& s : engine.ironStates)
    {
        for (int k = 0; k < 2; ++k)
        {
            // For both channels of each state, every biquad state, DC blocker, feedback value and
            // DC tracker must be back at zero, and both ADAA stages must be unprimed.
            for (const auto* b : { &s.preShelf[k], &s.postShelf[k], &s.lowTone[k], &s.highTone[k] })
            {
                EXPECT_EQ (b->s1, 0.0);
                EXPECT_EQ (b->s2, 0.0);
            }
            EXPECT_EQ (s.dcBlockIn[k], 0.0);
            EXPECT_EQ (s.dcBlockOut[k], 0.0);
            EXPECT_EQ (s.plainFeedback[k], 0.0f);
            EXPECT_EQ (s.plainDcTrack[k], 0.0);
            EXPECT_EQ (s.baseLinear[k].feedback, 0.0);
            EXPECT_FALSE (s.adaa2x[k].primed);
            EXPECT_FALSE (s.adaa4x[k].primed);
        }
    }
}
} // namespace
