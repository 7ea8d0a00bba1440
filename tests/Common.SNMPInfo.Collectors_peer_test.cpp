// The collectors over the network against the simulated agents of the fixture
// "snmp_peers": the same results as in-process on the same data files (SNMPv2c with
// community@VLAN and SNMPv3 with context vlan-N), a device that never answers, and the
// recordings of real devices, each collected without an exception and checked against
// facts computed here from the recorded files.
#include "Common.SNMPInfo.h"

#include "PeerCollectors.h"
#include "SNMPCanned.h"

#include "Common.Exceptions.h"
#include "Common.TaskPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Canned;
using namespace Peers;

namespace {

// Fills the SNMPv3 credentials: authentication and privacy with SHA1 and AES for the user
// "shaaes", keys from the fixture's constants. The context name is the peer community, so the v3
// runs address the same simulated data as the v2c runs.
void UseV3(TSNMPInfo& info, const std::string& host)
{
    info.AuthInfo.HostName = host;
    info.AuthInfo.Version = snmpV3;
    info.AuthInfo.SecLevel = slAuthPriv;
    info.AuthInfo.EncType = etSHA1AES;
    info.AuthInfo.UserName = "shaaes";
    info.AuthInfo.AuthPass = PEER_AUTH_KEY;
    info.AuthInfo.DataPass = PEER_PRIV_KEY;
    info.AuthInfo.ContextName = PEER_COMMUNITY;
}

// Every field the steps of this collector fill, in item order.
void ExpectSameItems(const TSwitchInfoList& actual, const TSwitchInfoList& expected)
{
    // ASSERT_EQ ends only this helper on a size mismatch, so the loop never indexes past the
    // shorter list; the calling test goes on with its other checks.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        // The lists hold pointers, and items are compared field by field. Fields the switch steps
        // do not fill, such as duplex or LLDP, are left out.
        const TSwitchInfoItem& a = *actual[i];
        const TSwitchInfoItem& e = *expected[i];
        EXPECT_EQ(a.IfIndex, e.IfIndex);
        EXPECT_EQ(a.ClientHW, e.ClientHW);
        EXPECT_EQ(a.IfDescr, e.IfDescr);
        EXPECT_EQ(a.IfSpeed, e.IfSpeed);
        EXPECT_EQ(a.IfOperStatus, e.IfOperStatus);
        EXPECT_EQ(a.IfAdminStatus, e.IfAdminStatus);
        EXPECT_EQ(a.InErrors, e.InErrors);
        EXPECT_EQ(a.OutErrors, e.OutErrors);
        EXPECT_EQ(a.InDiscards, e.InDiscards);
        EXPECT_EQ(a.OutDiscards, e.OutDiscards);
        EXPECT_EQ(a.IfAlias, e.IfAlias);
    }
}

// Each device folder is collected three ways: in process as the reference, over SNMPv2c and over
// SNMPv3. Only the network runs may differ in transport, so their items must match the reference
// one for one.
TEST(CollectorsOverSNMP, SwitchesGiveTheSameItemsAsInProcess)
{
    struct Case { const char* folder; const char* host; };
    for (const Case c : {Case{"stack48", PEER_SWITCH_ADDR}, Case{"qbridge10", PEER_QSWITCH_ADDR}}) {
        SCOPED_TRACE(c.folder);
        TDevice device = TDevice::FromFolder(DevicesDir + c.folder);
        TCollector<TSNMPSwitchInfo> canned(device);
        // The same VLAN list goes to all three runs. The last progress text names VLAN 30, the
        // highest number, because the per-VLAN texts come in VLAN order.
        canned.VLANNames = {{1, "default"}, {10, "data"}, {20, "voice"}, {30, "printers"}};
        canned.GetInfo(nullptr);
        ASSERT_TRUE(canned.GetSuccess());

        TSNMPSwitchInfo v2c;
        UseV2c(v2c, c.host);
        v2c.VLANNames = canned.VLANNames;
        std::vector<std::string> steps;
        v2c.OnProgress = [&](const std::string& host, const std::string& step) {
            EXPECT_EQ(host, c.host);
            steps.push_back(step);
        };
        v2c.GetInfo(nullptr);
        ExpectSameItems(v2c.Items, canned.Items);
        EXPECT_EQ(steps.back(), "MIB for VLAN 30");
        // The per-VLAN walks set the VLAN number in AuthInfo while they run; it must be back at 0
        // so that later requests go to the plain community again.
        EXPECT_EQ(v2c.AuthInfo.VLAN, 0);

        TSNMPSwitchInfo v3;
        UseV3(v3, c.host);
        v3.VLANNames = canned.VLANNames;
        v3.GetInfo(nullptr);
        ExpectSameItems(v3.Items, canned.Items);
    }
}

// A switch that names 40 VLANs but keeps a bridge instance for only one of them: the
// 39 that never answer cost their time-outs side by side, and the items are those of
// the in-process collection, which walks the same data one VLAN after the other.
TEST(CollectorsOverSNMP, FortyVLANsOfWhichOneAnswers)
{
    // The pool as the programs size it (ten workers per processor), when this process
    // has not started it yet.
    try {
        // SetProcessorCount raises EAssertionFailed once the pool is running, so the catch lets
        // this test use whatever pool an earlier test started.
        TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
    } catch (const EAssertionFailed&) {
    }
    // VLAN 1 is named but never walked, so the walked VLANs are 10 and 101 to 139: 40 in all, 39
    // of which never answer.
    TVLANList vlans = {{1, "default"}, {10, "data"}};
    for (std::int32_t v = 101; v <= 139; ++v)
        vlans[v] = "silent " + std::to_string(v);

    TDevice device = TDevice::FromFolder(DevicesDir + "stack48");
    TCollector<TSNMPSwitchInfo> canned(device);
    canned.VLANNames = vlans;
    canned.GetInfo(nullptr);
    ASSERT_TRUE(canned.GetSuccess());

    TSNMPSwitchInfo v2c;
    UseV2c(v2c, PEER_SWITCH_ADDR);
    v2c.VLANNames = vlans;
    std::vector<std::string> steps;
    v2c.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };
    v2c.GetInfo(nullptr);
    ExpectSameItems(v2c.Items, canned.Items);
    // 13 fixed step texts come first, then one "MIB for VLAN n" per walked VLAN: 13 + 40 = 53.
    // steps[13] is the first per-VLAN text, VLAN 10; the last is VLAN 139.
    ASSERT_EQ(steps.size(), 13u + 40u);
    EXPECT_EQ(steps[13], "MIB for VLAN 10");
    EXPECT_EQ(steps.back(), "MIB for VLAN 139");
    EXPECT_EQ(v2c.AuthInfo.VLAN, 0);
}

TEST(CollectorsOverSNMP, RouterAndDeviceDescription)
{
    TDevice device = TDevice::FromFolder(DevicesDir + "router");
    TCollector<TSNMPRouterInfo> canned(device);
    canned.GetInfo(nullptr);
    TSNMPRouterInfo router;
    UseV2c(router, PEER_ROUTER_ADDR);
    router.GetInfo(nullptr);
    // Only the MAC and IP of each ARP item are compared, in item order.
    ASSERT_EQ(router.Items.size(), canned.Items.size());
    for (std::size_t i = 0; i < router.Items.size(); ++i) {
        EXPECT_EQ(router.Items[i].HWAddr, canned.Items[i].HWAddr) << i;
        EXPECT_EQ(router.Items[i].IPAddr, canned.Items[i].IPAddr) << i;
    }

    // The extra description runs over SNMPv3 against the switch agent. The name and the two
    // physical rows are what that agent's data holds.
    TSNMPExtraDeviceInfo info;
    UseV3(info, PEER_SWITCH_ADDR);
    info.GetInfo(nullptr);
    EXPECT_TRUE(info.GetSuccess());
    EXPECT_EQ(info.Name.GetAsString(), "sim-stack48");
    EXPECT_EQ(info.PhysicalItems.size(), 2u);
}

TEST(CollectorsOverSNMP, ADeviceThatNeverAnswers)
{
    TSNMPSwitchInfo sw;
    UseV2c(sw, PEER_SILENT_ADDR);
    std::vector<std::string> steps;
    sw.OnProgress = [&](const std::string&, const std::string& step) { steps.push_back(step); };
    // Nothing answers the interface walk, so the collection ends after its first step and no other
    // progress text is sent.
    sw.GetInfo(nullptr);
    EXPECT_FALSE(sw.GetSuccess());
    EXPECT_EQ(steps, std::vector<std::string>{"interfaces"});

    TSNMPBasicDeviceInfo info;
    UseV2c(info, PEER_SILENT_ADDR);
    info.GetInfo(nullptr);
    // Both the raw flag and GetSuccess must report failure when the first read times out.
    EXPECT_FALSE(info.Success);
    EXPECT_FALSE(info.GetSuccess());
}

// --- recordings of real devices ----------------------------------------------------

const std::filesystem::path Recordings = VELTRANE_DEVICES_DIR;

// Row index -> column -> value of one table, straight from the recorded records.
using TRawTable = std::map<std::string, std::map<std::uint32_t, const TSNMPValue*>>;

// Builds row index -> column -> value from the ordered records. It starts just past the entry OID,
// since upper_bound skips the entry itself, and stops at the first OID that leaves the subtree or
// is too short to carry a column and an index (base + 2 arcs). For example, an OID of entry +
// "5.7" lands in table["7"][5]. The values are pointers into records, so records must outlive the
// table.
TRawTable RawTable(const TRecords& records, const std::string& entry)
{
    TRawTable table;
    const TOid base = TOid::Parse(entry);
    for (auto it = records.upper_bound(base); it != records.end(); ++it) {
        const auto& arcs = it->first.Arcs;
        if (arcs.size() < base.Arcs.size() + 2 || !std::equal(base.Arcs.begin(), base.Arcs.end(), arcs.begin()))
            break;
        std::string index;
        // A multi-arc index is joined with dots, e.g. arcs 3, 1, 4 give "3.1.4".
        for (std::size_t i = base.Arcs.size() + 1; i < arcs.size(); ++i) {
            if (!index.empty())
                index += '.';
            index += std::to_string(arcs[i]);
        }
        table[index][arcs[base.Arcs.size()]] = &it->second;
    }
    return table;
}

std::vector<std::uint32_t> Arcs(const std::string& index) { return TOid::Parse(index).Arcs; }

// Compares the text form, so 3 matches only an integer whose data is exactly "3". A null pointer
// gives false.
bool IsInt(const TSNMPValue* v, std::int64_t n) { return v && v->Kind == svkInteger && v->Data == std::to_string(n); }

// Only a six-byte octet string is a MAC. Anything else, including a missing value, gives the zero
// MAC, which the caller then drops.
THWAddr MacOf(const TSNMPValue* v)
{
    if (!v || v->Kind != svkOctetString || v->Data.size() != 6)
        return THWAddr::Zero;
    THWAddr mac;
    for (int i = 0; i < 6; ++i)
        mac.SetValue(i, static_cast<std::uint8_t>(v->Data[static_cast<std::size_t>(i)]));
    return mac;
}

// The (ifIndex, MAC) pairs the forwarding table of the default context promises:
// every learned entry on a base port whose interface row is complete.
std::set<std::pair<std::int32_t, THWAddr>> ExpectedFdbPairs(const TRecords& records)
{
    // Rows with none of columns 1 to 3 are dropped. If the first table has nothing left, the
    // second forwarding table is read instead, as the collector does when the first one is empty.
    TRawTable fdb = RawTable(records, "1.3.6.1.2.1.17.4.3.1");
    std::erase_if(fdb, [](const auto& row) { return !row.second.contains(1) && !row.second.contains(2) && !row.second.contains(3); });
    if (fdb.empty())
        fdb = RawTable(records, "1.3.6.1.2.1.17.7.1.2.2.1");
    const TRawTable basePorts = RawTable(records, "1.3.6.1.2.1.17.1.4.1");
    const TRawTable ifTable = RawTable(records, "1.3.6.1.2.1.2.2.1");

    std::set<std::pair<std::int32_t, THWAddr>> pairs;
    for (const auto& [index, cols] : fdb) {
        // An entry counts only with a port (column 2) and status 3, the status the collector
        // treats as learned.
        if (!cols.contains(2) || !IsInt(cols.count(3) ? cols.at(3) : nullptr, 3))
            continue;
        THWAddr mac;
        if (cols.contains(1)) {
            mac = MacOf(cols.at(1));
        } else {
            // Without an address column, the MAC is the last six arcs of the key, after the
            // leading FDB id. A key shorter than six arcs is skipped.
            const auto arcs = Arcs(index);
            if (arcs.size() < 6)
                continue;
            for (int i = 0; i < 6; ++i)
                mac.SetValue(i, static_cast<std::uint8_t>(arcs[arcs.size() - 6 + static_cast<std::size_t>(i)]));
        }
        // A zero MAC never produces a client, so it is no fact to check.
        if (mac == THWAddr::Zero)
            continue;
        // Joins on text: the base-port row whose column 1 equals the entry's port, then every
        // interface row whose index equals that row's column 2. The interface row must also have
        // columns 1, 2, 3, 5 and 8, the columns an item needs.
        for (const auto& [portIndex, portCols] : basePorts) {
            if (!portCols.contains(1) || !portCols.contains(2) || portCols.at(1)->Data != cols.at(2)->Data)
                continue;
            for (const auto& [ifKey, ifCols] : ifTable) {
                bool complete = true;
                for (std::uint32_t c : {1u, 2u, 3u, 5u, 8u})
                    complete = complete && ifCols.contains(c);
                if (complete && ifCols.at(1)->Data == portCols.at(2)->Data)
                    pairs.emplace(std::stoi(ifCols.at(1)->Data), mac == THWAddr::Broadcast ? THWAddr::Zero : mac);
            }
        }
    }
    return pairs;
}

using TArpPair = std::pair<std::string, std::string>;   // MAC text, IP text

std::string IPText(const std::vector<std::uint32_t>& bytes)
{
    // Four bytes go through the dotted text form. Any other length, such as 16 for IPv6, is read
    // as an octet-string address by TSNMPValue.
    if (bytes.size() == 4)
        return TIPAddr(std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) +
                       "." + std::to_string(bytes[3]))
            .GetAsString();
    TSNMPValue v;
    v.Kind = svkOctetString;
    for (std::uint32_t b : bytes)
        v.Data.push_back(static_cast<char>(b));
    return v.GetAsIPAddr().GetAsString();
}

// The (MAC, IP) pairs of the three ARP tables as the recorded files hold them.
std::set<TArpPair> ExpectedArpPairs(const TRecords& records)
{
    std::set<TArpPair> pairs;
    for (const auto& [index, cols] : RawTable(records, "1.3.6.1.2.1.4.35.1")) {
        if (!cols.contains(4))
            continue;
        // The key is ifIndex, address type, declared length, then the address bytes.
        const auto arcs = Arcs(index);   // ifIndex, type, length, address
        if (arcs.size() < 3)
            continue;
        // Types 1 and 3 keep at most 4 address bytes and the others at most 16, so an IPv4z key
        // declaring 8 bytes yields only its 4-byte address. Types outside 1 to 4, and keys with
        // fewer bytes than kept, are skipped.
        const std::size_t length = std::min<std::size_t>(arcs[2], arcs[1] == 1 || arcs[1] == 3 ? 4 : 16);
        if ((arcs[1] < 1 || arcs[1] > 4) || arcs.size() < 3 + length)
            continue;
        pairs.emplace(MacOf(cols.at(4)).GetAsString(),
                      IPText(std::vector<std::uint32_t>(arcs.begin() + 3, arcs.begin() + 3 + static_cast<std::ptrdiff_t>(length))));
    }
    // The other two ARP tables share one layout: column 2 is the MAC, column 3 the IP address.
    // Without column 3, the IP comes from the last four arcs of the key.
    for (const char* entry : {"1.3.6.1.2.1.3.1.1", "1.3.6.1.2.1.4.22.1"}) {
        for (const auto& [index, cols] : RawTable(records, entry)) {
            if (!cols.contains(2))
                continue;
            std::string ip;
            if (cols.contains(3)) {
                ip = cols.at(3)->GetAsIPAddr().GetAsString();
            } else {
                const auto arcs = Arcs(index);
                if (arcs.size() < 4)
                    continue;
                ip = IPText(std::vector<std::uint32_t>(arcs.end() - 4, arcs.end()));
            }
            // The set collapses a pair recorded in more than one table, matching the collector's
            // rule of giving each pair once.
            pairs.emplace(MacOf(cols.at(2)).GetAsString(), ip);
        }
    }
    return pairs;
}

TEST(RecordedDevices, EveryRecordingIsCollectedAndMatchesItsFiles)
{
    // With no recordings served by the fixture, the test is skipped rather than passing with
    // nothing checked.
    const std::vector<std::string> names = RecordingNames();
    if (names.empty())
        GTEST_SKIP() << "no recordings served from " << Recordings;

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The originals must not make a collector raise; the facts are checked on the
        // completed copies where there are any, since the trimmed originals lack
        // columns every join needs.
        const bool completed = HasCompletedCopy(name);
        // Facts come from the same file the checked agent serves: the completed copy when there is
        // one, else the recording itself.
        const TRecords records =
            LoadSnmprec(((completed ? Recordings / "completed" : Recordings) / (name + ".snmprec")).string());

        TSNMPSwitchInfo original;
        UseV2c(original, PEER_REC_ADDR, name);
        // The raw recordings are only required to be collected without an exception; their items
        // are not checked.
        EXPECT_NO_THROW(original.GetInfo(nullptr));
        TSNMPRouterInfo originalRouter;
        UseV2c(originalRouter, PEER_REC_ADDR, name);
        EXPECT_NO_THROW(originalRouter.GetInfo(nullptr));

        TSNMPSwitchInfo sw;
        UseV2c(sw, completed ? PEER_REC_COMPLETED_ADDR : PEER_REC_ADDR, name);
        ASSERT_NO_THROW(sw.GetInfo(nullptr));
        std::set<std::pair<std::int32_t, THWAddr>> found;
        for (const auto& item : sw.Items)
            found.emplace(item->IfIndex, item->ClientHW);
        const auto fdbPairs = ExpectedFdbPairs(records);
        for (const auto& [ifIndex, mac] : fdbPairs)
            EXPECT_TRUE(found.contains({ifIndex, mac})) << "FDB " << mac.GetAsString() << " on " << ifIndex;

        TSNMPRouterInfo router;
        UseV2c(router, completed ? PEER_REC_COMPLETED_ADDR : PEER_REC_ADDR, name);
        ASSERT_NO_THROW(router.GetInfo(nullptr));
        // Counting per pair catches duplicates. Together with the size check on the last line, the
        // router items are exactly the expected pairs, each once.
        std::map<TArpPair, int> seen;
        for (const TRouterInfoItem& item : router.Items)
            ++seen[{item.HWAddr.GetAsString(), item.IPAddr.GetAsString()}];
        const auto arpPairs = ExpectedArpPairs(records);
        for (const auto& pair : arpPairs)
            EXPECT_EQ(seen[pair], 1) << "ARP " << pair.first << " " << pair.second;
        EXPECT_EQ(router.Items.size(), arpPairs.size());
        // One summary line per recording goes to stdout for whoever reads the test log.
        std::printf("%-26s %4zu items, %4zu FDB facts, %5zu ARP pairs\n", name.c_str(), sw.Items.size(),
                    fdbPairs.size(), arpPairs.size());
    }
}

} // namespace
