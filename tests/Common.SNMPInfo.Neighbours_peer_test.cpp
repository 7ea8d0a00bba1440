// Duplex, VLANs, trunks and neighbours over the network against the simulated agents
// of the fixture "snmp_peers": the simulated switches give the port facts their data
// files describe (and the same as in process), and the recordings of real devices
// with LLDP, CDP, VTP and Q-BRIDGE tables are collected without an exception, their
// neighbours landing on ports of the switch.
#include "Common.SNMPInfo.h"

#include "Common.Reporting.h"
#include "PeerCollectors.h"
#include "SNMPCanned.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Canned;
using namespace Peers;

namespace {

void AskEverything(TSNMPSwitchInfo& info)
{
    info.QueryDuplex = info.QueryVLANs = info.QueryLLDP = info.QueryCDP = true;
}

// The facts of one interface as text. Every item of the interface that carries
// facts must agree; items that the per-VLAN bridge walks add after the fact steps
// carry none.
struct TFacts
{
    int Duplex = 0;
    std::string VLANs, Trunk;
    std::vector<std::string> LLDP, CDP;
    THWAddr NeighborHW;

    bool operator==(const TFacts&) const = default;
};

std::map<std::int32_t, TFacts> FactsByPort(const TSwitchInfoList& items)
{
    std::map<std::int32_t, TFacts> ports;
    for (const auto& item : items) {
        if (!item->PortFacts)
            continue;
        TFacts facts;
        facts.Duplex = item->Duplex();
        facts.VLANs = StringOfVLANs(item->VLANs());
        facts.Trunk = StringOfVLANs(item->TrunkVLANs());
        facts.LLDP = item->LLDP().Lines();
        facts.CDP = item->CDP().Lines();
        facts.NeighborHW = item->LLDP().NeighborHW;
        const auto [it, added] = ports.emplace(item->IfIndex, facts);
        if (!added) {
            EXPECT_EQ(it->second, facts) << "items of interface " << item->IfIndex << " differ";
        }
    }
    return ports;
}

std::set<std::string> AsSet(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

} // namespace

TEST(PortFactsOverSNMP, StackedSwitch)
{
    TSNMPSwitchInfo info;
    UseV2c(info, PEER_SWITCH_ADDR);
    AskEverything(info);
    info.GetInfo(nullptr);
    ASSERT_TRUE(info.GetSuccess());
    EXPECT_EQ(info.VLANNames, (TVLANList{{1, "default"}, {10, "data"}, {20, "voice"}, {30, "printers"}}));

    const auto ports = FactsByPort(info.Items);
    const auto port = [&](std::int32_t ifIndex) -> const TFacts& {
        static const TFacts none;
        const auto found = ports.find(ifIndex);
        EXPECT_NE(found, ports.end()) << ifIndex;
        return found == ports.end() ? none : found->second;
    };
    constexpr std::int32_t Uplink1 = 10201, Uplink2 = 10701;

    // duplex: full on up ports, half on port 7, unknown on port 9 and on down ports
    EXPECT_EQ(port(10101).Duplex, 3);
    EXPECT_EQ(port(10107).Duplex, 2);
    EXPECT_EQ(port(10109).Duplex, 1);
    EXPECT_EQ(port(10119).Duplex, 1);
    EXPECT_EQ(port(Uplink1).Duplex, 3);

    // access VLANs, one without a name, and the trunks
    EXPECT_EQ(port(10101).VLANs, "1 [default]");
    EXPECT_EQ(port(10113).VLANs, "10 [data]");
    EXPECT_EQ(port(10111).VLANs, "40 [Default]");
    EXPECT_EQ(port(10602).VLANs, "30 [printers]");
    EXPECT_EQ(port(Uplink1).VLANs, "");
    EXPECT_EQ(port(Uplink1).Trunk, "1 [default], 10 [data], 20 [voice]");
    EXPECT_EQ(port(Uplink2).Trunk, "");
    // only the first bitmap: its last bit is VLAN 1023
    EXPECT_EQ(port(10603).Trunk, "1 [default], 10 [data], 1023 [Default]");
    EXPECT_EQ(port(10101).Trunk, "");

    // LLDP, each chassis and port subtype; lines of one neighbour in their order
    EXPECT_EQ(port(Uplink1).LLDP,
              (std::vector<std::string>{"00-00-0C-0A-00-01", "Te1/0/1", "core-sw1", "Simulated core switch",
                                        "Router/Bridge"}));
    EXPECT_EQ(port(Uplink2).LLDP, (std::vector<std::string>{"dist-2", "00-00-0C-0D-00-02",
                                                            "Simulated distribution switch", "Bridge"}));
    EXPECT_EQ(port(Uplink2).NeighborHW, THWAddr(THWBytes{0x00, 0x00, 0x0C, 0x0D, 0x00, 0x02}));
    EXPECT_EQ(port(Uplink1).NeighborHW, THWAddr::Zero);
    EXPECT_EQ(port(10106).LLDP,
              (std::vector<std::string>{"10.0.20.51", "1", "SEP00005E0601", "IP phone", "Phone/Bridge"}));
    EXPECT_EQ(port(10103).LLDP, (std::vector<std::string>{"192.168.1.10", "nas", "Station"}));
    EXPECT_EQ(port(10105).LLDP, (std::vector<std::string>{"circuit-7"}));
    // two neighbours on port 2 in no defined order; "lab-ap" and "LAB-AP" are one line
    const std::set<std::string> lab = AsSet(port(10102).LLDP);
    EXPECT_EQ(lab.size(), 5u);
    EXPECT_NE(lab.contains("lab-ap"), lab.contains("LAB-AP"));
    for (const char* line : {"eth0", "uplink", "Lab access point", "Wireless-AP"})
        EXPECT_TRUE(lab.contains(line)) << line;

    // CDP: capabilities, IPv4, the zero address (no line) and IPv6
    EXPECT_EQ(port(Uplink1).CDP,
              (std::vector<std::string>{"core-sw1.example.net", "TenGigabitEthernet1/0/1", "cisco WS-C4500X-16",
                                        "core-sw1", "Router/Switch/IGMP", "10.0.0.1"}));
    EXPECT_EQ(port(Uplink2).CDP, (std::vector<std::string>{"dist-2", "TenGigabitEthernet1/1/4", "cisco WS-C3850-24T",
                                                           "Switch/IGMP", "Building B"}));
    EXPECT_EQ(port(10106).CDP,
              (std::vector<std::string>{"SEP00005E0601", "Port 1", "Cisco IP Phone 7960",
                                        "Host/VoIP-Phone/Two-port-Relay", "2001:db8:20::51", "Desk 12"}));
    // a management address that is no address: no line, and the collection goes on
    // (the VLAN names above come from a later step)
    EXPECT_EQ(port(10603).CDP, (std::vector<std::string>{"printer-hub", "eth1", "Simulated hub", "Host"}));
    // an LLDP key of four parts is passed over
    EXPECT_TRUE(port(10603).LLDP.empty());
    EXPECT_TRUE(port(10101).CDP.empty());
}

TEST(PortFactsOverSNMP, QBridgeSwitchCountsBridgePorts)
{
    TSNMPSwitchInfo info;
    UseV2c(info, PEER_QSWITCH_ADDR);
    AskEverything(info);
    info.GetInfo(nullptr);
    ASSERT_TRUE(info.GetSuccess());
    EXPECT_EQ(info.VLANNames, (TVLANList{{1, "default"}, {10, "data"}, {30, "cameras"}}));
    const auto ports = FactsByPort(info.Items);
    const std::map<std::int32_t, std::string> vlans = {
        {1001, "1 [default]"}, {1002, "1 [default]"}, {1003, "10 [data]"},
        {1005, "10 [data]"},   {1008, "30 [cameras]"}, {1009, "1 [default], 10 [data], 30 [cameras]"},
    };
    for (const auto& [ifIndex, text] : vlans) {
        SCOPED_TRACE(ifIndex);
        ASSERT_TRUE(ports.contains(ifIndex));
        EXPECT_EQ(ports.at(ifIndex).VLANs, text);
    }
    // duplex from the vendor port table: half on port 5 and the down ports
    for (const auto& [ifIndex, facts] : ports) {
        SCOPED_TRACE(ifIndex);
        const bool half = ifIndex == 1004 || ifIndex == 1005 || ifIndex == 1006 || ifIndex == 1007;
        EXPECT_EQ(facts.Duplex, half ? 2 : 3);
    }
}

TEST(PortFactsOverSNMP, SameFactsAsInProcess)
{
    struct TCase
    {
        const char* Folder;
        const char* Host;
    };
    for (const TCase c : {TCase{"stack48", PEER_SWITCH_ADDR}, TCase{"qbridge10", PEER_QSWITCH_ADDR}}) {
        SCOPED_TRACE(c.Folder);
        TDevice device = TDevice::FromFolder(DevicesDir + c.Folder);
        TCollector<TSNMPSwitchInfo> canned(device);
        AskEverything(canned);
        canned.GetInfo(nullptr);

        TSNMPSwitchInfo info;
        UseV2c(info, c.Host);
        AskEverything(info);
        info.GetInfo(nullptr);

        const auto expected = FactsByPort(canned.Items);
        const auto actual = FactsByPort(info.Items);
        ASSERT_EQ(actual.size(), expected.size());
        for (const auto& [ifIndex, facts] : expected) {
            SCOPED_TRACE(ifIndex);
            ASSERT_TRUE(actual.contains(ifIndex));
            const TFacts& a = actual.at(ifIndex);
            EXPECT_EQ(a.Duplex, facts.Duplex);
            EXPECT_EQ(a.VLANs, facts.VLANs);
            EXPECT_EQ(a.Trunk, facts.Trunk);
            // rows of one port may come in another order
            EXPECT_EQ(AsSet(a.LLDP), AsSet(facts.LLDP));
            EXPECT_EQ(AsSet(a.CDP), AsSet(facts.CDP));
        }
    }
}

// Served by the fixture from a temporary data directory: community = file stem.
TEST(PortFactsOverSNMP, RecordingsOfRealDevices)
{
    if (!std::filesystem::is_directory(VELTRANE_DEVICES_DIR))
        GTEST_SKIP() << "no recordings in " << VELTRANE_DEVICES_DIR;
    // Agents shared with another checkout's run may have been started without them.
    {
        TSNMPSwitchInfo probe;
        UseV2c(probe, PEER_REC_COMPLETED_ADDR, "tplink_sg2008");
        TSNMPValue name;
        if (!probe.GetSimpleValue("1.3.6.1.2.1.1.5.0", name))
            GTEST_SKIP() << "the fixture serves no recordings";
    }

    // Ports with neighbour lines and VLAN names, as the same files give in process.
    struct TCase
    {
        const char* Host;
        const char* Community;
        std::size_t LLDPPorts, CDPPorts, VLANNames;
    };
    const TCase cases[] = {
        {PEER_REC_COMPLETED_ADDR, "aos7", 97, 0, 0},   // 203 neighbours, LLDP ports are bridge ports
        {PEER_REC_ADDR, "cisco-c3750", 0, 6, 278},     // 125 CDP rows on six ports
        {PEER_REC_COMPLETED_ADDR, "procurve", 7, 0, 29},
        {PEER_REC_ADDR, "hpe-procurve-516733-b21", 4, 4, 8},
        {PEER_REC_COMPLETED_ADDR, "ios_2960x", 0, 7, 6},
        {PEER_REC_ADDR, "dlink-des3200", 0, 0, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Community);
        TSNMPSwitchInfo info;
        UseV2c(info, c.Host, c.Community);
        AskEverything(info);
        ASSERT_NO_THROW(info.GetInfo(nullptr));
        ASSERT_TRUE(info.GetSuccess());
        std::set<std::int32_t> lldp, cdp;
        for (const auto& item : info.Items) {
            if (item->LLDP().Count() > 0)
                lldp.insert(item->IfIndex);
            if (item->CDP().Count() > 0)
                cdp.insert(item->IfIndex);
        }
        EXPECT_EQ(lldp.size(), c.LLDPPorts);
        EXPECT_EQ(cdp.size(), c.CDPPorts);
        EXPECT_EQ(info.VLANNames.size(), c.VLANNames);
    }
}
