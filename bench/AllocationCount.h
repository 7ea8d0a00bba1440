// Counts the heap allocations a bench makes while counting is on, by replacing the
// global operator new. Include it in the one source file of a single-threaded bench.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace AllocationCount {

inline bool Counting = false;
inline std::size_t Allocations = 0;

// Counts from zero until stopped.
inline void Start()
{
    Allocations = 0;
    Counting = true;
}

inline std::size_t Stop()
{
    Counting = false;
    return Allocations;
}

} // namespace AllocationCount

void* operator new(std::size_t size)
{
    if (AllocationCount::Counting)
        ++AllocationCount::Allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
