// Times building the subnet scan list for local networks of /16 (65,536
// addresses, the largest that is listed): one network, and four networks of
// which two overlap. Goal: a /16 list in well under 50 ms in an optimised
// build (about 10 ms at -O2 here), growing as n log n
// and not as the square of the address count.
//
//   Common.NetScan_bench [repetitions]

#include "Common.NetScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class TBenchIfList : public TCustomIfList
{
public:
    explicit TBenchIfList(const std::vector<const char*>& addrs)
    {
        int n = 0;
        for (const char* a : addrs)
            CreateOrGet("e" + std::to_string(n++)).AddIPv4(StrToIPv4(a), StrToIPv4("255.255.0.0"));
    }

protected:
    void Update() override {}
};

double BestMs(const TCustomIfList& ifList, int repetitions, int& count)
{
    TScannableIPAddrList list;
    double best = 1e9;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        list.GetItems(ifList);
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    count = list.Count();
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int count = 0;
    const double one = BestMs(TBenchIfList({"172.16.5.5"}), repetitions, count);
    std::printf("one /16:   %6d addresses  %8.2f ms (best of %d)\n", count, one, repetitions);
    const double four = BestMs(TBenchIfList({"172.16.5.5", "10.20.0.1", "172.16.9.9", "192.168.0.1"}), repetitions, count);
    std::printf("four /16:  %6d addresses  %8.2f ms (best of %d)\n", count, four, repetitions);
    return 0;
}
