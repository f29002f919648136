// The Satin stage's vector loops built for AVX2 with fused multiply-adds (this file alone is
// compiled with -mavx2 -mfma); BloomStage chooses them at prepare time on processors that
// have both.
#include "engine/bloom/BloomStageLoops.h"

template void BloomStage::processOnPath<SimdPath::avx2> (float*, float*, int, float, bool, bool, bool) noexcept;
