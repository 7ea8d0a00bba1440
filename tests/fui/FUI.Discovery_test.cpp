/*
 * Tests for TfmDiscovery, the dialog that scans an IPv4 range for SNMP devices. The fixture points
 * the seams at fakes that share one TFakeNet: TFakePing answers echo requests for known addresses,
 * TFakeBasicInfo answers the SNMP gets of the real basic collector, and TFakeIfList supplies three
 * local networks. A scan starts through acScanNow, runs on workers, and ends when ScanState is
 * back at ssIdle, while WaitUntil pumps the event loop so that results reach the list. The fakes
 * record what was pinged and asked and count calls made on the UI thread, which the scan tests
 * expect to be zero.
 */
#include "FUI.Discovery.h"

#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "FUI.Actions.h"
#include "FUI.DeviceManager.h"
#include "FUI.QuickConnectFrame.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"
#include "FakeIfList.h"
#include "QtTestSupport.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

using namespace FuiTest;
using namespace std::chrono_literals;

namespace {

// A small network of fake devices. The fakes the seams hand out share it, so it
// lives as long as the last of them, also after the test that made it.
struct TFakeNet
{
    // Which SNMP versions a device answers, and the name and description it gives back.
    struct TDevice
    {
        bool V2c = true;
        bool V1 = true;
        std::string Name;
        std::string Descr;
    };

    // Requests with any other community fail in TFakeBasicInfo.
    std::string Community = "korvid";
    std::map<std::string, TDevice> Devices;   // by address; each answers the ping
    std::optional<TDevice> AnyDevice;         // every other address, when set
    std::set<std::string> PingOnly;           // answer the ping, no SNMP
    // Ping delay per address; addresses not listed use AnyPingDelay. A delay holds a worker, so
    // the scan stays running while a test looks at it.
    std::map<std::string, std::chrono::milliseconds> PingDelay;
    std::chrono::milliseconds AnyPingDelay{0};
    std::chrono::milliseconds QueryDelay{0};   // the first request of each query
    // Returned by CanSendEcho; false makes the dialog skip the ping and ask every address over
    // SNMP.
    bool CanPing = true;

    // Guards Pinged and Asked, which workers append to concurrently; the atomics are read without
    // it.
    std::mutex Lock;
    std::vector<std::string> Pinged;
    std::vector<std::string> Asked;   // "address vN community"
    // Off for very large scans, so that recording each address does not itself use the memory
    // being measured.
    bool RecordPings = true;
    std::atomic<int> PingsDone{0};
    std::atomic<int> QueriesDone{0};  // of the five requests of a query, the first
    // Incremented by the fakes on the UI thread, so tests can check that all network work ran on
    // workers.
    std::atomic<int> UIThreadCalls{0};

    // An exact entry wins, then AnyDevice. Null means the address has no agent, though it may
    // still answer the ping through PingOnly.
    const TDevice* Find(const std::string& address) const
    {
        const auto device = Devices.find(address);
        return device != Devices.end() ? &device->second : AnyDevice ? &*AnyDevice : nullptr;
    }

    std::vector<std::string> SortedPinged()
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<std::string> sorted = Pinged;
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return SwapIPv4(StrToIPv4(a)) < SwapIPv4(StrToIPv4(b)); });
        return sorted;
    }
    // Text order is enough here, because the entries are compared as whole strings.
    std::vector<std::string> SortedAsked()
    {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<std::string> sorted = Asked;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

class TFakePing : public TCustomPing
{
public:
    explicit TFakePing(std::shared_ptr<TFakeNet> net) : FNet(std::move(net)) {}

    // Records the address, waits its delay, then reports success when the net knows the address or
    // lists it as ping only, and prNone otherwise. The round trip is fixed at 1 and the source is
    // the target itself.
    TPingResult SendEcho(const TIPAddr& ipAddr, std::uint32_t, std::uint8_t, std::uint32_t& rtt, TIPAddr& source) override
    {
        if (IsUIThread())
            ++FNet->UIThreadCalls;
        const std::string address = ipAddr.GetAsString();
        if (FNet->RecordPings) {
            std::lock_guard<std::mutex> guard(FNet->Lock);
            FNet->Pinged.push_back(address);
        }
        const auto delay = FNet->PingDelay.count(address) ? FNet->PingDelay.at(address) : FNet->AnyPingDelay;
        std::this_thread::sleep_for(delay);
        ++FNet->PingsDone;
        rtt = 1;
        source = ipAddr;
        return FNet->Find(address) || FNet->PingOnly.count(address) ? prSuccess : prNone;
    }
    bool CanSendEcho(TAddrType) const override { return FNet->CanPing; }

private:
    std::shared_ptr<TFakeNet> FNet;
};

// The real collector over a fake agent: GetInfo and GetSuccess are the collector's own.
class TFakeBasicInfo : public TSNMPBasicDeviceInfo
{
public:
    explicit TFakeBasicInfo(std::shared_ptr<TFakeNet> net) : FNet(std::move(net)) {}

    // A query asks several OIDs, and the description OID is taken as its first, so only it logs
    // the query, waits QueryDelay and counts QueriesDone. A get fails when the address has no
    // device, when the community differs, or when the device lacks the version. The uptime OID
    // returns time ticks "4200", and any OID other than name and description returns an empty
    // string.
    bool GetSimpleValue(std::string_view oid, TSNMPValue& value) override
    {
        if (IsUIThread())
            ++FNet->UIThreadCalls;
        if (oid == "1.3.6.1.2.1.1.1.0") {   // the first of the five: one line per query
            {
                std::lock_guard<std::mutex> guard(FNet->Lock);
                FNet->Asked.push_back(AuthInfo.HostName + (AuthInfo.Version == snmpV1 ? " v1 " : " v2c ") +
                                      AuthInfo.Community);
            }
            std::this_thread::sleep_for(FNet->QueryDelay);
            ++FNet->QueriesDone;
        }
        const TFakeNet::TDevice* device = FNet->Find(AuthInfo.HostName);
        // A v1 request needs V1; any other version needs V2c.
        if (!device || AuthInfo.Community != FNet->Community || !(AuthInfo.Version == snmpV1 ? device->V1 : device->V2c))
            return false;
        value.OID = std::string(oid);
        if (oid == "1.3.6.1.2.1.1.3.0") {
            value.Data = "4200";
            value.Kind = svkTimeTicks;
            return true;
        }
        value.Kind = svkOctetString;
        value.Data = oid == "1.3.6.1.2.1.1.1.0"   ? device->Descr
                     : oid == "1.3.6.1.2.1.1.5.0" ? device->Name
                                                  : std::string();
        return true;
    }

private:
    std::shared_ptr<TFakeNet> FNet;
};

// Processes events until done() or the time is up; true when done.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct TItemView
{
    std::string Address;
    std::string Detail;
    std::string Host;
    TSNMPVersion Version;
    std::string Community;
    friend bool operator==(const TItemView&, const TItemView&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TItemView& v)
    {
        return out << v.Address << " [" << v.Detail << "] " << v.Host << " v" << int(v.Version) << " " << v.Community;
    }
};

// Sorted by address text, because workers finish in no fixed order.
std::vector<TItemView> Items(const TfmDiscovery& dialog)
{
    std::vector<TItemView> items;
    for (int i = 0; i < dialog.lvOutput->count(); ++i) {
        const auto* item = static_cast<const TDiscoveryItem*>(dialog.lvOutput->item(i));
        items.push_back({item->text().toStdString(), item->Detail(), item->AuthInfo().HostName,
                         item->AuthInfo().Version, item->AuthInfo().Community});
    }
    std::sort(items.begin(), items.end(), [](const TItemView& a, const TItemView& b) { return a.Address < b.Address; });
    return items;
}

// The second field of /proc/self/statm is the count of resident pages, multiplied here by the page
// size in KiB; e.g. 1000 pages of 4096 bytes give 4000 KiB.
long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Discovery : public testing::Test
{
protected:
    void SetUp() override
    {
        DiscoveryCommunity = DefaultDiscoveryCommunity;
        FNet = std::make_shared<TFakeNet>();
        std::shared_ptr<TFakeNet> net = FNet;
        Seams().NewPing = [net]() -> std::unique_ptr<TCustomPing> { return std::make_unique<TFakePing>(net); };
        Seams().NewBasicDeviceInfo = [net]() -> std::unique_ptr<TSNMPBasicDeviceInfo> {
            return std::make_unique<TFakeBasicInfo>(net);
        };
        Seams().NewIfList = [] {
            return std::make_unique<TFakeIfList>(std::vector<TFakeIfList::TAddr>{
                {"eth0", "192.168.1.20", "255.255.255.0"},
                {"eth0", "10.9.8.7", "255.255.255.252"},
                {"wlan0", "172.20.5.1", "255.240.0.0"},
            });
        };
    }
    // Puts the default back, so a community stored by one test does not reach the next.
    void TearDown() override { DiscoveryCommunity = DefaultDiscoveryCommunity; }

    static void SetRange(TfmDiscovery& dialog, const char* from, const char* to)
    {
        dialog.edIpLo->setText(from);
        dialog.edIpHi->setText(to);
    }
    // Starts a scan through the button and waits until it ended.
    static void Scan(TfmDiscovery& dialog)
    {
        // Execute returns false when the action is disabled, which fails the test before any
        // waiting.
        ASSERT_TRUE(dialog.acScanNow->Execute());
        ASSERT_TRUE(WaitUntil([&] { return dialog.ScanState() == TfmDiscovery::ssIdle; }));
    }

    std::shared_ptr<TFakeNet> FNet;
    // Held through each test, alongside the seams set in SetUp.
    TSeamsOverride FRestore;
};

} // namespace

// The combo lists one range per interface address, in interface order, and preselects the first;
// cmbIPInfoChange copies the chosen range into the two fields. Mark All/None stays disabled while
// the list is empty.
TEST_F(Discovery, OpensWithTheLocalRangesAndTheStoredCommunity)
{
    DiscoveryCommunity = "site-ro";
    TfmDiscovery dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Device Discovery");
    ASSERT_EQ(dialog.cmbIPInfo->count(), 3);
    EXPECT_EQ(dialog.cmbIPInfo->itemText(0), "192.168.1.0 - 192.168.1.255");
    EXPECT_EQ(dialog.cmbIPInfo->itemText(1), "10.9.8.4 - 10.9.8.7");
    EXPECT_EQ(dialog.cmbIPInfo->itemText(2), "172.16.0.0 - 172.31.255.255");
    EXPECT_EQ(dialog.PairList().size(), 3u);
    EXPECT_EQ(dialog.edIpLo->text(), "192.168.1.0");
    EXPECT_EQ(dialog.edIpHi->text(), "192.168.1.255");
    EXPECT_EQ(dialog.edCommString->text(), "site-ro");
    EXPECT_TRUE(dialog.acScanNow->isEnabled());
    EXPECT_FALSE(dialog.acMarkAllNone->isEnabled());

    dialog.cmbIPInfo->setCurrentIndex(2);
    dialog.cmbIPInfoChange();
    EXPECT_EQ(dialog.edIpLo->text(), "172.16.0.0");
    EXPECT_EQ(dialog.edIpHi->text(), "172.31.255.255");
}

// With no interface addresses nothing is filled in, so Scan Now stays disabled until a range is
// typed.
TEST_F(Discovery, WithoutLocalNetworkTheRangeIsLeftToTheUser)
{
    Seams().NewIfList = [] { return std::make_unique<TFakeIfList>(std::vector<TFakeIfList::TAddr>{}); };
    TfmDiscovery dialog(nullptr);
    EXPECT_EQ(dialog.cmbIPInfo->count(), 0);
    EXPECT_TRUE(dialog.edIpLo->text().isEmpty());
    EXPECT_TRUE(dialog.edIpHi->text().isEmpty());
    EXPECT_FALSE(dialog.acScanNow->isEnabled());
}

// Both ends must be four-part IPv4 addresses, each part at most 255, neither end zero, the low end
// not above the high end, and the community non-empty; blanks around an address are ignored. One
// dialog runs every case, so each case sets all three fields.
TEST_F(Discovery, ScanNowNeedsARangeAndACommunity)
{
    struct TCase { const char* From; const char* To; const char* Community; bool Enabled; };
    const TCase cases[] = {
        {"10.0.0.1", "10.0.0.1", "korvid", true},      // one address
        {"10.0.0.1", "10.0.1.0", "korvid", true},
        {" 10.0.0.1", "10.0.0.9 ", "korvid", true},    // blanks around the address do not matter
        {"10.0.0.9", "10.0.0.1", "korvid", false},     // reversed
        {"0.0.0.0", "10.0.0.1", "korvid", false},      // a zero end
        {"10.0.0.1", "0.0.0.0", "korvid", false},
        {"10.0.0", "10.0.0.9", "korvid", false},
        {"10.0.0.1", "10.0.0.256", "korvid", false},
        {"", "10.0.0.9", "korvid", false},
        {"host.example", "10.0.0.9", "korvid", false},
        {"::1", "::2", "korvid", false},
        {"10.0.0.1", "10.0.0.9", "", false},
    };
    TfmDiscovery dialog(nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " - " + c.To + " / " + c.Community);
        SetRange(dialog, c.From, c.To);
        dialog.edCommString->setText(c.Community);
        EXPECT_EQ(dialog.acScanNow->isEnabled(), c.Enabled);
        EXPECT_EQ(dialog.btScanNow->isEnabled(), c.Enabled);
        // A start forced past the disabled action does nothing.
        if (!c.Enabled) {
            dialog.acScanNowExecute();
            EXPECT_EQ(dialog.ScanState(), TfmDiscovery::ssIdle);
        }
    }
    // None of the cases, enabled or forced, pinged anything.
    EXPECT_TRUE(FNet->SortedPinged().empty());
}

// A one-address range gives a count of one and exactly one ping.
TEST_F(Discovery, ScansEveryAddressOfTheRangeOnce)
{
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.1.2.3", "10.1.2.3");
    Scan(dialog);
    EXPECT_EQ(dialog.ScanCount(), 1u);
    EXPECT_EQ(FNet->SortedPinged(), std::vector<std::string>{"10.1.2.3"});

    // The first local range: a /24, network and broadcast address included.
    FNet->Pinged.clear();
    dialog.cmbIPInfo->setCurrentIndex(0);
    dialog.cmbIPInfoChange();
    Scan(dialog);
    EXPECT_EQ(dialog.ScanCount(), 256u);
    std::vector<std::string> expected;
    for (int i = 0; i < 256; ++i)
        expected.push_back("192.168.1." + std::to_string(i));
    EXPECT_EQ(FNet->SortedPinged(), expected);

    // Across an octet boundary.
    FNet->Pinged.clear();
    SetRange(dialog, "10.0.0.254", "10.0.1.1");
    Scan(dialog);
    EXPECT_EQ(FNet->SortedPinged(), (std::vector<std::string>{"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}));
    // Every ping and query ran off the UI thread.
    EXPECT_EQ(FNet->UIThreadCalls, 0);
    // Ended normally: the bar is full and says so, and Scan Now is enabled again.
    EXPECT_EQ(dialog.pbProgress->value(), dialog.pbProgress->maximum());
    EXPECT_TRUE(dialog.acScanNow->isEnabled());
}

// Only .2 to .7 answer the ping, so .1, .8 and .9 are never asked. v2c is tried first and v1 only
// after v2c failed, so .3 is listed with v1. .6 answers neither version and .7 only the ping, so
// each is asked twice and not listed. The detail is name and description joined by " / ", or
// whichever of them is non-empty.
TEST_F(Discovery, ListsTheDevicesThatAnswerWithTheCredentialsThatWorked)
{
    FNet->Devices["10.0.0.2"] = {true, true, "core-sw", "Switch OS 12.2"};
    FNet->Devices["10.0.0.3"] = {false, true, "old-hub", "v1 only"};
    FNet->Devices["10.0.0.4"] = {true, true, "", "no name here"};
    FNet->Devices["10.0.0.5"] = {true, true, "no-descr", ""};
    FNet->Devices["10.0.0.6"] = {false, false, "mute", "answers no SNMP"};
    FNet->PingOnly.insert("10.0.0.7");
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.0.0.1", "10.0.0.9");
    Scan(dialog);

    const std::vector<TItemView> expected{
        {"10.0.0.2", "core-sw / Switch OS 12.2", "10.0.0.2", snmpV2c, "korvid"},
        {"10.0.0.3", "old-hub / v1 only", "10.0.0.3", snmpV1, "korvid"},
        {"10.0.0.4", "no name here", "10.0.0.4", snmpV2c, "korvid"},
        {"10.0.0.5", "no-descr", "10.0.0.5", snmpV2c, "korvid"},
    };
    EXPECT_EQ(Items(dialog), expected);
    // Only addresses that answered the ping are asked; v1 only after v2c failed.
    EXPECT_EQ(FNet->SortedAsked(),
              (std::vector<std::string>{"10.0.0.2 v2c korvid", "10.0.0.3 v1 korvid", "10.0.0.3 v2c korvid",
                                        "10.0.0.4 v2c korvid", "10.0.0.5 v2c korvid", "10.0.0.6 v1 korvid",
                                        "10.0.0.6 v2c korvid", "10.0.0.7 v1 korvid", "10.0.0.7 v2c korvid"}));
    EXPECT_EQ(FNet->UIThreadCalls, 0);
    EXPECT_TRUE(dialog.acMarkAllNone->isEnabled());
}

// The first scan, with the default community, finds nothing; the second, with the net's community,
// lists the device with that community. After the dialog is destroyed, DiscoveryCommunity holds
// the community last scanned with and not the one typed afterwards, and the next dialog offers it.
TEST_F(Discovery, TheCommunityScannedWithIsKeptAndUsed)
{
    FNet->Community = "lab-ro";
    FNet->Devices["10.0.0.2"] = {true, true, "lab", "lab switch"};
    {
        TfmDiscovery dialog(nullptr);
        SetRange(dialog, "10.0.0.2", "10.0.0.2");
        EXPECT_EQ(dialog.edCommString->text(), "korvid");
        Scan(dialog);
        EXPECT_TRUE(Items(dialog).empty());
        dialog.edCommString->setText("lab-ro");
        Scan(dialog);
        ASSERT_EQ(Items(dialog).size(), 1u);
        EXPECT_EQ(Items(dialog)[0].Community, "lab-ro");
        // Typed but not scanned with: not kept.
        dialog.edCommString->setText("never-used");
    }
    EXPECT_EQ(DiscoveryCommunity, "lab-ro");
    TfmDiscovery next(nullptr);
    EXPECT_EQ(next.edCommString->text(), "lab-ro");
}

// The ini file is named after the process id, so runs in parallel do not share it. The value lives
// under section "Discovery", key "Community", and loading from an empty file gives the default.
TEST_F(Discovery, CommunitySettingRoundTrip)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("discovery-" + std::to_string(getpid()) + ".ini");
    {
        TIniFile ini(file.string());
        LoadDiscoveryCommunity(ini);
        EXPECT_EQ(DiscoveryCommunity, "korvid");   // nothing stored yet
        DiscoveryCommunity = "site-ro";
        SaveDiscoveryCommunity(ini);
    }
    DiscoveryCommunity.clear();
    {
        TIniFile ini(file.string());
        EXPECT_EQ(ini.ReadString("Discovery", "Community", ""), "site-ro");
        LoadDiscoveryCommunity(ini);
    }
    EXPECT_EQ(DiscoveryCommunity, "site-ro");
    std::filesystem::remove(file);
}

TEST_F(Discovery, WithoutPingEveryAddressIsAskedOverSNMP)
{
    FNet->CanPing = false;
    FNet->Devices["10.0.0.2"] = {true, true, "quiet", "drops ICMP"};
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.0.0.1", "10.0.0.3");
    Scan(dialog);
    EXPECT_EQ(Items(dialog), (std::vector<TItemView>{{"10.0.0.2", "quiet / drops ICMP", "10.0.0.2", snmpV2c, "korvid"}}));
    EXPECT_TRUE(FNet->SortedPinged().empty());
    EXPECT_EQ(FNet->SortedAsked(),
              (std::vector<std::string>{"10.0.0.1 v1 korvid", "10.0.0.1 v2c korvid", "10.0.0.2 v2c korvid",
                                        "10.0.0.3 v1 korvid", "10.0.0.3 v2c korvid"}));
}

// Results are cleared when a scan starts, so only the second range's device remains.
TEST_F(Discovery, ASecondScanReplacesTheFirstResults)
{
    FNet->Devices["10.0.0.2"] = {true, true, "a", "first"};
    FNet->Devices["10.0.1.2"] = {true, true, "b", "second"};
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.0.0.1", "10.0.0.3");
    Scan(dialog);
    ASSERT_EQ(Items(dialog).size(), 1u);
    SetRange(dialog, "10.0.1.1", "10.0.1.3");
    Scan(dialog);
    ASSERT_EQ(Items(dialog).size(), 1u);
    EXPECT_EQ(Items(dialog)[0].Address, "10.0.1.2");
}

// The 500 ms ping of .2 keeps the scan running after .1 was listed. Execute on the disabled action
// returns false, and the forced start leaves the list and state as they were; two pings in total
// confirm that nothing restarted.
TEST_F(Discovery, ScanNowIsDisabledWhileScanning)
{
    FNet->Devices["10.0.0.1"] = {true, true, "first", "answers at once"};
    FNet->PingDelay["10.0.0.2"] = 500ms;
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.0.0.1", "10.0.0.2");
    ASSERT_TRUE(dialog.acScanNow->Execute());
    EXPECT_EQ(dialog.ScanState(), TfmDiscovery::ssScanning);
    EXPECT_FALSE(dialog.acScanNow->isEnabled());
    EXPECT_FALSE(dialog.acScanNow->Execute());
    // Forced past the action, a second start neither starts nor clears anything.
    ASSERT_TRUE(WaitUntil([&] { return dialog.lvOutput->count() == 1; }));
    dialog.acScanNowExecute();
    EXPECT_EQ(dialog.lvOutput->count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return dialog.ScanState() == TfmDiscovery::ssIdle; }));
    EXPECT_TRUE(dialog.acScanNow->isEnabled());
    EXPECT_EQ(FNet->SortedPinged().size(), 2u);
}

// Return in the community field runs the scan instead of the dialog's default button, so the
// dialog stays open with result 0, meaning not accepted.
TEST_F(Discovery, ReturnInAScanFieldStartsTheScanNotOK)
{
    FNet->Devices["10.0.0.2"] = {true, true, "sw", "x"};
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "10.0.0.2", "10.0.0.2");
    dialog.show();
    QTest::keyClick(dialog.edCommString, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return dialog.lvOutput->count() == 1 && dialog.ScanState() == TfmDiscovery::ssIdle; }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

// Ping delays of 40 ms × i finish the ten addresses one by one, from 40 ms to 400 ms, so the bar
// takes several values on the way. Each value must be at most ScanDone, the count of addresses
// finished.
TEST_F(Discovery, ProgressShowsAPercentageOfTheRange)
{
    TfmDiscovery dialog(nullptr);
    // Short ranges move the bar by one per address, as the addresses are done.
    SetRange(dialog, "10.0.0.1", "10.0.0.10");
    for (int i = 1; i <= 10; ++i)
        FNet->PingDelay["10.0.0." + std::to_string(i)] = std::chrono::milliseconds(40 * i);
    ASSERT_TRUE(dialog.acScanNow->Execute());
    EXPECT_EQ(dialog.pbProgress->maximum(), 10);
    EXPECT_EQ(dialog.pbProgress->text(), "0%");
    std::set<int> seen;
    bool behind = false;   // a value ahead of the addresses done
    ASSERT_TRUE(WaitUntil([&] {
        const int value = dialog.pbProgress->value();
        seen.insert(value);
        behind = behind || value > static_cast<int>(dialog.ScanDone());
        return dialog.ScanState() == TfmDiscovery::ssIdle;
    }));
    EXPECT_FALSE(behind);
    EXPECT_GE(seen.size(), 4u) << "the bar moved along the way, not at the end only";
    // The end: full, with the word, until the next scan starts.
    EXPECT_EQ(dialog.pbProgress->value(), 10);
    EXPECT_EQ(dialog.pbProgress->text(), "100% \u00B7 done");
    // Long ones in a thousand steps at most.
    FNet->AnyPingDelay = 0ms;
    SetRange(dialog, "10.0.0.0", "10.0.255.255");
    ASSERT_TRUE(dialog.acScanNow->Execute());
    EXPECT_EQ(dialog.pbProgress->text(), "0%");
    ASSERT_TRUE(WaitUntil([&] { return dialog.ScanState() == TfmDiscovery::ssIdle; }));
    // 65536 addresses exceed a thousand steps, so the bar's maximum is capped at 1000.
    EXPECT_EQ(dialog.pbProgress->maximum(), 1000);
    EXPECT_EQ(dialog.pbProgress->value(), 1000);
    EXPECT_EQ(dialog.ScanDone(), 65536u);
}

// Each click alternates between ticking all and clearing all, and the first click ticks all even
// though one item is already ticked. IsChecked is true with one tick and false with none.
TEST_F(Discovery, MarkAllNoneAlternates)
{
    TfmDiscovery dialog(nullptr);
    dialog.SetEditMode(true);
    EXPECT_FALSE(dialog.acMarkAllNone->isEnabled());
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        dialog.AddItem(address, "d", std::make_unique<TSNMPAuthInfo>());
    EXPECT_TRUE(dialog.acMarkAllNone->isEnabled());
    EXPECT_EQ(dialog.btMarkAllNone->text(), "Mark All/None");
    const auto states = [&] {
        std::string s;
        for (int i = 0; i < dialog.lvOutput->count(); ++i)
            s += dialog.lvOutput->item(i)->checkState() == Qt::Checked ? 'x' : '-';
        return s;
    };
    dialog.lvOutput->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(states(), "-x-");
    EXPECT_TRUE(dialog.IsChecked());
    QTest::mouseClick(dialog.btMarkAllNone, Qt::LeftButton);
    EXPECT_EQ(states(), "xxx");
    QTest::mouseClick(dialog.btMarkAllNone, Qt::LeftButton);
    EXPECT_EQ(states(), "---");
    EXPECT_FALSE(dialog.IsChecked());
    QTest::mouseClick(dialog.btMarkAllNone, Qt::LeftButton);
    EXPECT_EQ(states(), "xxx");
}

// In multiple selection a click anywhere on a row ticks it, and a click on the
// box itself still ticks it once; in single selection a click only selects.
TEST_F(Discovery, AClickOnARowTicksItInMultipleSelection)
{
    // In single mode items have no check state at all, so the check-state data is invalid rather
    // than unchecked.
    for (const bool multiple : {true, false}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        TfmDiscovery dialog(nullptr);
        dialog.SetEditMode(multiple);
        for (const char* address : {"10.0.0.1", "10.0.0.2"})
            dialog.AddItem(address, "core-sw / Switch OS", std::make_unique<TSNMPAuthInfo>());
        dialog.show();
        QWidget* viewport = dialog.lvOutput->viewport();
        const auto state = [&](int row) { return dialog.lvOutput->item(row)->data(Qt::CheckStateRole); };
        const QRect row0 = dialog.lvOutput->visualItemRect(dialog.lvOutput->item(0));
        const QPoint onText(row0.center().x(), row0.center().y());

        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onText);
        EXPECT_TRUE(dialog.lvOutput->item(0)->isSelected());
        if (!multiple) {
            EXPECT_FALSE(state(0).isValid());
            continue;
        }
        EXPECT_EQ(state(0), Qt::Checked);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onText);
        EXPECT_EQ(state(0), Qt::Unchecked);
        // A right click is no tick.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, onText);
        EXPECT_EQ(state(0), Qt::Unchecked);

        // Finds row 1's check box the way the style lays it out, so the click lands on the box
        // rather than on the text.
        QStyleOptionViewItem option;
        option.initFrom(dialog.lvOutput);
        option.rect = dialog.lvOutput->visualItemRect(dialog.lvOutput->item(1));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = dialog.lvOutput->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option,
                                                                   dialog.lvOutput);
        ASSERT_TRUE(option.rect.contains(box.center()));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, box.center());
        EXPECT_EQ(state(1), Qt::Checked);
        // Row 0 is left as it was: the click on row 1's box ticks only that row, and only once.
        EXPECT_EQ(state(0), Qt::Unchecked);
    }
}

// A double-click on a row, on its text or on its box, toggles it once, and the
// next click toggles it back. A window system delivers a double-click as press,
// release, double-click, release; whether the view hands the last release on to
// the delegate depends on the Qt version, so both ways are tried.
TEST_F(Discovery, ADoubleClickOnARowTogglesItOnce)
{
    TfmDiscovery dialog(nullptr);
    dialog.SetEditMode(true);
    dialog.AddItem("10.0.0.1", "core-sw / Switch OS", std::make_unique<TSNMPAuthInfo>());
    dialog.show();
    QWidget* viewport = dialog.lvOutput->viewport();
    QListWidgetItem* item = dialog.lvOutput->item(0);
    QStyleOptionViewItem option;
    option.initFrom(dialog.lvOutput);
    option.rect = dialog.lvOutput->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        dialog.lvOutput->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, dialog.lvOutput);
    ASSERT_TRUE(option.rect.contains(box.center()));

    // Sends one mouse event straight to the item delegate at the given point, bypassing the view;
    // a release carries no held buttons.
    const auto toDelegate = [&](QEvent::Type type, QPoint where) {
        QMouseEvent event(type, where, viewport->mapToGlobal(where), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        dialog.lvOutput->itemDelegate()->editorEvent(&event, dialog.lvOutput->model(), option,
                                                     dialog.lvOutput->model()->index(0, 0));
    };
    struct TDelivery
    {
        const char* Name;
        std::function<void(QPoint)> Send;
    };
    const TDelivery deliveries[] = {
        {"through the view",
         [&](QPoint where) {
             QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, where);
             QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, where);
             QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, where);
             QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, where);
         }},
        {"every event to the delegate",
         [&](QPoint where) {
             for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
                 toDelegate(type, where);
         }},
    };
    const std::pair<const char*, QPoint> places[] = {{"on the text", option.rect.center()},
                                                     {"on the box", box.center()}};
    // Every delivery, place and starting state must end toggled once, and one more plain click
    // must then restore the starting state.
    for (const TDelivery& delivery : deliveries)
        for (const auto& [place, where] : places)
            for (const Qt::CheckState before : {Qt::Unchecked, Qt::Checked}) {
                SCOPED_TRACE(std::string(delivery.Name) + ", " + place + (before == Qt::Checked ? ", ticked" : ""));
                item->setCheckState(before);
                delivery.Send(where);
                EXPECT_NE(item->checkState(), before);
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, where);
                EXPECT_EQ(item->checkState(), before);
            }
}

// OK with nothing chosen shows one message and leaves the dialog unaccepted; Mark All/None and the
// check boxes exist only in multiple mode. In single mode selecting an item is enough, while in
// multiple mode the item must also be ticked.
TEST_F(Discovery, OKNeedsAChoiceInEitherMode)
{
    for (const bool multiple : {true, false}) {
        SCOPED_TRACE(multiple ? "multiple" : "single");
        TMessageLog messages;
        TfmDiscovery dialog(nullptr);
        dialog.SetEditMode(multiple);
        EXPECT_EQ(dialog.btMarkAllNone->isVisibleTo(&dialog), multiple);
        TDiscoveryItem* item = dialog.AddItem("10.0.0.2", "sw", std::make_unique<TSNMPAuthInfo>());
        EXPECT_EQ((item->flags() & Qt::ItemIsUserCheckable) != 0, multiple);
        dialog.btOKClick();
        const std::string expected = multiple ? "Incorrect input: at least one device must be ticked"
                                              : "Incorrect input: a device must be selected";
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{expected});
        EXPECT_EQ(dialog.result(), 0);
        // In multiple mode a selected but unticked item is no choice either.
        item->setSelected(true);
        if (multiple) {
            dialog.btOKClick();
            EXPECT_EQ(messages.Texts().size(), 2u);
            item->setCheckState(Qt::Checked);
        }
        dialog.btOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

// Single mode returns the selected item. Multiple mode returns the ticked items in list order,
// although .3 was ticked first, and leaves out .2, which is selected but not ticked. Each entry
// carries its detail as its string and the credentials it was added with, so .3 keeps v1.
TEST_F(Discovery, InvokeHandsBackTheChosenDevices)
{
    struct TCase { bool Single; std::vector<std::string> Expected; };
    const TCase cases[] = {
        {true, {"b / second"}},
        {false, {"a / first", "c / third"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Single ? "single" : "multiple");
        WhenModal<TfmDiscovery>([&c](TfmDiscovery& dialog) {
            EXPECT_EQ(dialog.EditMode(), !c.Single);
            int n = 0;
            for (const char* detail : {"a / first", "b / second", "c / third"}) {
                const std::string host = "10.0.0." + std::to_string(++n);
                auto auth = std::make_unique<TSNMPAuthInfo>();
                auth->HostName = host;
                auth->Community = "korvid";
                auth->Version = n == 3 ? snmpV1 : snmpV2c;
                dialog.AddItem(host, detail, std::move(auth));
            }
            if (c.Single) {
                dialog.lvOutput->item(1)->setSelected(true);
            } else {
                dialog.lvOutput->item(2)->setCheckState(Qt::Checked);
                dialog.lvOutput->item(0)->setCheckState(Qt::Checked);
                dialog.lvOutput->item(1)->setSelected(true);
            }
            dialog.btOK->click();
        });
        TDiscoveryList list;
        ASSERT_TRUE(TfmDiscovery::Invoke(c.Single, list, nullptr));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            names.push_back(list.Strings(i));
            EXPECT_EQ(list.GetAuthInfo(i).HostName, i == 0 && c.Single ? "10.0.0.2" : (i == 0 ? "10.0.0.1" : "10.0.0.3"));
            EXPECT_EQ(list.GetAuthInfo(i).Community, "korvid");
        }
        EXPECT_EQ(names, c.Expected);
        if (!c.Single) {
            EXPECT_EQ(list.GetAuthInfo(1).Version, snmpV1);
        }
    }

    // Cancel returns false and adds nothing, even with an item selected.
    WhenModal<TfmDiscovery>([](TfmDiscovery& dialog) {
        dialog.AddItem("10.0.0.1", "x", std::make_unique<TSNMPAuthInfo>());
        dialog.lvOutput->item(0)->setSelected(true);
        dialog.btCancel->click();
    });
    TDiscoveryList list;
    EXPECT_FALSE(TfmDiscovery::Invoke(true, list, nullptr));
    EXPECT_EQ(list.Count(), 0u);
}

// The workers are still busy when the dialog goes: closing waits about a second,
// and what they find afterwards never reaches the dialog (ASan would see it).
TEST_F(Discovery, CancelDuringAScanReturnsWithinASecondAndLateWorkStaysAway)
{
    // Every address is a device, so each pinged address gets queried. The range .0.1 to .3.255
    // holds 1023 addresses, and waiting for ten asked queries puts workers inside QueryDelay when
    // Cancel is clicked. QueriesDone still at 0 when Invoke returns shows that the close waited
    // for no query to finish.
    FNet->AnyDevice = TFakeNet::TDevice{true, true, "late", "found after the close"};
    // Far longer than the close may wait: a close that waited for the work would show.
    FNet->QueryDelay = 6000ms;
    std::chrono::steady_clock::time_point closed;
    WhenModal<TfmDiscovery>([&](TfmDiscovery& dialog) {
        SetRange(dialog, "10.0.0.1", "10.0.3.255");
        ASSERT_TRUE(dialog.acScanNow->Execute());
        ASSERT_TRUE(WaitUntil([&] { return FNet->SortedAsked().size() >= 10; }));
        closed = std::chrono::steady_clock::now();
        dialog.btCancel->click();
    });
    TDiscoveryList list;
    EXPECT_FALSE(TfmDiscovery::Invoke(false, list, nullptr));
    // The close waits for the busy workers at most about a second (the margin is
    // for a loaded machine); how much less it waited depends on the machine.
    const auto took = std::chrono::steady_clock::now() - closed;
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(FNet->QueriesDone.load(), 0);
    // Let the late work get its answers, with the dialog gone.
    ASSERT_TRUE(WaitUntil([&] { return FNet->QueriesDone.load() == static_cast<int>(FNet->SortedAsked().size()); }));
    // Another 300 ms of events lets any late result arrive while the dialog is gone.
    WaitUntil([] { return false; }, 300);
    // No address was started after the close.
    const std::size_t pinged = FNet->SortedPinged().size();
    // Fewer than all 1023 addresses were pinged, and the count does not grow over another 200 ms.
    EXPECT_LT(pinged, 1023u);
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(FNet->SortedPinged().size(), pinged);
    EXPECT_EQ(FNet->UIThreadCalls, 0);
}

// The ping of .2 takes 3 s, so OK is pressed with .1 listed and the scan still running. Invoke
// must return in under 2.5 s with only the ticked early device; the test then waits for both
// pings, so the late worker ends within this test.
TEST_F(Discovery, OKDuringAScanKeepsWhatWasFound)
{
    FNet->Devices["10.0.0.1"] = {true, true, "early", "answers at once"};
    FNet->Devices["10.0.0.2"] = {true, true, "late", "answers after the close"};
    FNet->PingDelay["10.0.0.2"] = 3000ms;
    WhenModal<TfmDiscovery>([&](TfmDiscovery& dialog) {
        SetRange(dialog, "10.0.0.1", "10.0.0.2");
        ASSERT_TRUE(dialog.acScanNow->Execute());
        ASSERT_TRUE(WaitUntil([&] { return dialog.lvOutput->count() == 1; }));
        EXPECT_EQ(dialog.ScanState(), TfmDiscovery::ssScanning);
        dialog.lvOutput->item(0)->setCheckState(Qt::Checked);
        dialog.btOK->click();
    });
    TDiscoveryList list;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TfmDiscovery::Invoke(false, list, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Strings(0), "early / answers at once");
    EXPECT_EQ(list.GetAuthInfo(0).HostName, "10.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return FNet->PingsDone.load() == 2; }));
    WaitUntil([] { return false; }, 200);
}

// 1.0.0.0 to 223.255.255.255 is 3.7 billion addresses: the scan walks them by
// number and never holds them, and closing stops it at once.
TEST_F(Discovery, AHugeRangeIsWalkedWithoutHoldingItsAddresses)
{
    FNet->RecordPings = false;
    TfmDiscovery dialog(nullptr);
    SetRange(dialog, "1.0.0.0", "223.255.255.255");
    const long before = ResidentKiB();
    ASSERT_TRUE(dialog.acScanNow->Execute());
    EXPECT_EQ(dialog.ScanCount(), 3741319168u);
    EXPECT_EQ(dialog.pbProgress->maximum(), 1000);
    ASSERT_TRUE(WaitUntil([&] { return dialog.ScanDone() > 50000; }));
    WaitUntil([] { return false; }, 300);
    const long grown = ResidentKiB() - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    const auto start = std::chrono::steady_clock::now();
    dialog.WaitForCompletion();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(dialog.ScanState(), TfmDiscovery::ssStopping);
    const std::uint64_t done = dialog.ScanDone();
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(dialog.ScanDone(), done);
}

// The device manager and the quick-connect frame reach the dialog through the
// program's own discovery seam, scan and take what the user chose.
TEST_F(Discovery, TheDeviceManagerAndQuickConnectOpenIt)
{
    FNet->Devices["10.0.0.2"] = {true, true, "core-sw", "Switch OS"};
    FNet->Devices["10.0.0.3"] = {false, true, "old-hub", "v1 only"};
    // tickAll true matches the device manager's multiple selection and false matches quick
    // connect's single selection; each scan of .1 to .4 finds .2 and .3.
    const auto scanAndChoose = [this](bool tickAll) {
        WhenModal<TfmDiscovery>([this, tickAll](TfmDiscovery& dialog) {
            EXPECT_EQ(dialog.EditMode(), tickAll);
            SetRange(dialog, "10.0.0.1", "10.0.0.4");
            Scan(dialog);
            ASSERT_EQ(dialog.lvOutput->count(), 2);
            if (tickAll)
                dialog.acMarkAllNone->Execute();
            else
                dialog.lvOutput->findItems("10.0.0.3", Qt::MatchExactly).at(0)->setSelected(true);
            dialog.btOK->click();
        });
    };

    MainData().Devices.Clear();
    {
        TfmDeviceManager manager(nullptr);
        scanAndChoose(true);
        manager.btDiscover->click();
    }
    // Each chosen device was added with its detail as its name and its credentials as the switch,
    // with the router host left empty.
    std::vector<std::string> devices;
    for (const auto& device : MainData().Devices)
        devices.push_back(device->Name + " " + device->SwitchAuth.HostName + " " + device->SwitchAuth.Community + " " +
                          (device->SwitchAuth.Version == snmpV1 ? "v1" : "v2c") + " [" +
                          device->RouterAuth.HostName + "]");
    std::sort(devices.begin(), devices.end());
    EXPECT_EQ(devices, (std::vector<std::string>{"core-sw / Switch OS 10.0.0.2 korvid v2c []",
                                                 "old-hub / v1 only 10.0.0.3 korvid v1 []"}));
    MainData().Devices.Clear();

    // Quick connect takes the selected device's host and community into its own fields.
    TfmQuickConnect frame;
    scanAndChoose(false);
    frame.imButton->trigger();
    EXPECT_EQ(frame.GetHostName(), "10.0.0.3");
    EXPECT_EQ(frame.GetCommunity(), "korvid");
}

// Name and description are joined by " / " when both are non-empty; otherwise the non-empty one
// stands alone, and when both are empty the result is empty. Markup and newlines pass through as
// given.
TEST(DiscoveryText, DetailLine)
{
    struct TCase { const char* Name; const char* Descr; const char* Detail; };
    const TCase cases[] = {
        {"core", "Switch OS", "core / Switch OS"},
        {"", "Switch OS", "Switch OS"},
        {"core", "", "core"},
        {"", "", ""},
        {"<b>x</b>", "a\nb", "<b>x</b> / a\nb"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TfmDiscovery::DetailText(c.Name, c.Descr), c.Detail);
}
