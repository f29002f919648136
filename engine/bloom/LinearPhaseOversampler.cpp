#include "engine/bloom/LinearPhaseOversampler.h"
#include "engine/bloom/LinearPhaseFirTables.h"

#include <algorithm>
#include <cstring>

void LinearPhaseOversampler::prepare (int32_t channels, int32_t stageCount, int32_t maxBlockSize)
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

        for (int32_t p = 0; p < 2; ++p)
        {
            stage.phaseOffsets[p].clear();
            stage.phaseTaps[p].clear();

            for (int32_t l = 0; 2 * l + p < n; ++l)
            {
                const double tap = stage.coefficients[2 * l + p];
                if (tap != 0.0)
                {
                    stage.phaseOffsets[p].push_back (l);
                    stage.phaseTaps[p].push_back (2.0 * tap);
                }
            }
        }

        stage.downOffsets.clear();
        stage.downTaps.clear();

        for (int32_t l = 0; l < n; ++l)
        {
            if (stage.coefficients[l] != 0.0)
            {
                stage.downOffsets.push_back (l);
                stage.downTaps.push_back (stage.coefficients[l]);
            }
        }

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

void LinearPhaseOversampler::reset() noexcept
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

juce::dsp::AudioBlock<float> LinearPhaseOversampler::processUp (const juce::dsp::AudioBlock<float>& block) noexcept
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
            {
                const int32_t* offsets = stage.phaseOffsets[p].data();
                const double* taps = stage.phaseTaps[p].data();
                const auto count = stage.phaseOffsets[p].size();

                for (int32_t k = 0; k < length; ++k)
                {
                    const double* at = hist + h + k;
                    double acc = 0.0;

                    for (size_t j = 0; j < count; ++j)
                        acc += at[-offsets[j]] * taps[j];

                    destination[2 * k + p] = acc;
                }
            }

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

void LinearPhaseOversampler::processDown (const juce::dsp::AudioBlock<float>& block) noexcept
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

            const int32_t* offsets = stage.downOffsets.data();
            const double* taps = stage.downTaps.data();
            const auto count = stage.downOffsets.size();

            for (int32_t k = 0; k < m / 2; ++k)
            {
                const double* at = hist + keep + 2 * k;
                double acc = 0.0;

                for (size_t j = 0; j < count; ++j)
                    acc += at[-offsets[j]] * taps[j];

                destination[k] = acc;
            }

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
