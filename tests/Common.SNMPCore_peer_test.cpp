// TSNMPEngine against real agents: net-snmp's snmpd and snmpsim (fixture "snmp_peers",
// tests/peers). Every version and security mode does a GET and a walk of a 500-row table
// and must read exactly what the agent serves.
#include "Common.SNMPCore.h"

#include "PeerAgents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Peers;

namespace {

using Clock = std::chrono::steady_clock;

// GET tests read this object; the matrix test expects the agent's configured name, and the VLAN
// and IPv6 tests expect the value in the stack48 data files.
const std::string SysName = "1.3.6.1.2.1.1.5.0";
// Every OID the walk returns is this prefix, then the column, then the row index.
const std::string WalkTable = "1.3.6.1.4.1.8072.9999.1.1";   // the walk device's table entry
// Rows are indexed 1 to WalkRows, and the walk must return exactly this many.
constexpr int WalkRows = 500;

// One column of the walk table as the agents serve it (tests/data/devices/generate.py).
struct TExpected
{
    // Compared byte for byte with TSNMPValue::Data, so numbers are decimal text and the binary
    // column carries raw bytes.
    std::string Data;
    TSNMPValueKind Kind;
};

// Returns what the agents hold in row i of a column; a column outside 2..10 yields an empty
// expectation.
TExpected WalkCell(int column, int i)
{
    char text[64];
    switch (column) {
    case 2:
        // Signed values on both sides of zero: row 1 gives -8963 and row 500 gives 9500.
        return {std::to_string(i * 37 - 9000), svkInteger};
    case 3:
        // Zero-padded to three digits, so row 7 reads row-007.
        std::snprintf(text, sizeof text, "row-%03d", i);
        return {text, svkOctetString};
    case 4:
        // Six raw bytes: a NUL, 0xFF, and 0xC3 followed by 0x28, which is not valid UTF-8. Row 30
        // gives 1E 00 FF 9E C3 28, which GetAsString shows as hex below.
        return {std::string{static_cast<char>(i % 256), '\0', '\xff', static_cast<char>(0x80 | (i % 64)), '\xc3', '\x28'},
                svkOctetString};
    case 5:
        // Reduced mod 2^32 so the value fits 32 bits: row 500 gives 4294967500, which wraps to
        // 204.
        return {std::to_string((static_cast<std::uint64_t>(i) * 8589935) % 4294967296ULL), svkCounter};
    case 6:
        return {std::to_string(i * 1000), svkGauge};
    case 7:
        // Row 30 gives 10800000 ticks, which is 108000 s and reads as 1d 6h below.
        return {std::to_string(i * 360000), svkTimeTicks};
    case 8:
        std::snprintf(text, sizeof text, "10.%d.%d.1", i / 256, i % 256);
        return {text, svkIpAddress};
    case 9:
        return {"1.3.6.1.4.1.8072.9999.2." + std::to_string(i), svkObjectId};
    case 10:
        // Needs more than 32 bits: row 1 gives 2^40 + 1 = 1099511627777. The matrix test drops
        // this column under v1.
        return {std::to_string(static_cast<std::uint64_t>(i) * (1ULL << 40) + static_cast<std::uint64_t>(i)), svkCounter};
    default:
        return {};
    }
}

struct TAgent
{
    const char* Name;
    const char* Address;
    // The walk columns this agent serves; the matrix test walks exactly these and expects rows to
    // hold no others.
    std::vector<std::uint8_t> Columns;
};

// snmpd's overrides serve neither the binary, the IpAddress nor the Counter64 column.
const TAgent Snmpd{"snmpd", PEER_SNMPD_ADDR, {2, 3, 5, 6, 7, 9}};
// snmpsim serves all nine columns, 2 to 10.
const TAgent Snmpsim{"snmpsim", PEER_WALK_ADDR, {2, 3, 4, 5, 6, 7, 8, 9, 10}};

// A user of PeerAgents.h in our credentials; false for algorithms we do not have.
bool SetUser(TSNMPAuthInfo& auth, const TPeerUser& user)
{
    const std::string a = user.Auth;
    const std::string p = user.Priv;
    auth.Version = snmpV3;
    auth.UserName = user.Name;
    // A NONE algorithm leaves its password empty; the others take the shared keys of PeerAgents.h.
    auth.AuthPass = a == "NONE" ? "" : PEER_AUTH_KEY;
    auth.DataPass = p == "NONE" ? "" : PEER_PRIV_KEY;
    // A NONE auth gives noAuthNoPriv, whatever privacy algorithm is named.
    auth.SecLevel = a == "NONE" ? slNoAuthNoPriv : (p == "NONE" ? slAuthNoPriv : slAuthPriv);
    // The type is derived arithmetically. MD5 or NONE start at 0 and SHA at 3; then 3DES adds 1,
    // AES adds 2 and DES adds nothing. For example, SHA with AES gives 5.
    int enc = 0;
    if (a == "SHA")
        enc = 3;
    else if (a != "MD5" && a != "NONE")
        return false;
    if (p == "3DES")
        enc += 1;
    else if (p == "AES")
        enc += 2;
    else if (p != "DES" && p != "NONE")
        return false;
    // On a false result the fields above are already written, so Matrix probes with scratch
    // credentials.
    auth.EncType = static_cast<TSNMPEncType>(enc);
    return true;
}

// One test instance. Name becomes the gtest name; Agent points at one of the two static agents.
struct TConfig
{
    std::string Name;
    const TAgent* Agent;
    TSNMPVersion Version;
    const TPeerUser* User;   // v3 only
};

std::vector<TConfig> Matrix()
{
    std::vector<TConfig> configs;
    for (const TAgent* agent : {&Snmpd, &Snmpsim}) {
        configs.push_back({std::string(agent->Name) + "_v1", agent, snmpV1, nullptr});
        configs.push_back({std::string(agent->Name) + "_v2c", agent, snmpV2c, nullptr});
        const auto add = [&](const TPeerUser* begin, const TPeerUser* end) {
            for (const TPeerUser* u = begin; u != end; ++u) {
                TSNMPAuthInfo probe;
                if (SetUser(probe, *u))
                    configs.push_back({std::string(agent->Name) + "_v3_" + u->Name, agent, snmpV3, u});
            }
        };
        // The user list is chosen by comparing the agent's address with the two static agents.
        if (agent == &Snmpd)
            add(std::begin(PEER_SNMPD_USERS), std::end(PEER_SNMPD_USERS));
        else
            add(std::begin(PEER_SIM_USERS), std::end(PEER_SIM_USERS));
    }
    return configs;
}

void Configure(TSNMPEngine& engine, const TConfig& c)
{
    // The community is set under v3 too; for v3, SetUser then rewrites Version to snmpV3 and fills
    // in the credentials.
    engine.AuthInfo.HostName = c.Agent->Address;
    engine.AuthInfo.Version = c.Version;
    engine.AuthInfo.Community = PEER_COMMUNITY;
    if (c.User != nullptr)
        SetUser(engine.AuthInfo, *c.User);   // the empty context, as a command line without one
}

// gtest calls this to print the parameter in failure messages, so a failure shows the config's
// name.
void PrintTo(const TConfig& config, std::ostream* os)
{
    *os << config.Name;
}

class TPeerMatrix : public ::testing::TestWithParam<TConfig>
{
};

TEST_P(TPeerMatrix, GetAndWalkReadExactlyWhatTheAgentServes)
{
    const TConfig& c = GetParam();
    TSNMPEngine engine;
    Configure(engine, c);

    TSNMPValue name;
    ASSERT_TRUE(engine.GetSimpleValue(SysName, name));
    // snmpd answers with its configured name; snmpsim answers with the walk device's name.
    EXPECT_EQ(name.GetAsString(), c.Agent == &Snmpd ? PEER_SNMPD_SYSNAME : "sim-walk");
    EXPECT_EQ(name.Kind, svkOctetString);

    // v1 has no Counter64: both agents leave those objects out of a v1 walk.
    std::vector<std::uint8_t> columns = c.Agent->Columns;
    // C++20 std::erase removes column 10 by value and leaves the order of the rest.
    if (c.Version == snmpV1)
        std::erase(columns, 10);
    TSNMPTable table;
    ASSERT_TRUE(engine.GetTableValues(WalkTable, columns, table, nullptr));
    // Exactly 500 rows, so a walk that stops early or runs past the table fails here.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(WalkRows));
    for (int i = 1; i <= WalkRows; ++i) {
        const TSNMPRow* row = table.Find(std::to_string(i));
        ASSERT_NE(row, nullptr) << "row " << i;
        // The row must be exactly the requested columns, so an extra column fails too.
        ASSERT_EQ(row->size(), columns.size()) << "row " << i;
        for (const std::uint8_t column : columns) {
            const TSNMPValue* value = row->Find(column);
            ASSERT_NE(value, nullptr) << "row " << i << " column " << int(column);
            const TExpected expected = WalkCell(column, i);
            EXPECT_EQ(value->Data, expected.Data) << "row " << i << " column " << int(column);
            EXPECT_EQ(value->Kind, expected.Kind) << "row " << i << " column " << int(column);
            // For example, column 3 of row 7 must carry WalkTable + ".3.7".
            EXPECT_EQ(value->OID, WalkTable + "." + std::to_string(column) + "." + std::to_string(i));
        }
    }
    // Typed reads of a few cells.
    const TSNMPRow& row30 = *table.Find("30");
    EXPECT_EQ(row30.Find(7)->GetAsTimeString(), "1d 6h");
    // Columns 8 and 4 are checked only when the agent serves them, which only snmpsim does.
    if (const TSNMPValue* address = row30.Find(8)) {
        EXPECT_EQ(address->GetAsIPAddr().GetAsString(), "10.0.30.1");
    }
    EXPECT_EQ(row30.Find(2)->GetAsInteger(), 30 * 37 - 9000);
    if (row30.Find(4) != nullptr) {
        // This cell is not valid UTF-8, so it reads as the upper-case hex of its six bytes.
        EXPECT_EQ(row30.Find(4)->GetAsString(), "1E00FF9EC328");
    }
}

// Each instance is named after TConfig::Name, for example snmpd_v2c.
INSTANTIATE_TEST_SUITE_P(Agents, TPeerMatrix, ::testing::ValuesIn(Matrix()),
                         [](const ::testing::TestParamInfo<TConfig>& info) { return info.param.Name; });

// The last objects of the walk device are a small table: a walk of it runs into the
// end of the agent's MIB (noSuchName under v1, endOfMibView under v2c and v3).
TEST(TPeerWalk, AgentsLastTableEnds)
{
    // The same walk under each version; the trace tags failures with the version's integer value.
    for (const TSNMPVersion version : {snmpV1, snmpV2c, snmpV3}) {
        SCOPED_TRACE(static_cast<int>(version));
        TSNMPEngine engine;
        engine.AuthInfo.HostName = PEER_WALK_ADDR;
        engine.AuthInfo.Version = version;
        engine.AuthInfo.Community = PEER_COMMUNITY;
        // Only the v3 run uses this user name.
        engine.AuthInfo.UserName = "noauth";
        TSNMPTable table;
        const auto start = Clock::now();
        ASSERT_TRUE(engine.GetTableValues("1.3.6.1.4.1.8072.9999.9.1", {2}, table, nullptr));
        // The end of the agent's MIB must end the walk at once; a walk that waits for timeouts
        // would exceed three seconds.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        // Three rows, of which row 3 holds last-3 in column 2.
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table.Find("3")->GetStringOrBlank(2), "last-3");
    }
}

// The objects of one .snmprec file below a prefix: OID -> value text.
std::map<std::string, std::string> DataFileObjects(const std::string& file, const std::string& prefix)
{
    std::map<std::string, std::string> objects;
    // A file that cannot be opened fails the first getline, so the result is an empty map.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Lines hold OID|type|value, and lines without two bars are skipped. When bar1 is npos,
        // bar1 + 1 wraps to 0, and the check below still drops the line.
        const auto bar1 = line.find('|');
        const auto bar2 = line.find('|', bar1 + 1);
        if (bar1 == std::string::npos || bar2 == std::string::npos)
            continue;
        const std::string oid = line.substr(0, bar1);
        // rfind from position 0 is a prefix test. The callers' ".2." ends in a dot, so column 20
        // does not match.
        if (oid.rfind(prefix, 0) == 0)
            objects[oid] = line.substr(bar2 + 1);
    }
    return objects;
}

// Per VLAN the engine reads community "public@N" (v1/v2c) or context "vlan-N" (v3):
// snmpsim serves each from its own data file.
TEST(TPeerVLAN, CommunityAndContextReadTheVLANsDataFile)
{
    const std::string dir = std::string(PEER_DEVICES_DATA_DIR) + "/stack48/";
    const std::string fdbEntry = "1.3.6.1.2.1.17.4.3.1";
    const auto plainPorts = DataFileObjects(dir + "public.snmprec", fdbEntry + ".2.");
    const auto vlanPorts = DataFileObjects(dir + "public@10.snmprec", fdbEntry + ".2.");
    // Both maps are checked up front: an empty VLAN map would make the comparisons vacuous, and
    // equal maps could not show which file was read.
    ASSERT_FALSE(vlanPorts.empty());
    ASSERT_NE(plainPorts, vlanPorts);
    // at throws if the VLAN file lacks the system name.
    const std::string vlanName = DataFileObjects(dir + "public@10.snmprec", SysName).at(SysName);

    struct Case { const char* name; TSNMPVersion version; const char* user; };
    const Case cases[] = {{"v2c", snmpV2c, nullptr}, {"v1", snmpV1, nullptr},
                          {"v3 noauth", snmpV3, "noauth"}, {"v3 shaaes", snmpV3, "shaaes"},
                          {"v3 sha3des", snmpV3, "sha3des"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSNMPEngine engine;
        engine.AuthInfo.HostName = PEER_SWITCH_ADDR;
        engine.AuthInfo.Version = c.version;
        engine.AuthInfo.Community = PEER_COMMUNITY;
        // The user is looked up in snmpsim's list; SetUser's result is not checked here.
        if (c.user != nullptr)
            for (const TPeerUser& u : PEER_SIM_USERS)
                if (std::string(u.Name) == c.user)
                    SetUser(engine.AuthInfo, u);
        // A context that the VLAN must override: the reads match the VLAN file only if VLAN wins.
        engine.AuthInfo.ContextName = "ignored-when-a-VLAN-is-set";
        engine.AuthInfo.VLAN = 10;

        TSNMPValue name;
        ASSERT_TRUE(engine.GetSimpleValue(SysName, name));
        EXPECT_EQ(name.GetAsString(), vlanName);

        TSNMPTable table;
        ASSERT_TRUE(engine.GetTableValues(fdbEntry, {2}, table, nullptr));
        std::map<std::string, std::string> walked;
        // Rebuilds each full OID from the row index, so the map compares with the file's OID keys.
        for (const auto& [index, row] : table)
            walked[fdbEntry + ".2." + index] = row->GetStringOrBlank(2);
        EXPECT_EQ(walked, vlanPorts);

        // VLAN 0 again: the device's own file.
        engine.AuthInfo.VLAN = 0;
        engine.AuthInfo.ContextName.clear();
        ASSERT_TRUE(engine.GetTableValues(fdbEntry, {2}, table, nullptr));
        walked.clear();
        for (const auto& [index, row] : table)
            walked[fdbEntry + ".2." + index] = row->GetStringOrBlank(2);
        EXPECT_EQ(walked, plainPorts);
    }
}

TEST(TPeerIPv6, GetOverIPv6Loopback)
{
    TSNMPEngine engine;
    engine.AuthInfo.HostName = PEER_SWITCH_ADDR6;
    engine.AuthInfo.Version = snmpV2c;
    engine.AuthInfo.Community = PEER_COMMUNITY;
    TSNMPValue name;
    ASSERT_TRUE(engine.GetSimpleValue(SysName, name));
    const std::string dir = std::string(PEER_DEVICES_DATA_DIR) + "/stack48/";
    // The IPv6 address reaches the stack48 device, whose plain data file holds the expected name.
    EXPECT_EQ(name.GetAsString(), DataFileObjects(dir + "public.snmprec", SysName).at(SysName));
}

// Wrong credentials and a silent agent end in false after the specified attempts.
TEST(TPeerFailures, WrongCredentialsAndSilenceEndInFalse)
{
    struct Case
    {
        const char* name;
        const char* address;
        TSNMPVersion version;
        const char* user;
        const char* authPass;
        const char* privPass;
        const char* community;
        // v3 cases allow 20 s and v2c cases 6 s.
        int maxSeconds;
        bool walkToo;   // a silent v3 agent costs 15 s per call: one call shows it
    };
    const Case cases[] = {
        {"snmpd wrong auth password", PEER_SNMPD_ADDR, snmpV3, "shaaes", "wrongpass1", "privpass1", "", 20, true},
        {"snmpsim wrong auth password", PEER_WALK_ADDR, snmpV3, "md5des", "wrongpass1", "privpass1", "", 20, false},
        {"snmpd wrong priv password", PEER_SNMPD_ADDR, snmpV3, "md5aes", "authpass1", "wrongpass1", "", 20, true},
        {"snmpsim wrong priv password", PEER_WALK_ADDR, snmpV3, "sha3des", "authpass1", "wrongpass1", "", 20, false},
        {"snmpd unknown user", PEER_SNMPD_ADDR, snmpV3, "nobody", "authpass1", "privpass1", "", 20, true},
        {"snmpsim unknown user", PEER_WALK_ADDR, snmpV3, "nobody", "authpass1", "privpass1", "", 20, false},
        {"unknown community", PEER_WALK_ADDR, snmpV2c, "", "", "", "private", 6, true},
        {"silent agent v2c", PEER_SILENT_ADDR, snmpV2c, "", "", "", "public", 6, true},
        {"silent agent v3", PEER_SILENT_ADDR, snmpV3, "shaaes", "authpass1", "privpass1", "", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSNMPEngine engine;
        engine.AuthInfo.HostName = c.address;
        engine.AuthInfo.Version = c.version;
        engine.AuthInfo.Community = c.community;
        engine.AuthInfo.UserName = c.user;
        // SecLevel and EncType are set for every case, including the v2c ones.
        engine.AuthInfo.SecLevel = slAuthPriv;
        // Chosen by user name; any other name, including nobody and the empty one, gets etSHA1AES.
        engine.AuthInfo.EncType = std::string(c.user) == "sha3des" ? etSHA1TripleDES
                                  : std::string(c.user) == "md5des" ? etMD5DES
                                  : std::string(c.user) == "md5aes" ? etMD5AES
                                                                    : etSHA1AES;
        engine.AuthInfo.AuthPass = c.authPass;
        engine.AuthInfo.DataPass = c.privPass;
        TSNMPValue value;
        auto start = Clock::now();
        // Each GET must fail within the limit and leave the value's OID empty.
        EXPECT_FALSE(engine.GetSimpleValue(SysName, value));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(c.maxSeconds));
        EXPECT_TRUE(value.OID.empty());

        if (!c.walkToo)
            continue;
        TSNMPTable table;
        start = Clock::now();
        // The walk must fail the same way and leave the table empty.
        EXPECT_FALSE(engine.GetTableValues(WalkTable, {2}, table, nullptr));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(c.maxSeconds));
        EXPECT_TRUE(table.empty());
    }
}

} // namespace
