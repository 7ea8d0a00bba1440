/*
 * Tests the main window by building it from a command line, showing it through the Qt event loop
 * and destroying it, then reading back the settings file it wrote. The settings are saved when the
 * window object is destroyed, not when it closes, so each test drops the view before it reads the
 * file. SetUp clears the stored state, so every test starts from the defaults unless it writes a
 * settings file first. THeldRun holds a scan open on a worker thread until the test releases it.
 * TAsNobody, THomeAt and TMustReturn change the effective user and HOME and stop a hung start, for
 * the ownership and permission cases.
 */
#include "FUI.MainView.h"

#include "Common.MainData.h"
#include "Common.Report.CSV.h"
#include "FUI.Actions.h"
#include "FUI.DeviceManager.h"
#include "FUI.Expander.h"
#include "FUI.QuickConnectFrame.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"
#include "QtTestSupport.h"
#include "StoredState.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTableView>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

namespace {

using FuiTest::TMessageLog;

// Every value of a settings file as "Section/Key=Value" lines in document order.
std::string Dump(const TCustomIniFile& ini, const std::vector<std::string>& only = {})
{
    // Sections come in the file's own order, not the order of only, so a filter of {"Window",
    // "Discovery", "Devices"} gives the lines in whatever order the file holds those sections.
    std::string text;
    // An empty only keeps every section; otherwise a section is kept only when its name appears in
    // only.
    for (const std::string& section : ini.ReadSections()) {
        if (!only.empty() && std::find(only.begin(), only.end(), section) == only.end())
            continue;
        // A key that is listed but cannot be read shows as "?", so a broken value differs from an
        // empty one.
        for (const std::string& key : ini.ReadSection(section))
            text += section + "/" + key + "=" + ini.ReadString(section, key, "?") + "\n";
    }
    return text;
}

// Reads the whole file as raw bytes with no newline translation, so the bytes can be compared
// exactly with what was written; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Several rounds, so events posted while earlier ones are handled, such as a start queued by
// showing the window, are delivered before the test checks the result.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A run that stays active until the test lets it end; it ends the way the run
// pipeline's workers end it, through a hand-over to the UI thread.
class THeldRun
{
public:
    // Release comes before join: a worker still waiting for its release would otherwise block the
    // join for ever.
    ~THeldRun()
    {
        Release();
        if (FWorker.joinable())
            FWorker.join();
    }

    // Replaces the window's run start hook, so a scan becomes a worker that waits until Release
    // and then ends the run as a pipeline worker would.
    void Attach(TfmMainView& view)
    {
        // Runs on the UI thread each time the window starts a run; Starts counts the calls.
        view.OnRunStart = [this](TfmMainView& v) {
            ++Starts;
            // A finished worker must be joined before a new one is assigned, because assigning to
            // a joinable std::thread calls std::terminate.
            if (FWorker.joinable())
                FWorker.join();
            // The worker keeps a reference to the view, so the view must outlive the worker. The
            // tests declare the run after the view, so it is destroyed and joined first.
            FWorker = std::thread([this, &v] {
                std::unique_lock lock(FMutex);
                // The predicate covers a Release that came before the wait began: the flag is
                // already set and the worker goes on at once.
                FReleased.wait(lock, [this] { return FRelease; });
                // Clears the flag so that the next run waits for its own Release instead of ending
                // at once.
                FRelease = false;
                // The end of the run is queued to the UI thread, so the state changes to idle only
                // once the test processes events.
                Queue(&v, [&v] { v.SetScanStateOff(); });
            });
        };
    }
    void Release()
    {
        // Setting the flag under the mutex keeps it from slipping in between the waiter's
        // predicate check and its sleep, where the notification would be lost.
        std::lock_guard lock(FMutex);
        FRelease = true;
        FReleased.notify_all();
    }

    // Written only on the UI thread, inside the start hook.
    int Starts = 0;

private:
    std::mutex FMutex;
    std::condition_variable FReleased;
    // Set by Release and cleared by the worker that consumed it; FMutex guards it.
    bool FRelease = false;
    std::thread FWorker;
};

class MainViewTest : public ::testing::Test
{
protected:
    // Removes the stored settings and data, so each test starts from the window's defaults.
    void SetUp() override
    {
        FuiTest::ClearStoredState();
    }

    static std::unique_ptr<TfmMainView> Open(std::vector<std::string> args = {})
    {
        // Puts a program name in front as argv[0], so that callers pass only the options.
        args.insert(args.begin(), "VantoqFUI");
        return std::make_unique<TfmMainView>(std::move(args));
    }
    static void Show(TfmMainView& view)
    {
        // The window only acts on showing, for example by starting a command-line run, once the
        // events that show() posts are processed.
        view.show();
        Pump();
    }
    static void WriteSettings(const std::string& body)
    {
        // Truncates the file, then wraps body in the XML declaration and the Configuration root;
        // body holds whole section elements such as <Window>...</Window>.
        std::ofstream(GetSettingsFileName(), std::ios::binary | std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configuration>\n" << body << "</Configuration>\n";
    }
    static std::unique_ptr<TXMLIniFile> ReadSettings()
    {
        // Read-only, so reading back for a check never rewrites the file.
        return std::make_unique<TXMLIniFile>(GetSettingsFileName(), saReadOnly);
    }
    static std::vector<std::string> VisibleHeaders(const TfmMainView& view)
    {
        // Titles in the order the grid shows them, hidden columns left out.
        std::vector<std::string> titles;
        const QHeaderView* header = view.gdMain->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            // The header keeps a logical index for each column and a visual one for its place on
            // screen; moving a column changes only the visual one, so the lookup goes visual to
            // logical.
            const int column = header->logicalIndex(visual);
            if (!header->isSectionHidden(column))
                titles.push_back(
                    view.gdMain->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        }
        return titles;
    }

    // A fresh log for each test, because gtest builds the fixture anew per test; the tests read
    // the boxes the window showed from it.
    TMessageLog Messages;
};

TEST_F(MainViewTest, FreshStartShowsTheEmptyWindowAndFirstSaveWritesEveryKey)
{
    {
        // The inner scope destroys the window before the settings are read, and destroying it is
        // what writes the file.
        auto view = Open();
        EXPECT_EQ(view->windowTitle().toStdString(), "Tervane Veltrane");
        EXPECT_EQ(VisibleHeaders(*view),
                  (std::vector<std::string>{"Port ID", "Port name", "Status", "Speed", "Duplex",
                                            "Client MAC address", "Client IP address", "Client host name",
                                            "Client HW vendor", "Errors", "Discards", "VLAN", "LLDP", "CDP",
                                            "Port alias", "Admin status", "Trunk VLAN"}));
        EXPECT_EQ(view->gdMain->model()->rowCount(), 0);
        EXPECT_EQ(view->lbStatusState->text().toStdString(), "Ready");
        EXPECT_EQ(view->lbStatusUp->text().toStdString(), "Up: 0");
        EXPECT_EQ(view->lbStatusDown->text().toStdString(), "Down: 0");
        EXPECT_EQ(view->acAbout->text().toStdString(), "About Veltrane");
        EXPECT_EQ(view->acSettings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        EXPECT_EQ(view->fmSwitchInfo->lbHostName->text().toStdString(), "Switch host name");
        EXPECT_EQ(view->fmRouterInfo->lbHostName->text().toStdString(), "Router host name");
        // The default size, which the save below records as Width 1027 and Height 575.
        EXPECT_EQ(view->size(), QSize(1027, 575));
        // The four default applications, as actions in both Open Computer menus.
        EXPECT_EQ(view->alActions.size(), 4u);
        EXPECT_EQ(view->mmiOpenComputer->actions().size(), 4);
        EXPECT_EQ(view->pmiOpenComputer->actions().size(), 4);

        Show(*view);
        EXPECT_FALSE(view->exQuickConnect->IsExpanded());
        EXPECT_FALSE(view->exQuickFilter->IsExpanded());
        EXPECT_TRUE(view->cmbDeviceInfo->isEnabled());
        EXPECT_TRUE(view->fmSwitchInfo->isEnabled());
        // Update recomputes the action's enabled state, which otherwise keeps its last value until
        // the UI refreshes it.
        view->acGo->Update();
        EXPECT_FALSE(view->acGo->isEnabled()) << "no device and no quick connection";
        view->acManageDevices->Update();
        EXPECT_TRUE(view->acManageDevices->isEnabled());
        // Hidden first, so the move below sets the Top/Left that the save records: Left 40, Top
        // 30.
        view->hide();
        // Not centred by a window manager offscreen: place it for a known Top/Left.
        view->move(40, 30);
    }
    // Neither a fresh start nor the first save may show a box.
    EXPECT_TRUE(Messages.Entries.empty());

    const auto ini = ReadSettings();
    // The filter keeps the check to the sections whose every key is known; Columns is built below
    // and Applications is checked only by its count.
    EXPECT_EQ(Dump(*ini, {"Window", "Discovery", "Devices"}),
              "Window/Top=30\n"
              "Window/Left=40\n"
              "Window/Width=1027\n"
              "Window/Height=575\n"
              "Window/State=0\n"
              "Window/HorGridLines=0\n"
              "Window/VerGridLines=0\n"
              "Window/OddRowColor=0\n"
              "Window/EvenRowColor=0\n"
              "Window/HighlightColor=-23296\n"
              "Window/HWAddrSep=1\n"
              "Window/CSVSep=0\n"
              "Window/CSVEncoding=0\n"
              "Window/ShowPorts=0\n"
              "Window/OutputFullRow=0\n"
              "Window/QuickSwitchHostName=\n"
              "Window/QuickSwitchCommunity=\n"
              "Window/QuickRouterHostName=\n"
              "Window/QuickRouterCommunity=\n"
              "Discovery/ScanNetwork=1\n"
              "Discovery/ScanAttempt=1\n"
              "Discovery/Community=korvid\n"
              "Devices/Count=0\n"
              "Devices/LastUsed=-1\n");
    // Each column writes State, Width and Pos. Its key prefix is its title without spaces, so
    // "Client MAC address" at index 5 gives ClientMACaddressState=1, ClientMACaddressWidth=150 and
    // ClientMACaddressPos=5.
    std::string columns;
    const char* const prefixes[] = {"PortID", "Portname", "Status", "Speed", "Duplex", "ClientMACaddress",
                                    "ClientIPaddress", "Clienthostname", "ClientHWvendor", "Errors", "Discards",
                                    "VLAN", "LLDP", "CDP", "Portalias", "Adminstatus", "TrunkVLAN"};
    const int widths[] = {100, 100, 100, 100, 100, 150, 130, 120, 120, 100, 100, 100, 100, 100, 100, 100, 100};
    // 17 is the number of columns in the default layout checked above.
    for (int c = 0; c < 17; ++c)
        columns += "Columns/" + std::string(prefixes[c]) + "State=1\nColumns/" + prefixes[c] +
                   "Width=" + std::to_string(widths[c]) + "\nColumns/" + prefixes[c] + "Pos=" +
                   std::to_string(c) + "\n";
    EXPECT_EQ(Dump(*ini, {"Columns"}), columns);
    EXPECT_EQ(ini->ReadInteger("Applications", "Count", -1), 4);
    // Exactly these five sections, in this order; a sixth section written by default would fail
    // here.
    EXPECT_EQ(ini->ReadSections(),
              (std::vector<std::string>{"Window", "Columns", "Discovery", "Devices", "Applications"}));
}

TEST_F(MainViewTest, CommandLine)
{
    struct Case
    {
        std::vector<std::string> args;
        bool starts;
        std::string message;   // the error box, empty for none
        std::string switchHost, switchCommunity, routerHost;
        TSNMPVersion switchVersion;
    };
    // The last field is only compared when the case starts. A router alone starts nothing. A
    // switch without version and community gives "Insufficient arguments", and a version of 9
    // gives "Incorrect SNMP version value". The option and its value may also be joined by a
    // colon, as in the second case.
    const Case cases[] = {
        {{"-switch", "10.0.0.2:2:public"}, true, "", "10.0.0.2", "public", "", snmpV2c},
        {{"-Switch:10.0.0.2:1:sw", "-router", "10.0.0.1:2:rt"}, true, "", "10.0.0.2", "sw", "10.0.0.1", snmpV1},
        {{"-switch", "core:3:admin:authPriv:sha1:authpass:aes:privpass"}, true, "", "core", "", "", snmpV3},
        {{"-router", "10.0.0.1:2:rt"}, false, "", "", "", "", snmpV1},
        {{"-switch", "10.0.0.2"}, false, "Insufficient arguments", "", "", "", snmpV1},
        {{"-switch", "10.0.0.2:2:public", "-router", "10.0.0.1:9:x"}, false, "Incorrect SNMP version value", "",
         "", "", snmpV1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        // A log of this case's boxes alone.
        TMessageLog messages;
        auto view = Open(c.args);
        int starts = 0;
        // The hook ends the run at once, so each case leaves the window idle.
        view->OnRunStart = [&starts](TfmMainView& v) {
            ++starts;
            v.SetScanStateOff();
        };
        Show(*view);
        EXPECT_EQ(starts, c.starts ? 1 : 0);
        // A case shows one box or none.
        EXPECT_EQ(messages.Texts(), c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        // Shown means collapsed, whatever the command line did.
        EXPECT_FALSE(view->exQuickConnect->IsExpanded());
        EXPECT_FALSE(view->exQuickFilter->IsExpanded());
        // A run started from the command line disables both connection frames; a run that did not
        // start leaves them enabled.
        EXPECT_EQ(view->fmSwitchInfo->isEnabled(), !c.starts);
        EXPECT_EQ(view->fmRouterInfo->isEnabled(), !c.starts);
        // For the SNMP version 3 case the community is expected to be empty, because the value
        // after the version is not taken as a community there.
        if (c.starts) {
            EXPECT_EQ(view->QuickSwitchAuth->HostName, c.switchHost);
            EXPECT_EQ(view->QuickSwitchAuth->Version, c.switchVersion);
            EXPECT_EQ(view->fmSwitchInfo->GetHostName(), c.switchHost);
            EXPECT_EQ(view->fmSwitchInfo->GetCommunity(), c.switchCommunity);
            EXPECT_EQ(view->fmRouterInfo->GetHostName(), c.routerHost);
        } else
            EXPECT_TRUE(view->fmRouterInfo->GetHostName().empty());
    }
}

TEST_F(MainViewTest, StopStaysReachableAfterACommandLineStartWithoutStoredDevices)
{
    // A command-line start with no stored devices, where the only route to Stop is the Go action.
    auto view = Open({"-switch", "10.0.0.2:2:public"});
    THeldRun run;
    run.Attach(*view);
    Show(*view);
    // Showing the window started exactly one run.
    ASSERT_EQ(run.Starts, 1);
    ASSERT_EQ(view->ScanState, ssRunning);
    EXPECT_EQ(view->acGo->text().toStdString(), "Stop");
    EXPECT_EQ(view->lbStatusState->text().toStdString(), "Running...");
    EXPECT_FALSE(view->IsValidConnection()) << "panel collapsed, nothing stored";
    view->acManageDevices->Update();
    // While a run is active the device list cannot be managed.
    EXPECT_FALSE(view->acManageDevices->isEnabled());

    // During a run the Go action works as Stop: it sets Cancel and moves the state to stopping,
    // while the held worker keeps the run alive.
    EXPECT_TRUE(view->acGo->Execute());
    EXPECT_EQ(view->ScanState, ssStopping);
    EXPECT_TRUE(view->Cancel);
    EXPECT_EQ(view->lbStatusState->text().toStdString(), "Stopping...");
    EXPECT_TRUE(view->acGo->Execute()) << "a second Stop is harmless";
    EXPECT_EQ(view->ScanState, ssStopping);

    // The worker now queues the end of the run to the UI thread, so events must be processed
    // before the state can reach idle.
    run.Release();
    // At most 500 rounds of up to 10 ms of events and a 2 ms sleep, leaving as soon as the state
    // is idle.
    for (int i = 0; i < 500 && view->ScanState != ssIdle; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(view->ScanState, ssIdle);
    // Reaching idle resets Cancel and restores the Go caption and the Ready status.
    EXPECT_FALSE(view->Cancel);
    EXPECT_EQ(view->acGo->text().toStdString(), "Go");
    EXPECT_EQ(view->lbStatusState->text().toStdString(), "Ready");
    EXPECT_FALSE(view->fmSwitchInfo->isEnabled()) << "command-line frames stay disabled";
}

TEST_F(MainViewTest, ClosingDuringARunWaitsForIdleThenSaves)
{
    // A command-line start with a held run, so the window is running when close() is called.
    auto view = Open({"-switch", "10.0.0.2:2:public"});
    THeldRun run;
    run.Attach(*view);
    Show(*view);
    ASSERT_EQ(view->ScanState, ssRunning);

    // Seen from inside the close: the stop was requested and the window still waits.
    TScanState seenWhileClosing = ssIdle;
    bool cancelSeen = false;
    // Fires 50 ms later while close() is still waiting for the run to end. It records what the
    // window looked like at that moment and only then lets the run finish.
    QTimer::singleShot(50, [&] {
        seenWhileClosing = view->ScanState;
        cancelSeen = view->Cancel;
        run.Release();
    });
    // close() returns only after the run has reached idle.
    EXPECT_TRUE(view->close());
    EXPECT_EQ(seenWhileClosing, ssStopping);
    EXPECT_TRUE(cancelSeen);
    EXPECT_EQ(view->ScanState, ssIdle);
    // Closing does not write the settings; only destroying the window does.
    EXPECT_FALSE(std::filesystem::exists(GetSettingsFileName()));

    // Destroys the window, which saves the quick connection it took from the command line.
    view.reset();
    EXPECT_EQ(ReadSettings()->ReadString("Window", "QuickSwitchHostName", "?"), "10.0.0.2");
    EXPECT_TRUE(Messages.Entries.empty());
}

TEST_F(MainViewTest, QuickConnectPanel)
{
    auto view = Open();
    int starts = 0;
    // Counts starts and ends each run at once, so that Return can start again later.
    view->OnRunStart = [&starts](TfmMainView& v) {
        ++starts;
        v.SetScanStateOff();
    };
    Show(*view);
    ASSERT_TRUE(view->cmbDeviceInfo->isEnabled());

    // Opening the panel disables the stored device list, so a quick connection is the only one the
    // window can use.
    EXPECT_TRUE(view->acQuickConnect->Execute());
    EXPECT_TRUE(view->exQuickConnect->IsExpanded());
    EXPECT_FALSE(view->cmbDeviceInfo->isEnabled()) << "no stored device counts while the panel is open";

    // Return without a complete quick connection starts nothing; with one it runs Go.
    FuiTest::SendKey(view->fmSwitchInfo->edHostName, Qt::Key_Return);
    EXPECT_EQ(starts, 0);
    // Host name and community together make the quick connection complete, and the switch host
    // name becomes the current host.
    view->fmSwitchInfo->SetHostName("10.0.0.2");
    view->fmSwitchInfo->SetCommunity("public");
    EXPECT_TRUE(view->IsQuickConnection());
    EXPECT_EQ(view->GetCurrentHostName(), "10.0.0.2");
    // Return in an edit of the router frame also runs Go, not just Return in the switch frame.
    FuiTest::SendKey(view->fmRouterInfo->edCommunity, Qt::Key_Return);
    EXPECT_EQ(starts, 1);

    // Escape collapses the panel, turns the stored device list back on and ends the quick
    // connection.
    FuiTest::SendKey(view->fmSwitchInfo->edHostName, Qt::Key_Escape);
    EXPECT_FALSE(view->exQuickConnect->IsExpanded());
    EXPECT_TRUE(view->cmbDeviceInfo->isEnabled());
    EXPECT_FALSE(view->IsQuickConnection());
}

TEST_F(MainViewTest, ManageDevicesSavesAtOnceAndRefillsTheComboKeepingTheIndex)
{
    // The devices below are added straight to the shared data after the window has loaded, so
    // UpdateDevices must refill the combo box.
    auto view = Open();   // loads the (empty) stored list
    for (const char* name : {"Core", "Edge", "Lab"}) {
        auto device = std::make_unique<TDeviceItem>();
        device->Name = name;
        device->SwitchAuth.HostName = std::string("sw-") + name;
        MainData().Devices.Add(std::move(device));
    }
    view->UpdateDevices();
    view->cmbDeviceInfo->setCurrentIndex(1);
    Show(*view);
    EXPECT_TRUE(view->IsDeviceSelected());
    // The current host name comes back in capitals: "sw-Edge" reads as "SW-EDGE".
    EXPECT_EQ(view->GetCurrentHostName(), "SW-EDGE");

    // Runs when the device manager dialog opens. It renames the device and then cancels, which
    // shows that the list is saved and refilled whatever the dialog returns.
    FuiTest::WhenModal<TfmDeviceManager>([](TfmDeviceManager& manager) {
        MainData().Devices[1].Name = "Edge 2";
        manager.reject();
    });
    EXPECT_TRUE(view->acManageDevices->Execute());
    EXPECT_EQ(view->cmbDeviceInfo->count(), 3);
    EXPECT_EQ(view->cmbDeviceInfo->currentIndex(), 1);
    // Each entry shows the device name followed by its switch host name in brackets, as the device
    // holds it.
    EXPECT_EQ(view->cmbDeviceInfo->currentText().toStdString(), "Edge 2 [sw-Edge]");
    {
        const auto ini = ReadSettings();
        // Written at once, without waiting for the window to close.
        EXPECT_EQ(ini->ReadString("Devices", "Device1Name", "?"), "Edge 2");
        EXPECT_EQ(ini->ReadInteger("Devices", "LastUsed", -5), 1);
    }

    // The selected device is deleted: the selection moves to the one now last.
    FuiTest::WhenModal<TfmDeviceManager>([](TfmDeviceManager& manager) {
        // Index 2 goes before index 1, so the second delete still finds the device it means; the
        // selected Edge at index 1 is removed and the combo falls back to 0, the last one left.
        MainData().Devices.Delete(2);
        MainData().Devices.Delete(1);
        manager.reject();
    });
    EXPECT_TRUE(view->acManageDevices->Execute());
    EXPECT_EQ(view->cmbDeviceInfo->count(), 1);
    EXPECT_EQ(view->cmbDeviceInfo->currentIndex(), 0);
}

TEST_F(MainViewTest, WindowStateAndBoundsRestore)
{
    struct Case
    {
        int state;
        bool maximised;
    };
    // Of the three stored states only 2 opens maximised, and none of them opens minimised.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.state);
        // Only the Window section is written; every other section takes its defaults.
        WriteSettings("<Window><Top>20</Top><Left>30</Left><Width>700</Width><Height>500</Height><State>" +
                      std::to_string(c.state) + "</State></Window>\n");
        auto view = Open();
        EXPECT_EQ(view->isMaximized(), c.maximised);
        EXPECT_FALSE(view->isMinimized());
        // A maximised window has the screen's geometry, so its stored bounds are compared only
        // when it is not maximised.
        if (!c.maximised) {
            EXPECT_EQ(view->pos(), QPoint(30, 20));
            EXPECT_EQ(view->size(), QSize(700, 500));
        }
    }
}

TEST_F(MainViewTest, ColumnsRestoreExactlyIncludingAHiddenColumnsWidth)
{
    {
        auto view = Open();
        QHeaderView* header = view->gdMain->horizontalHeader();
        // TrunkVLAN moves to the front, which shifts PortID to visual 1; the next move then takes
        // PortID to 5. This gives the order checked below: TrunkVLAN, PortName, Status, Speed,
        // Duplex, PortID, and then the rest.
        header->moveSection(header->visualIndex(scTrunkVLAN), 0);
        header->moveSection(header->visualIndex(scPortID), 5);
        header->resizeSection(scHostName, 211);
        header->resizeSection(scVLAN, 77);
        // Hidden through its menu item, so the check state of the item and the header stay in
        // step.
        view->ColumnItems[scVLAN]->trigger();   // hide VLAN through its menu item
        view->ColumnItems[scDuplex]->trigger();
        ASSERT_TRUE(header->isSectionHidden(scVLAN));
        // Qt reports 0 for a hidden column, so the 77 set just before has to be kept apart from
        // the header for it to be saved and restored.
        ASSERT_EQ(header->sectionSize(scVLAN), 0) << "what Qt reports for a hidden column";
    }
    std::vector<int> order;
    {
        // A second window, built from what the first one saved as it was destroyed.
        auto view = Open();
        const QHeaderView* header = view->gdMain->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual)
            order.push_back(header->logicalIndex(visual));
        EXPECT_EQ(order, (std::vector<int>{scTrunkVLAN, scPortName, scStatus, scSpeed, scDuplex, scPortID, scHWAddr,
                                           scIPAddr, scHostName, scHWVendor, scErrors, scDiscards, scVLAN, scLLDP,
                                           scCDP, scPortAlias, scAdminStatus}));
        EXPECT_TRUE(header->isSectionHidden(scVLAN));
        EXPECT_TRUE(header->isSectionHidden(scDuplex));
        EXPECT_FALSE(view->ColumnItems[scVLAN]->isChecked());
        EXPECT_EQ(header->sectionSize(scHostName), 211);
        // GetColumnWidth gives the kept width of a hidden column, not the 0 that the header
        // reports.
        EXPECT_EQ(view->GetColumnWidth(scVLAN), 77);
        // Reports follow the grid: visible columns only, in the grid's order.
        int position = -1;
        // 5 is Port ID's visual index; the hidden Duplex column before it still counts in that
        // place.
        EXPECT_TRUE(view->FilterColumn("Port ID", position));
        EXPECT_EQ(position, 5);
        // A hidden column is left out of reports.
        EXPECT_FALSE(view->FilterColumn("VLAN", position));

        // Shown again at the width it had before it was hidden.
        view->ColumnItems[scVLAN]->trigger();   // shown again: at the width it had
        EXPECT_EQ(header->sectionSize(scVLAN), 77);
    }
    const auto ini = ReadSettings();
    // Saved by the second window: VLAN is shown again at 77, while Duplex stays hidden with its
    // default width of 100.
    EXPECT_EQ(ini->ReadInteger("Columns", "VLANWidth", -1), 77);
    EXPECT_EQ(ini->ReadBool("Columns", "VLANState", false), true);
    EXPECT_EQ(ini->ReadBool("Columns", "DuplexState", true), false);
    EXPECT_EQ(ini->ReadInteger("Columns", "DuplexWidth", -1), 100);
}

TEST_F(MainViewTest, CommentsAreReplacedOnEverySave)
{
    // Each comment key is an element name: an address, a hardware address or a port with a switch
    // name.
    WriteSettings("<Comments><10.0.0.5>printer</10.0.0.5><0011223344AA>laptop</0011223344AA>"
                  "<5@SW1>uplink</5@SW1></Comments>\n");
    {
        auto view = Open();
        ASSERT_EQ(CommentList().Count(), 3);
        EXPECT_EQ(CommentList().Values("5@SW1"), "uplink");
        // An empty value removes the comment when the settings are saved.
        CommentList().SetValue("10.0.0.5", "");
    }
    // The emptied comment is left out, and the other two keep their order.
    EXPECT_EQ(Dump(*ReadSettings(), {"Comments"}), "Comments/0011223344AA=laptop\nComments/5@SW1=uplink\n");
    {
        auto view = Open();
        // Clearing the list leaves an empty Comments section after the save, with none of the
        // earlier keys.
        CommentList().Clear();
    }
    EXPECT_TRUE(ReadSettings()->ReadSection("Comments").empty());
}

TEST_F(MainViewTest, PreferencesTakeBackOnOKAndAlwaysSaveAndRebuildTheApplications)
{
    auto view = Open();
    TPreferenceValues shown;
    bool answer = false;
    // Stands in for the Preferences dialog. It records the values the window offered, edits the
    // application list in place as the dialog does, changes every value, and returns OK or Cancel
    // according to answer.
    Seams().Preferences = [&](QWidget*, TPreferenceValues& values) {
        shown = values;
        // Added to the shared list itself, so the fifth application is there whichever way the
        // dialog is answered.
        MainData().Apps.Add("Trace", "traceroute %0", 0x4000 | 'T');   // the dialog edits the list in place
        values.MACFormatIndex = 2;
        values.DelimiterChoice = 1;
        values.Delimiter = QStringLiteral(";|");
        values.EncodingIndex = 2;
        values.ScanAttempt = 2.9;
        values.ScanNetwork = false;
        values.HighlightColor = 0xFF00FF00;
        values.VerGridLines = true;
        return answer;
    };

    // Cancel: nothing taken back, but saved and the menus rebuilt.
    EXPECT_TRUE(view->acSettings->Execute());
    // The values offered on Cancel are the defaults. 0xFFFFA500 is the colour that a fresh save
    // writes as -23296, its value as a signed 32-bit number.
    EXPECT_EQ(shown.MACFormatIndex, 1);
    EXPECT_EQ(shown.DelimiterChoice, 0);
    EXPECT_EQ(shown.Delimiter, QString(QChar(LocaleListSeparator())));
    EXPECT_EQ(shown.HighlightColor, 0xFFFFA500u);
    // On Cancel none of the values is taken back, so the MAC format stays at 1.
    EXPECT_EQ(MACFormat, 1);
    // The menus are rebuilt from the list even on Cancel, and the added application brings its
    // shortcut.
    EXPECT_EQ(view->alActions.size(), 5u);
    EXPECT_EQ(view->alActions.back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(ReadSettings()->ReadInteger("Applications", "Count", -1), 5);

    answer = true;
    EXPECT_TRUE(view->acSettings->Execute());
    // OK takes every changed value back into the window and the globals.
    EXPECT_EQ(MACFormat, 2);
    // Only the first character of ";|" becomes the delimiter.
    EXPECT_EQ(CSVDelimiter, u';');
    EXPECT_EQ(CSVEncoding, 2);
    // 2.9 attempts become 2, cut off rather than rounded.
    EXPECT_EQ(view->ScanAttempt, 2);
    EXPECT_FALSE(view->ScanNetwork);
    EXPECT_EQ(view->HighlightColor, 0xFF00FF00u);
    EXPECT_TRUE(GetVerGridLines(view->gdMain));
    EXPECT_FALSE(GetHorGridLines(view->gdMain));
    {
        const auto ini = ReadSettings();
        // The delimiter is stored as its character code.
        EXPECT_EQ(ini->ReadInteger("Window", "CSVSep", -1), ';');
        // 0xFF00FF00 is stored as the signed 32-bit number -16711936.
        EXPECT_EQ(ini->ReadInteger("Window", "HighlightColor", 0), -16711936);
    }

    // Back to the system default stores 0; "Custom" without a character, or with
    // one that a single code unit cannot hold, keeps the delimiter as it was.
    struct Case { int choice; QString text; char16_t stored; };
    // Choice 0 stores 0, the system default. An empty custom text and the third case both keep the
    // previous '|'. A tab is taken like any other character.
    const Case cases[] = {
        {0, QStringLiteral(","), 0},
        {1, QString(), u'|'},
        {1, QString::fromUtf8("\xF0\x9F\x98\x80;"), u'|'},
        {1, QStringLiteral("\t"), u'\t'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Set to '|' before each case, so that "keeps the delimiter" can be told apart from a
        // stored value.
        CSVDelimiter = u'|';
        Seams().Preferences = [&c](QWidget*, TPreferenceValues& values) {
            values.DelimiterChoice = c.choice;
            values.Delimiter = c.text;
            return true;
        };
        EXPECT_TRUE(view->acSettings->Execute());
        EXPECT_EQ(CSVDelimiter, c.stored);
        EXPECT_EQ(ReadSettings()->ReadInteger("Window", "CSVSep", -1), c.stored);
    }
}

TEST_F(MainViewTest, OutOfRangeValuesTakeTheirDefaultsAndNothingElseIsLost)
{
    std::string columns;
    // All three columns claim position 0. The window cannot place them, so every column takes its
    // default position, as the identity check below shows.
    for (const char* prefix : {"PortID", "Portname", "Status"})
        columns += std::string("<") + prefix + "Pos>0</" + prefix + "Pos>";   // not a permutation
    // Top and Left lie far off the screen; ShowPorts, HWAddrSep, CSVEncoding, CSVSep, LastUsed and
    // two of the widths are out of range; CDPWidth and all the lists are valid and must survive.
    WriteSettings("<Window><Top>-90000</Top><Left>90000</Left><Width>600</Width><Height>400</Height>"
                  "<ShowPorts>7</ShowPorts><HWAddrSep>5</HWAddrSep><CSVEncoding>-1</CSVEncoding>"
                  "<CSVSep>70000</CSVSep><HighlightColor>-16711936</HighlightColor></Window>\n"
                  "<Columns>" + columns +
                  "<SpeedWidth>-5</SpeedWidth><LLDPWidth>999999</LLDPWidth><CDPWidth>60</CDPWidth></Columns>\n"
                  "<Devices><Count>2</Count><Device0Name>A</Device0Name><Device1Name>B</Device1Name>"
                  "<LastUsed>9</LastUsed></Devices>\n"
                  "<Applications><Count>1</Count><App0Name>Web</App0Name><App0ExecPath>http://%0</App0ExecPath>"
                  "</Applications>\n"
                  "<Comments><10.0.0.5>printer</10.0.0.5></Comments>\n");
    {
        auto view = Open();
        // Reading these values in as their defaults shows no box.
        EXPECT_TRUE(Messages.Entries.empty());
        // ShowPorts 7 reads as 0, HWAddrSep 5 as MAC format 1, CSVEncoding -1 as 0, and CSVSep
        // 70000 (beyond one 16-bit code unit) as 0.
        EXPECT_EQ(view->GetPortFilterState(), 0);
        EXPECT_EQ(MACFormat, 1);
        EXPECT_EQ(CSVEncoding, 0);
        EXPECT_EQ(CSVDelimiter, 0);
        EXPECT_EQ(view->HighlightColor, 0xFF00FF00u) << "a valid signed colour";
        const QHeaderView* header = view->gdMain->horizontalHeader();
        for (int c = 0; c < scColumnCount; ++c)
            EXPECT_EQ(header->visualIndex(c), c);
        // A width of -5 and one of 999999 both fall back to 100; the valid 60 of CDP is kept.
        EXPECT_EQ(header->sectionSize(scSpeed), 100);
        EXPECT_EQ(header->sectionSize(scLLDP), 100);
        EXPECT_EQ(header->sectionSize(scCDP), 60);
        // The size is kept while the position is moved back onto the screen.
        EXPECT_EQ(view->size(), QSize(600, 400));
        EXPECT_TRUE(view->screen()->geometry().intersects(view->geometry())) << "brought back onto the screen";
        // LastUsed 9 with only two devices selects the first one.
        EXPECT_EQ(view->cmbDeviceInfo->currentIndex(), 0);
        ASSERT_EQ(view->alActions.size(), 1u);
        EXPECT_EQ(view->alActions[0]->text().toStdString(), "Web");
        EXPECT_EQ(CommentList().Values("10.0.0.5"), "printer");
    }
    const auto ini = ReadSettings();
    // The save writes the corrected values instead of the ones that were read.
    EXPECT_EQ(ini->ReadInteger("Window", "ShowPorts", -1), 0);
    EXPECT_EQ(ini->ReadInteger("Window", "HWAddrSep", -1), 1);
    EXPECT_EQ(ini->ReadInteger("Applications", "Count", -1), 1);
    EXPECT_EQ(ini->ReadString("Applications", "App0Name", ""), "Web");
    EXPECT_EQ(ini->ReadString("Comments", "10.0.0.5", ""), "printer");
    // Both devices are written back.
    EXPECT_EQ(ini->ReadInteger("Devices", "Count", -1), 2);
}

// The attempts per scanned address are what Preferences offers, 1 to 10; any other
// stored number is read as the default, 1.
TEST_F(MainViewTest, ScanAttemptOutsideOneToTenIsReadAsOne)
{
    struct Case { const char* stored; int attempts; };
    // 2147483647, the largest int, is read as 1 like any other value above 10.
    const Case cases[] = {
        {"1", 1}, {"7", 7}, {"10", 10}, {"11", 1}, {"0", 1}, {"-3", 1}, {"2147483647", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSettings(std::string("<Discovery><ScanNetwork>1</ScanNetwork><ScanAttempt>") + c.stored +
                      "</ScanAttempt></Discovery>\n");
        // A new window for each case, so each one reads its own file.
        auto view = Open();
        EXPECT_EQ(view->ScanAttempt, c.attempts);
        // ScanNetwork 1 comes through unchanged, which shows that only ScanAttempt was replaced.
        EXPECT_TRUE(view->ScanNetwork);
        EXPECT_TRUE(Messages.Entries.empty());
    }
}

TEST_F(MainViewTest, AnUnreadableSettingsFileIsMovedAsideAndTheDefaultsUsed)
{
    // A fixed clock, so the suffix of the file that is moved aside can be known in advance.
    Seams().Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(3, 15, 0)); };
    // The Window element is cut off without its closing tags, so the XML cannot be parsed.
    const std::string broken = "<?xml version=\"1.0\"?>\n<Configuration><Window><Top>5</Top>";   // cut short
    std::ofstream(GetSettingsFileName(), std::ios::binary) << broken;
    const std::filesystem::path aside = GetSettingsFileName() + ".unreadable-20261214-031500";
    {
        auto view = Open();
        // One box names the file and where it went.
        ASSERT_EQ(Messages.Texts(),
                  std::vector<std::string>{"Not a valid configuration file in '" + GetSettingsFileName() +
                                           "'\n\nIt was moved aside as \"" + aside.string() + "\"."});
        // The file is renamed, not rewritten: the same bytes under the new name.
        EXPECT_EQ(ReadBytes(aside), broken);
        EXPECT_EQ(VisibleHeaders(*view).size(), 17u);
        EXPECT_EQ(view->alActions.size(), 4u);
        // The defaults are in use: all columns, the four default applications and the default
        // size.
        EXPECT_EQ(view->size(), QSize(1027, 575));
        Show(*view);
        EXPECT_FALSE(view->exQuickConnect->IsExpanded());
    }
    EXPECT_EQ(ReadBytes(aside), broken);
    // Destroying the window wrote new default settings under the usual name, and the moved file
    // was left alone.
    EXPECT_EQ(ReadSettings()->ReadInteger("Window", "Width", 0), 1027);

    // A second unreadable file on the same second does not replace the first one.
    std::ofstream(GetSettingsFileName(), std::ios::binary | std::ios::trunc) << "<Other/>";
    { auto view = Open(); }
    EXPECT_EQ(ReadBytes(aside), broken);
    // The same clock gives the same name a second time; "-1" is appended instead of replacing the
    // first file.
    EXPECT_EQ(ReadBytes(aside.string() + "-1"), "<Other/>");
}

TEST_F(MainViewTest, APipeInPlaceOfTheSettingsFileIsMovedAsideWithoutWaiting)
{
    // A pipe without a writer would keep the start waiting for ever.
    Seams().Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(3, 15, 0)); };
    // A named pipe with no writer at the settings name; opening it to read would block.
    ASSERT_EQ(::mkfifo(GetSettingsFileName().c_str(), 0600), 0);
    const std::filesystem::path aside = GetSettingsFileName() + ".unreadable-20261214-031500";
    {
        // The window has to finish building within five seconds.
        const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
        auto view = Open();
        EXPECT_FALSE(limit.Expired());
        // The pipe is refused for not being a regular file, before anything reads it, and the box
        // says where it went.
        EXPECT_EQ(Messages.Texts(),
                  std::vector<std::string>{"Cannot open file \"" + GetSettingsFileName() +
                                           "\". Not a regular file\n\nIt was moved aside as \"" + aside.string() + "\"."});
        // Renamed as it is, still a pipe.
        EXPECT_EQ(std::filesystem::status(aside).type(), std::filesystem::file_type::fifo);
        EXPECT_EQ(VisibleHeaders(*view).size(), 17u);
    }
    // A new regular file holds the defaults.
    EXPECT_EQ(ReadSettings()->ReadInteger("Window", "Width", 0), 1027);
}

TEST_F(MainViewTest, AnotherUsersLinkInPlaceOfTheSettingsIsMovedAsideUnfollowed)
{
    // An older version left the settings folder open to all; another user put a link
    // to settings of their choosing (an application on F1) in place of the file.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root";
    // A fixed clock for a known moved-aside name.
    Seams().Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(3, 15, 0)); };
    const TestSupport::TTempDir temp("veltrane-planted-");
    const std::filesystem::path theirs = temp.Path() / "theirs.xml";
    const std::string planted = "<Configuration><Applications><Count>1</Count><App0Name>Theirs</App0Name>"
                                "<App0ExecPath>touch /tmp/owned</App0ExecPath><App0ShortCut>4144</App0ShortCut>"
                                "</Applications></Configuration>";
    std::ofstream(theirs, std::ios::binary) << planted;
    // The target file belongs to user 65534, not to root, which runs the test.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string folder = GetSettingsFolder();
    // A folder that everyone may write to, with the sticky bit set.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    std::filesystem::create_symlink(theirs, GetSettingsFileName());
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(::lchown(GetSettingsFileName().c_str(), 65534, 65534), 0);
    const std::filesystem::path aside = GetSettingsFileName() + ".unreadable-20261214-031500";
    {
        auto view = Open();
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Cannot open file \"" + GetSettingsFileName() +
                                                             "\". It belongs to another user\n\nIt was moved aside as \"" +
                                                             aside.string() + "\"."});
        // The link itself was renamed; it was not followed.
        EXPECT_TRUE(std::filesystem::is_symlink(aside));
        // The planted application is not listed; the four defaults are.
        ASSERT_EQ(MainData().Apps.Count(), 4u);
        EXPECT_EQ(MainData().Apps[0].Name, "As Web (HTTP)");
    }
    // The file the link led to is neither read nor changed.
    EXPECT_EQ(ReadBytes(theirs), planted);
    EXPECT_FALSE(std::filesystem::is_symlink(GetSettingsFileName()));
    struct stat info {};
    // lstat looks at the name itself, so a link there would be seen as a link.
    ASSERT_EQ(::lstat(GetSettingsFileName().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // The new file belongs to the process's user, root, and only that user may read or write it.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadSettings()->ReadInteger("Window", "Width", 0), 1027);
}

// The rest of the process runs as nobody (effective ids, as a set-ID program does)
// while the object lives: the window's start and close see what a user sees, and root
// is taken back afterwards.
class TAsNobody
{
public:
    TAsNobody()
    {
        // getgroups(0, nullptr) gives the number of groups and the second call fills them; a
        // failure gives -1, which the max turns into an empty list.
        FGroups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
        const int count = ::getgroups(static_cast<int>(FGroups.size()), FGroups.data());
        FGroups.resize(static_cast<std::size_t>(std::max(0, count)));
        // The same number serves as the group id.
        const gid_t noGroup = Nobody;
        // The groups and the group id change before the user id, because once the effective user
        // is no longer root the process may not change them. The && stops at the first failure and
        // leaves Active false.
        Active = ::setgroups(1, &noGroup) == 0 && ::setegid(noGroup) == 0 && ::seteuid(Nobody) == 0;
    }
    ~TAsNobody()
    {
        // Root first, since only root may restore the group and the group list. If this fails the
        // process ends rather than running later tests under the wrong identity.
        if (::seteuid(0) != 0 || ::setegid(FGid) != 0 || ::setgroups(FGroups.size(), FGroups.data()) != 0)
            std::abort();   // every later test would run as nobody
    }
    TAsNobody(const TAsNobody&) = delete;
    TAsNobody& operator=(const TAsNobody&) = delete;

    // The uid the permission tests use for the user whose settings are checked.
    static constexpr uid_t Nobody = 65534;
    bool Active = false;

private:
    // A member initializer runs before the constructor body, so this holds the effective group
    // from before the switch.
    gid_t FGid = ::getegid();
    // The supplementary groups from before the switch, restored by the destructor.
    std::vector<gid_t> FGroups;
};

// HOME for the object's lifetime.
class THomeAt
{
public:
    // The last argument of setenv is 1, so an existing HOME is overwritten; the destructor puts
    // the saved value back the same way.
    explicit THomeAt(const std::string& home) : FSaved(std::getenv("HOME")) { ::setenv("HOME", home.c_str(), 1); }
    ~THomeAt() { ::setenv("HOME", FSaved.c_str(), 1); }
    THomeAt(const THomeAt&) = delete;
    THomeAt& operator=(const THomeAt&) = delete;

private:
    std::string FSaved;
};

// A start that spins (or waits) for ever ends the test program with a message
// instead of running into the test's time-out.
class TMustReturn
{
public:
    explicit TMustReturn(std::string what) : FWhat(std::move(what))
    {
        // A watchdog thread that waits up to 20 seconds for the destructor to say that the guarded
        // code has returned.
        FGuard = std::thread([this] {
            std::unique_lock lock(FMutex);
            if (!FDone.wait_for(lock, std::chrono::seconds(20), [this] { return FReturned; })) {
                std::fprintf(stderr, "%s never returned\n", FWhat.c_str());
                // _Exit ends the process without running destructors or exit handlers, so a window
                // stuck in its start or close cannot hold the exit up.
                std::_Exit(3);
            }
        });
    }
    ~TMustReturn()
    {
        {
            // The flag is set under the mutex, so the watchdog sees it whether it is already
            // waiting or only checks the predicate later.
            std::lock_guard lock(FMutex);
            FReturned = true;
        }
        FDone.notify_all();
        // Joining means no thread is still running once the guard is gone.
        FGuard.join();
    }
    TMustReturn(const TMustReturn&) = delete;
    TMustReturn& operator=(const TMustReturn&) = delete;

private:
    std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FReturned = false;
    std::thread FGuard;
};

// A settings folder that cannot be looked into never stops the window: it starts on
// the defaults, says once why, and closes; nothing is renamed where the read could
// not look, nor at the end of a link that the read refused. Where the file can be
// reached, an unreadable one still moves aside, a missing or open folder is made
// private, and a save that fails at the close says so.
TEST_F(MainViewTest, ASettingsFolderThatCannotBeLookedIntoStartsTheWindowOnTheDefaults)
{
    // Root is needed to give files to other users and to take up another user's identity.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the folders of other users need root (chown, seteuid)";
    namespace fs = std::filesystem;
    constexpr uid_t nobody = TAsNobody::Nobody;
    // A fixed clock, so the moved-aside name is known in advance.
    Seams().Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(3, 15, 0)); };
    // Settings that differ from the defaults in one value the window shows.
    const std::string stored = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configuration><Discovery>"
                               "<ScanNetwork>0</ScanNetwork></Discovery></Configuration>\n";
    // lchown acts on the name itself. chmod is skipped for links because it would change the
    // link's target. Any failure throws, so a case never runs on a half-built tree.
    const auto own = [](const fs::path& path, uid_t uid, mode_t mode) {
        if (::lchown(path.c_str(), uid, uid) != 0 || (!fs::is_symlink(path) && ::chmod(path.c_str(), mode) != 0))
            throw std::system_error(errno, std::generic_category(), path.string());
    };
    // home/.config/Tervane of owner; folder makes the settings folder below it.
    const auto makeHome = [&](const fs::path& home, uid_t owner, const std::function<void(const fs::path&)>& folder) {
        fs::create_directories(home / ".config/Tervane");
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane"})
            own(p, owner, 0700);
        folder(home / ".config/Tervane/Veltrane");
    };
    // The settings folder holding the stored settings.
    const auto filled = [&](uid_t owner, mode_t folderMode, mode_t fileMode) {
        return [=, &own](const fs::path& folder) {
            fs::create_directory(folder);
            std::ofstream(folder / "Veltrane.xml", std::ios::binary) << stored;
            own(folder / "Veltrane.xml", owner, fileMode);
            own(folder, owner, folderMode);
        };
    };
    // The home always belongs to nobody and its path becomes HOME; folder decides what the
    // settings folder is.
    const auto usersHome = [&](const std::function<void(const fs::path&)>& folder) {
        return [=, &makeHome](const fs::path& root) {
            makeHome(root / "home", nobody, folder);
            return root / "home";
        };
    };

    struct Case
    {
        std::string name;
        bool asNobody;
        std::function<fs::path(const fs::path& root)> setup;   // makes the home below root: HOME
        std::string reason;     // the start's one box, "Cannot open file "...". reason"; none when empty
        std::string notMoved;   // the box's second line, "Cannot move "..." aside. notMoved", when not empty
        std::string closing;    // the close's one box begins so, when not empty
        bool storedRead;        // the window shows the stored settings, else the defaults
        bool movedAside;        // the file is kept under its .unreadable name, and a new one written
        mode_t folderAfter;     // the settings folder's mode and owner after the close; 0: a link
        uid_t folderOwner;
        mode_t linkedAfter = 0;   // the mode of the folder a link leads to, and of the file in it, after the
        mode_t fileAfter = 0;     // close, when not 0
    };
    // A group's share (root:nogroup 2770, nobody a member) in which uid holds the folder u,
    // the settings folder's link's end; put adds to it.
    constexpr uid_t member = 40001;
    // Like own, but with a group apart from the user.
    const auto give = [](const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
        if (::lchown(path.c_str(), uid, gid) != 0 || (!fs::is_symlink(path) && ::chmod(path.c_str(), mode) != 0))
            throw std::system_error(errno, std::generic_category(), path.string());
    };
    // The share belongs to root with group nobody and mode 02770, so its members may write in it
    // and new entries take its group. The user's settings folder is a link into share/u whose own
    // owner is linkOwner.
    const auto inShare = [&](uid_t linkOwner, const std::function<void(const fs::path& share)>& put) {
        return [=, &makeHome, &give](const fs::path& root) {
            fs::create_directory(root / "share");
            give(root / "share", 0, nobody, 02770);
            put(root / "share");
            makeHome(root / "home", nobody, [&](const fs::path& folder) {
                fs::create_directory_symlink(root / "share/u", folder);
                give(folder, linkOwner, linkOwner, 0);
            });
            return root / "home";
        };
    };
    // A file of nobody's gets 0600 and anyone else's 0660, so a file of another member is still
    // writable by the group.
    const auto shareFolder = [&](uid_t owner, uid_t fileOwner) {
        return [=, &give](const fs::path& share) {
            fs::create_directory(share / "u");
            std::ofstream(share / "u/Veltrane.xml", std::ios::binary) << stored;
            give(share / "u/Veltrane.xml", fileOwner, nobody, fileOwner == nobody ? 0600 : 0660);
            give(share / "u", owner, nobody, 02770);
        };
    };
    // stat follows links, so a link gives the mode of its target; a name that cannot be reached
    // gives 0.
    const auto ModeOf = [](const fs::path& path) -> mode_t {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    // Appended when the window runs on its defaults and nothing was moved aside.
    const std::string sessionOnly =
        "\n\nThe window runs on its defaults. Changes made in this session will not be saved.";
    // A reason with this prefix comes in the "Cannot use the settings folder" box instead of the
    // "Cannot open file" box; the prefix itself is never shown.
    const std::string folderOf = "folder: ";   // the reason is the settings folder's
    const Case cases[] = {
        {"the user's settings folder 0600", true, usersHome(filled(nobody, 0600, 0600)), "Permission denied", "", "",
         false, false, 0600, nobody},
        {"the settings folder a link to itself", true,
         usersHome([&](const fs::path& folder) {
             // A relative link named Veltrane that leads to itself, so any lookup through it fails
             // with a loop of links.
             fs::create_symlink("Veltrane", folder);
             own(folder, nobody, 0);
         }),
         "Too many levels of symbolic links", "", "", false, false, 0, 0},
        {"a settings folder of root's", true, usersHome(filled(0, 0700, 0600)), "Permission denied", "", "", false,
         false, 0700, 0},
        {"as root, HOME through nobody's link in a sticky folder", false,
         [&](const fs::path& root) {
             // HOME is a link of nobody's in a root-owned sticky folder, leading to nobody's home.
             makeHome(root / "theirs", nobody, filled(nobody, 0700, 0600));
             fs::create_directory(root / "shared");
             own(root / "shared", 0, 01777);
             fs::create_symlink(root / "theirs", root / "shared/home");
             own(root / "shared/home", nobody, 0);
             return root / "shared/home";
         },
         "Permission denied", "", "", false, false, 0700, nobody},
        // Root acts on the settings path only for a user it knows: nothing is read,
        // moved or written for an owner of HOME that the user database does not name.
        {"as root, HOME of an owner the user database does not know", false,
         [&](const fs::path& root) {
             // 40009 is an owner that the user database does not name, so root leaves the folder
             // alone.
             makeHome(root / "theirs", 40009, filled(40009, 0700, 0600));
             return root / "theirs";
         },
         folderOf + "The owner of HOME, user 40009, is not in the user database", "", "", false, false, 0700, 40009},
        // Root acting for the user refuses a settings folder of root's as another
        // user's: it is named, and whose it is, at start; nothing is read from it, and
        // the close has nothing to say.
        {"as root, the user's settings folder that an older version left root's", false,
         [&](const fs::path& root) {
             makeHome(root / "theirs", nobody, filled(0, 0700, 0600));
             return root / "theirs";
         },
         folderOf + "It belongs to root", "", "", false, false, 0700, 0},
        {"as root, the user's settings folder of root's that all may read", false,
         [&](const fs::path& root) {
             makeHome(root / "theirs", nobody, filled(0, 0755, 0644));
             return root / "theirs";
         },
         folderOf + "It belongs to root", "", "", false, false, 0755, 0},
        // Neighbours: the user's own start, and root with its own HOME, as before.
        {"a settings folder of root's that all may read", true, usersHome(filled(0, 0755, 0644)), "", "",
         "Cannot create file", true, false, 0755, 0},
        {"as root with its own HOME, its folder left open", false,
         [&](const fs::path& root) {
             // Root's own folder with mode 0755 is read as usual, and after the close it is 0700.
             makeHome(root / "theirs", 0, filled(0, 0755, 0644));
             return root / "theirs";
         },
         "", "", "", true, false, 0700, 0},
        // Neighbours: where the file can be reached, as before.
        {"an unreadable settings file in the user's folder", true, usersHome(filled(nobody, 0700, 0000)),
         "Permission denied", "", "", false, true, 0700, nobody},
        {"a missing settings folder", true, usersHome([](const fs::path&) {}), "", "", "", false, false, 0700, nobody},
        {"a settings folder left open", true, usersHome(filled(nobody, 0755, 0644)), "", "", "", true, false, 0700,
         nobody},
        {"a settings folder that cannot be written", true, usersHome(filled(nobody, 0500, 0600)), "", "",
         "Cannot create file", true, false, 0500, nobody},
        {"an unreadable settings file in a folder that cannot be written", true,
         usersHome(filled(nobody, 0500, 0000)), "Permission denied", "Permission denied", "", false, false, 0500,
         nobody},
        // The settings folder, where the walk ends, is the user's or root's; the folder
        // of another member of the group is not used, whatever it holds. The box names
        // the folder and whose it is (a number, for an owner the user database does
        // not name).
        {"another member's folder in a group's share", true, inShare(nobody, shareFolder(member, member)),
         folderOf + "It belongs to user 40001", "", "", false, false, 0, 0, 02770, 0660},
        {"another member's folder holding a file of the user's", true, inShare(nobody, shareFolder(member, nobody)),
         folderOf + "It belongs to user 40001", "", "", false, false, 0, 0, 02770, 0600},
        {"another member's link at the folder's name in the share", true,
         inShare(nobody,
                 [&](const fs::path& share) {
                     // The member's folder is renamed and a link of the member's named u is put in
                     // its place, which the user's link then leads to.
                     shareFolder(member, member)(share);
                     fs::rename(share / "u", share / "theirs");
                     fs::create_directory_symlink("theirs", share / "u");
                     give(share / "u", member, nobody, 0);
                 }),
         "Permission denied", "", "", false, false, 0, 0, 02770, 0660},
        {"the settings folder a link of another user's", true, inShare(member, shareFolder(member, member)),
         folderOf + "It belongs to user 40001", "", "", false, false, 0, 0, 02770, 0660},
        {"the user's own folder in a group's share", true, inShare(nobody, shareFolder(nobody, nobody)), "", "", "",
         true, false, 0, 0, 02770, 0600},
        {"a folder of root's made for the user in a group's share", true, inShare(nobody, shareFolder(0, nobody)),
         "", "", "", true, false, 0, 0, 02770, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        const TestSupport::TTempDir temp("veltrane-home-");
        // 0755 lets nobody reach the home below the temporary folder.
        ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
        const fs::path home = c.setup(temp.Path());
        // Where the settings really are, to be looked at as root afterwards.
        const fs::path real = (c.asNobody ? home : temp.Path() / "theirs") / ".config/Tervane/Veltrane";
        std::error_code ec;
        // Checked as root before the start. The error_code form returns false instead of throwing
        // for a folder that cannot be searched.
        const bool hadFile = fs::is_regular_file(real / "Veltrane.xml", ec);
        const std::string shown = home.string() + "/.config/Tervane/Veltrane/Veltrane.xml";
        {
            // HOME is changed before the user and restored after it, since locals are destroyed in
            // reverse order.
            const THomeAt at(home.string());
            std::optional<TAsNobody> asNobody;
            if (c.asNobody) {
                asNobody.emplace();
                ASSERT_TRUE(asNobody->Active) << std::strerror(errno);
            }
            // Covers both the window's start and its destruction, where the close saves.
            const TMustReturn guard("the window's start and close (" + c.name + ")");
            auto view = Open();
            // True means the stored ScanNetwork of 0 was not read.
            EXPECT_EQ(view->ScanNetwork, !c.storedRead);
            EXPECT_EQ(VisibleHeaders(*view).size(), 17u);
            EXPECT_EQ(view->alActions.size(), 4u);
            std::vector<std::string> expected;
            // The box expected at the start, built from the case's reason, the note about the move
            // if any, and either where the file went or the defaults note.
            if (c.reason.starts_with(folderOf))
                expected.push_back("Cannot use the settings folder \"" + home.string() +
                                   "/.config/Tervane/Veltrane\". " + c.reason.substr(folderOf.size()) + sessionOnly);
            else if (!c.reason.empty())
                expected.push_back("Cannot open file \"" + shown + "\". " + c.reason +
                                   (c.notMoved.empty() ? "" : "\nCannot move \"" + shown + "\" aside. " + c.notMoved) +
                                   (c.movedAside ? "\n\nIt was moved aside as \"" + shown + ".unreadable-20261214-031500\"."
                                                 : sessionOnly));
            EXPECT_EQ(Messages.Texts(), expected);
            // Cleared, so that from here on only what the close shows is left.
            Messages.Entries.clear();
            Show(*view);
            view->hide();
            // Destroying the window is where it saves, and where a failed save shows its box.
            view.reset();
        }
        if (c.closing.empty()) {
            EXPECT_EQ(Messages.Texts(), std::vector<std::string>{});
        } else {
            ASSERT_EQ(Messages.Entries.size(), 1u);
            // rfind from position 0 returns 0 only when the text begins with the expected prefix.
            EXPECT_EQ(Messages.Entries[0].Text.rfind(c.closing + " \"" + shown + "\". ", 0), 0u)
                << Messages.Entries[0].Text;
        }
        struct stat info {};
        // lstat looks at the folder's name itself, so a link is seen as a link and not as its
        // target.
        ASSERT_EQ(::lstat(real.c_str(), &info), 0);
        // A folderAfter of 0 means the settings folder must still be a link.
        if (c.folderAfter == 0) {
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        } else {
            EXPECT_EQ(info.st_mode & 07777, c.folderAfter) << std::oct << (info.st_mode & 07777);
            EXPECT_EQ(info.st_uid, c.folderOwner);
        }
        if (c.linkedAfter != 0) {
            // The mode of the folder a link leads to and of the file in it; stat follows the link.
            EXPECT_EQ(ModeOf(real), c.linkedAfter) << std::oct << ModeOf(real);
            EXPECT_EQ(ModeOf(real / "Veltrane.xml"), c.fileAfter) << std::oct << ModeOf(real / "Veltrane.xml");
        }
        // With no file there beforehand, there is nothing to compare inside the folder.
        if (!hadFile)
            continue;
        std::vector<std::string> names;
        // Listed as root, since the user's identity has been taken back by now.
        for (const fs::directory_entry& entry : fs::directory_iterator(real))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (c.movedAside) {
            EXPECT_EQ(names, (std::vector<std::string>{"Veltrane.xml", "Veltrane.xml.unreadable-20261214-031500"}));
            EXPECT_EQ(ReadBytes(real / "Veltrane.xml.unreadable-20261214-031500"), stored);
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"Veltrane.xml"});
            if (!c.storedRead) {
                // A file that the window refused to read is also never overwritten.
                EXPECT_EQ(ReadBytes(real / "Veltrane.xml"), stored) << "the file that was not read stays as it was";
            }
        }
    }
}


// The settings file, where the links from the user's settings folder end, is the
// user's own. Another member's file at the end of the user's own link into a group's
// share, or a second name of root's file that the group may write, is handled as a
// file someone put in the settings folder: one box says whose it is and where the name
// went (the name is moved aside; a link is renamed, never followed), and the window
// runs on its defaults. The member's application is never listed, and what the
// window saves goes to a new file of the user's, not into theirs. The user's own file
// in the share, through the user's own link or with a second name of theirs, is used
// as before, also by root with the user's HOME.
TEST_F(MainViewTest, ASettingsFileThatIsNotTheUsersIsMovedAsideAndTheDefaultsUsed)
{
    // Root is needed to give files to other users and to act as nobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files of other users need root (chown, seteuid)";
    namespace fs = std::filesystem;
    constexpr uid_t nobody = TAsNobody::Nobody;
    constexpr uid_t member = 40001;
    Seams().Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(3, 15, 0)); };
    // Settings that list one application named name, so the first application shown tells which
    // file was read.
    const auto app = [](const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Configuration><Applications><Count>1</Count><App0Name>" +
               name + "</App0Name><App0ExecPath>touch /tmp/" + name + "</App0ExecPath></Applications></Configuration>\n";
    };
    const auto give = [](const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
        if (::lchown(path.c_str(), uid, gid) != 0 || (!fs::is_symlink(path) && ::chmod(path.c_str(), mode) != 0))
            throw std::system_error(errno, std::generic_category(), path.string());
    };
    // Writes bytes to file and gives it uid, the group nobody and mode.
    const auto put = [&](const fs::path& file, const std::string& bytes, uid_t uid, mode_t mode) {
        std::ofstream(file, std::ios::binary) << bytes;
        give(file, uid, nobody, mode);
    };
    struct Case
    {
        std::string name;
        bool asNobody;   // else root with nobody's HOME
        // Fills the settings folder (not made yet) with a group's share (root:nogroup 2770)
        // beside the home; gives the file where the links end.
        std::function<fs::path(const fs::path& folder, const fs::path& share)> setup;
        std::string app;   // the application the window lists first, "" for the defaults (refused)
    };
    // nobody's own private settings folder.
    const auto ownFolder = [&](const fs::path& folder) {
        fs::create_directory(folder);
        give(folder, nobody, nobody, 0700);
    };
    // The user's own link to a file in the share with the application appName, that
    // owner keeps with mode.
    const auto linkToShare = [&](const std::string& appName, uid_t owner, mode_t mode) {
        // The name, owner and mode are captured by value. The link is nobody's and leads to
        // share/n.xml, whose owner is the given one; the returned path is where the link ends.
        return [&, appName, owner, mode](const fs::path& folder, const fs::path& share) {
            ownFolder(folder);
            put(share / "n.xml", app(appName), owner, mode);
            fs::create_symlink(share / "n.xml", folder / "Veltrane.xml");
            give(folder / "Veltrane.xml", nobody, nobody, 0);
            return share / "n.xml";
        };
    };
    // The user's own file with a second name of theirs (a backup made with hard links).
    const auto ownWithBackup = [&](const fs::path& folder, const fs::path&) {
        ownFolder(folder);
        put(folder / "Veltrane.xml", app("Mine"), nobody, 0600);
        fs::create_hard_link(folder / "Veltrane.xml", folder.parent_path() / "backup.xml");
        return folder / "Veltrane.xml";
    };
    const Case cases[] = {
        {"the user's link to another member's file in the share", true, linkToShare("Theirs", member, 0644), ""},
        {"a second name of root's file that the group may write", true,
         [&](const fs::path& folder, const fs::path& share) {
             // The settings folder is nobody's own link to nobody's share/u, but the file in it is
             // a second name of root's team.xml, which the group may write.
             fs::create_directory(share / "u");
             give(share / "u", nobody, nobody, 02770);
             fs::create_directory_symlink(share / "u", folder);
             give(folder, nobody, nobody, 0);
             // root's file, mode 0660, so members of the group may change it.
             put(share / "team.xml", app("Theirs"), 0, 0660);
             fs::create_hard_link(share / "team.xml", share / "u/Veltrane.xml");
             return share / "team.xml";
         },
         ""},
        // Neighbours: as before.
        {"the user's own link to their own file in the share", true, linkToShare("Mine", nobody, 0600), "Mine"},
        {"the user's own file with a second name", true,
         ownWithBackup,
         "Mine"},
        {"root with the user's HOME, the user's file with a second name", false,
         ownWithBackup,
         "Mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages.Entries.clear();
        const TestSupport::TTempDir temp("veltrane-home-");
        ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
        const fs::path home = temp.Path() / "home";
        const fs::path share = temp.Path() / "share";
        // A private home of nobody's beside the share, as every case needs it.
        fs::create_directories(home / ".config/Tervane");
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane"})
            give(p, nobody, nobody, 0700);
        fs::create_directory(share);
        give(share, 0, nobody, 02770);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        // Returns the file where the links end; that file's bytes must survive a refusal.
        const fs::path end = c.setup(folder, share);
        // Read as root before the start, to show afterwards that the file was not changed.
        const std::string before = ReadBytes(end);
        const std::string shown = (folder / "Veltrane.xml").string();
        const std::string aside = shown + ".unreadable-20261214-031500";
        // Whether the settings name itself is a link, so the kind of the moved-aside name can be
        // checked.
        const bool linked = fs::is_symlink(folder / "Veltrane.xml");
        {
            const THomeAt at(home.string());
            std::optional<TAsNobody> asNobody;
            if (c.asNobody) {
                asNobody.emplace();
                ASSERT_TRUE(asNobody->Active) << std::strerror(errno);
            }
            auto view = Open();
            // A refused file gives one box, moved aside, and the four default applications.
            if (c.app.empty()) {
                EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"Cannot open file \"" + shown +
                                                                     "\". It belongs to another user\n\n"
                                                                     "It was moved aside as \"" + aside + "\"."});
                EXPECT_EQ(MainData().Apps.Count(), 4u);
            } else {
                EXPECT_EQ(Messages.Texts(), std::vector<std::string>{});
                EXPECT_EQ(MainData().Apps.Count(), 1u);
            }
            // The first application listed comes from the file when it is accepted, and from the
            // defaults when it is not.
            EXPECT_EQ(MainData().Apps.Count() > 0 ? MainData().Apps[0].Name : "",
                      c.app.empty() ? "As Web (HTTP)" : c.app);
            Messages.Entries.clear();
            view.reset();
        }
        // In every case the close shows no box.
        EXPECT_EQ(Messages.Texts(), std::vector<std::string>{});
        struct stat info {};
        if (c.app.empty()) {
            EXPECT_EQ(ReadBytes(end), before) << "the member's file is neither read nor changed";
            ASSERT_EQ(::lstat(aside.c_str(), &info), 0);
            // The moved-aside name is of the same kind as the settings name was, a link stays a
            // link, so the name was renamed and not followed.
            EXPECT_EQ(S_ISLNK(info.st_mode), linked) << "the name was moved, not what it leads to";
            ASSERT_EQ(::lstat(shown.c_str(), &info), 0);
            // At the close a new regular file of nobody's, mode 0600, takes the usual name; it
            // holds the defaults and none of the member's settings.
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_uid, nobody);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(ReadBytes(shown).find("Theirs"), std::string::npos);
            EXPECT_NE(ReadBytes(shown).find("<Width>1027</Width>"), std::string::npos) << "saved at the close";
        } else {
            EXPECT_FALSE(fs::exists(aside));
            // An accepted link stays a link, and the close writes through it into the file it
            // leads to.
            EXPECT_EQ(fs::is_symlink(shown), linked);
            const std::string saved = ReadBytes(end);
            EXPECT_NE(saved.find("<App0Name>Mine</App0Name>"), std::string::npos) << saved;
            EXPECT_NE(saved.find("<Width>1027</Width>"), std::string::npos) << "saved through at the close";
            ASSERT_EQ(::stat(shown.c_str(), &info), 0);
            // The file reached through the name still belongs to nobody after the save.
            EXPECT_EQ(info.st_uid, nobody);
        }
    }
}

} // namespace
