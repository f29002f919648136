#pragma once

// The linear-phase oversampler as first written: one channel after the other, each stage through
// a double work buffer, dense tap runs summed with four partial sums. Kept as the reference the
// two-channel resampler is proven against.

#include "engine/bloom/LinearPhaseFirTables.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>



// Linear-phase resampling by 2, 4 or 8 through one to three FIR half-rate stages. The
// interpolator runs in polyphase form (each output phase uses only its own taps) and the
// decimator computes only the samples it keeps; taps that are zero are skipped. A pad delay at
// the top rate makes the round trip a whole number of base-rate samples: 129, 139 or 142.
class ReferenceLinearPhaseOversampler
{
public:
    // Allocates every buffer for blocks of up to `maxBlockSize` base-rate samples.
    void prepare (int32_t channels, int32_t stageCount, int32_t maxBlockSize);
    void reset() noexcept;

    // Up-samples channels below min(block channels, numChannels) into `output`; returns the
    // oversampled block (n x factor samples) the kernel works on.
    juce::dsp::AudioBlock<float> processUp (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Down-samples `output` back into the same channels of `block`.
    void processDown (const juce::dsp::AudioBlock<float>& block) noexcept;

    int32_t getFactor() const noexcept { return factor; }
    int32_t getLatency() const noexcept { return latency; }
    int32_t getPad() const noexcept { return pad; }

private:
    struct Stage
    {
        const double* coefficients = nullptr;
        int32_t taps = 0;
        std::vector<double> upHistory[2];
        std::vector<double> downHistory[2];

        // Each interpolation phase and the decimator: either a dense run of taps (reversed, so
        // that the sum walks the history forwards) or, where most taps are zero, a sparse list.
        struct Phase
        {
            bool dense = false;
            int32_t first = 0;            // dense: the history offset of the first tap
            std::vector<double> taps;     // dense: reversed taps; sparse: the non-zero taps
            std::vector<int32_t> offsets; // sparse: history offset of each tap
        };

        Phase up[2];
        Phase down;
    };

    static Stage::Phase makePhase (const double* coefficients, int32_t count, int32_t phase, int32_t stride, double gain);
    static void runPhase (const Stage::Phase& phase, const double* at, int32_t step, int32_t count, double* out,
                          int32_t outStride) noexcept;

    static constexpr int32_t maxStages = 3;
    static constexpr int32_t padRingSize = 8;

    Stage stages[maxStages];
    std::vector<double> work[2][2];
    double padRing[2][padRingSize] {};
    int32_t padIndex[2] {};
    juce::AudioBuffer<float> output;
    int32_t numChannels = 2;
    int32_t numStages = 1;
    int32_t factor = 2;
    int32_t maxBlock = 1;
    int32_t pad = 0;
    int32_t latency = 0;
};


namespace reference_linear_phase_detail
{
// Sums taps against history; four partial sums keep the additions independent.
inline double denseSum (const double* history, const double* taps, int32_t count) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t j = 0;

    for (; j + 4 <= count; j += 4)
    {
        s0 += history[j] * taps[j];
        s1 += history[j + 1] * taps[j + 1];
        s2 += history[j + 2] * taps[j + 2];
        s3 += history[j + 3] * taps[j + 3];
    }

    for (; j < count; ++j)
        s0 += history[j] * taps[j];

    return (s0 + s1) + (s2 + s3);
}
} // namespace reference_linear_phase_detail

// Taps phase + stride x l (l = 0, 1, ..) scaled by `gain`, read at history offset -l.
inline ReferenceLinearPhaseOversampler::Stage::Phase ReferenceLinearPhaseOversampler::makePhase (const double* coefficients, int32_t count,
                                                                        int32_t phase, int32_t stride, double gain)
{
    Stage::Phase result;
    std::vector<double> taps;

    for (int32_t i = phase; i < count; i += stride)
        taps.push_back (gain * coefficients[i]);

    const auto nonZero = std::count_if (taps.begin(), taps.end(), [] (double t) { return t != 0.0; });
    result.dense = 2 * (size_t) nonZero >= taps.size();

    if (result.dense)
    {
        result.first = -(int32_t) taps.size() + 1;
        result.taps.assign (taps.rbegin(), taps.rend());
        return result;
    }

    for (size_t l = 0; l < taps.size(); ++l)
    {
        if (taps[l] != 0.0)
        {
            result.offsets.push_back (-(int32_t) l);
            result.taps.push_back (taps[l]);
        }
    }

    return result;
}

inline void ReferenceLinearPhaseOversampler::prepare (int32_t channels, int32_t stageCount, int32_t maxBlockSize)
{
    numChannels = std::clamp (channels, 1, 2);
    numStages = std::clamp (stageCount, 1, maxStages);
    factor = 1 << numStages;
    maxBlock = std::max (1, maxBlockSize);

    int32_t sum = 0;

    for (int32_t s = 0; s < maxStages; ++s)
    {
        auto& stage = stages[s];

        if (s >= numStages)
        {
            stage = Stage {};
            continue;
        }

        const auto table = linearPhaseFirTable (s);
        stage.coefficients = table.taps;
        stage.taps = table.count;

        const int32_t n = stage.taps;
        const int32_t h = (n - 1) / 2;
        const int32_t e = maxBlock << s;

        for (int32_t ch = 0; ch < 2; ++ch)
        {
            stage.upHistory[ch].assign ((size_t) (e + h), 0.0);
            stage.downHistory[ch].assign ((size_t) (2 * e + n - 1), 0.0);
        }

        // Interpolation phase p uses taps 2l + p at history offsets -l; the decimator tap l at
        // offset -l.
        for (int32_t p = 0; p < 2; ++p)
            stage.up[p] = makePhase (stage.coefficients, n, p, 2, 2.0);

        stage.down = makePhase (stage.coefficients, n, 0, 1, 1.0);

        sum += (factor >> (s + 1)) * (n - 1);
    }

    pad = (factor - sum % factor) % factor;
    latency = (sum + pad) / factor;

    for (auto& channel : work)
        for (auto& buffer : channel)
            buffer.assign ((size_t) (maxBlock * factor), 0.0);

    output.setSize (numChannels, maxBlock * factor);
    output.clear();

    reset();
}

inline void ReferenceLinearPhaseOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& history : stage.upHistory)
            std::fill (history.begin(), history.end(), 0.0);

        for (auto& history : stage.downHistory)
            std::fill (history.begin(), history.end(), 0.0);
    }

    for (auto& ring : padRing)
        std::fill (std::begin (ring), std::end (ring), 0.0);

    padIndex[0] = padIndex[1] = 0;
}

inline void ReferenceLinearPhaseOversampler::runPhase (const Stage::Phase& phase, const double* at, int32_t step, int32_t count,
                                       double* out, int32_t outStride) noexcept
{
    const double* taps = phase.taps.data();
    const auto tapCount = (int32_t) phase.taps.size();

    if (phase.dense)
    {
        for (int32_t k = 0; k < count; ++k)
            out[k * outStride] = reference_linear_phase_detail::denseSum (at + k * step + phase.first, taps, tapCount);

        return;
    }

    const int32_t* offsets = phase.offsets.data();

    for (int32_t k = 0; k < count; ++k)
    {
        const double* here = at + k * step;
        double acc = 0.0;

        for (int32_t j = 0; j < tapCount; ++j)
            acc += here[offsets[j]] * taps[j];

        out[k * outStride] = acc;
    }
}

inline juce::dsp::AudioBlock<float> ReferenceLinearPhaseOversampler::processUp (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int32_t n = std::min ((int32_t) block.getNumSamples(), maxBlock);
    const int32_t channels = std::min ((int32_t) block.getNumChannels(), numChannels);

    for (int32_t c = 0; c < channels; ++c)
    {
        double* buffers[2] = { work[c][0].data(), work[c][1].data() };
        const float* in = block.getChannelPointer ((size_t) c);

        for (int32_t i = 0; i < n; ++i)
            buffers[0][i] = (double) in[i];

        for (int32_t s = 0; s < numStages; ++s)
        {
            auto& stage = stages[s];
            const int32_t h = (stage.taps - 1) / 2;
            const int32_t length = n << s;
            const double* source = buffers[s & 1];
            double* destination = buffers[(s + 1) & 1];
            double* hist = stage.upHistory[c].data();

            std::memcpy (hist + h, source, sizeof (double) * (size_t) length);

            for (int32_t p = 0; p < 2; ++p)
                runPhase (stage.up[p], hist + h, 1, length, destination + p, 2);

            std::memmove (hist, hist + length, sizeof (double) * (size_t) h);
        }

        const double* result = buffers[numStages & 1];
        float* out = output.getWritePointer (c);
        const int32_t m = n * factor;

        if (pad > 0)
        {
            double* ring = padRing[c];
            int32_t index = padIndex[c];

            for (int32_t i = 0; i < m; ++i)
            {
                const double delayed = ring[index];
                ring[index] = result[i];
                index = (index + 1) % pad;
                out[i] = (float) delayed;
            }

            padIndex[c] = index;
        }
        else
        {
            for (int32_t i = 0; i < m; ++i)
                out[i] = (float) result[i];
        }
    }

    return juce::dsp::AudioBlock<float> (output).getSubsetChannelBlock (0, (size_t) channels)
                                                 .getSubBlock (0, (size_t) (n * factor));
}

inline void ReferenceLinearPhaseOversampler::processDown (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int32_t n = std::min ((int32_t) block.getNumSamples(), maxBlock);
    const int32_t channels = std::min ((int32_t) block.getNumChannels(), numChannels);

    for (int32_t c = 0; c < channels; ++c)
    {
        double* buffers[2] = { work[c][0].data(), work[c][1].data() };
        const float* in = output.getReadPointer (c);
        int32_t m = n * factor;

        for (int32_t i = 0; i < m; ++i)
            buffers[0][i] = (double) in[i];

        int32_t from = 0;

        for (int32_t s = numStages - 1; s >= 0; --s)
        {
            auto& stage = stages[s];
            const int32_t keep = stage.taps - 1;
            const double* source = buffers[from];
            double* destination = buffers[1 - from];
            double* hist = stage.downHistory[c].data();

            std::memcpy (hist + keep, source, sizeof (double) * (size_t) m);

            runPhase (stage.down, hist + keep, 2, m / 2, destination, 1);

            std::memmove (hist, hist + m, sizeof (double) * (size_t) keep);
            m /= 2;
            from = 1 - from;
        }

        float* out = block.getChannelPointer ((size_t) c);
        const double* result = buffers[from];

        for (int32_t i = 0; i < n; ++i)
            out[i] = (float) result[i];
    }
}
