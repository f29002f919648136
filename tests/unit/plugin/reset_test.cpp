// A host stop, seek or deactivation resets the processor: whatever it renders next must be
// what a freshly prepared instance renders, with nothing of the audio before the reset.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Case
{
    const char* name;
    std::vector<ProcessorRig::Setting> settings;
    bool everyStage;
};
} // namespace

TEST (ProcessorReset, RenderAfterResetEqualsAFreshInstance)
{
    const Case setups[] {
        { "Iron Air 8x minimum", { { "bloomMode", 1 }, { "bloomEngine", 0 }, { "osRealtime", 3 } }, false },
        { "Iron Body 2x linear", { { "bloomMode", 2 }, { "bloomEngine", 0 }, { "osRealtime", 1 }, { "osPhase", 1 } }, false },
        { "Satin Air 4x minimum", { { "bloomMode", 1 }, { "bloomEngine", 1 }, { "osRealtime", 2 } }, false },
        { "Satin Body 1x", { { "bloomMode", 2 }, { "bloomEngine", 1 }, { "osRealtime", 0 } }, false },
        { "Off 2x with every stage", { { "bloomMode", 0 }, { "osRealtime", 1 } }, true },
        { "Iron Air 4x linear with every stage", { { "bloomMode", 1 }, { "osRealtime", 2 }, { "osPhase", 1 } }, true },
        // Bypassed: the output is the dry signal delayed by the latency, which must hold nothing
        // from before the reset.
        { "bypassed, Iron Air 8x linear with every stage", { { "bypass", 1 }, { "bloomMode", 1 }, { "osRealtime", 3 }, { "osPhase", 1 } }, true },
        { "bypassed, Satin Body 2x minimum", { { "bypass", 1 }, { "bloomMode", 2 }, { "bloomEngine", 1 }, { "osRealtime", 1 } }, false },
    };

    const auto before = Signals::noise (6000, 7, 0.5f);
    const auto after = Signals::sine (4000, 220.0, rate, 0.3f);

    for (const auto& setup : setups)
    {
        for (const int blockSize : { 256, 1000 })
        {
            auto configure = [&] (ProcessorRig& rig)
            {
                if (setup.everyStage)
                    ProcessorSettings::switchEveryStageOn (rig.processor);
                for (const auto& s : setup.settings)
                    rig.set (s.id, s.plain);
                rig.prepare (rate, blockSize);
            };

            // A fresh instance that has seen its parameters once (an empty block) before its
            // preparation, so that it too starts at its channel's output offset without a ramp.
            ProcessorRig fresh;
            configure (fresh);
            juce::AudioBuffer<float> empty (2, 0);
            fresh.process (empty);
            fresh.prepare (rate, blockSize);
            const auto expected = fresh.run (after);

            ProcessorRig used;
            configure (used);
            used.run (before);
            // The bypass crossfade and the width run on a stereo pair as well.
            auto pair = Signals::noise (3000, 11, 0.4f), other = Signals::noise (3000, 12, 0.4f);
            used.run (pair, other);
            used.processor.reset();
            const auto got = used.run (after);

            ASSERT_EQ (got.size(), expected.size());
            int firstDifference = -1;
            for (size_t i = 0; i < got.size() && firstDifference < 0; ++i)
                if (got[i] != expected[i])
                    firstDifference = (int) i;

            EXPECT_EQ (firstDifference, -1) << setup.name << ", blocks of " << blockSize;
        }
    }
}

// The reset allocates and releases nothing (hosts may call it on the audio thread), also while
// a factor change is fading.
TEST (ProcessorReset, AllocatesNothing)
{
    ProcessorRig rig { { "bloomMode", 1 }, { "osRealtime", 3 } };
    ProcessorSettings::switchEveryStageOn (rig.processor);
    rig.prepare (rate, 512);
    rig.run (Signals::noise (2048, 3, 0.5f));
    rig.set ("osRealtime", 1.0f);
    rig.run (Signals::noise (64, 4, 0.5f));

    AllocationCounter::Scope counting;
    rig.processor.reset();
    EXPECT_EQ (counting.count(), 0);
    EXPECT_EQ (counting.releases(), 0);
    EXPECT_EQ (rig.processor.getOversamplingFactorInUse(), 1);
}
