/*
 * Builds the half-band stages from the framework's polyphase allpass designer and packs their
 * coefficients into four-lane vectors. It also derives the latency and the Thiran coefficient, and
 * sends each block to the SSE2 or AVX2 instantiation of the loop templates. The constructor fixes
 * channels, stage count and coefficients. initProcessing must follow before any processing call:
 * it picks the SIMD path, sizes the inner and top buffers the loops write, and clears every state
 * through reset. processSamplesUp fills the top buffer, which processSamplesDown later reads back.
 */
#include "engine/bloom/PolyphaseIirOversampler.h"
#include "engine/bloom/PolyphaseIirOversamplerLoops.h"

// The AVX2 loops are instantiated in PolyphaseIirOversamplerAvx2.cpp alone.
extern template void PolyphaseIirOversampler::processUpOnPath<SimdPath::avx2> (const juce::dsp::AudioBlock<const float>&) noexcept;
// Without these declarations the calls below would instantiate the AVX2 loops here, under this
// file's own compile settings.
extern template void PolyphaseIirOversampler::processDownOnPath<SimdPath::avx2> (juce::dsp::AudioBlock<float>&) noexcept;

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace MERIDAN_SIMD_NAMESPACE::polyphaseLoops;

template <class S>
bool hasShape (const PolyphaseIirOversampler::Branches& branches) noexcept
{
    // True when a designed branch matches a fused pass's fixed shape. Example: Up0 (4 sections,
    // odd) matches direct 4 with delayed 3, not direct 4 with delayed 4.
    return branches.direct == S::sections && (branches.direct > branches.delayed) == S::odd;
}

// The framework's allpass coefficients of one 2x stage direction: the direct branch, then the
// delayed branch without its leading pure delay.
PolyphaseIirOversampler::Branches designBranches (float transitionWidth, float stopbandDb)
{
    // Each path is a list of first-order allpass sections; coefficient 0 of each is read as that
    // section's single alpha.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                    stopbandDb);
    PolyphaseIirOversampler::Branches branches;

    for (int i = 0; i < structure.directPath.size(); ++i)
        branches.coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // Index 0 is skipped. In the down direction, runDown supplies its one-sample delay by adding
    // the previous delayed-branch output.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        branches.coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // The framework runs the first count - count / 2 coefficients as the direct branch.
    const auto count = (int) branches.coefficients.size();
    // Example: 7 coefficients give delayed 3 and direct 4; 6 give 3 and 3. So the direct branch
    // has as many sections as the delayed one or one more.
    branches.delayed = count / 2;
    branches.direct = count - branches.delayed;
    return branches;
}

// Lays each section out as (direct, direct, delayed, delayed) to match the stage vector's lanes.
// When the direct branch has one more section, its last row gets 0 in the delayed lanes;
// runSections takes the delayed lanes from before that row, so its delayed result is dropped.
void fillLanes (const PolyphaseIirOversampler::Branches& branches, float (*alpha)[4])
{
    for (int j = 0; j < branches.direct; ++j)
    {
        const float d = branches.coefficients[(size_t) j];
        const float e = j < branches.delayed ? branches.coefficients[(size_t) (branches.direct + j)] : 0.0f;
        alpha[j][0] = alpha[j][1] = d;
        alpha[j][2] = alpha[j][3] = e;
    }
}
} // namespace

PolyphaseIirOversampler::PolyphaseIirOversampler (size_t channels, size_t factorLog2)
    : numChannels (std::clamp<size_t> (channels, 1, 2)),
      numStages (std::clamp ((int) factorLog2, 1, maxStages))
{
    for (int s = 0; s < numStages; ++s)
        prepareStage (stages[s], s);

    // A single stage always runs stage by stage; with three stages, all three must match their
    // fused shapes.
    fusedUp = numStages >= 2 && hasShape<Up0> (stages[0].up) && hasShape<Up1> (stages[1].up)
              && (numStages == 2 || hasShape<Up2> (stages[2].up));
    fusedDown = numStages >= 2 && hasShape<Down0> (stages[0].down) && hasShape<Down1> (stages[1].down)
                && (numStages == 2 || hasShape<Down2> (stages[2].down));

    // The framework's latency: the stages' own latencies and the Thiran delay that rounds their
    // sum up to a whole number of samples (at least 0.618 of a sample).
    juce::dsp::Oversampling<float> probe (numChannels, (size_t) numStages,
                                          juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    const float uncompensated = probe.getLatencyInSamples();
    // Example: 3.25 gives 0.75, kept, so latency is 4. 3.5 gives 0.5, below 0.618, so 1.5 and
    // latency 5. A whole 3.0 gives 1.0, turned into 0, so there is no Thiran.
    float fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));

    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    latency = uncompensated + fractionalDelay;
    useThiran = fractionalDelay > 0.0f;

    // The delay line's split into whole and fractional parts; the whole part is always 0 here.
    const float delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    int whole = (int) std::floor (delay);
    float fraction = delay - (float) whole;

    // fractionalDelay is 0 or within [0.618, 1.618). A value such as 1.2 splits into 1 and 0.2 and
    // is moved back to 0 and 1.2, which is why whole ends at 0.
    if (fraction < 0.618f && whole >= 1)
    {
        fraction++;
        whole--;
    }

    jassert (whole == 0);
    // First-order Thiran coefficient for a delay of fraction samples: 0.75 gives 0.25 / 1.75,
    // about 0.143.
    thiranAlpha = (1 - fraction) / (1 + fraction);
}

PolyphaseIirOversampler::~PolyphaseIirOversampler() = default;

void PolyphaseIirOversampler::prepareStage (Stage& stage, int index)
{
    // The framework's maximum-quality settings; the first stage has half the transition width.
    const auto n = (float) index;
    // Stage 0 up gets width 0.05 at -90, stage 2 up width 0.10 at -70. Down uses widths 0.06 then
    // 0.12 starting from -75. The stopband value rises by 10 dB per stage.
    const float widthScale = index == 0 ? 0.5f : 1.0f;
    stage.up = designBranches (0.10f * widthScale, -90.0f + 10.0f * n);
    stage.down = designBranches (0.12f * widthScale, -75.0f + 10.0f * n);

    jassert (stage.up.direct <= maxSections && stage.down.direct <= maxSections);
    stage.up.direct = std::min (stage.up.direct, maxSections);
    stage.down.direct = std::min (stage.down.direct, maxSections);

    for (auto& lanes : stage.upAlpha)
        lanes = {};
    for (auto& lanes : stage.downAlpha)
        lanes = {};

    // Lanes is exactly four floats, so each array reads as rows of float[4].
    fillLanes (stage.up, reinterpret_cast<float (*)[4]> (stage.upAlpha));
    fillLanes (stage.down, reinterpret_cast<float (*)[4]> (stage.downAlpha));
}

void PolyphaseIirOversampler::initProcessing (size_t maximumBlockSize)
{
    maxBlock = maximumBlockSize;
    // Until this runs, the default SSE2 path stays in force.
    simdPath = chooseSimdPath();

    // Each inner buffer takes one Lanes per sample of its lower rate, n << s of them. Example:
    // maxBlock 512 gives inner[0] 513 and inner[1] 1025 Lanes, and with three stages top gets 4096
    // samples per channel.
    for (int s = 0; s + 1 < numStages; ++s)
        inner[s].assign ((maxBlock << s) + 1, Lanes {});

    top.setSize ((int) numChannels, (int) (maxBlock << numStages), false, false, true);
    reset();
}

void PolyphaseIirOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& lanes : stage.upState)
            lanes = {};
        for (auto& lanes : stage.downState)
            lanes = {};
        stage.downDelay = {};
    }

    for (auto& buffer : inner)
        std::fill (buffer.begin(), buffer.end(), Lanes {});

    top.clear();
    thiranLastIn[0] = thiranLastIn[1] = 0.0f;
    thiranLastOut[0] = thiranLastOut[1] = 0.0f;
}

juce::dsp::AudioBlock<float> PolyphaseIirOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    if (simdPath == SimdPath::avx2)
        processUpOnPath<SimdPath::avx2> (block);
    else
        processUpOnPath<SimdPath::sse2> (block);

    // Samples beyond maxBlock are ignored: a 600-sample block with maxBlock 512 and factor 4
    // returns 2048 samples.
    const int n = (int) std::min (block.getNumSamples(), maxBlock);
    return juce::dsp::AudioBlock<float> (top).getSubBlock (0, (size_t) n << numStages);
}

void PolyphaseIirOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    if (simdPath == SimdPath::avx2)
        processDownOnPath<SimdPath::avx2> (block);
    else
        processDownOnPath<SimdPath::sse2> (block);
}

// The SSE2 forms are instantiated in this file, which is built without the AVX2 flags.
template void PolyphaseIirOversampler::processUpOnPath<SimdPath::sse2> (const juce::dsp::AudioBlock<const float>&) noexcept;
template void PolyphaseIirOversampler::processDownOnPath<SimdPath::sse2> (juce::dsp::AudioBlock<float>&) noexcept;
