// Peak memory of one switch collection with every optional step switched on:
// 20,000 client MACs (most of them behind the uplink), 200 named VLANs with one
// bridge instance each, an uplink trunk allowing 1,000 of them, duplex, VLAN
// membership and LLDP and CDP neighbours on every port. The walks are answered in
// process, so the agent's own records are part of the figure; both are printed.
// Goal: the peak stays under 100 MB (measure a build without sanitizers).
//
//   Common.SNMPInfo.PortFacts_bench [MACs]

#include "Common.SNMPInfo.h"

#include "Common.SNMPObjects.h"
#include "SNMPCanned.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace SNMPObjects;

namespace {

constexpr int Ports = 48;
constexpr int VLANs = 200;         // ids 2..201
constexpr int TrunkVLANs = 1000;   // 1..1000 allowed on the uplink
constexpr std::int32_t Uplink = 10201;

std::int32_t PortIf(int port) { return 10100 + port; }

std::string Mac(std::uint32_t n)
{
    return std::string{'\x02', '\x00', static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::string MacArcs(const std::string& mac)
{
    std::string s;
    for (unsigned char b : mac)
        s += (s.empty() ? "" : ".") + std::to_string(b);
    return s;
}

long PeakKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void AddInterface(Canned::TDevice& d, std::int32_t ifIndex)
{
    const std::string n = std::to_string(ifIndex);
    const std::string e = std::string(IfTable::OID) + ".";
    d.Int(e + "1." + n, ifIndex);
    d.Str(e + "2." + n, "GigabitEthernet" + n);
    d.Int(e + "3." + n, 6);
    d.Add(e + "5." + n, svkGauge, "1000000000");
    d.Int(e + "7." + n, 1);
    d.Int(e + "8." + n, 1);
    for (const char* c : {"13.", "14.", "19.", "20."})
        d.Add(e + c + n, svkCounter, "0");
    d.Int(ColumnPrefix(Dot3StatsTable::OID, Dot3StatsTable::Index) + n, ifIndex);
    d.Int(ColumnPrefix(Dot3StatsTable::OID, Dot3StatsTable::DuplexStatus) + n, 3);
    // one LLDP and one CDP neighbour per port
    const std::string lldp = std::string(LldpRemTable::OID) + ".";
    const std::string key = "0." + n + ".1";
    d.Int(lldp + "4." + key, 4);
    d.Str(lldp + "5." + key, Mac(0xFF000000u + static_cast<std::uint32_t>(ifIndex)));
    d.Int(lldp + "6." + key, 5);
    d.Str(lldp + "7." + key, "Gi1/0/" + n);
    d.Str(lldp + "9." + key, "neighbour-" + n);
    d.Str(lldp + "12." + key, std::string("\x28\x00", 2));
    const std::string cdp = std::string(CdpCacheTable::OID) + ".";
    d.Str(cdp + "6." + n + ".1", "neighbour-" + n + ".example.net");
    d.Str(cdp + "9." + n + ".1", std::string("\x00\x00\x00\x29", 4));
    d.Int(cdp + "19." + n + ".1", 1);
    d.Str(cdp + "20." + n + ".1", std::string("\x0A\x00\x00\x01", 4));
}

Canned::TDevice MakeSwitch(int macs)
{
    Canned::TDevice d;
    for (int p = 1; p <= Ports; ++p)
        AddInterface(d, PortIf(p));
    AddInterface(d, Uplink);

    // VTP names, access VLANs, and the trunk's four maps
    for (int v = 1; v <= VLANs + 1; ++v)
        d.Str(ColumnPrefix(VtpVlanTable::OID, VtpVlanTable::Name) + "1." + std::to_string(v),
              "vlan-name-" + std::to_string(v));
    for (int p = 1; p <= Ports; ++p)
        d.Int(ColumnPrefix(VmMembershipTable::OID, VmMembershipTable::Vlan) + std::to_string(PortIf(p)),
              2 + p % VLANs);
    std::string bits(512, '\0');
    for (int v = 1; v <= TrunkVLANs; ++v)
        bits[static_cast<std::size_t>(v / 8)] = static_cast<char>(bits[static_cast<std::size_t>(v / 8)] | (0x80 >> (v % 8)));
    const TColumn columns[] = {VlanTrunkPortTable::VlansEnabled, VlanTrunkPortTable::VlansEnabled2k,
                               VlanTrunkPortTable::VlansEnabled3k, VlanTrunkPortTable::VlansEnabled4k};
    for (int i = 0; i < 4; ++i)
        d.Str(ColumnPrefix(VlanTrunkPortTable::OID, columns[i]) + std::to_string(Uplink),
              bits.substr(static_cast<std::size_t>(128 * i), 128));

    // The default bridge instance holds most MACs, so they are items before the
    // duplex, VLAN and neighbour steps run; each VLAN's instance holds a few more.
    // Ports 1..48 and the uplink are bridge ports 1..49; three quarters of the MACs
    // are behind the uplink.
    const int perVLAN = macs / VLANs / 10;
    const int inDefault = macs - perVLAN * VLANs;
    std::uint32_t next = 1;
    const auto bridge = [&](int vlan, int count) {
        for (int p = 1; p <= Ports + 1; ++p) {
            d.Int(ColumnPrefix(BasePortTable::OID, BasePortTable::Port) + std::to_string(p), p, vlan);
            d.Int(ColumnPrefix(BasePortTable::OID, BasePortTable::IfIndex) + std::to_string(p),
                  p > Ports ? Uplink : PortIf(p), vlan);
        }
        for (int i = 0; i < count; ++i) {
            const std::string mac = Mac(next++);
            const int port = i % 4 == 0 ? 1 + i / 4 % Ports : Ports + 1;
            const std::string key = MacArcs(mac);
            d.Str(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Address) + key, mac, vlan);
            d.Int(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Port) + key, port, vlan);
            d.Int(ColumnPrefix(TpFdbTable::OID, TpFdbTable::Status) + key, 3, vlan);
        }
    };
    bridge(0, inDefault);
    for (int v = 2; v <= VLANs + 1; ++v)
        bridge(v, perVLAN);
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    const int macs = argc > 1 ? std::atoi(argv[1]) : 20000;
    Canned::TDevice device = MakeSwitch(macs);
    const long agentKB = PeakKB();

    Canned::TCollector<TSNMPSwitchInfo> collector(device);
    collector.QueryDuplex = collector.QueryVLANs = collector.QueryLLDP = collector.QueryCDP = true;
    collector.GetInfo(nullptr);

    std::size_t trunkEntries = 0, vlanEntries = 0;
    for (const auto& item : collector.Items) {
        trunkEntries += item->TrunkVLANs().size();
        vlanEntries += item->VLANs().size();
    }
    const long peakKB = PeakKB();
    std::printf("items %zu, VLAN names %zu, trunk VLANs seen through items %zu, member VLANs %zu\n",
                collector.Items.size(), collector.VLANNames.size(), trunkEntries, vlanEntries);
    std::printf("peak %.1f MB (agent records before collecting %.1f MB); goal under 100 MB: %s\n",
                peakKB / 1024.0, agentKB / 1024.0, peakKB < 100 * 1024 ? "met" : "MISSED");
    return 0;
}
