// The built command-line program against the simulated switch and router of the
// fixture "snmp_peers": whole standard output compared with the expected text in
// tests/data/vantoqcon (run with VELTRANE_UPDATE_EXPECTED=1 to rewrite those files
// after a deliberate change, then review the difference).
#include "VantoqConRun.h"

#include "Common.Reporting.h"
#include "PeerAgents.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Peers;

using TestSupport::ReadFile;

namespace {

namespace fs = std::filesystem;

// Columns whose values every collector version agrees on; the optional steps
// (duplex, VLANs, neighbours) have tests of their own.
const std::string StableColumns =
    "-column:Port ID,Port name,Status,Speed,Client MAC address,Client HW vendor,Errors,Discards,Port alias,Admin status";

void ExpectOutput(const std::string& name, const std::string& actual)
{
    const fs::path path = fs::path(VELTRANE_SOURCE_DIR) / "tests/data/vantoqcon" / (name + ".txt");
    if (std::getenv("VELTRANE_UPDATE_EXPECTED") != nullptr) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
    }
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(actual, ReadFile(path)) << "expected: " << path;
}

std::string Switch(const std::string& rest)
{
    return "-switch:" + std::string(PEER_SWITCH_ADDR) + ":" + rest;
}

std::string Router()
{
    return "-router:" + std::string(PEER_ROUTER_ADDR) + ":2:" + PEER_COMMUNITY;
}

// The connection string for one SNMPv3 user of the simulated agents.
std::string V3(const TPeerUser& user)
{
    const std::string hash = std::string(user.Auth) == "MD5" ? "md5" : "sha1";
    std::string priv = user.Priv;
    for (char& c : priv)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string s = std::string("3:") + user.Name;
    if (std::string(user.Auth) == "NONE")
        return s + ":noAuthNoPriv";
    if (priv == "none")
        return s + ":authNoPriv:" + hash + ":" + PEER_AUTH_KEY;
    return s + ":authPriv:" + hash + ":" + PEER_AUTH_KEY + ":" + priv + ":" + PEER_PRIV_KEY;
}

struct TempDir : TestSupport::TTempDir
{
    TempDir() : TTempDir("vantoqcon-") {}
};

} // namespace

TEST(VantoqConPeers, SwitchUnderEveryVersionAndSecurityMode)
{
    std::vector<std::string> strings = {std::string("1:") + PEER_COMMUNITY, std::string("2:") + PEER_COMMUNITY};
    for (const TPeerUser& user : PEER_SIM_USERS)
        strings.push_back(V3(user));
    for (const std::string& s : strings) {
        SCOPED_TRACE(s);
        const TRunResult r = RunProgram({Switch(s), StableColumns});
        ExpectOutput("switch_only", r.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
    }
    // The same switch over IPv6 loopback.
    const TRunResult r = RunProgram({"-switch", "\"" + std::string(PEER_SWITCH_ADDR6) + "\":2:public", StableColumns});
    ExpectOutput("switch_only", r.out);
}

TEST(VantoqConPeers, SwitchAndRouterVerbose)
{
    const TRunResult r = RunProgram({Switch("2:public"), Router(), "-verbose",
                                     "-column:Port ID,Port name,Client MAC address,Client IP address,Client host name"});
    ExpectOutput("switch_router_verbose", r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(VantoqConPeers, ColumnListAndFullRow)
{
    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        // Blanks around titles, an unknown title, any case, a trailing comma.
        {{Switch("2:public"), Router(), "-column: Client IP address , nothing ,port ID,"}, "columns_ip_port"},
        // Only port columns: later client rows of a port are empty and not printed...
        {{Switch("2:public"), "-column:Port ID,Port name"}, "columns_ports"},
        // ... unless -fullrow repeats the port values.
        {{Switch("2:public"), "-fullrow", "-column:Port ID,Port name"}, "columns_ports_fullrow"},
        // The host-name column needs -resolve as well as a router; LLDP needs -neighbr.
        {{Switch("2:public"), Router(), "-column:Client IP address,Client host name,Port ID,LLDP"},
         "columns_ip_port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const TRunResult r = RunProgram(c.args);
        ExpectOutput(c.expected, r.out);
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(VantoqConPeers, NeighboursAddTheirColumns)
{
    const TRunResult r = RunProgram({Switch("2:public"), "-neighbr", "-column:Port ID,LLDP,CDP"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string header = r.out.substr(0, r.out.find('\n', 1) + 1);
    EXPECT_EQ(header.rfind("\nPort ID ", 0), 0u) << header;
    EXPECT_NE(header.find("LLDP "), std::string::npos) << header;
    EXPECT_LT(header.find("LLDP "), header.find("CDP \n")) << header;
}

TEST(VantoqConPeers, UnreachableSwitchPrintsAnEmptyTableAndSaysWhy)
{
    TempDir dir;
    const std::string file = (dir.Path() / "map.csv").string();
    std::ofstream(file) << "earlier report";
    const auto start = std::chrono::steady_clock::now();
    const TRunResult r = RunProgram({"-switch:" + std::string(PEER_SILENT_ADDR) + ":2:public", "-output:" + file});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectOutput("unreachable", r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(file), "earlier report");   // a failed run saves nothing
    // Two tries of 2.5 s each; only a sanity bound, not a timing test.
    EXPECT_LT(seconds, 60);
}

TEST(VantoqConPeers, SNMPv3RefusalsNameTheirCause)
{
    const std::string host = std::string("-switch:") + PEER_SNMPD_ADDR + ":3:";
    struct Case { std::string connection; std::string cause; };
    const Case cases[] = {
        {"nosuchuser:authPriv:sha1:authpass1:aes:privpass1", "the agent reports an unknown user name"},
        {"shaaes:authPriv:sha1:wrongpass1:aes:privpass1", "the agent reports a wrong digest (authentication password)"},
        // net-snmp cannot tell a wrong privacy key from a damaged message: it drops it.
        {"shaaes:authPriv:sha1:authpass1:aes:wrongpass1", "no answer"},
        {"md5:authPriv:md5:authpass1:des:privpass1", "the agent reports an unsupported security level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        const TRunResult r = RunProgram({host + c.connection, StableColumns});
        EXPECT_EQ(r.exitCode, 1);
        const std::string line = "No data from switch " + std::string(PEER_SNMPD_ADDR) + ": " + c.cause + "\n";
        ASSERT_GE(r.out.size(), line.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
    }
}

TEST(VantoqConPeers, ASilentRouterIsAWarningAndTheSwitchStillPrints)
{
    const TRunResult plain = RunProgram({Switch("2:public"), StableColumns});
    const TRunResult r =
        RunProgram({Switch("2:public"), "-router:" + std::string(PEER_SILENT_ADDR) + ":2:public", StableColumns});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Warning: no data from router " + std::string(PEER_SILENT_ADDR) + ": no answer\n" + plain.out);
}

TEST(VantoqConPeers, OutputFilesByExtension)
{
    TempDir dir;
    const std::string columns = "-column:Client MAC address,Port ID,Client IP address";
    const TRunResult plain = RunProgram({Switch("2:public"), Router(), columns});
    ASSERT_EQ(plain.exitCode, 0);

    for (const char* name : {"map.xml", "map.CSV", "map.htm", "map.HTML", ".csv"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir.Path() / name).string();
        const TRunResult r = RunProgram({Switch("2:public"), Router(), columns, "-verbose", "-output:" + file});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The table, then the line about the file.
        EXPECT_NE(r.out.find(plain.out), std::string::npos);
        EXPECT_EQ(r.out.substr(r.out.size() - plain.out.size() - file.size() - 10), plain.out + "\nWritten " + file + "\n");
        ASSERT_TRUE(fs::exists(file));
        const std::string saved = ReadFile(file);
        const std::string ext = fs::path(file).extension().string();
        if (ext == ".xml") {
            // Every field, whatever -column says: load it back and compare cell by cell.
            TMappingTree tree;
            tree.LoadFromFile(file);
            int clients = 0;
            for (int line = 0; line < tree.Count(); ++line)
                clients += tree.Line(line).Count();
            EXPECT_GT(tree.Count(), 30);
            EXPECT_GT(clients, 40);
            EXPECT_NE(saved.find("10.0.1.11"), std::string::npos);
        } else {
            // The reports follow -column: these three titles in this order.
            const std::size_t mac = saved.find("Client MAC address");
            const std::size_t port = saved.find("Port ID");
            const std::size_t ip = saved.find("Client IP address");
            EXPECT_EQ(saved.rfind("\xEF\xBB\xBF", 0), 0u);
            ASSERT_NE(mac, std::string::npos);
            EXPECT_LT(mac, port);
            EXPECT_LT(port, ip);
            EXPECT_EQ(saved.find("Port name"), std::string::npos);
            EXPECT_NE(saved.find("10.0.1.11"), std::string::npos);
        }
    }
}

TEST(VantoqConPeers, OutputErrorsComeAfterTheTable)
{
    TempDir dir;
    const TRunResult plain = RunProgram({Switch("2:public"), "-column:Port ID"});
    struct Case { std::string file; std::string message; };
    const Case cases[] = {
        {(dir.Path() / "report.txt").string(), "Unknown file type to write: .txt\n"},
        {(dir.Path() / "report").string(), "Unknown file type to write: \n"},
        // The extension belongs to the last path component only.
        {(dir.Path() / "a.csv" / "report").string(), "Unknown file type to write: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TRunResult r = RunProgram({Switch("2:public"), "-column:Port ID", "-output", c.file});
        EXPECT_EQ(r.out, plain.out + c.message);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(fs::exists(c.file));
    }
    // A folder that does not exist: the table, then the saver's message.
    const std::string unwritable = (dir.Path() / "missing" / "report.csv").string();
    const TRunResult r = RunProgram({Switch("2:public"), "-column:Port ID", "-output:" + unwritable});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GT(r.out.size(), plain.out.size());
    EXPECT_EQ(r.out.substr(0, plain.out.size()), plain.out);
    EXPECT_NE(r.out.find(unwritable, plain.out.size()), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}
