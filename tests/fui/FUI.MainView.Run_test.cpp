#include "FUI.MainView.Run.h"

#include "FUI.MainView.Grid.h"
#include "QtTestSupport.h"

#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <condition_variable>

namespace {

THWAddr Mac(int client)
{
    return THWAddr(THWBytes{0x00, 0x11, 0x22, 0x00, static_cast<std::uint8_t>(client >> 8),
                            static_cast<std::uint8_t>(client)});
}

TIPAddr IP(int client)
{
    return TIPAddr("10.0." + std::to_string(client >> 8) + "." + std::to_string(client & 0xFF));
}

constexpr int Clients = 300;

class TFakeSwitch : public TSNMPSwitchInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 1; client <= Clients; ++client) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = 1 + client % 24;
            item->IfDescr = "Gi0/" + std::to_string(item->IfIndex);
            item->IfOperStatus = 1;
            item->ClientHW = Mac(client);
            Items.push_back(std::move(item));
        }
    }
};

class TFakeRouter : public TSNMPRouterInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 1; client <= Clients; ++client)
            Items.AddIfNotExists(Mac(client), IP(client));
    }
};

// Names every address; each look-up waits until the test lets them through.
class TFakeNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        {
            std::unique_lock<std::mutex> guard(FLock);
            FWake.wait(guard, [&] { return FOpen; });
        }
        name = "pc-" + address.GetAsString();
        return true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FOpen = true;
        }
        FWake.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FOpen = false;
};

TEST(MainViewRunHost, RunThroughTheUIThreadKeepsTheSelectionWhileNamesArrive)
{
    TMappingTree tree;
    TMappingGridModel model(tree);
    TMappingGridLook look;
    TMappingGridDelegate delegate(model, look);
    QTableView grid;
    grid.setModel(&model);
    grid.setItemDelegate(&delegate);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.resize(800, 300);
    grid.show();
    QProgressBar progress;
    std::vector<int> progressValues;
    std::vector<TScanState> states;
    std::vector<std::string> errors;

    TMainViewRunHost host(&grid);
    host.OnUpdateTreeState = [&] {
        // A reset would drop the selection: put the row back, as the window does.
        const int selected = grid.currentIndex().row();
        if (model.UpdateTreeState() && selected >= 0 && selected < model.rowCount())
            grid.selectRow(selected);
    };
    host.OnShowProgress = [&](int value) {
        progress.setValue(value);
        progressValues.push_back(value);
    };
    host.OnShowRunState = [&](TScanState state) { states.push_back(state); };
    host.OnShowRunError = [&](const std::string& message) { errors.push_back(message); };

    TFakeSwitch switchInfo;
    TFakeRouter routerInfo;
    TFakeNetwork network;
    TMappingRun run(host, tree, switchInfo, routerInfo, network, nullptr);
    TSNMPAuthInfo switchAuth;
    switchAuth.HostName = "sw";
    TSNMPAuthInfo routerAuth;
    routerAuth.HostName = "gw";
    TRunSource source;
    source.SwitchAuth = &switchAuth;
    source.RouterAuth = &routerAuth;
    run.Go(source, TRunOptions());

    // The ports and then the addresses arrive while the look-ups are held.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), Clients, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.GetValue(rcClientIP, 150).empty(), 10000);
    grid.selectRow(150);
    grid.scrollTo(model.index(150, 0));
    const int scroll = grid.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    network.Open();
    QTRY_VERIFY_WITH_TIMEOUT(run.IsIdle(), 20000);
    EXPECT_EQ(grid.currentIndex().row(), 150);
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(model.GetValue(rcClientHostName, 150), "pc-" + model.GetValue(rcClientIP, 150));
    EXPECT_EQ(states, (std::vector<TScanState>{ssRunning, ssIdle}));
    EXPECT_EQ(progressValues.front(), 10);
    EXPECT_EQ(*std::max_element(progressValues.begin(), progressValues.end()), 100);
    EXPECT_EQ(progress.value(), 0);
    EXPECT_TRUE(errors.empty());
}

} // namespace
