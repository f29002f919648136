// Untrusted input: no sample, however large or non-finite, may silence the channel or send
// huge values on once the input is normal again. Every Bloom kernel, factor and phase (and
// the compressor and equaliser) meets five hostile inputs in the middle of a 100 Hz sine; the
// output must stay finite, stay below +40 dBFS from the moment the normal input reaches the
// output, and be back at the result of the same sine with the hostile samples silent within
// 50 ms (to 2 % of its peak: what remains is the restart's own settling).
#include "engine/bloom/BloomEngine.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int badAt = 2400 + 37; // not on a block boundary
constexpr int length = badAt + 150 + 7200;

struct Hostile
{
    const char* name;
    std::vector<float> samples; // written from badAt on
    float inputTrimDb = 0.0f;
};

std::vector<Hostile> hostileInputs()
{
    // An unstable stage upstream: 150 finite samples growing to 4e36, alternating in sign.
    std::vector<float> blowUp (150);
    for (int i = 0; i < 150; ++i)
        blowUp[(size_t) i] = (i % 2 == 0 ? 1.0f : -1.0f) * (float) (0.3 * std::pow (4.0e36 / 0.3, i / 149.0));

    return { { "NaN", { std::numeric_limits<float>::quiet_NaN() } },
             { "inf", { std::numeric_limits<float>::infinity() } },
             { "1e30", { 1.0e30f } },
             { "blow-up", blowUp },
             { "1e37 after +24 dB trim", { 1.0e37f, -1.0e37f }, 24.0f } };
}

struct Case
{
    std::string name;
    float mode, engine, factor, linear;
    bool everyStage;
};

std::vector<Case> setups()
{
    std::vector<Case> list;
    const struct { const char* name; float mode, engine; } kernels[] {
        { "Off", 0, 0 }, { "Iron Air", 1, 0 }, { "Iron Body", 2, 0 }, { "Satin Air", 1, 1 }, { "Satin Body", 2, 1 } };

    for (const auto& k : kernels)
        for (int factor = 0; factor < 4; ++factor)
            for (int linear = 0; linear < (factor == 0 ? 1 : 2); ++linear)
                list.push_back ({ std::string (k.name) + " factor " + std::to_string (factor) + (linear ? " linear" : " minimum"),
                                  k.mode, k.engine, (float) factor, (float) linear, false });

    // The compressor (with look-ahead) and the equaliser, filters and width on as well.
    list.push_back ({ "every stage, Bloom Off", 0, 0, 1, 0, true });
    list.push_back ({ "every stage, Iron Air 2x", 1, 0, 1, 0, true });
    list.push_back ({ "every stage, Satin Body 8x linear", 2, 1, 3, 1, true });
    return list;
}

std::vector<float> render (const Case& setup, float trimDb, const Signals::Signal& input)
{
    ProcessorRig rig { { "bloomMode", setup.mode }, { "bloomEngine", setup.engine }, { "osRealtime", setup.factor },
                       { "osPhase", setup.linear }, { "inputGain", trimDb } };
    if (setup.everyStage)
        ProcessorSettings::switchEveryStageOn (rig.processor);

    rig.set ("bloomMode", setup.mode);
    rig.prepare (rate, blockSize);
    auto buffer = Signals::onChannels (2, input);
    rig.run (buffer);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}
} // namespace

TEST (HostileInput, EveryKernelFactorAndPhaseRecovers)
{
    const auto sine = Signals::sine (length, 100.0, rate, 0.25f);
    const int settle = (int) (0.05 * rate);

    for (const auto& setup : setups())
    {
        // The latency of this setup, from a prepared instance.
        ProcessorRig probe { { "osRealtime", setup.factor }, { "osPhase", setup.linear } };
        if (setup.everyStage)
            ProcessorSettings::switchEveryStageOn (probe.processor);
        probe.prepare (rate, blockSize);
        const int latency = probe.processor.getLatencySamples();

        for (const auto& hostile : hostileInputs())
        {
            auto input = sine;
            auto silent = sine;
            const int end = badAt + (int) hostile.samples.size();
            for (int i = badAt; i < end; ++i)
            {
                input[(size_t) i] = hostile.samples[(size_t) (i - badAt)];
                silent[(size_t) i] = 0.0f;
            }

            const auto out = render (setup, hostile.inputTrimDb, input);
            const auto reference = render (setup, hostile.inputTrimDb, silent);
            const std::string what = setup.name + ", " + hostile.name;

            bool finite = true;
            float loudest = 0.0f;
            double furthest = 0.0;
            double referencePeak = 0.0;
            for (int i = 0; i < length; ++i)
            {
                finite &= std::isfinite (out[(size_t) i]);
                if (i >= end + latency)
                    loudest = std::max (loudest, std::abs (out[(size_t) i]));
                if (i >= end + latency + settle)
                {
                    furthest = std::max (furthest, (double) std::abs (out[(size_t) i] - reference[(size_t) i]));
                    referencePeak = std::max (referencePeak, (double) std::abs (reference[(size_t) i]));
                }
            }

            EXPECT_TRUE (finite) << what;
            EXPECT_LT (loudest, 100.0f) << what; // +40 dBFS
            EXPECT_GT (referencePeak, 0.1) << what;
            EXPECT_LT (furthest, 0.02 * referencePeak) << what;
        }
    }
}

// The engine alone meets the same values with no block path in front of it: it bounds its
// input and starts again after an overload, in every kernel.
TEST (HostileInput, BloomEngineAloneRecovers)
{
    const int modes[][2] { { 1, 0 }, { 2, 0 }, { 1, 1 }, { 2, 1 } };
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -3.5e20f };
    const auto sine = Signals::sine (9600, 100.0, rate, 0.25f);

    for (const auto& m : modes)
    {
        for (int factor = 0; factor < 4; ++factor)
        {
            for (const float value : values)
            {
                BloomEngine engine;
                engine.factor = factor;
                engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
                engine.mode = m[0];
                engine.engineKind = m[1];
                engine.latency = engine.minPhaseLatency;

                auto buffer = Signals::onChannels (2, sine);
                buffer.setSample (0, 1000, value);
                buffer.setSample (1, 1000, value);
                juce::dsp::AudioBlock<float> all (buffer);
                for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
                    engine.process (all.getSubBlock ((size_t) start, (size_t) std::min (blockSize, buffer.getNumSamples() - start)));

                // From 50 ms after the value on, the sine comes through at its level.
                const std::string what = "mode " + std::to_string (m[0]) + " engine " + std::to_string (m[1]) + " factor "
                                         + std::to_string (factor) + " value " + std::to_string (value);
                const float* y = buffer.getReadPointer (0);
                bool finite = true;
                float peak = 0.0f;
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    finite &= std::isfinite (y[i]);
                    if (i > 1000 + engine.latency)
                        peak = std::max (peak, std::abs (y[i]));
                }

                double sumSquares = 0.0;
                for (int i = 1000 + 2400 + engine.latency; i < buffer.getNumSamples(); ++i)
                    sumSquares += (double) y[i] * y[i];
                const double level = std::sqrt (sumSquares / (buffer.getNumSamples() - 3400 - engine.latency));

                EXPECT_TRUE (finite) << what;
                EXPECT_LT (peak, 100.0f) << what;
                EXPECT_GT (level, 0.25 * 0.707 * 0.25) << what; // not silenced
            }
        }
    }
}
