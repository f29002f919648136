// The Iron kernel's vector loops built for AVX2 with fused multiply-adds (this file alone is
// compiled with -mavx2 -mfma); IronKernel chooses them at prepare time on processors that have
// both.
#include "engine/bloom/IronKernelLoops.h"

template void IronKernel::processAdaa<SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<5, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<8, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<9, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::finishLanes<SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
