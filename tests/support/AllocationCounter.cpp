#include "tests/support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Counts every heap allocation and release made on a thread while a scope is open: malloc,
// calloc, realloc and free (which AudioBuffer, HeapBlock and juce::Array use) as well as
// operator new and delete (which go through them).
//
// In a plain build this file defines malloc, calloc, realloc and free themselves, passing on to
// the C library's own entry points. A sanitizer build replaces malloc with its own allocator,
// so there the counts come from the sanitizer's allocation hooks instead.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MERIDAN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MERIDAN_SANITIZER_ALLOCATOR 1
 #endif
#endif

namespace
{
thread_local bool countingAllocations = false;
thread_local int allocationCount = 0;
thread_local int releaseCount = 0;

inline void countAllocation() noexcept
{
    if (countingAllocations)
        ++allocationCount;
}

inline void countRelease (const void* p) noexcept
{
    if (countingAllocations && p != nullptr)
        ++releaseCount;
}
} // namespace

#if MERIDAN_SANITIZER_ALLOCATOR

extern "C"
{
// Called by the sanitizer's allocator for every allocation and release (malloc, calloc,
// realloc, operator new and their frees).
void __sanitizer_malloc_hook (const volatile void*, std::size_t) { countAllocation(); }
void __sanitizer_free_hook (const volatile void* p) { countRelease ((const void*) p); }
}

#else

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}
}

#endif

namespace
{
void* allocate (std::size_t size)
{
    // Counted by malloc (or the sanitizer's hook).
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace AllocationCounter
{
Scope::Scope() noexcept
    : wasCounting (countingAllocations), startCount (allocationCount), startReleases (releaseCount)
{
    countingAllocations = true;
}

Scope::~Scope()
{
    countingAllocations = wasCounting;
}

int Scope::count() const noexcept
{
    return allocationCount - startCount;
}

int Scope::releases() const noexcept
{
    return releaseCount - startReleases;
}
} // namespace AllocationCounter
