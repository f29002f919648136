/*
 * Runs the three-band equaliser as a chain of biquad sections, five slots per band, over one or
 * two channels held in the two lanes of a double vector. updateBands turns the band inputs into
 * table shapes and designs target coefficients, but only when the inputs or factors changed; a
 * changed design then glides the current coefficients towards its target sample by sample. process
 * calls planBlock, which snaps finished glides and leaves flat, silent sections out of runList. It
 * then runs either the per-sample gliding loop or the pipelined settled chain over that list.
 * prepare must come first, since it fixes the rate class, the active slots and the smoothing.
 */
#include "engine/eq/ThreeBandEq.h"

#include <array>
#include <cmath>
#include <utility>

namespace
{
// A glide closer than this to its target (in every coefficient) snaps to it: the remaining
// coefficient error would move the output by less than -200 dB.
constexpr double glideSnapDistance = 1.0e-10;

// Filter state below this is silence (-240 dB); a flat section with such states is skipped.
constexpr double negligibleState = 1.0e-12;

// Two channels in the lanes of one vector.
typedef double Lanes __attribute__ ((vector_size (16)));
typedef float FloatLanes __attribute__ ((vector_size (8)));
} // namespace

void ThreeBandEq::prepare (double rate, int32_t newRateClass, int32_t channels)
{
    sampleRate = rate;
    rateClass = newRateClass < 0 ? 0 : (newRateClass > 5 ? 5 : newRateClass);
    numChannels = channels < 1 ? 1 : (channels > 2 ? 2 : (size_t) channels);

    // The 48 kHz class runs three sections per band, every other class five.
    const size_t perBand = rateClass == 1 ? 3 : 5;
    // activeSections lists the slots band by band. With three per band they are 0, 1, 2, 5, 6, 7,
    // 10, 11 and 12, so activeCount is 9, and the other slots are never planned or run.
    activeCount = 0;
    for (size_t band = 0; band < 3; ++band)
        for (size_t i = 0; i < perBand; ++i)
            activeSections[activeCount++] = 5 * band + i;

    for (int i = 0; i < 4; ++i)
    {
        freqFactor[i] = 1.0f;
        gainFactor[i] = 1.0f;
    }

    // One-pole coefficient for a 5 ms time constant per sample, with rates below 1 counted as 1.
    // At 48 kHz it is exp(-1 / 240), about 0.99584, so each sample closes about 0.4 % of a glide's
    // remaining distance.
    smoothing = std::exp (-1.0 / ((sampleRate > 1.0 ? sampleRate : 1.0) * 0.005));
    // Clearing targetSet makes the next design take effect without a glide; designed = false
    // forces updateBands to design on its next call, whatever the cached inputs hold.
    for (auto& section : sections)
        section.targetSet = false;

    designed = false;
    // reset clears the filter states, and wasOn = false makes the next process with the EQ on
    // reset once more.
    reset();
    wasOn = false;
}

// Returns a copy of one section's coefficients and the state of one channel (0 or 1); reading it
// leaves the filter unchanged.
EqSectionState ThreeBandEq::getSection (int section, int channel) const noexcept
{
    const auto& s = sections[section];
    EqSectionState view;
    for (int c = 0; c < 5; ++c)
    {
        view.current[c] = s.current[c];
        view.target[c] = s.target[c];
    }
    view.s1 = s.s1[channel];
    view.s2 = s.s2[channel];
    view.smoothing = smoothing;
    view.targetSet = s.targetSet;
    return view;
}

void ThreeBandEq::setBandSections (int32_t band, const BandShape& shape, const int32_t sectionTypes[5], float ff,
                                   float gf)
{
    // Design frequencies are clamped between 20 Hz and 0.49 of the rate, capped at 20900 Hz for
    // rates up to 48 kHz. At 44100 Hz, 0.49 × rate is 21609 and is capped to 20900; at 96000 Hz
    // the ceiling is 47040. Where the ceiling falls below 20 Hz, lo equals hi and every frequency
    // becomes hi.
    float hi = (float) (sampleRate * 0.49);
    if (sampleRate <= 48000.0 && hi > 20900.0f)
        hi = 20900.0f;
    const float lo = hi < 20.0f ? hi : 20.0f;

    for (int i = 0; i < 5; ++i)
    {
        float f = ff * shape.frequencyHz[i];
        f = f < lo ? lo : (f > hi ? hi : f);
        const double g = (double) (gf * shape.gainDb[i]);

        const auto k = designBiquad ((SectionType) sectionTypes[i], f, shape.q[i], g, sampleRate);
        const double coefficients[5] { k.b0, k.b1, k.b2, k.a1, k.a2 };

        auto& section = sections[5 * band + i];
        bool changed = false;
        for (int c = 0; c < 5; ++c)
        {
            // changed compares against the current coefficients, not the last target, so a design
            // that equals where a glide now stands ends the glide.
            changed = changed || section.current[c] != coefficients[c];
            section.target[c] = coefficients[c];
        }

        // The first design after construction or preparation takes effect at once.
        if (! section.targetSet)
        {
            for (int c = 0; c < 5; ++c)
                section.current[c] = coefficients[c];
            section.targetSet = true;
            changed = false;
        }

        // Every section of the band gets a new target, absent ones included; a section that
        // changed glides from its current coefficients.
        section.gliding = changed;
    }
}

void ThreeBandEq::updateBands (const EqBandInputs& inputs)
{
    // The cache compares with ==, so a NaN input or factor never matches and causes a redesign on
    // every call.
    if (designed && inputs.lfHigh == cachedInputs.lfHigh && inputs.hfHigh == cachedInputs.hfHigh
        && inputs.lfGainDb == cachedInputs.lfGainDb && inputs.mfFreqHz == cachedInputs.mfFreqHz
        && inputs.mfGainDb == cachedInputs.mfGainDb && inputs.hfGainDb == cachedInputs.hfGainDb)
    {
        bool factorsEqual = true;
        for (int i = 0; i < 4; ++i)
            factorsEqual = factorsEqual && freqFactor[i] == cachedFreqFactor[i] && gainFactor[i] == cachedGainFactor[i];

        if (factorsEqual)
            return;
    }

    cachedInputs = inputs;
    for (int i = 0; i < 4; ++i)
    {
        cachedFreqFactor[i] = freqFactor[i];
        cachedGainFactor[i] = gainFactor[i];
    }
    designed = true;
    // Counts actual redesigns, not calls.
    ++designCount;

    // The LF band takes factors at index 0, the mid band those at index 1 and the HF band those at
    // index 3.
    setBandSections (0, lookupBandShape (lowBandView (rateClass, inputs.lfHigh != 0 ? 1 : 0), inputs.lfGainDb),
                     lfSectionTypes, freqFactor[0], gainFactor[0]);
    setBandSections (1, lookupMidBandShape (inputs.mfFreqHz, inputs.mfGainDb, rateClass), mfSectionTypes,
                     freqFactor[1], gainFactor[1]);
    setBandSections (2, lookupBandShape (highBandView (rateClass, inputs.hfHigh != 0 ? 1 : 0), inputs.hfGainDb),
                     hfSectionTypes, freqFactor[3], gainFactor[3]);
}

// Zeroes both channels' states in every slot, active or not, and snaps every coefficient to its
// target, which ends any glide.
void ThreeBandEq::reset()
{
    for (auto& section : sections)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            section.s1[ch] = 0.0;
            section.s2[ch] = 0.0;
        }

        for (int c = 0; c < 5; ++c)
            section.current[c] = section.target[c];

        section.gliding = false;
    }
}

// Builds runList from activeSections in chain order and sets runGlides when any listed section
// still glides. run and runSettledChain read only this list, so it must be rebuilt for each block
// before they run.
void ThreeBandEq::planBlock() noexcept
{
    runCount = 0;
    runGlides = false;

    for (size_t a = 0; a < activeCount; ++a)
    {
        const size_t index = activeSections[a];
        auto& s = sections[index];

        if (s.gliding)
        {
            // A glide ends once every coefficient lies within glideSnapDistance of its target. The
            // check runs once per block, so a glide that closes mid-block keeps smoothing until
            // the next block.
            bool converged = true;
            for (int c = 0; c < 5; ++c)
                converged = converged && std::abs (s.current[c] - s.target[c]) <= glideSnapDistance;

            if (converged)
            {
                for (int c = 0; c < 5; ++c)
                    s.current[c] = s.target[c];
                s.gliding = false;
            }
        }

        if (! s.gliding)
        {
            const double* k = s.current;
            // flat is the pass-through that designBiquad gives at 0 dB. A flat section with
            // near-zero states in both lanes is left out and its states zeroed, so it starts from
            // silence if it runs again later.
            const bool flat = k[0] == 1.0 && k[1] == k[3] && k[2] == k[4];
            const bool quiet = std::abs (s.s1[0]) <= negligibleState && std::abs (s.s2[0]) <= negligibleState
                               && std::abs (s.s1[1]) <= negligibleState && std::abs (s.s2[1]) <= negligibleState;

            if (flat && quiet)
            {
                s.s1[0] = s.s1[1] = s.s2[0] = s.s2[1] = 0.0;
                continue;
            }
        }

        runGlides = runGlides || s.gliding;
        runList[runCount++] = index;
    }
}

// The per-sample chain used while any listed section glides. Each gliding section first moves its
// coefficients one smoothing step towards the target, then filters in transposed direct form II: y
// = b0 x + s1, s1 = b1 x - a1 y + s2, s2 = b2 x - a2 y. Without a right channel, the second lane
// filters zeros.
template <bool glide>
void ThreeBandEq::run (float* left, float* right, size_t numSamples) noexcept
{
    const double m = smoothing;
    const double rest = 1.0 - m;

    for (size_t n = 0; n < numSamples; ++n)
    {
        Lanes x { (double) left[n], right != nullptr ? (double) right[n] : 0.0 };

        for (size_t a = 0; a < runCount; ++a)
        {
            auto& st = sections[runList[a]];
            double* k = st.current;

            if (glide && st.gliding)
                for (int c = 0; c < 5; ++c)
                    k[c] = rest * st.target[c] + m * k[c];

            Lanes s1 { st.s1[0], st.s1[1] };
            Lanes s2 { st.s2[0], st.s2[1] };
            const Lanes y = k[0] * x + s1;
            s1 = k[1] * x - k[3] * y + s2;
            s2 = k[2] * x - k[4] * y;
            st.s1[0] = s1[0];
            st.s1[1] = s1[1];
            st.s2[0] = s2[0];
            st.s2[1] = s2[1];

            // Each section hands the next one a single-precision sample.
            x = __builtin_convertvector (__builtin_convertvector (y, FloatLanes), Lanes);
        }

        left[n] = (float) x[0];
        if (right != nullptr)
            right[n] = (float) x[1];
    }
}

namespace
{
// The settled chain of N sections with fixed coefficients: the same arithmetic as the gliding
// loop, software-pipelined. At step t section i filters sample t - i, which section i - 1
// produced at step t - 1, so the N sections of a step are independent of one another and run
// side by side instead of waiting on each other sample by sample.
template <size_t N>
void runSettled (const double (*coefficients)[5], double (*s1)[2], double (*s2)[2], float* left, float* right,
                 size_t numSamples) noexcept
{
    // Coefficients are copied into both lanes, and the states live in locals for the whole block
    // and are written back at the end.
    Lanes k[N][5];
    Lanes a[N], b[N];
    Lanes in[N] {}; // in[i]: the sample waiting for section i
    for (size_t i = 0; i < N; ++i)
    {
        for (int c = 0; c < 5; ++c)
            k[i][c] = Lanes { coefficients[i][c], coefficients[i][c] };
        a[i] = Lanes { s1[i][0], s1[i][1] };
        b[i] = Lanes { s2[i][0], s2[i][1] };
    }

    auto section = [&] (size_t i) noexcept
    {
        const Lanes x = in[i];
        const Lanes y = k[i][0] * x + a[i];
        a[i] = k[i][1] * x - k[i][3] * y + b[i];
        b[i] = k[i][2] * x - k[i][4] * y;
        // Each section hands the next one a single-precision sample.
        return __builtin_convertvector (__builtin_convertvector (y, FloatLanes), Lanes);
    };

    auto emit = [&] (size_t n, Lanes y) noexcept
    {
        left[n] = (float) y[0];
        if (right != nullptr)
            right[n] = (float) y[1];
    };

    // N - 1 extra steps drain the pipe. For example, with N = 3 and four samples there are six
    // steps: step 0 runs section 0 on sample 0, steps 2 and 3 run all three sections and emit
    // samples 0 and 1, step 4 runs sections 2 and 1, and step 5 runs section 2 alone to emit
    // sample 3. With no samples, first exceeds last at every step and nothing runs.
    const size_t steps = numSamples + N - 1;
    for (size_t t = 0; t < steps; ++t)
    {
        // in[0] is loaded only for real samples; after the last one, section 0 lies outside
        // first..last and never reads it.
        if (t < numSamples)
            in[0] = Lanes { (double) left[t], right != nullptr ? (double) right[t] : 0.0 };

        // Sections whose sample t - i lies inside the block; last first, so each takes its input
        // before the section ahead of it overwrites it.
        const size_t first = t >= numSamples ? t - numSamples + 1 : 0;
        const size_t last = t < N - 1 ? t : N - 1;

        // The full step runs the last section before the loop so that its output goes straight to
        // emit; both branches go from the last section down.
        if (first == 0 && last == N - 1)
        {
            const Lanes out = section (N - 1);
            for (size_t i = N - 1; i-- > 0;)
                in[i + 1] = section (i);
            emit (t - (N - 1), out);
        }
        else
        {
            for (size_t i = last + 1; i-- > first;)
            {
                const Lanes y = section (i);
                if (i == N - 1)
                    emit (t - (N - 1), y);
                else
                    in[i + 1] = y;
            }
        }
    }

    for (size_t i = 0; i < N; ++i)
    {
        s1[i][0] = a[i][0];
        s1[i][1] = a[i][1];
        s2[i][0] = b[i][0];
        s2[i][1] = b[i][1];
    }
}

using SettledRunner = void (*) (const double (*)[5], double (*)[2], double (*)[2], float*, float*, size_t) noexcept;

template <size_t... N>
constexpr std::array<SettledRunner, sizeof...(N)> makeSettledRunners (std::index_sequence<N...>)
{
    // Entry n - 1 is runSettled<n>, one fixed-size chain for each possible run count, so the
    // pipeline length is known at compile time.
    return { &runSettled<N + 1>... };
}

constexpr auto settledRunners = makeSettledRunners (std::make_index_sequence<ThreeBandEq::numSections>());
} // namespace

// Gathers the listed sections' coefficients and states into contiguous arrays in chain order and
// runs the runner for runCount sections. It writes back only the states, since settled
// coefficients do not change. It needs runCount of at least 1, which process ensures.
void ThreeBandEq::runSettledChain (float* left, float* right, size_t numSamples) noexcept
{
    double coefficients[numSections][5];
    double s1[numSections][2];
    double s2[numSections][2];

    for (size_t a = 0; a < runCount; ++a)
    {
        const auto& st = sections[runList[a]];
        for (int c = 0; c < 5; ++c)
            coefficients[a][c] = st.current[c];
        s1[a][0] = st.s1[0];
        s1[a][1] = st.s1[1];
        s2[a][0] = st.s2[0];
        s2[a][1] = st.s2[1];
    }

    settledRunners[runCount - 1] (coefficients, s1, s2, left, right, numSamples);

    for (size_t a = 0; a < runCount; ++a)
    {
        auto& st = sections[runList[a]];
        st.s1[0] = s1[a][0];
        st.s1[1] = s1[a][1];
        st.s2[0] = s2[a][0];
        st.s2[1] = s2[a][1];
    }
}

void ThreeBandEq::process (bool eqOn, const juce::dsp::AudioBlock<float>& block)
{
    // Switching on resets, so states left from before the EQ was off never reach the output and
    // pending glides snap to their targets.
    if (eqOn && ! wasOn)
        reset();

    wasOn = eqOn;

    // While off, the block passes untouched and no plan is made.
    if (! eqOn)
        return;

    planBlock();

    // Skipped sections are exactly flat: with nothing to run the block passes unchanged.
    if (runCount == 0)
        return;

    // Only the first one or two channels are filtered; with one prepared channel, a stereo block's
    // right channel passes unchanged.
    const size_t channels = juce::jmin (numChannels, block.getNumChannels());
    if (channels == 0)
        return;

    float* left = block.getChannelPointer (0);
    float* right = channels > 1 ? block.getChannelPointer (1) : nullptr;

    // runGlides selects the per-sample loop; otherwise the pipelined chain does the same
    // arithmetic.
    if (runGlides)
        run<true> (left, right, block.getNumSamples());
    else
        runSettledChain (left, right, block.getNumSamples());
}
