// The main window driving the mapping run and the grid's commands, offscreen,
// with fake collectors, look-ups and history: Go and Stop, the sources of a
// run, comments, copy, files, device information, applications and help.
#include "FUI.MainView.h"

#include "Common.Debug.h"
#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "FUI.Actions.h"
#include "FUI.AddComment.h"
#include "FUI.Application.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.DeviceEdit.h"
#include "FUI.DeviceInfo.h"
#include "FUI.Expander.h"
#include "FUI.MainView.Grid.h"
#include "FUI.MainView.Run.h"
#include "FUI.NetworkScanning.h"
#include "FUI.QuickConnectFrame.h"
#include "FUI.SaveFormat.h"
#include "FUI.ShortCuts.h"
#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using FuiTest::TMessageLog;
using FuiTest::WhenModal;

// Save as the user does it: the format dialog answered with button, then the save
// under whatever name the file dialog seam gives.
bool SaveInFormat(TfmMainView& view, QRadioButton* TfmSaveFormat::*button)
{
    WhenModal<TfmSaveFormat>([button](TfmSaveFormat& dialog) {
        (dialog.*button)->setChecked(true);
        dialog.btOK->click();
    });
    return view.acSave->Execute();
}

THWAddr Mac(int n)
{
    return THWAddr(THWBytes{0x00, 0x11, 0x22, 0x00, 0x00, static_cast<std::uint8_t>(n)});
}

// What the fakes saw and how they behave; shared with pool threads.
struct TFakeWorld
{
    struct TSwitchCall
    {
        std::string HostName;
        TSNMPVersion Version;
        bool Duplex, VLANs, LLDP, CDP;
    };
    struct THistoryWrite
    {
        int Lines;
        std::string SwitchName;
    };

    std::mutex Lock;
    std::condition_variable Wake;
    bool HoldSwitch = false;          // the switch waits for the stop
    // Raised inside the device's request when not empty.
    std::string SwitchRaises;
    std::string RouterRaises;
    bool SwitchOnlyV1 = false;        // SNMPv2c finds nothing
    // A device that gives nothing, and why (the engine's last failure).
    bool SwitchSilent = false;
    TSNMPFailure SwitchFailure = sfNone;
    bool RouterSilent = false;
    TSNMPFailure RouterFailure = sfNone;
    // Walks the device broke off (their rows are still there).
    std::vector<std::string> SwitchBrokenWalks;
    // Each scanned address takes a while: the scan's loop keeps every worker.
    std::atomic<bool> SlowScan{false};
    std::atomic<int> Probes{0};
    std::vector<TSwitchCall> SwitchCalls;
    std::vector<THistoryWrite> HistoryWrites;

    std::vector<TSwitchCall> Calls()
    {
        std::lock_guard guard(Lock);
        return SwitchCalls;
    }
    std::vector<THistoryWrite> Writes()
    {
        std::lock_guard guard(Lock);
        return HistoryWrites;
    }
};
TFakeWorld* World = nullptr;

// Ports 1 (up, three clients), 2 (down, no client) and 3 (up, one client).
class TFakeSwitch : public TSNMPSwitchInfo
{
public:
    void GetInfo(const std::atomic<bool>* abort) override
    {
        {
            std::unique_lock guard(World->Lock);
            World->SwitchCalls.push_back(
                {AuthInfo.HostName, AuthInfo.Version, QueryDuplex, QueryVLANs, QueryLLDP, QueryCDP});
            while (World->HoldSwitch && !(abort && *abort))
                World->Wake.wait_for(guard, std::chrono::milliseconds(2));
            if (!World->SwitchRaises.empty())
                throw Exception(World->SwitchRaises);
            if (World->SwitchOnlyV1 && AuthInfo.Version != snmpV1)
                return;
            IncompleteWalks = World->SwitchBrokenWalks;
            if (World->SwitchSilent) {
                LastFailure = World->SwitchFailure;
                return;
            }
        }
        if (abort && *abort)
            return;
        const auto add = [this](int ifIndex, int status, int client) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = ifIndex;
            item->IfDescr = "Gi0/" + std::to_string(ifIndex);
            item->IfOperStatus = status;
            item->ClientHW = client ? Mac(client) : THWAddr::Zero;
            Items.push_back(std::move(item));
        };
        add(1, 1, 1);
        add(1, 1, 2);
        add(1, 1, 3);
        add(2, 2, 0);
        add(3, 1, 4);
    }
};

class TFakeRouter : public TSNMPRouterInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        if (!World->RouterRaises.empty())
            throw Exception(World->RouterRaises);
        if (World->RouterSilent) {
            LastFailure = World->RouterFailure;
            return;
        }
        Items.AddIfNotExists(Mac(1), TIPAddr("10.0.0.1"));
        Items.AddIfNotExists(Mac(3), TIPAddr("10.0.0.3"));
        Items.AddIfNotExists(Mac(4), TIPAddr("10.0.0.4"));
    }
};

// Names "host-N" for 10.0.0.N; the scan finds client 2 at 10.0.0.2.
class TFakeNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr& address, THWAddr& mac) override
    {
        ++World->Probes;
        if (World->SlowScan)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (address != TIPAddr("10.0.0.2"))
            return false;
        mac = Mac(2);
        return true;
    }
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        const std::string text = address.GetAsString();
        name = "host-" + text.substr(text.rfind('.') + 1);
        return true;
    }
};

class TFakeHistory : public IRunHistory
{
public:
    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        std::lock_guard guard(World->Lock);
        World->HistoryWrites.push_back({tree.Count(), switchName});
    }
};

// Device information: answers when its host is in Answering; records the credentials.
struct TInfoCall
{
    std::string HostName;
    TSNMPVersion Version;
    std::string UserName;
};
std::mutex InfoLock;
std::vector<TInfoCall> InfoCalls;
std::vector<std::string> Answering;
std::vector<std::string> Raising;   // their requests raise, as SNMPv3 without a password does
std::atomic<bool> InfoHeld{false};   // device information waits until released

class TFakeDeviceInfo : public TSNMPExtraDeviceInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        while (InfoHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard guard(InfoLock);
        InfoCalls.push_back({AuthInfo.HostName, AuthInfo.Version, AuthInfo.UserName});
        if (std::find(Raising.begin(), Raising.end(), AuthInfo.HostName) != Raising.end())
            throw Exception("SNMPv3 password is empty");
        FAnswered = std::find(Answering.begin(), Answering.end(), AuthInfo.HostName) != Answering.end();
        LastFailure = FAnswered ? sfNone : sfNoAnswer;
    }
    bool GetSuccess() const override { return FAnswered; }

private:
    bool FAnswered = false;
};

// Counts Qt's warnings about a key that two actions hold, for its lifetime.
class TAmbiguousShortcuts
{
public:
    TAmbiguousShortcuts()
    {
        Count = 0;
        FPrevious = qInstallMessageHandler(&Handle);
    }
    ~TAmbiguousShortcuts() { qInstallMessageHandler(FPrevious); }

    static inline int Count = 0;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String("Ambiguous shortcut")))
            ++Count;
        if (FPrevious)
            FPrevious(type, context, text);
    }
    static inline QtMessageHandler FPrevious = nullptr;
};

// What the device information window was given: who answered, and the lines of
// the devices that gave nothing.
struct TInfoShown
{
    bool Switch = false;   // its values are shown
    bool Router = false;
    std::vector<std::string> NoData;
    bool SwitchButton = false;   // "Open switch..." is enabled
    bool RouterButton = false;
    friend bool operator==(const TInfoShown&, const TInfoShown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TInfoShown& shown)
    {
        out << "switch " << shown.Switch << ", router " << shown.Router << ", buttons " << shown.SwitchButton
            << shown.RouterButton;
        for (const std::string& line : shown.NoData)
            out << ", " << line;
        return out;
    }
};

class MainViewCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::error_code ignored;
        fs::remove_all(GetSettingsFolder(), ignored);
        MainData().Devices.Clear();
        MainData().Apps.Clear();
        CommentList().Clear();
        MACFormat = 1;
        World = &FWorld;
        FSavedRunSeams = RunSeams();
        RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TFakeNetwork>()); };
        RunSeams().NewHistory = [] { return std::unique_ptr<IRunHistory>(std::make_unique<TFakeHistory>()); };
        Seams().NewSwitchInfo = [] { return std::unique_ptr<TSNMPSwitchInfo>(std::make_unique<TFakeSwitch>()); };
        Seams().NewRouterInfo = [] { return std::unique_ptr<TSNMPRouterInfo>(std::make_unique<TFakeRouter>()); };
        Seams().NewExtraDeviceInfo = [] {
            return std::unique_ptr<TSNMPExtraDeviceInfo>(std::make_unique<TFakeDeviceInfo>());
        };
        InfoCalls.clear();
        Answering.clear();
        Raising.clear();
        InfoHeld = false;
    }
    void TearDown() override
    {
        RunSeams() = FSavedRunSeams;
        World = nullptr;
    }

    static TDeviceItem& AddDevice(const std::string& name, const std::string& switchHost, const std::string& routerHost,
                                  const TGUID* guid = nullptr)
    {
        auto device = guid ? std::make_unique<TDeviceItem>(*guid) : std::make_unique<TDeviceItem>();
        device->Name = name;
        device->SwitchAuth.HostName = switchHost;
        device->SwitchAuth.Community = "public";
        device->SwitchAuth.Version = snmpV2c;
        device->RouterAuth.HostName = routerHost;
        device->RouterAuth.Community = "public";
        device->RouterAuth.Version = snmpV2c;
        return MainData().Devices.Add(std::move(device));
    }
    // The window's settings replace the stored devices and comments: a test adds
    // its own after the window has loaded them.
    static void AddLab(TfmMainView& view)
    {
        AddDevice("Lab", "sw-a", "gw-a");
        view.UpdateDevices();
    }
    static std::unique_ptr<TfmMainView> Open(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "VantoqFUI");
        auto view = std::make_unique<TfmMainView>(std::move(args));
        view->resize(1200, 500);
        view->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return view;
    }
    static void TypeQuickConnection(TfmMainView& view, const std::string& switchHost, const std::string& routerHost)
    {
        view.exQuickConnect->SetExpanded(true);
        view.fmSwitchInfo->SetHostName(switchHost);
        view.fmSwitchInfo->SetCommunity("public");
        view.fmRouterInfo->SetHostName(routerHost);
        view.fmRouterInfo->SetCommunity(routerHost.empty() ? "" : "public");
    }
    static void WaitIdle(TfmMainView& view)
    {
        QTRY_COMPARE_WITH_TIMEOUT(view.ScanState, ssIdle, 20000);
    }
    static void Go(TfmMainView& view)
    {
        ASSERT_TRUE(view.acGo->Execute());
        WaitIdle(view);
    }
    // The window active and the grid focused on row: where a pressed key lands.
    static void FocusGridRow(TfmMainView& view, int row)
    {
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.gdMain->setFocus();
        view.gdMain->selectRow(row);
    }
    static std::string Cell(const TfmMainView& view, int column, int row)
    {
        return view.GridModel().GetValue(column, row);
    }
    static std::string Text(const QLabel* label) { return label->text().toStdString(); }
    static TAction* CopyAction(const TfmMainView& view, const std::string& text)
    {
        for (TAction* action : view.alCopy)
            if (action->text().toStdString() == text)
                return action;
        return nullptr;
    }
    // Answers the comment dialog: the target entry at index, then the text.
    static void AnswerComment(int index, const std::string& text, std::vector<std::string>* offered = nullptr)
    {
        WhenModal<TfmAddComment>([=](TfmAddComment& dialog) {
            if (offered)
                for (int i = 0; i < dialog.cmbAddCommentFor->count(); ++i)
                    offered->push_back(dialog.cmbAddCommentFor->itemText(i).toStdString());
            dialog.cmbAddCommentFor->setCurrentIndex(index);
            dialog.edCommentBody->setText(QString::fromStdString(text));
            dialog.btOK->click();
        });
    }

    TFakeWorld FWorld;
    TRunSeams FSavedRunSeams;
    TSeamsOverride FRestoreSeams;
    TMessageLog Messages;
};

TEST_F(MainViewCommandsTest, GoWithAStoredDeviceFillsGridStatusAndHistory)
{
    auto view = Open();
    AddLab(*view);
    // Hidden columns are steps the switch is not asked for.
    view->ColumnItems[scDuplex]->setChecked(false);
    view->ColumnItems[scLLDP]->setChecked(false);
    view->UpdateColumns();

    ASSERT_TRUE(view->acGo->Execute());
    EXPECT_EQ(view->acGo->text().toStdString(), "Stop");
    EXPECT_EQ(Text(view->lbStatusState), "Running...");
    WaitIdle(*view);

    EXPECT_EQ(view->acGo->text().toStdString(), "Go");
    EXPECT_EQ(Text(view->lbStatusState), "Ready");
    EXPECT_EQ(view->pbMain->value(), 0);
    EXPECT_EQ(Text(view->lbStatusUp), "Up: 2");
    EXPECT_EQ(Text(view->lbStatusDown), "Down: 1");
    ASSERT_EQ(view->gdMain->model()->rowCount(), 5);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "Gi0/1", "10.0.0.1", "host-1"}, {"", "", "", ""},        {"", "", "10.0.0.3", "host-3"},
        {"2", "Gi0/2", "", ""},               {"3", "Gi0/3", "10.0.0.4", "host-4"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ((std::vector<std::string>{Cell(*view, rcPortID, row), Cell(*view, rcPortName, row),
                                            Cell(*view, rcClientIP, row), Cell(*view, rcClientHostName, row)}),
                  rows[static_cast<std::size_t>(row)]);
    }
    const auto calls = FWorld.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].HostName, "sw-a");
    EXPECT_EQ(calls[0].Version, snmpV2c);
    EXPECT_FALSE(calls[0].Duplex);
    EXPECT_TRUE(calls[0].VLANs);
    EXPECT_FALSE(calls[0].LLDP);
    EXPECT_TRUE(calls[0].CDP);
    const auto writes = FWorld.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].SwitchName, "SW-A");
    EXPECT_EQ(writes[0].Lines, 3);

    // The port filter hides rows; the status counts stay those of the mapping.
    view->acDownPorts->trigger();
    EXPECT_EQ(view->gdMain->model()->rowCount(), 1);
    EXPECT_EQ(Cell(*view, rcPortID, 0), "2");
    EXPECT_EQ(Text(view->lbStatusUp), "Up: 2");
    view->acUpPorts->trigger();
    EXPECT_EQ(view->gdMain->model()->rowCount(), 4);
    EXPECT_TRUE(Messages.Entries.empty());
}

TEST_F(MainViewCommandsTest, TypedQuickConnectionFallsBackToV1AndScansForAnEmptyRouter)
{
    FWorld.SwitchOnlyV1 = true;
    auto view = Open();
    TypeQuickConnection(*view, "sw-q", "");
    std::string rangeHost;
    WhenModal<TfmNetworkScanning>([&](TfmNetworkScanning& dialog) {
        rangeHost = dialog.windowTitle().toStdString();
        dialog.edIPLo->setText("10.0.0.1");
        dialog.edIPHi->setText("10.0.0.5");
        dialog.btOK->click();
    });
    // Return in a quick-connect field is Go.
    FuiTest::SendKey(view->fmSwitchInfo->edHostName, Qt::Key_Return);
    WaitIdle(*view);

    const auto calls = FWorld.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Version, snmpV2c);
    EXPECT_EQ(calls[1].Version, snmpV1);
    EXPECT_EQ(calls[1].HostName, "sw-q");
    ASSERT_EQ(view->gdMain->model()->rowCount(), 5);
    // Only the scanned client has an address (and a name).
    EXPECT_EQ(Cell(*view, rcClientIP, 0), "");
    EXPECT_EQ(Cell(*view, rcClientIP, 1), "10.0.0.2");
    EXPECT_EQ(Cell(*view, rcClientHostName, 1), "host-2");
    ASSERT_EQ(FWorld.Writes().size(), 1u);
    EXPECT_EQ(FWorld.Writes()[0].SwitchName, "SW-Q");
    EXPECT_TRUE(Messages.Entries.empty());
}

TEST_F(MainViewCommandsTest, StopErrorsAndCloseAlwaysEndIdle)
{
    {
        SCOPED_TRACE("stop while the switch is asked");
        auto view = Open();
        AddLab(*view);
        FWorld.HoldSwitch = true;
        ASSERT_TRUE(view->acGo->Execute());
        QTRY_COMPARE_WITH_TIMEOUT(FWorld.Calls().size(), 1u, 10000);
        ASSERT_TRUE(view->acGo->Execute());
        EXPECT_EQ(Text(view->lbStatusState), "Stopping...");
        EXPECT_TRUE(view->Cancel);
        WaitIdle(*view);
        EXPECT_FALSE(view->Cancel);
        EXPECT_EQ(view->gdMain->model()->rowCount(), 0);
        EXPECT_EQ(view->acGo->text().toStdString(), "Go");
        EXPECT_TRUE(FWorld.Writes().empty());
        EXPECT_TRUE(Messages.Entries.empty());
    }
    {
        SCOPED_TRACE("closing during a run");
        auto view = Open();
        AddLab(*view);
        ASSERT_TRUE(view->acGo->Execute());
        QTRY_COMPARE_WITH_TIMEOUT(FWorld.Calls().size(), 2u, 10000);
        EXPECT_TRUE(view->close());
        EXPECT_EQ(view->ScanState, ssIdle);
        EXPECT_TRUE(FWorld.Writes().empty());
        FWorld.HoldSwitch = false;
    }
    {
        SCOPED_TRACE("a collector that fails");
        FWorld.SwitchRaises = "switch exploded";
        auto view = Open();
        AddLab(*view);
        Go(*view);
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Error reading switch sw-a: switch exploded"});
        EXPECT_EQ(view->acGo->text().toStdString(), "Go");
        FWorld.SwitchRaises.clear();
        Go(*view);
        EXPECT_EQ(view->gdMain->model()->rowCount(), 5) << "Go works again";
        EXPECT_EQ(Messages.Entries.size(), 1u);
    }
}

TEST_F(MainViewCommandsTest, AFailedRunSaysWhyAndEndsIdle)
{
    const std::string brokenWarning =
        "Warning: sw-a stopped answering while reading 1.3.6.1.2.1.17.4.3.1.2; the figures may be incomplete";
    struct Case
    {
        std::string name;
        bool typed;                        // the quick-connect fields, else the stored device
        bool switchSilent;
        TSNMPFailure switchFailure;
        bool routerSilent;
        std::vector<std::string> brokenWalks;
        std::string box;                   // the run's one error box; none when empty
        std::string warnings;              // the status bar's text panel
        // An error raised inside the device's request (the engine's words).
        std::string switchRaises = {};
        std::string routerRaises = {};
    };
    const Case cases[] = {
        {"unresolvable switch", false, true, sfUnresolved, true, {},
         "No data from switch sw-a: cannot resolve the host name", ""},
        {"silent switch", false, true, sfNoAnswer, true, {}, "No data from switch sw-a: no answer", ""},
        // Both versions of a typed connection go unanswered.
        {"wrong community", true, true, sfNoAnswer, true, {}, "No data from switch sw-q: no answer", ""},
        {"SNMPv3 unknown user", false, true, sfUnknownUser, true, {},
         "No data from switch sw-a: the agent reports an unknown user name", ""},
        {"silent router", false, false, sfNone, true, {}, "", "Warning: no data from router gw-a: no answer"},
        {"broken walk", false, false, sfNone, false, {"1.3.6.1.2.1.17.4.3.1.2"}, "", brokenWarning},
        // Errors raised inside a request name the device, in the console's words.
        {"SNMPv3 switch without password", false, false, sfNone, false, {},
         "Error reading switch sw-a: SNMPv3 password is empty", "", "SNMPv3 password is empty"},
        {"typed switch whose request raises", true, false, sfNone, false, {},
         "Error reading switch sw-q: no buffer space", "", "no buffer space"},
        // The router's error is the box; its ports are still shown and recorded.
        {"SNMPv3 router without password", false, false, sfNone, false, {},
         "Error reading router gw-a: SNMPv3 password is empty", "", "", "SNMPv3 password is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        FWorld.SwitchCalls.clear();
        FWorld.HistoryWrites.clear();
        FWorld.SwitchSilent = c.switchSilent;
        FWorld.SwitchFailure = c.switchFailure;
        FWorld.RouterSilent = c.routerSilent;
        FWorld.RouterFailure = sfNoAnswer;
        FWorld.SwitchBrokenWalks = c.brokenWalks;
        FWorld.SwitchRaises = c.switchRaises;
        FWorld.RouterRaises = c.routerRaises;
        auto view = Open();
        AddLab(*view);
        if (c.typed)
            TypeQuickConnection(*view, "sw-q", "gw-q");
        // Scanning stays on: a range dialog would be a run that went on. The
        // silent router's run has its dialog cancelled.
        int rangeAsked = 0;
        QTimer rangeWatch;
        QObject::connect(&rangeWatch, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<TfmNetworkScanning*>(QApplication::activeModalWidget())) {
                ++rangeAsked;
                dialog->reject();
            }
        });
        rangeWatch.start(5);
        Go(*view);

        EXPECT_EQ(view->ScanState, ssIdle);
        EXPECT_EQ(view->acGo->text().toStdString(), "Go");
        EXPECT_EQ(Text(view->lbStatusState), "Ready");
        EXPECT_EQ(Text(view->lbStatusText), c.warnings);
        EXPECT_EQ(view->lbStatusText->isVisibleTo(view.get()), !c.warnings.empty());
        if (!c.warnings.empty()) {
            EXPECT_NE(DebugFile().GetMessages().find(c.warnings), std::string::npos);
        }
        EXPECT_EQ(Messages.Texts(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        if (!c.switchSilent && c.switchRaises.empty()) {
            EXPECT_EQ(view->gdMain->model()->rowCount(), 5);
            EXPECT_EQ(FWorld.Writes().size(), 1u);
            EXPECT_EQ(rangeAsked, c.routerSilent ? 1 : 0);
            continue;
        }
        EXPECT_EQ(view->gdMain->model()->rowCount(), 0);
        EXPECT_TRUE(FWorld.Writes().empty()) << "no history rows";
        EXPECT_EQ(rangeAsked, 0) << "no subnet scan";
        EXPECT_EQ(FWorld.Calls().size(), c.typed && c.switchRaises.empty() ? 2u : 1u);

        // The next Go starts without the last run's words.
        if (c.name == "silent switch") {
            FWorld.SwitchSilent = false;
            FWorld.RouterSilent = false;
            Go(*view);
            EXPECT_EQ(Messages.Entries.size(), 1u);
            EXPECT_EQ(view->gdMain->model()->rowCount(), 5);
        }
    }

    // Warnings stay until the next Go, which clears them.
    FWorld.SwitchRaises.clear();
    FWorld.RouterRaises.clear();
    FWorld.SwitchSilent = false;
    FWorld.RouterSilent = false;
    FWorld.SwitchBrokenWalks = {"1.3.6.1.2.1.17.4.3.1.2"};
    auto view = Open();
    AddLab(*view);
    Go(*view);
    EXPECT_EQ(Text(view->lbStatusText), brokenWarning);
    view->gdMain->selectRow(0);
    EXPECT_EQ(Text(view->lbStatusText), brokenWarning);
    FWorld.SwitchBrokenWalks.clear();
    Go(*view);
    EXPECT_EQ(Text(view->lbStatusText), "");
    EXPECT_FALSE(view->lbStatusText->isVisibleTo(view.get()));
}

TEST_F(MainViewCommandsTest, CommentKeysNameTheSwitchThatWasMapped)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> args;
        std::string quickSwitch;   // typed into the quick-connect fields
        std::string host;          // the key's and the history's switch
        std::string caption;       // of a report saved now
    };
    const Case cases[] = {
        {"stored device", {}, "", "SW-A", "Lab (switch: sw-a / router: gw-a)"},
        {"typed quick connection", {}, "sw-q", "SW-Q", "Switch: sw-q / Router: gw-q"},
        // The panel collapses after a command-line start and the stored device
        // shows again; the mapping is still the command line's switch.
        {"command line", {"-switch", "cmd-sw:2:public", "-router", "gw-c:2:public"}, "", "CMD-SW",
         "Switch: cmd-sw / Router: gw-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommentList().Clear();
        FWorld.HistoryWrites.clear();
        auto view = Open(c.args);
        AddLab(*view);
        if (!c.quickSwitch.empty())
            TypeQuickConnection(*view, c.quickSwitch, "gw-q");
        if (c.args.empty())
            Go(*view);
        else
            WaitIdle(*view);
        ASSERT_EQ(FWorld.Writes().size(), 1u);
        EXPECT_EQ(FWorld.Writes()[0].SwitchName, c.host);
        // Whatever is selected or typed after Go, the mapping is the run's.
        AddDevice("Other", "sw-b", "gw-b");
        view->UpdateDevices();
        view->cmbDeviceInfo->setCurrentIndex(1);
        if (!c.quickSwitch.empty())
            view->fmSwitchInfo->SetHostName("sw-typed-later");
        EXPECT_EQ(view->GetReportInfoTitle(), c.caption);

        view->gdMain->selectRow(0);
        std::vector<std::string> offered;
        AnswerComment(0, "uplink", &offered);
        ASSERT_TRUE(view->acAddComment->Execute());
        EXPECT_EQ(offered, (std::vector<std::string>{"Gi0/1", "00:11:22:00:00:01", "10.0.0.1"}));
        EXPECT_EQ(CommentList().Values("1@" + c.host), "uplink");
        EXPECT_EQ(Cell(*view, rcPortName, 0), "Gi0/1 [uplink]");
    }

    // The client keys, and an empty text removes a comment.
    auto view = Open();
    AddLab(*view);
    Go(*view);
    view->gdMain->selectRow(0);
    AnswerComment(1, "printer");
    ASSERT_TRUE(view->acAddComment->Execute());
    AnswerComment(2, "fixed address");
    ASSERT_TRUE(view->acAddComment->Execute());
    EXPECT_EQ(CommentList().Values("001122000001"), "printer");
    EXPECT_EQ(CommentList().Values("10.0.0.1"), "fixed address");
    EXPECT_EQ(Cell(*view, rcClientMAC, 0), "00:11:22:00:00:01 [printer]");
    EXPECT_EQ(Cell(*view, rcClientIP, 0), "10.0.0.1 [fixed address]");
    AnswerComment(1, "");
    ASSERT_TRUE(view->acAddComment->Execute());
    EXPECT_EQ(CommentList().IndexOfName("001122000001"), -1);
    EXPECT_EQ(Cell(*view, rcClientMAC, 0), "00:11:22:00:00:01");

    // A row without a client offers the port only.
    view->gdMain->selectRow(3);
    std::vector<std::string> offered;
    WhenModal<TfmAddComment>([&](TfmAddComment& dialog) {
        for (int i = 0; i < dialog.cmbAddCommentFor->count(); ++i)
            offered.push_back(dialog.cmbAddCommentFor->itemText(i).toStdString());
        dialog.btCancel->click();
    });
    ASSERT_TRUE(view->acAddComment->Execute());
    EXPECT_EQ(offered, std::vector<std::string>{"Gi0/2"});
}

// Port keys used to upper-case the whole host the Unicode way ("BÜRO-SW"); they
// now upper-case ASCII letters only ("BüRO-SW"). The comments stored under the
// older form are still the user's.
TEST_F(MainViewCommandsTest, PortCommentsUnderTheOlderKeyFormAreShownAndEditedIntoTheNewOne)
{
    auto view = Open();
    AddDevice("Office", "büro-sw", "gw-a");
    view->UpdateDevices();
    CommentList().Add("1@BÜRO-SW=uplink");
    CommentList().Add("3@BÜRO-SW=old printer");
    CommentList().Add("3@BüRO-SW=printer");
    CommentList().Add("1@SW-A=another switch");
    Go(*view);
    EXPECT_EQ(Cell(*view, rcPortName, 0), "Gi0/1 [uplink]");
    EXPECT_EQ(Cell(*view, rcPortName, 4), "Gi0/3 [printer]") << "the new form wins";
    const auto lines = [] {
        std::vector<std::string> all;
        for (int i = 0; i < CommentList().Count(); ++i)
            all.push_back(CommentList()[i]);
        return all;
    };

    // The dialog offers the stored text; OK writes the new form, and the older
    // line goes with it (it would show again once the comment is removed).
    view->gdMain->selectRow(0);
    std::string offered;
    WhenModal<TfmAddComment>([&](TfmAddComment& dialog) {
        dialog.cmbAddCommentFor->setCurrentIndex(0);   // the port: the choice outlives the dialog
        offered = dialog.edCommentBody->text().toStdString();
        dialog.edCommentBody->setText("core uplink");
        dialog.btOK->click();
    });
    ASSERT_TRUE(view->acAddComment->Execute());
    EXPECT_EQ(offered, "uplink");
    EXPECT_EQ(lines(), (std::vector<std::string>{"3@BÜRO-SW=old printer", "3@BüRO-SW=printer",
                                                  "1@SW-A=another switch", "1@BüRO-SW=core uplink"}));
    EXPECT_EQ(Cell(*view, rcPortName, 0), "Gi0/1 [core uplink]");

    view->gdMain->selectRow(4);
    AnswerComment(0, "");
    ASSERT_TRUE(view->acAddComment->Execute());
    EXPECT_EQ(lines(), (std::vector<std::string>{"1@SW-A=another switch", "1@BüRO-SW=core uplink"}));
    EXPECT_EQ(Cell(*view, rcPortName, 4), "Gi0/3");

    // Saved as edited.
    view.reset();
    TXMLIniFile saved(GetSettingsFileName(), saReadOnly);
    EXPECT_EQ(saved.ReadSection("Comments"), (std::vector<std::string>{"1@SW-A", "1@BüRO-SW"}));
}

// Qt's upper-casing folds some letters into ASCII ("ß" into "SS", "ı" into "I",
// "ſ" into "S"): such an older form is, or may be, another switch's key now, so
// it is neither shown nor removed. An older form that keeps a letter beyond
// ASCII is still found and replaced.
TEST_F(MainViewCommandsTest, AnOlderKeyFormThatIsAnotherSwitchsKeyIsNeitherShownNorRemoved)
{
    struct Case
    {
        std::string host;
        std::string shown;     // port 1's name cell after Go
        std::string offered;   // what the comment dialog offers
        std::vector<std::string> stored;   // after port 1's comment is edited into "edited"
    };
    const std::string other = "1@STRASSE-SW=other switch";
    const std::string another = "1@SW-A=another switch";
    const std::string it = "1@IT-SW=it";
    const std::string office = "1@BÜRO-SW=office";
    const Case cases[] = {
        {"straße-sw", "Gi0/1", "", {other, another, it, office, "1@STRAßE-SW=edited"}},
        {"ſw-a", "Gi0/1", "", {other, another, it, office, "1@ſW-A=edited"}},
        {"ıt-sw", "Gi0/1", "", {other, another, it, office, "1@ıT-SW=edited"}},
        {"strasse-sw", "Gi0/1 [other switch]", "other switch", {"1@STRASSE-SW=edited", another, it, office}},
        {"büro-sw", "Gi0/1 [office]", "office", {other, another, it, "1@BüRO-SW=edited"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        auto view = Open();
        MainData().Devices.Clear();
        AddDevice("Office", c.host, "gw-a");
        view->UpdateDevices();
        CommentList().Clear();
        for (const std::string& line : {other, another, it, office})
            CommentList().Add(line);
        Go(*view);
        EXPECT_EQ(Cell(*view, rcPortName, 0), c.shown);

        view->gdMain->selectRow(0);
        std::string offered = "(no dialog)";
        WhenModal<TfmAddComment>([&](TfmAddComment& dialog) {
            dialog.cmbAddCommentFor->setCurrentIndex(0);
            offered = dialog.edCommentBody->text().toStdString();
            dialog.edCommentBody->setText("edited");
            dialog.btOK->click();
        });
        ASSERT_TRUE(view->acAddComment->Execute());
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(Cell(*view, rcPortName, 0), "Gi0/1 [edited]");
        std::vector<std::string> stored;
        for (int i = 0; i < CommentList().Count(); ++i)
            stored.push_back(CommentList()[i]);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(MainViewCommandsTest, SelectionKeepsThroughHostNamesAndCopyFollowsTheColumns)
{
    auto view = Open();
    AddLab(*view);
    Go(*view);
    view->gdMain->selectRow(2);
    ASSERT_NE(CopyAction(*view, "Copy Line(s)"), nullptr);

    // Leading empty port cells and the last line break are trimmed away.
    ASSERT_TRUE(CopyAction(*view, "Copy Line(s)")->Execute());
    const std::string vendor = Cell(*view, rcClientVendor, 2);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "00:11:22:00:00:03\n10.0.0.3\nhost-3" + (vendor.empty() ? "" : "\n" + vendor));
    ASSERT_TRUE(CopyAction(*view, "Client IP address")->Execute());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "10.0.0.3");

    // Moved and hidden columns: the menu has the visible ones in the grid's
    // order; a whole line still has every column, in that order.
    QHeaderView* header = view->gdMain->horizontalHeader();
    header->moveSection(header->visualIndex(scHostName), 0);
    view->ColumnItems[scHWAddr]->setChecked(false);
    view->UpdateColumns();
    EXPECT_EQ(CopyAction(*view, "Client MAC address"), nullptr);
    EXPECT_EQ(view->alCopy[1]->text().toStdString(), "Client host name");
    ASSERT_TRUE(CopyAction(*view, "Copy Line(s)")->Execute());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, 38),
              "host-3\n\n\n\n\n\n00:11:22:00:00:03\n10.0.0.3");

    // Names arriving again keep the selection (the row count does not change).
    Go(*view);
    view->gdMain->selectRow(2);
    view->UpdateTreeState();
    EXPECT_EQ(view->GetSelectedRow(), 2);

    // Without a selection the row commands are off.
    view->gdMain->clearSelection();
    view->UpdateActionStates();
    EXPECT_FALSE(CopyAction(*view, "Copy Line(s)")->isEnabled());
    EXPECT_FALSE(view->acAddComment->isEnabled());
}

TEST_F(MainViewCommandsTest, QuickFilterHighlightsTheChosenColumnOfTheGrid)
{
    auto view = Open();
    AddLab(*view);
    view->HighlightColor = 0xFFFFA500;
    Go(*view);
    QHeaderView* header = view->gdMain->horizontalHeader();
    header->moveSection(header->visualIndex(scIPAddr), 0);
    view->ColumnItems[scVLAN]->setChecked(false);
    view->UpdateColumns();

    // Expanding fills the column choice with the visible columns in the grid's order.
    view->exQuickFilter->SetExpanded(true);
    ASSERT_EQ(view->cmbFilterColumn->count(), scColumnCount - 1);
    EXPECT_EQ(view->cmbFilterColumn->itemText(0).toStdString(), "Client IP address");
    EXPECT_EQ(view->cmbFilterColumn->findText("VLAN"), -1);
    EXPECT_EQ(view->cmbFilterColumn->currentIndex(), 0);

    // "Is" needs a value; "Empty" takes none.
    view->cmbFilterCompare->setCurrentIndex(fcIs);
    view->edFilterValue->clear();
    view->acFilterHighlight->Update();
    EXPECT_FALSE(view->acFilterHighlight->isEnabled());
    view->cmbFilterCompare->setCurrentIndex(fcEmpty);
    EXPECT_FALSE(view->edFilterValue->isEnabled());
    view->acFilterHighlight->Update();
    EXPECT_TRUE(view->acFilterHighlight->isEnabled());

    view->cmbFilterCompare->setCurrentIndex(fcIs);
    view->edFilterValue->setText("10.0.0.3");
    FuiTest::SendKey(view->edFilterValue, Qt::Key_Return);
    EXPECT_TRUE(view->Highlight);
    const auto pixel = [&](int row, int column) {
        const QImage image = view->gdMain->viewport()->grab().toImage();
        const QRect cell = view->gdMain->visualRect(view->gdMain->model()->index(row, column));
        return image.pixelColor(cell.left() + 1, cell.center().y());
    };
    const QColor highlight = QColor::fromRgba(view->HighlightColor);
    EXPECT_EQ(pixel(2, scIPAddr), highlight);
    EXPECT_NE(pixel(0, scIPAddr), highlight);
    EXPECT_NE(pixel(2, scHWAddr), highlight);

    // Collapsing the panel ends the highlight.
    view->exQuickFilter->SetExpanded(false);
    EXPECT_FALSE(view->Highlight);
    EXPECT_NE(pixel(2, scIPAddr), highlight);

    // Columns shown or hidden while the panel is open: the choice offers them at
    // once, and the chosen column stays chosen while it is there.
    view->exQuickFilter->SetExpanded(true);
    const auto offered = [&] {
        std::vector<std::string> titles;
        for (int i = 0; i < view->cmbFilterColumn->count(); ++i)
            titles.push_back(view->cmbFilterColumn->itemText(i).toStdString());
        return titles;
    };
    const auto chosen = [&] { return view->cmbFilterColumn->currentText().toStdString(); };
    view->cmbFilterColumn->setCurrentIndex(view->cmbFilterColumn->findText("Client host name"));
    view->ColumnItems[scVLAN]->setChecked(true);
    view->UpdateColumns();
    EXPECT_EQ(view->cmbFilterColumn->count(), scColumnCount);
    EXPECT_NE(view->cmbFilterColumn->findText("VLAN"), -1);
    EXPECT_EQ(chosen(), "Client host name");
    for (int column : {scPortID, scPortName, scStatus})
        view->ColumnItems[column]->setChecked(false);
    view->UpdateColumns();
    const std::vector<std::string> titles = offered();
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(scColumnCount - 3));
    for (const char* hidden : {"Port ID", "Port name", "Status"})
        EXPECT_EQ(std::count(titles.begin(), titles.end(), hidden), 0) << hidden;
    EXPECT_EQ(chosen(), "Client host name");
    // The chosen column itself hidden: the choice falls back to an offered one.
    view->ColumnItems[scHostName]->setChecked(false);
    view->UpdateColumns();
    EXPECT_EQ(view->cmbFilterColumn->findText("Client host name"), -1);
    EXPECT_GE(view->cmbFilterColumn->currentIndex(), 0);
}

// The highlight stays on the column the user chose: hiding that column ends it
// rather than moving it to whichever column the list falls back to.
TEST_F(MainViewCommandsTest, QuickFilterFollowsColumnsHiddenAndMovedWhileOpen)
{
    auto view = Open();
    AddLab(*view);
    view->HighlightColor = 0xFFFFA500;
    Go(*view);
    const QColor highlight = QColor::fromRgba(view->HighlightColor);
    const auto pixel = [&](int row, int column) {
        const QImage image = view->gdMain->viewport()->grab().toImage();
        const QRect cell = view->gdMain->visualRect(view->gdMain->model()->index(row, column));
        return image.pixelColor(cell.left() + 1, cell.center().y());
    };
    const auto offered = [&] {
        std::vector<int> columns;
        for (int i = 0; i < view->cmbFilterColumn->count(); ++i)
            columns.push_back(view->cmbFilterColumn->itemData(i).toInt());
        return columns;
    };
    const auto chosen = [&] { return view->cmbFilterColumn->currentData().toInt(); };

    view->exQuickFilter->SetExpanded(true);
    view->cmbFilterColumn->setCurrentIndex(view->cmbFilterColumn->findData(int(scHWAddr)));
    view->cmbFilterCompare->setCurrentIndex(fcNotEmpty);
    ASSERT_TRUE(view->acFilterHighlight->Execute());
    EXPECT_EQ(pixel(0, scHWAddr), highlight);

    // Moving columns reorders the list at once; the chosen column stays chosen.
    QHeaderView* header = view->gdMain->horizontalHeader();
    header->moveSection(header->visualIndex(scHostName), 0);
    header->moveSection(header->visualIndex(scPortID), scColumnCount - 1);
    EXPECT_EQ(offered(), VisibleColumns(view->gdMain));
    EXPECT_EQ(offered().front(), scHostName);
    EXPECT_EQ(chosen(), scHWAddr);
    EXPECT_TRUE(view->Highlight);
    EXPECT_EQ(pixel(0, scHWAddr), highlight);

    // Hiding the chosen column: the list shows a column that is shown, and no
    // column is highlighted, now or at the grid's next refresh.
    view->ColumnItems[scHWAddr]->setChecked(false);
    view->UpdateColumns();
    EXPECT_EQ(offered(), VisibleColumns(view->gdMain));
    ASSERT_GE(view->cmbFilterColumn->currentIndex(), 0);
    const int fallback = chosen();
    EXPECT_FALSE(view->gdMain->isColumnHidden(fallback));
    EXPECT_FALSE(view->Highlight);
    ASSERT_TRUE(view->acAllPorts->Execute());   // any refresh of the grid
    ASSERT_FALSE(Cell(*view, fallback, 0).empty());
    EXPECT_NE(pixel(0, fallback), highlight);

    // Highlighting again is the user's choice, on the column the list shows.
    ASSERT_TRUE(view->acFilterHighlight->Execute());
    EXPECT_EQ(pixel(0, fallback), highlight);
}

// F2, shown beside "Add/Edit Comment", works where the admin is: on the grid.
TEST_F(MainViewCommandsTest, F2OnTheGridAddsAComment)
{
    auto view = Open();
    AddLab(*view);
    Go(*view);
    ASSERT_NO_FATAL_FAILURE(FocusGridRow(*view, 0));
    EXPECT_TRUE(view->acAddComment->isEnabled());
    EXPECT_EQ(QApplication::activeWindow(), view.get());
    EXPECT_EQ(QApplication::focusWidget(), view->gdMain);
    AnswerComment(0, "uplink");
    QTest::keyClick(view->gdMain, Qt::Key_F2);
    EXPECT_EQ(Cell(*view, rcPortName, 0), "Gi0/1 [uplink]");
}

// A stored application on a window command's key runs on that key, as it did
// before the command had one; the command answers through its menu entry until
// the application lets the key go. Two actions on one key would leave it dead:
// Qt warns "Ambiguous shortcut" and runs neither.
// A key that an application and a window command both have runs the application
// while it can run (a client with an address is selected) and the command in
// every other state: the key is never dead because of the application, and Qt
// never sees two enabled actions on it.
TEST_F(MainViewCommandsTest, ASharedKeyRunsTheApplicationWhileItCanRunAndTheCommandOtherwise)
{
    std::vector<std::string> started;
    SetProcessStarter([&](const std::vector<std::string>& argv) { started.push_back(argv.back()); });
    TAmbiguousShortcuts ambiguous;
    auto view = Open();
    AddLab(*view);

    struct Key
    {
        const char* Name;
        QKeySequence Sequence;
        TAction* Command;
        const char* App;
    };
    const Key keys[] = {
        {"F1", QKeySequence(Qt::Key_F1), view->acUserManual, "manual"},
        {"F2", QKeySequence(Qt::Key_F2), view->acAddComment, "comment"},
        {"Ctrl+,", QKeySequence(Qt::CTRL | Qt::Key_Comma), view->acSettings, "prefs"},
        {"Ctrl+Q", QKeySequence(Qt::CTRL | Qt::Key_Q), view->acFileExit, "quit"},
    };
    std::map<const TAction*, int> commandRuns;
    std::map<const TAction*, bool> commandsKey;
    for (const Key& key : keys) {
        // Quit has the platform's key, and the offscreen platform gives it none.
        commandsKey[key.Command] = key.Command->shortcuts().contains(key.Sequence);
        EXPECT_TRUE(commandsKey[key.Command] || key.Command == view->acFileExit) << key.Name;
        key.Command->OnExecute = [&commandRuns](TAction& sender) { ++commandRuns[&sender]; };
    }
    const auto storeApplications = [&] {
        MainData().Apps.Clear();
        for (const Key& key : keys)
            MainData().Apps.Add(key.App, std::string(key.App) + " %0", KeySequenceToShortCut(key.Sequence));
        // Second on F1: the first in the list holds the key. One without a key takes none.
        MainData().Apps.Add("second", "second %0", KeySequenceToShortCut(QKeySequence(Qt::Key_F1)));
        MainData().Apps.Add("keyless", "keyless %0", 0);
        view->UpdateApplications();
    };
    storeApplications();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->gdMain->setFocus();

    // What a key runs, in keys' order: 'A' its application (on client 10.0.0.4),
    // 'C' the command (nothing where the command has no such key), '-' nothing
    // (the command is disabled in that state).
    struct State
    {
        const char* Name;
        std::function<void()> Enter;
        const char* Runs;
    };
    const auto selectRow = [&](int row) { return [&view, row] { view->gdMain->selectRow(row); }; };
    const State states[] = {
        {"before the first run", [] {}, "C-CC"},
        {"a port without a client", [&] { Go(*view); view->gdMain->selectRow(3); }, "CCCC"},
        {"a client selected", selectRow(4), "AAAA"},
        {"a client without an address", selectRow(1), "CCCC"},
        {"a client selected again", selectRow(4), "AAAA"},
        {"the selection cleared", [&] { view->gdMain->clearSelection(); }, "C-CC"},
        {"the filter hides the selected client",
         [&] {
             view->gdMain->selectRow(4);
             view->acDownPorts->trigger();
         },
         "C-CC"},
        {"a run that empties the grid",
         [&] {
             view->acAllPorts->trigger();
             view->gdMain->selectRow(4);
             FWorld.HoldSwitch = true;
             ASSERT_TRUE(view->acGo->Execute());
             QTRY_COMPARE_WITH_TIMEOUT(FWorld.Calls().size(), 2u, 10000);
         },
         "C--C"},
        {"the run stopped, the grid empty",
         [&] {
             ASSERT_TRUE(view->acGo->Execute());
             WaitIdle(*view);
             FWorld.HoldSwitch = false;
         },
         "C-CC"},
        {"the applications deleted but one without a key",
         [&] {
             Go(*view);
             view->gdMain->selectRow(4);
             MainData().Apps.Clear();
             MainData().Apps.Add("keyless", "keyless %0", 0);
             view->UpdateApplications();
         },
         "CCCC"},
        {"the applications stored again", storeApplications, "AAAA"},
        {"all applications deleted", [&] { MainData().Apps.Clear(); view->UpdateApplications(); }, "CCCC"},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.Name);
        ASSERT_NO_FATAL_FAILURE(state.Enter());
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            const Key& key = keys[k];
            SCOPED_TRACE(key.Name);
            const char runs = state.Runs[k];
            started.clear();
            commandRuns.clear();
            QTest::keyClick(view->gdMain, key.Sequence[0].key(), key.Sequence[0].keyboardModifiers());
            const bool command = runs == 'C' && commandsKey[key.Command];
            EXPECT_EQ(started, runs == 'A' ? std::vector<std::string>{std::string(key.App) + " 10.0.0.4"}
                                           : std::vector<std::string>{});
            EXPECT_EQ(commandRuns[key.Command], command ? 1 : 0);
            // Its menu entry shows the key exactly while the command holds it.
            EXPECT_EQ(key.Command->shortcuts().contains(key.Sequence), commandsKey[key.Command] && runs != 'A');
            if (runs == 'A') {
                key.Command->trigger();   // the menu entry
                EXPECT_EQ(commandRuns[key.Command], 1);
            }
        }
        EXPECT_EQ(ambiguous.Count, 0);
    }
    // The second application on F1 runs through its menu entry.
    storeApplications();
    view->gdMain->selectRow(4);
    ASSERT_EQ(view->alActions.size(), std::size(keys) + 2);
    ASSERT_TRUE(view->alActions[std::size(keys)]->Execute());
    EXPECT_EQ(started.back(), "second 10.0.0.4");
    SetProcessStarter({});
}

TEST_F(MainViewCommandsTest, SaveLoadExportAndImportThroughTheFileDialogs)
{
    const fs::path folder = fs::path(GetSettingsFolder()) / "files";
    fs::create_directories(folder);
    QString saveAs;
    QString saveFilter;
    QString openName;
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString& filter) {
        saveFilter = filter;
        return saveAs;
    };
    Seams().GetOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return openName; };
    const auto saveAsFormat = [&](TfmMainView& view, QRadioButton* TfmSaveFormat::*button, const fs::path& path) {
        saveAs = QString::fromStdString(path.string());
        return SaveInFormat(view, button);
    };
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    auto view = Open();

    AddLab(*view);
    Go(*view);
    // A stored device's caption; a name without extension gets the format's.
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbXML, folder / "map"));
    EXPECT_EQ(saveFilter.toStdString(), "XML files (*.xml)");
    ASSERT_TRUE(fs::exists(folder / "map.xml"));
    EXPECT_EQ(view->MappingTree->Caption, "Lab (switch: sw-a / router: gw-a)");
    // The dialog asked about "map", not about "map.xml": replacing that is asked.
    const std::string firstSave = read(folder / "map.xml");
    std::ofstream(folder / "map.xml", std::ios::trunc) << "keep";
    Messages.Answer(QMessageBox::Cancel);
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbXML, folder / "map"));
    ASSERT_EQ(Messages.Texts(), std::vector<std::string>{(folder / "map.xml").string() +
                                                         " already exists.\nDo you want to replace it?"});
    EXPECT_EQ(read(folder / "map.xml"), "keep");
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbXML, folder / "map"));
    EXPECT_EQ(read(folder / "map.xml"), firstSave) << "replaced on OK";
    Messages.Entries.clear();
    // The caption names the device the run mapped, not what is typed since.
    TypeQuickConnection(*view, "sw-q", "");
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbHTML, folder / "map"));
    EXPECT_EQ(saveFilter.toStdString(), "HTML files (*.htm *.html)");
    EXPECT_NE(read(folder / "map.htm").find("Lab (switch: sw-a / router: gw-a)"), std::string::npos);
    // Reports have the grid's visible columns in its order.
    view->ColumnItems[scHostName]->setChecked(false);
    view->UpdateColumns();
    QHeaderView* header = view->gdMain->horizontalHeader();
    header->moveSection(header->visualIndex(scIPAddr), 0);
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbCSV, folder / "map.txt"));
    EXPECT_EQ(saveFilter.toStdString(), "CSV files (*.csv)");
    ASSERT_TRUE(fs::exists(folder / "map.txt")) << "a name with an extension is kept";
    const std::string csv = read(folder / "map.txt");
    EXPECT_EQ(csv.find("Client host name"), std::string::npos);
    EXPECT_LT(csv.find("Client IP address"), csv.find("Port ID"));
    header->moveSection(0, header->visualIndex(scPortID) + 1);
    view->ColumnItems[scHostName]->setChecked(true);
    view->UpdateColumns();
    view->exQuickConnect->SetExpanded(false);

    // Export, change, import: devices and comments come back; the imported
    // file is left as it was.
    CommentList().SetValue("10.0.0.1", "gateway");
    saveAs = QString::fromStdString((folder / "settings").string());
    ASSERT_TRUE(view->acExportSettings->Execute());
    const fs::path exported = folder / "settings.xml";
    ASSERT_TRUE(fs::exists(exported));
    const std::string exportedBytes = read(exported);
    AddDevice("Other", "sw-b", "");
    CommentList().Clear();
    CommentList().SetValue("10.0.0.9", "stray");
    openName = QString::fromStdString(exported.string());
    ASSERT_TRUE(view->acImportSettings->Execute());
    ASSERT_EQ(MainData().Devices.Count(), 1u);
    EXPECT_EQ(MainData().Devices[0].Name, "Lab");
    EXPECT_EQ(CommentList().Values("10.0.0.1"), "gateway");
    EXPECT_EQ(CommentList().IndexOfName("10.0.0.9"), -1);
    EXPECT_EQ(read(exported), exportedBytes);
    EXPECT_TRUE(Messages.Entries.empty());

    // Load into a fresh window: the same rows and cells.
    auto other = Open();
    openName = QString::fromStdString((folder / "map.xml").string());
    ASSERT_TRUE(other->acLoad->Execute());
    ASSERT_EQ(other->gdMain->model()->rowCount(), 5);
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < rcColumnCount; ++column)
            EXPECT_EQ(Cell(*other, column, row), Cell(*view, column, row)) << row << "/" << column;
    EXPECT_EQ(Text(other->lbStatusDown), "Down: 1");
    // A file that is not a mapping: the error box, the mapping stays.
    std::ofstream(folder / "bad.xml") << "<?xml version=\"1.0\"?><Other/>";
    openName = QString::fromStdString((folder / "bad.xml").string());
    EXPECT_TRUE(other->acLoad->Execute());
    EXPECT_EQ(Messages.Entries.size(), 1u);
    EXPECT_EQ(other->gdMain->model()->rowCount(), 5);
    other.reset();

    // Cancelled dialogs do nothing.
    saveAs.clear();
    openName.clear();
    EXPECT_TRUE(view->acExportSettings->Execute());
    EXPECT_TRUE(view->acLoad->Execute());
    EXPECT_EQ(view->gdMain->model()->rowCount(), 5);

    // A loaded file is no run's mapping: its caption follows the current source,
    // here a quick connection without router ("none").
    TypeQuickConnection(*view, "sw-q", "");
    EXPECT_EQ(view->GetReportInfoTitle(), "Lab (switch: sw-a / router: gw-a)");
    openName = QString::fromStdString((folder / "map.xml").string());
    ASSERT_TRUE(view->acLoad->Execute());
    EXPECT_EQ(view->GetReportInfoTitle(), "Switch: sw-q / Router: none");
}

// An export over an older one that held more devices and applications keeps none of
// those that are gone: their communities, passwords and command lines would go
// wherever the file goes.
TEST_F(MainViewCommandsTest, AnExportOverAnOlderOneKeepsNothingOfWhatIsGone)
{
    const fs::path folder = fs::path(GetSettingsFolder()) / "files";
    fs::create_directories(folder);
    const fs::path exported = folder / "settings.xml";
    {
        TDeviceList devices;
        for (int i = 0; i < 3; ++i) {
            TDeviceItem& device = devices.Add(std::make_unique<TDeviceItem>());
            device.Name = "older " + std::to_string(i);
            device.SwitchAuth.AuthPass = "older secret " + std::to_string(i);
        }
        TExtAppList apps;
        apps.Add("older app", "older-command %0", 0);
        apps.Add("older app", "older-command --other %0", 0);
        TConfigStorage older(3, exported.string());
        devices.SaveConfig(older.IniFile());
        apps.SaveConfig(older.IniFile());
        older.IniFile().UpdateFile();
    }
    auto view = Open();
    AddLab(*view);
    MainData().Apps.Clear();   // the defaults of a first start
    MainData().Apps.Add("Web", "http://%0", 0);
    view->UpdateApplications();
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(exported.string());
    };
    ASSERT_TRUE(view->acExportSettings->Execute());
    EXPECT_TRUE(Messages.Entries.empty());

    std::ifstream in(exported, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find("older"), std::string::npos) << bytes.str();
    TConfigStorage back(3, exported.string(), saReadOnly);
    EXPECT_EQ(back.IniFile().ReadInteger("Devices", "Count", -1), 1);
    EXPECT_EQ(back.IniFile().ReadString("Devices", "Device0Name", {}), "Lab");
    EXPECT_EQ(back.IniFile().ReadString("Devices", "LastUsed", {}), "0");
    EXPECT_EQ(back.IniFile().ReadInteger("Applications", "Count", -1), 1);
    EXPECT_EQ(back.IniFile().ReadString("Applications", "App0Name", {}), "Web");
}

TEST_F(MainViewCommandsTest, AnExportThatMayNotReplaceItsTargetSaysWhyAndReadsNothing)
{
    // Another user's link in a shared folder (/tmp, a group's share) gets the save's
    // refusal before the file it leads to is read; a pipe is refused without waiting,
    // another user's with the reason.
    const TestSupport::TTempDir temp("veltrane-export-");
    const fs::path shared = temp.Path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path secret = temp.Path() / "secret.xml";
    std::ofstream(secret) << "<Mapping/>";
    ASSERT_EQ(::mkfifo((shared / "pipe.xml").c_str(), 0666), 0);
    QString saveAs;
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return saveAs; };
    struct Case { std::string name; fs::path target; std::string message; };
    std::vector<Case> cases = {
        {"a pipe", shared / "pipe.xml",
         "Cannot open file \"" + (shared / "pipe.xml").string() + "\". Not a regular file"},
    };
    if (::geteuid() == 0) {
        fs::create_symlink(secret, shared / "theirs.xml");
        ASSERT_EQ(::lchown((shared / "theirs.xml").c_str(), 65534, static_cast<gid_t>(-1)), 0);
        cases.push_back({"another user's link", shared / "theirs.xml",
                         "Cannot create file \"" + (shared / "theirs.xml").string() + "\". Permission denied"});
        // A group's share counts as shared too, sticky or not.
        const fs::path share = temp.Path() / "share";
        fs::create_directory(share);
        ASSERT_EQ(::chown(share.c_str(), 0, 65534), 0);
        ASSERT_EQ(::chmod(share.c_str(), 02770), 0);
        fs::create_symlink(secret, share / "member.xml");
        ASSERT_EQ(::lchown((share / "member.xml").c_str(), 40002, static_cast<gid_t>(-1)), 0);
        cases.push_back({"another member's link in a group's share", share / "member.xml",
                         "Cannot create file \"" + (share / "member.xml").string() + "\". Permission denied"});
        ASSERT_EQ(::mkfifo((shared / "their-pipe.xml").c_str(), 0622), 0);
        ASSERT_EQ(::chown((shared / "their-pipe.xml").c_str(), 65534, 65534), 0);
        cases.push_back({"another user's pipe", shared / "their-pipe.xml",
                         "Cannot create file \"" + (shared / "their-pipe.xml").string() +
                             "\". It belongs to another user"});
    }
    auto view = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        saveAs = QString::fromStdString(c.target.string());
        const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
        EXPECT_TRUE(view->acExportSettings->Execute());
        EXPECT_FALSE(limit.Expired());
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{c.message});
    }
    std::ifstream in(secret);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "<Mapping/>");
    EXPECT_EQ(fs::status(shared / "pipe.xml").type(), fs::file_type::fifo);
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root (lchown)";
}

// The window never waits on a named pipe: a save into one that nothing reads fails
// at once and says so; one with a reader, and /dev/null, take the report. Load
// reads only a regular file.
TEST_F(MainViewCommandsTest, SaveAndLoadNeverWaitOnAPipe)
{
    const TestSupport::TTempDir temp("veltrane-pipes-");
    const fs::path folder = temp.Path();
    QString saveAs;
    QString openName;
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return saveAs; };
    Seams().GetOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return openName; };
    const auto saveAsFormat = [&](TfmMainView& view, QRadioButton* TfmSaveFormat::*button, const fs::path& path) {
        saveAs = QString::fromStdString(path.string());
        return SaveInFormat(view, button);
    };
    auto view = Open();
    AddLab(*view);
    Go(*view);
    ASSERT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbCSV, folder / "map.csv"));
    std::ifstream saved(folder / "map.csv", std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(csv.empty());

    for (const char* name : {"pipe.csv", "pipe.htm", "pipe.xml"})
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0666), 0);
    fs::create_symlink(folder / "pipe.csv", folder / "link.csv");
    struct Case { const char* name; QRadioButton* TfmSaveFormat::*button; fs::path target; };
    const Case nothingReads[] = {
        {"CSV", &TfmSaveFormat::rbCSV, folder / "pipe.csv"},
        {"HTML", &TfmSaveFormat::rbHTML, folder / "pipe.htm"},
        {"XML", &TfmSaveFormat::rbXML, folder / "pipe.xml"},
        {"a link to the pipe", &TfmSaveFormat::rbCSV, folder / "link.csv"},
    };
    for (const Case& c : nothingReads) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            EXPECT_TRUE(saveAsFormat(*view, c.button, c.target));
            EXPECT_FALSE(limit.Expired());
        }
        EXPECT_EQ(Messages.Texts(),
                  std::vector<std::string>{"Cannot write file \"" + c.target.string() + "\". Nothing reads the pipe"});
        EXPECT_EQ(fs::symlink_status(folder / "pipe.csv").type(), fs::file_type::fifo);
    }

    // A reader that is there gets the report; /dev/null takes it.
    Messages.Entries.clear();
    const int reader = ::open((folder / "pipe.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
        EXPECT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbCSV, folder / "link.csv"));
    }
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(received, csv);
    fs::create_symlink("/dev/null", folder / "null.xml");
    EXPECT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbXML, folder / "null.xml"));
    EXPECT_TRUE(Messages.Entries.empty()) << Messages.Texts().front();

    // Another user's pipe in a shared folder (/tmp) gets nothing, even with a reader.
    if (::geteuid() == 0) {
        const fs::path shared = folder / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const fs::path theirs = shared / "f.csv";
        ASSERT_EQ(::mkfifo(theirs.c_str(), 0622), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        const int theirReader = ::open(theirs.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(theirReader, 0);
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            EXPECT_TRUE(saveAsFormat(*view, &TfmSaveFormat::rbCSV, theirs));
        }
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Cannot write file \"" + theirs.string() +
                                                             "\". It belongs to another user"});
        EXPECT_LE(::read(theirReader, buffer, sizeof buffer), 0) << "written into their pipe";
        ::close(theirReader);
        Messages.Entries.clear();
    }

    // Load: a pipe or a folder is refused at once, and the mapping stays.
    fs::create_directory(folder / "folder.xml");
    const std::pair<fs::path, std::string> refused[] = {
        {folder / "pipe.xml", "Not a regular file"},
        {folder / "folder.xml", "Is a directory"},
    };
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path.string());
        Messages.Entries.clear();
        openName = QString::fromStdString(path.string());
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            EXPECT_TRUE(view->acLoad->Execute());
            EXPECT_FALSE(limit.Expired());
        }
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Cannot open file \"" + path.string() + "\". " + reason});
        EXPECT_EQ(view->gdMain->model()->rowCount(), 5);
    }
}

TEST_F(MainViewCommandsTest, LinesOfOtherDevicesFromAFileShowTheirComments)
{
    TGUID known;
    TGUID unknown;
    ASSERT_TRUE(TryStringToGUID("{11111111-2222-3333-4444-555555555555}", known));
    ASSERT_TRUE(TryStringToGUID("{99999999-2222-3333-4444-555555555555}", unknown));

    TMappingTree tree;
    for (const TGUID* device : {&known, &unknown}) {
        TSwitchInfoList items;
        auto item = std::make_unique<TSwitchInfoItem>();
        item->IfIndex = device == &known ? 7 : 8;
        item->IfDescr = "port";
        item->IfOperStatus = 1;
        item->ClientHW = Mac(9);
        items.push_back(std::move(item));
        tree.FeedSwitchInfo(items, *device);
    }
    const fs::path file = fs::path(GetSettingsFolder()) / "others.xml";
    fs::create_directories(file.parent_path());
    tree.SaveToXML(file.string());

    auto view = Open();
    AddLab(*view);
    AddDevice("Far", "far-sw", "", &known);
    view->UpdateDevices();
    CommentList().Add("7@FAR-SW=far");
    CommentList().Add("8@SW-A=here");
    Seams().GetOpenFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(file.string());
    };
    ASSERT_TRUE(view->acLoad->Execute());
    ASSERT_EQ(view->gdMain->model()->rowCount(), 2);
    // The known device's switch; for the unknown one, the current switch.
    EXPECT_EQ(Cell(*view, rcPortName, 0), "port [far]");
    EXPECT_EQ(Cell(*view, rcPortName, 1), "port [here]");
    view->gdMain->viewport()->grab();
    EXPECT_TRUE(Messages.Entries.empty());
}

TEST_F(MainViewCommandsTest, DeviceInformationUsesTheCredentialsOfTheSource)
{
    std::vector<std::pair<bool, bool>> shown;
    Seams().ShowDeviceInfo = [&](QWidget*, const TSNMPBasicDeviceInfo* switchInfo,
                                 const TSNMPBasicDeviceInfo* routerInfo, bool withChassis, const QStringList&) {
        EXPECT_TRUE(withChassis);
        shown.emplace_back(switchInfo != nullptr, routerInfo != nullptr);
    };

    // An SNMPv3 command line: its own credentials, so its switch can answer.
    // (Without a router the run offers the subnet scan.)
    WhenModal<TfmNetworkScanning>([](TfmNetworkScanning& dialog) { dialog.btCancel->click(); });
    auto view = Open({"-switch", "core:3:admin:authPriv:sha1:authpass:aes:privpass"});
    AddLab(*view);
    WaitIdle(*view);
    view->exQuickConnect->SetExpanded(true);
    Answering = {"core"};
    ASSERT_TRUE(view->acInfo->Execute());
    ASSERT_EQ(InfoCalls.size(), 1u) << "no router host: not asked";
    EXPECT_EQ(InfoCalls[0].Version, snmpV3);
    EXPECT_EQ(InfoCalls[0].UserName, "admin");
    EXPECT_EQ(shown, (std::vector<std::pair<bool, bool>>{{true, false}}));

    // A stored device: both asked in their version; nobody answers.
    view->exQuickConnect->SetExpanded(false);
    InfoCalls.clear();
    Answering.clear();
    ASSERT_TRUE(view->acInfo->Execute());
    EXPECT_EQ(InfoCalls.size(), 2u);
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Unable to connect to the device\n"
                                                         "No data from switch sw-a: no answer\n"
                                                         "No data from router gw-a: no answer"});
    EXPECT_EQ(shown.size(), 1u);

    // Typed fields: SNMPv2c, then SNMPv1 for a device that did not answer.
    view.reset();
    view = Open();
    TypeQuickConnection(*view, "sw-q", "gw-q");
    InfoCalls.clear();
    Answering = {"gw-q"};
    ASSERT_TRUE(view->acInfo->Execute());
    EXPECT_EQ(InfoCalls.size(), 3u);
    EXPECT_EQ(shown.back(), std::make_pair(false, true));
}

// Get Info and the device editor's connection test answer alike: the window shows
// what answered and names each device asked that gave nothing, whose button offers
// no application (it would run without a host); when neither answered, the box
// names both.
TEST_F(MainViewCommandsTest, APartialAnswerNamesTheDeviceThatGaveNothingInBothCommands)
{
    struct Case
    {
        const char* Name;
        std::vector<std::string> Answering;
        std::vector<std::string> Raising;
        std::vector<TInfoShown> Shown;   // the window, once or not at all
        std::vector<std::string> Messages;
    };
    const Case cases[] = {
        {"both answer", {"sw-a", "gw-a"}, {}, {{true, true, {}, true, true}}, {}},
        {"the switch fails", {"gw-a"}, {}, {{false, true, {"No data from switch sw-a: no answer"}, false, true}}, {}},
        {"the router fails", {"sw-a"}, {}, {{true, false, {"No data from router gw-a: no answer"}, true, false}}, {}},
        {"both fail", {}, {}, {}, {"Unable to connect to the device\n"
                                   "No data from switch sw-a: no answer\n"
                                   "No data from router gw-a: no answer"}},
        {"the switch's request raises", {"gw-a"}, {"sw-a"},
         {{false, true, {"Error reading switch sw-a: SNMPv3 password is empty"}, false, true}}, {}},
        {"the router's request raises, the switch fails", {}, {"gw-a"}, {},
         {"Unable to connect to the device\n"
          "No data from switch sw-a: no answer\n"
          "Error reading router gw-a: SNMPv3 password is empty"}},
    };
    // The editor asks its switch through the basic collector.
    Seams().NewBasicDeviceInfo = [] {
        return std::unique_ptr<TSNMPBasicDeviceInfo>(std::make_unique<TFakeDeviceInfo>());
    };
    std::vector<TInfoShown> shown;
    const auto showWindow = Seams().ShowDeviceInfo;   // the real window, whose buttons are read
    Seams().ShowDeviceInfo = [&](QWidget* owner, const TSNMPBasicDeviceInfo* switchInfo,
                                 const TSNMPBasicDeviceInfo* routerInfo, bool withChassis, const QStringList& noData) {
        TInfoShown& window = shown.emplace_back(TInfoShown{switchInfo != nullptr, routerInfo != nullptr, {}});
        for (const QString& line : noData)
            window.NoData.push_back(line.toStdString());
        WhenModal<TfmDeviceInfo>([&window](TfmDeviceInfo& dialog) {
            window.SwitchButton = dialog.btOpenSwitch->isEnabled();
            window.RouterButton = dialog.btOpenRouter->isEnabled();
            dialog.close();
        });
        showWindow(owner, switchInfo, routerInfo, withChassis, noData);
    };
    auto view = Open();
    AddLab(*view);
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"Get Info", [&] { ASSERT_TRUE(view->acInfo->Execute()); }},
        {"Test Connection", [&] {
             TfmDeviceEdit editor(view.get());
             editor.fmSwitchInfo->SetHostName("sw-a");
             editor.fmSwitchInfo->SetCommunity("public");
             editor.fmRouterInfo->SetHostName("gw-a");
             editor.fmRouterInfo->SetCommunity("public");
             editor.show();
             editor.btTestConnection->click();
         }},
    };
    for (const Case& c : cases)
        for (const auto& [command, run] : commands) {
            SCOPED_TRACE(std::string(c.Name) + ", " + command);
            Answering = c.Answering;
            Raising = c.Raising;
            shown.clear();
            Messages.Entries.clear();
            run();
            EXPECT_EQ(shown, c.Shown);
            EXPECT_EQ(Messages.Texts(), c.Messages);
        }
}

TEST_F(MainViewCommandsTest, GetInfoDuringARunNeitherWaitsForTheScanNorBlocksItsDialogs)
{
    int shown = 0;
    Seams().ShowDeviceInfo = [&](QWidget*, const TSNMPBasicDeviceInfo*, const TSNMPBasicDeviceInfo*, bool,
                                 const QStringList&) { ++shown; };
    Answering = {"sw-q"};
    {
        SCOPED_TRACE("a scan whose loop holds every worker");
        FWorld.SlowScan = true;
        auto view = Open();
        TypeQuickConnection(*view, "sw-q", "");
        WhenModal<TfmNetworkScanning>([](TfmNetworkScanning& dialog) {
            dialog.edIPLo->setText("10.0.0.1");
            dialog.edIPHi->setText("10.0.255.254");
            dialog.btOK->click();
        });
        ASSERT_TRUE(view->acGo->Execute());
        QTRY_VERIFY_WITH_TIMEOUT(FWorld.Probes > 2 * TTaskPool::Default().WorkerCount(), 10000);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(view->acInfo->Execute());
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(view->ScanState, ssRunning) << "the scan goes on";
        // Stop is taken at once and ends the scan.
        ASSERT_TRUE(view->acGo->Execute());
        EXPECT_EQ(Text(view->lbStatusState), "Stopping...");
        WaitIdle(*view);
        FWorld.SlowScan = false;
    }
    {
        SCOPED_TRACE("the range dialog opens while Get Info waits");
        auto view = Open();
        TypeQuickConnection(*view, "sw-q", "");
        InfoHeld = true;
        bool escapeIgnored = false;
        WhenModal<TfmNetworkScanning>([&](TfmNetworkScanning& dialog) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QPointer<TfmNetworkScanning> open(&dialog);
            QTimer::singleShot(200, [&, open] {
                if (open && open->isVisible()) {
                    escapeIgnored = true;
                    open->reject();
                }
                InfoHeld = false;
            });
        });
        ASSERT_TRUE(view->acGo->Execute());
        ASSERT_TRUE(view->acInfo->Execute());
        WaitIdle(*view);
        EXPECT_FALSE(escapeIgnored) << "Escape reached the dialog";
        EXPECT_EQ(shown, 2);
        EXPECT_EQ(view->gdMain->model()->rowCount(), 5);
    }
    EXPECT_TRUE(Messages.Entries.empty());
}

TEST_F(MainViewCommandsTest, ApplicationsHistoryAndHelpForTheSelection)
{
    std::vector<std::vector<std::string>> started;
    SetProcessStarter([&](const std::vector<std::string>& argv) { started.push_back(argv); });
    std::vector<std::pair<QString, QStringList>> opened;
    Seams().StartDetached = [&](const QString& program, const QStringList& arguments) {
        opened.emplace_back(program, arguments);
        return true;
    };
    std::vector<std::string> history;
    Seams().ShowHWDB = [&](QWidget*, const THWAddr* mac) { history.push_back(mac ? HWToStr(*mac) : "all"); };

    auto view = Open();

    AddLab(*view);
    MainData().Apps.Clear();
    MainData().Apps.Add("Ping", "ping -c 1 %0", 0);
    view->UpdateApplications();
    Go(*view);

    view->gdMain->selectRow(4);
    ASSERT_TRUE(view->alActions[0]->Execute());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), "ping -c 1 10.0.0.4");
    ASSERT_TRUE(view->acHWHistory->Execute());
    EXPECT_EQ(history, std::vector<std::string>{"001122000004"});

    // A client without an address, a port without a client.
    view->gdMain->selectRow(1);
    EXPECT_FALSE(view->alActions[0]->Execute());
    EXPECT_TRUE(view->acHWHistory->Execute());
    view->gdMain->selectRow(3);
    EXPECT_FALSE(view->acHWHistory->Execute());
    EXPECT_EQ(started.size(), 1u);
    ASSERT_TRUE(view->acHWDB->Execute());
    EXPECT_EQ(history.back(), "all");

    ASSERT_TRUE(view->acUserManual->Execute());
    ASSERT_TRUE(view->acWebSite->Execute());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, "xdg-open");
    const QUrl manual(opened[0].second.value(0));
    const QUrl home(opened[1].second.value(0));
    EXPECT_EQ(manual.scheme(), "https");
    EXPECT_EQ(manual.path(), "/products/veltrane/manual/");
    EXPECT_EQ(home.scheme(), "https");
    EXPECT_TRUE(home.path().isEmpty() || home.path() == "/");
    EXPECT_EQ(manual.host(), home.host());
    SetProcessStarter({});
    EXPECT_TRUE(Messages.Entries.empty());
}

// A save onto a pipe whose reader goes away fails with the system's reason, and the
// window stays (the program ignores SIGPIPE, as main sets it up); a reader that stays
// gets the whole report, and a pipe that nothing reads fails at once.
TEST_F(MainViewCommandsTest, ASaveOntoAPipeWhoseReaderLeavesSaysSoAndTheWindowStays)
{
    const TestSupport::TTempDir temp("veltrane-sigpipe-");
    const fs::path pipe = temp.Path() / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    QString saveAs = QString::fromStdString(pipe.string());
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return saveAs; };
    const auto previous = ::signal(SIGPIPE, SIG_DFL);
    PrepareProcess();
    auto view = Open();
    AddLab(*view);
    Go(*view);
    saveAs = QString::fromStdString((temp.Path() / "map.csv").string());
    ASSERT_TRUE(SaveInFormat(*view, &TfmSaveFormat::rbCSV));
    std::ifstream saved(temp.Path() / "map.csv", std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(csv.empty());
    saveAs = QString::fromStdString(pipe.string());

    // The pipe is full before the save opens it: the save's write waits, and the
    // reader leaves once the save holds the pipe open (a second descriptor on it).
    const auto descriptorsOnPipe = [&] {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) == pipe)
                ++count;
        }
        return count;
    };
    enum TReader { rNone, rStays, rLeaves };
    struct Case
    {
        const char* name;
        TReader reader;
        std::string reason;   // the box's reason; none when empty
    };
    const Case cases[] = {
        {"a reader that leaves", rLeaves, "Broken pipe"},
        {"a reader that stays", rStays, ""},
        {"nothing reads", rNone, "Nothing reads the pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        int reader = -1;
        std::thread leaving;
        std::string received;
        if (c.reader != rNone) {
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        if (c.reader == rLeaves) {
            const int filler = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(filler, 0);
            const std::string block(4096, 'x');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            while (::write(filler, block.data(), 1) > 0) {
            }
            ASSERT_EQ(errno, EAGAIN);
            ::close(filler);
            leaving = std::thread([&] {
                for (int i = 0; i < 1000 && descriptorsOnPipe() < 2; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::close(reader);
            });
        }
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(10));
            EXPECT_TRUE(SaveInFormat(*view, &TfmSaveFormat::rbCSV));
            EXPECT_FALSE(limit.Expired());
        }
        if (leaving.joinable())
            leaving.join();
        if (c.reader == rStays) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(n));
            ::close(reader);
            EXPECT_EQ(received, csv);
        }
        std::vector<std::string> expected;
        if (!c.reason.empty())
            expected.push_back("Cannot write file \"" + pipe.string() + "\". " + c.reason);
        EXPECT_EQ(Messages.Texts(), expected);
        EXPECT_TRUE(view->isVisible());
    }
    // The window goes on saving.
    Messages.Entries.clear();
    fs::remove(temp.Path() / "map.csv");
    saveAs = QString::fromStdString((temp.Path() / "map.csv").string());
    EXPECT_TRUE(SaveInFormat(*view, &TfmSaveFormat::rbCSV));
    EXPECT_TRUE(Messages.Entries.empty());
    EXPECT_TRUE(fs::exists(temp.Path() / "map.csv"));
    ::signal(SIGPIPE, previous);
}

// A program started with standard input, output or error closed (cron, a service)
// replaces a report as usual: no file it opens takes the number of a closed one for
// the program's own output.
TEST_F(MainViewCommandsTest, ASaveWithAStandardDescriptorClosedAtTheStartReplacesTheReport)
{
    const TestSupport::TTempDir temp("veltrane-closed-");
    const fs::path report = temp.Path() / "r.csv";
    Seams().GetSaveFileName = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(report.string());
    };
    auto view = Open();
    AddLab(*view);
    Go(*view);
    ASSERT_TRUE(SaveInFormat(*view, &TfmSaveFormat::rbCSV));
    std::ifstream saved(report, std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(csv.empty());

    struct Case
    {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"standard error (2>&-)", {STDERR_FILENO}},
        {"standard output (>&-)", {STDOUT_FILENO}},
        {"output and error (>&- 2>&-)", {STDOUT_FILENO, STDERR_FILENO}},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
        {"standard input (<&-)", {STDIN_FILENO}},
    };
    const auto previous = ::signal(SIGPIPE, SIG_DFL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(report, std::ios::binary | std::ios::trunc) << "earlier report";
        Messages.Entries.clear();
        // While they are closed nothing is printed (a failure would be lost): what
        // happened is looked at once they are back.
        std::fflush(stdout);
        std::fflush(stderr);
        int kept[3] = {-1, -1, -1};
        for (int fd : c.closed) {
            kept[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ::close(fd);
        }
        PrepareProcess();
        struct stat given[3] {};
        for (int fd : c.closed)
            ::fstat(fd, &given[fd]);
        const bool done = SaveInFormat(*view, &TfmSaveFormat::rbCSV);
        for (int fd : c.closed) {
            ::dup2(kept[fd], fd);
            ::close(kept[fd]);
        }
        struct stat null {};
        ASSERT_EQ(::stat("/dev/null", &null), 0);
        for (int fd : c.closed)
            EXPECT_EQ(given[fd].st_rdev, null.st_rdev) << "descriptor " << fd << " is /dev/null";
        EXPECT_TRUE(done);
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{});
        std::ifstream replaced(report, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), std::istreambuf_iterator<char>()), csv);
    }
    ::signal(SIGPIPE, previous);
}

// The programs the window starts, the opener and the applications, get SIGPIPE's
// default back whatever this process does with it: a pipeline in an application's
// command line ends when its reader does.
TEST_F(MainViewCommandsTest, ProgramsTheWindowStartsGetTheDefaultSIGPIPE)
{
    const TestSupport::TTempDir temp("veltrane-started-");
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const auto previous = ::signal(SIGPIPE, SIG_DFL);
    PrepareProcess();
    SetProcessStarter({});
    // What the started shell writes to out: the ignored signals of a program it
    // runs, then one line of a pipeline whose writer never stops by itself (its
    // process id in out.writer).
    const auto script = [](const fs::path& out, const std::string& word) {
        const std::string file = "'" + out.string() + "'";
        return "grep SigIgn /proc/self/status > " + file + "; sh -c \"echo \\$\\$ > " + file +
               ".writer; while :; do echo " + word + "; done\" 2>/dev/null | head -n 1 >> " + file +
               "; echo ended >> " + file;
    };
    auto view = Open();
    AddLab(*view);
    MainData().Apps.Clear();
    MainData().Apps.Add("Pipeline", script(temp.Path() / "app", "%0"), 0);
    view->UpdateApplications();
    Go(*view);
    view->gdMain->selectRow(4);

    struct Case
    {
        const char* name;
        std::function<bool()> start;
        fs::path out;
        std::string line;   // what the pipeline gave
    };
    const Case cases[] = {
        {"the opener's seam",
         [&] {
             return Seams().StartDetached(QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"),
                                           QString::fromStdString(script(temp.Path() / "opener", "y"))});
         },
         temp.Path() / "opener", "y"},
        {"an application", [&] { return view->alActions[0]->Execute(); }, temp.Path() / "app", "10.0.0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.start());
        const auto read = [](const fs::path& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        std::string text;
        for (int i = 0; i < 1000 && (text = read(c.out)).find("ended\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (text.find("ended\n") == std::string::npos) {
            // The pipeline's writer spins for ever.
            if (const pid_t writer = std::atoi(read(c.out.string() + ".writer").c_str()); writer > 1)
                ::kill(writer, SIGKILL);
            ADD_FAILURE() << "the pipeline did not end";
        }
        // "SigIgn:\t<hex mask>": bit 12 is signal 13, SIGPIPE.
        const std::size_t tab = text.find('\t');
        ASSERT_NE(tab, std::string::npos) << text;
        const unsigned long long ignored = std::stoull(text.substr(tab + 1, text.find('\n') - tab - 1), nullptr, 16);
        EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << text;
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.line + "\nended\n");
    }
    EXPECT_TRUE(Messages.Entries.empty());
    ::signal(SIGPIPE, previous);
}

} // namespace
