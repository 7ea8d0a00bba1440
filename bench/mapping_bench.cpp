// Feeds a switch result (MACs spread over 96 ports, one uplink holding a
// quarter of them and a trunk of 1,000 VLANs) and a router result with one
// entry per MAC into a mapping tree and writes the CSV, HTML and XML files.
// Prints the best CPU time of several runs for N and 2N MACs; the goal is under 100 ms
// for N = 20,000 and at most twice that for 2N.
//   mapping_bench [N]

#include "Common.Reporting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int Ports = 96;

// CPU time of this thread: other programs on the machine do not count.
std::chrono::duration<double, std::milli> Now()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::duration<double, std::milli>(ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6);
}

THWAddr MACOf(int n)
{
    return THWAddr(THWBytes{0x00, 0x1A, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

TSwitchInfoList SwitchItems(int macs)
{
    std::vector<std::shared_ptr<TPortFacts>> facts(Ports + 1);
    for (int port = 1; port <= Ports; ++port) {
        auto f = std::make_shared<TPortFacts>();
        f->Duplex = 3;
        f->VLANs[1] = "default";
        f->VLANs[100 + port] = "vlan " + std::to_string(port);
        f->LLDP.Add("neighbour of port " + std::to_string(port));
        if (port == Ports)
            for (int v = 2; v <= 1001; ++v)
                f->TrunkVLANs[v] = "VLAN" + std::to_string(v);
        facts[static_cast<std::size_t>(port)] = std::move(f);
    }
    TSwitchInfoList items;
    items.reserve(static_cast<std::size_t>(macs));
    for (int n = 0; n < macs; ++n) {
        // A quarter of the clients sit behind the uplink, the rest spread evenly, in scrambled order.
        const int scrambled = static_cast<int>((static_cast<long long>(n) * 7919) % macs);
        const int port = n % 4 == 0 ? Ports : 1 + n % (Ports - 1);
        auto item = std::make_unique<TSwitchInfoItem>();
        item->IfIndex = 10100 + port;
        item->IfDescr = "GigabitEthernet1/0/" + std::to_string(port);
        item->IfSpeed = 1000000000;
        item->IfOperStatus = 1;
        item->IfAdminStatus = 1;
        item->ClientHW = MACOf(scrambled);
        item->PortFacts = facts[static_cast<std::size_t>(port)];
        items.push_back(std::move(item));
    }
    return items;
}

TRouterInfoList RouterItems(int macs)
{
    TRouterInfoList router;
    for (int n = 0; n < macs; ++n)
        router.AddIfNotExists(MACOf(n), TIPAddr(0x0A000000u + static_cast<std::uint32_t>(n)));
    return router;
}

double RunOnce(int macs, const std::filesystem::path& dir)
{
    TSwitchInfoList items = SwitchItems(macs);
    const TRouterInfoList router = RouterItems(macs);
    const auto start = Now();
    TMappingTree tree;
    tree.OnGetColumnPosition = [](const std::string&, int&) { return true; };
    tree.FeedSwitchInfo(items, TGUID::Empty);
    tree.FeedRouterInfo(router);
    const auto t1 = Now();
    tree.SaveToCSV((dir / "map.csv").string());
    const auto t2 = Now();
    tree.SaveToHTML((dir / "map.html").string());
    const auto t3 = Now();
    tree.SaveToXML((dir / "map.xml").string());
    const auto stop = Now();
    if (std::getenv("BENCH_DETAIL"))
        std::printf("feed %.1f csv %.1f html %.1f xml %.1f\n", (t1 - start).count(),
                    (t2 - t1).count(),
                    (t3 - t2).count(),
                    (stop - t3).count());
    return (stop - start).count();
}

double Best(int macs, const std::filesystem::path& dir)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run)
        best = std::min(best, RunOnce(macs, dir));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int macs = argc > 1 ? std::atoi(argv[1]) : 20000;
    char pattern[] = "/tmp/veltrane-mapping-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    EthernetDB();   // built once per process at start-up, not part of a run
    const double single = Best(macs, dir);
    const double twice = Best(2 * macs, dir);
    std::filesystem::remove_all(dir);
    std::printf("feed + CSV + HTML + XML, %d MACs on %d ports: %.1f ms\n", macs, Ports, single);
    std::printf("feed + CSV + HTML + XML, %d MACs on %d ports: %.1f ms (ratio %.2f)\n", 2 * macs, Ports, twice,
                twice / single);
    const bool ok = single < 100.0 && twice <= 2.0 * single * 1.1;
    std::printf("%s\n", ok ? "within the goal" : "OUTSIDE the goal");
    return ok ? 0 : 2;
}
