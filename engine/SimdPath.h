#pragma once

// Which compiled form of the engine's vector loops runs: the SSE2 one (the x86-64 baseline and
// the reference) or the one built for AVX2 with fused multiply-adds. A processing object asks
// once, when it is prepared, and keeps the answer.
//
// Headers with inline vector code put it in the namespace MERIDAN_SIMD_NAMESPACE, which differs
// between the two forms, so that the two compilations of one inline function never meet at
// link time.

#if defined(__AVX2__) && defined(__FMA__)
 #define MERIDAN_SIMD_NAMESPACE avx2fma
#else
 #define MERIDAN_SIMD_NAMESPACE sse2
#endif

enum class SimdPath
{
    sse2,
    avx2
};

// AVX2 with FMA when the processor has both, unless the reference path is forced.
SimdPath chooseSimdPath() noexcept;

// For tests: makes every object prepared from now on take the SSE2 path (true) or the best one
// the processor has (false). Not a user setting.
void forceReferenceSimdPath (bool force) noexcept;
