// The Satin kernels through the whole processor at 48 kHz with the rest of the chain neutral:
// distortion, level and DC against Bloom Off, aliases of a tone near the top of the band,
// bounded output under a +24 dB input trim, and the residual the engine derives from the
// stage's record.
#include "plugin/MeridanChannelProcessor.h"
#include "engine/bloom/BloomEngine.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using ProcessorSettings::setPlain;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double aliasToneHz = 17998.53515625; // bin 12287 of a 32768-point FFT at 48 kHz

struct Setting
{
    int mode = 1;              // 0 Off, 1 Air, 2 Body
    float amountPct = 100.0f;
    int factor = 1;            // 0..3: 1x..8x
    bool linearPhase = false;
    float inputTrimDb = 0.0f;
};

// Channel 0 of the processor's output for the same signal on both channels.
std::vector<float> render (const Setting& s, const std::function<float (int)>& input, int numSamples)
{
    MeridanChannelProcessor p;
    setPlain (p, "bloomMode", (float) s.mode);
    setPlain (p, "bloomEngine", 1.0f);
    setPlain (p, "silkTexture", s.amountPct);
    setPlain (p, "osRealtime", (float) s.factor);
    setPlain (p, "osPhase", s.linearPhase ? 1.0f : 0.0f);
    setPlain (p, "inputGain", s.inputTrimDb);
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    std::vector<float> out ((size_t) numSamples);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float x = input (start + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        p.processBlock (buffer, midi);
        std::memcpy (out.data() + start, buffer.getReadPointer (0), sizeof (float) * (size_t) n);
    }

    return out;
}

std::function<float (int)> sine (double frequency, double amplitude)
{
    return [=] (int i) { return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate)); };
}

const double minus12dB = std::pow (10.0, -12.0 / 20.0);
constexpr int settle = 48000;
constexpr int window = 65536;

struct ToneFigures
{
    double thd1k, thd100, level1k, dc1k, dc100;
};

// Figures of one mode and amount at 2x minimum phase, computed once per test run.
const ToneFigures& figures (int mode, float amountPct)
{
    static std::map<std::pair<int, float>, ToneFigures> cache;
    const auto key = std::make_pair (mode, amountPct);

    if (auto it = cache.find (key); it != cache.end())
        return it->second;

    const auto at1k = render ({ mode, amountPct }, sine (1000.0, minus12dB), settle + window);
    const auto at100 = render ({ mode, amountPct }, sine (100.0, minus12dB), settle + window);
    const auto h1k = ToneAnalysis::measureHarmonics (at1k.data(), settle, window, 1000.0, rate);
    const auto h100 = ToneAnalysis::measureHarmonics (at100.data(), settle, window, 100.0, rate);

    ToneFigures f;
    f.thd1k = h1k.thdDb();
    f.thd100 = h100.thdDb();
    f.level1k = 20.0 * std::log10 (h1k.fundamental);
    f.dc1k = ToneAnalysis::mean (at1k.data(), settle, 48 * 1365);    // whole periods
    f.dc100 = ToneAnalysis::mean (at100.data(), settle, 480 * 136);
    return cache.emplace (key, f).first->second;
}

std::string modeName (int mode) { return mode == 1 ? "Air" : (mode == 2 ? "Body" : "Off"); }
} // namespace

//==============================================================================
class SatinTone : public testing::TestWithParam<std::tuple<int, float>> {};

TEST_P (SatinTone, DistortionLevelAndDcAgainstBloomOff)
{
    const auto [mode, amount] = GetParam();
    const auto& f = figures (mode, amount);
    const auto& off = figures (0, 0.0f);

    if (amount == 0.0f)
    {
        EXPECT_LE (f.thd1k, -60.0);
        EXPECT_LE (f.thd100, -60.0);
        EXPECT_NEAR (f.level1k, off.level1k, 0.5);
    }

    if (amount == 100.0f)
    {
        for (double thd : { f.thd1k, f.thd100 })
        {
            EXPECT_GE (thd, -45.0);
            EXPECT_LE (thd, -25.0);
        }
    }

    EXPECT_NEAR (f.level1k, off.level1k, 1.5);
    EXPECT_NEAR (f.dc1k, 0.0, 1e-5);
    EXPECT_NEAR (f.dc100, 0.0, 1e-5);

    // Rising with the amount: at least 3 dB from each step to the next.
    if (amount > 0.0f)
    {
        const auto& below = figures (mode, amount - 50.0f);
        EXPECT_GE (f.thd1k - below.thd1k, 3.0);
        EXPECT_GE (f.thd100 - below.thd100, 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Satin, SatinTone,
    testing::Combine (testing::Values (1, 2), testing::Values (0.0f, 50.0f, 100.0f)),
    [] (const auto& p) { return modeName (std::get<0> (p.param)) + "_amount" + std::to_string ((int) std::get<1> (p.param)); });

//==============================================================================
// A 0 dBFS tone at 17998.535 Hz, Amount 100: nothing else between 20 Hz and 20 kHz above
// -80 dBc once the stage runs oversampled.
class SatinAliases : public testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P (SatinAliases, StayBelowMinus80dBc)
{
    const auto [mode, factor, linear] = GetParam();
    const int start = 24000;
    const auto out = render ({ mode, 100.0f, factor, linear }, sine (aliasToneHz, 1.0), start + 32768);
    EXPECT_LE (ToneAnalysis::strongestOtherLineDb (out.data(), start, 15, aliasToneHz, rate), -80.0);
}

INSTANTIATE_TEST_SUITE_P (Satin, SatinAliases,
    testing::Combine (testing::Values (1, 2), testing::Values (1, 2, 3), testing::Bool()),
    [] (const auto& p)
    {
        return modeName (std::get<0> (p.param)) + "_" + std::to_string (1 << std::get<1> (p.param)) + "x_"
               + (std::get<2> (p.param) ? "linear" : "minimum");
    });

//==============================================================================
// +24 dB of input trim on 0 dBFS squares and white noise at Amount 100: finite and bounded.
// Squares stay below +30 dBFS. Full-band white noise, once band-limited by the framework's
// minimum-phase resampler alone, already peaks near +31 dBFS (its filtered samples approach a
// Gaussian distribution, whose peaks lie about 7 dB above the uniform input's); there the bound
// is +32.5 dBFS, elsewhere +30 dBFS.
class SatinStress : public testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P (SatinStress, SquaresAndNoiseStayFiniteAndBounded)
{
    const auto [mode, factor, linear] = GetParam();
    const int length = 24000;
    const Setting setting { mode, 100.0f, factor, linear, 24.0f };

    for (int halfPeriod : { 240, 24 })
    {
        const auto out = render (setting, [halfPeriod] (int i) { return (i / halfPeriod) % 2 == 0 ? 1.0f : -1.0f; }, length);
        ASSERT_TRUE (ToneAnalysis::allFinite (out.data(), length));
        EXPECT_LT (20.0 * std::log10 (ToneAnalysis::peakAbs (out.data(), 0, length)), 30.0)
            << "square of " << rate / (2 * halfPeriod) << " Hz";
    }

    juce::Random random (1234);
    std::vector<float> noise ((size_t) length);
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;

    const auto out = render (setting, [&] (int i) { return noise[(size_t) i]; }, length);
    ASSERT_TRUE (ToneAnalysis::allFinite (out.data(), length));
    const bool minimumPhaseResampling = factor > 0 && ! linear;
    EXPECT_LT (20.0 * std::log10 (ToneAnalysis::peakAbs (out.data(), 0, length)), minimumPhaseResampling ? 32.5 : 30.0) << "noise";
}

INSTANTIATE_TEST_SUITE_P (Satin, SatinStress,
    testing::Values (std::make_tuple (1, 0, false), std::make_tuple (2, 0, false),
                     std::make_tuple (1, 1, false), std::make_tuple (2, 1, false), std::make_tuple (1, 1, true), std::make_tuple (2, 1, true),
                     std::make_tuple (1, 2, false), std::make_tuple (2, 2, false), std::make_tuple (1, 2, true), std::make_tuple (2, 2, true),
                     std::make_tuple (1, 3, false), std::make_tuple (2, 3, false), std::make_tuple (1, 3, true), std::make_tuple (2, 3, true)),
    [] (const auto& p)
    {
        return modeName (std::get<0> (p.param)) + "_" + std::to_string (1 << std::get<1> (p.param)) + "x_"
               + (std::get<2> (p.param) ? "linear" : "minimum");
    });

//==============================================================================
// The engine's residual at 2x is the mean of stage record entries 2k and 2k + 1; at Amount 0
// it is all zeros, and so is what the processor publishes.
TEST (SatinResidual, IsTheRecordAveragedToTheBaseRateAndZeroAtAmountZero)
{
    for (const float amount : { 0.6f, 0.0f })
    {
        BloomEngine engine;
        engine.mode = 1;
        engine.engineKind = 1;
        engine.amountTarget = amount;
        engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
        engine.setOversamplingFactor (1);
        engine.latency = engine.minPhaseLatency;

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int k = 0; k < 4; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, (float) ((0.5 + 0.2 * ch) * std::sin (0.07 * (i + k * blockSize) + ch)));

            engine.amount.setTargetValue (amount);
            juce::dsp::AudioBlock<float> block (buffer);
            engine.process (block);
        }

        const auto& stage = engine.stages[engine.activeInstance];
        ASSERT_EQ (engine.residualCount, blockSize);
        ASSERT_EQ (stage.recordCount, 2 * blockSize);
        double residualPeak = 0.0;

        for (int k = 0; k < blockSize; ++k)
        {
            const float expected = amount == 0.0f ? 0.0f
                                                  : (stage.record[(size_t) (2 * k)] + stage.record[(size_t) (2 * k + 1)]) / 2.0f;
            ASSERT_FLOAT_EQ (engine.residual[(size_t) k], expected) << "amount " << amount << " sample " << k;
            residualPeak = std::max (residualPeak, (double) std::abs (engine.residual[(size_t) k]));
        }

        if (amount > 0.0f)
        {
            EXPECT_GT (residualPeak, 1e-4);
        }
    }

    MeridanChannelProcessor p;
    setPlain (p, "bloomMode", 2.0f);
    setPlain (p, "bloomEngine", 1.0f);
    setPlain (p, "silkTexture", 0.0f);
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int k = 0; k < 10; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.8f * std::sin (0.05f * (float) (i + k * blockSize)));
        p.processBlock (buffer, midi);
    }

    for (const auto& v : p.meterState->bloomScope)
        ASSERT_EQ (v.load(), 0.0f);
}
