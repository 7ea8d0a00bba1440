// The connection test against the simulated agents: one that answers and one
// address where nothing listens.
#include "FUI.DeviceEdit.h"

#include "Common.SNMPInfo.h"
#include "FUI.AuthInfoFrame.h"
#include "PeerAgents.h"
#include "QtTestSupport.h"

#include <QPushButton>

using namespace FuiTest;
using namespace Peers;

TEST(DeviceEditPeer, ConnectionTestAgainstAnAgentAndAgainstSilence)
{
    TMessageLog messages;
    std::string switchName = "-";
    std::string routerName = "-";
    int shown = 0;
    QStringList noData;
    // Replaces the result window with a recorder that keeps the switch and router names and the
    // lines for devices that gave nothing.
    Seams().ShowDeviceInfo = [&](QWidget*, const TSNMPBasicDeviceInfo* sw, const TSNMPBasicDeviceInfo* router, bool,
                                 const QStringList& lines) {
        ++shown;
        switchName = sw ? sw->Name.GetAsString() : "-";
        routerName = router ? router->Name.GetAsString() : "-";
        noData = lines;
    };

    TfmDeviceEdit editor(nullptr);
    editor.show();
    // The switch points at the simulated agent, using SNMPv2c and its community; the router points
    // at the address where nothing listens.
    editor.fmSwitchInfo->SetHostName(PEER_SWITCH_ADDR);
    editor.fmSwitchInfo->SetVersion(snmpV2c);
    editor.fmSwitchInfo->SetCommunity(PEER_COMMUNITY);
    editor.fmRouterInfo->SetHostName(PEER_SILENT_ADDR);
    editor.fmRouterInfo->SetCommunity(PEER_COMMUNITY);
    editor.btTestConnection->click();
    // One answering device is enough to open the result window, and the silent router appears as a
    // line in it rather than as an error box.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(switchName, "sim-stack48");
    EXPECT_EQ(routerName, "-");
    const std::string silent = PEER_SILENT_ADDR;
    EXPECT_EQ(noData, QStringList{QString::fromStdString("No data from router " + silent + ": no answer")});
    EXPECT_TRUE(messages.Entries.empty());

    // With both devices silent no window opens, so shown stays 1, and the error box lists each
    // device with its reason.
    editor.fmSwitchInfo->SetHostName(PEER_SILENT_ADDR);
    editor.btTestConnection->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Unable to connect to the device\n"
                                                         "No data from switch " + silent + ": no answer\n"
                                                         "No data from router " + silent + ": no answer"});
}
