// Device discovery of a whole /24: the dialog scans 10.250.0.0/24 of a network
// namespace that this bench makes, where three simulated agents (snmpsim) answer
// and the 253 other addresses are silent. Measures from Scan Now to the dialog
// idle again with the three devices listed; prints each run and the best; the goal
// is under 10 s. The dialog runs in a copy of this program started inside the
// namespace, so that the task pool and every socket belong to it.
//   FUI_Discovery_bench [runs]        (needs root, iproute2 and snmpsimd)

#include "FUI.Actions.h"
#include "FUI.Application.h"
#include "FUI.Discovery.h"
#include "FUIBench.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// The names are built from this process's id, so benches running at once get separate namespaces;
// the copy started with --inside builds its own names from its own id but never uses them.
const std::string Scanner = "vtbd-" + std::to_string(getpid()) + "-s";
const std::string Lan = "vtbd-" + std::to_string(getpid()) + "-l";

// Returns true only on exit code 0; on failure it prints the command, its exit code and both
// captured outputs. Many callers ignore the result.
bool Run(const std::vector<std::string>& argv)
{
    const TestSupport::TChildResult result = TestSupport::RunChild(argv);
    if (result.ExitCode != 0) {
        std::string joined;
        for (const std::string& a : argv)
            joined += a + " ";
        std::fprintf(stderr, "failed (%d): %s\n%s%s", result.ExitCode, joined.c_str(), result.Out.c_str(),
                     result.Err.c_str());
    }
    return result.ExitCode == 0;
}

// snmprec lines for the system group in OID order; sysName (1.3.6.1.2.1.1.5.0) holds the agent's
// name, which the readiness poll below asks for.
std::string SystemGroup(const std::string& name)
{
    return "1.3.6.1.2.1.1.1.0|4|bench agent " + name + "\n"
           "1.3.6.1.2.1.1.3.0|67|9006100\n"
           "1.3.6.1.2.1.1.4.0|4|bench@example.net\n"
           "1.3.6.1.2.1.1.5.0|4|" + name + "\n"
           "1.3.6.1.2.1.1.6.0|4|namespace\n";
}

// The scanner (10.250.0.1, an agent of its own) and a LAN with two more agents
// (10.250.0.2 and .3), joined by a veth pair; nothing else exists on the /24.
struct TNetwork
{
    TestSupport::TTempDir RunDir{"veltrane-discovery-bench-"};
    std::vector<pid_t> Agents;
    // Set only after every agent has answered. Any earlier return leaves it false, so main exits
    // with 1, while the destructor still stops the started agents and deletes both namespaces.
    bool Ready = false;

    TNetwork()
    {
        if (!Run({"ip", "netns", "add", Scanner}) || !Run({"ip", "netns", "add", Lan}))
            return;
        for (const std::string& ns : {Scanner, Lan}) {
            Run({"ip", "-n", ns, "link", "set", "lo", "up"});
            // IPv6 is off in both namespaces, so the link carries only the IPv4 addresses added
            // below.
            Run({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
        }
        if (!Run({"ip", "link", "add", "vbd0", "netns", Scanner, "type", "veth", "peer", "name", "vbd1", "netns", Lan}))
            return;
        Run({"ip", "-n", Scanner, "addr", "add", "10.250.0.1/24", "dev", "vbd0"});
        Run({"ip", "-n", Lan, "addr", "add", "10.250.0.2/24", "dev", "vbd1"});
        Run({"ip", "-n", Lan, "addr", "add", "10.250.0.3/24", "dev", "vbd1"});
        Run({"ip", "-n", Scanner, "link", "set", "vbd0", "up"});
        Run({"ip", "-n", Lan, "link", "set", "vbd1", "up"});

        const fs::path& dir = RunDir.Path();
        // snmpsimd drops to nobody, which must still be able to reach the data folders below this
        // directory.
        fs::permissions(dir, fs::perms(0755));
        struct TAgent { const char* Address; const char* Name; const std::string* Ns; const char* EngineID; };
        // Each agent gets its own SNMPv3 engine ID through --v3-engine-id.
        const TAgent agents[] = {
            {"10.250.0.1", "agent-1", &Scanner, "8000000001020304"},
            {"10.250.0.2", "agent-2", &Lan, "8000000001020305"},
            {"10.250.0.3", "agent-3", &Lan, "8000000001020306"},
        };
        for (const TAgent& agent : agents) {
            const fs::path home = dir / agent.Name;
            for (const char* d : {"data", "cache", "tmp"})
                fs::create_directories(home / d);
            // snmpsimd writes its cache and temporary files after switching to nobody:nogroup.
            Run({"chown", "nobody:nogroup", (home / "cache").string(), (home / "tmp").string()});
            // snmpsim takes the file name as the community, hence "korvid" in the readiness poll.
            std::ofstream(home / "data" / "korvid.snmprec") << SystemGroup(agent.Name);
            // Run through sh -c so that cd and TMPDIR apply, and exec replaces the shell with
            // snmpsimd inside the namespace.
            const std::string sim = "cd / && TMPDIR=" + (home / "tmp").string() +
                                    " exec /usr/bin/snmpsimd --process-user=nobody --process-group=nogroup"
                                    " --cache-dir=" + (home / "cache").string() + " --logging-method=null" +
                                    " --v3-engine-id=" + agent.EngineID + " --data-dir=" + (home / "data").string() +
                                    " --agent-udpv4-endpoint=" + agent.Address + ":161";
            TestSupport::TChildSpec spec;
            spec.Argv = {"ip", "netns", "exec", *agent.Ns, "sh", "-c", sim};
            spec.OutPath = (home / "log").string();
            spec.ErrorsToOut = true;
            Agents.push_back(TestSupport::StartChild(spec));
        }
        // Each failed try costs at least 0.3 s of time-out plus 100 ms of sleep, so an agent gets
        // about two minutes (300 × 0.4 s) before the setup gives up.
        for (const TAgent& agent : agents) {
            bool up = false;
            for (int i = 0; i < 300 && !up; ++i) {
                up = TestSupport::RunChild({"ip", "netns", "exec", Scanner, "snmpget", "-v2c", "-c", "korvid", "-t",
                                            "0.3", "-r", "0", agent.Address, "1.3.6.1.2.1.1.5.0"})
                         .ExitCode == 0;
                if (!up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!up) {
                std::fprintf(stderr, "agent %s did not start\n", agent.Address);
                return;
            }
        }
        Ready = true;
    }
    // Agents are stopped first, then both namespaces are deleted, which also removes the veth pair
    // inside them.
    ~TNetwork()
    {
        for (pid_t pid : Agents)
            TestSupport::StopChild(pid);
        TestSupport::RunChild({"ip", "netns", "del", Scanner});
        TestSupport::RunChild({"ip", "netns", "del", Lan});
    }
};

// Inside the scanner's namespace: the dialog as a user drives it.
int Inside(int argc, char** argv, int runs)
{
    // An empty path means the folder could not be prepared; this copy then exits with 2.
    const std::filesystem::path folder = PrepareOffscreenFolder("veltrane-fui-bench");
    if (folder.empty())
        return 2;
    int result = 0;
    {
        PrepareTaskPool();
        TApplication app(argc, argv);
        double best = 1e9;
        for (int run = 0; run < runs; ++run) {
            // A fresh dialog for each run, so no list or state carries over from the previous
            // scan.
            TfmDiscovery dialog(nullptr);
            // The namespace's one network, as the dialog offers it.
            if (dialog.cmbIPInfo->count() != 1 || dialog.cmbIPInfo->itemText(0) != "10.250.0.0 - 10.250.0.255") {
                std::fprintf(stderr, "unexpected local ranges\n");
                result = 1;
                break;
            }
            const auto t0 = TClock::now();
            dialog.acScanNow->Execute();
            // Events are pumped in 20 ms slices until the dialog reports idle, so the time covers
            // the whole scan and the listing of its results.
            while (dialog.ScanState() != TfmDiscovery::ssIdle)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const double seconds = std::chrono::duration<double>(TClock::now() - t0).count();
            best = std::min(best, seconds);
            std::printf("run %d: %llu addresses, %d devices listed, %.2f s\n", run + 1,
                        static_cast<unsigned long long>(dialog.ScanCount()), dialog.lvOutput->count(), seconds);
            // A run that lists other than three devices marks the bench failed but the remaining
            // runs still happen.
            if (dialog.lvOutput->count() != 3)
                result = 1;
        }
        std::printf("discovery of a /24 with 3 agents and 253 silent addresses: %.2f s (best of %d; goal < 10; "
                    "%d pool workers)\n",
                    best, runs, TTaskPool::Default().WorkerCount());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // The copy inside the namespace takes its run count from argv[2]; atoi gives 0 for
    // non-numbers, which max clamps to 1.
    if (argc > 1 && std::string(argv[1]) == "--inside")
        return Inside(argc, argv, argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (geteuid() != 0 || access("/usr/bin/snmpsimd", X_OK) != 0) {
        std::fprintf(stderr, "needs root (network namespaces) and /usr/bin/snmpsimd\n");
        return 2;
    }
    TNetwork network;
    if (!network.Ready)
        return 1;
    // This executable runs again inside the scanner namespace; its output is forwarded and its
    // exit code returned, after which the network's destructor tears everything down.
    const TestSupport::TChildResult inside = TestSupport::RunChild(
        {"ip", "netns", "exec", Scanner, fs::read_symlink("/proc/self/exe").string(), "--inside", std::to_string(runs)});
    std::printf("%s", inside.Out.c_str());
    std::fprintf(stderr, "%s", inside.Err.c_str());
    return inside.ExitCode;
}
