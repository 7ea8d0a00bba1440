// Fills a subnet scan list for a /16 (65,536 addresses in network order, as the
// scan adds them) and looks every address up again. Goals: a few dozen
// reallocations for the fill, and look-ups that stay logarithmic.
//
//   AssocList_bench [repetitions]

#include "AssocList.h"
#include "IPUtil.Cross.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::uint32_t first = SwapLong(StrToIPv4("172.16.0.0"));
    constexpr std::uint32_t Count = 65536;
    for (int r = 0; r < repetitions; ++r) {
        TLockableAssocList<std::uint32_t, THWAddr> scan;
        int reallocations = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < Count; ++i) {
            const int capacity = scan.Capacity();
            scan.Add(SwapLong(first + i), THWAddr::Zero);
            if (scan.Capacity() != capacity)
                ++reallocations;
        }
        const auto filled = std::chrono::steady_clock::now();
        std::uint64_t found = 0;
        for (std::uint32_t i = 0; i < Count; ++i)
            found += scan.IndexOf(SwapLong(first + i)) >= 0 ? 1 : 0;
        const auto looked = std::chrono::steady_clock::now();
        std::printf("fill %u: %.2f ms, %d reallocations; %llu look-ups: %.2f ms\n", Count,
                    Milliseconds(filled - start), reallocations, static_cast<unsigned long long>(found),
                    Milliseconds(looked - filled));
    }
    return 0;
}
