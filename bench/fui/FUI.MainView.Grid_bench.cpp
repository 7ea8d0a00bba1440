// The mapping grid with 96 ports and 20,000 clients, offscreen: building the
// row index with the first paint, a quick filter over every row, and a run
// whose name look-up hands 5,000 names one by one to the UI thread (each a
// blocking call with its grid update). Goals: 50 ms, 30 ms and 1 s.

#include "FUI.Actions.h"
#include "FUI.Expander.h"
#include "FUI.MainView.Grid.h"
#include "FUI.MainView.h"
#include "FUI.QuickConnectFrame.h"
#include "FUI.Seams.h"
#include "FUI.MainView.Run.h"

#include "Common.Reporting.h"
#include "Common.TaskPool.h"

#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

constexpr int Ports = 96;
constexpr int Clients = 20000;
// Clients / Names is the step 4 that LookupName uses to pick named hosts, so changing either count
// changes which and how many clients get a name.
constexpr int Names = 5000;

using TClock = std::chrono::steady_clock;

// Returns fractional milliseconds rather than whole ticks, so sub-millisecond paints still show in
// the printed medians.
double Millis(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts a copy and takes the element at size / 2: index 2 of 5 rounds, index 7 of 15, the upper
// middle for an even count; the vector must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Puts the client number in the low three bytes, so each client below 2^24 gets its own address:
// client 300 gives 02:00:00:00:01:2C.
THWAddr MacOf(int client)
{
    return THWAddr(THWBytes{0x02, 0x00, 0x00, static_cast<std::uint8_t>(client >> 16),
                            static_cast<std::uint8_t>(client >> 8), static_cast<std::uint8_t>(client)});
}

TIPAddr IPOf(int client)
{
    return TIPAddr("10." + std::to_string(client >> 16) + "." + std::to_string((client >> 8) & 0xFF) + "." +
                   std::to_string(client & 0xFF));
}

class TBenchSwitch : public TSNMPSwitchInfo
{
public:
    // Deals clients to ports in turn: client 0 on IfIndex 1, client 95 on 96, client 96 on 1
    // again, so the first 32 ports carry 209 clients and the rest 208.
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 0; client < Clients; ++client) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = 1 + client % Ports;
            item->IfDescr = "GigabitEthernet1/0/" + std::to_string(item->IfIndex);
            item->IfOperStatus = 1;
            item->IfSpeed = 1000000000;
            item->ClientHW = MacOf(client);
            Items.push_back(std::move(item));
        }
    }
};

class TBenchRouter : public TSNMPRouterInfo
{
public:
    // Gives each switch MAC the matching address from IPOf, so every grid row can show a client
    // IP.
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 0; client < Clients; ++client)
            Items.AddIfNotExists(MacOf(client), IPOf(client));
    }
};

// Every fourth address has a name: 5,000 names among 20,000 look-ups.
class TBenchNetwork : public IRunNetwork
{
public:
    bool WithNames = true;
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        const std::uint32_t host = SwapIPv4(address.V4Addr) & 0xFFFFFF;
        if (!WithNames || host % (Clients / Names) != 0)
            return false;
        name = "host-" + std::to_string(host) + ".example.net";
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path runtime = std::filesystem::temp_directory_path() / "veltrane-grid-bench";
    std::filesystem::create_directories(runtime);
    // Qt expects a runtime folder only its owner may use.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The main window keeps its settings in a home folder of its own.
    std::filesystem::remove_all(runtime / "home");
    // Emptied and recreated so no settings from an earlier bench run reach the main window.
    std::filesystem::create_directories(runtime / "home");
    setenv("HOME", (runtime / "home").c_str(), 1);
    // The last argument 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Created after the environment is set, since the application reads the platform at
    // construction.
    QApplication app(argc, argv);

    TMappingTree tree;
    TMappingGridModel model(tree);
    TMappingGridLook look;
    look.OddRowColor = 0xFFF0F0F0;
    look.HighlightColor = 0xFFFFA500;
    TMappingGridDelegate delegate(model, look);
    QTableView grid;
    grid.setModel(&model);
    grid.setItemDelegate(&delegate);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.resize(1280, 700);
    grid.show();

    TMainViewRunHost host(&grid);
    // The run calls this after its tree changes; the model re-reads the tree and the viewport is
    // only scheduled to repaint.
    host.OnUpdateTreeState = [&] {
        model.UpdateTreeState();
        grid.viewport()->update();
    };
    TBenchNetwork network;
    TBenchSwitch switchInfo;
    TBenchRouter routerInfo;
    TMappingRun run(host, tree, switchInfo, routerInfo, network, nullptr);
    TSNMPAuthInfo switchAuth;
    switchAuth.HostName = "bench-sw";
    TSNMPAuthInfo routerAuth;
    routerAuth.HostName = "bench-gw";
    TRunSource source;
    source.SwitchAuth = &switchAuth;
    source.RouterAuth = &routerAuth;

    // Blocks in the event loop until the run is idle, so the time includes the UI thread handling
    // each name's grid update.
    const auto runOnce = [&] {
        const auto start = TClock::now();
        run.Go(source, TRunOptions());
        while (!run.IsIdle())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        return Millis(TClock::now() - start);
    };

    // The run with and without names: the difference is what 5,000 names cost.
    std::vector<double> withNames, withoutNames;
    // Alternating the two kinds of run lets any drift over the rounds weigh on both medians alike.
    for (int round = 0; round < 5; ++round) {
        network.WithNames = false;
        withoutNames.push_back(runOnce());
        network.WithNames = true;
        withNames.push_back(runOnce());
    }
    // Counts items with a host name, left by the last run, which had names on.
    int named = 0;
    tree.GetItems([](const TMappingItem& item) { return !item.HostName.empty(); },
                  [&](const TLineInfo&, TMappingItem&) { ++named; });

    // Row index and first paint, from an empty grid each time.
    std::vector<double> firstPaint;
    for (int round = 0; round < 15; ++round) {
        // No port is down: the grid empties, and the next update is a reset.
        model.SetPortFilter(pfDown);
        model.UpdateTreeState();
        model.SetPortFilter(pfAll);
        const auto start = TClock::now();
        // Only the rebuild after the reset and a synchronous repaint are timed.
        model.UpdateTreeState();
        grid.viewport()->repaint();
        firstPaint.push_back(Millis(TClock::now() - start));
    }

    // The quick filter: the chosen column of every row compared, then the repaint.
    std::vector<double> filter;
    int matches = 0;
    for (int round = 0; round < 15; ++round) {
        look.Highlight = true;
        look.FilterColumn = rcClientIP;
        look.FilterCompare = fcContains;
        look.FilterText = "10.0.1";
        const auto start = TClock::now();
        matches = 0;
        // rowCount is read again on each pass; the compare over every row is part of the timed
        // work.
        for (int row = 0; row < model.rowCount(); ++row)
            matches += MatchFilter(model.GetValue(rcClientIP, row), look.FilterText, look.FilterCompare) ? 1 : 0;
        // The refresh and repaint follow the count so the delegate draws the highlight inside the
        // timed span.
        model.UpdateTreeState();
        grid.viewport()->repaint();
        filter.push_back(Millis(TClock::now() - start));
    }

    // The same run started with Go in the main window, whose grid updates also
    // carry the filter, the colours and the selection.
    std::vector<double> windowWith, windowWithout;
    {
        // Set before the window is created, so its runs get the bench switch and router instead of
        // real collectors.
        Seams().NewSwitchInfo = [] { return std::unique_ptr<TSNMPSwitchInfo>(std::make_unique<TBenchSwitch>()); };
        Seams().NewRouterInfo = [] { return std::unique_ptr<TSNMPRouterInfo>(std::make_unique<TBenchRouter>()); };
        RunSeams().NewNetwork = [&network] {
            // The wrapper only refers to network, so the run owning the returned pointer deletes
            // the wrapper, not the stack object, which must outlive the window.
            struct TBorrowed : IRunNetwork
            {
                explicit TBorrowed(IRunNetwork& n) : Network(n) {}
                bool ProbeHWAddr(const TIPAddr& a, THWAddr& m) override { return Network.ProbeHWAddr(a, m); }
                bool LookupName(const TIPAddr& a, std::string& n) override { return Network.LookupName(a, n); }
                IRunNetwork& Network;
            };
            return std::unique_ptr<IRunNetwork>(std::make_unique<TBorrowed>(network));
        };
        RunSeams().NewHistory = [] { return std::unique_ptr<IRunHistory>(); };
        TfmMainView view;
        view.resize(1280, 700);
        view.show();
        app.processEvents();
        // The quick connect frame gives Go the switch and router to map.
        view.exQuickConnect->SetExpanded(true);
        view.fmSwitchInfo->SetHostName("bench-sw");
        view.fmSwitchInfo->SetCommunity("public");
        view.fmRouterInfo->SetHostName("bench-gw");
        view.fmRouterInfo->SetCommunity("public");
        // If Execute leaves ScanState at ssIdle the loop ends at once and the round times Execute
        // alone.
        const auto goOnce = [&] {
            const auto start = TClock::now();
            view.acGo->Execute();
            while (view.ScanState != ssIdle)
                app.processEvents(QEventLoop::WaitForMoreEvents);
            return Millis(TClock::now() - start);
        };
        for (int round = 0; round < 5; ++round) {
            network.WithNames = false;
            windowWithout.push_back(goOnce());
            network.WithNames = true;
            windowWith.push_back(goOnce());
        }
    }

    std::printf("grid: %d ports, %d rows\n", tree.Count(), model.rowCount());
    std::printf("row index and first paint: %.1f ms (goal under 50)\n", Median(firstPaint));
    std::printf("quick filter over all rows (%d matches): %.1f ms (goal under 30)\n", matches, Median(filter));
    std::printf("run with %d names: %.0f ms; without names: %.0f ms; the names: %.0f ms (goal under 1000)\n", named,
                Median(withNames), Median(withoutNames), Median(withNames) - Median(withoutNames));
    std::printf("the same in the main window: %.0f ms; without names: %.0f ms; the names: %.0f ms (goal under 1000)\n",
                Median(windowWith), Median(windowWithout), Median(windowWith) - Median(windowWithout));
    return 0;
}
