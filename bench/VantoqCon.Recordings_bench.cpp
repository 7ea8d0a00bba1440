// Whole VantoqCon runs against recordings of real switches that name many VLANs but
// keep no bridge instance for any of them, served by snmpsim exactly as recorded: every
// per-VLAN walk meets a device that does not answer and costs its time-outs. The runs
// are as a user starts them (SNMPv2c, the recording's name as community, no router).
// Prints wall time, CPU time and the rows received.
// Goals: procurve (29 VLANs) under 15 s, cisco-unknown-01 (183) and cisco-c3750 (278)
// under 60 s each.
//
//   VantoqCon.Recordings_bench [VantoqCon path [recordings folder]]
//   (as root: snmpsim binds port 161; the agent is served by tests/peers/serve.sh on
//   127.0.0.15 without its request log)

#include "ChildProcess.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string AgentAddr = "127.0.0.15";

struct TRecording
{
    const char* Name;
    int VLANs;
    double GoalSeconds;
};

} // namespace

int main(int argc, char** argv)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string program = argc > 1 ? argv[1] : (self.parent_path().parent_path() / "Console/VantoqCon").string();
    const fs::path recordings = argc > 2 ? fs::path(argv[2]) : fs::path(VELTRANE_DEVICES_DIR);
    const fs::path serve = fs::path(VELTRANE_SOURCE_DIR) / "tests/peers/serve.sh";
    if (geteuid() != 0 || access("/usr/bin/snmpsimd", X_OK) != 0 || access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "needs root, /usr/bin/snmpsimd and %s\n", program.c_str());
        return 2;
    }
    if (!fs::exists(recordings / "procurve.snmprec")) {
        std::fprintf(stderr, "no recordings in %s\n", recordings.c_str());
        return 2;
    }
    const TestSupport::TTempDir runDir("vantoqcon-rec-bench-");
    const fs::path& run = runDir.Path();
    const fs::path state = run / "agent.state";
    std::printf("Serving %s on %s (the first answer waits until snmpsim has indexed every file) ...\n",
                recordings.c_str(), AgentAddr.c_str());
    TestSupport::TChildSpec start;
    start.Argv = {serve.string(), "start", recordings.string(), AgentAddr, state.string()};
    start.OutPath.clear();   // the script's messages go to the bench's output
    start.Env = {"PEERS_SIM_LOG=0", "PEERS_OWNER_PID=" + std::to_string(getpid())};
    const pid_t starting = TestSupport::StartChild(start);
    if (starting < 0 || TestSupport::WaitChild(starting) != 0) {
        std::fprintf(stderr, "the agent did not start\n");
        return 1;
    }

    const TRecording cases[] = {
        {"procurve", 29, 15},
        {"cisco-unknown-01", 183, 60},
        {"cisco-c3750", 278, 60},
    };
    std::printf("\n%-18s %6s %10s %10s %8s %6s\n", "recording", "VLANs", "wall s", "CPU s", "rows", "goal");
    bool allMet = true;
    for (const TRecording& c : cases) {
        const fs::path out = run / (std::string(c.Name) + ".txt");
        const ChildProcess::TUsage u =
            ChildProcess::Run({program, "-switch:" + AgentAddr + ":2:" + c.Name, "-verbose"}, out.string());
        std::string received = "?";
        bool noData = false;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Received ", 0) == 0)
                received = line.substr(9, line.find(' ', 9) - 9);
            noData = noData || line.rfind("No data from switch ", 0) == 0;
        }
        // The goal is the time of the per-VLAN walks. A recording that lacks a column
        // every port needs (procurve's has no ifIndex) ends with exit 1 and its
        // "No data" line after walking them all: a finished run, timed like the others.
        const bool finished = u.ExitCode == 0 || (u.ExitCode == 1 && noData);
        const bool met = finished && u.Wall < c.GoalSeconds;
        allMet = allMet && met;
        std::printf("%-18s %6d %10.2f %10.2f %8s %4.0f s %s\n", c.Name, c.VLANs, u.Wall, u.CPU, received.c_str(),
                    c.GoalSeconds, met ? (noData ? "met (no data)" : "met") : !finished ? "FAILED (exit code)" : "MISSED");
    }

    TestSupport::TChildSpec stop;
    stop.Argv = {serve.string(), "stop", state.string()};
    stop.OutPath.clear();
    if (const pid_t stopping = TestSupport::StartChild(stop); stopping > 0)
        TestSupport::WaitChild(stopping);
    return allMet ? 0 : 1;
}
