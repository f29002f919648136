#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Tells an overload at the Bloom engine's input from a signal that is simply hot, and says how
// much of the engine's output is to be the engine's input itself, delayed by the latency (what
// Bloom Off plays), sample by sample, and where the kernels restart.
//
// A candidate is a sample beyond the input bound (+80 dBFS), or one beyond overRangeLevel
// (+40 dBFS) that stands more than spikeRatio (24 dB) above the input's recent level. That level
// follows the peaks of the input, rising by at most levelRiseDbPerSecond and falling by
// levelFallDbPerSecond, never below levelFloor; a hot sample (beyond overRangeLevel) that is no
// candidate lifts it at once to learnRatio (12 dB) below itself, so a hot signal, once heard,
// keeps its own level up, and so do recurring hot hits.
//
// A candidate starts a stretch; the stretch's span goes on while samples come within spikeRatio
// of its peak, and is over once none has come for spikeGapSeconds. A candidate far above the
// stretch's peak (by spikeRatio) starts a new stretch of its own.
// - A stretch with a sample beyond the bound is an overload at once.
// - Otherwise the kernels play it (the output is theirs: a hot note's onset sounds as they make
//   it). With a latency (2x and above), the guard looks ahead: when the stretch's first sample
//   is about to be heard (heardEarly samples before the latency) and its span has been over for
//   at least half that time, it was a spike or a short burst, and is an overload from there,
//   before any of it is heard. With no time to decide (1x), a candidate 24 dB above the sample
//   before it is played as it is (the delayed input, for that sample alone).
// - A span going on for confirmSeconds is a hot signal: nothing more happens.
// - A span over sooner was a burst: an overload that ends there. One of learnSeconds or more
//   (not a lone spike) teaches the level its peak (less learnRatio).
// An overload's output is the delayed input; once its span is over, the kernels restart from
// cleared states (their input faded in over the fade length), the output stays the delayed input
// while they fill (the latency and the fade), and then crosses back to them over the fade length
// with a raised cosine. Several overloads in a block each restart at their own time.
// A restart asked for from outside between blocks (the channel's own) first crosses to the
// delayed input over the fade length, then restarts the kernels there and bridges as above.
class OverloadGuard
{
public:
    static constexpr float inputBound = 1.0e4f;
    static constexpr float overRangeLevel = 100.0f;
    static constexpr float spikeRatio = 16.0f;
    static constexpr float learnRatio = 4.0f;
    static constexpr float levelFloor = overRangeLevel / spikeRatio;
    static constexpr double levelRiseDbPerSecond = 500.0;
    static constexpr double levelFallDbPerSecond = 20.0;
    static constexpr double spikeGapSeconds = 0.001;
    static constexpr double confirmSeconds = 0.012;
    static constexpr double learnSeconds = 0.00025;
    // How many samples before its latency a kernel's response may already be heard (a minimum-
    // phase resampler's response rises up to 5 base-rate samples before it): the look-ahead
    // decides this much before the latency.
    static constexpr int32_t heardEarly = 6;
    // The longest latency the delayed input covers, in samples.
    static constexpr int32_t maxLatency = 1023;

    // Sizes the input history and the weights for blocks of up to maxBlockSize samples;
    // fadeLength is the restart's input fade-in and the crossings, in samples. Allocates; resets.
    void prepare (double sampleRate, int32_t maxBlockSize, int32_t fadeLength);
    // The level at its floor, the history silent, no stretch, no bridge.
    void reset() noexcept;

    // Takes one block of one or two channels before it is processed: finds its candidates (the
    // level followed through it), bounds it in place to +-inputBound (NaN becomes 0), keeps it as
    // the newest input history and plans the block's weights and restarts for `latency`. With
    // `kernelRuns` false (Bloom Off: nothing holds state) only the level is followed and nothing
    // is planned. Returns the number of restarts planned (see restartIndex).
    int32_t take (float* const* channels, int32_t numChannels, int32_t numSamples, int32_t latency, bool kernelRuns) noexcept;
    // Where the block's i-th restart is (ascending block indices).
    int32_t restartIndex (int32_t i) const noexcept { return restarts[(size_t) i]; }

    // A restart the guard did not plan (a block part whose output turned non-finite): the output
    // is the delayed input from `from` and the kernels' fill is counted from `at`.
    void restartAt (int32_t from, int32_t at) noexcept;
    // A restart asked for between blocks: from the next block on, the output crosses to the
    // delayed input over the fade length, and the kernels restart where it gets there.
    void restartBeforeNextBlock() noexcept;
    // The next block taken had an overload at the channel's input: its candidates are overloads.
    void overloadAhead() noexcept { hostileAhead = true; }

    // Whether the block taken last has any of the delayed input in its output, or any of its
    // residual hidden.
    bool hasDryShare() const noexcept { return dryShare; }
    // The planned weight of the delayed input at block index k of the block taken last.
    float weightAt (int32_t k) const noexcept { return weights[(size_t) k]; }

    // Applies the planned weights to the processed block: y + w (d - y) for the delayed input d
    // (exactly d where w is 1). `residual` (one value per sample, may be null) keeps only the
    // kernels' share, and shows nothing of an overload or of a stretch not yet known (for the
    // latency after it too).
    void mix (float* const* channels, int32_t numChannels, int32_t numSamples, float* residual) noexcept;

    float recentLevel() const noexcept { return level; }

    enum class Stretch
    {
        none,
        tentative, // the kernels play it; not yet known
        held,      // a hot signal
        overload
    };
    Stretch stretchNow() const noexcept { return stretch; }

private:
    // The bridge's weight at bridgePosition, which moves on (to -1 once the bridge is over).
    float nextBridgeWeight() noexcept;
    void planBridgeFrom (int32_t at) noexcept;
    void restartHere (int32_t k) noexcept;

    float level = levelFloor;
    float riseStep = 1.0f;
    float fallStep = 1.0f;
    int32_t fadeLength = 1;
    int32_t spikeGap = 1;
    int32_t confirmLength = 1;
    int32_t learnLength = 1;

    std::vector<float> history[2];
    int32_t historyMask = 0;
    int32_t historyIndex = 0; // where the block taken last begins
    int32_t blockLength = 0;
    int32_t delay = 0;
    std::vector<float> weights;
    std::vector<float> scopeWeights; // how much of the residual to hide, at least the weight
    std::vector<int32_t> restarts;
    int32_t restartCount = 0;
    bool dryShare = false;

    // Carried from block to block: the stretch, the bridge and the crossing to it.
    Stretch stretch = Stretch::none;
    int32_t sinceStart = 0; // samples since the stretch's first sample
    int32_t sinceHot = 0;   // samples since the last sample of its span
    float peak = 0.0f;      // the stretch's peak
    bool stretchHostile = false; // whether any of it was beyond the bound
    float previous = 0.0f;       // the last sample's magnitude
    bool hostileAhead = false;
    int32_t bridgePosition = -1; // samples since the last restart, -1 for none
    int32_t risePosition = -1;   // samples into a crossing to the delayed input before a restart, -1 for none
    float lastWeight = 0.0f;     // the weight of the last sample planned
    int32_t scopeHold = 0;       // samples the residual stays hidden for
};
