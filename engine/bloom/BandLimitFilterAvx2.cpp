// The band-limit filters' stereo loop built for AVX2 with fused multiply-adds (this file alone
// is compiled with -mavx2 -mfma); a filter chooses it in setTable on processors that have both.
#include "engine/bloom/BandLimitFilterLoops.h"

template void BandLimitFilter::runStereo<6, 1, SimdPath::avx2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereo<7, 1, SimdPath::avx2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
template void BandLimitFilter::runStereo<7, 2, SimdPath::avx2> (BANDLIMIT_STEREO_ARGUMENTS) noexcept;
