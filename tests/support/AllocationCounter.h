#pragma once

// Counts heap allocations (malloc, calloc, realloc, operator new) and releases (free, operator
// delete) made on the calling thread while a scope is open. The counting functions are defined
// once, in AllocationCounter.cpp, which every test executable that uses this header links.
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    // Allocations counted on this thread since the scope opened.
    int count() const noexcept;
    // Releases of memory counted on this thread since the scope opened.
    int releases() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    bool wasCounting;
    int startCount;
    int startReleases;
};
} // namespace AllocationCounter
