// The switch collector's optional steps against in-process canned agents: duplex,
// VLAN names and membership, limited trunks, LLDP and CDP neighbours, and the
// recordings of real devices when their folder is there.
#include "Common.SNMPInfo.h"

#include "Common.Debug.h"
#include "Common.Reporting.h"
#include "Common.SNMPObjects.h"
#include "SNMPCanned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace Canned;
using namespace SNMPObjects;

namespace {

// Tests the switch collector against canned SNMP agents held in memory. Helpers fill a TDevice
// with interface, bridge port, forwarding and trunk rows. TSwitch binds a
// TCollector<TSNMPSwitchInfo> to that device, turns on the duplex, VLAN, LLDP and CDP queries, and
// reads back the items of an ifIndex and which table OIDs were walked. Most tests fill D, call Run
// once and then check the duplex, VLANs, trunk VLANs and neighbour lines of the items, or check
// that a table was never walked. The last test collects recorded devices from a folder and
// compares per-file counts of ports and VLAN names.
const std::string IfEntry = std::string(IfTable::OID) + ".";
// Like IfEntry, each prefix is a table OID with a trailing dot, so a column number and a row index
// can be appended; IfEntry + "2." + "5" names column 2 of row 5.
const std::string BaseEntry = std::string(BasePortTable::OID) + ".";
const std::string FdbEntry = std::string(TpFdbTable::OID) + ".";
const std::string Dot3Entry = std::string(Dot3StatsTable::OID) + ".";
const std::string RcPortEntry = std::string(RcPortTable::OID) + ".";
const std::string VtpVlanEntry = std::string(VtpVlanTable::OID) + ".";
const std::string VmEntry = std::string(VmMembershipTable::OID) + ".";
const std::string TrunkEntry = std::string(VlanTrunkPortTable::OID) + ".";
const std::string QStaticEntry = std::string(VlanStaticTable::OID) + ".";
const std::string QCurrentEntry = std::string(VlanCurrentTable::OID) + ".";
const std::string LLDPEntry = std::string(LldpRemTable::OID) + ".";
const std::string CDPEntry = std::string(CdpCacheTable::OID) + ".";

// Each int becomes one char of the result, so embedded zero bytes survive; the tests use this for
// octet strings such as MACs, port bitmaps and addresses.
std::string Hex(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// The first three bytes are fixed and the last three are the low 24 bits of n, high byte first; n
// = 1 gives 00 1B 21 00 00 01, so every n below 2^24 gives a different MAC.
std::string MacBytes(std::uint32_t n) { return Hex({0x00, 0x1B, 0x21, int(n >> 16) & 0xFF, int(n >> 8) & 0xFF, int(n) & 0xFF}); }

// Writes each byte as a decimal arc and joins the arcs with dots, which turns a MAC into a
// forwarding-table row index; 00 1B 21 00 00 01 becomes "0.27.33.0.0.1".
std::string MacArcs(const std::string& mac)
{
    std::string s;
    for (unsigned char b : mac)
        s += (s.empty() ? "" : ".") + std::to_string(b);
    return s;
}

// Writes six columns of the interface row for ifIndex with the description "port n", and column 8
// takes oper, so a test can change that one value per port.
void AddIf(TDevice& d, std::int32_t ifIndex, std::int32_t oper = 1)
{
    const std::string n = std::to_string(ifIndex);
    d.Int(IfEntry + "1." + n, ifIndex);
    d.Str(IfEntry + "2." + n, "port " + n);
    d.Int(IfEntry + "3." + n, 6);
    d.Add(IfEntry + "5." + n, svkGauge, "1000000000");
    d.Int(IfEntry + "7." + n, 1);
    d.Int(IfEntry + "8." + n, oper);
}

// Bridge port to ifIndex, and clients learned on a bridge port.
void AddBasePort(TDevice& d, std::int32_t port, std::int32_t ifIndex)
{
    // Column 1 holds the bridge port number and column 2 its ifIndex; the VLAN and LLDP tests
    // below rely on bridge port numbers being turned into interfaces through these rows.
    d.Int(BaseEntry + "1." + std::to_string(port), port);
    d.Int(BaseEntry + "2." + std::to_string(port), ifIndex);
}

// One forwarding-table row per client, indexed by the MAC's arcs. The tests below expect one item
// per client on a port, which is why a port with three clients yields three items.
void AddClient(TDevice& d, std::uint32_t n, std::int32_t port)
{
    const std::string mac = MacBytes(n);
    d.Str(FdbEntry + "1." + MacArcs(mac), mac);
    d.Int(FdbEntry + "2." + MacArcs(mac), port);
    d.Int(FdbEntry + "3." + MacArcs(mac), 3);
}

// Four trunk maps (or fewer) with the listed VLANs set.
std::vector<std::string> TrunkMaps(const std::vector<int>& vlans, int maps = 4)
{
    // 512 bytes give 4096 bits, one for each VLAN id from 0 to 4095, all clear to begin with.
    std::string bits(512, '\0');
    // VLAN v sets bit 0x80 >> (v % 8) of byte v / 8, with the highest bit first; VLAN 10 sets mask
    // 0x20 in byte 1, and VLAN 2047 sets mask 0x01 in byte 255.
    for (int v : vlans)
        bits[static_cast<std::size_t>(v / 8)] = static_cast<char>(bits[static_cast<std::size_t>(v / 8)] | (0x80 >> (v % 8)));
    std::vector<std::string> result;
    // Each map is 128 bytes, which is 1024 VLANs, so map i covers VLANs 1024*i to 1024*i+1023.
    // With maps below 4, the later maps are never written and the device has no value in their
    // columns.
    for (int i = 0; i < maps; ++i)
        result.push_back(bits.substr(static_cast<std::size_t>(128 * i), 128));
    return result;
}

void AddTrunk(TDevice& d, std::int32_t ifIndex, const std::vector<std::string>& maps, bool skipFirst = false)
{
    // Map i goes into column columns[i], so the first map lands in column 4 and the rest in 17, 18
    // and 19. skipFirst leaves out column 4 only, which gives a trunk that lacks its first map.
    const char* columns[] = {"4.", "17.", "18.", "19."};
    for (std::size_t i = 0; i < maps.size(); ++i)
        if (!(skipFirst && i == 0))
            d.Str(TrunkEntry + columns[i] + std::to_string(ifIndex), maps[i]);
    d.Int(TrunkEntry + "5." + std::to_string(ifIndex), 1);
}

// Pairs a canned device with a collector bound to it. The constructor switches all four optional
// steps on, so a test that wants a step off clears its flag before Run.
struct TSwitch
{
    TDevice D;
    TCollector<TSNMPSwitchInfo> S{D};

    TSwitch()
    {
        S.QueryDuplex = S.QueryVLANs = S.QueryLLDP = S.QueryCDP = true;
    }
    void Run() { S.GetInfo(nullptr); }
    // Collects every item of ifIndex in collection order; a port with several learned clients
    // gives several items, the others give one.
    std::vector<const TSwitchInfoItem*> ItemsOf(std::int32_t ifIndex) const
    {
        std::vector<const TSwitchInfoItem*> items;
        for (const auto& item : S.Items)
            if (item->IfIndex == ifIndex)
                items.push_back(item.get());
        return items;
    }
    // Throws instead of returning a dangling reference, so asking for a port that produced no item
    // fails the test with a message rather than crashing it.
    const TSwitchInfoItem& ItemOf(std::int32_t ifIndex) const
    {
        const auto items = ItemsOf(ifIndex);
        if (items.empty())
            throw std::runtime_error("no item of " + std::to_string(ifIndex));
        return *items.front();
    }
    // D.Walks records a VLAN context and a base OID for each walk the collector made; any context
    // counts here, so this answers whether the table was asked at all.
    bool Walked(std::string_view baseOID) const
    {
        for (const auto& [vlan, oid] : D.Walks)
            if (oid == baseOID)
                return true;
        return false;
    }
};

std::vector<std::string> Lines(const TNeighInfo& info) { return info.Lines(); }

// Ports 1..n on bridge ports 1..n; port 1 has three clients.
void AddPorts(TDevice& d, std::int32_t first, std::int32_t count)
{
    // Interfaces first to first+count-1 sit on bridge ports 1 to count, and all three clients are
    // learned on bridge port 1, so interface first gets three items. The tests read a single item
    // for each of the other ports.
    for (std::int32_t i = 0; i < count; ++i) {
        AddIf(d, first + i);
        AddBasePort(d, i + 1, first + i);
    }
    for (std::uint32_t n = 1; n <= 3; ++n)
        AddClient(d, n, 1);
}

} // namespace

TEST(SwitchDuplex, StandardTableSetsKnownValuesAndOneMatchKeepsTheVendorTableAway)
{
    // Ports 1 to 4 have standard rows, and the row for 99 matches no port.
    TSwitch s;
    AddPorts(s.D, 1, 6);
    // port 1 full (three clients), 2 half, 3 unknown, 4 a value outside the set, 5 and 6 no row
    for (auto [ifIndex, duplex] : {std::pair{1, 3}, {2, 2}, {3, 1}, {4, 7}, {99, 3}}) {
        s.D.Int(Dot3Entry + "1." + std::to_string(ifIndex), ifIndex);
        s.D.Int(Dot3Entry + "19." + std::to_string(ifIndex), duplex);
    }
    // Port 5 has a vendor row, but standard rows matched other ports, so the vendor table must
    // stay unasked and port 5 must read 0.
    s.D.Int(RcPortEntry + "1.5", 5);
    s.D.Int(RcPortEntry + "13.5", 2);
    s.Run();

    ASSERT_EQ(s.ItemsOf(1).size(), 3u);
    for (const TSwitchInfoItem* item : s.ItemsOf(1))
        EXPECT_EQ(item->Duplex(), 3);
    EXPECT_EQ(s.ItemOf(2).Duplex(), 2);
    EXPECT_EQ(s.ItemOf(3).Duplex(), 1);
    // A value outside the known set reads 0, the same as having no row at all.
    EXPECT_EQ(s.ItemOf(4).Duplex(), 0);
    EXPECT_EQ(s.ItemOf(5).Duplex(), 0);
    EXPECT_EQ(s.ItemOf(6).Duplex(), 0);
    EXPECT_FALSE(s.Walked(RcPortTable::OID));
}

TEST(SwitchDuplex, VendorTableWhenNoStandardRowMatchesAPort)
{
    // The standard table answers, but only with a row for 77, so no port matches and the collector
    // must fall back to the vendor table.
    TSwitch s;
    AddPorts(s.D, 1, 4);
    s.D.Int(Dot3Entry + "1.77", 77);   // a row, but for no port of ours
    s.D.Int(Dot3Entry + "19.77", 3);
    for (auto [ifIndex, duplex] : {std::pair{1, 1}, {2, 2}, {3, 3}}) {
        s.D.Int(RcPortEntry + "1." + std::to_string(ifIndex), ifIndex);
        s.D.Int(RcPortEntry + "13." + std::to_string(ifIndex), duplex);
    }
    s.Run();
    // The vendor values are not copied as they are: vendor 1 reads 2, vendor 2 reads 3, and vendor
    // 3 reads 0, as the expectations here show.
    for (const TSwitchInfoItem* item : s.ItemsOf(1))
        EXPECT_EQ(item->Duplex(), 2);
    EXPECT_EQ(s.ItemOf(2).Duplex(), 3);
    EXPECT_EQ(s.ItemOf(3).Duplex(), 0);
    EXPECT_EQ(s.ItemOf(4).Duplex(), 0);
}

TEST(SwitchDuplex, NothingAskedWhenSwitchedOff)
{
    TSwitch s;
    // With every optional step off, none of the nine tables below may be walked.
    s.S.QueryDuplex = s.S.QueryVLANs = s.S.QueryLLDP = s.S.QueryCDP = false;
    AddPorts(s.D, 1, 2);
    s.Run();
    for (const std::string_view oid : {Dot3StatsTable::OID, RcPortTable::OID, VtpVlanTable::OID,
                            VlanStaticTable::OID, VmMembershipTable::OID, VlanCurrentTable::OID,
                            VlanTrunkPortTable::OID, LldpRemTable::OID, CdpCacheTable::OID}) {
        SCOPED_TRACE(oid);
        EXPECT_FALSE(s.Walked(oid));
    }
    // No step ran, so the item has no PortFacts record at all; its accessors must still answer, as
    // the item tests in the other file check.
    EXPECT_EQ(s.ItemOf(1).PortFacts, nullptr);
}

TEST(SwitchVLANs, VTPNamesAndMembershipWithDefaultForUnnamedIds)
{
    TSwitch s;
    // The names are read from the "4.1." column in context 1, membership comes from column 2
    // indexed by ifIndex, and the row for 10199 matches no interface and is dropped.
    AddPorts(s.D, 10101, 4);
    for (auto [vlan, name] : {std::pair{1, "default"}, {10, "data"}, {30, "printers"}}) {
        s.D.Int(VtpVlanEntry + "2.1." + std::to_string(vlan), 1);
        s.D.Str(VtpVlanEntry + "4.1." + std::to_string(vlan), name);
    }
    for (auto [ifIndex, vlan] : {std::pair{10101, 10}, {10102, 1}, {10103, 20}, {10199, 10}})
        s.D.Int(VmEntry + "2." + std::to_string(ifIndex), vlan);
    // the standard tables are not asked when the vendor ones answer
    s.D.Str(QStaticEntry + "1.10", "other");
    s.Run();

    EXPECT_EQ(s.S.VLANNames, (TVLANList{{1, "default"}, {10, "data"}, {30, "printers"}}));
    EXPECT_FALSE(s.Walked(VlanStaticTable::OID));
    EXPECT_FALSE(s.Walked(VlanCurrentTable::OID));
    const auto uplink = s.ItemsOf(10101);
    ASSERT_EQ(uplink.size(), 3u);
    for (const TSwitchInfoItem* item : uplink) {
        EXPECT_EQ(StringOfVLANs(item->VLANs()), "10 [data]");
        // one record for the port, not one per client
        EXPECT_EQ(item->PortFacts, uplink.front()->PortFacts);
    }
    EXPECT_EQ(StringOfVLANs(s.ItemOf(10102).VLANs()), "1 [default]");
    // VLAN 20 has no name row, so it takes the name "Default", which is distinct from VLAN 1's own
    // name "default".
    EXPECT_EQ(StringOfVLANs(s.ItemOf(10103).VLANs()), "20 [Default]");
    EXPECT_TRUE(s.ItemOf(10104).VLANs().empty());
    EXPECT_TRUE(s.ItemOf(10101).TrunkVLANs().empty());

    // the names drive the per-VLAN bridge walks: 10 and 30, not 1
    std::set<std::int32_t> bridged;
    // Only walks made in a VLAN context other than 0 are collected; each of these is a bridge walk
    // made for one VLAN.
    for (const auto& [vlan, oid] : s.D.Walks)
        if (vlan != 0)
            bridged.insert(vlan);
    EXPECT_EQ(bridged, (std::set<std::int32_t>{10, 30}));
}

TEST(SwitchVLANs, QBridgeEgressListsCountBridgePorts)
{
    TSwitch s;
    // interfaces 1001..1006 on bridge ports 1..6; interface 8 has no bridge port
    AddPorts(s.D, 1001, 6);
    AddIf(s.D, 8);
    s.D.Str(QStaticEntry + "1.1", "default");
    s.D.Str(QStaticEntry + "1.30", "cameras");
    // This key has two index arcs after the column, so it is not a VLAN id, and the expected names
    // below leave it out.
    s.D.Str(QStaticEntry + "1.1.5", "not a VLAN key");
    // The index after the column is "0." followed by the VLAN id.
    s.D.Str(QCurrentEntry + "4.0.30", Hex({0x60}));         // bridge ports 2 and 3
    s.D.Str(QCurrentEntry + "4.0.1", Hex({0x88, 0x01}));    // ports 1 and 5, and 16 (none)
    s.D.Str(QCurrentEntry + "4.0.40", Hex({0x01}));         // port 8: no bridge port, taken as ifIndex 8
    s.D.Str(QCurrentEntry + "4.0.4294967295", Hex({0xFF})); // not a VLAN id: passed over
    s.Run();

    EXPECT_EQ(s.S.VLANNames, (TVLANList{{1, "default"}, {30, "cameras"}}));
    EXPECT_EQ(StringOfVLANs(s.ItemOf(1001).VLANs()), "1 [default]");
    EXPECT_EQ(StringOfVLANs(s.ItemOf(1002).VLANs()), "30 [cameras]");
    EXPECT_EQ(StringOfVLANs(s.ItemOf(1003).VLANs()), "30 [cameras]");
    EXPECT_TRUE(s.ItemOf(1004).VLANs().empty());
    EXPECT_EQ(StringOfVLANs(s.ItemOf(1005).VLANs()), "1 [default]");
    // VLAN 40 has no name row, so it reads "Default".
    EXPECT_EQ(StringOfVLANs(s.ItemOf(8).VLANs()), "40 [Default]");
}

TEST(SwitchVLANs, ABadValueCostsOnlyItsOwnRow)
{
    TSwitch s;
    AddPorts(s.D, 1, 3);
    // Rows that cannot be read should be skipped one at a time, and must not cost the rest of
    // their table.
    s.D.Int(VtpVlanEntry + "4.1.10", 10);         // an integer where a name belongs is still text
    s.D.Int(VmEntry + "2.1", 10);
    s.D.Str(VmEntry + "2.2", "ten");              // not an integer: port 2 has no membership
    AddTrunk(s.D, 3, TrunkMaps({1, 10}));
    s.D.Str(TrunkEntry + "4.99", "x");
    s.D.Str(TrunkEntry + "1.99", "not an ifIndex"); // that row goes, port 3's stays
    // The log only grows, so whatever this run writes is the part after the old length.
    const std::string before = DebugFile().GetMessages();
    s.Run();
    const std::string log = DebugFile().GetMessages().substr(before.size());

    EXPECT_NE(log.find("Skipped the value of " + VmEntry + "2.2: "), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped the value of " + TrunkEntry + "1.99: "), std::string::npos) << log;
    // A skipped value must not turn into a failed table read.
    EXPECT_EQ(log.find("Error getting"), std::string::npos) << log;
    // The integer 10 stored as a name is read as the text "10".
    EXPECT_EQ(s.S.VLANNames, (TVLANList{{10, "10"}}));
    EXPECT_EQ(s.ItemOf(1).VLANs(), (TVLANList{{10, "10"}}));
    EXPECT_TRUE(s.ItemOf(2).VLANs().empty());
    // Port 3's trunk row survives the bad rows for 99 in the same table.
    EXPECT_TRUE(s.ItemOf(3).TrunkVLANs().contains(10));
    // the collection went on to the last step
    EXPECT_TRUE(s.Walked(VlanTrunkPortTable::OID));
    EXPECT_NE(s.S.Items.size(), 0u);
}

TEST(SwitchTrunks, LimitedTrunksListTheirVLANs)
{
    // Ids 0 to 4095 in order, so the slices below cut them by position; for example, all.begin() +
    // 1 to all.end() - 1 drops only 0 and 4095.
    std::vector<int> all;
    for (int v = 0; v < 4096; ++v)
        all.push_back(v);
    std::vector<int> allButReserved(all.begin() + 1, all.end() - 1);
    std::vector<int> firstMapAll(all.begin(), all.begin() + 1024);
    std::vector<int> firstMapBut1023(all.begin() + 1, all.begin() + 1023);
    std::vector<int> firstMapBut7 = firstMapAll;
    firstMapBut7.erase(firstMapBut7.begin() + 7);

    struct TCase
    {
        const char* Name;
        std::vector<std::string> Maps;
        bool SkipFirst;
        std::string Expected;   // TrunkVLANs as text; empty: none
        std::size_t Count;
    };
    // A count of 0 with no text means that every usable VLAN is allowed, which is reported as no
    // list. The names of VLANs 1 and 10 come from the name rows written in the loop, and 2047 has
    // no name row.
    const TCase cases[] = {
        {"every VLAN", TrunkMaps(all), false, "", 0},
        {"every VLAN, reserved ones clear", TrunkMaps(allButReserved), false, "", 0},
        {"VLANs 1 and 10, reserved ones set", TrunkMaps({0, 1, 10, 4095}), false, "1 [default], 10 [data]", 2},
        {"only the first map, all of it", TrunkMaps(firstMapAll, 1), false, "", 0},
        // the last bit of a shorter run of maps is VLAN 1023, a VLAN like any other
        {"only the first map, 1023 clear", TrunkMaps(firstMapBut1023, 1), false, "", 1022},
        {"only the first map, 7 clear", TrunkMaps(firstMapBut7, 1), false, "", 1022},
        {"two maps, VLAN 2047", TrunkMaps({2047}, 2), false, "2047 [Default]", 1},
        {"no first map", TrunkMaps({1, 10}), true, "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSwitch s;
        AddPorts(s.D, 1, 2);
        s.D.Str(VtpVlanEntry + "4.1.1", "default");
        s.D.Str(VtpVlanEntry + "4.1.10", "data");
        AddTrunk(s.D, 1, c.Maps, c.SkipFirst);
        s.Run();
        const auto items = s.ItemsOf(1);
        ASSERT_EQ(items.size(), 3u);
        for (const TSwitchInfoItem* item : items) {
            EXPECT_EQ(item->TrunkVLANs().size(), c.Count);
            if (!c.Expected.empty()) {
                EXPECT_EQ(StringOfVLANs(item->TrunkVLANs()), c.Expected);
            }
            EXPECT_FALSE(item->TrunkVLANs().contains(0));
            EXPECT_FALSE(item->TrunkVLANs().contains(4095));
        }
        if (c.Count == 1022) {
            // Only the "7 clear" case keeps VLAN 1023; the "1023 clear" case must not list it.
            EXPECT_EQ(items.front()->TrunkVLANs().contains(1023), std::string(c.Name).ends_with("7 clear"));
        }
        // Port 2 has no trunk row, so it has no trunk list.
        EXPECT_TRUE(s.ItemOf(2).TrunkVLANs().empty());
    }
}

TEST(SwitchLLDP, LinesBySubtypeInOrder)
{
    const std::string mac = Hex({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    const std::string portMac = Hex({0x00, 0x00, 0x0C, 0x0D, 0x00, 0x02});
    const std::string netAddr = Hex({0x01, 10, 0, 20, 51});
    struct TRow
    {
        std::int32_t ChassisType;
        std::string Chassis;
        std::int32_t PortType;
        std::string Port;
        std::string Name, Descr, Caps;
        std::vector<std::string> Lines;
        bool NeighborHW;
    };
    // Expected lines are in order: chassis id, port id, system name, system description,
    // capabilities. In row 1 the chassis id equals the system name, so it is listed once. Only row
    // 1 expects NeighborHW: a MAC given as the port id fills it, while row 0's chassis MAC does
    // not. The last row has two-byte values where MACs belong and no other columns, so it gives no
    // lines.
    const TRow rows[] = {
        {4, mac, 5, "Gi0/1", "sw1", "", Hex({0x28, 0x00}), {"00-11-22-33-44-55", "Gi0/1", "sw1", "Router/Bridge"}, false},
        {7, "dist-2", 3, portMac, "dist-2", "distribution", Hex({0x20}),
         {"dist-2", "00-00-0C-0D-00-02", "distribution", "Bridge"}, true},
        {5, netAddr, 7, "1", "phone", "IP phone", Hex({0x24, 0x00}), {"10.0.20.51", "1", "phone", "IP phone", "Phone/Bridge"}, false},
        {6, "eth0", 1, "uplink", "", "", Hex({0x10, 0x00}), {"eth0", "uplink", "Wireless-AP"}, false},
        {2, "LAB-AP", 2, Hex({0x01}), "LAB-AP", "", Hex({0x00, 0x00}), {"LAB-AP"}, false},
        {1, Hex({0x01}), 4, Hex({0x02, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "", "", Hex({0x01}),
         {"fe80::1", "Station"}, false},
        {3, Hex({0x02}), 6, "circuit-7", "", "", Hex({0xFF}),
         {"circuit-7", "Station/Cable-Device/Phone/Router/Wireless-AP/Bridge/Repeater/Other"}, false},
        {4, Hex({0x00, 0x11}), 3, Hex({0x01, 0x02}), "", "", "", {}, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TRow& r = rows[i];
        SCOPED_TRACE(i);
        TSwitch s;
        AddPorts(s.D, 1, 5);
        // The middle arc is the local port, so bridge port 1 puts the neighbour on interface 1.
        const std::string key = "0.1.1";
        s.D.Int(LLDPEntry + "4." + key, r.ChassisType);
        s.D.Str(LLDPEntry + "5." + key, r.Chassis);
        s.D.Int(LLDPEntry + "6." + key, r.PortType);
        s.D.Str(LLDPEntry + "7." + key, r.Port);
        // Column 8 is written every time, yet no row's expected lines contain it.
        s.D.Str(LLDPEntry + "8." + key, "port description, not used");
        if (!r.Name.empty())
            s.D.Str(LLDPEntry + "9." + key, r.Name);
        if (!r.Descr.empty())
            s.D.Str(LLDPEntry + "10." + key, r.Descr);
        if (!r.Caps.empty())
            s.D.Str(LLDPEntry + "12." + key, r.Caps);
        s.Run();
        const auto items = s.ItemsOf(1);
        ASSERT_EQ(items.size(), 3u);
        for (const TSwitchInfoItem* item : items) {
            EXPECT_EQ(Lines(item->LLDP()), r.Lines);
            EXPECT_EQ(item->LLDP().NeighborHW, r.NeighborHW ? THWAddr(THWBytes{0x00, 0x00, 0x0C, 0x0D, 0x00, 0x02})
                                                            : THWAddr::Zero);
        }
        EXPECT_EQ(s.ItemOf(2).LLDP().Count(), 0);
    }
}

TEST(SwitchLLDP, KeysOfOtherShapesArePassedOverAndLinesAreUnique)
{
    TSwitch s;
    AddPorts(s.D, 1, 3);
    const auto neighbour = [&](const std::string& key, const std::string& name, const std::string& descr) {
        s.D.Int(LLDPEntry + "6." + key, 5);
        s.D.Str(LLDPEntry + "7." + key, "Te1/0/1");
        s.D.Str(LLDPEntry + "9." + key, name);
        s.D.Str(LLDPEntry + "10." + key, descr);
    };
    // Both neighbours are on local port 2 with the same port id, so "Te1/0/1" also appears only
    // once.
    neighbour("0.2.1", "core", "first");
    neighbour("0.2.2", "CORE", "second");      // same name but for case: one line
    // Keys with four or two arcs, or a local port out of range, must not attach a neighbour to any
    // port, and must not end the collection.
    neighbour("0.3.1.1", "four parts", "x");
    neighbour("5.3", "two parts", "x");
    neighbour("0.4294967295.1", "no port number", "x");
    s.Run();
    // rows come in no defined order: either spelling of the name, once
    const std::vector<std::string> lines = Lines(s.ItemOf(2).LLDP());
    const std::set<std::string> set(lines.begin(), lines.end());
    // Expected lines: the port id once, one spelling of the name, and the two descriptions.
    EXPECT_EQ(lines.size(), 4u) << s.ItemOf(2).LLDP().ToString();
    EXPECT_NE(set.contains("core"), set.contains("CORE"));
    for (const char* line : {"Te1/0/1", "first", "second"})
        EXPECT_TRUE(set.contains(line)) << line;
    EXPECT_EQ(s.ItemOf(3).LLDP().Count(), 0);
}

TEST(SwitchLLDP, LocalPortsAreBridgePorts)
{
    TSwitch s;
    AddPorts(s.D, 10101, 3);            // bridge ports 1..3
    AddIf(s.D, 10701);                  // no bridge port
    // Local port 2 is a bridge port and maps to 10102, while 10701 has no bridge port and is taken
    // as an ifIndex.
    for (auto [key, name] : {std::pair{"0.2.1", "on bridge port 2"}, {"0.10701.1", "on ifIndex 10701"}}) {
        s.D.Str(LLDPEntry + "9." + key, name);
    }
    s.Run();
    EXPECT_EQ(s.ItemOf(10102).LLDP().ToString(), "on bridge port 2");
    EXPECT_EQ(s.ItemOf(10701).LLDP().ToString(), "on ifIndex 10701");
    // Bridge port 1 received no neighbour, so interface 10101 has no lines.
    EXPECT_EQ(s.ItemOf(10101).LLDP().Count(), 0);
}

TEST(SwitchCDP, LinesCapabilitiesAndAddresses)
{
    struct TRow
    {
        const char* Name;
        std::string Key;
        std::string Caps;
        std::int32_t AddressType;
        std::string Address;
        std::string Location;
        std::vector<std::string> Lines;
        TSNMPValueKind AddressKind = svkOctetString;
    };
    // These four lines open every row's expectation in this order: device id, port, platform and
    // name. The tail, when present, follows as capabilities, address and location.
    const std::vector<std::string> head = {"core-sw1.example.net", "Te1/0/1", "cisco WS-C4500X", "core-sw1"};
    const auto with = [&](std::initializer_list<std::string> tail) {
        std::vector<std::string> lines = head;
        lines.insert(lines.end(), tail);
        return lines;
    };
    // A four-byte address of type 1 is written in dotted form, a 16-byte one in IPv6 form, and an
    // all-zero one is left out. An address already given as text is kept. A three-byte capability
    // value gives no capabilities line. An address of type 2, or one that is not an octet string,
    // gives no address line.
    const TRow rows[] = {
        {"IPv4", "1.3", Hex({0, 0, 0, 0x29}), 1, Hex({10, 0, 0, 1}), "", with({"Router/Switch/IGMP", "10.0.0.1"})},
        {"zero address", "1.3", Hex({0, 0, 0x04, 0x90}), 1, Hex({0, 0, 0, 0}), "Building B",
         with({"Host/VoIP-Phone/Two-port-Relay", "Building B"})},
        {"IPv6", "1.7", Hex({0, 0, 0, 0x10}), 1,
         Hex({0x20, 0x01, 0x0d, 0xb8, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x51}), "", with({"Host", "2001:db8:20::51"})},
        {"address as text", "1.1", Hex({0, 0, 0x08}), 1, "192.168.1.1", "", with({"192.168.1.1"})},
        {"not an address", "1.1", Hex({0xFF, 0xFF, 0xF8, 0}), 1, "junk!", "Desk 12", with({"Desk 12"})},
        {"other address type", "1.1", "", 2, Hex({10, 0, 0, 1}), "", head},
        // a value of another kind is no address either, and must not end the collection
        {"address of another kind", "1.1", "", 1, "167772161", "Desk 14", with({"Desk 14"}), svkInteger},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        TSwitch s;
        AddPorts(s.D, 1, 3);
        // The row key is ifIndex then device index, so "1.3" is neighbour 3 on interface 1.
        s.D.Str(CDPEntry + "6." + r.Key, head[0]);
        s.D.Str(CDPEntry + "7." + r.Key, head[1]);
        s.D.Str(CDPEntry + "8." + r.Key, head[2]);
        s.D.Str(CDPEntry + "17." + r.Key, head[3]);
        if (!r.Caps.empty())
            s.D.Str(CDPEntry + "9." + r.Key, r.Caps);
        s.D.Int(CDPEntry + "19." + r.Key, r.AddressType);
        s.D.Add(CDPEntry + "20." + r.Key, r.AddressKind, r.Address);
        if (!r.Location.empty())
            s.D.Str(CDPEntry + "23." + r.Key, r.Location);
        // a second neighbour on port 2 after the first one
        s.D.Str(CDPEntry + "6.2.1", "next");
        // An index beyond the int32 range must be passed over without an exception.
        s.D.Str(CDPEntry + "6.4294967295.1", "not an ifIndex");
        ASSERT_NO_THROW(s.Run());
        for (const TSwitchInfoItem* item : s.ItemsOf(1))
            EXPECT_EQ(Lines(item->CDP()), r.Lines);
        EXPECT_EQ(Lines(s.ItemOf(2).CDP()), (std::vector<std::string>{"next"}));
        EXPECT_EQ(s.ItemOf(3).CDP().Count(), 0);
    }
}

// The recordings of real devices: every one is collected without an exception,
// and the neighbours, VLANs and duplex states that the tables hold land on ports.
TEST(SwitchRecordings, CollectedWithoutExceptionAndNeighboursLandOnPorts)
{
    // The folder is a build-time path; when it is absent, the test is skipped and not failed.
    const std::filesystem::path folder = VELTRANE_DEVICES_DIR;
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no recordings in " << folder;

    // Ports with neighbour lines or a duplex state, and VLAN names.
    struct TExpect
    {
        const char* File;
        std::size_t LLDPPorts, CDPPorts, DuplexPorts, VLANNames;
    };
    // Each row gives the counts of ports with LLDP lines, with CDP lines, and with a duplex state
    // other than 0, followed by the number of VLAN names. File names are relative to the folder,
    // so a subfolder is part of the name.
    const TExpect expected[] = {
        // 203 neighbours; the LLDP local ports are bridge ports 1.., the interfaces 1001..
        {"completed/aos7.snmprec", 97, 0, 0, 0},
        {"cisco-c3750.snmprec", 0, 6, 12, 278},   // 125 CDP rows on six ports
        {"completed/procurve.snmprec", 7, 0, 0, 29},
        {"completed/ios_2960x.snmprec", 0, 7, 133, 6},
        {"hpe-procurve-516733-b21.snmprec", 4, 4, 24, 8},
        {"completed/junos_ex4600mp.snmprec", 2, 0, 9, 0},   // LLDP local ports are interfaces here
        {"dlink-des3200.snmprec", 0, 0, 18, 4},
    };
    std::set<std::string> checked;
    for (const TExpect& e : expected) {
        SCOPED_TRACE(e.File);
        // Remembered so that the loop over the whole folder does not collect these files a second
        // time.
        checked.insert(e.File);
        TDevice d;
        d.Default = LoadSnmprec((folder / e.File).string());
        TCollector<TSNMPSwitchInfo> s(d);
        s.QueryDuplex = s.QueryVLANs = s.QueryLLDP = s.QueryCDP = true;
        ASSERT_NO_THROW(s.GetInfo(nullptr));
        // Only the files listed with counts must also report success; the others need only return
        // without throwing.
        EXPECT_TRUE(s.GetSuccess());
        std::set<std::int32_t> lldp, cdp, duplex;
        for (const auto& item : s.Items) {
            if (item->LLDP().Count() > 0)
                lldp.insert(item->IfIndex);
            if (item->CDP().Count() > 0)
                cdp.insert(item->IfIndex);
            if (item->Duplex() != 0)
                duplex.insert(item->IfIndex);
        }
        EXPECT_EQ(lldp.size(), e.LLDPPorts);
        EXPECT_EQ(cdp.size(), e.CDPPorts);
        EXPECT_EQ(duplex.size(), e.DuplexPorts);
        EXPECT_EQ(s.VLANNames.size(), e.VLANNames);
    }
    // The rest, originals and completed copies: no exception leaves the collector.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".snmprec")
            continue;
        // The relative path is the same form as the names in the expected table, so the checked
        // set can match it.
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (checked.contains(name))
            continue;
        SCOPED_TRACE(name);
        TDevice d;
        d.Default = LoadSnmprec(entry.path().string());
        TCollector<TSNMPSwitchInfo> s(d);
        s.QueryDuplex = s.QueryVLANs = s.QueryLLDP = s.QueryCDP = true;
        EXPECT_NO_THROW(s.GetInfo(nullptr));
    }
}
