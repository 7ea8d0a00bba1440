// The collectors against in-process canned agents (no network): row-key helpers,
// the switch steps and their order, per-VLAN walks, the router's ARP tables and the
// device descriptions.
#include "Common.SNMPInfo.h"

#include "Common.Debug.h"
#include "Common.SNMPObjects.h"
#include "SNMPCanned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common.TaskPool.h"

using namespace Canned;
using namespace SNMPObjects;

namespace {

// Builds a test MAC with the fixed middle bytes 1B:21 and n's low 24 bits at the end, e.g.
// Mac(0xFFFF01) is 00:1B:21:FF:FF:01. The optional first byte gives a distinct family.
THWAddr Mac(std::uint32_t n, std::uint8_t first = 0x00)
{
    return THWAddr(THWBytes{first, 0x1B, 0x21, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                            static_cast<std::uint8_t>(n)});
}

// The raw six bytes as a string, the form an octet-string MAC cell holds.
std::string Bytes(const THWAddr& mac) { return std::string(mac.FValue.begin(), mac.FValue.end()); }

// The MAC as decimal index arcs, e.g. 00:1B:21:00:00:01 gives "0.27.33.0.0.1", the way
// forwarding-table keys carry it.
std::string MacArcs(const THWAddr& mac)
{
    std::string s;
    for (std::uint8_t b : mac.FValue) {
        if (!s.empty())
            s += '.';
        s += std::to_string(b);
    }
    return s;
}

// The OID of one cell: "entry.column.index".
std::string Cell(std::string_view entry, TColumn column, const std::string& index)
{
    return ColumnPrefix(entry, column) + index;
}

// One interface row of AddIf. Type 6 is among the types the remaining-ports step lists, and oper
// status 1 is up; Speed goes into ifSpeed as a Gauge.
struct TIf
{
    std::int32_t Index;
    std::int32_t Type = 6;
    std::int32_t Oper = 1;
    std::int64_t Speed = 1000000000;
};

// Writes every column an item reads. With withDescr false the row lacks column 2, which an item
// requires, so such an interface never yields an item.
void AddIf(TDevice& d, const TIf& i, bool withDescr = true)
{
    const std::string n = std::to_string(i.Index);
    d.Int(Cell(IfTable::OID, IfTable::Index, n), i.Index);
    if (withDescr)
        d.Str(Cell(IfTable::OID, IfTable::Descr, n), "port " + n);
    d.Int(Cell(IfTable::OID, IfTable::Type, n), i.Type);
    d.Add(Cell(IfTable::OID, IfTable::Speed, n), svkGauge, std::to_string(i.Speed));
    d.Int(Cell(IfTable::OID, IfTable::AdminStatus, n), 1);
    d.Int(Cell(IfTable::OID, IfTable::OperStatus, n), i.Oper);
    d.Add(Cell(IfTable::OID, IfTable::InDiscards, n), svkCounter, "1");
    d.Add(Cell(IfTable::OID, IfTable::InErrors, n), svkCounter, "2");
    d.Add(Cell(IfTable::OID, IfTable::OutDiscards, n), svkCounter, "3");
    // The expected OutErrors is 4294967301 − 2^32 = 5, which the switch tests check.
    d.Add(Cell(IfTable::OID, IfTable::OutErrors, n), svkCounter, "4294967301");   // Counter64-sized: low 32 bits
}

void AddBasePort(TDevice& d, std::int32_t port, std::int32_t ifIndex, std::int32_t vlan = 0)
{
    // A non-zero vlan puts the cells into that VLAN's bridge instance instead of the default one.
    d.Int(Cell(BasePortTable::OID, BasePortTable::Port, std::to_string(port)), port, vlan);
    d.Int(Cell(BasePortTable::OID, BasePortTable::IfIndex, std::to_string(port)), ifIndex, vlan);
}

void AddFdb(TDevice& d, const THWAddr& mac, std::int32_t port, std::int32_t status, std::int32_t vlan = 0)
{
    // The address, port and status columns all share the MAC arcs as key; status 3 is the learned
    // status the collector keeps.
    d.Str(Cell(TpFdbTable::OID, TpFdbTable::Address, MacArcs(mac)), Bytes(mac), vlan);
    d.Int(Cell(TpFdbTable::OID, TpFdbTable::Port, MacArcs(mac)), port, vlan);
    d.Int(Cell(TpFdbTable::OID, TpFdbTable::Status, MacArcs(mac)), status, vlan);
}

// The clients of each interface in item order; ports without client show the zero MAC.
std::map<std::int32_t, std::vector<THWAddr>> ByPort(const TSwitchInfoList& items)
{
    // Groups clients by ifIndex while keeping item order inside each port, which is what
    // ExpectGroups checks.
    std::map<std::int32_t, std::vector<THWAddr>> ports;
    for (const auto& item : items)
        ports[item->IfIndex].push_back(item->ClientHW);
    return ports;
}

// A port's clients must come as these groups, in this order; inside a group the order
// is that of a hash table's enumeration and is not checked.
void ExpectGroups(const std::vector<THWAddr>& actual, const std::vector<std::multiset<THWAddr>>& groups)
{
    // Cuts actual into consecutive slices of the groups' sizes and compares each slice as a
    // multiset. ASSERT_LE stops on a too-short list, and the final check rejects extra items after
    // the last group.
    std::size_t pos = 0;
    for (const auto& group : groups) {
        ASSERT_LE(pos + group.size(), actual.size());
        EXPECT_EQ(std::multiset<THWAddr>(actual.begin() + static_cast<std::ptrdiff_t>(pos),
                                         actual.begin() + static_cast<std::ptrdiff_t>(pos + group.size())),
                  group);
        pos += group.size();
    }
    EXPECT_EQ(pos, actual.size());
}

// A stack-style switch: ifIndex 10101.. on base ports 1.., a VLAN interface, a
// loopback, a down port, an empty slot, clients from every step.
struct TStackSwitch
{
    TDevice D;
    // Self (status 4) and Mgmt (status 5) sit on port 0; they must never become clients because
    // only status 3 entries count.
    const THWAddr Self = Mac(0xFFFF01), Mgmt = Mac(0xFFFF02);
    const THWAddr A1 = Mac(1), B1 = Mac(2), B2 = Mac(3), B3 = Mac(4), C1 = Mac(5);
    const THWAddr Eapol = Mac(10), Arp = Mac(11), Session = Mac(12), PortSec = Mac(13);
    const THWAddr ArpOnVlanIf = Mac(14), Vlan10Client = Mac(15), Vlan10Uplink = Mac(16);
    // Stray is learned on base port 60, which has no base-port row, and Invalid carries status 2,
    // so neither joins.
    const THWAddr Stray = Mac(17), Invalid = Mac(18);

    TStackSwitch()
    {
        for (std::int32_t p = 1; p <= 6; ++p)
            AddIf(D, {10100 + p});
        // 10105 and 10106 were already written by the loop; these calls write their cells again
        // with another oper status. 10105 stays down but listed, and 10106 becomes notPresent,
        // which the tests expect absent.
        AddIf(D, {10105, 6, 2});        // down, no client: still listed
        AddIf(D, {10106, 6, 6});        // notPresent: not listed
        // ifSpeed is the Gauge maximum, but the ifHighSpeed of 10000 megabits below wins: 10000 ×
        // 10^6 = 10^10 bits.
        AddIf(D, {10201, 6, 1, 4294967295});
        AddIf(D, {1, 53});              // VLAN interface
        AddIf(D, {14001, 24});          // loopback
        D.Int(Cell(IfXTable::OID, IfXTable::HighSpeed, "10201"), 10000);
        D.Str(Cell(IfXTable::OID, IfXTable::Alias, "10201"), "Uplink");
        D.Int(Cell(IfXTable::OID, IfXTable::HighSpeed, "10104"), 0);   // ifHighSpeed 0 wins over ifSpeed

        for (std::int32_t p = 1; p <= 6; ++p)
            AddBasePort(D, p, 10100 + p);
        // Base port 49 maps to the uplink 10201, where C1 is learned.
        AddBasePort(D, 49, 10201);
        AddFdb(D, A1, 1, 3);
        AddFdb(D, B1, 2, 3);
        AddFdb(D, B2, 2, 3);
        AddFdb(D, B3, 2, 3);
        AddFdb(D, C1, 49, 3);
        AddFdb(D, Self, 0, 4);
        AddFdb(D, Mgmt, 0, 5);
        AddFdb(D, Invalid, 3, 2);
        AddFdb(D, Stray, 60, 3);                 // bridge port without a row
        // The broadcast entry is learned on base port 3 (ifIndex 10103), which makes that port
        // appear with a zero client.
        AddFdb(D, THWAddr::Broadcast, 3, 3);     // a port, no client

        // 802.1X last source on 10104 (a zero MAC on 10102 adds nothing).
        D.Str(Cell(AuthStatsTable::OID, AuthStatsTable::LastEapolFrameSource, "10104"), Bytes(Eapol));
        D.Str(Cell(AuthStatsTable::OID, AuthStatsTable::LastEapolFrameSource, "10102"), Bytes(THWAddr::Zero));
        // The switch's ARP table; column 1 is only there because we put it there.
        D.Int(Cell(NetToMediaTable::OID, NetToMediaTable::IfIndex, "10101.10.0.0.5"), 10101);
        D.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "10101.10.0.0.5"), Bytes(Arp));
        D.Int(Cell(NetToMediaTable::OID, NetToMediaTable::IfIndex, "1.10.0.0.6"), 1);
        D.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "1.10.0.0.6"), Bytes(ArpOnVlanIf));
        D.Int(Cell(NetToMediaTable::OID, NetToMediaTable::IfIndex, "1.10.0.0.7"), 1);
        // A zero MAC in the ARP table adds no item.
        D.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "1.10.0.0.7"), Bytes(THWAddr::Zero));
        // Session (key ifIndex.sessionId) and port security (key ifIndex).
        D.Str(Cell(SessionTable::OID, SessionTable::ClientMacAddress, "10102.49.50"), Bytes(Session));
        D.Str(Cell(PortSecIfConfigTable::OID, PortSecIfConfigTable::SecureLastMacAddress, "10104"), Bytes(PortSec));

        // VLAN 10's own bridge instance, base ports numbered on their own.
        AddBasePort(D, 1, 10104, 10);
        AddBasePort(D, 7, 10201, 10);
        AddFdb(D, Vlan10Client, 1, 3, 10);
        AddFdb(D, Vlan10Uplink, 7, 3, 10);
        // VLAN 20 answers but has nothing learned.
        AddBasePort(D, 1, 10101, 20);
    }
};

// --- row-key helpers ------------------------------------------------------------

TEST(RowKeys, GetDataFromKey)
{
    // The row holds only column 2; column 3 is the target that GetDataFromKey fills with the key's
    // arcs as bytes.
    TSNMPRow row;
    row[2] = std::make_unique<TSNMPValue>();
    std::vector<std::uint8_t> data;
    struct Case { std::string key; bool ok; std::vector<std::uint8_t> bytes; };
    // 300 does not fit a byte and becomes 300 − 256 = 44. Empty arcs, letters and a trailing dot
    // make the key unreadable.
    const Case cases[] = {
        {"1.300.2", true, {1, 44, 2}},
        {"5", true, {5}},
        {"", false, {}},
        {"1..2", false, {}},
        {"1.x.2", false, {}},
        {"1.2.", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(TSNMPInfo::GetDataFromKey(c.key, row, {2}, 3, data), c.ok);
        // data is expected empty after each failure even though the case before filled it, so
        // every call must reset it.
        EXPECT_EQ(data, c.bytes);
    }
    EXPECT_FALSE(TSNMPInfo::GetDataFromKey("1.2", row, {2, 4}, 3, data));   // a required column is missing
    EXPECT_FALSE(TSNMPInfo::GetDataFromKey("1.2", row, {}, 2, data));       // target already there
    EXPECT_TRUE(data.empty());
}

TEST(RowKeys, SetNetAddrFromKeySkipsOnlyTheRowsItCannotRead)
{
    struct Case { std::string key; std::string bytes; bool filled; };
    const Case cases[] = {
        {"3.1.4.10.0.0.1", std::string("\x0A\x00\x00\x01", 4), true},
        {"3.3.8.10.0.0.2.0.0.0.5", std::string("\x0A\x00\x00\x02", 4), true},   // IPv4z: address only
        {"3.2.16.254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1",
         std::string("\xFE\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16), true},
        {"3.5.4.1.2.3.4", "", false},      // unknown address type
        {"3.1", "", false},                // ends before the length byte
        {"3", "", false},                  // ends before the type byte
        {"3.1.4.10.0", "", false},         // fewer address bytes than declared
        {"4.1.4.10.0.0.9", std::string("\x0A\x00\x00\x09", 4), true},   // after the short keys
    };
    TSNMPTable table;
    for (const Case& c : cases) {
        auto row = std::make_unique<TSNMPRow>();
        (*row)[4] = std::make_unique<TSNMPValue>();
        table[c.key] = std::move(row);
    }
    // Required column 4, target column 3, with one arc before the type in each key. Each readable
    // key gets an octet string of just the address bytes, and unreadable ones stay without column
    // 3.
    TSNMPInfo::SetNetAddrFromKey(table, {4}, 3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const TSNMPValue* v = table.Find(c.key)->Find(3);
        // ASSERT keeps a missing value from being dereferenced, and it also fails when a row that
        // should be skipped was filled.
        ASSERT_EQ(v != nullptr, c.filled);
        if (v) {
            EXPECT_EQ(v->Data, c.bytes);
            EXPECT_EQ(v->Kind, svkOctetString);
        }
    }
}

TEST(RowKeys, SetOctStrFromKeyAndCreateIndex)
{
    TSNMPTable table;
    for (const std::string key : {"5.0.17.34.51.68.85", "1.2.3.4.5"}) {
        table[key] = std::make_unique<TSNMPRow>();
        (*table[key])[2] = std::make_unique<TSNMPValue>();
    }
    // The last six arcs become the MAC in column 1, e.g. "5.0.17.34.51.68.85" gives
    // 00:11:22:33:44:55 after the leading 5. The five-arc key gets nothing.
    TSNMPInfo::SetOctStrFromKey(table, {2}, 1, 6);
    ASSERT_TRUE(table.Find("5.0.17.34.51.68.85")->Find(1));
    EXPECT_EQ(table.Find("5.0.17.34.51.68.85")->Find(1)->Data, std::string("\x00\x11\x22\x33\x44\x55", 6));
    EXPECT_FALSE(table.Find("1.2.3.4.5")->Find(1));

    TSNMPTable index;
    for (const std::string key : {"7", "1.25", "abc", "1.x"})
        index[key] = std::make_unique<TSNMPRow>();
    // Column 1 becomes the integer of the key's last arc: "7" gives 7 and "1.25" gives 25. Keys
    // with letters get no value.
    TSNMPSwitchInfo::CreateIndex(index, 1);
    EXPECT_EQ(index.Find("7")->Find(1)->GetAsInteger(), 7);
    EXPECT_EQ(index.Find("1.25")->Find(1)->GetAsInteger(), 25);
    EXPECT_FALSE(index.Find("abc")->Find(1));
    EXPECT_FALSE(index.Find("1.x")->Find(1));
}

TEST(RowKeys, BytesToBitsPutsTheFirstByteHighBitFirst)
{
    std::vector<bool> bits;
    const std::uint8_t bytes[] = {0x80, 0x01};
    // Bits come most significant first from the first byte: 0x80 sets bit 0 and 0x01 in the second
    // byte sets bit 15.
    TSNMPSwitchInfo::BytesToBits(bytes, bits);
    ASSERT_EQ(bits.size(), 16u);
    for (std::size_t i = 0; i < bits.size(); ++i)
        EXPECT_EQ(bits[i], i == 0 || i == 15) << i;
}

// --- switch -------------------------------------------------------------------------

TEST(SwitchInfo, ItemsPerPortInStepOrder)
{
    TStackSwitch s;
    // TCollector serves the canned device in process under the host name "canned", which the
    // progress callback checks.
    TCollector<TSNMPSwitchInfo> sw(s.D);
    sw.VLANNames = {{1, "default"}, {10, "data"}, {20, "voice"}};
    std::vector<std::string> steps;
    sw.OnProgress = [&](const std::string& host, const std::string& step) {
        EXPECT_EQ(host, "canned");
        steps.push_back(step);
    };
    sw.GetInfo(nullptr);
    ASSERT_TRUE(sw.GetSuccess());

    const auto ports = ByPort(sw.Items);
    const THWAddr none = THWAddr::Zero;
    // FDB, then 802.1X, ARP, sessions, port security, remaining ports, per-VLAN.
    ExpectGroups(ports.at(10101), {{s.A1}, {s.Arp}});
    ExpectGroups(ports.at(10102), {{s.B1, s.B2, s.B3}, {s.Session}});
    ExpectGroups(ports.at(10103), {{none}});                   // broadcast: a port without client
    // Port 10104 gets its EAPOL source, then the port-security MAC, then the client learned on
    // VLAN 10's base port 1.
    ExpectGroups(ports.at(10104), {{s.Eapol}, {s.PortSec}, {s.Vlan10Client}});
    ExpectGroups(ports.at(10105), {{none}});                   // down, listed by the remaining-ports step
    ExpectGroups(ports.at(10201), {{s.C1}, {s.Vlan10Uplink}});
    // Interface 1 has type 53, which the remaining-ports step does not list, so it appears only
    // because an ARP client points to it.
    ExpectGroups(ports.at(1), {{s.ArpOnVlanIf}});              // a VLAN interface only with clients
    EXPECT_FALSE(ports.contains(10106));                       // notPresent
    EXPECT_FALSE(ports.contains(14001));                       // loopback
    // The seven ports are 10101 to 10105, 10201 and 1.
    EXPECT_EQ(ports.size(), 7u);

    for (const auto& item : sw.Items) {
        SCOPED_TRACE(item->IfIndex);
        EXPECT_NE(item->ClientHW, s.Self);
        EXPECT_NE(item->ClientHW, s.Mgmt);
        EXPECT_NE(item->ClientHW, s.Stray);
        EXPECT_NE(item->ClientHW, s.Invalid);
        EXPECT_EQ(item->IfDescr, "port " + std::to_string(item->IfIndex));
        EXPECT_EQ(item->IfAdminStatus, 1);
        EXPECT_EQ(item->InDiscards, 1u);
        EXPECT_EQ(item->InErrors, 2u);
        EXPECT_EQ(item->OutDiscards, 3u);
        EXPECT_EQ(item->OutErrors, 5u);
        // 10201 takes ifHighSpeed 10000 megabits = 10^10, 10104 takes its ifHighSpeed of 0, and
        // the rest keep ifSpeed 10^9.
        const std::int64_t speed = item->IfIndex == 10201 ? 10000000000 : item->IfIndex == 10104 ? 0 : 1000000000;
        EXPECT_EQ(item->IfSpeed, speed);
        EXPECT_EQ(item->IfAlias, item->IfIndex == 10201 ? "Uplink" : "");
        EXPECT_EQ(item->IfOperStatus, item->IfIndex == 10105 ? 2 : 1);
    }

    // The 13 fixed steps are reported even where they find nothing, then one text per walked VLAN
    // in number order. VLAN 1 gets none, and VLAN 20 gets one though it learned nothing.
    const std::vector<std::string> expectedSteps = {
        "interfaces", "bridges", "EAPOL info", "L3 info", "sessions", "port security", "remaining ports",
        "duplex state", "LLDP info", "CDP info", "VLAN membership", "trunk VLANs", "indexed MIBs",
        "MIB for VLAN 10", "MIB for VLAN 20"};
    EXPECT_EQ(steps, expectedSteps);
    EXPECT_EQ(sw.AuthInfo.VLAN, 0);
}

TEST(SwitchInfo, PerVLANWalksOnlyForVLANs2To4094AndTheNumberIsResetAfterwards)
{
    TStackSwitch s;
    TCollector<TSNMPSwitchInfo> sw(s.D);
    // Only 2 and 4094 lie in the walked range 2 to 4094. -5, 0, 1 and 4095 must cause no VLAN walk
    // at all.
    sw.VLANNames = {{-5, ""}, {0, ""}, {1, "default"}, {2, "two"}, {4094, "last"}, {4095, "reserved"}};
    sw.GetInfo(nullptr);
    std::set<std::int32_t> vlans;
    // Walks records each walk as VLAN and table. Every non-default walk must be one of the three
    // bridge tables.
    for (const auto& [vlan, oid] : s.D.Walks) {
        if (vlan == 0)
            continue;
        vlans.insert(vlan);
        EXPECT_TRUE(oid == BasePortTable::OID || oid == TpFdbTable::OID || oid == QTpFdbTable::OID)
            << oid;
    }
    EXPECT_EQ(vlans, (std::set<std::int32_t>{2, 4094}));
    EXPECT_EQ(sw.AuthInfo.VLAN, 0);
}

TEST(SwitchInfo, AValueOfAnUnexpectedKindCostsOnlyThatValueOrItsRow)
{
    struct Case
    {
        std::string name;
        std::string badOID;   // the value that is of the wrong kind
        std::function<void(TStackSwitch&)> spoil;
        std::function<void(const TStackSwitch&, const TSNMPSwitchInfo&)> check;
    };
    // An exception for a missing port escapes the check and fails the test case.
    const auto item = [](const TSNMPSwitchInfo& sw, std::int32_t ifIndex) -> const TSwitchInfoItem& {
        for (const auto& i : sw.Items)
            if (i->IfIndex == ifIndex)
                return *i;
        throw std::runtime_error("no item for " + std::to_string(ifIndex));
    };
    const Case cases[] = {
        {"Gauge32 ifInErrors", Cell(IfTable::OID, IfTable::InErrors, "10102"),
         [](TStackSwitch& s) { s.D.Add(Cell(IfTable::OID, IfTable::InErrors, "10102"), svkGauge, "7"); },
         [&](const TStackSwitch&, const TSNMPSwitchInfo& sw) {
             EXPECT_EQ(item(sw, 10102).InErrors, 0u);
             EXPECT_EQ(item(sw, 10102).OutErrors, 5u);
             EXPECT_EQ(item(sw, 10101).InErrors, 2u);
         }},
        {"text ifSpeed", Cell(IfTable::OID, IfTable::Speed, "10101"),
         [](TStackSwitch& s) { s.D.Str(Cell(IfTable::OID, IfTable::Speed, "10101"), "\x1B]0;x\x07" "fast"); },
         [&](const TStackSwitch& s, const TSNMPSwitchInfo& sw) {
             EXPECT_EQ(item(sw, 10101).IfSpeed, 0);
             EXPECT_EQ(item(sw, 10101).ClientHW, s.A1);
             EXPECT_EQ(item(sw, 10102).IfSpeed, 1000000000);
         }},
        {"text ifIndex", Cell(IfTable::OID, IfTable::Index, "10103"),
         [](TStackSwitch& s) { s.D.Str(Cell(IfTable::OID, IfTable::Index, "10103"), "10103"); },
         [&](const TStackSwitch&, const TSNMPSwitchInfo& sw) {
             const auto ports = ByPort(sw.Items);
             // Without a usable ifIndex the row cannot be joined or listed, leaving six ports
             // instead of seven.
             EXPECT_FALSE(ports.contains(10103));   // the row cannot join without it
             EXPECT_EQ(ports.size(), 6u);
         }},
        {"text forwarding status in a VLAN instance", Cell(TpFdbTable::OID, TpFdbTable::Status, MacArcs(Mac(15))),
         [](TStackSwitch& s) { s.D.Str(Cell(TpFdbTable::OID, TpFdbTable::Status, MacArcs(s.Vlan10Client)), "learned", 10); },
         [&](const TStackSwitch& s, const TSNMPSwitchInfo& sw) {
             const auto ports = ByPort(sw.Items);
             ExpectGroups(ports.at(10104), {{s.Eapol}, {s.PortSec}});
             ExpectGroups(ports.at(10201), {{s.C1}, {s.Vlan10Uplink}});
             EXPECT_EQ(sw.AuthInfo.VLAN, 0);
         }},
        {"text duplex", Cell(Dot3StatsTable::OID, Dot3StatsTable::DuplexStatus, "10102"),
         [&](TStackSwitch& s) {
             s.D.Int(Cell(Dot3StatsTable::OID, Dot3StatsTable::Index, "10101"), 10101);
             s.D.Int(Cell(Dot3StatsTable::OID, Dot3StatsTable::DuplexStatus, "10101"), 3);
             s.D.Int(Cell(Dot3StatsTable::OID, Dot3StatsTable::Index, "10102"), 10102);
             // 10101's duplex reads 3. The text on 10102 leaves its duplex at 0 without touching
             // the other row.
             s.D.Str(Cell(Dot3StatsTable::OID, Dot3StatsTable::DuplexStatus, "10102"), "full");
         },
         [&](const TStackSwitch&, const TSNMPSwitchInfo& sw) {
             EXPECT_EQ(item(sw, 10101).Duplex(), 3);
             EXPECT_EQ(item(sw, 10102).Duplex(), 0);
         }},
        {"text LLDP chassis subtype", Cell(LldpRemTable::OID, LldpRemTable::ChassisIdSubtype, "0.2.1"),
         [&](TStackSwitch& s) {
             // With a text chassis subtype the chassis part is dropped, and the remote's port id
             // and system name still describe the neighbour.
             s.D.Str(Cell(LldpRemTable::OID, LldpRemTable::ChassisIdSubtype, "0.2.1"), "4");
             s.D.Str(Cell(LldpRemTable::OID, LldpRemTable::ChassisId, "0.2.1"), std::string("\x00\x11\x22\x33\x44\x55", 6));
             s.D.Int(Cell(LldpRemTable::OID, LldpRemTable::PortIdSubtype, "0.2.1"), 5);
             s.D.Str(Cell(LldpRemTable::OID, LldpRemTable::PortId, "0.2.1"), "Gi1/0/2");
             s.D.Str(Cell(LldpRemTable::OID, LldpRemTable::SysName, "0.2.1"), "sw-b");
         },
         [&](const TStackSwitch&, const TSNMPSwitchInfo& sw) {
             EXPECT_EQ(item(sw, 10102).LLDP().ToString(), "Gi1/0/2 sw-b");
         }},
        {"text CDP address type", Cell(CdpCacheTable::OID, CdpCacheTable::PrimaryMgmtAddrType, "10103.1"),
         [&](TStackSwitch& s) {
             s.D.Str(Cell(CdpCacheTable::OID, CdpCacheTable::DeviceId, "10103.1"), "sw-c");
             s.D.Str(Cell(CdpCacheTable::OID, CdpCacheTable::PrimaryMgmtAddrType, "10103.1"), "1");
             s.D.Str(Cell(CdpCacheTable::OID, CdpCacheTable::PrimaryMgmtAddr, "10103.1"), std::string("\x0A\x00\x00\x09", 4));
             s.D.Str(Cell(CdpCacheTable::OID, CdpCacheTable::DeviceId, "10101.1"), "sw-d");
             s.D.Int(Cell(CdpCacheTable::OID, CdpCacheTable::PrimaryMgmtAddrType, "10101.1"), 1);
             s.D.Str(Cell(CdpCacheTable::OID, CdpCacheTable::PrimaryMgmtAddr, "10101.1"), std::string("\x0A\x00\x00\x0A", 4));
         },
         [&](const TStackSwitch&, const TSNMPSwitchInfo& sw) {
             EXPECT_EQ(item(sw, 10103).CDP().ToString(), "sw-c");
             EXPECT_EQ(item(sw, 10101).CDP().ToString(), "sw-d 10.0.0.10");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStackSwitch s;
        c.spoil(s);
        TCollector<TSNMPSwitchInfo> sw(s.D);
        // Duplex, LLDP and CDP are switched on so that the cells spoiled in those tables are
        // actually read.
        sw.QueryDuplex = sw.QueryLLDP = sw.QueryCDP = true;
        sw.VLANNames = {{10, "data"}};
        // The message length before the run lets only this run's lines be counted.
        const std::size_t logged = DebugFile().GetMessages().size();
        ASSERT_NO_THROW(sw.GetInfo(nullptr));
        c.check(s, sw);
        // The rest of the switch is there: every other port of the plain run.
        const auto ports = ByPort(sw.Items);
        // 10103 is left out because one case removes it; every other port of the plain run must
        // survive each spoiled cell.
        for (const std::int32_t ifIndex : {10101, 10102, 10104, 10105, 10201, 1})
            EXPECT_TRUE(ports.contains(ifIndex)) << ifIndex;
        // One line in the debug archive names the value.
        const std::string lines = DebugFile().GetMessages().substr(logged);
        // Exactly one new line per case: the bad value is logged once and names its OID.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find(c.badOID), std::string::npos) << lines;
    }
}

TEST(SwitchInfo, AFailedOrAbortedInterfaceWalkEndsTheCollection)
{
    TStackSwitch s;
    TCollector<TSNMPSwitchInfo> sw(s.D);
    std::vector<std::string> steps;
    sw.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };

    // A flag set before the start stops the collection after the interfaces step, before any walk
    // is sent.
    std::atomic<bool> abort{true};
    sw.GetInfo(&abort);
    EXPECT_FALSE(sw.GetSuccess());
    EXPECT_EQ(steps, std::vector<std::string>{"interfaces"});
    EXPECT_TRUE(s.D.Walks.empty());

    TDevice silent;
    silent.Silent = true;
    TCollector<TSNMPSwitchInfo> quiet(silent);
    quiet.GetInfo(nullptr);
    EXPECT_FALSE(quiet.GetSuccess());
    // A silent device costs exactly one walk, the interface table, whose failure ends the
    // collection.
    EXPECT_EQ(silent.Walks.size(), 1u);

    // Cancelled during the bridge step: the rest runs without a single walk.
    abort = false;
    steps.clear();
    sw.OnProgress = [&](const std::string&, const std::string& step) {
        steps.push_back(step);
        // The flag is raised inside the bridge step. All 13 step texts still follow, but only the
        // two interface tables were walked before it.
        if (step == "bridges")
            abort = true;
    };
    s.D.Walks.clear();
    sw.GetInfo(&abort);
    EXPECT_EQ(steps.size(), 13u);
    EXPECT_EQ(s.D.Walks.size(), 2u);   // ifTable and ifXTable
    // Success holds because the remaining-ports step lists ports from the interface table already
    // walked; none of them has a client.
    ASSERT_TRUE(sw.GetSuccess());      // the remaining ports are still listed
    for (const auto& item : sw.Items)
        EXPECT_EQ(item->ClientHW, THWAddr::Zero);
}

// With the debug archive on, the tables of the steps that dump are in it under their
// names, the per-VLAN bridge tables once more for each VLAN that answered.
TEST(SwitchInfo, DumpsTheWalkedTablesIntoTheDebugArchive)
{
    const std::string path = ::testing::TempDir() + "collectors_dump_test.zip";
    // Opening the debug archive is what makes the steps dump their tables; GetEnabled confirms the
    // dumps will be written.
    DebugFile().Open(path);
    ASSERT_TRUE(DebugFile().GetEnabled());
    TStackSwitch s;
    TCollector<TSNMPSwitchInfo> sw(s.D);
    sw.VLANNames = {{10, "data"}, {20, "voice"}};
    sw.GetInfo(nullptr);
    DebugFile().FlushBuffers();

    std::ifstream in(path, std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // Each entry name is stored twice: in its local header and in the central directory.
    // The per-VLAN walks repeat two dumps: each repeat says whose it is, so that
    // unpacking keeps every one.
    const auto entries = [&zip](const std::string& name) {
        int count = 0;
        for (std::size_t pos = zip.find(name); pos != std::string::npos; pos = zip.find(name, pos + 1))
            ++count;
        // Dividing by two counts each entry once, since its name appears in the local header and
        // in the central directory.
        return count / 2;
    };
    // VLAN 20 has a base-port table but no forwarding table, so it adds only a base-port dump.
    // IfConfigTable is the port-security table.
    const std::string expected[] = {
        "-IfTable.bin", "-IfXTable.bin", "-BasePortTable.bin", "-BasePortTable (canned VLAN 10).bin",
        "-BasePortTable (canned VLAN 20).bin", "-TpFdbTable.bin", "-TpFdbTable (canned VLAN 10).bin",
        "-AuthStatsTable.bin", "-SessionTable.bin", "-IfConfigTable.bin",
    };
    for (const std::string& name : expected)
        EXPECT_EQ(entries(name), 1) << name;
    int all = 0;
    for (std::size_t pos = zip.find(".bin"); pos != std::string::npos; pos = zip.find(".bin", pos + 1))
        ++all;
    // The ten names above are all the .bin entries; any other dumped table would raise this count.
    EXPECT_EQ(all / 2, 10);   // nothing else, the ARP walks in particular, is dumped
}

TEST(SwitchInfo, QBridgeFallbackTakesTheMacFromTheKey)
{
    // The device has no TpFdbTable, so the bridge step falls back to the Q table.
    TDevice d;
    AddIf(d, {1001});
    AddIf(d, {1002});
    AddBasePort(d, 1, 1001);
    AddBasePort(d, 2, 1002);
    const THWAddr a = Mac(0x40), b = Mac(0x41);
    // Key: FDB id, then the MAC; no address column as most agents.
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Port, "10." + MacArcs(a)), 1);
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Status, "10." + MacArcs(a)), 3);
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Port, "20." + MacArcs(b)), 1);
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Status, "20." + MacArcs(b)), 3);
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Port, "20.1.2.3"), 2);   // a short key: skipped, the others still read
    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Status, "20.1.2.3"), 3);
    TCollector<TSNMPSwitchInfo> sw(d);
    sw.GetInfo(nullptr);
    const auto ports = ByPort(sw.Items);
    ExpectGroups(ports.at(1001), {{a, b}});
    // Port 1002 holds only the short-key row, so it is listed by the remaining-ports step with a
    // zero client.
    ExpectGroups(ports.at(1002), {{THWAddr::Zero}});
}

TEST(SwitchInfo, ARowWithoutTheColumnsOfAnItemIsSkippedNotFatal)
{
    TDevice d;
    AddIf(d, {1});
    // Interface 2 lacks ifDescr, so neither its learned entry nor its ARP client can produce an
    // item, and no exception may arise.
    AddIf(d, {2}, false);   // no ifDescr
    AddBasePort(d, 1, 1);
    AddBasePort(d, 2, 2);
    AddFdb(d, Mac(1), 1, 3);
    d.Int(Cell(NetToMediaTable::OID, NetToMediaTable::IfIndex, "2.10.0.0.1"), 2);   // an ARP client on the broken row
    d.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "2.10.0.0.1"), Bytes(Mac(2)));
    TCollector<TSNMPSwitchInfo> sw(d);
    EXPECT_NO_THROW(sw.GetInfo(nullptr));
    const auto ports = ByPort(sw.Items);
    EXPECT_EQ(ports.size(), 1u);
    ExpectGroups(ports.at(1), {{Mac(1)}});
}

TEST(SwitchInfo, AnIfHighSpeedTooLargeForBitsKeepsIfSpeed)
{
    TDevice d;
    AddIf(d, {1});
    AddIf(d, {2});
    AddIf(d, {3});
    // 9223372036855 × 10^6 exceeds 2^63 − 1 = 9223372036854775807, so ifSpeed 10^9 is kept. -1 is
    // kept out as well, while 9223372036854 × 10^6 = 9223372036854000000 still fits.
    d.Add(Cell(IfXTable::OID, IfXTable::HighSpeed, "1"), svkGauge, "9223372036855");   // megabits beyond 2^63 bits
    d.Int(Cell(IfXTable::OID, IfXTable::HighSpeed, "2"), -1);
    d.Add(Cell(IfXTable::OID, IfXTable::HighSpeed, "3"), svkGauge, "9223372036854");   // the largest that still fits
    TCollector<TSNMPSwitchInfo> sw(d);
    ASSERT_NO_THROW(sw.GetInfo(nullptr));
    std::map<std::int32_t, std::int64_t> speeds;
    for (const auto& item : sw.Items)
        speeds[item->IfIndex] = item->IfSpeed;
    EXPECT_EQ(speeds, (std::map<std::int32_t, std::int64_t>{{1, 1000000000}, {2, 1000000000},
                                                            {3, 9223372036854000000}}));
}

TEST(SwitchInfo, ABasePortRowThatNoLearnedEntryNeedsMayHoldText)
{
    TDevice d;
    AddIf(d, {1});
    AddIf(d, {2});
    AddBasePort(d, 1, 1);
    d.Int(Cell(BasePortTable::OID, BasePortTable::Port, "2"), 2);
    // Mac(2) on port 2 has status 2, so no join reads this text ifIndex, and port 2 is listed as a
    // remaining port with a zero client.
    d.Str(Cell(BasePortTable::OID, BasePortTable::IfIndex, "2"), "two");   // read by no join: no learned entry on port 2
    AddFdb(d, Mac(1), 1, 3);
    AddFdb(d, Mac(2), 2, 2);   // not learned
    TCollector<TSNMPSwitchInfo> sw(d);
    EXPECT_NO_THROW(sw.GetInfo(nullptr));
    const auto ports = ByPort(sw.Items);
    ExpectGroups(ports.at(1), {{Mac(1)}});
    ExpectGroups(ports.at(2), {{THWAddr::Zero}});
}

TEST(SwitchInfo, StepsWithAnErrorPrefixLogAndGoOn)
{
    // Walks of these two tables fail with an exception; the steps log it and go on.
    class TFailingWalks : public TCollector<TSNMPSwitchInfo>
    {
    public:
        using TCollector::TCollector;
        using TCollector::GetTableValues;
        // Throws for the EAPOL and port-security tables only. Every other walk goes to the canned
        // device, so the session step still runs between them.
        bool GetTableValues(std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
                            const std::atomic<bool>* abort) override
        {
            if (baseOID == AuthStatsTable::OID || baseOID == PortSecIfConfigTable::OID)
                throw EConvertError("'x' is not a valid integer value");
            return TCollector::GetTableValues(baseOID, columns, table, abort);
        }
    };
    TDevice d;
    AddIf(d, {1});
    AddIf(d, {2, 53});
    d.Str(Cell(AuthStatsTable::OID, AuthStatsTable::LastEapolFrameSource, "2"), Bytes(Mac(5)));
    d.Str(Cell(PortSecIfConfigTable::OID, PortSecIfConfigTable::SecureLastMacAddress, "2"), Bytes(Mac(6)));
    d.Str(Cell(SessionTable::OID, SessionTable::ClientMacAddress, "1.77"), Bytes(Mac(7)));
    TFailingWalks sw(d);
    sw.GetInfo(nullptr);
    const std::string messages = DebugFile().GetMessages();
    EXPECT_NE(messages.find("Error getting EAPOLs: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("Error getting cpsIfSecureLastMacAddress: "), std::string::npos) << messages;
    // Interface 2 has type 53, so with both of its steps failed it gets no item; interface 1 keeps
    // its session client Mac(7).
    ExpectGroups(ByPort(sw.Items).at(1), {{Mac(7)}});
}

TEST(SwitchInfo, AddFromIfRowFillsTheFirstClientlessItem)
{
    TDevice d;
    TCollector<TSNMPSwitchInfo> sw(d);
    TSNMPRow row;
    // The row holds exactly the columns 1, 2, 5 and 8 that a new item needs.
    row[1] = std::make_unique<TSNMPValue>(TSNMPValue{"", "7", svkInteger});
    row[2] = std::make_unique<TSNMPValue>(TSNMPValue{"", "eth7", svkOctetString});
    row[5] = std::make_unique<TSNMPValue>(TSNMPValue{"", "100", svkGauge});
    row[8] = std::make_unique<TSNMPValue>(TSNMPValue{"", "1", svkInteger});
    // A zero MAC adds nothing. Broadcast adds a clientless item, and each later client fills the
    // first clientless item of that ifIndex before appending.
    sw.AddFromIfRow(row, THWAddr::Zero);
    EXPECT_TRUE(sw.Items.empty());
    sw.AddFromIfRow(row, THWAddr::Broadcast);
    sw.AddFromIfRow(row, THWAddr::Broadcast);
    sw.AddFromIfRow(row, Mac(1));
    sw.AddFromIfRow(row, Mac(1));
    sw.AddFromIfRow(row, Mac(2));
    ASSERT_EQ(sw.Items.size(), 3u);
    EXPECT_EQ(sw.Items[0]->ClientHW, Mac(1));
    // The two broadcasts left two clientless items, so both Mac(1) calls fill one each, and Mac(2)
    // finds none and appends a third item.
    EXPECT_EQ(sw.Items[1]->ClientHW, Mac(1));   // no test for a repeated MAC
    EXPECT_EQ(sw.Items[2]->ClientHW, Mac(2));
    EXPECT_EQ(sw.Items[2]->IfDescr, "eth7");
    EXPECT_EQ(sw.Items[2]->IfSpeed, 100);

    // Items changed from outside: the look-up follows.
    sw.Items.clear();
    sw.AddFromIfRow(row, THWAddr::Broadcast);
    // Changing the item from outside removes its clientless state, so Mac(4) must append rather
    // than overwrite Mac(3). Any cached look-up would have to follow the change.
    sw.Items[0]->ClientHW = Mac(3);
    sw.AddFromIfRow(row, Mac(4));
    ASSERT_EQ(sw.Items.size(), 2u);
    EXPECT_EQ(sw.Items[1]->ClientHW, Mac(4));
}

// The steps as plain nested loops over the walked tables and a linear search of
// the items, the way they read before they were indexed: the collector must give
// the very same items in the very same order on any device.
class TReferenceSwitch
{
public:
    explicit TReferenceSwitch(TDevice& device) : FDevice(device) {}

    // Runs the steps in the collector's order: interfaces, the default bridge, EAPOL, ARP,
    // sessions with port security, remaining ports, then the per-VLAN bridges. It returns
    // (ifIndex, MAC) pairs in item order. A failed interface walk returns nothing.
    std::vector<std::pair<std::int32_t, THWAddr>> Collect(const TVLANList& vlanNames)
    {
        FItems.clear();
        TSNMPTable ifTable;
        if (!Walk(0, IfTable::OID,
                  {IfTable::Index, IfTable::Descr, IfTable::Speed, IfTable::OperStatus, IfTable::AdminStatus,
                   IfTable::Type, IfTable::InDiscards, IfTable::OutDiscards, IfTable::InErrors, IfTable::OutErrors},
                  ifTable))
            return FItems;
        Bridge(0, ifTable);
        TSNMPTable eapol;
        constexpr TColumn eapolSource = AuthStatsTable::LastEapolFrameSource;
        if (Walk(0, AuthStatsTable::OID, {eapolSource}, eapol))
            for (const auto& [key, row] : ifTable)
                if (row->HasKeys({IfTable::Index}))
                    if (const TSNMPRow* e = eapol.Find(row->Find(IfTable::Index)->GetAsString());
                        e && e->HasKeys({eapolSource}))
                        Add(*row, e->Find(eapolSource)->GetAsHWAddr());
        // A map keyed by MAC lets a later ARP table overwrite an earlier table's ifIndex for the
        // same MAC, and the ARP clients are added in MAC order.
        std::map<THWAddr, std::int32_t> macs;
        for (const auto& [oid, ifColumn, macColumn] :
             {std::tuple{NetToPhysicalTable::OID, NetToPhysicalTable::IfIndex, NetToPhysicalTable::PhysAddress},
              {AtTable::OID, AtTable::IfIndex, AtTable::PhysAddress},
              {NetToMediaTable::OID, NetToMediaTable::IfIndex, NetToMediaTable::PhysAddress}}) {
            TSNMPTable t;
            if (Walk(0, oid, {std::uint8_t(ifColumn), std::uint8_t(macColumn)}, t))
                for (const auto& [key, row] : t)
                    if (row->HasKeys({std::uint8_t(ifColumn), std::uint8_t(macColumn)}))
                        macs[row->Find(std::uint8_t(macColumn))->GetAsHWAddr()] =
                            row->Find(std::uint8_t(ifColumn))->GetAsInteger();
        }
        for (const auto& [mac, ifIndex] : macs)
            if (mac != THWAddr::Zero)
                for (const auto& [key, row] : ifTable)
                    if (row->HasKeys({IfTable::Index}) && row->Find(IfTable::Index)->GetAsInteger() == ifIndex)
                        Add(*row, mac);
        for (const auto& [oid, column] :
             {std::pair{SessionTable::OID, SessionTable::ClientMacAddress},
              {PortSecIfConfigTable::OID, PortSecIfConfigTable::SecureLastMacAddress}}) {
            TSNMPTable t;
            if (!Walk(0, oid, {std::uint8_t(column)}, t))
                continue;
            for (const auto& [ifKey, row] : ifTable) {
                if (!row->HasKeys({IfTable::Index}))
                    continue;
                for (const auto& [key, sRow] : t) {
                    // The first arc of the session or port-security key is compared with the
                    // ifIndex as text.
                    const std::string first = key.substr(0, key.find('.'));
                    if (std::to_string(row->Find(IfTable::Index)->GetAsInteger()) == first)
                        Add(*row, sRow->Find(std::uint8_t(column))->GetAsHWAddr());
                }
            }
        }
        for (const auto& [key, row] : ifTable) {
            if (!row->HasKeys({IfTable::Index, IfTable::Type, IfTable::OperStatus}))
                continue;
            const std::int32_t ifIndex = row->Find(IfTable::Index)->GetAsInteger();
            // A port that already has any item is not listed again; others are listed only when
            // not notPresent and of one of six port types.
            if (std::any_of(FItems.begin(), FItems.end(), [ifIndex](const auto& item) { return item.first == ifIndex; }))
                continue;
            const std::int32_t type = row->Find(IfTable::Type)->GetAsInteger();
            if (row->Find(IfTable::OperStatus)->GetAsInteger() != IfTable::StatusNotPresent &&
                (type == 6 || type == 7 || type == 11 || type == 62 || type == 69 || type == 117))
                Add(*row, THWAddr::Broadcast);
        }
        // The per-VLAN bridges run after all default steps, and only for VLANs 2 to 4094.
        for (const auto& [vlan, name] : vlanNames)
            if (vlan >= 2 && vlan <= 4094)
                Bridge(vlan, ifTable);
        return FItems;
    }

private:
    bool Walk(std::int32_t vlan, std::string_view oid, std::initializer_list<std::uint8_t> columns, TSNMPTable& table)
    {
        return FDevice.Walk(vlan, oid, std::span<const std::uint8_t>(columns.begin(), columns.size()), table, nullptr);
    }

    void Bridge(std::int32_t vlan, const TSNMPTable& ifTable)
    {
        TSNMPTable b, f;
        if (!Walk(vlan, BasePortTable::OID, {BasePortTable::Port, BasePortTable::IfIndex}, b))
            return;
        const std::initializer_list<std::uint8_t> fdbColumns = {TpFdbTable::Address, TpFdbTable::Port,
                                                                 TpFdbTable::Status};
        // The Q table is walked only when the TpFdbTable walk fails. Both fill the same table, and
        // the address is then derived from the key where the column is missing.
        if (!Walk(vlan, TpFdbTable::OID, fdbColumns, f) && !Walk(vlan, QTpFdbTable::OID, fdbColumns, f))
            return;
        TSNMPInfo::SetOctStrFromKey(f, {TpFdbTable::Port, TpFdbTable::Status}, TpFdbTable::Address, 6);
        // Learned entries are joined to base ports by port number, then to interface rows by
        // ifIndex. The interface row must have Index, Descr, Speed, OperStatus and Type.
        for (const auto& [fk, fRow] : f)
            if (fRow->HasKeys(fdbColumns) && fRow->Find(TpFdbTable::Status)->GetAsInteger() == TpFdbTable::StatusLearned)
                for (const auto& [bk, bRow] : b)
                    if (bRow->HasKeys({BasePortTable::Port, BasePortTable::IfIndex}) &&
                        bRow->Find(BasePortTable::Port)->GetAsInteger() == fRow->Find(TpFdbTable::Port)->GetAsInteger())
                        for (const auto& [ik, ifRow] : ifTable)
                            if (ifRow->HasKeys({IfTable::Index, IfTable::Descr, IfTable::Speed, IfTable::OperStatus,
                                                IfTable::Type}) &&
                                ifRow->Find(IfTable::Index)->GetAsInteger() ==
                                    bRow->Find(BasePortTable::IfIndex)->GetAsInteger())
                                Add(*ifRow, fRow->Find(TpFdbTable::Address)->GetAsHWAddr());
    }

    // Mirrors AddFromIfRow. A zero MAC is ignored, and a real MAC first fills the earliest
    // clientless item of that ifIndex. Otherwise the row needs columns 1, 2, 5 and 8 to append,
    // with broadcast stored as the zero MAC.
    void Add(const TSNMPRow& row, const THWAddr& mac)
    {
        if (mac == THWAddr::Zero)
            return;
        const std::int32_t ifIndex = row.Find(1)->GetAsInteger();
        if (mac != THWAddr::Broadcast)
            for (auto& item : FItems)
                if (item.first == ifIndex && item.second == THWAddr::Zero) {
                    item.second = mac;
                    return;
                }
        if (!row.HasKeys({1, 2, 5, 8}))
            return;
        FItems.emplace_back(ifIndex, mac == THWAddr::Broadcast ? THWAddr::Zero : mac);
    }

    TDevice& FDevice;
    std::vector<std::pair<std::int32_t, THWAddr>> FItems;
};

TEST(SwitchInfo, IndexedStepsGiveWhatTheNestedLoopsGive)
{
    // A fixed seed makes every round the same device on each run, so a failure can be repeated.
    std::mt19937 random(20261213);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TDevice d;
        const int ports = 2 + pick(30);
        const std::int32_t types[] = {6, 6, 6, 117, 53, 24, 7, 1};
        for (int p = 1; p <= ports; ++p) {
            // ifIndexes can collide, e.g. p = 2 with factor 3 and p = 3 with factor 2 both give
            // 106; an index already present is skipped.
            const std::int32_t ifIndex = 100 + p * (1 + pick(3));
            if (d.Default.contains(TOid::Parse(Cell(IfTable::OID, IfTable::Index, std::to_string(ifIndex)))))
                continue;
            AddIf(d, {ifIndex, types[pick(8)], 1 + pick(6)}, pick(10) != 0);
        }
        std::vector<std::int32_t> ifIndexes;
        for (const auto& [oid, value] : d.Default)
            if (value.OID.rfind(ColumnPrefix(IfTable::OID, IfTable::Index), 0) == 0)
                ifIndexes.push_back(std::stoi(value.Data));
        // One pick in eight is ifIndex 9999, which has no interface row, so joins must skip it.
        const auto someIf = [&] { return pick(8) == 0 ? 9999 : ifIndexes[static_cast<std::size_t>(pick(static_cast<int>(ifIndexes.size())))]; };
        const auto someMac = [&] {
            const int k = pick(40);
            // One in 40 is broadcast and one in 40 zero. The other 60 MACs repeat often, so the
            // same client appears in several tables and fills or appends.
            return k == 0 ? THWAddr::Broadcast : k == 1 ? THWAddr::Zero : Mac(static_cast<std::uint32_t>(pick(60)));
        };
        for (const std::int32_t vlan : {0, 10, 20}) {
            // VLANs 10 and 20 get no instance in one round in three, so their walks fail.
            if (vlan && pick(3) == 0)
                continue;
            const int basePorts = 1 + pick(ports + 2);
            for (int b = 1; b <= basePorts; ++b)
                AddBasePort(d, b, someIf(), vlan);
            for (int e = pick(50); e > 0; --e) {
                const THWAddr mac = someMac();
                const std::int32_t statuses[] = {3, 3, 3, 4, 5, 2};
                if (pick(4) == 0) {   // Q-BRIDGE style: no address column, FDB id in the key
                    const std::string key = std::to_string(1 + pick(3)) + "." + MacArcs(mac);
                    // Ports run up to basePorts + 1, so some entries name a base port without a
                    // row.
                    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Port, key), 1 + pick(basePorts + 1), vlan);
                    d.Int(Cell(QTpFdbTable::OID, QTpFdbTable::Status, key), statuses[pick(6)], vlan);
                } else {
                    AddFdb(d, mac, 1 + pick(basePorts + 1), statuses[pick(6)], vlan);
                }
            }
        }
        for (int e = pick(6); e > 0; --e)
            d.Str(Cell(AuthStatsTable::OID, AuthStatsTable::LastEapolFrameSource, std::to_string(someIf())),
                  Bytes(someMac()));
        for (int e = pick(12); e > 0; --e) {
            const std::string key = std::to_string(someIf()) + ".10.0." + std::to_string(pick(4)) + "." + std::to_string(pick(200));
            // The two tables have the same columns.
            const std::string_view table = pick(2) ? NetToMediaTable::OID : AtTable::OID;
            // The ifIndex column holds the key's first arc, so the ARP client points to the
            // interface its key names.
            d.Int(Cell(table, NetToMediaTable::IfIndex, key), std::stoi(key.substr(0, key.find('.'))));
            d.Str(Cell(table, NetToMediaTable::PhysAddress, key), Bytes(someMac()));
        }
        for (int e = pick(6); e > 0; --e)
            d.Str(Cell(SessionTable::OID, SessionTable::ClientMacAddress,
                       std::to_string(someIf()) + "." + std::to_string(pick(5))),
                  Bytes(someMac()));
        for (int e = pick(6); e > 0; --e)
            d.Str(Cell(PortSecIfConfigTable::OID, PortSecIfConfigTable::SecureLastMacAddress, std::to_string(someIf())),
                  Bytes(someMac()));

        const TVLANList vlans = {{1, ""}, {10, ""}, {20, ""}};
        // The reference and the collector read the same device and the same VLAN list; order and
        // content must match exactly.
        const auto expected = TReferenceSwitch(d).Collect(vlans);
        TCollector<TSNMPSwitchInfo> sw(d);
        sw.VLANNames = vlans;
        sw.GetInfo(nullptr);
        std::vector<std::pair<std::int32_t, THWAddr>> actual;
        for (const auto& item : sw.Items)
            actual.emplace_back(item->IfIndex, item->ClientHW);
        EXPECT_EQ(actual, expected);
    }
}

// A switch whose VLANs' bridge instances find clients on the same few ports, so that
// the order in which their results are taken decides which item a client fills; some
// VLANs have no instance (their walks fail), some one without learned entries.
struct TManyVLANSwitch
{
    TDevice D;
    TVLANList VLANs;

    explicit TManyVLANSwitch(int vlanCount)
    {
        for (std::int32_t p = 1; p <= 4; ++p) {
            AddIf(D, {10100 + p});
            AddBasePort(D, p, 10100 + p);
        }
        // Port 10101 gets Mac(1) in the default instance, while 10102 to 10104 are listed as
        // remaining ports with zero clients that the VLAN clients then fill.
        AddFdb(D, Mac(1), 1, 3);
        VLANs[1] = "default";
        for (std::int32_t v = 2; v < 2 + vlanCount; ++v) {
            VLANs[v] = "vlan " + std::to_string(v);
            // VLANs 7, 14 and 21 have no bridge instance, so their walks fail.
            if (v % 7 == 0)
                continue;   // no instance
            for (std::int32_t p = 1; p <= 4; ++p)
                AddBasePort(D, 10 + p, 10100 + p, v);   // numbered on their own
            // VLANs 5, 10, 15, 20 and 25 have base ports but learn nothing.
            if (v % 5 == 0)
                continue;   // nothing learned
            // Each VLAN learns one client on base port 10 + v % 4 + 1 and one on base port 13
            // (ifIndex 10103). For v = 2 that is Mac(0x1002) on 13 and Mac(0x2002) on 13, so which
            // VLAN comes first decides which item a client fills.
            AddFdb(D, Mac(0x1000 + static_cast<std::uint32_t>(v)), 10 + v % 4 + 1, 3, v);
            AddFdb(D, Mac(0x2000 + static_cast<std::uint32_t>(v)), 13, 3, v);
        }
    }
};

// Entries of a debug archive in their order, read with Python's zipfile.
std::vector<std::pair<std::string, std::string>> ReadArchiveEntries(const std::string& path)
{
    // python3 prints one line per entry, in the archive's order: the name, a tab, then the
    // contents in hex.
    const std::string command = "/usr/bin/python3 -c 'import sys, zipfile\n"
                                "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                "    print(i.filename + chr(9) + zipfile.ZipFile(sys.argv[1]).open(i).read().hex())' '" +
                                path + "'";
    std::vector<std::pair<std::string, std::string>> entries;
    std::FILE* pipe = popen(command.c_str(), "r");
    // Without the pipe the list is empty, and the dump comparison in the test fails on its size.
    if (pipe == nullptr)
        return entries;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Names may hold blanks ("-TpFdbTable (canned VLAN 10).bin"): a tab ends them.
        const std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab), hex = line.substr(tab + 1);
        std::string bytes;
        // Every two hex digits become one byte.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        entries.emplace_back(name, bytes);
    }
    return entries;
}

// The per-VLAN walks run side by side and finish in any order; what comes out is what
// walking one VLAN after the other gives: the items, the progress texts and the
// archive's table dumps, in the same order.
TEST(SwitchInfo, PerVLANWalksRunSideBySideAndMergeInVLANOrder)
{
    TManyVLANSwitch s(24);
    const auto expectedItems = TReferenceSwitch(s.D).Collect(s.VLANs);
    // The dumps a walk of one VLAN after the other writes: each bridge instance's
    // base-port table, then its forwarding table when it has one.
    std::vector<std::pair<std::string, std::string>> expectedDumps;
    // VLAN 1 is skipped because it is never walked. Only walks that succeed produce dumps, and a
    // forwarding dump follows its base-port dump.
    for (std::int32_t v = 0; v < 2 + 24; ++v) {
        if (v == 1)
            continue;
        TSNMPTable basePorts, fdb;
        if (!s.D.Walk(v, BasePortTable::OID, std::vector<std::uint8_t>{BasePortTable::Port, BasePortTable::IfIndex},
                      basePorts, nullptr))
            continue;
        // A VLAN's dumps say whose they are; the default instance's keep the plain names.
        const std::string whose = v == 0 ? "" : " (canned VLAN " + std::to_string(v) + ")";
        expectedDumps.emplace_back("-BasePortTable" + whose + ".bin", basePorts.GetAsBytes());
        if (s.D.Walk(v, TpFdbTable::OID,
                     std::vector<std::uint8_t>{TpFdbTable::Address, TpFdbTable::Port, TpFdbTable::Status}, fdb, nullptr))
            expectedDumps.emplace_back("-TpFdbTable" + whose + ".bin", fdb.GetAsBytes());
    }

    // The first few walks wait at a gate until that many are under way at once, which
    // only side-by-side walks get through (a lone walk gives up after a while and the
    // test fails); after it, later VLANs finish first.
    const int together = std::min(4, TTaskPool::Default().WorkerCount());
    std::mutex lock;
    std::condition_variable arrived;
    int atGate = 0;
    bool gateOpened = false, gaveUp = false;
    s.D.OnWalk = [&](std::int32_t vlan, std::string_view oid) {
        // Only per-VLAN base-port walks pass the gate; the default instance and the other tables
        // run unhindered.
        if (vlan == 0 || oid != BasePortTable::OID)
            return;
        {
            std::unique_lock<std::mutex> guard(lock);
            ++atGate;
            arrived.notify_all();
            if (!gateOpened && !gaveUp) {
                // Waits until enough walks have arrived, or until an earlier walk opened the gate.
                // After 20 s gaveUp is set so later walks pass at once, and gateOpened stays
                // false, which the test checks.
                if (arrived.wait_for(guard, std::chrono::seconds(20), [&] { return gateOpened || atGate >= together; }))
                    gateOpened = true;
                else
                    gaveUp = true;
            }
            --atGate;
        }
        // 30 − vlan ms, from 28 ms for VLAN 2 down to 5 ms for VLAN 25, so later VLANs finish
        // first and the merge must restore VLAN order.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 - vlan));
    };

    const std::string path = ::testing::TempDir() + "collectors_vlan_order_test.zip";
    DebugFile().Open(path);
    TCollector<TSNMPSwitchInfo> sw(s.D);
    sw.VLANNames = s.VLANs;
    std::vector<std::string> steps;
    sw.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };
    sw.GetInfo(nullptr);
    DebugFile().FlushBuffers();
    const auto archive = ReadArchiveEntries(path);
    std::remove(path.c_str());

    // Proves the walks really ran side by side, not merely that the result is right.
    EXPECT_TRUE(gateOpened);
    std::vector<std::pair<std::int32_t, THWAddr>> actual;
    for (const auto& item : sw.Items)
        actual.emplace_back(item->IfIndex, item->ClientHW);
    EXPECT_EQ(actual, expectedItems);
    // The per-VLAN progress texts follow the 13 fixed ones in VLAN order, steps[13] being VLAN 2.
    ASSERT_EQ(steps.size(), 13u + 24u);
    for (std::int32_t v = 2; v < 2 + 24; ++v)
        EXPECT_EQ(steps[static_cast<std::size_t>(13 + v - 2)], "MIB for VLAN " + std::to_string(v));
    EXPECT_EQ(sw.AuthInfo.VLAN, 0);

    std::vector<std::pair<std::string, std::string>> dumps;
    for (const auto& entry : archive)
        if (entry.first.starts_with("-BasePortTable") || entry.first.starts_with("-TpFdbTable"))
            dumps.push_back(entry);
    ASSERT_EQ(dumps.size(), expectedDumps.size());
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        EXPECT_EQ(dumps[i].first, expectedDumps[i].first) << i;
        // Names and bytes are checked in order, so the dumps are written in VLAN order and not in
        // finishing order.
        EXPECT_TRUE(dumps[i].second == expectedDumps[i].second) << "dump " << i << " " << dumps[i].first;
    }
}

// A cancel or an error while the per-VLAN results are taken leaves the items of the
// VLANs before it, as a walk of one VLAN after the other does; no walk is still running
// when GetInfo returns, and the VLAN number is 0.
TEST(SwitchInfo, ACancelOrAnErrorAmongThePerVLANWalksKeepsTheVLANsBeforeIt)
{
    struct Case { const char* name; bool cancel; };
    for (const Case c : {Case{"cancel", true}, Case{"error", false}}) {
        SCOPED_TRACE(c.name);
        TManyVLANSwitch s(16);
        TVLANList before;
        // VLANs 1 to 8 are the VLANs before 9. Only these go to the reference, which yields what
        // one walk after the other gives before stopping at VLAN 9.
        for (const auto& [v, name] : s.VLANs)
            if (v < 9)
                before[v] = name;
        const auto expectedItems = TReferenceSwitch(s.D).Collect(before);

        std::atomic<bool> abort{false};
        std::atomic<int> walking{0};
        // Each per-VLAN walk takes 20 ms. In the error case VLAN 9's walks throw after their
        // sleep, so other VLANs may still be running when the error arises.
        s.D.OnWalk = [&](std::int32_t vlan, std::string_view) {
            ++walking;
            std::this_thread::sleep_for(std::chrono::milliseconds(vlan == 0 ? 0 : 20));
            --walking;
            if (!c.cancel && vlan == 9)
                throw EConvertError("VLAN 9 is broken");
        };
        TCollector<TSNMPSwitchInfo> sw(s.D);
        sw.VLANNames = s.VLANs;
        sw.OnProgress = [&](const std::string&, const std::string& step) {
            if (c.cancel && step == "MIB for VLAN 9")
                abort = true;
        };
        if (c.cancel)
            sw.GetInfo(&abort);
        else
            EXPECT_THROW(sw.GetInfo(&abort), EConvertError);
        // No walk may still be in progress once GetInfo returns, by cancel or by exception.
        EXPECT_EQ(walking, 0);
        std::vector<std::pair<std::int32_t, THWAddr>> actual;
        for (const auto& item : sw.Items)
            actual.emplace_back(item->IfIndex, item->ClientHW);
        EXPECT_EQ(actual, expectedItems);
        EXPECT_EQ(sw.AuthInfo.VLAN, 0);
    }
}

// --- router ----------------------------------------------------------------------

TEST(RouterInfo, ThreeArpTablesGiveEachPairOnce)
{
    TDevice d;
    const std::string phys = ColumnPrefix(NetToPhysicalTable::OID, NetToPhysicalTable::PhysAddress);
    // ipNetToPhysicalTable keys are ifIndex, type, length, address: Mac(1) appears with an IPv4
    // and an IPv6 address, and Mac(2) with an IPv4z key whose zone arcs are dropped.
    d.Str(phys + "7.1.4.192.168.1.10", Bytes(Mac(1)));
    d.Str(phys + "7.2.16.254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1", Bytes(Mac(1)));
    d.Str(phys + "7.3.8.192.168.1.11.0.0.0.3", Bytes(Mac(2)));       // IPv4z
    d.Str(phys + "7.1.4.192.168", Bytes(Mac(3)));                     // short key: no entry
    d.Str(phys + "7.9.4.1.2.3.4", Bytes(Mac(4)));                     // unknown type: no entry
    d.Str(Cell(AtTable::OID, AtTable::PhysAddress, "3.1.10.0.0.5"), Bytes(Mac(5)));
    // A pair repeated across tables is kept once.
    d.Str(Cell(AtTable::OID, AtTable::PhysAddress, "3.1.192.168.1.10"), Bytes(Mac(1)));     // again
    // A net address without a MAC yields nothing, since the MAC column is required.
    d.Add(Cell(AtTable::OID, AtTable::NetAddress, "3.1.10.0.0.99"), svkIpAddress, "10.0.0.99");   // no MAC
    // An empty MAC gives the zero MAC paired with the IP from the net-address column.
    d.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "3.10.0.0.6"), "");                     // empty: the zero MAC
    d.Add(Cell(NetToMediaTable::OID, NetToMediaTable::NetAddress, "3.10.0.0.6"), svkIpAddress, "10.0.0.6");
    d.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "3.10.0.0.5"), Bytes(Mac(5)));          // again

    TCollector<TSNMPRouterInfo> router(d);
    std::vector<std::string> steps;
    router.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };
    router.GetInfo(nullptr);
    // The three tables are read in this order, each reporting a progress text, whether or not it
    // holds rows.
    EXPECT_EQ(steps, (std::vector<std::string>{"ipNetToPhysicalTable", "atTable", "ipNetToMediaTable"}));
    std::set<std::pair<std::string, std::string>> pairs;
    for (const TRouterInfoItem& item : router.Items)
        pairs.emplace(item.HWAddr.GetAsString(), item.IPAddr.GetAsString());
    const std::set<std::pair<std::string, std::string>> expected = {
        {Mac(1).GetAsString(), "192.168.1.10"}, {Mac(1).GetAsString(), "fe80::1"},
        {Mac(2).GetAsString(), "192.168.1.11"}, {Mac(5).GetAsString(), "10.0.0.5"},
        {THWAddr::Zero.GetAsString(), "10.0.0.6"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(router.Items.size(), expected.size());
    // ipNetToPhysicalTable's pairs come first.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(router.Items[i].HWAddr, Mac(5)) << i;
    EXPECT_TRUE(router.GetSuccess());

    // An ARP address that is not one (text; an address of the wrong kind) costs only
    // its row, with one line in the debug archive; the other rows stay.
    const std::string textAddress = Cell(NetToMediaTable::OID, NetToMediaTable::NetAddress, "3.10.0.0.7");
    const std::string wrongKind = Cell(AtTable::OID, AtTable::NetAddress, "3.1.10.0.0.8");
    d.Str(Cell(NetToMediaTable::OID, NetToMediaTable::PhysAddress, "3.10.0.0.7"), Bytes(Mac(7)));
    d.Str(textAddress, "\x1B[31mab");
    d.Str(Cell(AtTable::OID, AtTable::PhysAddress, "3.1.10.0.0.8"), Bytes(Mac(8)));
    d.Int(wrongKind, 5);
    // Counting from here isolates the two lines this run must log, one per bad address.
    const std::size_t logged = DebugFile().GetMessages().size();
    ASSERT_NO_THROW(router.GetInfo(nullptr));
    // The same five pairs as before, which also shows that GetInfo replaces the previous run's
    // items.
    EXPECT_EQ(router.Items.size(), expected.size());
    for (const TRouterInfoItem& item : router.Items)
        EXPECT_TRUE(item.HWAddr != Mac(7) && item.HWAddr != Mac(8)) << item.HWAddr.GetAsString();
    const std::string log = DebugFile().GetMessages().substr(logged);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("Skipped the value of " + textAddress + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped the value of " + wrongKind + ": "), std::string::npos) << log;

    // Without a host name nothing is sent: no progress, no walk, and the earlier items are gone.
    router.AuthInfo.HostName.clear();
    steps.clear();
    d.Walks.clear();
    router.GetInfo(nullptr);
    EXPECT_TRUE(router.Items.empty());
    EXPECT_FALSE(router.GetSuccess());
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(d.Walks.empty());
}

// --- device descriptions ------------------------------------------------------------

TEST(DeviceInfo, BasicReadsStopAtTheFirstFailure)
{
    TDevice d;
    d.Str(std::string(System::Descr), "switch");
    // 9006100 ticks of 1/100 s = 90061 s = 86400 + 3600 + 60 + 1, i.e. "1d 1h 1m 1s".
    d.Add(std::string(System::UpTime), svkTimeTicks, "9006100");
    TCollector<TSNMPBasicDeviceInfo> info(d);
    info.Name.Data = "earlier";
    // Contact is missing, so reading stops there. Name, read after it, keeps the value "earlier",
    // and the run fails.
    info.GetInfo(nullptr);
    EXPECT_FALSE(info.Success);
    EXPECT_FALSE(info.GetSuccess());
    EXPECT_EQ(info.Descr.GetAsString(), "switch");
    EXPECT_EQ(info.UpTime.GetAsTimeString(), "1d 1h 1m 1s");
    EXPECT_EQ(info.Name.Data, "earlier");

    d.Str(std::string(System::Contact), "");
    d.Str(std::string(System::Name), "");
    d.Str(std::string(System::Location), "");
    // All five reads answer. Empty texts still count, and the uptime text keeps GetSuccess true.
    info.GetInfo(nullptr);
    EXPECT_TRUE(info.Success);
    EXPECT_TRUE(info.GetSuccess());
    d.Str(std::string(System::Descr), "");
    d.Add(std::string(System::UpTime), svkTimeTicks, "99");   // under a second: an empty time text
    // Success holds because every read answered. But with an empty description and 99 ticks giving
    // an empty time text, there is nothing to show, so GetSuccess is false.
    info.GetInfo(nullptr);
    EXPECT_TRUE(info.Success);
    EXPECT_FALSE(info.GetSuccess());
}

// A discovery that is cancelled must not wait for the reads still to come: each
// one of a silent device waits out its whole retry.
TEST(DeviceInfo, BasicReadsStopOnceTheFlagIsSet)
{
    class TCounting : public TCollector<TSNMPBasicDeviceInfo>
    {
    public:
        using TCollector<TSNMPBasicDeviceInfo>::TCollector;
        // Counts each read and raises the flag during the chosen one before delegating, so that
        // read is still sent and its answer kept.
        bool GetSimpleValue(std::string_view oid, TSNMPValue& value) override
        {
            ++Reads;
            if (Reads == CancelAtRead)
                Abort = true;
            return TCollector<TSNMPBasicDeviceInfo>::GetSimpleValue(oid, value);
        }
        int Reads = 0;
        int CancelAtRead = 0;   // the read during which the caller cancels; 0 never
        std::atomic<bool> Abort{false};
    };
    TDevice d;
    for (const std::string_view oid : {System::Descr, System::Contact, System::Name, System::Location})
        d.Str(std::string(oid), "x");
    d.Add(std::string(System::UpTime), svkTimeTicks, "100");

    struct Case { const char* name; bool setBefore; int cancelAtRead; int reads; bool success; };
    const Case cases[] = {
        {"never cancelled: all five", false, 0, 5, true},
        {"cancelled before the start: nothing sent", true, 0, 0, false},
        {"cancelled during the second read: no third", false, 2, 2, false},
        {"cancelled during the last read: it still counts", false, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCounting info(d);
        // A flag set before GetInfo must prevent the first read.
        info.Abort = c.setBefore;
        info.CancelAtRead = c.cancelAtRead;
        info.GetInfo(&info.Abort);
        EXPECT_EQ(info.Reads, c.reads);
        EXPECT_EQ(info.GetSuccess(), c.success);
    }
}

// A device that sends its uptime as text, or as a number of another kind, is described
// with the value as sent; the uptime never ends the description.
TEST(DeviceInfo, AnUptimeOfAnotherKindCountsAsSent)
{
    struct Case { TSNMPValueKind kind; std::string data; bool success; };
    const Case cases[] = {
        {svkOctetString, "12 days", true},
        {svkInteger, "8640000", true},
        {svkGauge, "soon", true},
        {svkOctetString, "", false},   // nothing else to show either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        TDevice d;
        for (const std::string_view oid : {System::Descr, System::Contact, System::Name, System::Location})
            d.Str(std::string(oid), "");
        d.Add(std::string(System::UpTime), c.kind, c.data);
        TCollector<TSNMPBasicDeviceInfo> info(d);
        info.GetInfo(nullptr);
        EXPECT_TRUE(info.Success);
        // Starting from the opposite value makes a throw from GetSuccess show up as a mismatch as
        // well as an EXPECT_NO_THROW failure.
        bool success = !c.success;
        EXPECT_NO_THROW(success = info.GetSuccess());
        EXPECT_EQ(success, c.success);
        // The uptime text is the data as sent for any kind other than TimeTicks: "8640000" stays a
        // plain number.
        EXPECT_EQ(info.UpTime.GetAsUpTimeText(), c.data);
    }
}

TEST(DeviceInfo, ExtraListsTheChassisRows)
{
    TDevice d;
    for (const std::string_view oid : {System::Descr, System::Contact, System::Name, System::Location})
        d.Str(std::string(oid), "x");
    d.Add(std::string(System::UpTime), svkTimeTicks, "100");
    const auto ent = [](TColumn column, const std::string& index) {
        return Cell(EntPhysicalTable::OID, column, index);
    };
    // Only class 3 rows are listed: 1001 and 2001. Row 1 (class 11) and row 1010 (class 10) are
    // not.
    d.Int(ent(EntPhysicalTable::Class, "1"), 11);
    d.Int(ent(EntPhysicalTable::Class, "1001"), 3);
    d.Str(ent(EntPhysicalTable::Name, "1001"), "Switch 1");
    d.Str(ent(EntPhysicalTable::SerialNum, "1001"), "FOC1");
    d.Str(ent(EntPhysicalTable::MfgName, "1001"), "Maker");
    d.Str(ent(EntPhysicalTable::ModelName, "1001"), "M-24");
    d.Int(ent(EntPhysicalTable::Class, "1010"), 10);
    d.Int(ent(EntPhysicalTable::Class, "2001"), 3);
    d.Str(ent(EntPhysicalTable::Name, "2001"), "Switch 2");
    TCollector<TSNMPExtraDeviceInfo> info(d);
    info.GetInfo(nullptr);
    ASSERT_EQ(info.PhysicalItems.size(), 2u);
    std::map<std::string, const TSNMPExtraDeviceInfo::TentPhysicalItem*> byName;
    for (const auto& item : info.PhysicalItems)
        byName[item->PhysicalName] = item.get();
    ASSERT_TRUE(byName.contains("Switch 1") && byName.contains("Switch 2"));
    EXPECT_EQ(byName["Switch 1"]->SerialNum, "FOC1");
    EXPECT_EQ(byName["Switch 1"]->MfgName, "Maker");
    EXPECT_EQ(byName["Switch 1"]->ModelName, "M-24");
    // Columns the device lacks come out as empty text.
    EXPECT_EQ(byName["Switch 2"]->SerialNum, "");
    EXPECT_EQ(byName["Switch 2"]->PhysicalClass, 3);

    // A class that is no integer costs only its row, with a line in the debug archive.
    d.Str(ent(EntPhysicalTable::Class, "1010"), "port");
    d.Add(ent(EntPhysicalTable::Class, "1001"), svkInteger, "chassis");
    const std::size_t logged = DebugFile().GetMessages().size();
    info.PhysicalItems.clear();
    ASSERT_NO_THROW(info.GetInfo(nullptr));
    ASSERT_EQ(info.PhysicalItems.size(), 1u);
    EXPECT_EQ(info.PhysicalItems[0]->PhysicalName, "Switch 2");
    const std::string log = DebugFile().GetMessages().substr(logged);
    EXPECT_NE(log.find("Skipped the value of " + ent(EntPhysicalTable::Class, "1010") + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped the value of " + ent(EntPhysicalTable::Class, "1001") + ": "), std::string::npos) << log;

    TDevice silent;
    silent.Silent = true;
    TCollector<TSNMPExtraDeviceInfo> none(silent);
    none.GetInfo(nullptr);
    EXPECT_FALSE(none.GetSuccess());
    // The basic reads fail first on a silent device, so the entity table is never walked.
    EXPECT_TRUE(silent.Walks.empty());
}

} // namespace
