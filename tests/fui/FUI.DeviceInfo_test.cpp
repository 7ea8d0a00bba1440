/*
 * Tests for TfmDeviceInfo, the window that lists SNMP values of a switch and a router. Collectors
 * are filled by hand with Answered and AddEntity, then passed either to AddBasicDeviceInfo and
 * AddExtraDeviceInfo or to Seams().ShowDeviceInfo, which opens the window modally; WhenModal
 * catches that window. Lines reads the list items back as text plus a header flag, and Basic and
 * Join build the expected list so that each case spells out the whole layout. The DeviceInfoApps
 * fixture clears MainData().Apps and swaps the process starter for a recorder around each test, so
 * menu entries can be triggered without launching anything.
 */
#include "FUI.DeviceInfo.h"

#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "QtTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

using namespace FuiTest;

namespace {

// Sets the kind together with the data; Answered uses this for the four text values, while the
// uptime is set apart as time ticks.
void SetText(TSNMPValue& value, const std::string& text)
{
    value.Kind = svkOctetString;
    value.Data = text;
}

// A collector as it is after a successful run.
template <class T>
std::unique_ptr<T> Answered(const std::string& host, const std::string& name, const std::string& location = "lab")
{
    // Fills the five values every test expects, with the host and community in AuthInfo and
    // Success set; T is either collector type, since both are used with it. The uptime traces to
    // the expected "Uptime: 1d 1h 1m 1s": 9006100 hundredths are 90061 s, that is 86400 + 3600 +
    // 60 + 1.
    auto info = std::make_unique<T>();
    info->AuthInfo.HostName = host;
    info->AuthInfo.Community = "public";
    info->Success = true;
    SetText(info->Descr, name + " descr");
    SetText(info->Name, name);
    SetText(info->Location, location);
    SetText(info->Contact, "noc@example.net");
    info->UpTime.Kind = svkTimeTicks;
    info->UpTime.Data = "9006100";   // 1d 1h 1m 1s in hundredths
    return info;
}

void AddEntity(TSNMPExtraDeviceInfo& info, std::uint8_t physicalClass, const std::string& name)
{
    // Appends one physical entity; entries keep the order of the calls. The serial is "FOC" plus
    // the name's last character, so "Stack 1" gets "FOC1", while "Stack 2" gets an empty one to
    // show that an empty serial still yields its "Serial #: " line.
    auto item = std::make_unique<TSNMPExtraDeviceInfo::TentPhysicalItem>();
    item->PhysicalClass = physicalClass;
    item->PhysicalName = name;
    item->SerialNum = name == "Stack 2" ? "" : "FOC" + name.substr(name.size() - 1);
    item->MfgName = "Maker";
    item->ModelName = "WS-X";
    info.PhysicalItems.push_back(std::move(item));
}

struct TLine
{
    std::string Text;
    // True for items that cannot be selected, which Lines takes as a section header; printed in
    // brackets so a failed comparison shows which lines are headers.
    bool Header;
    friend bool operator==(const TLine&, const TLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TLine& line)
    {
        return out << (line.Header ? "[" : "") << line.Text << (line.Header ? "]" : "");
    }
};

// Reads every item of lbDeviceInfo in order; the header flag comes from the missing
// ItemIsSelectable flag, not from the text.
std::vector<TLine> Lines(const TfmDeviceInfo& window)
{
    std::vector<TLine> lines;
    for (int i = 0; i < window.lbDeviceInfo->count(); ++i) {
        const QListWidgetItem* item = window.lbDeviceInfo->item(i);
        lines.push_back({item->text().toStdString(), !(item->flags() & Qt::ItemIsSelectable)});
    }
    return lines;
}

// The five lines expected from AddBasicDeviceInfo for a device made by Answered with the same name
// and location, in the order the tests expect them.
std::vector<TLine> Basic(const std::string& name, const std::string& location = "lab")
{
    return {{"Description: " + name + " descr", false},
            {"Name: " + name, false},
            {"Uptime: 1d 1h 1m 1s", false},
            {"Location: " + location, false},
            {"Contact: noc@example.net", false}};
}

// Concatenates the parts in order, so a case can be written as headers and blocks of lines.
std::vector<TLine> Join(std::initializer_list<std::vector<TLine>> parts)
{
    std::vector<TLine> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The two section headers; in every expected list each appears once per device added, ahead of
// that device's lines.
const TLine SwitchHeader{"Switch info", true};
const TLine RouterHeader{"Router info", true};

// The applications the menus offer, restored afterwards; the programs they would
// start are recorded instead.
class DeviceInfoApps : public testing::Test
{
protected:
    // Starts every test with no applications and with a starter that only appends each argv to
    // Started, so menu entries can run without a process being launched.
    void SetUp() override
    {
        MainData().Apps.Clear();
        SetProcessStarter([this](const std::vector<std::string>& argv) { Started.push_back(argv); });
    }
    // Hands back an empty starter and clears the applications again, so later tests see neither.
    void TearDown() override
    {
        SetProcessStarter({});
        MainData().Apps.Clear();
    }

    std::vector<std::vector<std::string>> Started;
};

} // namespace

// Each case adds the switch (false) and then the router (true) as asked, both basic and extra
// info, and compares the whole list. The switch's three entities give eight chassis lines: the two
// entries of class 3 give four each, the class 9 entry gives none. An empty router location still
// gives a "Location: " line.
TEST(DeviceInfo, LayoutOfTheLines)
{
    struct Case
    {
        const char* Name;
        bool Switch;
        bool Router;
        bool Chassis;               // entities of the switch: two chassis around a module
        std::string RouterLocation;
        std::vector<TLine> Expected;
    };
    const std::vector<TLine> chassis = {{"Part name: Stack 1", false}, {"Serial #: FOC1", false},
                                        {"Vendor: Maker", false},      {"Model name: WS-X", false},
                                        {"Part name: Stack 2", false}, {"Serial #: ", false},
                                        {"Vendor: Maker", false},      {"Model name: WS-X", false}};
    const Case cases[] = {
        {"both, each header once", true, true, false, "lab", Join({{SwitchHeader}, Basic("sw1"), {RouterHeader}, Basic("gw1")})},
        {"an empty value still has its line", true, true, false, "",
         Join({{SwitchHeader}, Basic("sw1"), {RouterHeader}, Basic("gw1", "")})},
        {"only the router", false, true, false, "lab", Join({{RouterHeader}, Basic("gw1")})},
        {"chassis lines follow the switch's basic lines, modules add none", true, true, true, "lab",
         Join({{SwitchHeader}, Basic("sw1"), chassis, {RouterHeader}, Basic("gw1")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh window per case, so no lines carry over from the previous case.
        TfmDeviceInfo window(nullptr);
        auto sw = Answered<TSNMPExtraDeviceInfo>("10.0.0.2", "sw1");
        if (c.Chassis) {
            AddEntity(*sw, 3, "Stack 1");
            AddEntity(*sw, 9, "Module 1");
            AddEntity(*sw, 3, "Stack 2");
        }
        // The router's extended collector found no chassis at all.
        auto router = Answered<TSNMPExtraDeviceInfo>("10.0.0.1", "gw1", c.RouterLocation);
        if (c.Switch) {
            window.AddBasicDeviceInfo(false, *sw);
            window.AddExtraDeviceInfo(false, *sw);
        }
        if (c.Router) {
            window.AddBasicDeviceInfo(true, *router);
            window.AddExtraDeviceInfo(true, *router);
        }
        EXPECT_EQ(Lines(window), c.Expected);
    }
}

// The description's "\r\n" and "\n" each become one space, so it fits one list item, and markup
// stays literal in the item text. The count of 6 is the switch header plus the five basic lines,
// which puts the description at item 1 and the name at item 2.
TEST(DeviceInfo, DeviceTextsAreOneLineOfPlainText)
{
    TfmDeviceInfo window(nullptr);
    auto sw = Answered<TSNMPBasicDeviceInfo>("sw", "<b>sw</b>");
    SetText(sw->Descr, "IOS Software, Version 15.2\r\nTechnical Support: <a href=x>here</a>\nCompiled Mon");
    window.AddBasicDeviceInfo(false, *sw);
    ASSERT_EQ(window.lbDeviceInfo->count(), 6);
    EXPECT_EQ(window.lbDeviceInfo->item(1)->text().toStdString(),
              "Description: IOS Software, Version 15.2 Technical Support: <a href=x>here</a> Compiled Mon");
    EXPECT_EQ(window.lbDeviceInfo->item(2)->text().toStdString(), "Name: <b>sw</b>");
    // The tool tip, which would read markup, gets the text escaped.
    EXPECT_TRUE(window.lbDeviceInfo->item(2)->toolTip().contains("&lt;b&gt;sw&lt;/b&gt;"));
}

// Each open button is enabled only for a device added with a non-empty host; an empty host or a
// device never added leaves it disabled.
TEST(DeviceInfo, ButtonsFollowTheHostsOfTheDevicesAdded)
{
    struct Case
    {
        const char* Name;
        const char* SwitchHost;   // nullptr: the switch's values are never added
        const char* RouterHost;
        bool SwitchEnabled;
        bool RouterEnabled;
    };
    const Case cases[] = {
        {"both hosts", "10.0.0.2", "10.0.0.1", true, true},
        {"router without a host", "10.0.0.2", "", true, false},
        // A device that gave nothing has no host to run an application for.
        {"switch never added", nullptr, "10.0.0.1", false, true},
        {"nothing added", nullptr, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TfmDeviceInfo window(nullptr);
        if (c.SwitchHost)
            window.AddBasicDeviceInfo(false, *Answered<TSNMPBasicDeviceInfo>(c.SwitchHost, "sw"));
        if (c.RouterHost)
            window.AddBasicDeviceInfo(true, *Answered<TSNMPBasicDeviceInfo>(c.RouterHost, "gw"));
        EXPECT_EQ(window.btOpenSwitch->isEnabled(), c.SwitchEnabled);
        EXPECT_EQ(window.btOpenRouter->isEnabled(), c.RouterEnabled);
    }
}

TEST(DeviceInfo, TheSeamOpensTheWindowModallyWithChassisOnlyWhenAsked)
{
    auto sw = Answered<TSNMPExtraDeviceInfo>("10.0.0.2", "sw1");
    AddEntity(*sw, 3, "Stack 1");
    auto router = Answered<TSNMPExtraDeviceInfo>("10.0.0.1", "gw1");
    AddEntity(*router, 3, "Chassis 9");
    for (const bool withChassis : {false, true}) {
        SCOPED_TRACE(withChassis);
        std::vector<TLine> shown;
        QString title;
        WhenModal<TfmDeviceInfo>([&](TfmDeviceInfo& window) {
            shown = Lines(window);
            title = window.windowTitle();
            window.close();
        });
        Seams().ShowDeviceInfo(nullptr, sw.get(), router.get(), withChassis, {});
        EXPECT_EQ(title, "Device Info");
        EXPECT_EQ(shown.size(), withChassis ? 20U : 12U);
        if (withChassis) {
            EXPECT_EQ(shown[6].Text, "Part name: Stack 1");
            EXPECT_EQ(shown[16].Text, "Part name: Chassis 9");
        }
    }
}

// A device that was asked and gave nothing is named above what the other one
// answered, in the console's words and as plain text; with none the line is not there.
TEST(DeviceInfo, TheDevicesThatGaveNothingAreNamedAboveTheValues)
{
    auto router = Answered<TSNMPBasicDeviceInfo>("10.0.0.1", "gw1");
    struct Case
    {
        const char* Name;
        QStringList NoData;
    };
    const Case cases[] = {
        {"both answered", {}},
        {"the switch gave nothing", {"No data from switch <b>sw</b>: no answer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TLine> shown;
        // Starts true, so the "both answered" case proves that the label is hidden and not just
        // left unset.
        bool noDataShown = true;
        QString noDataText;
        Qt::TextFormat format = Qt::AutoText;
        bool above = false;
        WhenModal<TfmDeviceInfo>([&](TfmDeviceInfo& window) {
            shown = Lines(window);
            noDataShown = window.lbNoData->isVisible();
            noDataText = window.lbNoData->text();
            format = window.lbNoData->textFormat();
            // True only when the label's bottom edge lies above the list's top edge, so the two do
            // not overlap.
            above = window.lbNoData->geometry().bottom() < window.lbDeviceInfo->geometry().top();
            window.close();
        });
        // With a null switch only the router's lines appear, whatever the no-data texts say; the
        // texts are joined with newlines into the label.
        Seams().ShowDeviceInfo(nullptr, nullptr, router.get(), false, c.NoData);
        EXPECT_EQ(shown, Join({{RouterHeader}, Basic("gw1")}));
        EXPECT_EQ(noDataShown, !c.NoData.isEmpty());
        if (!c.NoData.isEmpty()) {
            EXPECT_EQ(noDataText, c.NoData.join('\n'));
            EXPECT_EQ(format, Qt::PlainText);
            EXPECT_TRUE(above);
        }
    }
}

TEST_F(DeviceInfoApps, WithoutApplicationsTheMenuIsEmpty)
{
    TfmDeviceInfo window(nullptr);
    EXPECT_TRUE(window.pmApplications->actions().isEmpty());
}

TEST_F(DeviceInfoApps, TheMenuRunsTheApplicationForTheDeviceItWasOpenedFor)
{
    // Each command's "%0" is replaced by the host of the device the menu was opened for, as the
    // recorded argv shows.
    MainData().Apps.Add("Web & more", "http://%0/status", 0);
    MainData().Apps.Add("Ping", "ping -c 3 %0", 0);
    TMessageLog messages;
    TfmDeviceInfo window(nullptr);
    window.AddBasicDeviceInfo(false, *Answered<TSNMPBasicDeviceInfo>("sw1.example.net", "sw"));
    window.AddBasicDeviceInfo(true, *Answered<TSNMPBasicDeviceInfo>("fe80::1%eth0", "gw"));
    window.show();

    const QList<QAction*> entries = window.pmApplications->actions();
    ASSERT_EQ(entries.size(), 2);
    // The ampersand is doubled so that the menu shows it instead of taking it as a shortcut
    // marker.
    EXPECT_EQ(entries[0]->text(), "Web && more");   // shown as "Web & more"

    // Opening the menu from a button ties it to that button's device, and the popup is hidden
    // after each trigger so the next click opens it again. The ping command runs through /bin/sh
    // -c with the switch's host, and the URL goes to xdg-open with the router's link-local
    // address, its %eth0 kept.
    window.btOpenSwitch->click();
    entries[1]->trigger();
    window.pmApplications->hide();
    window.btOpenRouter->click();
    entries[0]->trigger();
    window.pmApplications->hide();

    const std::vector<std::vector<std::string>> expected = {
        {"/bin/sh", "-c", "ping -c 3 sw1.example.net"},
        {"xdg-open", "http://fe80::1%eth0/status"},
    };
    EXPECT_EQ(Started, expected);
    // An empty log means both hosts were accepted.
    EXPECT_TRUE(messages.Entries.empty());
}

// A host containing ";" and a space is rejected before anything starts: Started stays empty, and
// one error message names the whole host.
TEST_F(DeviceInfoApps, AHostThatIsNoHostNameRunsNothing)
{
    MainData().Apps.Add("Ping", "ping -c 3 %0", 0);
    TMessageLog messages;
    TfmDeviceInfo window(nullptr);
    window.AddBasicDeviceInfo(false, *Answered<TSNMPBasicDeviceInfo>("sw1;touch /tmp/owned", "sw"));
    window.show();
    window.btOpenSwitch->click();
    window.pmApplications->actions()[0]->trigger();
    window.pmApplications->hide();

    EXPECT_TRUE(Started.empty());
    ASSERT_EQ(messages.Entries.size(), 1U);
    EXPECT_EQ(messages.Entries[0].Type, TMsgDlgType::mtError);
    EXPECT_NE(messages.Entries[0].Text.find("sw1;touch /tmp/owned"), std::string::npos);
}
