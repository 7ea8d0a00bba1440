// The desktop program's memory across runs in one window: the large simulated
// switch and router (tests/data/devices/generate.py --large with 50,000 learned
// MACs in 50 VLANs on 1,000 ports, the router with one ARP entry per MAC) mapped
// RUNS times (20 by default) in the same main window, Go after Go, with the
// resident size after each run. The collectors are the real ones, walking the
// generated devices through the in-process agent of the collector benches
// (SNMPCanned.h): no network, no root. The window (offscreen) maps a stored
// device; client names are not looked up, and each run is recorded in the
// history as usual.
// Goal: a window used all day keeps its memory bounded; the resident size after
// the last run is at most 1.25 times that after the first. Not a timed test: the
// time to Ready of each run is shown for comparison.
//   FUI.MainView.Run.Memory_bench [RUNS]

#include "Common.MainData.h"
#include "FUI.Actions.h"
#include "FUI.Application.h"
#include "FUI.MainView.Run.h"
#include "FUI.MainView.h"
#include "FUI.Seams.h"
#include "FUIBench.h"
#include "SNMPCanned.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int Clients = 50000;

class TSilentNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr&, std::string&) override { return false; }
};

// Megabytes: the process's resident size, and what malloc has handed out and
// not had back (every arena).
double ResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

double InUseMB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

// Processes events until the window's run has started (unless it has already)
// and is idle again; false when that takes ten minutes.
bool WaitForRunEnd(const TfmMainView& view)
{
    bool started = view.ScanState != ssIdle;
    QDeadlineTimer deadline(600000);
    while (!(started && view.ScanState == ssIdle)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        started = started || view.ScanState != ssIdle;
    }
    return true;
}

int MapAgainAndAgain(int runs)
{
    auto view = std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI"});
    view->show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // A stored device, added once the window has loaded its (empty) settings.
    auto device = std::make_unique<TDeviceItem>();
    device->Name = "Large";
    for (TSNMPAuthInfo* auth : {&device->SwitchAuth, &device->RouterAuth}) {
        auth->Version = snmpV2c;
        auth->Community = "public";
    }
    device->SwitchAuth.HostName = "127.0.0.13";
    device->RouterAuth.HostName = "127.0.0.14";
    MainData().Devices.Add(std::move(device));
    view->UpdateDevices();

    std::vector<double> resident;
    for (int run = 1; run <= runs; ++run) {
        const auto start = TClock::now();
        if (!view->acGo->Execute()) {
            std::fprintf(stderr, "Go did not start run %d\n", run);
            return 1;
        }
        if (!WaitForRunEnd(*view)) {
            std::fprintf(stderr, "run %d did not end\n", run);
            return 1;
        }
        const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
        // What the run left queued behind its end (repaints, deferred deletes) goes first.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        resident.push_back(ResidentMB());
        const int rows = view->GridModel().rowCount();
        std::printf("  run %2d: Ready after %5.2f s, %d grid rows, resident %7.1f MB (in use %6.1f MB)\n", run,
                    seconds, rows, resident.back(), InUseMB());
        std::fflush(stdout);
        if (rows < Clients) {
            std::fprintf(stderr, "run %d shows %d rows, not the %d clients\n", run, rows, Clients);
            return 1;
        }
    }
    view->close();
    const double ratio = resident.back() / resident.front();
    std::printf("resident after run 1: %.1f MB, run 2: %.1f MB, run %d: %.1f MB; last/first %.2f (goal <= 1.25) %s\n",
                resident.front(), resident.size() > 1 ? resident[1] : resident.front(), runs, resident.back(), ratio,
                ratio <= 1.25 ? "met" : "MISSED");
    return ratio <= 1.25 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path root = PrepareOffscreenFolder("veltrane-run-memory-bench");
    if (root.empty())
        return 2;

    int result = 0;
    std::printf("Writing the large simulated devices to %s ...\n", root.c_str());
    std::fflush(stdout);
    const std::string generate = "/usr/bin/python3 '" +
                                 (fs::path(VELTRANE_SOURCE_DIR) / "tests/data/devices/generate.py").string() +
                                 "' --large '" + root.string() + "' " + std::to_string(Clients) + " 50 1000";
    if (std::system(generate.c_str()) != 0) {
        std::fprintf(stderr, "the simulated devices were not written\n");
        result = 2;
    }
    if (result == 0) {
        static Canned::TDevice switchDevice = Canned::TDevice::FromFolder((root / "large-switch").string());
        static Canned::TDevice routerDevice = Canned::TDevice::FromFolder((root / "large-router").string());
        PrepareTaskPool();
        TApplication app(argc, argv);
        Seams().NewSwitchInfo = [] {
            return std::unique_ptr<TSNMPSwitchInfo>(
                std::make_unique<Canned::TCollector<TSNMPSwitchInfo>>(switchDevice));
        };
        Seams().NewRouterInfo = [] {
            return std::unique_ptr<TSNMPRouterInfo>(
                std::make_unique<Canned::TCollector<TSNMPRouterInfo>>(routerDevice));
        };
        RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TSilentNetwork>()); };
        std::printf("%d runs in one window (%.1f MB resident with the devices loaded):\n", runs, ResidentMB());
        result = MapAgainAndAgain(runs);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
