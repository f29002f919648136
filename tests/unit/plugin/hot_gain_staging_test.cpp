// Hot but legal gain staging through the whole channel: trims, equaliser and compressor make-up
// can put a signal well beyond +40 dBFS at Bloom's input in a floating-point session. Whatever
// Bloom does with it, the output never drops out, in small blocks as in large, at 1x and at 8x
// linear phase; and the channel's own restart after an input beyond +80 dBFS brings Bloom back
// in without a gap either.
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double stagingRate = 48000.0;

// The quietest 1 ms window from `from` on, against the level of the last 100 ms.
double quietestAgainstSteady (const Signals::Signal& x, int from)
{
    const auto length = (int) x.size();
    return Signals::quietestWindow (x, from, length, (int) (0.001 * stagingRate)) / Signals::rms (x, length - 4800, length);
}

struct Bloom
{
    const char* name;
    float mode, engine, factor;
};

const Bloom blooms[] { { "Off 1x", 0, 0, 0 },           { "Off 8x linear", 0, 0, 3 },       { "Iron Air 1x", 1, 0, 0 },
                       { "Iron Air 8x linear", 1, 0, 3 }, { "Satin Body 1x", 2, 1, 0 },     { "Satin Body 8x linear", 2, 1, 3 } };
} // namespace

TEST (HotGainStaging, NoDropoutsWhateverBloomMakesOfIt)
{
    struct Staging
    {
        const char* name;
        float sourceDbfs;
        std::vector<ProcessorRig::Setting> settings;
    };

    const Staging stagings[] {
        { "0 dBFS, +24 trim, compressor +20 threshold +20 make-up, -40 out", 0.0f,
          { { "inputGain", 24 }, { "compOn", 1 }, { "compThresh", 20 }, { "compMakeup", 20 }, { "outputGain", -40 } } },
        { "+20 dBFS, +24 trim, -40 out", 20.0f, { { "inputGain", 24 }, { "outputGain", -40 } } },
        { "+6 dBFS, +24 trim, MF +12 dB at 1 kHz, -40 out", 6.0f,
          { { "inputGain", 24 }, { "eqOn", 1 }, { "mfFreq", 1000 }, { "mfGain", 12 }, { "outputGain", -40 } } },
    };

    const int length = 24000;

    for (const auto& staging : stagings)
    {
        const auto source = Signals::sine (length, 1000.0, stagingRate, std::pow (10.0f, staging.sourceDbfs / 20.0f));

        for (const auto& bloom : blooms)
        {
            for (int blockSize : { 64, 128, 512 })
            {
                ProcessorRig rig { { "bloomMode", bloom.mode }, { "bloomEngine", bloom.engine }, { "osRealtime", bloom.factor },
                                   { "osPhase", 1 }, { "silkTexture", 100 } };
                for (const auto& s : staging.settings)
                    rig.set (s.id, s.plain);
                rig.prepare (stagingRate, blockSize);

                const int latency = rig.processor.getLatencySamples();
                const auto out = rig.run (source);
                const std::string what = std::string (staging.name) + ", " + bloom.name + ", blocks of " + std::to_string (blockSize);

                // From 1 ms after the signal reaches the output (the trims' 20 ms ramps are at rest
                // from the start: the settings were made before preparation).
                EXPECT_GE (quietestAgainstSteady (out, latency + 48), 0.5) << what;
            }
        }
    }
}

// One sample of 1e30 in a -6 dBFS tone: the channel clears its stages after it and Bloom
// restarts, bridged by its own input: no 1 ms window from the overload on falls 6 dB below the
// tone.
TEST (HotGainStaging, TheChannelsRestartLeavesNoGap)
{
    const int length = 24000;
    const int at = 9600 + 37;
    auto input = Signals::sine (length, 220.0, stagingRate, 0.5f);
    input[(size_t) at] = 1.0e30f;

    for (const auto& bloom : blooms)
    {
        ProcessorRig rig { { "bloomMode", bloom.mode }, { "bloomEngine", bloom.engine }, { "osRealtime", bloom.factor },
                           { "osPhase", 1 }, { "silkTexture", 100 } };
        rig.prepare (stagingRate, 512);
        const auto out = rig.run (input);

        EXPECT_GE (quietestAgainstSteady (out, at), 0.5) << bloom.name;
    }
}
