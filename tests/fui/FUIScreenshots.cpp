// Writes a PNG of each window, filled with sample data, for a person to look
// at: scripts/screenshots.sh runs it under Xvfb on the real xcb platform.
//   FUIScreenshots OUTDIR [NAME...]   (no names: every window)
// A new window is one more entry in Shots().

#include "Common.HWDB.h"
#include "Common.MainData.h"
#include "Common.Reporting.h"
#include "Common.SNMPInfo.h"
#include "FUI.About.h"
#include "FUI.Actions.h"
#include "FUI.AddComment.h"
#include "FUI.Application.h"
#include "FUI.ApplicationEdit.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.DeviceEdit.h"
#include "FUI.DeviceInfo.h"
#include "FUI.DeviceManager.h"
#include "FUI.Discovery.h"
#include "FUI.Expander.h"
#include "FUI.HWDB.h"
#include "FUI.MainView.Grid.h"
#include "FUI.MainView.Run.h"
#include "FUI.MainView.h"
#include "FUI.NetworkScanning.h"
#include "FUI.SaveFormat.h"
#include "FUI.Seams.h"
#include "FUI.Settings.h"
#include "FakeIfList.h"


#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

struct TShot
{
    const char* Name;
    // Builds the window, ready to show.
    std::function<std::unique_ptr<QWidget>()> Create;
    // The screen where the window is, with the boxes it opened over it.
    bool WithBoxes = false;
};

// Data the windows show; lives as long as the program.
TSelectedCommentList& CommentPorts()
{
    static TSelectedCommentList list = [] {
        TSelectedCommentList l;
        l.ValueType = TSelectedCommentList::vtPorts;
        l.Add("10101");
        l.Add("10102");
        l.CommentText = "Uplink to the second floor";
        return l;
    }();
    return list;
}

TSelectedCommentList& CommentMACs()
{
    static TSelectedCommentList list = [] {
        TSelectedCommentList l;
        l.ValueType = TSelectedCommentList::vtMACAddresses;
        l.Add("001122334455");
        return l;
    }();
    return list;
}

std::unique_ptr<QWidget> DeviceEditor()
{
    auto editor = std::make_unique<TfmDeviceEdit>(nullptr);
    editor->edDeviceName->setText("Core (building A)");
    TSNMPAuthInfo switchAuth;
    switchAuth.HostName = "10.0.0.2";
    switchAuth.Version = snmpV3;
    switchAuth.SecLevel = slAuthPriv;
    switchAuth.EncType = etSHA1AES;
    switchAuth.UserName = "netops";
    switchAuth.AuthPass = "authpass1";
    switchAuth.DataPass = "privpass1";
    editor->fmSwitchInfo->SetAuthInfo(switchAuth);
    TSNMPAuthInfo routerAuth;
    routerAuth.HostName = "10.0.0.1";
    routerAuth.Version = snmpV2c;
    routerAuth.Community = "public";
    editor->fmRouterInfo->SetAuthInfo(routerAuth);
    return editor;
}

std::unique_ptr<QWidget> DeviceManager()
{
    struct TSample { const char* Name; const char* Switch; const char* Router; };
    const TSample samples[] = {
        {"Core (building A)", "10.0.0.2", "10.0.0.1"},
        {"Edge switch, second floor east wing", "edge-2e.example.net", ""},
        {"Lab", "192.168.77.250", "192.168.77.1"},
        {"Warehouse", "fe80::21b:21ff:fe3a:7c01", "10.8.0.1"},
    };
    MainData().Devices.Clear();
    for (const TSample& sample : samples) {
        auto device = std::make_unique<TDeviceItem>();
        device->Name = sample.Name;
        device->SwitchAuth.HostName = sample.Switch;
        device->RouterAuth.HostName = sample.Router;
        MainData().Devices.Add(std::move(device));
    }
    auto manager = std::make_unique<TfmDeviceManager>(nullptr);
    manager->gdDevices->selectRow(1);
    return manager;
}

// Sample devices of the discovery picture, answering ping and SNMPv2c or v1.
struct TDiscoverySample
{
    const char* Address;
    const char* Name;
    const char* Descr;
    TSNMPVersion Version;
};
const TDiscoverySample DiscoverySamples[] = {
    {"192.168.77.1", "gw-lab", "Router OS 7.12 (stable)", snmpV2c},
    {"192.168.77.2", "core-sw1", "Gigabit Ethernet switch, 48 ports, software 15.2(7)E4", snmpV2c},
    {"192.168.77.40", "", "Printer, network interface 3.1", snmpV1},
    {"192.168.77.250", "edge-2e.example.net", "", snmpV2c},
};

const TDiscoverySample* FindDiscoverySample(const std::string& address)
{
    for (const TDiscoverySample& sample : DiscoverySamples)
        if (address == sample.Address)
            return &sample;
    return nullptr;
}

class TSamplePing : public TCustomPing
{
public:
    TPingResult SendEcho(const TIPAddr& ipAddr, std::uint32_t, std::uint8_t, std::uint32_t& rtt,
                         TIPAddr& source) override
    {
        rtt = 1;
        source = ipAddr;
        return FindDiscoverySample(ipAddr.GetAsString()) ? prSuccess : prNone;
    }
};

class TSampleDeviceInfo : public TSNMPBasicDeviceInfo
{
public:
    bool GetSimpleValue(std::string_view oid, TSNMPValue& value) override
    {
        const TDiscoverySample* sample = FindDiscoverySample(AuthInfo.HostName);
        if (!sample || sample->Version != AuthInfo.Version)
            return false;
        value.OID = std::string(oid);
        value.Kind = oid == "1.3.6.1.2.1.1.3.0" ? svkTimeTicks : svkOctetString;
        value.Data = oid == "1.3.6.1.2.1.1.3.0"   ? "9006100"
                     : oid == "1.3.6.1.2.1.1.1.0" ? sample->Descr
                     : oid == "1.3.6.1.2.1.1.5.0" ? sample->Name
                                                  : "";
        return true;
    }
};

// Discovery at the end of a scan of a /24 in multiple selection: the bar full and
// done, four devices listed, two of them ticked, one selected.
std::unique_ptr<QWidget> Discovery()
{
    // The local ranges of a sample machine, not of the one that draws the picture,
    // and sample devices instead of the network.
    TSeamsOverride restore;
    Seams().NewIfList = [] {
        return std::make_unique<TFakeIfList>(std::vector<TFakeIfList::TAddr>{
            {"eth0", "192.168.77.20", "255.255.255.0"}, {"wg0", "10.20.0.5", "255.255.0.0"}});
    };
    Seams().NewPing = [] { return std::unique_ptr<TCustomPing>(std::make_unique<TSamplePing>()); };
    Seams().NewBasicDeviceInfo = [] {
        return std::unique_ptr<TSNMPBasicDeviceInfo>(std::make_unique<TSampleDeviceInfo>());
    };
    auto dialog = std::make_unique<TfmDiscovery>(nullptr);
    dialog->SetEditMode(true);
    dialog->acScanNow->Execute();
    const QDeadlineTimer deadline(10000);
    while (dialog->ScanState() != TfmDiscovery::ssIdle && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // In one order, whichever device answered first.
    dialog->lvOutput->sortItems();
    const auto item = [&](const char* address) {
        const QList<QListWidgetItem*> found = dialog->lvOutput->findItems(address, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    };
    for (const char* ticked : {"192.168.77.2", "192.168.77.250"})
        if (QListWidgetItem* found = item(ticked))
            found->setCheckState(Qt::Checked);
    if (QListWidgetItem* found = item("192.168.77.1"))
        dialog->lvOutput->setCurrentItem(found);
    return dialog;
}

// The mapping grid after a run: twelve ports of a switch with their clients,
// addresses and names, the port bands, a port comment and the quick filter's
// highlight on one address; the third row selected.
std::unique_ptr<QWidget> MappingGrid()
{
    static TMappingTree tree;
    static TMappingGridLook look;
    tree.Clear();
    TSwitchInfoList items;
    TRouterInfoList arp;
    int host = 10;
    for (int port = 1; port <= 12; ++port) {
        const int clients = port % 4 == 0 ? 0 : port % 3 + 1;
        for (int c = 0; c < std::max(clients, 1); ++c) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = 10100 + port;
            item->IfDescr = "GigabitEthernet1/0/" + std::to_string(port);
            item->IfOperStatus = clients == 0 ? 2 : 1;
            item->IfAdminStatus = 1;
            item->IfSpeed = port == 12 ? 10000000000 : 1000000000;
            item->IfAlias = port == 12 ? "uplink core" : "";
            if (clients > 0) {
                item->ClientHW = THWAddr(THWBytes{0x00, 0x1B, 0x21, 0x3A, static_cast<std::uint8_t>(port),
                                                  static_cast<std::uint8_t>(c)});
                arp.AddIfNotExists(item->ClientHW, TIPAddr("10.0.0." + std::to_string(host++)));
            }
            items.push_back(std::move(item));
        }
    }
    tree.FeedSwitchInfo(items, TGUID::Empty);
    tree.FeedRouterInfo(arp);
    for (int line = 0; line < tree.Count(); ++line)
        for (int c = 0; c < tree.Line(line).Count(); ++c)
            if (!tree.Line(line)[c].ClientIP.GetIsZero() && (line + c) % 3 != 0)
                tree.Line(line)[c].HostName = "pc-" + std::to_string(line) + "-" + std::to_string(c) + ".example.net";
    CommentList().Clear();
    CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("CORE-SW1"); };
    CommentList().SetValue("10112@CORE-SW1", "to the core");

    look.OddRowColor = 0xFFEEF3FA;
    look.HighlightColor = 0xFFFFA500;
    look.Highlight = true;
    look.FilterColumn = rcClientIP;
    look.FilterCompare = fcIs;
    look.FilterText = "10.0.0.14";
    auto grid = std::make_unique<QTableView>();
    auto* model = new TMappingGridModel(tree, grid.get());
    grid->setModel(model);
    grid->setItemDelegate(new TMappingGridDelegate(*model, look, grid.get()));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setShowGrid(false);
    grid->verticalHeader()->hide();
    SetVerGridLines(grid.get(), true);
    model->UpdateTreeState();
    for (int column : {rcClientMAC, rcClientIP, rcClientHostName, rcClientVendor})
        grid->setColumnWidth(column, column == rcClientHostName ? 170 : 140);
    for (int column : {rcDuplex, rcErrors, rcDiscards, rcVLAN, rcLLDP, rcCDP, rcAdminStatus, rcTrunkVLAN})
        grid->hideColumn(column);
    grid->setColumnWidth(rcPortName, 160);
    grid->selectRow(2);
    grid->resize(1100, 520);
    return grid;
}

// Names for some of the demo's clients; nothing is looked up on the network.
class TDemoNames : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        const std::string text = address.GetAsString();
        const std::string last = text.substr(text.rfind('.') + 1);
        if (std::stoi(last) % 4 == 3)
            return false;
        name = "pc-" + last + ".lab";
        return true;
    }
};

// Lets the window's run, which starts once it is shown, begin and end.
void WaitForRunEnd(const TfmMainView& view, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    bool started = false;
    while (!deadline.hasExpired() && !(started && view.ScanState == ssIdle)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        started = started || view.ScanState != ssIdle;
    }
}

// The main window with stored devices to choose from. With the demo's switch and
// router (VELTRANE_DEMO_SWITCH and VELTRANE_DEMO_ROUTER, connection strings; see
// scripts/screenshots.sh) it shows a run of them, a port comment and the quick
// filter's highlight; without, the window as it opens. Its settings and history
// live in a home folder of its own: a picture must never touch the user's.
std::unique_ptr<QWidget> MainWindow()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    {
        TConfigStorage storage(0, std::string());
        TDeviceList devices;
        for (const auto& [name, switchHost, routerHost] :
             {std::tuple{"Core (building A)", "10.0.0.2", "10.0.0.1"}, std::tuple{"Lab", "192.168.77.250", ""}}) {
            auto device = std::make_unique<TDeviceItem>();
            device->Name = name;
            device->SwitchAuth.HostName = switchHost;
            device->RouterAuth.HostName = routerHost;
            devices.Add(std::move(device));
        }
        devices.SaveConfig(storage.IniFile());
    }
    const std::string demoSwitch = qEnvironmentVariable("VELTRANE_DEMO_SWITCH").toStdString();
    const std::string demoRouter = qEnvironmentVariable("VELTRANE_DEMO_ROUTER").toStdString();
    if (demoSwitch.empty())
        return std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI"});

    RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TDemoNames>()); };
    auto view = std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI", "-switch", demoSwitch, "-router", demoRouter});
    view->ScanNetwork = false;
    // As a user would: a wider port name for its comment, and port bands.
    view->SetColumnWidth(scPortName, 250);
    view->OddRowColor = 0xFFEEF3FA;
    view->resize(1240, 720);
    view->show();
    // The run starts once the window is shown; wait for it to end.
    WaitForRunEnd(*view, 60000);
    const std::string host = demoSwitch.substr(0, demoSwitch.find(':'));
    CommentList().SetValue("10101@" + host, "printer room");
    view->exQuickFilter->SetExpanded(true);
    view->cmbFilterColumn->setCurrentIndex(view->cmbFilterColumn->findText(QStringLiteral("Client IP address")));
    view->cmbFilterCompare->setCurrentIndex(fcContains);
    view->edFilterValue->setText(QStringLiteral("10.0.20."));
    view->acFilterHighlight->Execute();
    view->gdMain->selectRow(4);
    return view;
}

// Runs that went wrong, without a network: a switch that does not answer, or
// one that broke a walk off while its router does not answer.
class TFailingSwitch : public TSNMPSwitchInfo
{
public:
    static inline bool Silent = false;
    void GetInfo(const std::atomic<bool>*) override
    {
        if (Silent) {
            LastFailure = sfNoAnswer;
            return;
        }
        for (int port = 1; port <= 8; ++port) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = 10100 + port;
            item->IfDescr = "GigabitEthernet1/0/" + std::to_string(port);
            item->IfOperStatus = port % 3 == 0 ? 2 : 1;
            item->ClientHW = port % 3 == 0 ? THWAddr::Zero
                                            : THWAddr(THWBytes{0x00, 0x1B, 0x21, 0x3A, 0x10, static_cast<std::uint8_t>(port)});
            Items.push_back(std::move(item));
        }
        IncompleteWalks = {"1.3.6.1.2.1.17.4.3.1 (VLAN 20)"};
    }
};

class TSilentRouter : public TSNMPRouterInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override { LastFailure = sfNoAnswer; }
};

// Message boxes as the program shows them, but left open for the picture.
void ShowBoxesOpen()
{
    Seams().MessageDlg = [](QWidget* parent, TMsgDlgType, const QString& text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton) {
        auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text, buttons,
                                    parent);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return QMessageBox::Ok;
    };
}

std::unique_ptr<QWidget> FailedRun(bool switchSilent)
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const TUISeams saved = Seams();
    TFailingSwitch::Silent = switchSilent;
    Seams().NewSwitchInfo = [] { return std::unique_ptr<TSNMPSwitchInfo>(std::make_unique<TFailingSwitch>()); };
    Seams().NewRouterInfo = [] { return std::unique_ptr<TSNMPRouterInfo>(std::make_unique<TSilentRouter>()); };
    ShowBoxesOpen();
    auto view = std::make_unique<TfmMainView>(
        TCmdLineArgs{"VantoqFUI", "-switch", "10.0.0.2:2:public", "-router", "10.0.0.1:2:public"});
    view->ScanNetwork = false;
    view->resize(1240, 520);
    view->move(0, 0);   // the whole window on the screen for its picture
    view->show();
    // The fakes answer at once: the whole run may pass between two looks.
    WaitForRunEnd(*view, 5000);
    Seams() = saved;
    return view;
}

// The window as it starts on what HOME holds, with the start's box left open.
std::unique_ptr<QWidget> StartedWithBoxesOpen()
{
    const TUISeams saved = Seams();
    ShowBoxesOpen();
    auto view = std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI"});
    view->resize(1240, 520);
    view->move(0, 0);
    Seams() = saved;
    return view;
}

// The window started with a settings folder that cannot be looked into (a link to
// itself): the start's one box, and the window on its defaults.
std::unique_ptr<QWidget> SettingsRefused()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral(".config/Tervane"));
    QFile::link(QStringLiteral("Veltrane"), home.filePath(QStringLiteral(".config/Tervane/Veltrane")));
    return StartedWithBoxesOpen();
}

// The window started with a settings folder of another user's (as root can make it):
// the box names the folder and whose it is, and the window runs on the defaults.
std::unique_ptr<QWidget> SettingsFolderOfAnotherUser()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral(".config/Tervane/Veltrane"));
    [[maybe_unused]] const int given =
        ::chown(QFile::encodeName(home.filePath(QStringLiteral(".config/Tervane/Veltrane"))).constData(), 40009, 40009);
    return StartedWithBoxesOpen();
}

// The window started on a settings file that others may write to (kept in the user's
// dotfiles, which others may search, and linked from the settings folder): its box
// names the cause and where the link went, and the window runs on the defaults.
std::unique_ptr<QWidget> SettingsMovedAside()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral(".config/Tervane/Veltrane"));
    QDir(home.path()).mkpath(QStringLiteral("dotfiles"));
    ::chmod(QFile::encodeName(home.filePath(QStringLiteral("dotfiles"))).constData(), 0755);
    QFile file(home.filePath(QStringLiteral("dotfiles/Veltrane.xml")));
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration/>\n");
    file.close();
    ::chmod(QFile::encodeName(file.fileName()).constData(), 0666);
    QFile::link(file.fileName(), home.filePath(QStringLiteral(".config/Tervane/Veltrane/Veltrane.xml")));
    return StartedWithBoxesOpen();
}

// Both devices of the demo answered; the switch is a stack of two chassis. With
// switchFailed, only the router answered, as after a wrong switch community.
std::unique_ptr<QWidget> DeviceInfo(bool switchFailed)
{
    const auto text = [](TSNMPValue& value, const char* data) {
        value.Kind = svkOctetString;
        value.Data = data;
    };
    TSNMPExtraDeviceInfo sw;
    sw.AuthInfo.HostName = "10.0.0.2";
    text(sw.Descr, "Cisco IOS Software, C2960X Software (C2960X-UNIVERSALK9-M), Version 15.2(7)E4, RELEASE "
                   "SOFTWARE (fc2)\r\nTechnical Support: http://www.example.com/techsupport");
    text(sw.Name, "core-sw1.example.net");
    text(sw.Location, "Building A, server room, rack 4");
    text(sw.Contact, "noc@example.net");
    sw.UpTime.Kind = svkTimeTicks;
    sw.UpTime.Data = "1234567800";
    for (const auto& [name, serial] : {std::pair{"Switch 1", "FOC1932X0AB"}, std::pair{"Switch 2", "FOC1932X0CD"}}) {
        auto item = std::make_unique<TSNMPExtraDeviceInfo::TentPhysicalItem>();
        item->PhysicalClass = 3;
        item->PhysicalName = name;
        item->SerialNum = serial;
        item->MfgName = "Cisco Systems, Inc.";
        item->ModelName = "WS-C2960X-48FPD-L";
        sw.PhysicalItems.push_back(std::move(item));
    }
    TSNMPBasicDeviceInfo router;
    router.AuthInfo.HostName = "10.0.0.1";
    text(router.Descr, "Linux gw1 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 x86_64");
    text(router.Name, "gw1");
    text(router.Location, "");
    text(router.Contact, "Root <root@localhost>");
    router.UpTime.Kind = svkTimeTicks;
    router.UpTime.Data = "45300";
    MainData().Apps.Clear();
    auto window = std::make_unique<TfmDeviceInfo>(nullptr);
    if (switchFailed) {
        window->AddNoDataLine(QStringLiteral("No data from switch 10.0.0.2: no answer"));
    } else {
        window->AddBasicDeviceInfo(false, sw);
        window->AddExtraDeviceInfo(false, sw);
    }
    window->AddBasicDeviceInfo(true, router);
    return window;
}

THWAddr HistoryMacOf(int n)
{
    return THWAddr(THWBytes{0x00, static_cast<std::uint8_t>(n % 3 == 0 ? 0x1B : 0x50), 0x21,
                            static_cast<std::uint8_t>(0x3A + n), static_cast<std::uint8_t>(n * 7),
                            static_cast<std::uint8_t>(n * 13)});
}

// A history of a few weeks in a home folder of its own, with comments on one
// address and one port.
void FillHistory()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    static bool filled = false;
    if (std::exchange(filled, true))
        return;
    const auto stamp = [](int hoursAgo) {
        const TDateTime seen(TDateTime::Now().Value() - std::chrono::hours(hoursAgo));
        int y, mo, d, h, mi, s;
        seen.Decode(y, mo, d, h, mi, s);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        return std::string(text);
    };
    THWDBFile db;
    db.ExecSQL("BEGIN");
    for (int n = 0; n < 40; ++n) {
        const THWAddr mac = HistoryMacOf(n);
        db.ExecSQL("INSERT INTO HWADDR VALUES('" + mac.GetAsString() + "')");
        for (int s = 0; s < (n == 4 ? 14 : 2 + n % 4); ++s) {
            const std::string port = std::to_string(n == 4 && s > 8 ? 10112 : 10101 + n % 12);
            const std::string sw = n == 4 && s > 8 ? "edge-2e.example.net" : "core-sw1.example.net";
            const std::string ip = n % 5 == 2 ? "NULL" : "'10.0.0." + std::to_string(20 + n) + "'";
            db.ExecSQL("INSERT INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) VALUES('" + mac.GetAsString() +
                       "', '" + sw + "', '" + port + "', '" + stamp(1 + s * 17 + n) + "', " + ip + ")");
        }
    }
    db.ExecSQL("COMMIT");
    CommentList().Clear();
    CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("core-sw1.example.net"); };
    CommentList().SetValue(HistoryMacOf(3).GetAsString(), "Printer, second floor");
    CommentList().SetValue(HistoryMacOf(4).GetAsString(), "Reception desk PC");
    CommentList().SetValue(HistoryMacOf(7).GetAsString(), "Access point, east wing, ceiling above the stairs");
    CommentList().SetValue("10105@core-sw1.example.net", "to room 2.14");
    CommentList().SetValue("10.0.0.24", "DHCP reservation");
}

THWAddr HistoryMac() { return HistoryMacOf(4); }

std::unique_ptr<QWidget> MacDatabase()
{
    FillHistory();
    auto window = std::make_unique<TfmHWDB>(nullptr);
    const auto& macs = window->Addresses();
    const int row = static_cast<int>(std::find(macs.begin(), macs.end(), HistoryMac()) - macs.begin());
    window->lvMac->setCurrentIndex(window->MacModel()->index(row));
    return window;
}

std::unique_ptr<QWidget> MacHistory()
{
    FillHistory();
    auto window = std::make_unique<TfmHWDB>(nullptr);
    window->PrepareFor(HistoryMac());
    return window;
}

std::unique_ptr<QWidget> About()
{
    auto about = std::make_unique<TfmAbout>(nullptr);
    about->setAttribute(Qt::WA_DeleteOnClose, false);   // the picture owns it
    return about;
}

// Preferences on the given page, with sample values and applications.
std::unique_ptr<QWidget> Preferences(int page)
{
    MainData().Apps.Clear();
    MainData().Apps.Add("Ping", "ping -c 4 %0", 0);
    MainData().Apps.Add("Trace route", "traceroute %0", 0);
    MainData().Apps.Add("Web interface", "http://%0", 0);
    MainData().Apps.Add("Remote shell (port 22, operator account)", "ssh -p 22 operator@%0", 0);
    TPreferenceValues values;
    values.HorGridLines = true;
    values.OddRowColor = 0xFFF0F8FF;
    values.EvenRowColor = 0xFFEEF3FA;   // in no list: shown by its value
    values.HighlightColor = 0xFFFFA500;
    values.MACFormatIndex = 1;
    values.DelimiterChoice = 1;
    values.Delimiter = QStringLiteral(";");
    values.EncodingIndex = 1;
    values.ScanAttempt = 2;
    auto dialog = std::make_unique<TfmSettings>(nullptr);
    dialog->SetValues(values);
    dialog->tcSettings->setCurrentIndex(page);
    if (page == 1)
        dialog->gdApps->selectRow(1);
    return dialog;
}

std::unique_ptr<QWidget> ApplicationEditor()
{
    auto editor = std::make_unique<TfmApplicationEdit>(nullptr);
    editor->edName->setText("Trace route");
    editor->edExec->setText("traceroute -n %0");
    return editor;
}

std::vector<TShot> Shots()
{
    return {
        {"main-window", MainWindow},
        {"main-window-switch-failed", [] { return FailedRun(true); }, true},
        {"main-window-warnings", [] { return FailedRun(false); }},
        {"main-window-settings-refused", SettingsRefused, true},
        {"main-window-settings-moved-aside", SettingsMovedAside, true},
        {"main-window-settings-folder-of-another-user", SettingsFolderOfAnotherUser, true},
        {"device-manager", DeviceManager},
        {"device-edit", DeviceEditor},
        {"discovery", Discovery},
        {"network-scanning", [] { return std::make_unique<TfmNetworkScanning>(nullptr, "10.1.2.3"); }},
        {"add-comment",
         [] {
             auto dialog = std::make_unique<TfmAddComment>(nullptr);
             dialog->AddCommentFor("Ports", &CommentPorts());
             dialog->AddCommentFor("MAC addresses", &CommentMACs());
             return dialog;
         }},
        {"save-format", [] { return std::make_unique<TfmSaveFormat>(nullptr); }},
        {"settings-view", [] { return Preferences(0); }},
        {"settings-applications", [] { return Preferences(1); }},
        {"settings-discovery", [] { return Preferences(2); }},
        {"application-edit", ApplicationEditor},
        {"mapping-grid", MappingGrid},
        {"device-info", [] { return DeviceInfo(false); }},
        {"device-info-partial", [] { return DeviceInfo(true); }},
        {"mac-database", MacDatabase},
        {"mac-history", MacHistory},
        {"about", About},
    };
}

bool Capture(const TShot& shot, const QString& folder)
{
    std::unique_ptr<QWidget> window = shot.Create();
    window->show();
    window->raise();
    window->activateWindow();
    if (shot.WithBoxes)
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isWindow() && child->isVisible())
                child->raise();
    // Let the window map, lay out and paint on the real platform.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    const QString path = QDir(folder).filePath(QString::fromUtf8(shot.Name) + ".png");
    QPixmap picture = window->grab();
    if (shot.WithBoxes) {
        const QRect frame = window->frameGeometry();
        picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    const bool saved = picture.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", path.toUtf8().constData(), window->width(),
                window->height());
    window->close();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareTaskPool();
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Veltrane"));
    TApplication::setApplicationDisplayName(QStringLiteral("Veltrane"));
    const QStringList args = TApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: FUIScreenshots OUTDIR [NAME...]\n");
        return 2;
    }
    QDir().mkpath(args[1]);
    const QStringList wanted = args.mid(2);
    int failures = 0;
    for (const TShot& shot : Shots())
        if (wanted.isEmpty() || wanted.contains(QString::fromUtf8(shot.Name)))
            failures += Capture(shot, args[1]) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
