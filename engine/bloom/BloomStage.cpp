/*
 * Designs the stage's filter sections and per-rate time constants, and drives the vector loops
 * that process audio. prepare sets the rate-based coefficients and sets lastKernel to -1, so the
 * next updateCoefficients does a full redesign. updateCoefficients turns the kernel and amount
 * into gains and section prototypes, then copies those prototypes into both channels' filters
 * while keeping their state. process then checks the sections' numerator shapes, consumes any
 * pending glide and hands both channels to the SSE2 or AVX2 loop chosen in prepare.
 */
#include "engine/bloom/BloomStage.h"

#include "engine/bloom/BloomStageLoops.h"

// The AVX2 loops are instantiated in BloomStageAvx2.cpp alone, never from the SSE2 code here.
extern template void BloomStage::processOnPath<SimdPath::avx2> (float*, float*, int, float, bool, bool, bool) noexcept;

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

// 10^(dB / 20).
double gainFromDb (double db) noexcept { return std::pow (10.0, db / 20.0); }

// Whether a section has the low-pass (sign 1) or high-pass (sign -1) numerator b0 (1, 2 sign, 1).
bool hasShape (const BloomStage::Biquad& q, double sign) noexcept
{
    // Exact comparison works because the designs below write b1 as exactly ±2 times b0, and
    // doubling is exact in floating point.
    return q.b1 == 2.0 * sign * q.b0 && q.b2 == q.b0;
}

} // namespace

//==============================================================================
double BloomStage::clampCutoff (double rate, double cutoff) noexcept
{
    // The negated test also sends NaN to 1 Hz. The upper limit keeps the bilinear tangent finite:
    // at 96 kHz, a 60 kHz request becomes 47040 Hz.
    if (! (cutoff >= 1.0))
        return 1.0;

    return std::min (cutoff, 0.49 * rate);
}

BloomStage::Biquad BloomStage::makeHighPass (double rate, double cutoff, double q) noexcept
{
    // Bilinear transform with k = tan(pi fc / fs) and a0 normalised to 1. At fc = fs / 4 and q =
    // 0.7071: k = 1, n = 1 / 3.414 = 0.293, a1 = 0.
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
// The low-pass written in k = cot(pi fc / fs), which is the tangent form divided through by tan².
// This makes b0 exactly n, so hasShape recognises the result.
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
    // The Butterworth Q is 1/√2, so k/Q is √2·k.
    return lowPassFromK (k, 1.414213562373095 * k);
}

BloomStage::Biquad BloomStage::makeHighShelf (double rate, double cutoff, double q, double gainFactor) noexcept
{
    // JUCE returns b0, b1, b2, a0, a1, a2; every entry is divided by a0 at index 3.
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
    // A cutoff of rate / 2π gives 1 − e⁻¹ ≈ 0.632.
    return 1.0 - std::exp (-twoPi * cutoff / rate);
}

//==============================================================================
void BloomStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // This forces the first updateCoefficients after prepare to redesign everything, since neither
    // kernel number is -1.
    simdPath = chooseSimdPath();
    lastKernel = -1;
    // Time constants of 0.1 s for the mean square and 0.5 s for the peak decay; dcLeak is the pole
    // of a 5 Hz leak.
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
        // A countdown of 0 puts the first weight refresh on the first sample of the next block.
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
    // The floor is squared because it is added to peak², not to the peak.
    oddFloor = c[(size_t) floorIndex] * c[(size_t) floorIndex];
}

void BloomStage::updateCoefficients (int32_t kernel, float amountValue, bool glide)
{
    const double a = std::clamp ((double) amountValue, 0.0, 1.0);

    // Any kernel change always redesigns; within a kernel, amount moves under 1e-7 are ignored.
    if (kernel == lastKernel && std::abs (a - lastAmount) < 1e-7)
        return;

    // A glide starts from what is in use: the end of the previous glide, or the still values.
    glidePending = glide && kernel == lastKernel;
    // glideStart must be captured here, before the assignments below overwrite the values in use.
    if (glidePending)
        glideStart = { dryGain, airShelfWeight, bodyLowWeight1, bodyLowWeight2, evenGain, oddGain,
                       prototypes[inputHighPass], prototypes[airHighShelf] };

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

        // Air's first low-pass and harmonic filters do not depend on the amount, so they are
        // designed only on entering Air.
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

        // Body leaves airHighShelf untouched, and Air never designs secondLowPass.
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

    // Only coefficients are copied; s1 and s2 are kept, so a change does not reset the filter
    // state.
    for (auto& ch : channels)
        for (size_t i = 0; i < (size_t) numSections; ++i)
            ch.filters[i].setCoefficientsFrom (prototypes[i]);
}

//==============================================================================
void BloomStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto n = (int) block.getNumSamples();
    const auto numChannels = (int) std::min<size_t> (block.getNumChannels(), 2);

    // record is never resized here, so only up to its existing size is written.
    recordCount = (int32_t) std::min<size_t> (record.size(), (size_t) std::max (n, 0));

    // Otherwise every recorded entry is written by the processing below.
    if (n <= 0 || numChannels == 0)
    {
        // Nothing is processed in this case, so the counted entries are zeroed instead.
        std::fill (record.begin(), record.begin() + recordCount, 0.0f);
        return;
    }

    const float inverseChannels = 1.0f / (float) std::max (numChannels, 1);
    float* left = block.getChannelPointer (0);
    float* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    // The designs give the input high-pass and every low-pass their plain numerators; a set of
    // sections that does not have them runs the general form.
    const bool isAir = lastKernel == air;
    // Air's dry path never runs the second low-pass, so that section's shape is not checked for
    // Air.
    const bool plainNumerators = hasShape (prototypes[inputHighPass], -1.0) && hasShape (prototypes[firstLowPass], 1.0)
                        && (isAir || hasShape (prototypes[secondLowPass], 1.0))
                        && hasShape (prototypes[evenLowPass], 1.0) && hasShape (prototypes[oddLowPass], 1.0);

    const bool glide = glidePending;
    // The glide applies to this one call only.
    glidePending = false;

    if (simdPath == SimdPath::avx2)
        processOnPath<SimdPath::avx2> (left, right, n, inverseChannels, isAir, plainNumerators, glide);
    else
        processOnPath<SimdPath::sse2> (left, right, n, inverseChannels, isAir, plainNumerators, glide);
}

// The SSE2 loops are explicitly instantiated in this file.
template void BloomStage::processOnPath<SimdPath::sse2> (float*, float*, int, float, bool, bool, bool) noexcept;

