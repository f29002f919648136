// The minimum-phase oversampler's loops built for AVX2 with fused multiply-adds (this file alone
// is compiled with -mavx2 -mfma); an oversampler chooses them in initProcessing on processors
// that have both.
#include "engine/bloom/PolyphaseIirOversamplerLoops.h"

template void PolyphaseIirOversampler::processUpOnPath<SimdPath::avx2> (const juce::dsp::AudioBlock<const float>&) noexcept;
template void PolyphaseIirOversampler::processDownOnPath<SimdPath::avx2> (juce::dsp::AudioBlock<float>&) noexcept;
