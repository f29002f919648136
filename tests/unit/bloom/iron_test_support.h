#pragma once

#include "engine/ConstantTables.h"
#include "engine/bloom/IronKernel.h"

#include <array>
#include <cmath>
#include <vector>

// A kernel with its own two-channel state, prepared for one factor index at a base rate, for
// driving the Iron kernel directly.
struct IronRig
{
    IronKernel kernel;
    IronKernelState state;
    int factorIndex = 1;
    double baseRate = 48000.0;

    static std::array<float, 20> productConstants()
    {
        std::array<float, 20> values {};
        loadConstantTable (ConstantTable::bloomEngine, values.data(), 20);
        return values;
    }

    IronRig (const std::array<float, 20>& constants, int factor, int mode, double rate = 48000.0, float amount = 1.0f)
        : factorIndex (factor), baseRate (rate)
    {
        kernel.setConstants (constants.data());
        state.prepare();
        state.mode = mode;
        kernel.designToneFilters (state, baseRate);
        kernel.updateCoefficients (kernelRate());
        kernel.updateShelves (state, kernelRate());
        IronKernel::resetFilters (state);
        IronKernel::resetState (state);
        kernel.beginBlock (amount);
    }

    double kernelRate() const { return baseRate * (double) (1 << factorIndex); }
    int variant() const { return IronKernel::variant (factorIndex, state.mode); }
    int innerDelay() const { const auto v = variant(); return v == 5 || v == 8 ? 22 : (v == 9 ? 8 : 0); }

    // Runs the kernel alone over a kernel-rate signal on both channels; returns channel 0.
    std::vector<float> runKernel (const std::vector<float>& input, int blockSize = 64, int numChannels = 2)
    {
        std::vector<float> left (input), right (input);
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const auto n = (int) std::min<size_t> ((size_t) blockSize, input.size() - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            kernel.process (state, variant(), channels, numChannels, n);
        }
        return left;
    }

    // The base-rate stage on its own.
    std::vector<float> runFinish (const std::vector<float>& input)
    {
        std::vector<float> left (input), right (input);
        float* channels[2] = { left.data(), right.data() };
        kernel.finish (state, channels, 2, (int) input.size());
        return left;
    }
};

// Amplitude of a sine of `frequency` in `signal` (sampled at `rate`), fitted over the last
// `periods` whole periods.
inline double sineAmplitude (const std::vector<float>& signal, double frequency, double rate, int periods)
{
    const auto length = (size_t) std::lround (periods * rate / frequency);
    const auto start = signal.size() - length;
    double c = 0.0, s = 0.0;
    for (size_t i = start; i < signal.size(); ++i)
    {
        const auto phase = 2.0 * 3.14159265358979323846 * frequency * (double) i / rate;
        c += signal[i] * std::cos (phase);
        s += signal[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (c * c + s * s) / (double) length;
}
