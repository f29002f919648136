#include "engine/ConsoleCompressor.h"
#include "engine/ConstantTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// One-pole smoothing coefficient for a time constant in milliseconds, in single precision.
// Kept inside 0..1 so that a nonsensical rate can never make a detector diverge.
float onePoleCoefficient (float timeMs, double sampleRate) noexcept
{
    const float c = std::exp (-1.0f / (timeMs * 0.001f * (float) sampleRate));
    return std::isfinite (c) ? juce::jlimit (0.0f, 1.0f, c) : 0.0f;
}

float levelToDb (float envelope) noexcept
{
    if (envelope <= 0.0f)
        return -120.0f;

    // 20 log10(x) through the natural logarithm: one library call instead of two.
    constexpr float decibelsPerNeper = 8.685889638065037f;
    return std::max (-120.0f, decibelsPerNeper * std::log (envelope));
}

// e^x for -87 <= x <= 0 to about one unit in the last place: the range is split into a power
// of two and a remainder of at most ln 2 / 2, whose exponential a degree-6 polynomial gives. Inline,
// so the gain computer does not leave the sample loop for the library call.
inline float expNonPositive (float x) noexcept
{
    const float t = x * 1.44269504088896341f;
    const float n = (float) (int32_t) (t - 0.5f); // nearest integer (t <= 0)
    const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    const float r2 = r * r;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float e = p * r2 + r + 1.0f;

    // 2^n, built in the exponent field (n >= -126 for x >= -87).
    const int32_t bits = ((int32_t) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return e * scale;
}

// 10^(-dB / 20) through exp, clamped to 0..1 like the gain it replaces.
inline float reductionToGain (float reductionDb) noexcept
{
    constexpr float nepersPerDecibel = 0.11512925464970229f;
    if (reductionDb <= 0.0f)
        return 1.0f;
    if (reductionDb >= 100.0f)
        return 0.0f;

    // Below 100 dB the exponent stays above -11.6, well inside the range of the fast exponential.
    return juce::jlimit (0.0f, 1.0f, expNonPositive (-reductionDb * nepersPerDecibel));
}
} // namespace

void ConsoleCompressor::prepare (double newSampleRate)
{
    float constants[3] {};
    loadConstantTable (ConstantTable::compressor, constants, 3);

    kneeWidthDb = constants[0];
    halfKneeDb = constants[0] / 2.0f;
    attackMs = constants[1];
    sampleRate = newSampleRate;
    rmsCoeff = onePoleCoefficient (constants[2], sampleRate);
    const float averageCoeff = std::exp (-1.0f / (0.25f * (float) sampleRate));
    avgGrCoeff = std::isfinite (averageCoeff) ? juce::jlimit (0.0f, 1.0f, averageCoeff) : 0.0f;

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

void ConsoleCompressor::updateTimeConstants()
{
    const float base = std::max (timeFactor * releaseMs, 1.0f);
    releaseCoeff = onePoleCoefficient (base, sampleRate);
    slowReleaseCoeff = onePoleCoefficient (4.0f * base, sampleRate);
    autoFastCoeff = onePoleCoefficient (std::max (80.0f * timeFactor, 1.0f), sampleRate);
    autoSlowCoeff = onePoleCoefficient (std::max (800.0f * timeFactor, 1.0f), sampleRate);
}

void ConsoleCompressor::updateBlockCoefficients()
{
    attackCoeff = onePoleCoefficient (attackMs, sampleRate);

    scHpfOn = scHpfHz > 10.0f;

    if (sampleRate > 0.0)
    {
        // Trapezoidal state-variable filter with Butterworth damping.
        const double fc = std::min (std::max ((double) scHpfHz, 1.0), 0.45 * sampleRate);
        const double g = std::tan (juce::MathConstants<double>::pi * fc / sampleRate);
        svfK = std::sqrt (2.0);
        svfA1 = 1.0 / (1.0 + g * (g + svfK));
        svfA2 = g * svfA1;
        svfA3 = g * svfA2;
    }
}

namespace
{
// One channel's detector state, held in registers for the length of a block.
struct DetectorState
{
    double ic1, ic2;
    float meanSquare, fastEnv, slowEnv, envelope, avgGr, lastGr, feedbackSample;
};

// What stays fixed for a block.
struct BlockSettings
{
    double a1, a2, a3, k;
    float rmsCoeff, avgGrCoeff, attackCoeff, fastCoeff, slowCoeff;
    float threshold, halfKnee, kneeWidth, slope, kneeStartLevel, makeupGain;
    bool scHpfOn, peakDetect, autoRelease, feedback;
};

// Gain reduction in dB for an envelope: the 2:1 curve with its soft knee.
inline float reductionFor (float envelope, const BlockSettings& b) noexcept
{
    // Below the bottom of the knee there is no reduction: such envelopes need no logarithm.
    if (envelope <= b.kneeStartLevel)
        return 0.0f;

    const float over = levelToDb (envelope) - b.threshold;

    if (over <= -b.halfKnee)
        return 0.0f;
    if (over >= b.halfKnee)
        return b.slope * over;
    return b.slope * (over + b.halfKnee) * (over + b.halfKnee) / (2.0f * b.kneeWidth);
}

// Side-chain filter, level detection and the attack / release envelope of one sample. The
// average of recent reduction (which steers the automatic release) is kept here unless the caller
// keeps it, as the split manual-release loop does.
template <bool averageReduction = true>
inline void detect (DetectorState& st, float x, const BlockSettings& b) noexcept
{
    // The side-chain filter runs on every sample so that switching it in finds a settled state.
    const double xin = (double) x;
    const double diff = xin - st.ic2;
    const double band = b.a1 * st.ic1 + b.a2 * diff;
    const double low = st.ic2 + b.a2 * st.ic1 + b.a3 * diff;
    st.ic1 = 2.0 * band - st.ic1;
    st.ic2 = 2.0 * low - st.ic2;

    if (b.scHpfOn)
        x = (float) (xin - b.k * band - low);

    st.meanSquare = b.rmsCoeff * st.meanSquare + (1.0f - b.rmsCoeff) * x * x;
    const float level = b.peakDetect ? std::abs (x) : std::sqrt (st.meanSquare);

    if constexpr (averageReduction)
        st.avgGr = b.avgGrCoeff * st.avgGr + (1.0f - b.avgGrCoeff) * st.lastGr;
    const float programWeight = juce::jlimit (0.0f, 1.0f, (st.avgGr - 0.5f) / 5.5f);

    if (level > st.envelope)
    {
        st.fastEnv = b.attackCoeff * st.fastEnv + (1.0f - b.attackCoeff) * level;
        st.slowEnv = st.fastEnv;
    }
    else
    {
        st.fastEnv = b.fastCoeff * st.fastEnv + (1.0f - b.fastCoeff) * level;
        st.slowEnv = b.slowCoeff * st.slowEnv + (1.0f - b.slowCoeff) * level;
    }

    // Heavier recent reduction leans on the slow envelope: the automatic release lengthens.
    const float w = b.autoRelease ? 0.85f - 0.65f * programWeight : 0.6f;
    st.envelope = w * st.fastEnv + (1.0f - w) * st.slowEnv;
}

// The gain computer for one sample of K channels: each channel's reduction and gain, and the
// largest reduction. Linked, the reduction of the louder envelope applies to both: the curve rises
// with the envelope, so one logarithm and one exponential serve the pair.
template <size_t K, bool linked>
inline float computeGains (const float (&envelopes)[K], const BlockSettings& b, float (&gr)[K], float (&gain)[K]) noexcept
{
    float largest = 0.0f;

    if constexpr (linked)
    {
        float loudest = envelopes[0];
        for (size_t ch = 1; ch < K; ++ch)
            loudest = std::max (loudest, envelopes[ch]);

        largest = std::max (0.0f, reductionFor (loudest, b));
        const float g = reductionToGain (largest);
        for (size_t ch = 0; ch < K; ++ch)
        {
            gr[ch] = largest;
            gain[ch] = g;
        }
    }
    else
    {
        for (size_t ch = 0; ch < K; ++ch)
        {
            gr[ch] = reductionFor (envelopes[ch], b);
            gain[ch] = reductionToGain (gr[ch]);
            largest = std::max (largest, gr[ch]);
        }
    }

    return largest;
}

// The sample loop for K channels.
template <size_t K, bool linked>
void runCompressor (DetectorState (&st)[2], float* const* channelData, const float* const* detectorData,
                    size_t numSamples, const BlockSettings& b, float& blockMax, float (&channelMax)[2]) noexcept
{
    DetectorState s[K];
    for (size_t ch = 0; ch < K; ++ch)
        s[ch] = st[ch];

    for (size_t n = 0; n < numSamples; ++n)
    {
        for (size_t ch = 0; ch < K; ++ch)
            detect (s[ch], b.feedback ? s[ch].feedbackSample : detectorData[ch][n], b);

        float envelopes[K];
        for (size_t ch = 0; ch < K; ++ch)
            envelopes[ch] = s[ch].envelope;

        float gr[K];
        float gain[K];
        const float largest = computeGains<K, linked> (envelopes, b, gr, gain);

        blockMax = std::max (blockMax, largest);

        for (size_t ch = 0; ch < K; ++ch)
        {
            channelMax[ch] = std::max (channelMax[ch], gr[ch]);
            s[ch].lastGr = gr[ch];

            float& sample = channelData[ch][n];

            if (b.feedback)
            {
                const float y = gain[ch] * sample;
                sample = y * b.makeupGain;
                s[ch].feedbackSample = y;
            }
            else
            {
                sample = gain[ch] * b.makeupGain * sample;
            }
        }
    }

    for (size_t ch = 0; ch < K; ++ch)
        st[ch] = s[ch];
}

// Feed-forward with a manual release: the detector does not depend on the gain, so the block is
// run in two passes per chunk, the recursive detection first and then the gain computer, whose
// samples are independent of one another and so overlap instead of queueing behind the logarithm
// and exponential of the sample before. The same arithmetic as runCompressor, in the same order.
template <size_t K, bool linked>
void runFeedForwardManual (DetectorState (&st)[2], float* const* channelData, const float* const* detectorData,
                           size_t numSamples, const BlockSettings& b, float& blockMax, float (&channelMax)[2]) noexcept
{
    constexpr size_t chunk = 64;
    DetectorState s[K];
    for (size_t ch = 0; ch < K; ++ch)
        s[ch] = st[ch];

    float envelopes[K][chunk];

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        const size_t m = std::min (chunk, numSamples - start);

        for (size_t n = 0; n < m; ++n)
            for (size_t ch = 0; ch < K; ++ch)
            {
                detect<false> (s[ch], detectorData[ch][start + n], b);
                envelopes[ch][n] = s[ch].envelope;
            }

        for (size_t n = 0; n < m; ++n)
        {
            for (size_t ch = 0; ch < K; ++ch)
                s[ch].avgGr = b.avgGrCoeff * s[ch].avgGr + (1.0f - b.avgGrCoeff) * s[ch].lastGr;

            float current[K];
            for (size_t ch = 0; ch < K; ++ch)
                current[ch] = envelopes[ch][n];

            float gr[K];
            float gain[K];
            const float largest = computeGains<K, linked> (current, b, gr, gain);

            blockMax = std::max (blockMax, largest);

            for (size_t ch = 0; ch < K; ++ch)
            {
                channelMax[ch] = std::max (channelMax[ch], gr[ch]);
                s[ch].lastGr = gr[ch];
                float& sample = channelData[ch][start + n];
                sample = gain[ch] * b.makeupGain * sample;
            }
        }
    }

    for (size_t ch = 0; ch < K; ++ch)
        st[ch] = s[ch];
}
} // namespace

void ConsoleCompressor::process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>* key)
{
    const int k = (int) std::min<size_t> (block.getNumChannels(), 2);
    const int numSamples = (int) block.getNumSamples();
    const float threshold = thresholdDb + thresholdOffsetDb;

    const bool useKey = key != nullptr && ! feedback && key->getNumChannels() > 0;
    const int keyChannels = useKey ? (int) key->getNumChannels() : 0;

    float* channelData[2] {};
    const float* detectorData[2] {};

    for (int ch = 0; ch < k; ++ch)
    {
        channelData[ch] = block.getChannelPointer ((size_t) ch);
        detectorData[ch] = useKey ? key->getChannelPointer ((size_t) std::min (ch, keyChannels - 1))
                                  : channelData[ch];
    }

    BlockSettings b;
    b.a1 = svfA1;
    b.a2 = svfA2;
    b.a3 = svfA3;
    b.k = svfK;
    b.rmsCoeff = rmsCoeff;
    b.avgGrCoeff = avgGrCoeff;
    b.attackCoeff = attackCoeff;
    b.fastCoeff = autoRelease ? autoFastCoeff : releaseCoeff;
    b.slowCoeff = autoRelease ? autoSlowCoeff : slowReleaseCoeff;
    b.threshold = threshold;
    b.halfKnee = halfKneeDb;
    b.kneeWidth = kneeWidthDb;
    b.slope = slope;
    b.kneeStartLevel = std::pow (10.0f, (threshold - halfKneeDb) / 20.0f);
    b.makeupGain = makeupGain;
    b.scHpfOn = scHpfOn;
    b.peakDetect = peakDetect;
    b.autoRelease = autoRelease;
    b.feedback = feedback;

    DetectorState st[2];
    for (int ch = 0; ch < 2; ++ch)
        st[ch] = { svfIc1[ch], svfIc2[ch], meanSquare[ch], fastEnv[ch], slowEnv[ch],
                   envelope[ch], avgGrDb[ch], lastGrDb[ch], feedbackSample[ch] };

    float blockMax = 0.0f;
    float channelMax[2] {};

    const auto samples = (size_t) numSamples;
    const bool split = ! feedback && ! autoRelease;

    if (k == 2 && link)
        (split ? runFeedForwardManual<2, true> : runCompressor<2, true>) (st, channelData, detectorData, samples, b, blockMax, channelMax);
    else if (k == 2)
        (split ? runFeedForwardManual<2, false> : runCompressor<2, false>) (st, channelData, detectorData, samples, b, blockMax, channelMax);
    else if (k == 1)
        (split ? runFeedForwardManual<1, false> : runCompressor<1, false>) (st, channelData, detectorData, samples, b, blockMax, channelMax);

    for (int ch = 0; ch < 2; ++ch)
    {
        svfIc1[ch] = st[ch].ic1;
        svfIc2[ch] = st[ch].ic2;
        meanSquare[ch] = st[ch].meanSquare;
        fastEnv[ch] = st[ch].fastEnv;
        slowEnv[ch] = st[ch].slowEnv;
        envelope[ch] = st[ch].envelope;
        avgGrDb[ch] = st[ch].avgGr;
        lastGrDb[ch] = st[ch].lastGr;
        feedbackSample[ch] = st[ch].feedbackSample;
    }

    const auto meter = [] (float previous, float blockValue)
    {
        return juce::jlimit (0.0f, 40.0f, 0.7f * previous + 0.3f * blockValue);
    };

    grMeterDb = meter (grMeterDb, blockMax);
    grMeterLeftDb = meter (grMeterLeftDb, channelMax[0]);
    grMeterRightDb = meter (grMeterRightDb, k == 2 ? channelMax[1] : channelMax[0]);
}
