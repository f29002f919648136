#include "engine/ConsoleCompressor.h"
#include "engine/ConstantTables.h"
#include "engine/LaneMath.h"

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

    reset();
}

void ConsoleCompressor::reset() noexcept
{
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

// The gain computer for four envelopes at once: the same curve as reductionFor and
// reductionToGain, lane by lane, with the logarithm and the exponential evaluated for all four
// lanes together.
struct CurveLanes
{
    LaneMath::Floats threshold, halfKnee, negHalfKnee, twiceKnee, slope, kneeStart;

    explicit CurveLanes (const BlockSettings& b) noexcept
        : threshold (LaneMath::splat (b.threshold)), halfKnee (LaneMath::splat (b.halfKnee)),
          negHalfKnee (LaneMath::splat (-b.halfKnee)), twiceKnee (LaneMath::splat (2.0f * b.kneeWidth)),
          slope (LaneMath::splat (b.slope)), kneeStart (LaneMath::splat (b.kneeStartLevel))
    {
    }

    // N vectors side by side, so that their long chains of dependent steps overlap.
    template <size_t N>
    void evaluate (const LaneMath::Floats (&envelope)[N], LaneMath::Floats (&gr)[N], LaneMath::Floats (&gain)[N]) const noexcept
    {
        using namespace LaneMath;
        constexpr float decibelsPerNeper = 8.685889638065037f;
        constexpr float nepersPerDecibel = 0.11512925464970229f;
        const Floats zero = splat (0.0f), one = splat (1.0f), floorDb = splat (-120.0f);
        const Floats infinite = splat (__builtin_inff()), largestFinite = splat (3.40282347e38f);

        // Envelopes that all lie below the knee (quiet passages) need neither logarithm nor
        // exponential: no reduction, unity gain, as the curve below gives them.
        Ints allBelow = envelope[0] <= kneeStart;
        for (size_t i = 1; i < N; ++i)
            allBelow &= envelope[i] <= kneeStart;

        if (_mm_movemask_ps ((__m128) allBelow) == 0xf)
        {
            for (size_t i = 0; i < N; ++i)
            {
                gr[i] = zero;
                gain[i] = one;
            }
            return;
        }

        Floats v[N], e[N];
        for (size_t i = 0; i < N; ++i)
            v[i] = decibelsPerNeper * LaneMath::logPositive (envelope[i]);

        for (size_t i = 0; i < N; ++i)
        {
            // Level in dB: -120 for nothing (and for a value that is not a number), +inf for +inf.
            const Ints usable = (envelope[i] > zero) & (envelope[i] <= largestFinite);
            const Floats levelDb = select (usable, maxOf (floorDb, v[i]), select (envelope[i] == infinite, infinite, floorDb));

            const Floats over = levelDb - threshold;
            const Floats knee = slope * (over + halfKnee) * (over + halfKnee) / twiceKnee;
            Floats r = select (over >= halfKnee, slope * over, knee);
            r = select (over <= negHalfKnee, zero, r);
            gr[i] = select (envelope[i] <= kneeStart, zero, r);
        }

        for (size_t i = 0; i < N; ++i)
            e[i] = LaneMath::expNonPositive (-gr[i] * nepersPerDecibel);

        for (size_t i = 0; i < N; ++i)
        {
            const Floats clamped = select (e[i] < zero, zero, select (one < e[i], one, e[i]));
            gain[i] = select (gr[i] <= zero, one, select (gr[i] >= splat (100.0f), zero, clamped));
        }
    }
};

// Feed-forward with a manual release: the detector does not depend on the gain, so each chunk of
// the block runs in three passes. First the recursive detection of both channels side by side in
// the lanes of one register, attack or release chosen lane by lane without a branch; then the
// gain computer, four envelopes at a time; then the average reduction, the meters and the gains.
// The same arithmetic as runCompressor, in the same order, but for the logarithm, which is a
// polynomial here instead of the library's.
template <size_t K, bool linked>
void runFeedForwardManual (DetectorState (&st)[2], float* const* channelData, const float* const* detectorData,
                           size_t numSamples, const BlockSettings& b, float (&channelMax)[2]) noexcept
{
    using namespace LaneMath;
    constexpr size_t chunk = 128;

    // Lane 0 is channel 0, lane 1 channel 1 (or a copy of channel 0 for one channel, never used).
    const float* in0 = detectorData[0];
    const float* in1 = detectorData[K - 1];

    Doubles ic1 { st[0].ic1, st[K - 1].ic1 };
    Doubles ic2 { st[0].ic2, st[K - 1].ic2 };
    Floats meanSquare { st[0].meanSquare, st[K - 1].meanSquare, 0.0f, 0.0f };
    Floats fastEnv { st[0].fastEnv, st[K - 1].fastEnv, 0.0f, 0.0f };
    Floats slowEnv { st[0].slowEnv, st[K - 1].slowEnv, 0.0f, 0.0f };
    Floats envelope { st[0].envelope, st[K - 1].envelope, 0.0f, 0.0f };
    Floats avgGr { st[0].avgGr, st[K - 1].avgGr, 0.0f, 0.0f };
    Floats lastGr { st[0].lastGr, st[K - 1].lastGr, 0.0f, 0.0f };
    Floats largest { channelMax[0], channelMax[K - 1], 0.0f, 0.0f };

    const Doubles a1 = splat2 (b.a1), a2 = splat2 (b.a2), a3 = splat2 (b.a3), k = splat2 (b.k), two = splat2 (2.0);
    const Floats rms = splat (b.rmsCoeff), rmsRest = splat (1.0f - b.rmsCoeff);
    const Floats attack = splat (b.attackCoeff), attackRest = splat (1.0f - b.attackCoeff);
    const Floats fast = splat (b.fastCoeff), fastRest = splat (1.0f - b.fastCoeff);
    const Floats slow = splat (b.slowCoeff), slowRest = splat (1.0f - b.slowCoeff);
    const Floats weight = splat (0.6f), weightRest = splat (1.0f - 0.6f);
    const Floats average = splat (b.avgGrCoeff), averageRest = splat (1.0f - b.avgGrCoeff);
    const Floats makeup = splat (b.makeupGain);
    const Ints magnitude = (Ints) splat (0.0f) | 0x7fffffff;
    const CurveLanes curve (b);

    // Channel pairs (channel 0, channel 1) of each sample, one after another.
    alignas (16) float envelopes[2 * chunk];
    alignas (16) float reductionsOf[2][2 * chunk]; // this chunk's and the one before
    alignas (16) float gains[2 * chunk];

    // The average of recent reduction trails by a chunk: its recursion runs inside the next
    // chunk's detection loop, beside the detection's own, instead of on its own.
    const float* pendingReductions = nullptr;
    size_t pendingCount = 0;
    auto averageReduction = [&] (size_t n) noexcept
    {
        avgGr = average * avgGr + averageRest * lastGr;
        lastGr = Floats { pendingReductions[2 * n], pendingReductions[2 * n + 1], 0.0f, 0.0f };
    };

    size_t chunkIndex = 0;
    for (size_t start = 0; start < numSamples; start += chunk, ++chunkIndex)
    {
        const size_t m = std::min (chunk, numSamples - start);
        float* reductions = reductionsOf[chunkIndex & 1];

        for (size_t n = 0; n < m; ++n)
        {
            if (n < pendingCount)
                averageReduction (n);

            // The side-chain filter runs on every sample so that switching it in finds a settled state.
            Floats x { in0[start + n], in1[start + n], 0.0f, 0.0f };
            const Doubles xin = (Doubles) _mm_cvtps_pd ((__m128) x);
            const Doubles diff = xin - ic2;
            const Doubles band = a1 * ic1 + a2 * diff;
            const Doubles low = ic2 + a2 * ic1 + a3 * diff;
            ic1 = two * band - ic1;
            ic2 = two * low - ic2;

            if (b.scHpfOn)
                x = (Floats) _mm_cvtpd_ps ((__m128d) (xin - k * band - low));

            meanSquare = rms * meanSquare + rmsRest * x * x;
            const Floats level = b.peakDetect ? (Floats) ((Ints) x & magnitude) : (Floats) _mm_sqrt_ps ((__m128) meanSquare);

            const Ints rising = level > envelope;
            const Floats attacked = attack * fastEnv + attackRest * level;
            fastEnv = select (rising, attacked, fast * fastEnv + fastRest * level);
            slowEnv = select (rising, attacked, slow * slowEnv + slowRest * level);
            envelope = weight * fastEnv + weightRest * slowEnv;

            _mm_storel_pi ((__m64*) (envelopes + 2 * n), (__m128) envelope);
        }

        for (size_t n = m; n < pendingCount; ++n)
            averageReduction (n);

        // The gain computer takes the pairs of several samples at a time: the lanes past the
        // chunk's end hold silence.
        constexpr size_t group = 4;
        constexpr size_t step = (linked ? 8 : 4) * group;
        const size_t lanes = 2 * m;
        for (size_t i = lanes; i < (lanes + step - 1) / step * step; ++i)
            envelopes[i] = 0.0f;

        for (size_t i = 0; i < lanes; i += step)
        {
            Floats level[group], gr[group], gain[group];

            if constexpr (linked)
            {
                // The louder envelope of each pair sets the reduction of both channels.
                for (size_t g = 0; g < group; ++g)
                {
                    const __m128 p = *(const __m128*) (envelopes + i + 8 * g);
                    const __m128 q = *(const __m128*) (envelopes + i + 8 * g + 4);
                    level[g] = maxOf ((Floats) _mm_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0)),
                                      (Floats) _mm_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1)));
                }

                curve.evaluate (level, gr, gain);

                for (size_t g = 0; g < group; ++g)
                {
                    float* r = reductions + i + 8 * g;
                    float* a = gains + i + 8 * g;
                    *(__m128*) r = _mm_unpacklo_ps ((__m128) gr[g], (__m128) gr[g]);
                    *(__m128*) (r + 4) = _mm_unpackhi_ps ((__m128) gr[g], (__m128) gr[g]);
                    *(__m128*) a = _mm_unpacklo_ps ((__m128) gain[g], (__m128) gain[g]);
                    *(__m128*) (a + 4) = _mm_unpackhi_ps ((__m128) gain[g], (__m128) gain[g]);
                }
            }
            else
            {
                for (size_t g = 0; g < group; ++g)
                    level[g] = *(const Floats*) (envelopes + i + 4 * g);

                curve.evaluate (level, gr, gain);

                for (size_t g = 0; g < group; ++g)
                {
                    *(Floats*) (reductions + i + 4 * g) = gr[g];
                    *(Floats*) (gains + i + 4 * g) = gain[g];
                }
            }
        }

        // The gains, four samples at a time, and the largest reductions.
        float* out0 = channelData[0] + start;
        float* out1 = channelData[K - 1] + start;
        Floats largestPairs = largest; // lanes 0 and 2 channel 0, lanes 1 and 3 channel 1
        size_t n = 0;

        for (; n + 4 <= m; n += 4)
        {
            const __m128 g01 = *(const __m128*) (gains + 2 * n);
            const __m128 g23 = *(const __m128*) (gains + 2 * n + 4);
            largestPairs = maxOf (largestPairs, *(const Floats*) (reductions + 2 * n));
            largestPairs = maxOf (largestPairs, *(const Floats*) (reductions + 2 * n + 4));

            const Floats first = (Floats) _mm_shuffle_ps (g01, g23, _MM_SHUFFLE (2, 0, 2, 0)) * makeup;
            Floats x;
            __builtin_memcpy (&x, out0 + n, sizeof (x));
            x = first * x;
            __builtin_memcpy (out0 + n, &x, sizeof (x));

            if constexpr (K == 2)
            {
                const Floats second = (Floats) _mm_shuffle_ps (g01, g23, _MM_SHUFFLE (3, 1, 3, 1)) * makeup;
                __builtin_memcpy (&x, out1 + n, sizeof (x));
                x = second * x;
                __builtin_memcpy (out1 + n, &x, sizeof (x));
            }
        }

        for (; n < m; ++n)
        {
            const Floats gr { reductions[2 * n], reductions[2 * n + 1], 0.0f, 0.0f };
            largestPairs = maxOf (largestPairs, gr);
            out0[n] = gains[2 * n] * b.makeupGain * out0[n];
            if constexpr (K == 2)
                out1[n] = gains[2 * n + 1] * b.makeupGain * out1[n];
        }

        largest = maxOf (largestPairs, (Floats) _mm_movehl_ps ((__m128) largestPairs, (__m128) largestPairs));
        pendingReductions = reductions;
        pendingCount = m;
    }

    for (size_t n = 0; n < pendingCount; ++n)
        averageReduction (n);

    for (size_t ch = 0; ch < K; ++ch)
    {
        st[ch].ic1 = ic1[ch];
        st[ch].ic2 = ic2[ch];
        st[ch].meanSquare = meanSquare[ch];
        st[ch].fastEnv = fastEnv[ch];
        st[ch].slowEnv = slowEnv[ch];
        st[ch].envelope = envelope[ch];
        st[ch].avgGr = avgGr[ch];
        st[ch].lastGr = lastGr[ch];
        channelMax[ch] = largest[ch];
    }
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

    if (! feedback && ! autoRelease)
    {
        if (k == 2 && link)
            runFeedForwardManual<2, true> (st, channelData, detectorData, samples, b, channelMax);
        else if (k == 2)
            runFeedForwardManual<2, false> (st, channelData, detectorData, samples, b, channelMax);
        else if (k == 1)
            runFeedForwardManual<1, false> (st, channelData, detectorData, samples, b, channelMax);

        // Every reduction is at least 0, so the block's largest is the larger channel's.
        blockMax = std::max (channelMax[0], k == 2 ? channelMax[1] : 0.0f);
    }
    else if (k == 2 && link)
        runCompressor<2, true> (st, channelData, detectorData, samples, b, blockMax, channelMax);
    else if (k == 2)
        runCompressor<2, false> (st, channelData, detectorData, samples, b, blockMax, channelMax);
    else if (k == 1)
        runCompressor<1, false> (st, channelData, detectorData, samples, b, blockMax, channelMax);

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
