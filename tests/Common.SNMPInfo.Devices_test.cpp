// The collectors on the simulated devices of tests/data/devices, read in-process
// (the same files snmpsim serves to the peer tests): the items of every port in the
// order the steps find them, and the router's pairs.
#include "Common.SNMPInfo.h"

#include "SNMPCanned.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Canned;

namespace {

// The trailing slash lets each test append a bare folder name such as "stack48" to reach that
// device's data files.
const std::string DevicesDir = std::string(VELTRANE_SOURCE_DIR) + "/tests/data/devices/";

// OUI (six hex digits) followed by a 24-bit serial, as the device generator builds them.
THWAddr M(const char* oui, std::uint32_t serial)
{
    // The OUI is parsed as base-16, so a string that is not hex throws from std::stoul. Each byte
    // cast keeps only the low 8 bits of its shift. For example, M(Dell, 0x000101) gives
    // 00-1A-A0-00-01-01.
    const auto prefix = static_cast<std::uint32_t>(std::stoul(oui, nullptr, 16));
    THWAddr mac;
    mac.SetValue(0, static_cast<std::uint8_t>(prefix >> 16));
    mac.SetValue(1, static_cast<std::uint8_t>(prefix >> 8));
    mac.SetValue(2, static_cast<std::uint8_t>(prefix));
    // Only the low 24 bits of serial reach the address; any higher bits are dropped by the byte
    // casts.
    mac.SetValue(3, static_cast<std::uint8_t>(serial >> 16));
    mac.SetValue(4, static_cast<std::uint8_t>(serial >> 8));
    mac.SetValue(5, static_cast<std::uint8_t>(serial));
    return mac;
}

// These are the six-hex-digit prefixes passed to M as its oui argument.
const char* Cisco = "00000C";
const char* Dell = "001AA0";
const char* Intel = "001B21";
const char* HP = "3CD92B";
const char* VMware = "005056";
const char* RPi = "B827EB";
const char* Polycom = "0004F2";
const char* Ubiquiti = "F09FC2";
const char* Apple = "A4C361";
const char* Realtek = "00E04C";
const char* Netgear = "2C3033";

using TGroups = std::vector<std::multiset<THWAddr>>;

// Every port's clients must come as these groups, in this order; inside a group the
// order is a hash table's and is not checked. A client-less item shows the zero MAC.
void ExpectPorts(const TSwitchInfoList& items, const std::map<std::int32_t, TGroups>& expected)
{
    // Items are grouped by IfIndex, and each port keeps its items in the order the collector
    // produced them. That order is what the expected groups are matched against.
    std::map<std::int32_t, std::vector<THWAddr>> ports;
    for (const auto& item : items)
        ports[item->IfIndex].push_back(item->ClientHW);
    // Each port's groups slice its item list one after another. For 10201, groups of sizes 3, 1
    // and 1 take positions [0,3), [3,4) and [4,5), and the port must then have exactly 5 items.
    for (const auto& [ifIndex, groups] : expected) {
        SCOPED_TRACE("ifIndex " + std::to_string(ifIndex));
        const auto found = ports.find(ifIndex);
        // An ASSERT failure returns from ExpectPorts, so the ports after a missing one are not
        // checked.
        ASSERT_NE(found, ports.end());
        std::size_t pos = 0;
        for (const auto& group : groups) {
            // The bounds are checked before the slice is built, so begin() plus pos plus the group
            // size can never pass end().
            ASSERT_LE(pos + group.size(), found->second.size());
            // Each slice is compared as a multiset. This ignores order inside a group but still
            // counts a repeated MAC twice.
            EXPECT_EQ(std::multiset<THWAddr>(found->second.begin() + static_cast<std::ptrdiff_t>(pos),
                                             found->second.begin() + static_cast<std::ptrdiff_t>(pos + group.size())),
                      group);
            pos += group.size();
        }
        // Once the last group is matched, no items may be left over on the port.
        EXPECT_EQ(pos, found->second.size());
    }
    // This collects the ports the collector reported that the expectation does not list. The
    // streamed message is only evaluated when the check fails, so *extra.begin() is read only on a
    // non-empty set and shows the smallest such ifIndex.
    std::set<std::int32_t> extra;
    for (const auto& [ifIndex, clients] : ports)
        if (!expected.contains(ifIndex))
            extra.insert(ifIndex);
    EXPECT_TRUE(extra.empty()) << "unexpected port " << *extra.begin();
}

// Returns the first matching item in list order. The thrown runtime_error fails the calling test.
// The reference stays usable only while the items list is not changed.
const TSwitchInfoItem& FirstItem(const TSwitchInfoList& items, std::int32_t ifIndex)
{
    for (const auto& item : items)
        if (item->IfIndex == ifIndex)
            return *item;
    throw std::runtime_error("no item for " + std::to_string(ifIndex));
}

// Each stack member has 24 ports, and its ifIndexes start 500 apart. Port 1 maps to 10101, port 24
// to 10124, port 25 to 10601 and port 48 to 10624.
std::int32_t StackIf(int port) { return 10101 + 500 * ((port - 1) / 24) + (port - 1) % 24; }

TEST(SimulatedDevices, Stack48WithPerVLANInstances)
{
    TDevice device = TDevice::FromFolder(DevicesDir + "stack48");
    // There are three VLAN contexts, matching the three "MIB for VLAN" steps expected at the end.
    ASSERT_EQ(device.VLANs.size(), 3u);
    TCollector<TSNMPSwitchInfo> sw(device);
    // Names are set before GetInfo; VLAN 1 has a name but gets no per-VLAN step of its own.
    sw.VLANNames = {{1, "default"}, {10, "data"}, {20, "voice"}, {30, "printers"}};
    std::vector<std::string> steps;
    // Only the step name is recorded, in call order, so the expectation below checks the exact
    // sequence.
    sw.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };
    sw.GetInfo(nullptr);

    const THWAddr none = THWAddr::Zero;
    // The core's MACs land on uplink 10201 as three groups. The first comes from the default
    // bridge walk, then one group each from the VLAN 10 and VLAN 20 walks, in the order of their
    // steps.
    const THWAddr core = M(Cisco, 0x0a0001), core10 = M(Cisco, 0x0a000a), core20 = M(Cisco, 0x0a0014);
    std::map<std::int32_t, TGroups> expected = {
        {StackIf(1), {{M(Dell, 0x000101)}, {M(Polycom, 0x000101)}}},
        {StackIf(2), {{M(RPi, 0x000201), M(RPi, 0x000202), M(Netgear, 0x000203)}}},
        {StackIf(3), {{M(Intel, 0x000301)}, {M(Polycom, 0x000301)}}},
        {StackIf(4), {{M(Intel, 0x000401)}}},                 // 802.1X
        {StackIf(5), {{M(HP, 0x000501)}}},
        {StackIf(6), {{M(Cisco, 0x5e0601)}}},                 // VLAN 20 fills the client-less item
        {StackIf(7), {{M(VMware, 0x000701), M(VMware, 0x000702)}}},
        {StackIf(8), {{M(HP, 0x000801)}}},                    // port security
        {StackIf(9), {{M(Intel, 0x000901)}}},
        {StackIf(10), {{M(Apple, 0x001001)}}},
        {StackIf(11), {{M(Realtek, 0x001101)}}},
        {StackIf(12), {{none}}},                              // broadcast in the FDB
        {StackIf(13), {{M(Dell, 0x001301), M(Dell, 0x001302)}}},
        {StackIf(14), {{M(Intel, 0x001401)}}},
        {StackIf(15), {{M(HP, 0x001501)}}},
        {StackIf(16), {{M(Apple, 0x001601)}}},
        {StackIf(17), {{M(Apple, 0x001701)}}},                // authentication session
        {StackIf(25), {{M(Dell, 0x002501)}}},
        {StackIf(27), {{M(Dell, 0x002701)}}},
        {10201, {{core, M(Dell, 0x00f001), M(Dell, 0x00f002)}, {core10}, {core20}}},
        {10701, {{none}}},
        {1, {{core, M(Dell, 0x00aa01)}}},                     // the switch's ARP table on Vlan1
    };
    // Every other Ethernet port that is present, whatever its state, without clients;
    // 23, 24, 47 and 48 are empty slots.
    for (int port : {18, 19, 20, 21, 22, 26})
        expected[StackIf(port)] = {{none}};
    // Ports 28 to 46 are members 2's ports 4 to 22, that is ifIndexes 10604 to 10622.
    for (int port = 28; port <= 46; ++port)
        expected[StackIf(port)] = {{none}};
    // Because ExpectPorts also fails on any unlisted port, this map has to name every port that
    // yields an item.
    ExpectPorts(sw.Items, expected);

    const TSwitchInfoItem& p1 = FirstItem(sw.Items, StackIf(1));
    EXPECT_EQ(p1.IfDescr, "GigabitEthernet1/0/1");
    EXPECT_EQ(p1.IfAlias, "Office 1.01");
    EXPECT_EQ(p1.IfSpeed, 1000000000);
    EXPECT_EQ(FirstItem(sw.Items, StackIf(20)).IfSpeed, 0);   // ifHighSpeed 0 wins
    // The value 10000000000 does not fit in 32 bits, so the check passes only if IfSpeed can hold
    // more than 32 bits.
    EXPECT_EQ(FirstItem(sw.Items, 10201).IfSpeed, 10000000000);
    EXPECT_EQ(FirstItem(sw.Items, 10201).IfAlias, "Uplink to core-sw1");
    EXPECT_EQ(FirstItem(sw.Items, StackIf(3)).InErrors, 17u);
    EXPECT_EQ(FirstItem(sw.Items, StackIf(7)).OutDiscards, 1234u);
    EXPECT_EQ(FirstItem(sw.Items, StackIf(9)).InDiscards, 5u);
    EXPECT_EQ(FirstItem(sw.Items, StackIf(9)).OutErrors, 2u);
    // In IF-MIB terms, 2 means down for both the administrative and the operational status.
    EXPECT_EQ(FirstItem(sw.Items, StackIf(45)).IfAdminStatus, 2);
    EXPECT_EQ(FirstItem(sw.Items, StackIf(45)).IfOperStatus, 2);

    EXPECT_EQ(steps, (std::vector<std::string>{
                         "interfaces", "bridges", "EAPOL info", "L3 info", "sessions", "port security",
                         "remaining ports", "duplex state", "LLDP info", "CDP info", "VLAN membership",
                         "trunk VLANs", "indexed MIBs", "MIB for VLAN 10", "MIB for VLAN 20", "MIB for VLAN 30"}));
    EXPECT_EQ(sw.AuthInfo.VLAN, 0);
    // Walks records each walk as a (context VLAN, OID) pair. rfind at position 0 is a prefix test,
    // so any walk in a VLAN context must stay under the BRIDGE-MIB subtree 1.3.6.1.2.1.17.
    for (const auto& [vlan, oid] : device.Walks)
        EXPECT_TRUE(vlan == 0 || oid.rfind("1.3.6.1.2.1.17.", 0) == 0) << vlan << " " << oid;
}

TEST(SimulatedDevices, QBridgeOnlySwitch)
{
    TDevice device = TDevice::FromFolder(DevicesDir + "qbridge10");
    TCollector<TSNMPSwitchInfo> sw(device);
    sw.GetInfo(nullptr);
    const THWAddr none = THWAddr::Zero;
    // Each port here gets a single group, because this device has no per-VLAN walks that append
    // further groups.
    ExpectPorts(sw.Items, {
                              {1001, {{M(Intel, 0x100101)}}},
                              {1002, {{M(Dell, 0x100201), M(Dell, 0x100202)}}},
                              {1003, {{M(Apple, 0x100301)}}},
                              {1004, {{none}}},
                              {1005, {{M(HP, 0x100501)}}},
                              {1006, {{none}}},
                              {1007, {{none}}},
                              {1008, {{M(Ubiquiti, 0x100801)}}},
                              {1009, {{M(Cisco, 0x0a0003)}}},
                          });
}

TEST(SimulatedDevices, RouterPairsFromAllThreeTables)
{
    TDevice device = TDevice::FromFolder(DevicesDir + "router");
    TCollector<TSNMPRouterInfo> router(device);
    router.GetInfo(nullptr);

    using TPair = std::pair<std::string, std::string>;
    // Both the MAC and the IP go through their GetAsString, so pairs compare textually in the same
    // form the collector's items are rendered in. The same lambda handles IPv4 and IPv6 text.
    const auto pair = [](const THWAddr& mac, const char* ip) { return TPair(mac.GetAsString(), TIPAddr(ip).GetAsString()); };
    // ipNetToPhysicalTable, then atTable, then ipNetToMediaTable: the first table's
    // pairs come first, and pairs already seen are not added again.
    const std::set<TPair> physical = {
        pair(M(Dell, 0x000101), "10.0.1.11"), pair(M(RPi, 0x000201), "10.0.1.21"),
        pair(M(RPi, 0x000202), "10.0.1.22"), pair(M(Intel, 0x000301), "10.0.1.31"),
        pair(M(HP, 0x000501), "10.0.1.51"), pair(M(VMware, 0x000701), "10.0.1.71"),
        pair(M(VMware, 0x000702), "10.0.1.72"), pair(M(Intel, 0x000901), "10.0.1.91"),
        pair(M(Apple, 0x001001), "10.0.1.101"), pair(M(Dell, 0x00aa01), "10.0.1.250"),
        pair(THWAddr::Zero, "10.0.1.99"),   // incomplete entry: the zero MAC
        pair(M(Dell, 0x001301), "10.0.10.131"), pair(M(Dell, 0x001302), "10.0.10.132"),
        pair(M(Intel, 0x001401), "10.0.10.141"), pair(M(Polycom, 0x000101), "10.0.20.11"),
        pair(M(Polycom, 0x000301), "10.0.20.31"), pair(M(Cisco, 0x5e0601), "10.0.20.51"),
        pair(M(Intel, 0x100101), "10.0.5.11"), pair(M(Dell, 0x100201), "10.0.5.21"),
        pair(M(Apple, 0x100301), "10.0.5.31"), pair(M(HP, 0x000501), "2001:db8:1::51"),
        pair(M(HP, 0x000501), "fe80::3ed9:2bff:fe00:501"), pair(M(Dell, 0x000101), "2001:db8:1::11"),
    };
    const std::set<TPair> at = {pair(M(Realtek, 0x001101), "10.0.1.111"), pair(M(Dell, 0x002501), "10.0.1.251")};
    const std::set<TPair> media = {pair(M(Realtek, 0x001101), "10.0.1.112"), pair(M(Dell, 0x002701), "10.0.1.27"),
                                   pair(M(Apple, 0x001601), "10.0.10.161"), pair(M(Ubiquiti, 0x100801), "10.0.5.81")};
    std::vector<TPair> got;
    for (const TRouterInfoItem& item : router.Items)
        got.emplace_back(item.HWAddr.GetAsString(), item.IPAddr.GetAsString());
    // The expected total is 23 + 2 + 4 = 29 pairs, with no pair repeated across the three tables.
    ASSERT_EQ(got.size(), physical.size() + at.size() + media.size());
    // The offsets 23 and 25 are the running sizes of physical and physical plus at. Comparing each
    // slice as a set checks which table a pair came from, but not the order within that table.
    EXPECT_EQ(std::set<TPair>(got.begin(), got.begin() + 23), physical);
    EXPECT_EQ(std::set<TPair>(got.begin() + 23, got.begin() + 25), at);
    EXPECT_EQ(std::set<TPair>(got.begin() + 25, got.end()), media);
}

TEST(SimulatedDevices, DeviceDescriptionOfTheStack)
{
    TDevice device = TDevice::FromFolder(DevicesDir + "stack48");
    TCollector<TSNMPExtraDeviceInfo> info(device);
    info.GetInfo(nullptr);
    EXPECT_TRUE(info.GetSuccess());
    EXPECT_EQ(info.Name.GetAsString(), "sim-stack48");
    EXPECT_EQ(info.Location.GetAsString(), "Lab rack 3");
    // The count is checked first, because the sets below collapse repeated names or serials.
    ASSERT_EQ(info.PhysicalItems.size(), 2u);
    std::set<std::string> names, serials;
    for (const auto& item : info.PhysicalItems) {
        names.insert(item->PhysicalName);
        serials.insert(item->SerialNum);
        EXPECT_EQ(item->ModelName, "SIM-24P");
    }
    // Set comparison checks only the distinct values; the number of items was fixed by the earlier
    // ASSERT_EQ.
    EXPECT_EQ(names, (std::set<std::string>{"Switch 1", "Switch 2"}));
    EXPECT_EQ(serials, (std::set<std::string>{"FOC1111X0AA", ""}));
}

} // namespace
