#include "engine/bloom/BloomStage.h"

#include "engine/bloom/DoublePair.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// 10^(dB / 20).
double gainFromDb (double db) noexcept { return std::pow (10.0, db / 20.0); }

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
    float* left = block.getChannelPointer (0);
    float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    if (lastKernel == air)
        processChannels<true> (left, right, n, inverseChannels);
    else
        processChannels<false> (left, right, n, inverseChannels);
}

namespace
{
// A section's coefficients, the same for both lanes.
struct PairCoefficients
{
    DoublePair b0, b1, b2, a1, a2;

    explicit PairCoefficients (const BloomStage::Biquad& q) noexcept
        : b0 (q.b0), b1 (q.b1), b2 (q.b2), a1 (q.a1), a2 (q.a2) {}
};

// The running values of both channels, one lane each, held in registers while a block runs.
// A mono block runs its channel in both lanes and keeps lane 0.
struct PairState
{
    DoublePair s1[BloomStage::numSections], s2[BloomStage::numSections];
    DoublePair meanSquare, evenLow, oddLow, peak, lastProduct, evenHigh, weight;
    int32_t countdown[2];

    void load (const BloomStage::ChannelState& c0, const BloomStage::ChannelState& c1) noexcept
    {
        for (size_t i = 0; i < BloomStage::numSections; ++i)
        {
            s1[i] = DoublePair (c0.filters[i].s1, c1.filters[i].s1);
            s2[i] = DoublePair (c0.filters[i].s2, c1.filters[i].s2);
        }
        meanSquare = DoublePair (c0.meanSquare, c1.meanSquare);
        evenLow = DoublePair (c0.evenLow, c1.evenLow);
        oddLow = DoublePair (c0.oddLow, c1.oddLow);
        peak = DoublePair (c0.peak, c1.peak);
        lastProduct = DoublePair (c0.lastProduct, c1.lastProduct);
        evenHigh = DoublePair (c0.evenHigh, c1.evenHigh);
        weight = DoublePair (c0.weight, c1.weight);
        countdown[0] = c0.countdown;
        countdown[1] = c1.countdown;
    }

    void store (int lane, BloomStage::ChannelState& c) const noexcept
    {
        for (size_t i = 0; i < BloomStage::numSections; ++i)
        {
            c.filters[i].s1 = s1[i].lane (lane);
            c.filters[i].s2 = s2[i].lane (lane);
        }
        c.meanSquare = meanSquare.lane (lane);
        c.evenLow = evenLow.lane (lane);
        c.oddLow = oddLow.lane (lane);
        c.peak = peak.lane (lane);
        c.lastProduct = lastProduct.lane (lane);
        c.evenHigh = evenHigh.lane (lane);
        c.weight = weight.lane (lane);
        c.countdown = countdown[lane];
    }

    // Transposed direct form II.
    inline DoublePair run (size_t section, const PairCoefficients& k, DoublePair x) noexcept
    {
        const DoublePair y = k.b0 * x + s1[section];
        s1[section] = k.b1 * x - k.a1 * y + s2[section];
        s2[section] = k.b2 * x - k.a2 * y;
        return y;
    }
};
} // namespace

// Both channels advance together sample by sample, one per lane of a DoublePair; each lane's
// arithmetic is what that channel would compute alone.
template <bool isAir>
void BloomStage::processChannels (float* left, float* right, int numSamples, float inverseChannels) noexcept
{
    const PairCoefficients fA (prototypes[inputHighPass]);
    const PairCoefficients fB (prototypes[airHighShelf]);
    const PairCoefficients fC (prototypes[firstLowPass]);
    const PairCoefficients fD (prototypes[secondLowPass]);
    const PairCoefficients fE (prototypes[evenLowPass]);
    const PairCoefficients fF (prototypes[oddLowPass]);

    const double lnRef = std::log (constants[0]);
    const double steepness = constants[1];
    const DoublePair rmsK (rmsCoefficient), decay (peakDecay), leak (dcLeak);
    const DoublePair evenK (evenFollow), oddK (oddFollow), exponent (oddExponent), floorValue (oddFloor);
    const DoublePair dry (dryGain), shelfWeight (airShelfWeight), lowWeight1 (bodyLowWeight1), lowWeight2 (bodyLowWeight2);
    const DoublePair eGain (evenGain), oGain (oddGain);

    const bool stereo = right != nullptr;
    PairState s;
    s.load (channels[0], stereo ? channels[1] : channels[0]);

    float* const recordData = record.data();
    const int recorded = recordCount;

    // The recursive part runs sample by sample; the odd part's normaliser, which depends on
    // nothing recursive but the peak, then runs over a chunk of independent samples.
    constexpr int chunk = 32;
    DoublePair normaliserInput[chunk], oddSquare[chunk], oddFiltered[chunk], evenPart[chunk], evenAndDry[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);

        for (int k = 0; k < count; ++k)
        {
            const int j = start + k;
            const DoublePair x ((double) left[j], stereo ? (double) right[j] : (double) left[j]);

            s.meanSquare = s.meanSquare + (x * x - s.meanSquare) * rmsK;

            const bool refresh0 = --s.countdown[0] <= 0;
            const bool refresh1 = --s.countdown[1] <= 0;
            if (refresh0 || refresh1)
            {
                double meanSquare[2], weight[2];
                s.meanSquare.store (meanSquare);
                s.weight.store (weight);

                for (int lane = 0; lane < 2; ++lane)
                {
                    if (lane == 0 ? refresh0 : refresh1)
                    {
                        s.countdown[lane] = 8;
                        weight[lane] = 1.0 / (std::exp ((0.5 * std::log (meanSquare[lane] + 1e-30) - lnRef) * steepness) + 1.0);
                    }
                }

                s.weight = DoublePair (weight[0], weight[1]);
            }

            const DoublePair u = s.run (inputHighPass, fA, x);
            DoublePair shaped;

            if constexpr (isAir)
            {
                const DoublePair v = s.run (airHighShelf, fB, u);
                const DoublePair w = s.run (firstLowPass, fC, v);
                shaped = v + s.weight * shelfWeight * w;
            }
            else
            {
                const DoublePair w = s.run (firstLowPass, fC, u);
                const DoublePair y = s.run (secondLowPass, fD, u);
                shaped = u + lowWeight1 * w + s.weight * lowWeight2 * y;
            }

            s.evenLow = s.evenLow + evenK * (x - s.evenLow);
            s.oddLow = s.oddLow + oddK * (x - s.oddLow);
            const DoublePair e = s.run (evenLowPass, fE, x);
            const DoublePair f = s.run (oddLowPass, fF, x);

            const DoublePair p = s.evenLow * e;
            const DoublePair h = leak * s.evenHigh + (p - s.lastProduct);
            s.lastProduct = p;
            s.evenHigh = h;

            s.peak = max (s.peak * decay, max (abs (s.oddLow), abs (f)));

            normaliserInput[k] = s.peak * s.peak + floorValue;
            oddSquare[k] = s.oddLow * s.oddLow;
            oddFiltered[k] = f;
            evenPart[k] = h * eGain;
            evenAndDry[k] = evenPart[k] + dry * shaped;
        }

        for (int k = 0; k < count; ++k)
        {
            const int j = start + k;
            const DoublePair q = DoublePairMath::powNegative (normaliserInput[k], exponent) * oddSquare[k] * oddFiltered[k];
            const DoublePair oddPart = q * oGain;

            double generated[2], out[2];
            (evenPart[k] + oddPart).store (generated);
            (evenAndDry[k] + oddPart).store (out);

            if (j < recorded)
            {
                recordData[j] += (float) generated[0] * inverseChannels;
                if (stereo)
                    recordData[j] += (float) generated[1] * inverseChannels;
            }

            left[j] = (float) out[0];
            if (stereo)
                right[j] = (float) out[1];
        }
    }

    s.store (0, channels[0]);
    if (stereo)
        s.store (1, channels[1]);
}
