/*
 * Fills the shared MeterState on the audio thread and gives its readers the helpers they need.
 * measure takes each block's peak and RMS two channels at a time. publish writes them with one
 * atomic store per field, plus 64-bit pairs for values that must arrive together. The append
 * functions feed the scope rings, and readLatest copies from those rings oldest first. Readers
 * load without locks, so separate fields may come from adjacent blocks; the two halves of a pair
 * always come from one store.
 */
#include "engine/MeterState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

std::shared_ptr<MeterState> makeMeterState()
{
    // The scope arrays have no initialiser, so each atomic element is set to zero here before the
    // state is shared.
    auto state = std::make_shared<MeterState>();

    for (auto& v : state->outputScope)
        v.store (0.0f);

    for (auto& v : state->bloomScope)
        v.store (0.0f);

    return state;
}

namespace MeterPairs
{
namespace
{
    uint32_t bitsOf (float v) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    float floatOf (uint32_t bits) noexcept
    {
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
} // namespace

uint64_t pack (float lowValue, float highValue) noexcept
{
    // The low value's bits fill bits 0..31 and the high value's bits fill 32..63; e.g. pack (1.0f,
    // 0.0f) is 0x3f800000.
    return (uint64_t) bitsOf (lowValue) | ((uint64_t) bitsOf (highValue) << 32);
}

float low (uint64_t word) noexcept  { return floatOf ((uint32_t) (word & 0xffffffffu)); }
float high (uint64_t word) noexcept { return floatOf ((uint32_t) (word >> 32)); }
} // namespace MeterPairs

namespace MeterRing
{
void readLatest (const std::array<std::atomic<float>, MeterState::ringSize>& ring,
                 const std::atomic<int32_t>& index, float* destination, int count) noexcept
{
    // Counts above ringSize are cut to ringSize, and adding ringSize keeps the start non-negative
    // before masking. Example: index 5 and count 8 give start 4093, which reads slots 4093..4095
    // and then 0..4.
    if (count > MeterState::ringSize)
        count = MeterState::ringSize;

    const auto start = index.load (std::memory_order_relaxed) + MeterState::ringSize - count;

    for (int k = 0; k < count; ++k)
        destination[k] = ring[(size_t) ((start + k) & MeterState::ringMask)].load (std::memory_order_relaxed);
}
} // namespace MeterRing

namespace
{
typedef float Floats __attribute__ ((vector_size (16)));
typedef double Doubles __attribute__ ((vector_size (16)));

// The RMS of two channels in one pass, the first channel in lane 0 and the second in lane 1,
// with the arithmetic of the buffer's own getRMSLevel: each sum kept in double precision over
// squares formed in single precision, added in sample order. The two sums' chains of additions
// run side by side instead of one after the other.
void rmsOfPair (const float* first, const float* second, int numSamples, float (&rms)[2]) noexcept
{
    Doubles sum {};

    for (int i = 0; i < numSamples; ++i)
    {
        const Floats x { first[i], second[i], 0.0f, 0.0f };
        // _mm_cvtps_pd widens only the two low lanes, so the two zero lanes never reach the sums.
        sum += (Doubles) _mm_cvtps_pd ((__m128) (x * x));
    }

    for (int lane = 0; lane < 2; ++lane)
        rms[lane] = (float) std::sqrt (sum[lane] / numSamples);
}
} // namespace

MeterLevels MeterLevels::measure (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    MeterLevels levels;
    const int channels = buffer.getNumChannels();

    if (channels == 0 || numSamples <= 0)
        return levels;

    // rmsSum covers every channel, including those past the second, so overallRms averages all
    // channels while peak and rms keep only channels 0 and 1.
    float rmsSum = 0.0f;
    for (int ch = 0; ch < channels; ch += 2)
    {
        // A last channel without a partner is measured beside itself.
        const int partner = std::min (ch + 1, channels - 1);
        const float peak[2] { buffer.getMagnitude (ch, 0, numSamples), buffer.getMagnitude (partner, 0, numSamples) };
        float rms[2];
        rmsOfPair (buffer.getReadPointer (ch), buffer.getReadPointer (partner), numSamples, rms);

        // For an unpaired last channel only lane 0 counts, so it is not added twice; e.g. three
        // channels give the pairs (0,1) and (2,2), and channel 2 adds one RMS to the sum.
        for (int lane = 0; lane < (partner > ch ? 2 : 1); ++lane)
        {
            levels.overallPeak = juce::jmax (levels.overallPeak, peak[lane]);
            rmsSum += rms[lane];

            if (ch + lane < 2)
            {
                levels.peak[ch + lane] = peak[lane];
                levels.rms[ch + lane] = rms[lane];
            }
        }
    }

    levels.overallRms = rmsSum / (float) channels;

    if (channels == 1)
    {
        levels.peak[1] = levels.peak[0];
        levels.rms[1] = levels.rms[0];
    }

    return levels;
}

void MeterState::publish (const GainReductionFigures& gr, const MeterLevels& input, const MeterLevels& output) noexcept
{
    grDb.store (gr.overallDb);
    grLeftDb.store (gr.leftDb);
    grRightDb.store (gr.rightDb);
    grOffsetDb.store (0.0f);
    // The history pair ties the overall reduction to the input RMS of the same block.
    MeterPairs::store (grHistoryPair, gr.overallDb, input.overallRms);
    MeterPairs::store (grPair, gr.leftDb, gr.rightDb);

    inputPeak.store (input.overallPeak);
    outputPeak.store (output.overallPeak);
    inputRms.store (input.overallRms);
    outputRms.store (output.overallRms);
    inputPeakLeft.store (input.peak[0]);
    inputPeakRight.store (input.peak[1]);
    outputPeakLeft.store (output.peak[0]);
    outputPeakRight.store (output.peak[1]);
    inputRmsLeft.store (input.rms[0]);
    inputRmsRight.store (input.rms[1]);
    outputRmsLeft.store (output.rms[0]);
    outputRmsRight.store (output.rms[1]);
    MeterPairs::store (inputPeakPair, input.peak[0], input.peak[1]);
    MeterPairs::store (inputRmsPair, input.rms[0], input.rms[1]);
    MeterPairs::store (outputPeakPair, output.peak[0], output.peak[1]);
    MeterPairs::store (outputRmsPair, output.rms[0], output.rms[1]);
}

void MeterState::appendOutputScope (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;

    // One value at a time, element then index; the audio thread is the only writer, so the index
    // it stored last is the one it reads back.
    auto index = outputScopeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        const float value = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        outputScope[(size_t) (index & ringMask)].store (value, std::memory_order_relaxed);
        index = (index + 1) & ringMask;
        outputScopeIndex.store (index, std::memory_order_relaxed);
    }
}

void MeterState::appendBloomScope (const float* values, int count) noexcept
{
    auto index = bloomScopeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
    {
        bloomScope[(size_t) (index & ringMask)].store (values != nullptr ? values[i] : 0.0f, std::memory_order_relaxed);
        index = (index + 1) & ringMask;
        bloomScopeIndex.store (index, std::memory_order_relaxed);
    }
}
