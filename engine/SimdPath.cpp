/*
 * Picks the vector path at run time: the processor query runs once, on the first call, while the
 * test override is read afresh on every call.
 */
#include "engine/SimdPath.h"

#include <atomic>

namespace
{
std::atomic<bool> referenceForced { false };

bool processorHasAvx2AndFma() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace

SimdPath chooseSimdPath() noexcept
{
    static const bool available = processorHasAvx2AndFma();
    return available && ! referenceForced.load (std::memory_order_relaxed) ? SimdPath::avx2 : SimdPath::sse2;
}

void forceReferenceSimdPath (bool force) noexcept
{
    referenceForced.store (force, std::memory_order_relaxed);
}
