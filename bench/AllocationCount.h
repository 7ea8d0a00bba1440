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

// Every form that allocates, so that none is counted twice or freed by another heap
// (the standard library takes some buffers through the nothrow form).
inline void* CountedMalloc(std::size_t size) noexcept
{
    if (AllocationCount::Counting)
        ++AllocationCount::Allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size)
{
    if (void* p = CountedMalloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = CountedMalloc(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedMalloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedMalloc(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
