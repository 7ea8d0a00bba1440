// CPU time of one switch collection outside the network: a 96-port switch whose
// forwarding table holds 10,000 to 80,000 entries, with the walked tables handed to the
// collector ready made, so no walking counts. The collection frees the tables it was
// handed; the time that alone takes (about 12 allocations per row, made by the engine's
// table) is measured on an identical set of tables and shown apart, and the rest is the
// collector's own work: joins, look-ups and the items.
// Goal: under 50 ms for 20,000 entries, and doubling the entries at most doubles it.
//
// Time alone cannot tell work that grows faster than the entries from memory that
// stops fitting the caches: freeing the tables, which is nothing but free(), grows
// the same way. So the heap allocations of a collection are counted too; they stand
// for the work done per entry and must double exactly.
//
//   Common.SNMPInfo_bench [repetitions]

#include "Common.SNMPInfo.h"

#include "Common.SNMPObjects.h"
#include "SNMPCanned.h"
#include "AllocationCount.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace SNMPObjects;

namespace {

constexpr int Ports = 96;

std::string Mac(std::uint32_t n)
{
    return std::string{'\x02', '\x00', static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::string MacArcs(const std::string& mac)
{
    std::string s;
    for (unsigned char b : mac) {
        if (!s.empty())
            s += '.';
        s += std::to_string(b);
    }
    return s;
}

// 96 stack-style front ports on base ports 1..96, two VLAN interfaces, a loopback;
// a quarter of the entries behind the uplink (port 96), the rest spread over the ports;
// a few hundred entries in the switch's own ARP table.
Canned::TDevice MakeSwitch(int entries)
{
    Canned::TDevice d;
    const std::string ifEntry = std::string(IfTable::OID) + ".";
    std::vector<std::int32_t> ifIndexes;
    for (int p = 1; p <= Ports; ++p)
        ifIndexes.push_back(10101 + 500 * ((p - 1) / 48) + (p - 1) % 48);
    for (std::int32_t ifIndex : ifIndexes) {
        const std::string n = std::to_string(ifIndex);
        d.Int(ifEntry + "1." + n, ifIndex);
        d.Str(ifEntry + "2." + n, "GigabitEthernet" + n);
        d.Int(ifEntry + "3." + n, 6);
        d.Add(ifEntry + "5." + n, svkGauge, "1000000000");
        d.Int(ifEntry + "7." + n, 1);
        d.Int(ifEntry + "8." + n, 1);
        for (const char* c : {"13.", "14.", "19.", "20."})
            d.Add(ifEntry + c + n, svkCounter, "0");
        d.Int(ColumnPrefix(IfXTable::OID, IfXTable::HighSpeed) + n, 1000);
        d.Str(ColumnPrefix(IfXTable::OID, IfXTable::Alias) + n, "port " + n);
    }
    for (std::int32_t ifIndex : {1, 10, 14001}) {
        const std::string n = std::to_string(ifIndex);
        d.Int(ifEntry + "1." + n, ifIndex);
        d.Str(ifEntry + "2." + n, "Vlan" + n);
        d.Int(ifEntry + "3." + n, ifIndex == 14001 ? 24 : 53);
        d.Add(ifEntry + "5." + n, svkGauge, "1000000000");
        d.Int(ifEntry + "8." + n, 1);
    }
    for (int p = 1; p <= Ports; ++p) {
        d.Int(ColumnPrefix(BasePortTable::OID, BasePortTable::Port) + std::to_string(p), p);
        d.Int(ColumnPrefix(BasePortTable::OID, BasePortTable::IfIndex) + std::to_string(p),
              ifIndexes[static_cast<std::size_t>(p - 1)]);
    }
    for (int i = 0; i < entries; ++i) {
        const std::string mac = Mac(static_cast<std::uint32_t>(i * 2654435761u));
        const std::string key = MacArcs(mac);
        const int port = i % 4 == 0 ? Ports : 1 + i % (Ports - 1);
        d.Str(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Address) + key, mac);
        d.Int(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Port) + key, port);
        d.Int(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Status) + key, i % 500 == 0 ? 4 : 3);
        if (i % 64 == 0) {
            const std::string ip = "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                                   std::to_string(i & 255);
            d.Int(ColumnPrefix(NetToMediaTable::OID, NetToMediaTable::IfIndex) + "1." + ip, 1);
            d.Str(ColumnPrefix(NetToMediaTable::OID, NetToMediaTable::PhysAddress) + "1." + ip, mac);
        }
    }
    return d;
}

// Hands out tables walked beforehand, so the timed run does no walking at all.
class TPrewalked : public TSNMPSwitchInfo
{
public:
    using TKey = std::tuple<std::int32_t, std::string, std::vector<std::uint8_t>>;
    std::map<TKey, TSNMPTable> Tables;
    std::vector<TKey> Requests;
    Canned::TDevice* Device = nullptr;   // set: walk it and record the requests

    using TSNMPSwitchInfo::GetTableValues;
    bool GetTableValues(std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
                        const std::atomic<bool>* abort) override
    {
        TKey key{AuthInfo.VLAN, std::string(baseOID), std::vector<std::uint8_t>(columns.begin(), columns.end())};
        if (Device) {
            Requests.push_back(key);
            return Device->Walk(AuthInfo.VLAN, baseOID, columns, table, abort);
        }
        const auto found = Tables.find(key);
        if (found == Tables.end())
            return false;
        table.swap(found->second);
        return !table.empty();
    }
};

double CPUMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct TResult
{
    double Median;      // the whole collection
    double Teardown;    // freeing the same tables alone
    double Own;         // median of (collection - teardown) per round
    std::size_t Items;
    std::size_t Allocations;   // made by one collection
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TResult Run(int entries, int repetitions)
{
    Canned::TDevice device = MakeSwitch(entries);
    TPrewalked collector;
    collector.AuthInfo.HostName = "bench";
    collector.Device = &device;
    collector.GetInfo(nullptr);   // learns which walks a collection asks for
    collector.Device = nullptr;

    std::vector<double> times, teardowns, own;
    std::size_t allocations = 0;
    for (int r = 0; r < repetitions; ++r) {
        std::map<TPrewalked::TKey, TSNMPTable> spare;
        collector.Tables.clear();
        for (const auto& key : collector.Requests) {
            const auto& [vlan, oid, columns] = key;
            device.Walk(vlan, oid, columns, collector.Tables[key], nullptr);
            device.Walk(vlan, oid, columns, spare[key], nullptr);
        }
        double start = CPUMilliseconds();
        spare.clear();
        teardowns.push_back(CPUMilliseconds() - start);

        collector.Items.clear();   // the items of the previous round are not this collection's work
        AllocationCount::Start();
        start = CPUMilliseconds();
        collector.GetInfo(nullptr);
        times.push_back(CPUMilliseconds() - start);
        allocations = AllocationCount::Stop();
        own.push_back(times.back() - teardowns.back());
    }
    return {Median(times), Median(teardowns), Median(own), collector.Items.size(), allocations};
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::printf("CPU milliseconds, medians of %d rounds\n", repetitions);
    std::printf("%-6s %-8s %7s %11s %15s %10s %12s\n", "ports", "entries", "items", "collection", "of it: freeing",
                "own work", "allocations");
    std::vector<std::pair<int, TResult>> results;
    for (const int entries : {10000, 20000, 40000, 80000}) {
        const TResult r = Run(entries, repetitions);
        results.emplace_back(entries, r);
        std::printf("%-6d %-8d %7zu %11.2f %15.2f %10.2f %12zu\n", Ports, entries, r.Items, r.Median, r.Teardown,
                    r.Own, r.Allocations);
    }
    const TResult& base = results[1].second;
    std::printf("20,000 entries under 50 ms: collection %s, own work %s\n", base.Median < 50.0 ? "met" : "missed",
                base.Own < 50.0 ? "met" : "missed");
    for (std::size_t i = 1; i < results.size(); ++i) {
        const TResult& a = results[i - 1].second;
        const TResult& b = results[i].second;
        std::printf("%d to %d entries: allocations x%.3f, collection x%.2f, freeing x%.2f, own work x%.2f\n",
                    results[i - 1].first, results[i].first,
                    static_cast<double>(b.Allocations) / static_cast<double>(a.Allocations), b.Median / a.Median,
                    b.Teardown / a.Teardown, b.Own / a.Own);
    }
    return 0;
}
