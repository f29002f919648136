#pragma once

#include "engine/SimdPath.h"

#include <vector>

// The vector paths this processor can run: the SSE2 reference always, AVX2 + FMA where the
// processor has both.
inline std::vector<SimdPath> simdPathsToTest()
{
    forceReferenceSimdPath (false);
    std::vector<SimdPath> paths { SimdPath::sse2 };
    if (chooseSimdPath() == SimdPath::avx2)
        paths.push_back (SimdPath::avx2);
    return paths;
}

inline const char* simdPathName (SimdPath path)
{
    return path == SimdPath::avx2 ? "AVX2" : "SSE2";
}

// Objects prepared while this lives take `path` (which the processor must have).
struct ScopedSimdPath
{
    explicit ScopedSimdPath (SimdPath path) { forceReferenceSimdPath (path == SimdPath::sse2); }
    ~ScopedSimdPath() { forceReferenceSimdPath (false); }

    ScopedSimdPath (const ScopedSimdPath&) = delete;
    ScopedSimdPath& operator= (const ScopedSimdPath&) = delete;
};
