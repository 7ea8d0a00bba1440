// A real discovery: the dialog with its own ping and SNMP collector scans a LAN
// of network namespaces this test makes, where simulated agents (snmpsim) answer
// on two addresses and nothing else answers. The dialog runs in a copy of this
// test program started inside the scanning namespace, so that the pool's
// workers, the interface list and every socket belong to it.
#include "FUI.Discovery.h"

#include "Common.SNMPInfo.h"
#include "FUI.Actions.h"
#include "IPUtil.Linux.h"
#include "NetnsTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using netns::TNetns;

const char* const InsideVariable = "VELTRANE_DISCOVERY_INSIDE";

std::string SystemGroup(const std::string& name, const std::string& descr)
{
    return "1.3.6.1.2.1.1.1.0|4|" + descr + "\n"
           "1.3.6.1.2.1.1.3.0|67|9006100\n"
           "1.3.6.1.2.1.1.4.0|4|tests@example.net\n"
           "1.3.6.1.2.1.1.5.0|4|" + name + "\n"
           "1.3.6.1.2.1.1.6.0|4|namespace\n";
}

bool WaitForAgent(const TNetns& from, const std::string& address)
{
    std::string output;
    for (int i = 0; i < 300; ++i) {
        if (netns::Run({"ip", "netns", "exec", from.Name(), "snmpget", "-v2c", "-c", "korvid", "-t", "0.3", "-r", "0",
                        address, "1.3.6.1.2.1.1.5.0"},
                       &output) == 0)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

TEST(DiscoveryNetns, FindsTheTwoAgentsOfANamespaceLan)
{
    if (std::getenv(InsideVariable))
        GTEST_SKIP() << "the copy inside the namespace runs only the scan";
    SKIP_WITHOUT_NAMESPACES();
    if (access("/usr/bin/snmpsimd", X_OK) != 0 || access("/usr/bin/snmpget", X_OK) != 0)
        GTEST_SKIP() << "needs snmpsimd and snmpget";

    TNetns scanner;
    TNetns lan;
    ASSERT_TRUE(scanner.Ok() && lan.Ok());
    for (const TNetns* ns : {&scanner, &lan}) {
        ns->Sysctl("net.ipv6.conf.all.disable_ipv6=1");
        ns->Sysctl("net.ipv6.conf.default.disable_ipv6=1");
    }
    netns::Veth(scanner, "vds0", lan, "vdl0");
    scanner.Ip({"addr", "add", "10.250.0.1/24", "dev", "vds0"});
    lan.Ip({"addr", "add", "10.250.0.2/24", "dev", "vdl0"});
    lan.Ip({"addr", "add", "10.250.0.3/24", "dev", "vdl0"});

    TestSupport::TTempDir run;
    fs::permissions(run.Path(), fs::perms(0755));
    for (const char* d : {"data-a", "data-b", "cache", "tmp"})
        fs::create_directories(run.Path() / d);
    for (const char* d : {"cache", "tmp"})
        netns::Run({"chown", "nobody:nogroup", (run.Path() / d).string()});
    // The community is the data file's name: the dialog's default.
    std::ofstream(run.Path() / "data-a" / "korvid.snmprec") << SystemGroup("agent-a", "first agent");
    std::ofstream(run.Path() / "data-b" / "korvid.snmprec") << SystemGroup("", "second agent, no name");
    const std::string sim = "cd / && TMPDIR=" + (run.Path() / "tmp").string() +
                            " exec /usr/bin/snmpsimd --process-user=nobody --process-group=nogroup"
                            " --cache-dir=" + (run.Path() / "cache").string() + " --logging-method=null" +
                            " --v3-engine-id=8000000001020304 --data-dir=" + (run.Path() / "data-a").string() +
                            " --agent-udpv4-endpoint=10.250.0.2:161" +
                            " --v3-engine-id=8000000001020305 --data-dir=" + (run.Path() / "data-b").string() +
                            " --agent-udpv4-endpoint=10.250.0.3:161";
    const pid_t agents =
        netns::Spawn({"ip", "netns", "exec", lan.Name(), "sh", "-c", sim}, (run.Path() / "snmpsimd.log").string());
    ASSERT_GT(agents, 0);
    struct TStop
    {
        pid_t Pid;
        ~TStop() { netns::Stop(Pid); }
    } stop{agents};
    ASSERT_TRUE(WaitForAgent(scanner, "10.250.0.2") && WaitForAgent(scanner, "10.250.0.3"));

    // As root, and as a user whom the namespace allows no ICMP socket at all
    // (ping_group_range of a new namespace admits nobody, and no CAP_NET_RAW).
    for (const std::string mode : {"root", "noicmp"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> argv{"ip", "netns", "exec", scanner.Name()};
        if (mode == "noicmp")
            argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                     "--bounding-set=-all"});
        argv.insert(argv.end(), {"env", std::string(InsideVariable) + "=" + mode,
                                 fs::read_symlink("/proc/self/exe").string(),
                                 "--gtest_filter=DiscoveryNetns.ScanInsideTheNamespace"});
        std::string output;
        const int exitCode = netns::Run(argv, &output);
        std::printf("%s", output.c_str());
        EXPECT_EQ(exitCode, 0);
        EXPECT_NE(output.find("[       OK ] DiscoveryNetns.ScanInsideTheNamespace"), std::string::npos);
    }
}

TEST(DiscoveryNetns, ScanInsideTheNamespace)
{
    if (!std::getenv(InsideVariable))
        GTEST_SKIP() << "started by FindsTheTwoAgentsOfANamespaceLan inside its namespace";

    const bool noICMP = std::string(std::getenv(InsideVariable)) == "noicmp";
    EXPECT_EQ(TPlatformPing().CanSendEcho(atIPv4), !noICMP);

    TfmDiscovery dialog(nullptr);
    // The namespace's one network is the local range offered.
    ASSERT_EQ(dialog.cmbIPInfo->count(), 1);
    EXPECT_EQ(dialog.cmbIPInfo->itemText(0), "10.250.0.0 - 10.250.0.255");
    EXPECT_EQ(dialog.edIpLo->text(), "10.250.0.0");
    EXPECT_EQ(dialog.edCommString->text(), "korvid");
    // The two agents and silent addresses: ten when the ping rules them out, one
    // when each is asked over SNMP (two time-outs of 5 s). The scanner's own .1
    // answers the ping but has no agent: it would only cost time-outs.
    dialog.edIpLo->setText("10.250.0.2");
    dialog.edIpHi->setText(noICMP ? "10.250.0.4" : "10.250.0.13");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dialog.acScanNow->Execute());
    QDeadlineTimer deadline(30000);
    while (dialog.ScanState() != TfmDiscovery::ssIdle && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(dialog.ScanState(), TfmDiscovery::ssIdle);
    std::printf("scan of %s took %lld ms\n", noICMP ? "3 addresses without ICMP" : "12 addresses",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));

    std::vector<std::string> found;
    for (int i = 0; i < dialog.lvOutput->count(); ++i) {
        const auto* item = static_cast<const TDiscoveryItem*>(dialog.lvOutput->item(i));
        found.push_back(item->text().toStdString() + " [" + item->Detail() + "] " + item->AuthInfo().HostName + " " +
                        item->AuthInfo().Community + (item->AuthInfo().Version == snmpV2c ? " v2c" : " other"));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"10.250.0.2 [agent-a / first agent] 10.250.0.2 korvid v2c",
                                               "10.250.0.3 [second agent, no name] 10.250.0.3 korvid v2c"}));
}
