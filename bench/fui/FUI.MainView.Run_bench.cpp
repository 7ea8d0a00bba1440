// The desktop program's mapping run against the large simulated switch and router
// (tests/data/devices/generate.py --large: 96 ports, 20,000 learned MACs in 50
// VLANs, one ARP entry per MAC), side by side with VantoqCon on the same agents.
// The window is started as "VantoqFUI -switch ... -router ..." offscreen and timed
// from its show to the end of the run (the history write included); the client
// names are not looked up on the network, as VantoqCon without -resolve does not.
// Goal: the desktop run takes at most 1.1 times VantoqCon's wall time.
//
// Needs root (snmpsim binds port 161; the agents are served by tests/peers/serve.sh
// on 127.0.0.13 and 127.0.0.14, nothing leaves loopback).
//   FUI.MainView.Run_bench [ROUNDS [VantoqCon path]]

#include "ChildProcess.h"
#include "Common.HWDB.h"
#include "Common.MainData.h"
#include "FUI.Application.h"
#include "FUI.MainView.Run.h"
#include "FUI.MainView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

const std::string SwitchAddr = "127.0.0.13";
const std::string RouterAddr = "127.0.0.14";

class TSilentNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr&, std::string&) override { return false; }
};

// The history file as the window writes it, timed.
std::atomic<double> HistorySeconds{0};
class TTimedHistory : public IRunHistory
{
public:
    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        const auto start = TClock::now();
        THWDBFile file;
        file.WriteInfo(tree, switchName);
        HistorySeconds = std::chrono::duration<double>(TClock::now() - start).count();
    }
};

// The offscreen platform's note on every fixed-size dialog says nothing here.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Shell(const std::string& command)
{
    std::fflush(stdout);
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string program =
        argc > 2 ? argv[2] : (self.parent_path().parent_path().parent_path() / "Console/VantoqCon").string();
    const fs::path source = VELTRANE_SOURCE_DIR;
    if (geteuid() != 0 || access("/usr/bin/snmpsimd", X_OK) != 0 || access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "needs root, /usr/bin/snmpsimd and %s\n", program.c_str());
        return 2;
    }
    char folder[] = "/tmp/veltrane-run-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root(folder);
    fs::permissions(root, fs::perms(0755));
    fs::create_directories(root / "home");
    // The agents (user nobody) read the devices under root; Qt wants its runtime folder private.
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 1);

    std::printf("Writing the large simulated devices to %s ...\n", root.c_str());
    const std::string serve = "PEERS_SIM_LOG=0 PEERS_OWNER_PID=" + std::to_string(getpid()) + " '" +
                              (source / "tests/peers/serve.sh").string() + "'";
    int result = 0;
    if (!Shell("/usr/bin/python3 '" + (source / "tests/data/devices/generate.py").string() + "' --large '" +
               root.string() + "' >/dev/null") ||
        !Shell(serve + " start '" + (root / "large-switch").string() + "' " + SwitchAddr + " '" +
               (root / "switch.state").string() + "' >/dev/null") ||
        !Shell(serve + " start '" + (root / "large-router").string() + "' " + RouterAddr + " '" +
               (root / "router.state").string() + "' >/dev/null")) {
        std::fprintf(stderr, "the simulated agents did not start\n");
        result = 1;
    }

    const std::string switchString = SwitchAddr + ":2:public";
    const std::string routerString = RouterAddr + ":2:public";
    // The desktop asks for duplex, VLANs and both neighbour tables while their
    // columns are visible (all are, by default): so does VantoqCon with -neighbr.
    const std::vector<std::string> console = {program, "-switch:" + switchString, "-router:" + routerString,
                                              "-neighbr"};
    if (result == 0) {
        qInstallMessageHandler(FilterMessages);
        PrepareTaskPool();
        TApplication app(argc, argv);
        RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TSilentNetwork>()); };
        RunSeams().NewHistory = [] { return std::unique_ptr<IRunHistory>(std::make_unique<TTimedHistory>()); };
        // snmpsim reads its files on the first requests: one run to warm up.
        ChildProcess::Run(console);

        std::vector<double> consoleTimes;
        std::vector<double> desktopTimes;
        int rows = 0;
        for (int round = 0; round < rounds && result == 0; ++round) {
            const ChildProcess::TUsage usage = ChildProcess::Run(console);
            if (usage.ExitCode != 0) {
                std::fprintf(stderr, "VantoqCon ended with exit code %d\n", usage.ExitCode);
                result = 1;
                break;
            }
            consoleTimes.push_back(usage.Wall);

            auto view = std::make_unique<TfmMainView>(
                TCmdLineArgs{"VantoqFUI", "-switch", switchString, "-router", routerString});
            const auto start = TClock::now();
            view->show();
            QDeadlineTimer deadline(600000);
            bool started = false;
            double portsShown = 0;
            double lookupStarted = 0;
            const auto since = [&start] { return std::chrono::duration<double>(TClock::now() - start).count(); };
            while (!(started && view->ScanState == ssIdle) && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                started = started || view->ScanState != ssIdle;
                if (portsShown == 0 && view->GridModel().rowCount() > 0)
                    portsShown = since();
                if (lookupStarted == 0 && !view->GridModel().GetValue(rcClientIP, 0).empty())
                    lookupStarted = since();
            }
            desktopTimes.push_back(std::chrono::duration<double>(TClock::now() - start).count());
            rows = view->GridModel().rowCount();
            view->close();
            view.reset();
            std::printf("  round %d: VantoqCon %6.2f s, desktop %6.2f s (%d grid rows; ports shown at %.2f s, "
                        "addresses at %.2f s, history write %.2f s)\n",
                        round + 1, usage.Wall, desktopTimes.back(), rows, portsShown, lookupStarted,
                        HistorySeconds.load());
        }
        if (result == 0) {
            const double ratio = Median(desktopTimes) / Median(consoleTimes);
            std::printf("median of %d: VantoqCon %.2f s, desktop %.2f s; ratio %.2f (goal <= 1.10) %s\n", rounds,
                        Median(consoleTimes), Median(desktopTimes), ratio, ratio <= 1.1 ? "met" : "MISSED");
            if (rows < 20000)
                result = 1;
        }
    }

    Shell(serve + " stop '" + (root / "switch.state").string() + "' >/dev/null 2>&1");
    Shell(serve + " stop '" + (root / "router.state").string() + "' >/dev/null 2>&1");
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
