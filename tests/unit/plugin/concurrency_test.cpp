// The audio thread processes while another thread does what hosts and editors do meanwhile:
// saves and restores state, changes parameters (a latency change among them) and reads every
// meter field and ring. Built on its own under ThreadSanitizer by tools/run_thread_sanitizer_tests.sh.
#include "engine/MeterState.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Loads every field of the meter record and both rings; returns false when a value is not finite.
bool readEveryMeter (const MeterState& m)
{
    float sum = m.grDb.load() + m.grLeftDb.load() + m.grRightDb.load() + m.grOffsetDb.load()
              + m.inputPeak.load() + m.outputPeak.load() + m.inputPeakLeft.load() + m.inputPeakRight.load()
              + m.outputPeakLeft.load() + m.outputPeakRight.load() + m.inputRms.load() + m.outputRms.load()
              + m.inputRmsLeft.load() + m.inputRmsRight.load() + m.outputRmsLeft.load() + m.outputRmsRight.load()
              + (float) m.numChannels.load() + (float) m.sampleRate.load();

    for (const auto* pair : { &m.grHistoryPair, &m.inputPeakPair, &m.inputRmsPair, &m.outputPeakPair,
                              &m.outputRmsPair, &m.grPair })
    {
        const auto values = MeterPairs::load (*pair);
        sum += values.first + values.second;
    }

    static thread_local std::array<float, MeterState::ringSize> ring;
    MeterRing::readLatest (m.outputScope, m.outputScopeIndex, ring.data(), 2048);
    for (float v : ring)
        sum += v;
    MeterRing::readLatest (m.bloomScope, m.bloomScopeIndex, ring.data(), 2048);
    for (float v : ring)
        sum += v;

    return std::isfinite (sum);
}
} // namespace

TEST (Concurrency, ProcessingWhileStateParametersAndMetersChangeElsewhere)
{
    ProcessorRig rig;
    ProcessorSettings::switchEveryStageOn (rig.processor);
    rig.prepare (48000.0, 256);

    juce::MemoryBlock saved;
    rig.processor.getStateInformation (saved);

    // The audio thread keeps going until the other side has finished a few rounds, so the two
    // always overlap; what is checked is what the audio thread produced meanwhile.
    std::atomic<bool> audioDone { false };
    std::atomic<int> roundsDone { 0 };
    bool outputFinite = true;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);

        for (int b = 0; b < 300 || roundsDone.load() < 3; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.03f * (float) (b * 256 + i) + (float) ch));

            rig.process (buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    outputFinite = std::isfinite (buffer.getSample (ch, i)) && outputFinite;
        }

        audioDone = true;
    });

    int rounds = 0;
    bool metersFinite = true;

    while (! audioDone)
    {
        juce::MemoryBlock state;
        rig.processor.getStateInformation (state);
        rig.processor.setStateInformation (rounds % 2 == 0 ? saved.getData() : state.getData(),
                                           (int) (rounds % 2 == 0 ? saved.getSize() : state.getSize()));

        rig.set ("mfGain", (float) (rounds % 24) - 12.0f);
        rig.set ("compThresh", -30.0f + (float) (rounds % 10));
        rig.set ("stWidth", (float) (rounds % 200));
        rig.set ("compLookAhead", (float) (rounds % 4));
        rig.set ("bypass", (float) ((rounds / 3) % 2));
        rig.processor.compactView = rounds % 2 == 0;

        metersFinite = readEveryMeter (rig.meters()) && metersFinite;
        roundsDone = ++rounds;
    }

    audio.join();
    EXPECT_TRUE (metersFinite);
    EXPECT_TRUE (outputFinite);
}
