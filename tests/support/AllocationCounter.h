#pragma once

// Counts heap allocations made on the calling thread while a scope is open. The counting
// allocation functions are defined once, in AllocationCounter.cpp, which every test executable
// that uses this header links.
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    // Allocations counted on this thread since the scope opened.
    int count() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    bool wasCounting;
    int startCount;
};
} // namespace AllocationCounter
