#include "engine/bloom/BloomStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// 10^(dB / 20).
double gainFromDb (double db) noexcept { return std::pow (10.0, db / 20.0); }

// The biquad's five coefficients, held in locals while a block runs.
struct SectionCoefficients
{
    double b0, b1, b2, a1, a2;

    explicit SectionCoefficients (const BloomStage::Biquad& q) noexcept
        : b0 (q.b0), b1 (q.b1), b2 (q.b2), a1 (q.a1), a2 (q.a2) {}
};

// One channel's running values, held in locals while a block runs.
struct LaneState
{
    double s1[BloomStage::numSections];
    double s2[BloomStage::numSections];
    double meanSquare, evenLow, oddLow, peak, lastProduct, evenHigh, weight;
    int32_t countdown;

    void load (const BloomStage::ChannelState& c) noexcept
    {
        for (int i = 0; i < BloomStage::numSections; ++i)
        {
            s1[i] = c.filters[(size_t) i].s1;
            s2[i] = c.filters[(size_t) i].s2;
        }
        meanSquare = c.meanSquare;
        evenLow = c.evenLow;
        oddLow = c.oddLow;
        peak = c.peak;
        lastProduct = c.lastProduct;
        evenHigh = c.evenHigh;
        weight = c.weight;
        countdown = c.countdown;
    }

    void store (BloomStage::ChannelState& c) const noexcept
    {
        for (int i = 0; i < BloomStage::numSections; ++i)
        {
            c.filters[(size_t) i].s1 = s1[i];
            c.filters[(size_t) i].s2 = s2[i];
        }
        c.meanSquare = meanSquare;
        c.evenLow = evenLow;
        c.oddLow = oddLow;
        c.peak = peak;
        c.lastProduct = lastProduct;
        c.evenHigh = evenHigh;
        c.weight = weight;
        c.countdown = countdown;
    }

    // Transposed direct form II.
    inline double run (int section, const SectionCoefficients& k, double x) noexcept
    {
        const double y = k.b0 * x + s1[section];
        s1[section] = k.b1 * x - k.a1 * y + s2[section];
        s2[section] = k.b2 * x - k.a2 * y;
        return y;
    }
};
} // namespace

//==============================================================================
double BloomStage::clampCutoff (double rate, double cutoff) noexcept
{
    if (! (cutoff >= 1.0))
        return 1.0;

    return std::min (cutoff, 0.49 * rate);
}

BloomStage::Biquad BloomStage::makeHighPass (double rate, double cutoff, double q) noexcept
{
    const double k = std::tan (pi * cutoff / rate);
    const double kOverQ = k / q;
    const double n = 1.0 / (1.0 + kOverQ + k * k);
    Biquad s;
    s.b0 = n;
    s.b1 = -2.0 * n;
    s.b2 = n;
    s.a1 = 2.0 * n * (k * k - 1.0);
    s.a2 = n * (1.0 - kOverQ + k * k);
    return s;
}

namespace
{
BloomStage::Biquad lowPassFromK (double k, double kOverQ) noexcept
{
    const double n = 1.0 / (1.0 + kOverQ + k * k);
    BloomStage::Biquad s;
    s.b0 = n;
    s.b1 = 2.0 * n;
    s.b2 = n;
    s.a1 = 2.0 * n * (1.0 - k * k);
    s.a2 = n * (1.0 - kOverQ + k * k);
    return s;
}
} // namespace

BloomStage::Biquad BloomStage::makeLowPass (double rate, double cutoff, double q) noexcept
{
    const double k = 1.0 / std::tan (pi * cutoff / rate);
    return lowPassFromK (k, k / q);
}

BloomStage::Biquad BloomStage::makeButterworthLowPass (double rate, double cutoff) noexcept
{
    const double k = 1.0 / std::tan (pi * cutoff / rate);
    return lowPassFromK (k, 1.414213562373095 * k);
}

BloomStage::Biquad BloomStage::makeHighShelf (double rate, double cutoff, double q, double gainFactor) noexcept
{
    const auto c = juce::dsp::IIR::ArrayCoefficients<double>::makeHighShelf (rate, cutoff, q, gainFactor);
    const double a0 = c[3];
    Biquad s;
    s.b0 = c[0] / a0;
    s.b1 = c[1] / a0;
    s.b2 = c[2] / a0;
    s.a1 = c[4] / a0;
    s.a2 = c[5] / a0;
    return s;
}

double BloomStage::onePoleCoefficient (double rate, double cutoff) noexcept
{
    return 1.0 - std::exp (-twoPi * cutoff / rate);
}

//==============================================================================
void BloomStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lastKernel = -1;
    rmsCoefficient = 1.0 - std::exp (-1.0 / (0.1 * sampleRate));
    peakDecay = std::exp (-1.0 / (0.5 * sampleRate));
    dcLeak = std::exp (-twoPi * 5.0 / sampleRate);
    reset();
}

void BloomStage::reset()
{
    for (auto& c : channels)
    {
        for (auto& f : c.filters)
        {
            f.s1 = 0.0;
            f.s2 = 0.0;
        }

        c.meanSquare = 0.0;
        c.evenLow = 0.0;
        c.oddLow = 0.0;
        c.peak = 0.0;
        c.lastProduct = 0.0;
        c.evenHigh = 0.0;
        c.weight = 1.0;
        c.countdown = 0;
    }
}

void BloomStage::designHarmonicFilters (int evenFollowIndex, int evenCutoffIndex, int evenQIndex,
                                        int oddFollowIndex, int oddCutoffIndex, int exponentIndex, int floorIndex)
{
    const auto& c = constants;
    evenFollow = onePoleCoefficient (sampleRate, c[(size_t) evenFollowIndex]);
    oddFollow = onePoleCoefficient (sampleRate, c[(size_t) oddFollowIndex]);
    prototypes[evenLowPass] = makeLowPass (sampleRate, clampCutoff (sampleRate, c[(size_t) evenCutoffIndex]),
                                           c[(size_t) evenQIndex]);
    prototypes[oddLowPass] = makeButterworthLowPass (sampleRate, clampCutoff (sampleRate, c[(size_t) oddCutoffIndex]));
    oddExponent = c[(size_t) exponentIndex];
    oddFloor = c[(size_t) floorIndex] * c[(size_t) floorIndex];
}

void BloomStage::updateCoefficients (int32_t kernel, float amountValue)
{
    const double a = std::clamp ((double) amountValue, 0.0, 1.0);

    if (kernel == lastKernel && std::abs (a - lastAmount) < 1e-7)
        return;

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

    for (auto& ch : channels)
        for (size_t i = 0; i < (size_t) numSections; ++i)
            ch.filters[i].setCoefficientsFrom (prototypes[i]);
}

//==============================================================================
void BloomStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto n = (int) block.getNumSamples();
    const auto numChannels = (int) std::min<size_t> (block.getNumChannels(), 2);

    recordCount = (int32_t) std::min<size_t> (record.size(), (size_t) std::max (n, 0));
    std::fill (record.begin(), record.begin() + recordCount, 0.0f);

    if (n <= 0 || numChannels == 0)
        return;

    const float inverseChannels = 1.0f / (float) std::max (numChannels, 1);
    float* data[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    const bool isAir = lastKernel == air;

    if (numChannels == 2)
    {
        if (isAir) processChannels<2, true> (data, n, inverseChannels);
        else       processChannels<2, false> (data, n, inverseChannels);
    }
    else
    {
        if (isAir) processChannels<1, true> (data, n, inverseChannels);
        else       processChannels<1, false> (data, n, inverseChannels);
    }
}

// Both channels advance together sample by sample, so that each step of the arithmetic runs
// over the pair at once. Every channel's own arithmetic is the same as when it runs alone.
template <int numChannels, bool isAir>
void BloomStage::processChannels (float* const* data, int numSamples, float inverseChannels) noexcept
{
    const SectionCoefficients fA (prototypes[inputHighPass]);
    const SectionCoefficients fB (prototypes[airHighShelf]);
    const SectionCoefficients fC (prototypes[firstLowPass]);
    const SectionCoefficients fD (prototypes[secondLowPass]);
    const SectionCoefficients fE (prototypes[evenLowPass]);
    const SectionCoefficients fF (prototypes[oddLowPass]);

    const double lnRef = std::log (constants[0]);
    const double steepness = constants[1];
    const double rmsK = rmsCoefficient, decay = peakDecay, leak = dcLeak;
    const double evenK = evenFollow, oddK = oddFollow, exponent = oddExponent, floorValue = oddFloor;
    const double dry = dryGain, shelfWeight = airShelfWeight, lowWeight1 = bodyLowWeight1, lowWeight2 = bodyLowWeight2;
    const double eGain = evenGain, oGain = oddGain;

    LaneState lanes[(size_t) numChannels];
    for (int ch = 0; ch < numChannels; ++ch)
        lanes[ch].load (channels[(size_t) ch]);

    float* const recordData = record.data();
    const int recorded = recordCount;

    for (int j = 0; j < numSamples; ++j)
    {
        double out[(size_t) numChannels];
        double generated[(size_t) numChannels];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& s = lanes[ch];
            const double x = (double) data[ch][j];

            s.meanSquare += (x * x - s.meanSquare) * rmsK;

            if (--s.countdown <= 0)
            {
                s.countdown = 8;
                s.weight = 1.0 / (std::exp ((0.5 * std::log (s.meanSquare + 1e-30) - lnRef) * steepness) + 1.0);
            }

            const double u = s.run (inputHighPass, fA, x);
            double shaped;

            if constexpr (isAir)
            {
                const double v = s.run (airHighShelf, fB, u);
                const double w = s.run (firstLowPass, fC, v);
                shaped = v + s.weight * shelfWeight * w;
            }
            else
            {
                const double w = s.run (firstLowPass, fC, u);
                const double y = s.run (secondLowPass, fD, u);
                shaped = u + lowWeight1 * w + s.weight * lowWeight2 * y;
            }

            s.evenLow += evenK * (x - s.evenLow);
            s.oddLow += oddK * (x - s.oddLow);
            const double e = s.run (evenLowPass, fE, x);
            const double f = s.run (oddLowPass, fF, x);

            const double p = s.evenLow * e;
            const double h = leak * s.evenHigh + (p - s.lastProduct);
            s.lastProduct = p;
            s.evenHigh = h;

            s.peak = std::max (s.peak * decay, std::max (std::abs (s.oddLow), std::abs (f)));
            const double q = std::exp (-exponent * std::log (s.peak * s.peak + floorValue)) * (s.oddLow * s.oddLow) * f;

            generated[ch] = h * eGain + q * oGain;
            out[ch] = h * eGain + dry * shaped + q * oGain;
        }

        if (j < recorded)
            for (int ch = 0; ch < numChannels; ++ch)
                recordData[j] += (float) generated[ch] * inverseChannels;

        for (int ch = 0; ch < numChannels; ++ch)
            data[ch][j] = (float) out[ch];
    }

    for (int ch = 0; ch < numChannels; ++ch)
        lanes[ch].store (channels[(size_t) ch]);
}
