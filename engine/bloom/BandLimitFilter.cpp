/*
 * Runs the band-limit cascades over one or two channels, each result optionally passing a
 * fractional delay. setTable binds a table and clears the state; processBlock then sends a block
 * to a two-lane stereo loop (SSE2 here, AVX2 four-lane elsewhere) when both channels share a table
 * and have delays in step, else to a per-channel loop built for the table's shape, else to the
 * generic process call per sample. Every loop reads its state from the structs and writes it back,
 * so successive blocks may take different loops.
 */
#include "engine/bloom/BandLimitFilter.h"
#include "engine/bloom/FractionalDelay.h"

// The four-lane loops are instantiated in BandLimitFilterAvx2.cpp alone (built for AVX2 + FMA).
extern template void BandLimitFilter::runStereoFourLanes<6, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
extern template void BandLimitFilter::runStereoFourLanes<7, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
extern template void BandLimitFilter::runStereoFourLanes<7, 2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;

#include <emmintrin.h>

namespace
{
// Ripple within 0.01 dB up to 0.4535 of the base rate; at least 90 dB down from 0.4999 (A),
// 0.4988 (B) and 0.4880 (C) of the base rate up to the oversampled Nyquist frequency.
constexpr double tableA[6][5] = {
    { 0.003314850957, 0.006223798635, 0.003314850957, -0.8583110388, 0.2189913597 },
    { 1.0, 1.208015797, 1.0, -0.7088980225, 0.3851786715 },
    { 1.0, 0.6039762082, 1.0, -0.5194592714, 0.5982720681 },
    { 1.0, 0.2535699655, 1.0, -0.3723335769, 0.7700877018 },
    { 1.0, 0.07851320665, 1.0, -0.2851706682, 0.8860292295 },
    { 1.0, 0.007209860168, 1.0, -0.2491209535, 0.9655754849 },
};

constexpr double tableB[7][5] = {
    { 0.0002275800789, 8.895622516e-05, 0.0002275800789, -0.7182364297, 0.0 },
    { 1.0, 1.0, 0.0, -1.439855833, 0.5662134478 },
    { 1.0, -0.7530563007, 1.0, -1.447833528, 0.6813752892 },
    { 1.0, -1.159576232, 1.0, -1.45679651, 0.7989969084 },
    { 1.0, -1.319845093, 1.0, -1.465424869, 0.8869155346 },
    { 1.0, -1.38801723, 1.0, -1.475103577, 0.9445433566 },
    { 1.0, -1.414008051, 1.0, -1.489350426, 0.9834408957 },
};

constexpr double tableC[7][5] = {
    { 6.0691554e-05, 1.482803246e-05, 6.0691554e-05, -1.71438046, 0.7386685233 },
    { 1.0, -1.438317988, 1.0, -1.744457167, 0.7907385881 },
    { 1.0, -1.720759714, 1.0, -1.784418446, 0.859798401 },
    { 1.0, -1.803482415, 1.0, -1.817677308, 0.9169489284 },
    { 1.0, -1.835457353, 1.0, -1.840255024, 0.9550350109 },
    { 1.0, -1.849093684, 1.0, -1.854962652, 0.9784363666 },
    { 1.0, -1.854310292, 1.0, -1.866099729, 0.9936484668 },
};
} // namespace

void BandLimitFilter::setTable (const double (*table)[5], size_t sectionCount) noexcept
{
    simdPath = chooseSimdPath();
    sections = table;
    // A longer table is cut to maxSections so every section it runs has a row in state.
    count = sectionCount < maxSections ? sectionCount : maxSections;
    // The old state belongs to the old coefficients, so the new table starts from silence.
    clear();
}

void BandLimitFilter::clear() noexcept
{
    for (auto& s : state)
        s[0] = s[1] = 0.0;
}

namespace
{
// One channel, one sample at a time, any table.
void runOne (BandLimitFilter& filter, float* x, FractionalDelay* delay, size_t numSamples) noexcept
{
    // Every section runs in full through process, the delay takes the double result, and only the
    // final value is rounded to float.
    for (size_t k = 0; k < numSamples; ++k)
    {
        const double y = filter.process ((double) x[k]);
        x[k] = (float) (delay != nullptr ? delay->process (y) : y);
    }
}

// A section whose b0 and b2 are exactly 1: multiplying by them changes nothing, so those two
// products are left out and the result is the same to the last bit.
bool isUnitSection (const double* c) noexcept { return c[0] == 1.0 && c[2] == 1.0; }

// One channel with its states in registers: the same arithmetic as runOne for the tables that
// runStereo covers.
template <size_t N, size_t G>
void runMono (const double (*c)[5], double (*state)[2], float* x, FractionalDelay* delay, size_t numSamples) noexcept
{
    // Local copies let the states stay in registers across the block; they are written back at the
    // end so the next block continues from them.
    double s0[N], s1[N];
    for (size_t i = 0; i < N; ++i)
        s0[i] = state[i][0], s1[i] = state[i][1];

    for (size_t k = 0; k < numSamples; ++k)
    {
        double v = (double) x[k];

        for (size_t i = 0; i < N; ++i)
        {
            // G is a template argument, so this test is settled at compile time; the unit form
            // from G on holds only because monoRunFor picks these loops just for tables whose
            // later sections are all unit sections.
            if (i < G)
            {
                const double y = c[i][0] * v + s0[i];
                s0[i] = c[i][1] * v - c[i][3] * y + s1[i];
                s1[i] = c[i][2] * v - c[i][4] * y;
                v = y;
            }
            else
            {
                const double y = v + s0[i];
                s0[i] = c[i][1] * v - c[i][3] * y + s1[i];
                s1[i] = v - c[i][4] * y;
                v = y;
            }
        }

        x[k] = (float) (delay != nullptr ? delay->process (v) : v);
    }

    for (size_t i = 0; i < N; ++i)
        state[i][0] = s0[i], state[i][1] = s1[i];
}

using MonoRun = void (*) (const double (*)[5], double (*)[2], float*, FractionalDelay*, size_t);
using StereoRun = void (*) (const double (*)[5], double (*)[2], double (*)[2], float*, float*, FractionalDelay*,
                            FractionalDelay*, size_t);

// The stereo loop for a table: its section count and how many of its sections lead in full
// before unit sections only; null when no such loop exists for it.
// How many sections of a table lead before unit sections only (the count when some later
// section is not a unit section).
size_t leadingGeneralSections (const double (*c)[5], size_t count) noexcept
{
    // Traced on the tables above: tableA and tableC give 1, tableB gives 2 (its row 1 has b2 = 0);
    // a unit section followed by a general one gives count, and unit sections only give 0.
    size_t general = 0;
    while (general < count && ! isUnitSection (c[general]))
        ++general;

    for (size_t i = general; i < count; ++i)
        if (! isUnitSection (c[i]))
            return count;

    return general;
}

// Only the three shapes above have specialised loops; any other table yields null, sending
// processBlock to the per-channel path.
StereoRun stereoRunFor (const double (*c)[5], size_t count, SimdPath path) noexcept
{
    const size_t general = leadingGeneralSections (c, count);
    const bool avx2 = path == SimdPath::avx2;
    if (count == 6 && general == 1) return avx2 ? BandLimitFilter::runStereoFourLanes<6, 1> : BandLimitFilter::runStereo<6, 1>;
    if (count == 7 && general == 1) return avx2 ? BandLimitFilter::runStereoFourLanes<7, 1> : BandLimitFilter::runStereo<7, 1>;
    if (count == 7 && general == 2) return avx2 ? BandLimitFilter::runStereoFourLanes<7, 2> : BandLimitFilter::runStereo<7, 2>;
    return nullptr;
}

MonoRun monoRunFor (const double (*c)[5], size_t count) noexcept
{
    const size_t general = leadingGeneralSections (c, count);
    if (count == 6 && general == 1) return runMono<6, 1>;
    if (count == 7 && general == 1) return runMono<7, 1>;
    if (count == 7 && general == 2) return runMono<7, 2>;
    return nullptr;
}

void runChannel (BandLimitFilter& filter, float* x, FractionalDelay* delay, size_t numSamples) noexcept
{
    // Tables of a known shape run in runMono, any other in the generic runOne.
    if (const auto run = monoRunFor (filter.sections, filter.count))
        run (filter.sections, filter.state, x, delay, numSamples);
    else
        runOne (filter, x, delay, numSamples);
}

bool delaysInStep (const FractionalDelay& a, const FractionalDelay& b) noexcept
{
    // The stereo loop keeps one ring index, step count, allpass switch and coefficient for both
    // channels, so these must match; the step bound keeps the index inside the ring.
    return a.steps == b.steps && a.ringIndex == b.ringIndex && a.useAllpass == b.useAllpass
        && a.coefficient == b.coefficient && a.steps >= 0 && a.steps <= FractionalDelay::ringSize;
}
} // namespace

void BandLimitFilter::processBlock (BandLimitFilter& a, float* xa, FractionalDelay* da, BandLimitFilter* b, float* xb,
                                    FractionalDelay* db, size_t numSamples) noexcept
{
    // Stereo needs the same table on both filters and either no delays or two delays in step;
    // otherwise each channel runs alone with its own settings.
    if (b != nullptr && b->sections == a.sections && b->count == a.count && (da == nullptr) == (db == nullptr)
        && (da == nullptr || delaysInStep (*da, *db)))
    {
        if (const auto run = stereoRunFor (a.sections, a.count, a.simdPath))
        {
            // The stereo run has written back both channels' state, so returning here keeps the
            // per-channel runs from filtering the samples a second time.
            run (a.sections, a.state, b->state, xa, xb, da, db, numSamples);
            return;
        }
    }

    runChannel (a, xa, da, numSamples);

    if (b != nullptr)
        runChannel (*b, xb, db, numSamples);
}

template <size_t N, size_t G>
void BandLimitFilter::runStereo (const double (*c)[5], double (*stateA)[2], double (*stateB)[2], float* xa, float* xb,
                                 FractionalDelay* da, FractionalDelay* db, size_t numSamples) noexcept
{
    // Lane 0 holds channel a's state and lane 1 channel b's, so one instruction advances both
    // recursions.
    __m128d s0[N], s1[N];
    for (size_t i = 0; i < N; ++i)
    {
        s0[i] = _mm_setr_pd (stateA[i][0], stateB[i][0]);
        s1[i] = _mm_setr_pd (stateA[i][1], stateB[i][1]);
    }

    // The delay's ring as lane pairs, its allpass state, its settings.
    const bool delay = da != nullptr;
    __m128d ring[FractionalDelay::ringSize];
    __m128d lastIn = _mm_setzero_pd(), lastOut = _mm_setzero_pd(), coefficient = _mm_setzero_pd();
    int32_t steps = 0, ringIndex = 0;
    bool allpass = false;

    if (delay)
    {
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
            ring[r] = _mm_setr_pd (da->ring[r], db->ring[r]);
        lastIn = _mm_setr_pd (da->lastIn, db->lastIn);
        lastOut = _mm_setr_pd (da->lastOut, db->lastOut);
        // These come from da alone: delaysInStep has already required db to match.
        coefficient = _mm_set1_pd (da->coefficient);
        steps = da->steps;
        ringIndex = da->ringIndex;
        allpass = da->useAllpass;
    }

    for (size_t k = 0; k < numSamples; ++k)
    {
        // Loads one float from each channel, packs them into the two low lanes and widens them to
        // doubles, channel a in lane 0.
        __m128d v = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (xa + k), _mm_load_ss (xb + k)));

        for (size_t i = 0; i < N; ++i)
        {
            const __m128d b1 = _mm_set1_pd (c[i][1]), a1 = _mm_set1_pd (c[i][3]), a2 = _mm_set1_pd (c[i][4]);

            if (i < G)
            {
                const __m128d b0 = _mm_set1_pd (c[i][0]), b2 = _mm_set1_pd (c[i][2]);
                const __m128d y = _mm_add_pd (_mm_mul_pd (b0, v), s0[i]);
                s0[i] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, v), _mm_mul_pd (a1, y)), s1[i]);
                s1[i] = _mm_sub_pd (_mm_mul_pd (b2, v), _mm_mul_pd (a2, y));
                v = y;
            }
            else
            {
                const __m128d y = _mm_add_pd (v, s0[i]);
                s0[i] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, v), _mm_mul_pd (a1, y)), s1[i]);
                s1[i] = _mm_sub_pd (v, _mm_mul_pd (a2, y));
                v = y;
            }
        }

        if (delay)
        {
            // The slot at ringIndex holds the value written steps samples ago and is read before
            // being replaced; with steps = 3 the index cycles 0, 1, 2 and a sample written at k
            // comes out at k + 3.
            if (steps > 0)
            {
                const __m128d delayed = ring[ringIndex];
                ring[ringIndex] = v;
                ringIndex = ringIndex + 1 == steps ? 0 : ringIndex + 1;
                v = delayed;
            }

            if (allpass)
            {
                // First-order allpass: y = c·v + previous input − c·previous output, on both lanes
                // with the shared coefficient.
                const __m128d y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (coefficient, v), lastIn), _mm_mul_pd (coefficient, lastOut));
                lastIn = v;
                lastOut = y;
                v = y;
            }
        }

        // Both lanes are rounded to float together; the shuffle brings channel b's lane to
        // position 0 for the scalar store.
        const __m128 out = _mm_cvtpd_ps (v);
        _mm_store_ss (xa + k, out);
        _mm_store_ss (xb + k, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // _mm_store_pd needs 16-byte alignment; this buffer splits each register back into the two
    // channels.
    alignas (16) double lanes[2];
    for (size_t i = 0; i < N; ++i)
    {
        _mm_store_pd (lanes, s0[i]);
        stateA[i][0] = lanes[0], stateB[i][0] = lanes[1];
        _mm_store_pd (lanes, s1[i]);
        stateA[i][1] = lanes[0], stateB[i][1] = lanes[1];
    }

    if (delay)
    {
        for (int32_t r = 0; r < FractionalDelay::ringSize; ++r)
        {
            _mm_store_pd (lanes, ring[r]);
            da->ring[r] = lanes[0], db->ring[r] = lanes[1];
        }
        _mm_store_pd (lanes, lastIn);
        da->lastIn = lanes[0], db->lastIn = lanes[1];
        _mm_store_pd (lanes, lastOut);
        da->lastOut = lanes[0], db->lastOut = lanes[1];
        da->ringIndex = db->ringIndex = ringIndex;
    }
}

template void BandLimitFilter::runStereo<6, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereo<7, 1> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereo<7, 2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;

BandLimitTable bandLimitTableA() noexcept { return { tableA, 6 }; }
BandLimitTable bandLimitTableB() noexcept { return { tableB, 7 }; }
BandLimitTable bandLimitTableC() noexcept { return { tableC, 7 }; }

// Factor 2 takes tableB and 3 tableC; 0, 1 and any other value fall to tableA.
BandLimitTable bandLimitTableForFactor (int32_t factor) noexcept
{
    if (factor == 2)
        return bandLimitTableB();

    if (factor == 3)
        return bandLimitTableC();

    return bandLimitTableA();
}

double groupDelayAtDc (const BandLimitFilter& filter) noexcept
{
    double delay = 0.0;

    for (size_t i = 0; i < filter.count; ++i)
    {
        const double* c = filter.sections[i];
        // For each section this is sum(k·b_k)/sum(b_k) minus the same for the denominator with a0
        // = 1, and the sections' delays add. A section with b1 = 1 and all other coefficients 0
        // gives 1/1 − 0/1 = 1 sample.
        delay += (c[1] + 2.0 * c[2]) / (c[0] + c[1] + c[2]) - (c[3] + 2.0 * c[4]) / (1.0 + c[3] + c[4]);
    }

    return delay;
}
