#pragma once

// The Iron kernel as first written: one sample at a time, one channel after the other, every
// half-band filter and delay a ring, the saturator's antiderivative divided by the step after
// it is evaluated. Kept as the reference the optimised kernel is proven against (same
// arithmetic, no shortcuts). Everything lives in its own namespace so that it does not share a
// single line of code with the engine it checks.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace referenceIron
{
// log cosh (r) for r >= 0 to double precision (within a few units in the last place), as the
// Iron saturator's antiderivative needs it: on [0, 20) from degree-8 Taylor expansions about
// the centres of 1/32-wide intervals (the next term stays below 1e-18), beyond that as
// r - ln 2 (the rest, log1p (exp (-2 r)), is below 5e-18). This is the same value as
// log1p (exp (-2 r)) + r - ln 2 with one short polynomial on the critical path instead of an
// exponential followed by a logarithm.
class LogCoshTable
{
public:
    static constexpr int perUnit = 32;
    static constexpr int intervals = 20 * perUnit;
    static constexpr int degree = 8;
    static constexpr double limit = (double) intervals / perUnit;

    // The process-wide table, built on first use (thread-safe).
    static const LogCoshTable& get();

    double operator() (double r) const noexcept
    {
        constexpr double ln2 = 0.69314718055994530942;

        if (! (r < limit))
            return r - ln2;

        const auto index = (int) (r * perUnit);
        const auto* c = coefficients[index];
        const auto d = r - ((double) index + 0.5) / perUnit;

        // Estrin's scheme keeps the dependency chain short.
        const auto d2 = d * d;
        const auto d4 = d2 * d2;
        const auto p01 = c[0] + c[1] * d;
        const auto p23 = c[2] + c[3] * d;
        const auto p45 = c[4] + c[5] * d;
        const auto p67 = c[6] + c[7] * d;
        const auto p03 = p01 + p23 * d2;
        const auto p47 = p45 + p67 * d2;
        return p03 + (p47 + c[8] * d4) * d4;
    }

private:
    LogCoshTable() noexcept;

    double coefficients[intervals][degree + 1];
};

inline const LogCoshTable& LogCoshTable::get()
{
    static const LogCoshTable table;
    return table;
}

inline LogCoshTable::LogCoshTable() noexcept
{
    constexpr double ln2 = 0.69314718055994530942;

    // The derivatives of log cosh: f' = tanh = T and, from the second on,
    // f^(n) = sech^2 x Q_n (T) with Q_2 = 1 and Q_(n+1) = -2 T Q_n + (1 - T^2) Q_n'(T),
    // kept as integer coefficient lists in T.
    double q[degree + 1][degree + 1] {};
    q[2][0] = 1.0;

    for (int n = 2; n < degree; ++n)
    {
        for (int k = 0; k <= degree - 1; ++k)
        {
            const auto a = q[n][k];
            if (a == 0.0)
                continue;

            q[n + 1][k + 1] += -2.0 * a;       // -2 T Q
            if (k >= 1)
            {
                q[n + 1][k - 1] += k * a;      //  Q'
                q[n + 1][k + 1] += -k * a;     // -T^2 Q'
            }
        }
    }

    for (int i = 0; i < intervals; ++i)
    {
        const auto x = ((double) i + 0.5) / perUnit;
        const auto e = std::exp (-2.0 * x);
        const auto t = std::tanh (x);
        const auto sech2 = 4.0 * e / ((1.0 + e) * (1.0 + e));

        auto* c = coefficients[i];
        c[0] = std::log1p (e) + x - ln2;
        c[1] = t;

        double factorial = 1.0;
        for (int n = 2; n <= degree; ++n)
        {
            factorial *= n;
            double value = 0.0;
            for (int k = degree; k >= 0; --k)
                value = value * t + q[n][k];
            c[n] = sech2 * value / factorial;
        }
    }
}

#if defined(__SSE2__) || defined(_M_X64)
 #endif

namespace halfBandDetail
{
// sum over m < count of taps[m] x history[last - stride m], two products at a time.
template <int Stride>
inline double reversedDot (const double* taps, const double* history, int32_t last, int32_t count) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    auto acc = _mm_setzero_pd();
    int32_t m = 0;
    for (; m + 1 < count; m += 2)
    {
        const auto h = _mm_set_pd (history[last - Stride * (m + 1)], history[last - Stride * m]);
        acc = _mm_add_pd (acc, _mm_mul_pd (_mm_loadu_pd (taps + m), h));
    }
    double sum = _mm_cvtsd_f64 (acc) + _mm_cvtsd_f64 (_mm_unpackhi_pd (acc, acc));
    for (; m < count; ++m)
        sum += taps[m] * history[last - Stride * m];
    return sum;
#else
    double sum = 0.0;
    for (int32_t m = 0; m < count; ++m)
        sum += taps[m] * history[last - Stride * m];
    return sum;
#endif
}
} // namespace halfBandDetail

// A Kaiser-windowed half-band FIR kept in polyphase form: the taps at odd offsets from the
// centre, and the centre tap (every other even offset is zero). It interpolates one sample
// into two and decimates two into one, each with a delay of (taps - 1) / 2 samples at the
// higher rate.
struct HalfBandFir
{
    int32_t taps = 3;
    int32_t half = 1;
    std::vector<double> oddTaps;
    std::vector<double> upHistory;
    std::vector<double> downHistory;
    double centre = 0.5;
    int32_t upIndex = 0;
    int32_t downIndex = 0;

    // One input at the lower rate gives two outputs at the higher rate.
    void interpolate (double v, double& first, double& second) noexcept
    {
        const auto size = (int32_t) upHistory.size();
        const auto count = (int32_t) oddTaps.size();
        upHistory[(size_t) upIndex] = v;

        // sum over m of oddTaps[m] x upHistory[upIndex - m], wrapped: two unwrapped runs.
        const auto* tapData = oddTaps.data();
        const auto* history = upHistory.data();
        const auto direct = std::min (count, upIndex + 1);
        const auto sum = halfBandDetail::reversedDot<1> (tapData, history, upIndex, direct)
                       + halfBandDetail::reversedDot<1> (tapData + direct, history, upIndex - direct + size, count - direct);

        auto centreRead = upIndex - (half - 1) / 2;
        if (centreRead < 0)
            centreRead += size;

        first = 2.0 * sum;
        second = 2.0 * centre * upHistory[(size_t) centreRead];

        if (++upIndex >= size)
            upIndex = 0;
    }

    // Two inputs at the higher rate give one output at the lower rate.
    double decimate (double p0, double p1) noexcept
    {
        const auto size = (int32_t) downHistory.size();
        const auto count = (int32_t) oddTaps.size();
        const auto j = downIndex;

        downHistory[(size_t) downIndex] = p0;
        if (++downIndex >= size)
            downIndex = 0;
        downHistory[(size_t) downIndex] = p1;
        if (++downIndex >= size)
            downIndex = 0;

        // sum over m of downHistory[j - 2m] x oddTaps[m], wrapped: two unwrapped runs.
        const auto* tapData = oddTaps.data();
        const auto* history = downHistory.data();
        const auto direct = std::min (count, j / 2 + 1);
        const auto sum = halfBandDetail::reversedDot<2> (tapData, history, j, direct)
                       + halfBandDetail::reversedDot<2> (tapData + direct, history, j - 2 * direct + size, count - direct);

        auto centreRead = j - half;
        if (centreRead < 0)
            centreRead += size;

        return sum + downHistory[(size_t) centreRead] * centre;
    }

    void clear() noexcept;
};

// The full normalised tap set of an N-tap Kaiser half-band design (sum 1).
std::vector<double> kaiserHalfBandTaps (int32_t numTaps, double beta);

// Designs `fir` as an N-tap Kaiser half-band filter with the given beta, sizes both histories
// (zeros) and rewinds both indices.
void designKaiserFir (HalfBandFir& fir, int32_t numTaps, double beta);

namespace halfBandDesign
{
// Zeroth-order modified Bessel function of the first kind, from its power series.
inline double besselI0 (double x) noexcept
{
    const auto halfX = 0.5 * x;
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k < 63; ++k)
    {
        const auto ratio = halfX / (double) k;
        term *= ratio * ratio;
        sum += term;
        if (term < 1.0e-18 * sum)
            break;
    }

    return sum;
}
} // namespace halfBandDesign

inline std::vector<double> kaiserHalfBandTaps (int32_t numTaps, double beta)
{
    const auto n = std::max<int32_t> (3, numTaps);
    const auto m = (n - 1) / 2;
    const auto pi = 3.14159265358979323846;
    const auto i0Beta = halfBandDesign::besselI0 (beta);

    std::vector<double> h ((size_t) n);
    double sum = 0.0;

    for (int32_t i = 0; i < n; ++i)
    {
        const auto offset = i - m;
        const auto r = (double) offset / (double) m;
        const auto window = halfBandDesign::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        const auto phase = (double) offset * pi / 2.0;
        const auto sinc = offset == 0 ? 0.5 : std::sin (phase) * 0.5 / phase;
        h[(size_t) i] = window * sinc;
        sum += h[(size_t) i];
    }

    for (auto& tap : h)
        tap /= sum;

    return h;
}

inline void designKaiserFir (HalfBandFir& fir, int32_t numTaps, double beta)
{
    const auto h = kaiserHalfBandTaps (numTaps, beta);
    const auto n = (int32_t) h.size();
    const auto m = (n - 1) / 2;

    fir.taps = n;
    fir.half = m;
    fir.centre = h[(size_t) m];
    fir.oddTaps.clear();

    for (int32_t i = 0; i < n; ++i)
        if (((i - m) & 1) != 0)
            fir.oddTaps.push_back (h[(size_t) i]);

    fir.upHistory.assign (fir.oddTaps.size() + 2, 0.0);
    fir.downHistory.assign ((size_t) n + 2, 0.0);
    fir.upIndex = 0;
    fir.downIndex = 0;
}

inline void HalfBandFir::clear() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0);
    std::fill (downHistory.begin(), downHistory.end(), 0.0);
    upIndex = 0;
    downIndex = 0;
}

// An integer delay of a double signal. A length of 0 or less passes samples unchanged.
struct SampleDelay
{
    // Sizes the buffer for `delayLength` samples (allocates) and clears it.
    void prepare (int32_t delayLength);
    void clear() noexcept;

    double process (double x) noexcept
    {
        if (length <= 0 || buffer.empty())
            return x;

        const auto size = (int32_t) buffer.size();
        buffer[(size_t) index] = x;
        int32_t read = index - length;
        if (read < 0)
            read += size;

        const double y = buffer[(size_t) read];
        if (++index >= size)
            index = 0;

        return y;
    }

    std::vector<double> buffer;
    int32_t length = 0;
    int32_t index = 0;
};
inline void SampleDelay::prepare (int32_t delayLength)
{
    length = delayLength;
    buffer.assign ((size_t) std::max (0, delayLength) + 1, 0.0);
    index = 0;
}

inline void SampleDelay::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    index = 0;
}

// A biquad in transposed direct form II, coefficients divided by a0. A new one is the identity.
struct IronBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Takes b0, b1, b2, a0, a1, a2 and divides by a0; the states stay.
    template <typename Value>
    void setCoefficients (const std::array<Value, 6>& c) noexcept
    {
        const auto a0 = (double) c[3];
        b0 = (double) c[0] / a0;
        b1 = (double) c[1] / a0;
        b2 = (double) c[2] / a0;
        a1 = (double) c[4] / a0;
        a2 = (double) c[5] / a0;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};

// The saturator's anti-aliased evaluation at one rate, one channel.
struct IronAdaaRecord
{
    double feedback = 0.0;
    double dcTrack = 0.0;
    double lastInput = 0.0;
    double lastAntiderivative = 0.0;
    bool primed = false;
};

// The saturator's linear part with the same feedback and DC tracking, one rate, one channel.
struct IronLinearRecord
{
    double feedback = 0.0;
    double dcTrack = 0.0;
};

// Everything one engine instance's Iron kernel keeps between samples.
struct ReferenceIronKernelState
{
    int32_t mode = 0; // 1 Air, 2 Body

    float plainFeedback[2] {};
    double plainDcTrack[2] {};
    double dcBlockIn[2] {}, dcBlockOut[2] {};
    IronBiquad preShelf[2], postShelf[2];
    IronBiquad lowTone[2], highTone[2];
    double adaaFeedback[2] {}, adaaDcTrack[2] {};
    IronLinearRecord baseLinear[2], linear2x[2], linear4x[2];
    double adaaLastInput[2] {}, adaaLastAntiderivative[2] {};
    bool adaaPrimed[2] {};
    IronAdaaRecord adaa2x[2], adaa4x[2];
    HalfBandFir fir31[2], fir27[2];
    SampleDelay delayDrive22[2], delayDry22[2];
    SampleDelay delayResidual14[2];
    SampleDelay delayResidual2[2];
    HalfBandFir fir15[2];
    SampleDelay delayDrive8[2], delayDry8[2];
    SampleDelay delayResidual2b[2];

    // Designs the half-band filters and sizes every delay (allocates).
    void prepare();
};

inline void ReferenceIronKernelState::prepare()
{
    // The saturator's log-cosh table is built here, off the audio thread, the first time.
    (void) LogCoshTable::get();

    // The 4x inner filter's delays: its half length 7 rounded up to a multiple of 4, and what
    // the residual needs on top of the filter pair to match it at twice the rate.
    constexpr int32_t taps15 = 15;
    constexpr int32_t innerDelay4x = ((taps15 - 1) / 2 + 3) / 4 * 4;

    for (int k = 0; k < 2; ++k)
    {
        designKaiserFir (fir31[k], 31, 10.0);
        designKaiserFir (fir27[k], 27, 9.75);
        delayDrive22[k].prepare (22);
        delayDry22[k].prepare (22);
        delayResidual14[k].prepare (14);
        delayResidual2[k].prepare (2);
        designKaiserFir (fir15[k], taps15, 8.25);
        delayDrive8[k].prepare (innerDelay4x);
        delayDry8[k].prepare (innerDelay4x);
        delayResidual2b[k].prepare (2 * innerDelay4x - taps15 + 1);
    }
}

// Coefficients of the Iron saturator, derived from the engine constants and the kernel rate.
// Declared in the order the engine keeps them.
struct IronCoefficients
{
    double ironSmoothing4x = 0.0;     // feedback smoothing at four times the kernel rate
    double ironDcCoefficient4x = 0.0; // 20 Hz tracker at four times the kernel rate
    double ironScale = 0.0;           // tanh scale c
    double ironBias = 0.0;            // bias b
    double ironTanhBias = 0.0;        // tanh (c b)
    double ironSlope = 1.0;           // 1 - tanh (c b)^2, the slope at 0
    double ironFeedback = 0.0;        // feedback gain
    double ironSmoothing = 0.0;       // feedback smoothing at the kernel rate
    double ironSmoothing2x = 0.0;     // feedback smoothing at twice the kernel rate
    double ironDcCoefficient2x = 0.0; // 20 Hz tracker at twice the kernel rate
};

// The saturator's nonlinear residual: the biased tanh with its value and slope at 0 removed,
// f(x) = (tanh (c (x + b)) - tanh (c b)) / c - s x.
inline double ironResidual (const IronCoefficients& k, double x) noexcept
{
    return (std::tanh (k.ironScale * (x + k.ironBias)) - k.ironTanhBias) / k.ironScale - k.ironSlope * x;
}

// The antiderivative of ironResidual, in the log-cosh form that stays finite for any input:
// with r = |c (x + b)|, F(x) = (log1p (exp (-2 r)) + r - ln 2) / c^2 - x tanh (c b) / c - s x^2 / 2,
// the log cosh taken from its table to double precision.
inline double ironAntiderivative (const IronCoefficients& k, const LogCoshTable& logCosh, double x) noexcept
{
    const auto c = k.ironScale;
    const auto r = std::abs (c * (x + k.ironBias));
    return logCosh (r) / (c * c) - x * k.ironTanhBias / c - 0.5 * k.ironSlope * x * x;
}

inline double ironAntiderivative (const IronCoefficients& k, double x) noexcept
{
    return ironAntiderivative (k, LogCoshTable::get(), x);
}

// The anti-aliased residual for input u, given u's antiderivative: the difference quotient of
// the antiderivative over the step from the previous input, the residual at the midpoint when
// the step is 1e-6 or less, and the residual itself on the first sample after a reset.
inline double ironAdaaResidual (const IronCoefficients& k, double& lastInput, double& lastAntiderivative,
                                bool& primed, double u, double antiderivative) noexcept
{
    double y;

    if (! primed)
    {
        y = ironResidual (k, u);
        primed = true;
    }
    else
    {
        const auto d = u - lastInput;
        y = std::abs (d) > 1.0e-6 ? (antiderivative - lastAntiderivative) / d
                                  : ironResidual (k, 0.5 * (lastInput + u));
    }

    lastInput = u;
    lastAntiderivative = antiderivative;
    return y;
}

inline double ironAdaaStep (const IronCoefficients& k, IronAdaaRecord& r, double u) noexcept
{
    return ironAdaaResidual (k, r.lastInput, r.lastAntiderivative, r.primed, u, ironAntiderivative (k, u));
}

// The Iron saturation kernel: a biased tanh with feedback of its own smoothed output, between
// an emphasis shelf and the matching de-emphasis shelf, blended with the dry signal; then, at
// the base rate, two tone shelves, an 8 Hz DC blocker and an output scale.
//
// The kernel runs in one of five variants chosen by the oversampling factor and the voicing:
//   0  factor 1x: per sample, single precision;
//   2  factor 8x: first-order antiderivative anti-aliasing;
//   5  factor 2x Body: the residual at twice the kernel rate through 31-tap half-bands;
//   8  factor 2x Air: the residual at four times the kernel rate (31 then 27 taps);
//   9  factor 4x: the residual at twice the kernel rate through 15-tap half-bands.
// Variants 5, 8 and 9 run the linear part at the kernel rate on a delayed copy and carry their
// inner latency: 22 kernel-rate samples at 2x, 8 at 4x.
//
// This object holds what is shared by both engine instances (coefficients, constants, the
// block's drive, mix and scale); each instance's history is an ReferenceIronKernelState.
class ReferenceIronKernel
{
public:
    IronCoefficients coefficients;

    // The 20 engine constants E0 .. E19.
    float constants[20] {};

    // The kernel rate's 20 Hz tracker coefficient (single precision) and the base rate's 8 Hz
    // DC blocker pole.
    double dcTrackerCoefficient = 0.0;
    double dcCoefficient = 0.999;

    // tanh (E6 E5) in single precision, for the 1x variant.
    float plainTanhBias = 0.0f;

    // The block's settings from the ramped amount.
    float drive = 1.0f;
    float scale = 1.0f;
    float mix = 0.0f;

    // The feedback smoothing was voiced per sample at this kernel rate; other rates use the
    // power of it that keeps the same time constant.
    static constexpr double smoothingReferenceRate = 96000.0;

    // Shelf frequencies stay below this fraction of the rate they are designed at.
    static constexpr double maxShelfFraction = 0.45;

    void setConstants (const float* values) noexcept;

    // 0, 2, 5, 8 or 9 for factor index 0..3 and mode 1 (Air) or 2 (Body).
    static int32_t variant (int32_t factorIndex, int32_t mode) noexcept;

    // Fills the coefficient block and the tracker coefficient for a kernel rate.
    void updateCoefficients (double kernelRate) noexcept;

    // The emphasis shelves of `state` at the kernel rate; states stay.
    void updateShelves (ReferenceIronKernelState& state, double kernelRate) const noexcept;

    // The base-rate tone shelves and the DC blocker pole.
    void designToneFilters (ReferenceIronKernelState& state, double baseRate) noexcept;

    // Feedback, trackers, DC blocker and every shelf state.
    static void resetFilters (ReferenceIronKernelState& state) noexcept;

    // Anti-aliasing records, linear models, half-band histories and delays.
    static void resetState (ReferenceIronKernelState& state) noexcept;

    // Drive, output scale and mix for a block from the ramped amount 0..1.
    void beginBlock (float amount) noexcept;

    // Processes channels 0 and 1 (at most `numChannels`) in place at the kernel rate.
    void process (ReferenceIronKernelState& state, int32_t variantNumber, float* const* channels,
                  int32_t numChannels, int32_t numSamples) const noexcept;

    // Tone shelves, DC blocker and output scale at the base rate.
    void finish (ReferenceIronKernelState& state, float* const* channels, int32_t numChannels,
                 int32_t numSamples) const noexcept;

    // Variant 0's saturator with its feedback and DC tracker, one sample of channel k.
    double feedbackSample (ReferenceIronKernelState& state, float g, int32_t k) const noexcept;

private:
    template <int NC> void processPlain (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
    template <int NC> void processAdaa (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
    template <int NC, int Variant> void processSplit (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
};

namespace kernelDetail
{
// Both channels' antiderivatives side by side, so that their evaluations overlap.
template <int NC>
inline void antiderivatives (const IronCoefficients& c, const LogCoshTable& logCosh, const double* u, double* a) noexcept
{
    for (int k = 0; k < NC; ++k)
        a[k] = ironAntiderivative (c, logCosh, u[k]);
}

constexpr double twoPi = 6.28318530717958647692;

float decibelsToShelfGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// The saturator cell at an inner rate for NC channels side by side: the full nonlinear model
// and its linear part, each with feedback and a DC tracker. Returns the DC-free nonlinear
// residual per channel.
template <int NC>
inline void residualCells (const IronCoefficients& c, const LogCoshTable& logCosh, IronAdaaRecord* records,
                           IronLinearRecord* linear, const double* t, double q, double e, double* out) noexcept
{
    double u[NC], a[NC];

    for (int k = 0; k < NC; ++k)
        u[k] = c.ironFeedback * records[k].feedback + t[k];

    antiderivatives<NC> (c, logCosh, u, a);

    for (int k = 0; k < NC; ++k)
    {
        auto& r = records[k];
        auto& lin = linear[k];

        const auto y = c.ironSlope * u[k] + ironAdaaResidual (c, r.lastInput, r.lastAntiderivative, r.primed, u[k], a[k]);
        r.dcTrack = e * r.dcTrack + (1.0 - e) * y;
        r.feedback = q * r.feedback + (1.0 - q) * y;

        const auto l = (lin.feedback * c.ironFeedback + t[k]) * c.ironSlope;
        lin.feedback = (1.0 - q) * l + q * lin.feedback;
        lin.dcTrack = e * lin.dcTrack + (1.0 - e) * l;

        out[k] = (y - r.dcTrack) - (l - lin.dcTrack);
    }
}
} // namespace kernelDetail
using namespace kernelDetail;

inline void ReferenceIronKernel::setConstants (const float* values) noexcept
{
    std::copy (values, values + 20, constants);
}

inline int32_t ReferenceIronKernel::variant (int32_t factorIndex, int32_t mode) noexcept
{
    switch (factorIndex)
    {
        case 0: return 0;
        case 1: return mode == 1 ? 8 : 5;
        case 2: return 9;
        default: return 2;
    }
}

inline void ReferenceIronKernel::updateCoefficients (double kernelRate) noexcept
{
    const auto bias = (double) constants[5];
    const auto tanhScale = (double) constants[6];
    const auto smoothing = std::clamp ((double) constants[8], 0.0, 1.0);
    const auto ratio = smoothingReferenceRate / kernelRate;

    auto& c = coefficients;
    c.ironSmoothing4x = std::pow (smoothing, ratio / 4.0);
    c.ironDcCoefficient4x = std::exp (-twoPi * 20.0 / (4.0 * kernelRate));
    c.ironScale = tanhScale;
    c.ironBias = bias;
    c.ironTanhBias = std::tanh (tanhScale * bias);
    c.ironSlope = 1.0 - c.ironTanhBias * c.ironTanhBias;
    c.ironFeedback = (double) constants[7];
    c.ironSmoothing = std::pow (smoothing, ratio);
    c.ironSmoothing2x = std::pow (smoothing, ratio / 2.0);
    c.ironDcCoefficient2x = std::exp (-twoPi * 20.0 / (2.0 * kernelRate));

    dcTrackerCoefficient = (double) std::exp (-125.66371f / (float) kernelRate);
    plainTanhBias = std::tanh (constants[6] * constants[5]);
}

inline void ReferenceIronKernel::updateShelves (ReferenceIronKernelState& state, double kernelRate) const noexcept
{
    // Designed in double precision: at kernel rates up to 768 kHz a low shelf near 100 Hz has
    // its poles within 1e-3 of z = 1, where single-precision coefficients move the response by
    // more than half a decibel.
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    const auto boost = (double) decibelsToShelfGain (constants[9]);
    const auto cut = (double) decibelsToShelfGain (-constants[9]);
    const auto limit = maxShelfFraction * kernelRate;
    const auto q = (double) constants[11];

    if (! (q > 0.0) || ! (kernelRate > 0.0))
        return;

    const bool air = state.mode == 1;
    const auto frequency = std::min ((double) (air ? constants[10] : constants[12]), limit);
    const auto pre = air ? Design::makeHighShelf (kernelRate, frequency, q, boost)
                         : Design::makeLowShelf (kernelRate, frequency, q, boost);
    const auto post = air ? Design::makeHighShelf (kernelRate, frequency, q, cut)
                          : Design::makeLowShelf (kernelRate, frequency, q, cut);

    for (int k = 0; k < 2; ++k)
    {
        state.preShelf[k].setCoefficients (pre);
        state.postShelf[k].setCoefficients (post);
    }
}

inline void ReferenceIronKernel::designToneFilters (ReferenceIronKernelState& state, double baseRate) noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    const auto limit = (float) (maxShelfFraction * baseRate);
    const auto lowFrequency = std::min (constants[13], limit);
    const auto highFrequency = std::min ({ constants[17] * (float) baseRate, constants[16], limit });

    if (! (constants[14] > 0.0f && constants[18] > 0.0f && baseRate > 0.0))
        return;

    const auto low = Design::makeLowShelf (baseRate, lowFrequency, constants[14], decibelsToShelfGain (constants[15]));
    const auto high = Design::makeHighShelf (baseRate, highFrequency, constants[18], decibelsToShelfGain (constants[19]));

    for (int k = 0; k < 2; ++k)
    {
        state.lowTone[k].setCoefficients (low);
        state.highTone[k].setCoefficients (high);
    }

    dcCoefficient = (double) (1.0f - 50.265484f / (float) baseRate);
}

inline void ReferenceIronKernel::resetFilters (ReferenceIronKernelState& s) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        s.plainFeedback[k] = 0.0f;
        s.plainDcTrack[k] = 0.0;
        s.dcBlockIn[k] = s.dcBlockOut[k] = 0.0;
        s.preShelf[k].clear();
        s.postShelf[k].clear();
        s.lowTone[k].clear();
        s.highTone[k].clear();
    }
}

inline void ReferenceIronKernel::resetState (ReferenceIronKernelState& s) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        s.adaaFeedback[k] = s.adaaDcTrack[k] = 0.0;
        s.adaaLastInput[k] = s.adaaLastAntiderivative[k] = 0.0;
        s.adaaPrimed[k] = false;
        s.baseLinear[k] = {};
        s.linear2x[k] = {};
        s.linear4x[k] = {};
        s.adaa2x[k] = {};
        s.adaa4x[k] = {};

        for (auto* fir : { &s.fir31[k], &s.fir27[k], &s.fir15[k] })
            fir->clear();

        for (auto* delay : { &s.delayDrive22[k], &s.delayDry22[k], &s.delayResidual14[k], &s.delayResidual2[k],
                             &s.delayDrive8[k], &s.delayDry8[k], &s.delayResidual2b[k] })
            delay->clear();
    }
}

inline void ReferenceIronKernel::beginBlock (float amount) noexcept
{
    const auto a = std::clamp (amount, 0.0f, 1.0f);
    drive = constants[1] * a + constants[0] + 1.0f;
    scale = 1.0f / ((constants[1] * a + constants[0]) * constants[2] + 1.0f);
    mix = a * constants[4] + constants[3];
}

inline double ReferenceIronKernel::feedbackSample (ReferenceIronKernelState& state, float g, int32_t k) const noexcept
{
    const auto bias = constants[5];
    const auto tanhScale = constants[6];
    const auto gain = constants[7];
    const auto smoothing = (float) coefficients.ironSmoothing;

    const auto v = (std::tanh (tanhScale * (state.plainFeedback[k] * gain + g + bias)) - plainTanhBias) / tanhScale;
    state.plainFeedback[k] = state.plainFeedback[k] * smoothing + (1.0f - smoothing) * v;

    const auto e = dcTrackerCoefficient;
    state.plainDcTrack[k] = e * state.plainDcTrack[k] + (1.0 - e) * (double) v;
    return (double) v - state.plainDcTrack[k];
}

template <int NC>
inline void ReferenceIronKernel::processPlain (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    for (int32_t i = 0; i < numSamples; ++i)
    {
        for (int k = 0; k < NC; ++k)
        {
            const auto x = channels[k][i];
            const auto y = s.preShelf[k].process ((double) x);
            const auto g = (float) y * drive;
            const auto z = s.postShelf[k].process (feedbackSample (s, g, k));
            channels[k][i] = (1.0f - mix) * x + mix * (float) z;
        }
    }
}

template <int NC>
inline void ReferenceIronKernel::processAdaa (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    const auto& c = coefficients;
    const auto& logCosh = LogCoshTable::get();
    const auto q = c.ironSmoothing;
    const auto e = dcTrackerCoefficient;

    for (int32_t i = 0; i < numSamples; ++i)
    {
        float x[NC];
        double u[NC], a[NC];

        for (int k = 0; k < NC; ++k)
        {
            x[k] = channels[k][i];
            const auto g = (float) s.preShelf[k].process ((double) x[k]) * drive;
            u[k] = (double) g + c.ironFeedback * s.adaaFeedback[k];
        }

        antiderivatives<NC> (c, logCosh, u, a);

        for (int k = 0; k < NC; ++k)
        {
            const auto o = c.ironSlope * u[k]
                         + ironAdaaResidual (c, s.adaaLastInput[k], s.adaaLastAntiderivative[k], s.adaaPrimed[k], u[k], a[k]);
            s.adaaFeedback[k] = (1.0 - q) * o + q * s.adaaFeedback[k];
            s.adaaDcTrack[k] = e * s.adaaDcTrack[k] + (1.0 - e) * o;
            const auto z = s.postShelf[k].process (o - s.adaaDcTrack[k]);
            channels[k][i] = (1.0f - mix) * x[k] + mix * (float) z;
        }
    }
}

template <int NC, int Variant>
inline void ReferenceIronKernel::processSplit (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    static_assert (Variant == 5 || Variant == 8 || Variant == 9, "split variants only");

    const auto& c = coefficients;
    const auto& logCosh = LogCoshTable::get();
    const auto q = c.ironSmoothing;
    const auto e = dcTrackerCoefficient;
    const auto wet = (double) mix;
    const auto dry = 1.0 - wet;

    HalfBandFir* outer = Variant == 9 ? s.fir15 : s.fir31;
    SampleDelay* driveDelay = Variant == 9 ? s.delayDrive8 : s.delayDrive22;
    SampleDelay* dryDelay = Variant == 9 ? s.delayDry8 : s.delayDry22;
    SampleDelay* residualDelay = Variant == 5 ? s.delayResidual14 : (Variant == 9 ? s.delayResidual2b : s.delayResidual2);

    // One kernel-rate sample's residual pair at twice the rate, through the cells at 2x, or at
    // 4x between the 27-tap half-bands.
    const auto innerResidual = [&] (const double* t, double* n)
    {
        if constexpr (Variant == 8)
        {
            double t0[NC], t1[NC], r0[NC], r1[NC];

            for (int k = 0; k < NC; ++k)
                s.fir27[k].interpolate (t[k], t0[k], t1[k]);

            residualCells<NC> (c, logCosh, s.adaa4x, s.linear4x, t0, c.ironSmoothing4x, c.ironDcCoefficient4x, r0);
            for (int k = 0; k < NC; ++k)
                r0[k] = residualDelay[k].process (r0[k]);

            residualCells<NC> (c, logCosh, s.adaa4x, s.linear4x, t1, c.ironSmoothing4x, c.ironDcCoefficient4x, r1);
            for (int k = 0; k < NC; ++k)
                r1[k] = residualDelay[k].process (r1[k]);

            for (int k = 0; k < NC; ++k)
                n[k] = s.fir27[k].decimate (r0[k], r1[k]);
        }
        else
        {
            residualCells<NC> (c, logCosh, s.adaa2x, s.linear2x, t, c.ironSmoothing2x, c.ironDcCoefficient2x, n);
            for (int k = 0; k < NC; ++k)
                n[k] = residualDelay[k].process (n[k]);
        }
    };

    for (int32_t i = 0; i < numSamples; ++i)
    {
        double x[NC], v[NC], t0[NC], t1[NC], n0[NC], n1[NC];

        for (int k = 0; k < NC; ++k)
        {
            x[k] = (double) channels[k][i];
            v[k] = (double) ((float) s.preShelf[k].process (x[k]) * drive);
            outer[k].interpolate (v[k], t0[k], t1[k]);
        }

        innerResidual (t0, n0);
        innerResidual (t1, n1);

        for (int k = 0; k < NC; ++k)
        {
            const auto n = outer[k].decimate (n0[k], n1[k]);
            const auto vd = driveDelay[k].process (v[k]);
            const auto xd = dryDelay[k].process (x[k]);

            auto& lin = s.baseLinear[k];
            const auto l = (lin.feedback * c.ironFeedback + vd) * c.ironSlope;
            lin.feedback = (1.0 - q) * l + q * lin.feedback;
            lin.dcTrack = e * lin.dcTrack + (1.0 - e) * l;

            const auto z = s.postShelf[k].process ((l - lin.dcTrack) + n);
            channels[k][i] = (float) (dry * xd + wet * z);
        }
    }
}

inline void ReferenceIronKernel::process (ReferenceIronKernelState& state, int32_t variantNumber, float* const* channels,
                          int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    const bool stereo = nc == 2;

    switch (variantNumber)
    {
        case 0: stereo ? processPlain<2> (state, channels, numSamples) : processPlain<1> (state, channels, numSamples); break;
        case 2: stereo ? processAdaa<2> (state, channels, numSamples) : processAdaa<1> (state, channels, numSamples); break;
        case 5: stereo ? processSplit<2, 5> (state, channels, numSamples) : processSplit<1, 5> (state, channels, numSamples); break;
        case 8: stereo ? processSplit<2, 8> (state, channels, numSamples) : processSplit<1, 8> (state, channels, numSamples); break;
        case 9: stereo ? processSplit<2, 9> (state, channels, numSamples) : processSplit<1, 9> (state, channels, numSamples); break;
        default: break;
    }
}

inline void ReferenceIronKernel::finish (ReferenceIronKernelState& s, float* const* channels, int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    const auto outputScale = (double) scale;

    for (int k = 0; k < nc; ++k)
    {
        auto* data = channels[k];

        for (int32_t i = 0; i < numSamples; ++i)
        {
            const auto y = s.highTone[k].process (s.lowTone[k].process ((double) data[i]));
            const auto d = y - s.dcBlockIn[k] + dcCoefficient * s.dcBlockOut[k];
            s.dcBlockIn[k] = y;
            s.dcBlockOut[k] = d;
            data[i] = (float) (outputScale * d);
        }
    }
}

} // namespace referenceIron

using referenceIron::ReferenceIronKernel;
using referenceIron::ReferenceIronKernelState;
