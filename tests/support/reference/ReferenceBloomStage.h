/*
 * Runs at most two channels in place, sample by sample in double precision, through three parts
 * that are summed per sample: a dry shaping chain of biquads chosen by kernel, an even harmonic
 * path and an odd harmonic path, each with its own gain. A smoothed mean square sets a
 * level-dependent weight that scales one term of the shaping chain. prepare derives the rate-based
 * coefficients and clears state. updateCoefficients designs the filters and gains from the
 * constants array, which the caller fills. process reads lastKernel, which only updateCoefficients
 * sets, and also accumulates the channel-averaged harmonic part of each sample into record.
 */
#pragma once

// The Satin stage as first written: one channel after the other, sample by sample, with the
// library's exp and log for the weight and the odd normaliser, no shortcuts. Kept as the
// reference the optimised stage is proven against. Coefficient designs are copied too, so that
// the reference does not move when the stage's own code does.

#include "engine/ConstantTables.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

class ReferenceBloomStage
{
public:
    // Only equality with air is tested; every other kernel value takes the second branch of
    // updateCoefficients and the non-air path of process.
    static constexpr int32_t air = 1;
    static constexpr int32_t body = 2;

    // Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
    struct Biquad
    {
        // The defaults make an identity section (y = x) until updateCoefficients copies in real
        // coefficients.
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double run (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // Indexes both prototypes and each channel's filters. Only one kernel runs airHighShelf and
    // only the other runs secondLowPass, so the unused section keeps its old state.
    enum Section { inputHighPass = 0, airHighShelf, firstLowPass, secondLowPass, evenLowPass, oddLowPass, numSections };

    struct ChannelState
    {
        std::array<Biquad, numSections> filters {};
        // evenLow and oddLow are one-pole followers of the raw input, peak is a decaying maximum,
        // and lastProduct and evenHigh hold the DC leak's previous input and output.
        double meanSquare = 0.0, evenLow = 0.0, oddLow = 0.0, peak = 0.0, lastProduct = 0.0, evenHigh = 0.0;
        double weight = 1.0;
        // A countdown of 0 makes the first sample after reset recompute weight.
        int32_t countdown = 0;
    };

    static constexpr double pi = 3.141592653589793;
    static constexpr double twoPi = 6.283185307179586;

    static double gainFromDb (double db) noexcept { return std::pow (10.0, db / 20.0); }

    static double clampCutoff (double rate, double cutoff) noexcept
    {
        // The negated test also sends NaN to 1 Hz. The upper clamp keeps pi·cutoff/rate below pi/2
        // for tan; for example rate 48000 and cutoff 30000 give 23520.
        if (! (cutoff >= 1.0))
            return 1.0;
        return std::min (cutoff, 0.49 * rate);
    }

    static Biquad makeHighPass (double rate, double cutoff, double q) noexcept
    {
        const double k = std::tan (pi * cutoff / rate);
        const double kOverQ = k / q;
        // With the prewarped k = tan(pi·fc/fs), this normaliser makes a0 equal to 1.
        const double n = 1.0 / (1.0 + kOverQ + k * k);
        Biquad s;
        s.b0 = n;
        s.b1 = -2.0 * n;
        s.b2 = n;
        s.a1 = 2.0 * n * (k * k - 1.0);
        s.a2 = n * (1.0 - kOverQ + k * k);
        return s;
    }

    // Takes k = cot(pi·fc/fs) rather than tan, which is why a1 uses 1 − k² and the numerator is 1,
    // 2, 1 times n. kOverQ must be k/Q.
    static Biquad lowPassFromK (double k, double kOverQ) noexcept
    {
        const double n = 1.0 / (1.0 + kOverQ + k * k);
        Biquad s;
        s.b0 = n;
        s.b1 = 2.0 * n;
        s.b2 = n;
        s.a1 = 2.0 * n * (1.0 - k * k);
        s.a2 = n * (1.0 - kOverQ + k * k);
        return s;
    }

    static Biquad makeLowPass (double rate, double cutoff, double q) noexcept
    {
        const double k = 1.0 / std::tan (pi * cutoff / rate);
        return lowPassFromK (k, k / q);
    }

    static Biquad makeButterworthLowPass (double rate, double cutoff) noexcept
    {
        const double k = 1.0 / std::tan (pi * cutoff / rate);
        // Passes kOverQ = √2·k, which is Q = 1/√2.
        return lowPassFromK (k, 1.414213562373095 * k);
    }

    static Biquad makeHighShelf (double rate, double cutoff, double q, double gainFactor) noexcept
    {
        const auto c = juce::dsp::IIR::ArrayCoefficients<double>::makeHighShelf (rate, cutoff, q, gainFactor);
        // JUCE returns b0, b1, b2, a0, a1, a2; everything is divided by a0 so that run's form,
        // which assumes a0 = 1, holds.
        const double a0 = c[3];
        Biquad s;
        s.b0 = c[0] / a0;
        s.b1 = c[1] / a0;
        s.b2 = c[2] / a0;
        s.a1 = c[4] / a0;
        s.a2 = c[5] / a0;
        return s;
    }

    // For example, cutoff = rate/(2π) gives 1 − e⁻¹ ≈ 0.632.
    static double onePoleCoefficient (double rate, double cutoff) noexcept { return 1.0 - std::exp (-twoPi * cutoff / rate); }

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        // −1 matches no kernel, so the next updateCoefficients redesigns every section.
        lastKernel = -1;
        // Time constants are 100 ms for the mean square and 500 ms for the peak decay, with a 5 Hz
        // leak pole. At 96 kHz, rmsCoefficient ≈ 1/9600.
        rmsCoefficient = 1.0 - std::exp (-1.0 / (0.1 * sampleRate));
        peakDecay = std::exp (-1.0 / (0.5 * sampleRate));
        dcLeak = std::exp (-twoPi * 5.0 / sampleRate);
        // Clears filter memory and followers but keeps all coefficients.
        reset();
    }

    void reset()
    {
        for (auto& c : channels)
        {
            for (auto& f : c.filters)
                f.s1 = f.s2 = 0.0;
            c.meanSquare = c.evenLow = c.oddLow = c.peak = c.lastProduct = c.evenHigh = 0.0;
            c.weight = 1.0;
            c.countdown = 0;
        }
    }

    // The arguments are slots in constants, so both kernels share one design with different
    // constants. oddFloor is stored squared.
    void designHarmonicFilters (int iL, int iE, int iQ, int iJ, int iF, int iX, int iR)
    {
        const auto& c = constants;
        evenFollow = onePoleCoefficient (sampleRate, c[(size_t) iL]);
        oddFollow = onePoleCoefficient (sampleRate, c[(size_t) iJ]);
        prototypes[evenLowPass] = makeLowPass (sampleRate, clampCutoff (sampleRate, c[(size_t) iE]), c[(size_t) iQ]);
        prototypes[oddLowPass] = makeButterworthLowPass (sampleRate, clampCutoff (sampleRate, c[(size_t) iF]));
        oddExponent = c[(size_t) iX];
        oddFloor = c[(size_t) iR] * c[(size_t) iR];
    }

    void updateCoefficients (int32_t kernel, float amountValue)
    {
        const double a = std::clamp ((double) amountValue, 0.0, 1.0);

        // Skips all work when the kernel is unchanged and the amount moved less than 1e-7.
        if (kernel == lastKernel && std::abs (a - lastAmount) < 1e-7)
            return;

        // previousKernel lets the sections that depend only on the kernel be redesigned once per
        // kernel change. The amount-dependent gains and sections are rebuilt on every call.
        const int32_t previousKernel = lastKernel;
        lastKernel = kernel;
        lastAmount = a;

        const auto& c = constants;
        const double rate = sampleRate;

        if (kernel == air)
        {
            dryGain = gainFromDb (a * c[3] + c[2]);
            airShelfWeight = a * c[13] + c[12];
            prototypes[inputHighPass] = makeHighPass (rate, clampCutoff (rate, c[4]), c[5] + a * a * a * c[6]);
            prototypes[airHighShelf] = makeHighShelf (rate, clampCutoff (rate, c[7]), c[8],
                                                      gainFromDb (a * c[10] + c[9] + a * a * c[11]));

            if (previousKernel != air)
            {
                prototypes[firstLowPass] = makeLowPass (rate, clampCutoff (rate, c[14]), c[15]);
                designHarmonicFilters (16, 17, 18, 19, 20, 21, 22);
            }

            evenGain = gainFromDb (a * c[24] + c[23] + a * a * c[25] + a * a * a * c[26]);
            oddGain = gainFromDb (a * c[28] + c[27] + a * a * c[29]);
        }
        else
        {
            dryGain = gainFromDb (c[30]);
            bodyLowWeight1 = a * c[35] + a * a * c[36] + a * a * a * c[37];
            bodyLowWeight2 = a * c[41] + c[40] + a * a * c[42];

            // This is also true on the first call after prepare, because previousKernel is then
            // −1.
            if (kernel != previousKernel)
            {
                prototypes[inputHighPass] = makeHighPass (rate, clampCutoff (rate, c[31]), c[32]);
                prototypes[firstLowPass] = makeLowPass (rate, clampCutoff (rate, c[33]), c[34]);
                prototypes[secondLowPass] = makeLowPass (rate, clampCutoff (rate, c[38]), c[39]);
                designHarmonicFilters (43, 44, 45, 46, 47, 48, 49);
            }

            evenGain = gainFromDb (a * c[51] + c[50] + a * a * c[52] + a * a * a * c[53]);
            oddGain = gainFromDb (a * c[55] + c[54] + a * a * c[56]);
        }

        // Copies only coefficients. s1 and s2 stay, so an amount change does not reset filter
        // memory mid-stream.
        for (auto& ch : channels)
            for (size_t i = 0; i < (size_t) numSections; ++i)
            {
                auto& f = ch.filters[i];
                const auto& p = prototypes[i];
                f.b0 = p.b0;
                f.b1 = p.b1;
                f.b2 = p.b2;
                f.a1 = p.a1;
                f.a2 = p.a2;
            }
    }

    void process (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        const int n = (int) block.getNumSamples();
        const int c = (int) std::min<size_t> (block.getNumChannels(), 2);

        // record must be sized by the caller; an empty record records nothing. It is zeroed first
        // because both channels add into it.
        recordCount = (int32_t) std::min<size_t> (record.size(), (size_t) std::max (n, 0));
        std::fill (record.begin(), record.begin() + recordCount, 0.0f);

        // Averages the channels' harmonic sums: 0.5 for stereo, 1 for mono. std::max avoids
        // dividing by zero channels.
        const float inv = 1.0f / (float) std::max (c, 1);
        const bool isAir = lastKernel == air;
        // Needs constants[0] > 0 for a finite log.
        const double lnRef = std::log (constants[0]);

        for (int ch = 0; ch < c; ++ch)
        {
            auto& s = channels[(size_t) ch];
            auto& f = s.filters;
            float* data = block.getChannelPointer ((size_t) ch);

            for (int j = 0; j < n; ++j)
            {
                const double x = (double) data[j];

                s.meanSquare += (x * x - s.meanSquare) * rmsCoefficient;

                if (--s.countdown <= 0)
                {
                    s.countdown = 8;
                    // This is 1/((rms/constants[0])^constants[1] + 1), computed through exp and
                    // log. For example, rms equal to constants[0] gives 0.5. The 1e-30 keeps the
                    // log finite on silence.
                    s.weight = 1.0 / (std::exp ((0.5 * std::log (s.meanSquare + 1e-30) - lnRef) * constants[1]) + 1.0);
                }

                const double u = f[inputHighPass].run (x);
                double shaped;

                if (isAir)
                {
                    const double v = f[airHighShelf].run (u);
                    const double w = f[firstLowPass].run (v);
                    shaped = v + s.weight * airShelfWeight * w;
                }
                else
                {
                    const double w = f[firstLowPass].run (u);
                    const double y = f[secondLowPass].run (u);
                    shaped = u + bodyLowWeight1 * w + s.weight * bodyLowWeight2 * y;
                }

                s.evenLow += evenFollow * (x - s.evenLow);
                s.oddLow += oddFollow * (x - s.oddLow);
                const double e = f[evenLowPass].run (x);
                const double fo = f[oddLowPass].run (x);

                const double p = s.evenLow * e;
                // A first-order DC blocker on the product p = evenLow·e, with its pole at 5 Hz: h
                // = dcLeak·h_prev + p − p_prev.
                const double h = dcLeak * s.evenHigh + (p - s.lastProduct);
                s.lastProduct = p;
                s.evenHigh = h;

                s.peak = std::max (s.peak * peakDecay, std::max (std::abs (s.oddLow), std::abs (fo)));
                // This is (peak² + oddFloor)^(−oddExponent)·oddLow²·fo. oddFloor keeps the log
                // finite when peak is 0.
                const double q = std::exp (-oddExponent * std::log (s.peak * s.peak + oddFloor)) * (s.oddLow * s.oddLow) * fo;

                // Only the harmonic terms go to record; dry and shaped are left out.
                if (j < recordCount)
                    record[(size_t) j] += (float) (h * evenGain + q * oddGain) * inv;

                data[j] = (float) (h * evenGain + dryGain * shaped + q * oddGain);
            }
        }
    }

    std::array<double, numStageConstants> constants {};
    double sampleRate = 96000.0;
    int32_t lastKernel = -1;
    double lastAmount = -1.0;
    double rmsCoefficient = 0.0, peakDecay = 0.0, dcLeak = 0.0;
    double evenFollow = 0.0, oddFollow = 0.0, oddExponent = 1.0, oddFloor = 0.0001;
    double dryGain = 1.0, airShelfWeight = 0.0, bodyLowWeight1 = 0.0, bodyLowWeight2 = 0.0;
    double evenGain = 0.0, oddGain = 0.0;
    std::array<Biquad, numSections> prototypes {};
    std::array<ChannelState, 2> channels {};
    std::vector<float> record;
    int32_t recordCount = 0;
};
