// Printing a 45,000-row table (96 ports, one client per row, a router address for
// every client: 14 columns) to a file, as `VantoqCon ... > file` does: the write()
// calls and the system and user time of the printing alone. Beside it, the same bytes
// written the way the table used to go out, flushed after every cell, which is what
// the goal compares against.
// Goal: the printing's system time under 10% of the cell-at-a-time writing's.
//
//   VantoqCon.Print_bench [rows]

#include "VantoqCon.h"

#include "Common.Reporting.h"
#include "Common.SNMPInfo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Ports = 96;

THWAddr MACOf(int n)
{
    return THWAddr(THWBytes{0x00, 0x1A, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

void BuildMapping(int rows)
{
    TSwitchInfoList items;
    for (int n = 0; n < rows; ++n) {
        const int port = 1 + n % Ports;
        auto item = std::make_unique<TSwitchInfoItem>();
        item->IfIndex = 10100 + port;
        item->IfDescr = "GigabitEthernet1/0/" + std::to_string(port);
        item->IfSpeed = 1000000000;
        item->IfOperStatus = 1;
        item->IfAdminStatus = 1;
        item->InErrors = static_cast<std::uint32_t>(n % 7);
        item->ClientHW = MACOf(n);
        item->GetPortFacts().VLANs[100 + port] = "vlan " + std::to_string(port);
        items.push_back(std::move(item));
    }
    TRouterInfoList router;
    for (int n = 0; n < rows; ++n)
        router.AddIfNotExists(MACOf(n), TIPAddr(0x0A000000u + static_cast<std::uint32_t>(n)));

    LimitColumns = std::make_unique<TLimitColumns>();
    RouterInfo = std::make_unique<TSNMPRouterInfo>();
    RouterInfo->AuthInfo.HostName = "router";   // configured: the address column prints
    MappingTree = std::make_unique<TMappingTree>();
    MappingTree->FullRow = true;                // every row carries every column
    MappingTree->FeedSwitchInfo(items, TGUID::Empty);
    MappingTree->FeedRouterInfo(router);
}

struct TCost
{
    double SystemMs = 0;
    double UserMs = 0;
    long long Writes = 0;
};

long long WriteCalls()
{
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "syscw:")
            return value;
    }
    return -1;
}

double Ms(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Runs print with standard output sent to path; the process's cost of that alone.
template <class TPrint>
TCost Measure(const std::string& path, TPrint print)
{
    std::cout.flush();
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    rusage before{}, after{};
    const long long writesBefore = WriteCalls();
    getrusage(RUSAGE_SELF, &before);
    print();
    getrusage(RUSAGE_SELF, &after);
    const long long writes = WriteCalls() - writesBefore;
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return {Ms(after.ru_stime) - Ms(before.ru_stime), Ms(after.ru_utime) - Ms(before.ru_utime), writes};
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The table's cells: every line cut where the rule line's runs of '=' end (all text
// here is ASCII, so characters and bytes agree).
std::vector<std::vector<std::string>> Cells(const std::string& table)
{
    std::vector<std::string> lines;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < lines.at(2).size(); ++i)
        if (lines[2][i] == ' ')
            ends.push_back(i + 1);
    std::vector<std::vector<std::string>> cells;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        std::vector<std::string>& row = cells.emplace_back();
        std::size_t start = 0;
        for (std::size_t end : ends) {
            row.push_back(lines[l].substr(start, end - start));
            start = end;
        }
    }
    return cells;
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 45000;
    BuildMapping(rows);
    char pattern[] = "/tmp/veltrane-print-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string now = dir + "/table.txt";
    const std::string before = dir + "/cells.txt";

    TCost best{1e300, 1e300, 0};
    for (int run = 0; run < 5; ++run) {
        const TCost c = Measure(now, [] { PrintMappingTree(); });
        if (c.SystemMs + c.UserMs < best.SystemMs + best.UserMs)
            best = c;
    }
    const std::string table = ReadFile(now);
    const auto cells = Cells(table);
    TCost old{1e300, 1e300, 0};
    for (int run = 0; run < 5; ++run) {
        const TCost c = Measure(before, [&cells] {
            std::cout << '\n' << std::flush;
            for (const auto& row : cells) {
                for (const std::string& cell : row)
                    std::cout << cell << std::flush;
                std::cout << '\n' << std::flush;
            }
        });
        if (c.SystemMs + c.UserMs < old.SystemMs + old.UserMs)
            old = c;
    }
    const bool same = ReadFile(before) == table;
    std::remove(now.c_str());
    std::remove(before.c_str());
    rmdir(dir.c_str());

    std::printf("%d rows, %zu bytes, best of 5 runs each\n", rows, table.size());
    std::printf("%-24s %10s %12s %10s\n", "", "write()s", "system ms", "user ms");
    std::printf("%-24s %10lld %12.1f %10.1f\n", "PrintMappingTree", best.Writes, best.SystemMs, best.UserMs);
    std::printf("%-24s %10lld %12.1f %10.1f\n", "flushed after every cell", old.Writes, old.SystemMs, old.UserMs);
    std::printf("same bytes: %s\n", same ? "yes" : "NO");
    std::printf("system time under 10%% of cell-at-a-time: %s (%.1f%%)\n",
                best.SystemMs < 0.1 * old.SystemMs ? "met" : "MISSED",
                old.SystemMs > 0 ? 100.0 * best.SystemMs / old.SystemMs : 0.0);
    return same ? 0 : 1;
}
