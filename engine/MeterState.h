#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace juce
{
template <typename> class AudioBuffer;
}

// Peak and RMS of one block as the meters show them: per channel (the second channel repeats
// the first for a one-channel block) and overall (largest peak, mean of the channel RMS values).
struct MeterLevels
{
    float peak[2] {};
    float rms[2] {};
    float overallPeak = 0.0f;
    float overallRms = 0.0f;

    // Samples 0 .. numSamples - 1 of every channel; all zero without samples or channels.
    static MeterLevels measure (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
};

// The compressor's block gain reduction in positive dB, as the meters publish it.
struct GainReductionFigures
{
    float overallDb = 0.0f;
    float leftDb = 0.0f;
    float rightDb = 0.0f;
};

// What the audio engine measured, published once per block for the editor, the displays and the
// host's gain-reduction query. Every field is atomic; values a reader must see from the same block
// are packed into one 64-bit word (first value in the low half). Readers only load, never lock.
struct MeterState
{
    static constexpr int ringSize = 4096;
    static constexpr int ringMask = ringSize - 1;

    std::atomic<float> grDb { 0.0f };
    std::atomic<float> grLeftDb { 0.0f };
    std::atomic<float> grRightDb { 0.0f };
    std::atomic<float> grOffsetDb { 0.0f };

    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> inputPeakLeft { 0.0f };
    std::atomic<float> inputPeakRight { 0.0f };
    std::atomic<float> outputPeakLeft { 0.0f };
    std::atomic<float> outputPeakRight { 0.0f };
    std::atomic<float> inputRms { 0.0f };
    std::atomic<float> outputRms { 0.0f };
    std::atomic<float> inputRmsLeft { 0.0f };
    std::atomic<float> inputRmsRight { 0.0f };
    std::atomic<float> outputRmsLeft { 0.0f };
    std::atomic<float> outputRmsRight { 0.0f };

    std::atomic<int32_t> numChannels { 1 };
    std::atomic<double> sampleRate { 44100.0 };

    std::atomic<uint64_t> grHistoryPair { 0 };
    std::atomic<uint64_t> inputPeakPair { 0 };
    std::atomic<uint64_t> inputRmsPair { 0 };
    std::atomic<uint64_t> outputPeakPair { 0 };
    std::atomic<uint64_t> outputRmsPair { 0 };
    std::atomic<uint64_t> grPair { 0 };

    std::array<std::atomic<float>, ringSize> outputScope;
    std::atomic<int32_t> outputScopeIndex { 0 };
    std::array<std::atomic<float>, ringSize> bloomScope;
    std::atomic<int32_t> bloomScopeIndex { 0 };

    // Audio thread, once per block: the gain reduction (with a zero host offset), then the
    // levels, then the pairs, each field one atomic store.
    void publish (const GainReductionFigures& gr, const MeterLevels& input, const MeterLevels& output) noexcept;
    // The output as mono (half the sum of the first two channels, else the one channel).
    void appendOutputScope (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // What the Bloom engine added, or `count` zeros when `values` is null.
    void appendBloomScope (const float* values, int count) noexcept;
};

std::shared_ptr<MeterState> makeMeterState();

namespace MeterPairs
{
uint64_t pack (float low, float high) noexcept;
float low (uint64_t word) noexcept;
float high (uint64_t word) noexcept;

inline void store (std::atomic<uint64_t>& pair, float low, float high) noexcept
{
    pair.store (pack (low, high));
}

struct Values { float first, second; };

inline Values load (const std::atomic<uint64_t>& pair) noexcept
{
    const auto word = pair.load();
    return { low (word), high (word) };
}
} // namespace MeterPairs

namespace MeterRing
{
// Appends one value: element at (index AND mask), then index + 1 wrapped; relaxed stores, never blocks.
inline void append (std::array<std::atomic<float>, MeterState::ringSize>& ring,
                    std::atomic<int32_t>& index, float value) noexcept
{
    const auto i = index.load (std::memory_order_relaxed);
    ring[(size_t) (i & MeterState::ringMask)].store (value, std::memory_order_relaxed);
    index.store ((i + 1) & MeterState::ringMask, std::memory_order_relaxed);
}

// Copies the latest `count` values (at most ringSize), oldest first.
void readLatest (const std::array<std::atomic<float>, MeterState::ringSize>& ring,
                 const std::atomic<int32_t>& index, float* destination, int count) noexcept;
} // namespace MeterRing
