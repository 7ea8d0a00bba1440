// Start-up and shut-down of the main window with a large settings file: 1,000
// stored devices, 100 external applications and 20,000 comments. Start-up runs
// from creating the window to the window shown with its command line processed;
// shut-down is closing and destroying it, which saves every setting and writes
// the file. Prints the best wall time of several runs of each; the goal is under
// 300 ms each, offscreen.
//   FUI_MainView_bench [runs]

#include "Common.MainData.h"
#include "FUI.Application.h"
#include "FUI.MainView.h"
#include "FUIBench.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Fills the settings file through the configuration storage with 1,000 devices, each having switch
// and router entries, 100 applications and 20,000 comments.
void WriteLargeSettings()
{
    TConfigStorage storage(0, std::string());
    TCustomIniFile& ini = storage.IniFile();
    ini.WriteInteger("Devices", "Count", 1000);
    for (int i = 0; i < 1000; ++i) {
        const std::string prefix = "Device" + std::to_string(i);
        // Device 123 is named "Building 12 floor 3".
        ini.WriteString("Devices", prefix + "Name", "Building " + std::to_string(i / 10) + " floor " + std::to_string(i % 10));
        ini.WriteString("Devices", prefix + "Guid", "");
        for (const char* part : {"Switch", "Router"}) {
            const std::string p = prefix + part;
            ini.WriteInteger("Devices", p + "Ver", 1);
            ini.WriteString("Devices", p + "Comm", "community" + std::to_string(i));
            ini.WriteString("Devices", p + "HostName", "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1");
        }
    }
    ini.WriteInteger("Applications", "Count", 100);
    for (int i = 0; i < 100; ++i) {
        const std::string prefix = "App" + std::to_string(i);
        ini.WriteString("Applications", prefix + "Name", "Application " + std::to_string(i));
        ini.WriteString("Applications", prefix + "ExecPath", "http://%0:" + std::to_string(8000 + i) + "/");
        // Only the first 26 applications get a shortcut, 0x4000 combined with a letter from 'A' to
        // 'Z'; the rest get 0.
        ini.WriteInteger("Applications", prefix + "ShortCut", i < 26 ? 0x4000 | ('A' + i) : 0);
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string key = i % 2 ? std::to_string(1 + i % 48) + "@SWITCH" + std::to_string(i)
                                      : "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                                            std::to_string(i % 256);
        ini.WriteString("Comments", key, "comment number " + std::to_string(i));
    }
    ini.UpdateFile();
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 from atoi and is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path root = PrepareOffscreenFolder("veltrane-fui-bench");
    // An empty path means the offscreen folder could not be prepared.
    if (root.empty())
        return 2;

    int result = 0;
    {
        PrepareTaskPool();
        TApplication app(argc, argv);
        WriteLargeSettings();
        const auto fileSize = std::filesystem::file_size(GetSettingsFileName());
        // Large starting values that the first run's times replace through std::min.
        double bestStart = 1e9, bestStop = 1e9;
        std::size_t devices = 0, apps = 0, comments = 0;
        for (int run = 0; run < runs; ++run) {
            const auto t0 = TClock::now();
            auto view = std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI"});
            view->show();
            QCoreApplication::processEvents();   // the deferred show step
            const auto t1 = TClock::now();
            // Counts are read while the window is open and checked after the loop.
            devices = MainData().Devices.Count();
            apps = view->alActions.size();
            comments = static_cast<std::size_t>(CommentList().Count());
            view->close();
            // Destroying the window is timed with the close, since the settings are saved then.
            view.reset();
            const auto t2 = TClock::now();
            bestStart = std::min(bestStart, Milliseconds(t1 - t0));
            bestStop = std::min(bestStop, Milliseconds(t2 - t1));
        }
        std::printf("settings file %zu bytes: %zu devices, %zu applications, %zu comments\n",
                    static_cast<std::size_t>(fileSize), devices, apps, comments);
        std::printf("start-up to shown window: %8.1f ms (best of %d; goal < 300)\n", bestStart, runs);
        std::printf("close with save:          %8.1f ms (best of %d; goal < 300)\n", bestStop, runs);
        // Only wrong counts fail the bench; times over the goal are printed but do not change the
        // result.
        if (devices != 1000 || apps != 100 || comments != 20000)
            result = 1;
    }
    // The error code keeps a failed removal from throwing at exit.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
