// The command-line program's subnet scan and name resolution, run inside network
// namespaces of the test's own: the program sees a switch (snmpsim on the
// namespace's own 127.0.0.2), a LAN 10.250.0.0/24 with one NetBIOS machine (nmbd in
// a second namespace) and its own hosts file. Nothing leaves the namespaces.
#include "NetnsTestSupport.h"
#include "VantoqConRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using netns::TNetns;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One port with three clients: the NetBIOS machine, a machine named only in the
// hosts file, and one that nobody names.
const char SwitchData[] =
    "1.3.6.1.2.1.1.1.0|4|namespace switch\n"
    "1.3.6.1.2.1.1.3.0|67|9006100\n"
    "1.3.6.1.2.1.1.4.0|4|tests@example.net\n"
    "1.3.6.1.2.1.1.5.0|4|ns-switch\n"
    "1.3.6.1.2.1.1.6.0|4|namespace\n"
    "1.3.6.1.2.1.2.2.1.1.1|2|1\n"
    "1.3.6.1.2.1.2.2.1.2.1|4|Gi1/0/1\n"
    "1.3.6.1.2.1.2.2.1.3.1|2|6\n"
    "1.3.6.1.2.1.2.2.1.5.1|66|1000000000\n"
    "1.3.6.1.2.1.2.2.1.6.1|4x|02000000f001\n"
    "1.3.6.1.2.1.2.2.1.7.1|2|1\n"
    "1.3.6.1.2.1.2.2.1.8.1|2|1\n"
    "1.3.6.1.2.1.2.2.1.14.1|65|0\n"
    "1.3.6.1.2.1.2.2.1.20.1|65|0\n"
    "1.3.6.1.2.1.17.1.4.1.1.1|2|1\n"
    "1.3.6.1.2.1.17.1.4.1.2.1|2|1\n"
    "1.3.6.1.2.1.17.4.3.1.1.2.0.0.0.0.2|4x|020000000002\n"
    "1.3.6.1.2.1.17.4.3.1.1.2.0.0.0.0.7|4x|020000000007\n"
    "1.3.6.1.2.1.17.4.3.1.1.2.0.0.0.0.9|4x|020000000009\n"
    "1.3.6.1.2.1.17.4.3.1.2.2.0.0.0.0.2|2|1\n"
    "1.3.6.1.2.1.17.4.3.1.2.2.0.0.0.0.7|2|1\n"
    "1.3.6.1.2.1.17.4.3.1.2.2.0.0.0.0.9|2|1\n"
    "1.3.6.1.2.1.17.4.3.1.3.2.0.0.0.0.2|2|3\n"
    "1.3.6.1.2.1.17.4.3.1.3.2.0.0.0.0.7|2|3\n"
    "1.3.6.1.2.1.17.4.3.1.3.2.0.0.0.0.9|2|3\n";

// Every run that passes this lists all four columns, so a table's shape depends only on which of
// them the program agrees to print.
const std::string Columns = "-column:Port ID,Client MAC address,Client IP address,Client host name";

// The switch's system group as the program prints it; the uptime comes from the 9006100 timeticks
// in SwitchData: 90061 seconds, which is 86400 + 3600 + 60 + 1, or 1d 1h 1m 1s.
const std::string DeviceBlock = "\n"
                                "127.0.0.2\n"
                                "=========\n"
                                "      Name: ns-switch\n"
                                "      Desc: namespace switch\n"
                                "    Uptime: 1d 1h 1m 1s\n"
                                "  Location: namespace\n"
                                "   Contact: tests@example.net\n";

// The table once the scan found the three clients and the names were resolved.
const std::string NamedTable = "\n"
                               "Port ID Client MAC address Client IP address Client host name \n"
                               "======= ================== ================= ================ \n"
                               "      1  02-00-00-00-00-02        10.250.0.2        SIMHOST01 \n"
                               "         02-00-00-00-00-07        10.250.0.7                  \n"
                               "         02-00-00-00-00-09        10.250.0.9  hostfile-client \n";

// The same without -resolve: the host-name column is not printed.
const std::string UnnamedTable = "\n"
                                 "Port ID Client MAC address Client IP address \n"
                                 "======= ================== ================= \n"
                                 "      1  02-00-00-00-00-02        10.250.0.2 \n"
                                 "         02-00-00-00-00-07        10.250.0.7 \n"
                                 "         02-00-00-00-00-09        10.250.0.9 \n";

// The "Client ... resolved as" lines come in the order the look-ups finish.
std::string SortResolvedLines(const std::string& text)
{
    // std::getline drops each newline and the loop below puts one back on every line, so text that
    // did not end in a newline gains one.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // rfind with position 0 is a prefix test; if no line starts with "Client ", first and last
    // both become end and nothing is sorted.
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Client ", 0) == 0; });
    auto last = std::find_if(first, lines.end(), [](const std::string& l) { return l.rfind("Client ", 0) != 0; });
    std::sort(first, last);
    std::string result;
    for (const std::string& line : lines)
        result += line + "\n";
    return result;
}

// Takes the -verbose lines of the switch's steps out of the output and gives the
// steps they name, in order. The scan runs beside the switch, so where these lines
// fall is not fixed; everything else must read as if they were not there.
std::string TakeSwitchSteps(std::string& out)
{
    const std::string title = "Reading 127.0.0.2: ";
    std::string steps;
    std::string rest;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(title, 0) == 0)
            steps += (steps.empty() ? "" : ", ") + line.substr(title.size());
        else
            rest += line + "\n";
    }
    // The caller's string is replaced by the kept lines, each ending in a newline, so later
    // comparisons see the output without the step lines.
    out = rest;
    return steps;
}

// The full list a -verbose run must report, in this order; a run without -verbose must report
// none.
const std::string AllSteps = "interfaces, bridges, EAPOL info, L3 info, sessions, port security, remaining ports, "
                             "duplex state, LLDP info, CDP info, VLAN membership, trunk VLANs, indexed MIBs";

class VantoqConNetns : public testing::Test
{
protected:
    // Runs once for the whole suite; when the host lacks namespaces, snmpsimd or nmbd, FEnv stays
    // null and SetUp skips every test instead of failing it.
    static void SetUpTestSuite()
    {
        if (!netns::CanUseNamespaces() || access("/usr/bin/snmpsimd", X_OK) != 0 || access("/usr/sbin/nmbd", X_OK) != 0)
            return;
        FEnv = new TEnv();
        // A partly built environment is deleted at once, so its destructor stops whatever daemons
        // did start and removes the directories already made.
        if (!FEnv->Ready) {
            delete FEnv;
            FEnv = nullptr;
        }
    }
    // Deleting a null FEnv does nothing, so a skipped suite tears down cleanly.
    static void TearDownTestSuite()
    {
        delete FEnv;
        FEnv = nullptr;
    }
    void SetUp() override
    {
        if (FEnv == nullptr)
            GTEST_SKIP() << "needs root, network namespaces, snmpsimd and nmbd";
    }

    static TRunResult Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"-switch:127.0.0.2:2:public"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all, VANTOQCON_PATH, FEnv->Client.Name());
    }

    // Holds both namespaces, the daemons' process ids and the two directories; Ready turns true
    // only once the switch answers SNMP and nmbd answers a node-status query. The destructor body
    // runs before the members are destroyed, so the daemons stop before their namespaces go away.
    struct TEnv
    {
        TNetns Client;   // VantoqCon and its switch
        TNetns Lan;      // the NetBIOS machine
        fs::path RunDir;
        fs::path EtcDir;
        pid_t SnmpSim = -1;
        pid_t Nmbd = -1;
        bool Ready = false;

        TEnv()
        {
            // If either namespace could not be made, Ready stays false and the suite is skipped.
            if (!Client.Ok() || !Lan.Ok())
                return;
            for (const TNetns* ns : {&Client, &Lan}) {
                // Both namespaces are kept to IPv4, the only family the test addresses.
                ns->Sysctl("net.ipv6.conf.all.disable_ipv6=1");
                ns->Sysctl("net.ipv6.conf.default.disable_ipv6=1");
            }
            // A veth pair is the only link between the namespaces: vtc0 on the program's side,
            // vtl0 on the NetBIOS machine's.
            netns::Veth(Client, "vtc0", Lan, "vtl0");
            // This MAC must match both the switch's forwarding entry 020000000002 and the
            // permanent neighbour entry below, so the scan ties port 1's first client to
            // 10.250.0.2.
            Lan.Ip({"link", "set", "vtl0", "address", "02:00:00:00:00:02"});
            Client.Ip({"addr", "add", "10.250.0.1/24", "dev", "vtc0"});
            Lan.Ip({"addr", "add", "10.250.0.2/24", "dev", "vtl0"});
            // Known neighbours: the scan finds them without a packet; .7 and .9 exist
            // nowhere else.
            Client.Ip({"neigh", "replace", "10.250.0.2", "lladdr", "02:00:00:00:00:02", "dev", "vtc0", "nud", "permanent"});
            // Permanent entries never age out, so .7 and .9 keep their MACs, which match the
            // switch's forwarding entries, for the whole run although no machine holds those
            // addresses.
            Client.Ip({"neigh", "replace", "10.250.0.7", "lladdr", "02:00:00:00:00:07", "dev", "vtc0", "nud", "permanent"});
            Client.Ip({"neigh", "replace", "10.250.0.9", "lladdr", "02:00:00:00:00:09", "dev", "vtc0", "nud", "permanent"});

            // `ip netns exec` bind-mounts the files under /etc/netns/<name> over /etc, so only
            // processes run in the Client namespace see this hosts file, resolver and
            // nsswitch.conf.
            EtcDir = fs::path("/etc/netns") / Client.Name();
            fs::create_directories(EtcDir);
            std::ofstream(EtcDir / "hosts") << "127.0.0.1 localhost\n10.250.0.9 hostfile-client\n";
            // Nothing listens on the namespace's loopback port 53: DNS fails at once.
            std::ofstream(EtcDir / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
            std::ofstream(EtcDir / "nsswitch.conf") << "hosts: files dns\n";

            // mkdtemp replaces the XXXXXX in place, which std::string::data allows to be written;
            // on failure RunDir stays empty, Ready stays false and the destructor skips that
            // directory.
            std::string pattern = (fs::temp_directory_path() / "vantoqcon-netns-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                return;
            RunDir = pattern;
            // mkdtemp creates the directory 0700; 0755 lets snmpsimd, which drops to nobody, reach
            // its data below it.
            fs::permissions(RunDir, fs::perms(0755));
            fs::create_directories(RunDir / "data");
            // snmpsimd serves a data file under the community that matches its file name, so
            // "public.snmprec" answers the "public" community Run passes.
            std::ofstream(RunDir / "data" / "public.snmprec") << SwitchData;
            for (const char* d : {"cache", "tmp"}) {
                fs::create_directories(RunDir / d);
                // snmpsimd runs as nobody:nogroup and writes to its cache and temporary
                // directories, so those two must be owned by that user.
                netns::Run({"chown", "nobody:nogroup", (RunDir / d).string()});
            }
            // nmbd's lock, state, cache, private, pid and log paths all point here, keeping it
            // away from the host's own Samba directories.
            for (const char* d : {"lock", "state", "ncache", "private", "run", "log"})
                fs::create_directories(RunDir / d);
            // nmbd binds only to the LAN address and takes no WINS, DNS-proxy or browse-master
            // role; it only answers to the name SIMHOST01.
            std::ofstream(RunDir / "smb.conf")
                << "[global]\n"
                   "netbios name = SIMHOST01\nworkgroup = TESTGRP\n"
                   "interfaces = 10.250.0.2/24\nbind interfaces only = yes\n"
                   "lock directory = " << (RunDir / "lock").string() << "\n"
                << "state directory = " << (RunDir / "state").string() << "\n"
                << "cache directory = " << (RunDir / "ncache").string() << "\n"
                << "private dir = " << (RunDir / "private").string() << "\n"
                << "pid directory = " << (RunDir / "run").string() << "\n"
                << "ncalrpc dir = " << (RunDir / "run" / "ncalrpc").string() << "\n"
                << "log file = " << (RunDir / "log" / "log.%m").string() << "\n"
                << "wins support = no\ndns proxy = no\nlocal master = no\ndomain master = no\n"
                   "preferred master = no\n";

            // `exec` replaces the shell with snmpsimd, so the process id Spawn returns is the
            // daemon's own and Stop signals it directly.
            const std::string sim = "cd / && TMPDIR=" + (RunDir / "tmp").string() +
                                    " exec /usr/bin/snmpsimd --process-user=nobody --process-group=nogroup"
                                    " --cache-dir=" + (RunDir / "cache").string() +
                                    " --logging-method=null --v3-engine-id=auto --data-dir=" +
                                    (RunDir / "data").string() + " --agent-udpv4-endpoint=127.0.0.2:161";
            SnmpSim = netns::Spawn({"ip", "netns", "exec", Client.Name(), "sh", "-c", sim},
                                   (RunDir / "snmpsimd.log").string());
            // -i keeps nmbd in the foreground, so this process id stays the daemon's; -d 1 sets a
            // low log level.
            Nmbd = netns::Spawn({"ip", "netns", "exec", Lan.Name(), "/usr/sbin/nmbd", "-i", "-d", "1", "-s",
                                 (RunDir / "smb.conf").string()},
                                (RunDir / "nmbd.log").string());
            // The probe asks for sysName with a 0.3 s timeout and no retries; WaitForNetBios runs
            // only after SNMP has answered.
            Ready = WaitFor({"ip", "netns", "exec", Client.Name(), "snmpget", "-v2c", "-c", "public", "-t", "0.3",
                             "-r", "0", "127.0.0.2", "1.3.6.1.2.1.1.5.0"}) &&
                    WaitForNetBios();
        }
        ~TEnv()
        {
            // Stop also runs after a failed start, where an id may still be -1.
            netns::Stop(SnmpSim);
            netns::Stop(Nmbd);
            std::error_code ignored;
            if (!EtcDir.empty())
                fs::remove_all(EtcDir, ignored);
            if (!RunDir.empty())
                fs::remove_all(RunDir, ignored);
        }

        // Up to 300 tries 100 ms apart, about 30 s plus the probes' own time; the probe's output
        // is collected but not checked.
        static bool WaitFor(const std::vector<std::string>& probe)
        {
            std::string output;
            for (int i = 0; i < 300; ++i) {
                if (netns::Run(probe, &output) == 0)
                    return true;
                std::this_thread::sleep_for(100ms);
            }
            return false;
        }

        // nmbd answers node-status queries about a second after its start.
        bool WaitForNetBios() const
        {
            std::ofstream(RunDir / "client.conf") << "[global]\ninterfaces = 10.250.0.1/24\nbind interfaces only = yes\n"
                                                  << "lock directory = " << (RunDir / "lock").string() << "-c\n"
                                                  << "state directory = " << (RunDir / "state").string() << "-c\n"
                                                  << "cache directory = " << (RunDir / "ncache").string() << "-c\n"
                                                  << "private dir = " << (RunDir / "private").string() << "\n";
            for (const char* d : {"lock-c", "state-c", "ncache-c"})
                fs::create_directories(RunDir / d);
            std::string output;
            // Up to 60 queries 250 ms apart, about 15 s; success is judged by the name in the
            // output, not by nmblookup's exit code.
            for (int i = 0; i < 60; ++i) {
                netns::Run({"ip", "netns", "exec", Client.Name(), "nmblookup", "-s", (RunDir / "client.conf").string(),
                            "-A", "10.250.0.2"},
                           &output);
                if (output.find("SIMHOST01") != std::string::npos)
                    return true;
                std::this_thread::sleep_for(250ms);
            }
            return false;
        }
    };

    // Shared by every test in the suite; null means the environment is absent and each test is
    // skipped.
    static TEnv* FEnv;
};

VantoqConNetns::TEnv* VantoqConNetns::FEnv = nullptr;

} // namespace

// Ten addresses are scanned; .2 gets its name from NetBIOS, .9 from the hosts file, and .7 gets no
// "resolved as" line and an empty name cell.
TEST_F(VantoqConNetns, RangeScanAndResolutionVerbose)
{
    TRunResult r = Run({"-scannet", "10.250.0.1-10.250.0.10", "-resolve", "-verbose", Columns});
    // The step lines are taken out first, so the sorted comparison below sees the output without
    // them.
    EXPECT_EQ(TakeSwitchSteps(r.out), AllSteps);
    EXPECT_EQ(SortResolvedLines(r.out), DeviceBlock +
                                            "\n"
                                            "Communicating with 127.0.0.2\n"
                                            "\n"
                                            "Scanning network: 0% 10% 20% 30% 40% 50% 60% 70% 80% \n"
                                            "\n"
                                            "Received 3 rows from 127.0.0.2\n"
                                            "\n"
                                            "Client 10.250.0.2 resolved as SIMHOST01\n"
                                            "Client 10.250.0.9 resolved as hostfile-client\n" +
                                            NamedTable);
    // A failed DNS look-up for .7 writes nothing to stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(VantoqConNetns, QuietRunsPrintOnlyTheTable)
{
    struct Case { std::vector<std::string> args; std::string expected; };
    const Case cases[] = {
        // -resolve writes one empty line of its own.
        {{"-scannet", "10.250.0.1-10.250.0.10", "-resolve", Columns}, "\n" + NamedTable},
        {{"-scannet", "10.250.0.1-10.250.0.10", Columns}, UnnamedTable},
        // A single address: no progress marks, and only that client gets its address.
        {{"-scannet", " 10.250.0.9 - 10.250.0.9 ", "-verbose", "-column:Client IP address"},
         "\nCommunicating with 127.0.0.2\n\nScanning network: \n\nReceived 3 rows from 127.0.0.2\n"
         "\nClient IP address \n================= \n       10.250.0.9 \n"},
        // Without -scannet the address columns stay out even when listed.
        {{"-resolve", Columns}, "\n\nPort ID Client MAC address \n======= ================== \n"
                                "      1  02-00-00-00-00-02 \n         02-00-00-00-00-07 \n"
                                "         02-00-00-00-00-09 \n"},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with the case's arguments.
        SCOPED_TRACE(testing::PrintToString(c.args));
        TRunResult r = Run(c.args);
        // Only verbose cases print the switch's steps and its device block.
        const bool verbose = std::find(c.args.begin(), c.args.end(), "-verbose") != c.args.end();
        EXPECT_EQ(TakeSwitchSteps(r.out), verbose ? AllSteps : "");
        // The device block is cut only from a verbose run's output and only when the output starts
        // with it; quiet cases expect neither.
        const std::string out = verbose && r.out.rfind(DeviceBlock, 0) == 0 ? r.out.substr(DeviceBlock.size()) : r.out;
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(r.exitCode, 0);
    }
}

// Every range the program cannot read is reported and then replaced by the local network.
TEST_F(VantoqConNetns, UnreadableRangesScanTheLocalNetwork)
{
    struct Case { std::vector<std::string> args; std::string value; };
    const Case cases[] = {
        {{"-scannet"}, ""},                                          // no value at all
        {{"-scannet", "10.250.0.10-10.250.0.1"}, "10.250.0.10-10.250.0.1"},   // reversed
        {{"-scannet", "10.250.0.1-10.250.0.x"}, "10.250.0.1-10.250.0.x"},
        {{"-scannet", "10.250.0.1"}, "10.250.0.1"},
        // 65,537 addresses: more than the local networks may list.
        {{"-scannet", "10.250.0.0-10.251.0.0"}, "10.250.0.0-10.251.0.0"},
    };
    // Each case adds Columns, so the table is the same as a plain scan of .1 to .10.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back(Columns);
        const TRunResult r = Run(args);
        // The local network is 10.250.0.0/24: the scan finds the same three clients.
        EXPECT_EQ(r.out, "Error parsing " + c.value + "\n" + UnnamedTable);
        // A range that cannot be read does not make the exit code non-zero.
        EXPECT_EQ(r.exitCode, 0);
    }
    // With -verbose the warning follows the scan's opening words; the marks follow.
    const TRunResult r = Run({"-verbose", "-scannet", "bad", Columns});
    // The error sits between "Scanning network: " and the first mark; this scan of the local /24
    // ends its marks at 90%, while the ten-address range above ends at 80%.
    EXPECT_NE(r.out.find("\nScanning network: Error parsing bad\n0% 10% 20% 30% 40% 50% 60% 70% 80% 90% \n"),
              std::string::npos)
        << r.out;
}
