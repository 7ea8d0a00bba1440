// The simulated agents of the fixture "snmp_peers" answer as the other peer tests expect.
// Only net-snmp's command-line tools (and pysnmp for 3DES, which net-snmp lacks) talk to
// them here, so a failure points at the fixture, not at our SNMP client.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "PeerAgents.h"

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
    TRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Out.append(buffer.data(), n);
    int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Target(const std::string& host)
{
    return host.find(':') != std::string::npos ? "udp6:[" + host + "]" : host;
}

const std::string SysName = "1.3.6.1.2.1.1.5.0";
const std::string FdbPort = "1.3.6.1.2.1.17.4.3.1.2";

bool Failed(const std::string& value) { return value.rfind("FAILED", 0) == 0; }

// The value of one GET (-Oqv: value only, strings without their quotes), or the tool's
// error text after "FAILED".
std::string Get(const std::string& options, const std::string& host, const std::string& oid)
{
    TRun run = Run("snmpget -t 1 -r 1 " + options + " -On -Oqv " + Target(host) + " " + oid);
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
    TRun run = Run("snmpbulkwalk -t 1 -r 1 " + options + " -On " + Target(host) + " " + oid);
    return run.Status == 0 ? run.Out : "FAILED: " + run.Out;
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

TEST(PeerAgents, SwitchAnswersV1AndV2cOnBothLoopbacks)
{
    for (const char* host : {PEER_SWITCH_ADDR, PEER_SWITCH_ADDR6})
    {
        SCOPED_TRACE(host);
        EXPECT_EQ(Get("-v1 -c public", host, SysName), "sim-stack48");
        EXPECT_EQ(Get(V2c(PEER_COMMUNITY), host, SysName), "sim-stack48");
    }
}

// Every user of the list, with the empty context (what a command line without a context
// sends) and with a VLAN's context.
TEST(PeerAgents, SwitchAnswersEverySnmpV3User)
{
    for (const TPeerUser& user : PEER_SIM_USERS)
    {
        SCOPED_TRACE(user.Name);
        EXPECT_EQ(V3Get(user, "", PEER_SWITCH_ADDR, SysName), "sim-stack48");
        EXPECT_EQ(V3Get(user, "vlan-10", PEER_SWITCH_ADDR, SysName), "sim-stack48-vlan10");
    }
    TPeerUser sha3des{"sha3des", "SHA", "3DES"};
    EXPECT_EQ(PyGet(sha3des, "", PEER_SWITCH_ADDR6, SysName), "sim-stack48");
}

TEST(PeerAgents, SwitchIgnoresWrongCredentials)
{
    EXPECT_TRUE(Failed(Get(V2c("nosuchcommunity") + " -t 0.5 -r 0", PEER_SWITCH_ADDR, SysName)));
    TPeerUser wrongPriv{"shaaes", "SHA", "DES"};
    EXPECT_TRUE(Failed(Get(V3(wrongPriv) + " -t 0.5 -r 0", PEER_SWITCH_ADDR, SysName)));
    TPeerUser unknown{"nobody", "NONE", "NONE"};
    EXPECT_TRUE(Failed(Get(V3(unknown) + " -t 0.5 -r 0", PEER_SWITCH_ADDR, SysName)));
}

// Per VLAN N the switch answers community "public@N" (v1/v2c) and context "vlan-N" (v3)
// from the same file, which differs from the default one.
TEST(PeerAgents, PerVlanFilesDiffer)
{
    std::string plain = Walk(V2c(PEER_COMMUNITY), PEER_SWITCH_ADDR, "1.3.6.1.2.1.1");
    std::string vlan10 = Walk(V2c(std::string(PEER_COMMUNITY) + "@10"), PEER_SWITCH_ADDR, "1.3.6.1.2.1.1");
    std::string context10 = Walk(V3(PEER_SIM_USERS[0], "vlan-10"), PEER_SWITCH_ADDR, "1.3.6.1.2.1.1");
    ASSERT_FALSE(Failed(plain)) << plain;
    ASSERT_FALSE(Failed(vlan10)) << vlan10;
    EXPECT_NE(plain, vlan10);
    EXPECT_EQ(vlan10, context10);
}
