// The simulated agents of the fixture "snmp_peers" answer as the other peer tests expect.
// Only net-snmp's command-line tools (and pysnmp for 3DES, which net-snmp lacks) talk to
// them here, so a failure points at the fixture, not at our SNMP client.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PeerAgents.h"
#include "TestSupport.h"

using namespace Peers;

namespace {

struct TRun
{
    int Status = -1;
    std::string Out;
};

// Runs a shell command; stdout and stderr together.
TRun Run(const std::string& command)
{
    TestSupport::TChildResult child = TestSupport::RunShell(command + " 2>&1");
    TRun run;
    run.Status = child.ExitCode;
    run.Out = std::move(child.Out);
    return run;
}

std::string Target(const std::string& host)
{
    return host.find(':') != std::string::npos ? "udp6:[" + host + "]" : host;
}

const std::string SysName = "1.3.6.1.2.1.1.5.0";
const std::string BaseNumPorts = "1.3.6.1.2.1.17.1.2.0";
const std::string FdbPort = "1.3.6.1.2.1.17.4.3.1.2";
const std::string WalkTable = "1.3.6.1.4.1.8072.9999.1.1";

bool Failed(const std::string& value) { return value.rfind("FAILED", 0) == 0; }

// The value of one GET (-Oqv: value only, strings without their quotes), or the tool's
// error text after "FAILED".
std::string Get(const std::string& options, const std::string& host, const std::string& oid)
{
    TRun run = Run("snmpget -t 2 -r 1 " + options + " -On -Oqv " + Target(host) + " " + oid);
    if (run.Status != 0)
        return "FAILED: " + run.Out;
    while (!run.Out.empty() && run.Out.back() == '\n')
        run.Out.pop_back();
    if (run.Out.size() >= 2 && run.Out.front() == '"' && run.Out.back() == '"')
        return run.Out.substr(1, run.Out.size() - 2);
    return run.Out;
}

std::string Walk(const std::string& options, const std::string& host, const std::string& oid)
{
    TRun run = Run("snmpbulkwalk -t 3 -r 2 " + options + " -On " + Target(host) + " " + oid);
    return run.Status == 0 ? run.Out : "FAILED: " + run.Out;
}

// The OIDs of a walk's output, in order (value lines continued over several lines, as
// long hex strings are, do not start with '.'; endOfMibView is no object).
std::vector<std::string> WalkOids(const std::string& walk)
{
    std::vector<std::string> oids;
    std::istringstream lines(walk);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(".", 0) == 0 && line.find("No more variables left") == std::string::npos)
            oids.push_back(line.substr(1, line.find(' ') - 1));
    return oids;
}

std::vector<std::string> FileOids(const std::string& path)
{
    std::vector<std::string> oids;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#')
            oids.push_back(line.substr(0, line.find('|')));
    return oids;
}

// The fixture serves the switch on ::1 only where the host has IPv6 loopback.
bool HaveIPv6Loopback()
{
    std::ifstream file("/proc/net/if_inet6");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("00000000000000000000000000000001 ", 0) == 0)
            return true;
    return false;
}

std::string V2c(const std::string& community) { return "-v2c -c '" + community + "'"; }

// net-snmp options for an SNMPv3 user of PeerAgents.h; the context only when given.
std::string V3(const TPeerUser& user, const std::string& context = "")
{
    std::string auth = user.Auth, priv = user.Priv;
    std::string options = "-v3 -u " + std::string(user.Name);
    if (auth == "NONE")
        options += " -l noAuthNoPriv";
    else if (priv == "NONE")
        options += " -l authNoPriv -a " + auth + " -A " + PEER_AUTH_KEY;
    else
        options += " -l authPriv -a " + auth + " -A " + PEER_AUTH_KEY + " -x " + priv + " -X " +
                   PEER_PRIV_KEY;
    if (!context.empty())
        options += " -n " + context;
    return options;
}

// An SNMPv3 GET through pysnmp; needed for 3DES.
std::string PyGet(const TPeerUser& user, const std::string& context, const std::string& host,
                  const std::string& oid)
{
    TRun run = Run(std::string("/usr/bin/python3 ") + VELTRANE_SOURCE_DIR + "/tests/peers/v3get.py " +
                   host + " " + user.Name + " " + user.Auth + " " + user.Priv + " " + PEER_AUTH_KEY +
                   " " + PEER_PRIV_KEY + " '" + context + "' " + oid);
    while (!run.Out.empty() && run.Out.back() == '\n')
        run.Out.pop_back();
    return run.Status == 0 ? run.Out : "FAILED: " + run.Out;
}

std::string V3Get(const TPeerUser& user, const std::string& context, const std::string& host,
                  const std::string& oid)
{
    if (std::string(user.Priv) == "3DES")
        return PyGet(user, context, host, oid);
    return Get(V3(user, context), host, oid);
}

}  // namespace

TEST(PeerAgents, EveryAgentAnswersV1AndV2c)
{
    const struct
    {
        const char* Host;
        const char* Name;
    } agents[] = {
        {PEER_SWITCH_ADDR, "sim-stack48"}, {PEER_SWITCH_ADDR6, "sim-stack48"},
        {PEER_QSWITCH_ADDR, "sim-qbridge10"}, {PEER_ROUTER_ADDR, "sim-router"},
        {PEER_WALK_ADDR, "sim-walk"}, {PEER_SNMPD_ADDR, PEER_SNMPD_SYSNAME},
    };
    for (const auto& agent : agents)
    {
        if (agent.Host == std::string(PEER_SWITCH_ADDR6) && !HaveIPv6Loopback())
            continue;
        SCOPED_TRACE(agent.Host);
        EXPECT_EQ(Get(std::string("-v1 -c ") + PEER_COMMUNITY, agent.Host, SysName), agent.Name);
        EXPECT_EQ(Get(V2c(PEER_COMMUNITY), agent.Host, SysName), agent.Name);
    }
}

// Every user, with the empty context (what a command line without a context sends) and
// with a VLAN's context, which selects that VLAN's bridge instance (8 ports, not 50).
TEST(PeerAgents, SwitchAnswersEverySnmpV3User)
{
    for (const TPeerUser& user : PEER_SIM_USERS)
    {
        SCOPED_TRACE(user.Name);
        EXPECT_EQ(V3Get(user, "", PEER_SWITCH_ADDR, BaseNumPorts), "50");
        EXPECT_EQ(V3Get(user, "vlan-10", PEER_SWITCH_ADDR, BaseNumPorts), "8");
    }
    TPeerUser sha3des{"sha3des", "SHA", "3DES"};
    if (HaveIPv6Loopback()) {
        EXPECT_EQ(PyGet(sha3des, "", PEER_SWITCH_ADDR6, BaseNumPorts), "50");
    }
}

TEST(PeerAgents, OtherSimulatedDevicesAnswerSnmpV3WithTheEmptyContext)
{
    const TPeerUser shaaes{"shaaes", "SHA", "AES"}, md53des{"md53des", "MD5", "3DES"};
    for (auto [host, name] : {std::pair{PEER_QSWITCH_ADDR, "sim-qbridge10"}, std::pair{PEER_ROUTER_ADDR, "sim-router"},
                              std::pair{PEER_WALK_ADDR, "sim-walk"}})
    {
        SCOPED_TRACE(host);
        EXPECT_EQ(V3Get(shaaes, "", host, SysName), name);
        EXPECT_EQ(V3Get(md53des, "", host, SysName), name);
    }
}

TEST(PeerAgents, SnmpdAnswersEverySnmpV3User)
{
    for (const TPeerUser& user : PEER_SNMPD_USERS)
    {
        SCOPED_TRACE(user.Name);
        EXPECT_EQ(Get(V3(user), PEER_SNMPD_ADDR, SysName), PEER_SNMPD_SYSNAME);
    }
}

TEST(PeerAgents, AgentsIgnoreWrongCredentials)
{
    const std::string quick = " -t 0.5 -r 0";
    TPeerUser wrongPriv{"shaaes", "SHA", "DES"}, unknown{"nobody", "NONE", "NONE"};
    for (const char* host : {PEER_SWITCH_ADDR, PEER_SNMPD_ADDR})
    {
        SCOPED_TRACE(host);
        EXPECT_TRUE(Failed(Get(V2c("nosuchcommunity") + quick, host, SysName)));
        EXPECT_TRUE(Failed(Get(V3(wrongPriv) + quick, host, SysName)));
        EXPECT_TRUE(Failed(Get(V3(unknown) + quick, host, SysName)));
        EXPECT_TRUE(Failed(Get(V3(PEER_SIM_USERS[8]) + " -A wrongpass1" + quick, host, SysName)));
    }
    // a context without a data file
    EXPECT_TRUE(Failed(Get(V3(PEER_SIM_USERS[8], "vlan-99") + quick, PEER_SWITCH_ADDR, SysName)));
    EXPECT_TRUE(Failed(Get(V2c("public@99") + quick, PEER_SWITCH_ADDR, SysName)));
}

TEST(PeerAgents, SilentAddressNeverAnswers)
{
    EXPECT_TRUE(Failed(Get(V2c(PEER_COMMUNITY) + " -t 0.5 -r 0", PEER_SILENT_ADDR, SysName)));
}

// Per VLAN N the switch answers community "public@N" (v1/v2c) and context "vlan-N" (v3)
// from one file with its own forwarding table.
TEST(PeerAgents, PerVlanFilesDiffer)
{
    const TPeerUser& user = PEER_SIM_USERS[8];
    std::string plain = Walk(V2c(PEER_COMMUNITY), PEER_SWITCH_ADDR, FdbPort);
    std::string plainV3 = Walk(V3(user), PEER_SWITCH_ADDR, FdbPort);
    std::string vlan10 = Walk(V2c(std::string(PEER_COMMUNITY) + "@10"), PEER_SWITCH_ADDR, FdbPort);
    std::string context10 = Walk(V3(user, "vlan-10"), PEER_SWITCH_ADDR, FdbPort);
    std::string vlan20 = Walk(V2c(std::string(PEER_COMMUNITY) + "@20"), PEER_SWITCH_ADDR, FdbPort);
    for (const std::string* walk : {&plain, &plainV3, &vlan10, &context10, &vlan20})
        ASSERT_FALSE(Failed(*walk)) << *walk;
    EXPECT_EQ(plain, plainV3);
    EXPECT_EQ(vlan10, context10);
    EXPECT_NE(plain, vlan10);
    EXPECT_NE(vlan10, vlan20);
    EXPECT_NE(plain, vlan20);
}

// A walk of the whole agent returns every record of the data file in file order and ends:
// the files are sorted and nothing in them is dropped by snmpsim.
TEST(PeerAgents, WalksReturnEveryRecordOfTheDataFiles)
{
    const struct
    {
        const char* Host;
        const char* File;
    } files[] = {
        {PEER_SWITCH_ADDR, "stack48/public"}, {PEER_SWITCH_ADDR, "stack48/public@10"},
        {PEER_SWITCH_ADDR, "stack48/public@20"}, {PEER_SWITCH_ADDR, "stack48/public@30"},
        {PEER_QSWITCH_ADDR, "qbridge10/public"}, {PEER_ROUTER_ADDR, "router/public"},
        {PEER_WALK_ADDR, "walk/public"},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.File);
        std::string path = std::string(PEER_DEVICES_DATA_DIR) + "/" + file.File + ".snmprec";
        std::string community = std::filesystem::path(path).stem().string();
        std::string walk = Walk(V2c(community) + " -Cr50", file.Host, "1");
        ASSERT_FALSE(Failed(walk)) << walk;
        std::vector<std::string> expected = FileOids(path);
        EXPECT_GT(expected.size(), 10U);
        EXPECT_EQ(WalkOids(walk), expected);
    }
}

// snmpd serves the walk device's table (the columns it can) with the same values.
TEST(PeerAgents, SnmpdServesTheWalkTable)
{
    for (int column : {2, 3, 5, 6, 7, 9})
    {
        SCOPED_TRACE(column);
        std::string oid = WalkTable + "." + std::to_string(column);
        std::string sim = Walk(V2c(PEER_COMMUNITY), PEER_WALK_ADDR, oid);
        std::string snmpd = Walk(V2c(PEER_COMMUNITY), PEER_SNMPD_ADDR, oid);
        ASSERT_FALSE(Failed(sim)) << sim;
        EXPECT_EQ(WalkOids(sim).size(), 500U);
        EXPECT_EQ(snmpd, sim);
    }
}

// The recordings of real devices, when present, on three addresses.
TEST(PeerAgents, RecordingsAnswerByFileName)
{
    if (!std::filesystem::is_directory(std::string(VELTRANE_DEVICES_DIR) + "/completed"))
        GTEST_SKIP() << "no recordings in " << VELTRANE_DEVICES_DIR;
    for (const char* host : {PEER_REC_ADDR, PEER_REC_COMPLETED_ADDR, PEER_REC_ADDR2})
    {
        SCOPED_TRACE(host);
        EXPECT_FALSE(Failed(Get(V2c("tplink_sg2008"), host, SysName)));
        EXPECT_FALSE(Failed(Get(V2c("procurve"), host, SysName)));
    }
    EXPECT_FALSE(Failed(Get(V2c("cisco-unknown-01"), PEER_REC_ADDR, SysName)));
    EXPECT_FALSE(Failed(Get(V2c("cisco-unknown-01"), PEER_REC_ADDR2, SysName)));
}
