#pragma once

#include <cstdint>
#include <vector>

// Tells an overload at the Bloom engine's input from a signal that is simply hot, and says how
// much of the engine's output is to be the engine's input itself, delayed by the latency (what
// Bloom Off plays), sample by sample.
//
// A candidate is a sample beyond the input bound (+80 dBFS), or one beyond overRangeLevel
// (+40 dBFS) that stands more than spikeRatio (24 dB) above the input's recent level. That level
// follows the peaks of the input, rising by at most levelRiseDbPerSecond and falling by
// levelFallDbPerSecond, and never sits below levelFloor; so a hot signal that got there at an
// ordinary pace, or has been there for a few tens of milliseconds, has no candidates at all.
//
// Candidates come in stretches. While a stretch is undecided the output is the delayed input.
// A stretch whose candidates go on for decideSeconds, all within the bound, is a hot signal
// arriving: the output crosses back to the kernels (which ran through it as through any signal)
// over returnSeconds, and the stretch lasts, with no further effect, until no candidate has come
// for heldGapSeconds. Any other stretch is an overload, over once no candidate has come for
// spikeGapSeconds: there the kernels restart from cleared states (with their input faded in
// over the fade length), the output stays the delayed input while they fill (the latency and the
// fade), and then crosses back to them over the fade length with a raised cosine. A block with
// several overloads restarts once, after the last; the output is the delayed input from the first.
class OverloadGuard
{
public:
    static constexpr float inputBound = 1.0e4f;
    static constexpr float overRangeLevel = 100.0f;
    static constexpr float spikeRatio = 16.0f;
    static constexpr float levelFloor = overRangeLevel / spikeRatio;
    static constexpr double levelRiseDbPerSecond = 500.0;
    static constexpr double levelFallDbPerSecond = 20.0;
    static constexpr double decideSeconds = 0.00025;
    static constexpr double returnSeconds = 0.00025;
    static constexpr double spikeGapSeconds = 0.001;
    static constexpr double heldGapSeconds = 0.05;
    // The longest latency the delayed input covers, in samples.
    static constexpr int32_t maxLatency = 1023;

    // Sizes the input history and the weights for blocks of up to maxBlockSize samples;
    // fadeLength is the restart's input fade-in and the crossing back, in samples. Allocates; resets.
    void prepare (double sampleRate, int32_t maxBlockSize, int32_t fadeLength);
    // The level at its floor, the history silent, no stretch, no bridge.
    void reset() noexcept;

    // Takes one block of one or two channels before it is processed: finds its candidates (the
    // level followed through it), bounds it in place to +-inputBound (NaN becomes 0), keeps it as
    // the newest input history and plans the block's weights for `latency`. With `kernelRuns`
    // false (Bloom Off: nothing holds state) only the level is followed and nothing is planned.
    // Returns the block index where the kernels restart, -1 for none.
    int32_t take (float* const* channels, int32_t numChannels, int32_t numSamples, int32_t latency, bool kernelRuns) noexcept;

    // A restart the guard did not plan (a block part whose output turned non-finite): the output
    // is the delayed input from `from` and the kernels' fill is counted from `at`.
    void restartAt (int32_t from, int32_t at) noexcept;
    // A restart between blocks: the next block's output starts as after an overload.
    void restartBeforeNextBlock() noexcept;

    // Whether the block taken last has any of the delayed input in its output.
    bool hasDryShare() const noexcept { return dryShare; }

    // Applies the planned weights to the processed block: y + w (d - y) for the delayed input d
    // (exactly d where w is 1). `residual` (one value per sample, may be null) keeps only the
    // kernels' share.
    void mix (float* const* channels, int32_t numChannels, int32_t numSamples, float* residual) noexcept;

    float recentLevel() const noexcept { return level; }

private:
    enum class Stretch
    {
        none,
        undecided,
        held
    };

    // The bridge's weight at bridgePosition, which moves on (to -1 once the bridge is over).
    float nextBridgeWeight() noexcept;
    void planBridgeFrom (int32_t at) noexcept;

    float level = levelFloor;
    float riseStep = 1.0f;
    float fallStep = 1.0f;
    int32_t fadeLength = 1;
    int32_t decideLength = 1;
    int32_t returnLength = 1;
    int32_t spikeGap = 1;
    int32_t heldGap = 1;

    std::vector<float> history[2];
    int32_t historyMask = 0;
    int32_t historyIndex = 0; // where the block taken last begins
    int32_t blockLength = 0;
    int32_t delay = 0;
    std::vector<float> weights;
    bool dryShare = false;

    // Carried from block to block: the stretch, and the running crossings back.
    Stretch stretch = Stretch::none;
    int32_t sinceStart = 0;     // samples since the stretch's first candidate
    int32_t sinceCandidate = 0; // samples since its last candidate
    bool hostileSeen = false;
    int32_t bridgePosition = -1; // samples since the last restart, -1 for none
    int32_t returnPosition = -1; // samples into a crossing back after a hot signal, -1 for none
};
