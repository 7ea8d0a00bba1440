/*
 * Tests for TfmDeviceManager, the window over MainData().Devices. Each test starts and ends with
 * an empty device list, adds devices with AddDevice, drives the buttons and the header, and checks
 * both the stored list (Names) and the grid's model (Column); this shows that sorting and deletion
 * change the stored order and not only the view. Editor and discovery dialogs are answered through
 * WhenModal and Seams().Discovery, and confirmations through TMessageLog.
 */
#include "FUI.DeviceManager.h"

#include "Common.MainData.h"
#include "FUI.Actions.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.DeviceEdit.h"
#include "QtTestSupport.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace FuiTest;

namespace {

class DeviceManager : public testing::Test
{
protected:
    void SetUp() override { MainData().Devices.Clear(); }
    void TearDown() override { MainData().Devices.Clear(); }

    // Builds a device with a switch host and the "public" community and adds it to
    // MainData().Devices; tests use the returned reference to adjust credentials before the window
    // is made.
    static TDeviceItem& AddDevice(const std::string& name, const std::string& switchHost,
                                  const std::string& routerHost = {})
    {
        auto device = std::make_unique<TDeviceItem>();
        device->Name = name;
        device->SwitchAuth.HostName = switchHost;
        device->SwitchAuth.Community = "public";
        device->RouterAuth.HostName = routerHost;
        return MainData().Devices.Add(std::move(device));
    }

    // Names in stored order, which the header clicks rearrange.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto& device : MainData().Devices)
            names.push_back(device->Name);
        return names;
    }

    // Reads the displayed text of one model column, row by row.
    static std::vector<std::string> Column(const TfmDeviceManager& manager, int column)
    {
        std::vector<std::string> cells;
        const QAbstractItemModel* model = manager.gdDevices->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells.push_back(model->index(row, column).data().toString().toStdString());
        return cells;
    }

    // Clicks the middle of a column's header section. sectionViewportPosition takes the logical
    // index and returns where the section is shown now, so after a moveSection the click still
    // lands on that column.
    static void ClickHeader(TfmDeviceManager& manager, int column)
    {
        QHeaderView* header = manager.gdDevices->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Lives for the whole of each test; DiscoveredDevicesAreAddedAsSwitches replaces
    // Seams().Discovery while it does.
    TSeamsOverride FRestore;
};

} // namespace

// With nothing selected only Add and Discover are enabled, and selecting row 0 enables the rest;
// column 1 is the switch host name, as its header says.
TEST_F(DeviceManager, EditCloneAndDeleteNeedASelectedRow)
{
    AddDevice("Core", "10.0.0.2");
    TfmDeviceManager manager(nullptr);
    manager.show();
    const auto enabled = [&] {
        return std::vector<bool>{manager.btAdd->isEnabled(), manager.btEdit->isEnabled(), manager.btDelete->isEnabled(),
                                 manager.btClone->isEnabled(), manager.btDiscover->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, true}));
    manager.gdDevices->selectRow(0);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(Column(manager, 1), std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(manager.gdDevices->model()->headerData(1, Qt::Horizontal).toString(), "Switch host name");
}

// Cancel in the editor adds nothing, and OK adds what the editor holds; a new editor starts with
// an empty name.
TEST_F(DeviceManager, AddAppendsOnOkAndNothingOnCancel)
{
    TfmDeviceManager manager(nullptr);
    manager.show();
    WhenModal<TfmDeviceEdit>([](TfmDeviceEdit& editor) { editor.btCancel->click(); });
    manager.btAdd->click();
    EXPECT_TRUE(Names().empty());

    WhenModal<TfmDeviceEdit>([](TfmDeviceEdit& editor) {
        EXPECT_EQ(editor.edDeviceName->text(), "");
        editor.edDeviceName->setText("Edge");
        editor.fmSwitchInfo->SetHostName("10.0.9.2");
        editor.fmSwitchInfo->SetCommunity("public");
        editor.btOK->click();
    });
    manager.btAdd->click();
    EXPECT_EQ(Names(), std::vector<std::string>{"Edge"});
    EXPECT_EQ(MainData().Devices[0].SwitchAuth.HostName, "10.0.9.2");
    EXPECT_EQ(Column(manager, 0), std::vector<std::string>{"Edge"});
}

// Cancel adds nothing. OK adds a second item named "Copy of " plus the original name, with its own
// Guid and with the switch and router credentials copied as the editor showed them.
TEST_F(DeviceManager, CloneProposesACopyWithItsOwnIdentity)
{
    TDeviceItem& core = AddDevice("Core", "10.0.0.2", "10.0.0.1");
    core.SwitchAuth.Version = snmpV3;
    core.SwitchAuth.UserName = "shaaes";
    core.SwitchAuth.AuthPass = "authpass1";
    core.RouterAuth.Community = "routers";
    TfmDeviceManager manager(nullptr);
    manager.show();
    manager.gdDevices->selectRow(0);

    WhenModal<TfmDeviceEdit>([](TfmDeviceEdit& editor) { editor.btCancel->click(); });
    manager.btClone->click();
    EXPECT_EQ(Names(), std::vector<std::string>{"Core"});

    WhenModal<TfmDeviceEdit>([](TfmDeviceEdit& editor) {
        EXPECT_EQ(editor.edDeviceName->text(), "Copy of Core");
        EXPECT_EQ(editor.fmSwitchInfo->GetUserName(), "shaaes");
        EXPECT_EQ(editor.fmRouterInfo->GetHostName(), "10.0.0.1");
        editor.btOK->click();
    });
    manager.btClone->click();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Core", "Copy of Core"}));
    const TDeviceItem& copy = MainData().Devices[1];
    EXPECT_NE(copy.Guid(), MainData().Devices[0].Guid());
    EXPECT_EQ(copy.SwitchAuth.Version, snmpV3);
    EXPECT_EQ(copy.SwitchAuth.AuthPass, "authpass1");
    EXPECT_EQ(copy.RouterAuth.Community, "routers");
}

// The log answers Cancel to the first confirmation, so the first delete keeps both devices; after
// the answer is switched to Ok, the second delete removes the selected "Edge". Both questions
// carry the same text.
TEST_F(DeviceManager, DeleteAsksFirst)
{
    AddDevice("Core", "10.0.0.2");
    AddDevice("Edge", "10.0.9.2");
    TMessageLog messages(QMessageBox::Cancel);
    TfmDeviceManager manager(nullptr);
    manager.show();
    manager.gdDevices->selectRow(1);
    manager.btDelete->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Core", "Edge"}));

    messages.Answer(QMessageBox::Ok);
    manager.btDelete->click();
    EXPECT_EQ(Names(), std::vector<std::string>{"Core"});
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"OK to delete selected item(s)?",
                                                          "OK to delete selected item(s)?"}));
    EXPECT_EQ(messages.Entries[0].Type, TMsgDlgType::mtConfirmation);
    // Nothing is selected afterwards, so nothing more can be deleted by accident.
    EXPECT_EQ(manager.SelectedRow(), -1);
    EXPECT_FALSE(manager.btDelete->isEnabled());
    EXPECT_EQ(Column(manager, 0), std::vector<std::string>{"Core"});
}

TEST_F(DeviceManager, HeaderClicksSortTheStoredListAlternatingWithOneCounter)
{
    AddDevice("beta", "10.0.0.3", "gw-b");
    AddDevice("alpha", "10.0.0.20", "gw-c");
    AddDevice("gamma", "10.0.0.1", "gw-a");
    TfmDeviceManager manager(nullptr);
    manager.resize(640, 480);
    manager.show();

    struct Step { int column; std::vector<std::string> order; };
    const Step steps[] = {
        {0, {"alpha", "beta", "gamma"}},   // first click: ascending
        {1, {"beta", "alpha", "gamma"}},   // second click, another column: descending (text order)
        {1, {"gamma", "alpha", "beta"}},   // ascending again
        {2, {"alpha", "beta", "gamma"}},   // descending by router host
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.column);
        ClickHeader(manager, step.column);
        EXPECT_EQ(Names(), step.order);
        EXPECT_EQ(Column(manager, 0), step.order);
    }
    EXPECT_EQ(manager.HeaderClicks, 4);

    // A column moved by the user still sorts by what it shows.
    manager.gdDevices->horizontalHeader()->moveSection(0, 2);
    ClickHeader(manager, 0);   // "Name", now the last column
    // The fifth click is odd, so the order is ascending by name.
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// Discovery is asked for multiple selection. Each returned entry becomes a device named by its
// list text, with the entry's credentials as its switch and the router left unconfigured. A
// discovery that returns false adds nothing, even though it filled the list.
TEST_F(DeviceManager, DiscoveredDevicesAreAddedAsSwitches)
{
    AddDevice("Core", "10.0.0.2");
    bool single = true;
    Seams().Discovery = [&](bool singleSelection, TDiscoveryList& list, QWidget*) {
        single = singleSelection;
        for (const char* host : {"10.0.5.7", "10.0.5.9"}) {
            auto auth = std::make_unique<TSNMPAuthInfo>();
            auth->HostName = host;
            auth->Community = "korvid";
            auth->Version = snmpV1;
            list.Add(std::string("sim-") + host + " Simulated switch", std::move(auth));
        }
        return true;
    };
    TfmDeviceManager manager(nullptr);
    manager.show();
    manager.btDiscover->click();
    EXPECT_FALSE(single);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Core", "sim-10.0.5.7 Simulated switch",
                                                 "sim-10.0.5.9 Simulated switch"}));
    // Index 2 is the second discovered host, after the existing "Core".
    const TDeviceItem& found = MainData().Devices[2];
    EXPECT_EQ(found.SwitchAuth.HostName, "10.0.5.9");
    EXPECT_EQ(found.SwitchAuth.Community, "korvid");
    EXPECT_EQ(found.SwitchAuth.Version, snmpV1);
    EXPECT_FALSE(found.RouterAuth.GetConfigured());
    EXPECT_EQ(Column(manager, 0).size(), 3u);

    Seams().Discovery = [](bool, TDiscoveryList& list, QWidget*) {
        list.Add("ignored", std::make_unique<TSNMPAuthInfo>());
        return false;   // cancelled
    };
    manager.btDiscover->click();
    EXPECT_EQ(Names().size(), 3u);
}
