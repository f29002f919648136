/*
 * A soft-knee compressor that runs in place on at most two channels, in single precision except
 * for a double-precision state-variable side-chain filter. prepare loads three table constants
 * (knee width, attack time, mean-square time) and clears all state. updateTimeConstants and
 * updateBlockCoefficients derive the coefficients that process reads, so they run after prepare
 * and after their inputs change. Per sample, the detector input (key, fed-back output or the
 * signal) is filtered, turned into a level, smoothed by fast and slow envelopes and mapped to
 * reduction in dB. That reduction is applied linked or per channel, and the block's largest
 * reductions feed three smoothed meters.
 */
#pragma once

// The compressor kernel as first written: exact log10 and pow per sample and channel, no
// shortcuts. Kept as the reference the optimised compressor is proven against.

#include "engine/ConstantTables.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// 2:1 soft-knee console compressor for one or two channels.
struct ReferenceConsoleCompressor
{
    // Loads the compressor constants and clears every state for a new sample rate.
    void prepare (double newSampleRate);
    // Release coefficients from releaseMs, timeFactor and the automatic-release pair.
    void updateTimeConstants();
    // Attack coefficient and side-chain filter, from the settings of this block.
    void updateBlockCoefficients();
    // Processes channels 0 .. min(channels, 2) - 1 in place; key may be null.
    void process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* key);

    double sampleRate = 44100.0;
    bool peakDetect = false;
    bool feedback = false;
    // The previous gain-reduced output before makeup gain, used as the detector input when
    // feedback is on.
    float feedbackSample[2] {};
    float thresholdDb = 20.0f;
    // dB of reduction per dB over the threshold above the knee; 0 gives no reduction.
    float slope = 0.0f;
    float makeupGain = 1.0f;
    float kneeWidthDb = 0.0f;
    // Kept at half of kneeWidthDb by prepare.
    float halfKneeDb = 0.0f;
    float attackMs = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float slowReleaseCoeff = 0.0f;
    float releaseMs = 200.0f;
    bool link = true;
    float thresholdOffsetDb = 0.0f;
    float timeFactor = 1.0f;
    bool scHpfOn = false;
    float scHpfHz = 0.0f;
    double svfK = 1.4142135623730951;
    double svfA1 = 1.0, svfA2 = 0.0, svfA3 = 0.0;
    double svfIc1[2] {}, svfIc2[2] {};
    // envelope is a weighted mix of fastEnv and slowEnv; see process.
    float envelope[2] {};
    float fastEnv[2] {}, slowEnv[2] {};
    float meanSquare[2] {};
    float rmsCoeff = 0.0f;
    bool autoRelease = false;
    float autoFastCoeff = 0.0f, autoSlowCoeff = 0.0f;
    float avgGrCoeff = 0.0f;
    // A smoothing of lastGrDb, the reduction applied on the previous sample, that drives the
    // automatic-release weight.
    float avgGrDb[2] {};
    float lastGrDb[2] {};
    // Clamped to 0..40 dB.
    float grMeterDb = 0.0f, grMeterLeftDb = 0.0f, grMeterRightDb = 0.0f;
};

namespace ReferenceCompressorDetail
{
// One-pole smoothing coefficient for a time constant in milliseconds, in single precision.
// Kept inside 0..1 so that a nonsensical rate can never make a detector diverge.
inline float onePoleCoefficient (float timeMs, double sampleRate) noexcept
{
    // For example, 10 ms at 48 kHz gives exp(−1/480) ≈ 0.9979. A time of 0 gives exp(−inf) = 0,
    // which is instant.
    const float c = std::exp (-1.0f / (timeMs * 0.001f * (float) sampleRate));
    return std::isfinite (c) ? juce::jlimit (0.0f, 1.0f, c) : 0.0f;
}

inline float levelToDb (float envelope) noexcept
{
    // Zero, negative and very small envelopes all floor at −120 dB.
    if (envelope <= 0.0f)
        return -120.0f;

    return std::max (-120.0f, 20.0f * std::log10 (envelope));
}
} // namespace ReferenceCompressorDetail

inline void ReferenceConsoleCompressor::prepare (double newSampleRate)
{
    float constants[3] {};
    loadConstantTable (ConstantTable::compressor, constants, 3);

    kneeWidthDb = constants[0];
    halfKneeDb = constants[0] / 2.0f;
    attackMs = constants[1];
    sampleRate = newSampleRate;
    rmsCoeff = ReferenceCompressorDetail::onePoleCoefficient (constants[2], sampleRate);
    // A 250 ms time constant, with the same guard as onePoleCoefficient.
    const float averageCoeff = std::exp (-1.0f / (0.25f * (float) sampleRate));
    avgGrCoeff = std::isfinite (averageCoeff) ? juce::jlimit (0.0f, 1.0f, averageCoeff) : 0.0f;

    // Clears both channel slots whatever the channel count.
    for (int ch = 0; ch < 2; ++ch)
    {
        feedbackSample[ch] = 0.0f;
        svfIc1[ch] = 0.0;
        svfIc2[ch] = 0.0;
        envelope[ch] = 0.0f;
        fastEnv[ch] = 0.0f;
        slowEnv[ch] = 0.0f;
        meanSquare[ch] = 0.0f;
        avgGrDb[ch] = 0.0f;
        lastGrDb[ch] = 0.0f;
    }

    grMeterDb = 0.0f;
    grMeterLeftDb = 0.0f;
    grMeterRightDb = 0.0f;
}

inline void ReferenceConsoleCompressor::updateTimeConstants()
{
    // The release base is at least 1 ms. The slow release is four times the base, and the
    // automatic pair is 80 ms and 800 ms scaled by timeFactor. For example, releaseMs 200 at
    // timeFactor 1 gives 200 ms and 800 ms.
    const float base = std::max (timeFactor * releaseMs, 1.0f);
    releaseCoeff = ReferenceCompressorDetail::onePoleCoefficient (base, sampleRate);
    slowReleaseCoeff = ReferenceCompressorDetail::onePoleCoefficient (4.0f * base, sampleRate);
    autoFastCoeff = ReferenceCompressorDetail::onePoleCoefficient (std::max (80.0f * timeFactor, 1.0f), sampleRate);
    autoSlowCoeff = ReferenceCompressorDetail::onePoleCoefficient (std::max (800.0f * timeFactor, 1.0f), sampleRate);
}

inline void ReferenceConsoleCompressor::updateBlockCoefficients()
{
    attackCoeff = ReferenceCompressorDetail::onePoleCoefficient (attackMs, sampleRate);

    // The filter output is used only above 10 Hz, but the coefficients below are designed anyway
    // so the running state stays meaningful.
    scHpfOn = scHpfHz > 10.0f;

    // A sample rate of 0 leaves the previous coefficients.
    if (sampleRate > 0.0)
    {
        // Trapezoidal state-variable filter with Butterworth damping.
        const double fc = std::min (std::max ((double) scHpfHz, 1.0), 0.45 * sampleRate);
        // fc is held in 1 Hz..0.45·fs, so scHpfHz 0 designs at 1 Hz.
        const double g = std::tan (juce::MathConstants<double>::pi * fc / sampleRate);
        svfK = std::sqrt (2.0);
        svfA1 = 1.0 / (1.0 + g * (g + svfK));
        svfA2 = g * svfA1;
        svfA3 = g * svfA2;
    }
}

inline void ReferenceConsoleCompressor::process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* key)
{
    const int k = (int) std::min<size_t> (block.getNumChannels(), 2);
    const int numSamples = (int) block.getNumSamples();
    const float threshold = thresholdDb + thresholdOffsetDb;

    // The key is ignored in feedback mode or when it has no channels.
    const bool useKey = key != nullptr && ! feedback && key->getNumChannels() > 0;
    const int keyChannels = useKey ? (int) key->getNumChannels() : 0;

    float* channelData[2] {};
    const float* detectorData[2] {};

    for (int ch = 0; ch < k; ++ch)
    {
        channelData[ch] = block.getChannelPointer ((size_t) ch);
        // A mono key feeds both detectors through min(ch, keyChannels − 1).
        detectorData[ch] = useKey ? key->getChannelPointer ((size_t) std::min (ch, keyChannels - 1))
                                  : channelData[ch];
    }

    float blockMax = 0.0f;
    float channelMax[2] {};

    for (int s = 0; s < numSamples; ++s)
    {
        float gr[2] {};
        float largest = 0.0f;

        for (int ch = 0; ch < k; ++ch)
        {
            float x = feedback ? feedbackSample[ch] : detectorData[ch][s];

            // The side-chain filter runs on every sample so that switching it in finds a settled state.
            const double xin = (double) x;
            const double diff = xin - svfIc2[ch];
            const double band = svfA1 * svfIc1[ch] + svfA2 * diff;
            const double low = svfIc2[ch] + svfA2 * svfIc1[ch] + svfA3 * diff;
            svfIc1[ch] = 2.0 * band - svfIc1[ch];
            svfIc2[ch] = 2.0 * low - svfIc2[ch];

            if (scHpfOn)
                x = (float) (xin - svfK * band - low);

            meanSquare[ch] = rmsCoeff * meanSquare[ch] + (1.0f - rmsCoeff) * x * x;
            const float level = peakDetect ? std::abs (x) : std::sqrt (meanSquare[ch]);

            avgGrDb[ch] = avgGrCoeff * avgGrDb[ch] + (1.0f - avgGrCoeff) * lastGrDb[ch];
            // Maps an averaged reduction of 0.5..6 dB to 0..1; for example, 3.25 dB gives 0.5.
            const float programWeight = juce::jlimit (0.0f, 1.0f, (avgGrDb[ch] - 0.5f) / 5.5f);

            if (level > envelope[ch])
            {
                // On a rising level only the attack runs, and slow copies fast so both releases
                // start from the same value.
                fastEnv[ch] = attackCoeff * fastEnv[ch] + (1.0f - attackCoeff) * level;
                slowEnv[ch] = fastEnv[ch];
            }
            else
            {
                const float cf = autoRelease ? autoFastCoeff : releaseCoeff;
                const float cs = autoRelease ? autoSlowCoeff : slowReleaseCoeff;
                fastEnv[ch] = cf * fastEnv[ch] + (1.0f - cf) * level;
                slowEnv[ch] = cs * slowEnv[ch] + (1.0f - cs) * level;
            }

            // Heavier recent reduction leans on the slow envelope: the automatic release lengthens.
            const float w = autoRelease ? 0.85f - 0.65f * programWeight : 0.6f;
            // With automatic release, w is 0.85 with no recent reduction and 0.2 at 6 dB or more.
            // Otherwise it is a fixed 0.6.
            envelope[ch] = w * fastEnv[ch] + (1.0f - w) * slowEnv[ch];

            const float over = ReferenceCompressorDetail::levelToDb (envelope[ch]) - threshold;

            // The quadratic knee meets both straight parts. For example, knee 6 dB, slope 0.5 and
            // over 0 give 0.5·9/12 = 0.375 dB. With a knee of 0 the quadratic branch is never
            // reached, so it never divides by zero.
            if (over <= -halfKneeDb)
                gr[ch] = 0.0f;
            else if (over >= halfKneeDb)
                gr[ch] = slope * over;
            else
                gr[ch] = slope * (over + halfKneeDb) * (over + halfKneeDb) / (2.0f * kneeWidthDb);

            largest = std::max (largest, gr[ch]);
        }

        blockMax = std::max (blockMax, largest);

        for (int ch = 0; ch < k; ++ch)
            channelMax[ch] = std::max (channelMax[ch], link ? largest : gr[ch]);

        const float linkedGain = link ? juce::Decibels::decibelsToGain (-largest) : 0.0f;

        for (int ch = 0; ch < k; ++ch)
        {
            const float applied = link ? largest : gr[ch];
            // The clamp stops a negative reduction from boosting.
            const float gain = juce::jlimit (0.0f, 1.0f, link ? linkedGain : juce::Decibels::decibelsToGain (-gr[ch]));
            lastGrDb[ch] = applied;

            float& sample = channelData[ch][s];

            if (feedback)
            {
                const float y = gain * sample;
                sample = y * makeupGain;
                feedbackSample[ch] = y;
            }
            else
            {
                sample = gain * makeupGain * sample;
            }
        }
    }

    const auto meter = [] (float previous, float blockValue)
    {
        // A 70/30 blend per block; for example, previous 0 and block 10 give 3 dB.
        return juce::jlimit (0.0f, 40.0f, 0.7f * previous + 0.3f * blockValue);
    };

    grMeterDb = meter (grMeterDb, blockMax);
    grMeterLeftDb = meter (grMeterLeftDb, channelMax[0]);
    // With mono input, the right meter follows channel 0.
    grMeterRightDb = meter (grMeterRightDb, k == 2 ? channelMax[1] : channelMax[0]);
}
