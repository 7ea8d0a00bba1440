// Table walk throughput: our engine against net-snmp's snmpbulkwalk -Cr50 on the same
// 20,008-row table (inetCidrRouteTable, all eleven columns: 220,088 values) served by
// snmpd in a network namespace that this program creates, with 20,000 host routes. The
// engine walks a table from its entry OID, so snmpbulkwalk walks the entry as well.
// Needs root, snmpd, snmpbulkwalk, ip.
//
//   Common.SNMPCore_bench [rounds]        (default 5 rounds per client and version)
//
// Reports the median wall and CPU time of each client and the datagrams each sends
// (the agent's snmpInPkts before and after), then checks the goals (the "bare" line,
// the same walk keeping no column, is for information): SNMPv2c wall time
// at most 1.1 times snmpbulkwalk's and CPU no more than its CPU; SNMPv3 authPriv
// (a discovery before every request, so two exchanges per cycle) wall time at most
// 2.2 times and CPU at most 1.5 times. Exit code 1 when a goal is missed.
#include "ChildProcess.h"
#include "Common.SNMPCore.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string Agent = "127.0.0.3";   // on the namespace's own loopback
const std::string RouteEntry = "1.3.6.1.2.1.4.24.7.1";   // inetCidrRouteEntry
const std::vector<std::uint8_t> RouteColumns = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
const std::string SnmpInPkts = "1.3.6.1.2.1.11.1.0";
constexpr int Routes = 20000;

struct TSample
{
    double Wall = 0;   // seconds
    double CPU = 0;    // user + system seconds of the client
    long Datagrams = 0;
    std::size_t Values = 0;
};

void Must(const std::vector<std::string>& argv)
{
    if (ChildProcess::Run(argv).ExitCode != 0) {
        std::string text;
        for (const std::string& a : argv)
            text += a + " ";
        throw std::runtime_error("failed: " + text);
    }
}

// The namespace, its routes and snmpd; torn down in reverse by the destructor.
class TTestbed
{
public:
    TTestbed()
    {
        FNamespace = "veltrane-walkbench-" + std::to_string(getpid());
        FDir = fs::temp_directory_path() / FNamespace;
        fs::create_directories(FDir / "persist");
        fs::permissions(FDir / "persist", fs::perms::owner_all, fs::perm_options::replace);

        Must({"ip", "netns", "add", FNamespace});
        FHaveNamespace = true;
        Must({"ip", "-n", FNamespace, "link", "set", "lo", "up"});
        Must({"ip", "-n", FNamespace, "link", "add", "bv0", "type", "veth", "peer", "name", "bv1"});
        Must({"ip", "-n", FNamespace, "addr", "add", "10.251.0.1/16", "dev", "bv0"});
        Must({"ip", "-n", FNamespace, "link", "set", "bv0", "up"});
        Must({"ip", "-n", FNamespace, "link", "set", "bv1", "up"});
        {
            std::ofstream batch(FDir / "routes.batch");
            for (int i = 0; i < Routes; ++i)
                batch << "route add 10.252." << i / 256 << "." << i % 256 << "/32 dev bv0\n";
        }
        Must({"ip", "-n", FNamespace, "-batch", (FDir / "routes.batch").string()});

        {
            std::ofstream conf(FDir / "snmpd.conf");
            conf << "[snmp] persistentDir " << (FDir / "persist").string() << "\n"
                 << "[snmp] mibs :\n"
                 << "dontLogTCPWrappersConnects yes\n"
                 << "agentAddress udp:" << Agent << ":161\n"
                 << "rocommunity public 127.0.0.0/8\n"
                 << "createUser shaaes SHA authpass1 AES privpass1\n"
                 << "rouser shaaes priv\n";
        }
        TestSupport::TChildSpec snmpd;
        snmpd.Argv = {"ip", "netns", "exec", FNamespace, "snmpd", "-f", "-Lo", "-C", "-I", "-smux", "-c",
                      (FDir / "snmpd.conf").string(), "-p", (FDir / "snmpd.pid").string()};
        snmpd.OutPath = (FDir / "snmpd.log").string();
        snmpd.ErrorsToOut = true;
        snmpd.Env = {"SNMP_PERSISTENT_DIR=" + (FDir / "persist").string()};
        FSnmpd = TestSupport::StartChild(snmpd);

        // From here on this process (one thread) lives in the namespace too.
        const int ns = open(("/run/netns/" + FNamespace).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
            throw std::runtime_error("cannot enter network namespace " + FNamespace);
        close(ns);
    }

    ~TTestbed()
    {
        if (FSnmpd > 0)
            TestSupport::StopChild(FSnmpd);
        if (FHaveNamespace)
            ChildProcess::Run({"ip", "netns", "del", FNamespace});
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }

    TTestbed(const TTestbed&) = delete;
    TTestbed& operator=(const TTestbed&) = delete;

private:
    std::string FNamespace;
    fs::path FDir;
    bool FHaveNamespace = false;
    pid_t FSnmpd = 0;
};

struct TClient
{
    const char* Name;
    TSNMPVersion Version;
    std::vector<std::string> WalkArgs;   // snmpbulkwalk options
};

void Configure(TSNMPEngine& engine, TSNMPVersion version)
{
    engine.AuthInfo.HostName = Agent;
    engine.AuthInfo.Version = version;
    engine.AuthInfo.Community = "public";
    engine.AuthInfo.UserName = "shaaes";
    engine.AuthInfo.SecLevel = slAuthPriv;
    engine.AuthInfo.EncType = etSHA1AES;
    engine.AuthInfo.AuthPass = "authpass1";
    engine.AuthInfo.DataPass = "privpass1";
}

long InPackets()
{
    TSNMPEngine engine;
    Configure(engine, snmpV2c);
    TSNMPValue value;
    if (!engine.GetSimpleValue(SnmpInPkts, value))
        throw std::runtime_error("snmpd does not answer");
    return static_cast<long>(value.GetAsInt64());
}

// keep = false walks the same table but keeps no column: the client's protocol work
// without the cost of holding 220,088 values in memory.
TSample OurWalk(TSNMPVersion version, bool keep = true)
{
    TSNMPEngine engine;
    Configure(engine, version);
    const long before = InPackets();
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const auto start = Clock::now();
    TSNMPTable table;
    engine.GetTableValues(RouteEntry, keep ? RouteColumns : std::vector<std::uint8_t>{}, table, nullptr);
    TSample s;
    s.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &r1);
    s.CPU = ChildProcess::CPUOf(r1) - ChildProcess::CPUOf(r0);
    s.Datagrams = InPackets() - before - 1;   // the first read of snmpInPkts counts itself
    for (const auto& [index, row] : table)
        s.Values += row->size();
    return s;
}

TSample BulkWalk(const std::vector<std::string>& options, const fs::path& out)
{
    std::vector<std::string> argv = {"snmpbulkwalk"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-Cr50", "-On", "-m", "", Agent, RouteEntry});
    const long before = InPackets();
    const ChildProcess::TUsage usage = ChildProcess::Run(argv, out.string(), true);
    TSample s;
    s.Wall = usage.Wall;
    if (usage.ExitCode != 0)
        throw std::runtime_error("snmpbulkwalk failed");
    s.CPU = usage.CPU;
    s.Datagrams = InPackets() - before - 1;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        ++s.Values;
    return s;
}

TSample Median(std::vector<TSample> samples)
{
    TSample m;
    const auto mid = samples.size() / 2;
    std::sort(samples.begin(), samples.end(), [](const TSample& a, const TSample& b) { return a.Wall < b.Wall; });
    m.Wall = samples[mid].Wall;
    m.Datagrams = samples[mid].Datagrams;
    m.Values = samples[mid].Values;
    std::sort(samples.begin(), samples.end(), [](const TSample& a, const TSample& b) { return a.CPU < b.CPU; });
    m.CPU = samples[mid].CPU;
    return m;
}

void Print(const char* who, const TSample& s)
{
    std::printf("  %-14s wall %7.3f s   cpu %7.3f s   datagrams %6ld   values %zu\n", who, s.Wall, s.CPU, s.Datagrams,
                s.Values);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (geteuid() != 0) {
        std::cout << "needs root (network namespace, snmpd on port 161)" << std::endl;
        return 2;
    }
    bool met = true;
    try {
        TTestbed testbed;
        for (int i = 0; i < 100; ++i) {
            try {
                InPackets();
                break;
            } catch (const std::exception&) {
                if (i == 99)
                    throw;
            }
        }
        const fs::path out = fs::temp_directory_path() / ("veltrane-walkbench-" + std::to_string(getpid()) + ".out");
        const TClient clients[] = {
            {"SNMPv2c", snmpV2c, {"-v2c", "-c", "public"}},
            {"SNMPv3 authPriv SHA/AES", snmpV3,
             {"-v3", "-l", "authPriv", "-u", "shaaes", "-a", "SHA", "-A", "authpass1", "-x", "AES", "-X", "privpass1"}},
        };
        // snmpd builds its route cache on the first walk; warm it before timing.
        BulkWalk(clients[0].WalkArgs, out);
        for (const TClient& c : clients) {
            std::vector<TSample> ours, theirs, bare;
            for (int r = 0; r < rounds; ++r) {
                ours.push_back(OurWalk(c.Version));
                theirs.push_back(BulkWalk(c.WalkArgs, out));
                bare.push_back(OurWalk(c.Version, false));
            }
            if (std::getenv("WALKBENCH_ALL") != nullptr)
                for (std::size_t i = 0; i < ours.size(); ++i) {
                    Print("engine", ours[i]);
                    Print("snmpbulkwalk", theirs[i]);
                }
            const TSample a = Median(ours);
            const TSample b = Median(theirs);
            std::printf("%s, %d rounds, medians:\n", c.Name, rounds);
            Print("engine", a);
            Print("snmpbulkwalk", b);
            Print("engine, bare", Median(bare));
            const double wallGoal = c.Version == snmpV2c ? 1.1 : 2.2;
            const double cpuGoal = c.Version == snmpV2c ? 1.0 : 1.5;
            const double wallRatio = a.Wall / b.Wall;
            const double cpuRatio = a.CPU / b.CPU;
            const bool ok = wallRatio <= wallGoal && cpuRatio <= cpuGoal && a.Values == b.Values;
            std::printf("  wall ratio %.2f (goal <= %.1f), cpu ratio %.2f (goal <= %.1f), values %s: %s\n", wallRatio,
                        wallGoal, cpuRatio, cpuGoal, a.Values == b.Values ? "equal" : "DIFFER", ok ? "met" : "MISSED");
            met = met && ok;
        }
        std::error_code ignored;
        fs::remove(out, ignored);
    } catch (const std::exception& e) {
        std::cout << "benchmark failed: " << e.what() << std::endl;
        return 2;
    }
    return met ? 0 : 1;
}
