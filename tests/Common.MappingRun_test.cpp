/*
 * Tests drive a mapping run through fakes for the UI host, the switch, the router, the network and
 * the history. The test's own thread plays the UI thread: TFakeHost queues what workers post, and
 * ProcessUntil runs it, so each host callback can check which thread it runs on. The switch and
 * router fakes make ports or address pairs on each GetInfo, and TGate holds a fake's thread so a
 * test can stop the run at a chosen stage. The fixture's destructor requests a stop and pumps
 * until idle, so no worker outlives the fakes. Cases inside one test share a fixture, so each case
 * resets the fake state it relies on.
 */
#include "Common.MappingRun.h"

#include "Common.Exceptions.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A gate a fake holds its thread on until the test opens it or the run is stopped.
class TGate
{
public:
    void Open()
    {
        // Woken under the lock: the waiter may go on and destroy the gate.
        std::lock_guard<std::mutex> guard(FLock);
        FOpen = true;
        FWake.notify_all();
    }
    // Returns once the gate is open or *abort is set. It polls every 2 ms because nothing notifies
    // FWake when the abort flag changes. With a null abort, only Open releases the waiter.
    void Wait(const std::atomic<bool>* abort)
    {
        std::unique_lock<std::mutex> guard(FLock);
        while (!FOpen && !(abort && *abort))
            FWake.wait_for(guard, 2ms);
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    // Never reset, so a gate releases once and stays open; each case makes a new one.
    bool FOpen = false;
};

// The test's thread plays the UI thread: workers post to it, and the test
// processes what they posted, as the desktop's event loop does.
class TFakeHost : public IMappingRunHost
{
public:
    // The host reads the tree that the run fills, so the tree must outlive the host; the fixture
    // declares Tree before Host.
    explicit TFakeHost(const TMappingTree& tree) : FTree(tree) {}

    // On the test's thread, proc runs at once and SyncOnUIThread is set; the tests expect that
    // flag to stay false. On a worker, proc is posted and the worker blocks until the test's
    // thread runs it in ProcessUntil. A test that stops pumping leaves that worker waiting.
    // Capturing proc and done by reference works only because this call waits on the future before
    // it returns.
    void Synchronize(const std::function<void()>& proc) override
    {
        if (std::this_thread::get_id() == FUIThread) {
            SyncOnUIThread = true;
            proc();
            return;
        }
        std::promise<void> done;
        Post([&] {
            proc();
            done.set_value();
        });
        done.get_future().wait();
    }
    // Unlike Synchronize, this returns at once; the job runs the next time the test pumps.
    void Queue(std::function<void()> proc) override { Post(std::move(proc)); }

    // When the call count reaches ThrowAtTreeUpdate, it throws before recounting, so Rows keeps
    // the last count and RowsSeen gets no entry for that call. Rows is the sum of the clients on
    // every line of the tree.
    void UpdateTreeState() override
    {
        CheckUIThread();
        ++TreeUpdates;
        if (TreeUpdates == ThrowAtTreeUpdate)
            throw Exception("grid refresh failed");
        Rows = 0;
        for (int line = 0; line < FTree.Count(); ++line)
            Rows += FTree.Line(line).Count();
        RowsSeen.push_back(Rows);
    }
    void UpdateStatusBar() override
    {
        CheckUIThread();
        StatusUp = GetStatusUpText(FTree);
    }
    void ShowRunState(TScanState state) override
    {
        CheckUIThread();
        States.push_back(state);
        GoText = GetRunStateLook(state).GoText;
    }
    void ShowProgress(int value) override
    {
        CheckUIThread();
        Progress.push_back(value);
    }
    // The host name is kept for the tests to check. With RangeAnswer false the call acts as a
    // cancelled dialog: it returns false and leaves range untouched.
    bool AskScanRange(const std::string& hostName, TIPAddrPair& range) override
    {
        CheckUIThread();
        ++RangeAsked;
        RangeHost = hostName;
        if (!RangeAnswer)
            return false;
        range = Range;
        return true;
    }
    void ShowRunError(const std::string& message) override
    {
        CheckUIThread();
        Errors.push_back(message);
    }
    void ShowRunWarnings(const std::vector<std::string>& lines) override
    {
        CheckUIThread();
        Warnings = lines;
    }

    // Runs posted work until done() holds; false when it does not within the time.
    bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds timeOut = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeOut;
        while (!done()) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(FLock);
                // Short waits: done() may turn true without any posted work.
                if (!FWake.wait_for(guard, 1ms, [&] { return !FJobs.empty(); })) {
                    if (std::chrono::steady_clock::now() > end)
                        return done();
                    continue;
                }
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            // Runs outside FLock, so workers can keep posting, and a Synchronize can complete,
            // while the job runs.
            job();
        }
        return true;
    }

    bool SyncOnUIThread = false;
    // Set when any host callback runs off the test's thread. The tests read this flag later rather
    // than failing inside the callback.
    bool OffUIThread = false;
    int TreeUpdates = 0;
    int ThrowAtTreeUpdate = 0;   // the call that raises; none when 0
    int Rows = 0;
    std::vector<int> RowsSeen;
    std::string StatusUp;
    std::string GoText;
    std::vector<TScanState> States;
    std::vector<int> Progress;
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
    bool RangeAnswer = false;
    TIPAddrPair Range;
    int RangeAsked = 0;
    std::string RangeHost;

private:
    void Post(std::function<void()> job)
    {
        // Woken under the lock: the last job a worker posts may end the test,
        // and with it this host, as soon as the test's thread can take it.
        std::lock_guard<std::mutex> guard(FLock);
        FJobs.push_back(std::move(job));
        FWake.notify_all();
    }
    // Only records the fault. It never clears OffUIThread, so one off-thread call anywhere in a
    // test shows at the end.
    void CheckUIThread()
    {
        if (std::this_thread::get_id() != FUIThread)
            OffUIThread = true;
    }

    const TMappingTree& FTree;
    // Taken when the host is built, so the host must be built on the test's thread, as the fixture
    // does.
    const std::thread::id FUIThread = std::this_thread::get_id();
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FJobs;
};

// The first five bytes are fixed, so Mac(a) and Mac(b) differ only in their last byte.
THWAddr Mac(std::uint8_t last)
{
    return THWAddr(THWBytes{0x00, 0x11, 0x22, 0x33, 0x44, last});
}

TIPAddr IP(std::string_view text)
{
    return TIPAddr(text);
}

// In these tests, status 1 counts as up and 2 as down. MappingRunLook expects "Up: 2" and "Down:
// 1" for the statuses {1, 1, 2, 7}, so the port with status 7 counts as neither.
struct TPort
{
    std::int32_t IfIndex;
    std::int32_t OperStatus;
    std::vector<THWAddr> Clients;   // none: a port row without client
};

class TFakeSwitch : public TSNMPSwitchInfo
{
public:
    std::vector<TPort> Ports;
    std::vector<TSNMPVersion> Versions;   // one per GetInfo, in order
    std::optional<TSNMPVersion> Answers;  // only this version gets an answer; any when empty
    std::unique_ptr<Exception> Raise;     // raised by GetInfo instead of answering
    std::optional<TSNMPFailure> Silent;   // gives nothing, for this reason
    TGate* Gate = nullptr;
    std::atomic<bool> Entered{false};
    bool SawQueryDuplex = false;
    bool SawQueryVLANs = false;
    bool SawQueryLLDP = false;
    bool SawQueryCDP = false;

    // Records the version and the query flags the run set before any gate or failure, so even a
    // failing call shows what was asked. After the gate, the checks go in order: Raise wins over
    // Silent, and Silent wins over abort and the version test.
    void GetInfo(const std::atomic<bool>* abort) override
    {
        Versions.push_back(AuthInfo.Version);
        SawQueryDuplex = QueryDuplex;
        SawQueryVLANs = QueryVLANs;
        SawQueryLLDP = QueryLLDP;
        SawQueryCDP = QueryCDP;
        Entered = true;
        if (Gate)
            Gate->Wait(abort);
        if (Raise)
            throw *Raise;
        if (Silent) {
            LastFailure = *Silent;
            return;
        }
        // A set abort, or a version other than Answers, returns with no items; the run then finds
        // no ports.
        if ((abort && *abort) || (Answers && *Answers != AuthInfo.Version))
            return;
        for (const TPort& port : Ports) {
            // A port with no clients still gives one item, with THWAddr::Zero. So ports {Mac1,
            // Mac2}, {}, {Mac3} give 2 + 1 + 1 = 4 rows.
            const std::vector<THWAddr> clients = port.Clients.empty() ? std::vector<THWAddr>{THWAddr::Zero}
                                                                      : port.Clients;
            for (const THWAddr& mac : clients) {
                auto item = std::make_unique<TSwitchInfoItem>();
                item->IfIndex = port.IfIndex;
                item->IfDescr = "Port " + std::to_string(port.IfIndex);
                item->IfOperStatus = port.OperStatus;
                item->ClientHW = mac;
                Items.push_back(std::move(item));
            }
        }
    }
};

class TFakeRouter : public TSNMPRouterInfo
{
public:
    std::vector<TRouterInfoItem> Pairs;
    std::vector<TSNMPVersion> Versions;
    bool RaiseAssertion = false;
    std::unique_ptr<Exception> Raise;   // raised by GetInfo instead of answering
    TGate* Gate = nullptr;
    std::atomic<bool> Entered{false};

    // The assertion is checked before Raise, and both come after the gate. So a stop while the
    // gate holds this thread still lets a raising fake raise.
    void GetInfo(const std::atomic<bool>* abort) override
    {
        Versions.push_back(AuthInfo.Version);
        Entered = true;
        if (Gate)
            Gate->Wait(abort);
        if (RaiseAssertion)
            RaiseAssertion_();
        if (Raise)
            throw *Raise;
        if (abort && *abort)
            return;
        // Pairs go in through AddIfNotExists, keyed by MAC and then address, and only when no
        // abort was set.
        for (const TRouterInfoItem& pair : Pairs)
            Items.AddIfNotExists(pair.HWAddr, pair.IPAddr);
    }

private:
    // Calls Assert with a false condition. The error test expects the run to drop this failure
    // from the error box and show a no-data warning for the router instead.
    static void RaiseAssertion_() { Assert(false, "TFakeRouter", 1, "unexpected kind"); }
};

class TFakeNetwork : public IRunNetwork
{
public:
    // Address -> (the try that first answers, 1-based; the MAC).
    std::map<TIPAddr, std::pair<int, THWAddr>> Machines;
    std::map<TIPAddr, std::string> Names;
    bool RaiseOnLookup = false;
    TGate* LookupGate = nullptr;   // holds every look-up after the first
    TGate* ProbeGate = nullptr;    // holds every try

    // Atomic because workers count concurrently while the test's thread polls these values in its
    // wait predicates.
    std::atomic<std::int64_t> ProbeCount{0};
    std::atomic<int> LookupCount{0};

    // Between runs only.
    void Reset()
    {
        Machines.clear();
        Names.clear();
        RaiseOnLookup = false;
        LookupGate = nullptr;
        ProbeGate = nullptr;
        ProbeCount = 0;
        LookupCount = 0;
        FProbes.clear();
        FLookups.clear();
    }

    bool ProbeHWAddr(const TIPAddr& address, THWAddr& mac) override
    {
        ++ProbeCount;
        if (ProbeGate)
            ProbeGate->Wait(nullptr);
        // Tries are counted only for known machines, so a scan of a huge range
        // costs the fake no memory.
        if (Machines.empty())
            return false;
        std::lock_guard<std::mutex> guard(FLock);
        const int tries = ++FProbes[address];
        const auto found = Machines.find(address);
        if (found == Machines.end() || tries < found->second.first)
            return false;
        mac = found->second.second;
        return true;
    }
    // The first look-up is never held, so with LookupGate set exactly one name reaches the grid
    // before the rest wait. StopAtEveryStage waits for that name before it stops the run. Every
    // call is counted before RaiseOnLookup is checked, so failed look-ups still show in the
    // counts.
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        if (++LookupCount > 1 && LookupGate)
            LookupGate->Wait(nullptr);
        {
            std::lock_guard<std::mutex> guard(FLock);
            ++FLookups[address];
        }
        if (RaiseOnLookup)
            throw Exception("resolver failed");
        const auto found = Names.find(address);
        if (found == Names.end())
            return false;
        name = found->second;
        return true;
    }
    // An address never probed reads as 0, and operator[] adds an entry for it.
    int Probes(const TIPAddr& address)
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FProbes[address];
    }
    int Lookups(const TIPAddr& address)
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FLookups[address];
    }

private:
    std::mutex FLock;
    std::map<TIPAddr, int> FProbes;
    std::map<TIPAddr, int> FLookups;
};

// Remembers the switch name of each write, and how many rows had a non-zero client address when it
// was written. It also notes whether any write ran on the UI thread. With Raise set, it records
// all of this first and then throws.
class TFakeHistory : public IRunHistory
{
public:
    explicit TFakeHistory(std::thread::id uiThread) : FUIThread(uiThread) {}

    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        std::lock_guard<std::mutex> guard(FLock);
        OnUIThread = OnUIThread || std::this_thread::get_id() == FUIThread;
        SwitchNames.push_back(switchName);
        ClientsWithIP = 0;
        for (int line = 0; line < tree.Count(); ++line)
            for (int client = 0; client < tree.Line(line).Count(); ++client)
                ClientsWithIP += tree.Line(line)[client].ClientIP.GetIsZero() ? 0 : 1;
        if (Raise)
            throw Exception("THWDBFile: unable to open database file");
    }

    std::vector<std::string> SwitchNames;
    int ClientsWithIP = 0;
    bool OnUIThread = false;
    bool Raise = false;

private:
    std::mutex FLock;
    const std::thread::id FUIThread;
};

class MappingRunTest : public testing::Test
{
protected:
    // Run is built in the body after every member it refers to, and it is declared after them, so
    // it is destroyed before any of them. Switch and Router are passed as the objects inside their
    // unique_ptrs, which are never reset.
    MappingRunTest()
    {
        Run = std::make_unique<TMappingRun>(Host, Tree, *Switch, *Router, Network, &History, &Pool);
        DeviceSwitch.HostName = "core-sw1";
        DeviceSwitch.Version = snmpV2c;
        DeviceSwitch.Community = "secret";
    }
    ~MappingRunTest() override
    {
        // Whatever a test left running is stopped before the run goes.
        Run->RequestStop();
        // Pumps because a stopping worker may still wait on a Synchronize that only this thread
        // can run. The result is ignored: a run still busy after 10 s only leaves the fixture to
        // its members' destructors.
        Host.ProcessUntil([&] { return Run->IsIdle(); }, 10s);
    }

    // Points at fixture members, so a test that changes DeviceSwitch or DeviceRouter before Go
    // changes what this source carries.
    TRunSource StoredDevice()
    {
        TRunSource source;
        source.Kind = rsStoredDevice;
        source.SwitchAuth = &DeviceSwitch;
        source.RouterAuth = &DeviceRouter;
        return source;
    }

    // One entry point, like a single button: the tests expect it to start from idle, to stop while
    // running, and to do nothing while stopping.
    void Go(const TRunSource& source) { Run->Go(source, Options); }
    void Go() { Go(StoredDevice()); }
    // ASSERT_TRUE in a helper returns only from the helper; the test goes on after a timeout and
    // fails on its later checks.
    void WaitIdle() { ASSERT_TRUE(Host.ProcessUntil([&] { return Run->IsIdle(); })) << "the run did not end"; }
    template <class TPredicate>
    void WaitFor(TPredicate done)
    {
        ASSERT_TRUE(Host.ProcessUntil(done)) << "timed out";
    }

    // Gives "(absent)" when no row has the MAC. When several rows match, the last one visited sets
    // the name.
    std::string HostNameOf(const THWAddr& mac) const
    {
        std::string name = "(absent)";
        Tree.GetItems([&](const TMappingItem& item) { return item.ClientHW == mac; },
                      [&](const TLineInfo&, const TMappingItem& item) { name = item.HostName; });
        return name;
    }
    int ClientsWithIP() const
    {
        int count = 0;
        Tree.GetItems([](const TMappingItem& item) { return !item.ClientIP.GetIsZero(); },
                      [&](const TLineInfo&, const TMappingItem&) { ++count; });
        return count;
    }

    TTaskPool Pool{16};
    TMappingTree Tree;
    TFakeHost Host{Tree};
    TFakeNetwork Network;
    TFakeHistory History{std::this_thread::get_id()};
    std::unique_ptr<TFakeSwitch> Switch = std::make_unique<TFakeSwitch>();
    std::unique_ptr<TFakeRouter> Router = std::make_unique<TFakeRouter>();
    std::unique_ptr<TMappingRun> Run;
    TSNMPAuthInfo DeviceSwitch;
    TSNMPAuthInfo DeviceRouter;
    TRunOptions Options;
};

// Status texts come from the state alone, and a value outside the known states gives an empty
// status text.
TEST(MappingRunLook, StatesAndStatusTexts)
{
    const TRunStateLook idle = GetRunStateLook(ssIdle);
    EXPECT_EQ(idle.GoText, "Go");
    EXPECT_EQ(idle.GoHint, "Start mapping");
    EXPECT_EQ(idle.GoImageIndex, 3);
    EXPECT_EQ(idle.StatusText, "Ready");
    const TRunStateLook running = GetRunStateLook(ssRunning);
    EXPECT_EQ(running.GoText, "Stop");
    EXPECT_EQ(running.GoHint, "Stop mapping");
    EXPECT_EQ(running.GoImageIndex, 4);
    EXPECT_EQ(running.StatusText, "Running...");
    EXPECT_EQ(GetRunStateLook(ssStopping).StatusText, "Stopping...");
    EXPECT_EQ(GetRunStateLook(static_cast<TScanState>(7)).StatusText, "");

    TMappingTree tree;
    TSwitchInfoList items;
    for (const auto& [ifIndex, status] : {std::pair{1, 1}, {2, 1}, {3, 2}, {4, 7}}) {
        auto item = std::make_unique<TSwitchInfoItem>();
        item->IfIndex = ifIndex;
        item->IfOperStatus = status;
        items.push_back(std::move(item));
    }
    // The four ports give one line each. Up counts the status-1 ports, which gives 2, and Down the
    // status-2 port, which gives 1.
    tree.FeedSwitchInfo(items, TGUID::Empty);
    EXPECT_EQ(GetStatusUpText(tree), "Up: 2");
    EXPECT_EQ(GetStatusDownText(tree), "Down: 1");
}

TEST(MappingRunOptions, QueriesFollowVisibleColumns)
{
    struct Case
    {
        std::vector<int> visible;
        bool duplex, vlans, lldp, cdp;
    };
    // rcVLAN and rcTrunkVLAN each turn on the VLAN query; each other column sets only its own
    // flag.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{rcDuplex}, true, false, false, false},
        {{rcTrunkVLAN}, false, true, false, false},
        {{rcVLAN, rcLLDP, rcCDP}, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.visible));
        TRunOptions options;
        options.SetQueriesFromColumns([&](int column) {
            return std::find(c.visible.begin(), c.visible.end(), column) != c.visible.end();
        });
        EXPECT_EQ(options.QueryDuplex, c.duplex);
        EXPECT_EQ(options.QueryVLANs, c.vlans);
        EXPECT_EQ(options.QueryLLDP, c.lldp);
        EXPECT_EQ(options.QueryCDP, c.cdp);
    }
}

TEST_F(MappingRunTest, SwitchOnlyRunShowsPortsRecordsHistoryAndEndsIdle)
{
    // Three ports with 2, 0 and 1 clients. The empty port still gives a row, which makes four
    // rows, and two of the ports are up.
    Switch->Ports = {{1, 1, {Mac(1), Mac(2)}}, {2, 2, {}}, {3, 1, {Mac(3)}}};
    Options.QueryDuplex = true;
    Options.QueryLLDP = true;
    Go();
    EXPECT_EQ(Run->GetState(), ssRunning);
    EXPECT_EQ(Host.GoText, "Stop");
    WaitIdle();

    EXPECT_FALSE(Host.OffUIThread);
    EXPECT_FALSE(Host.SyncOnUIThread);
    EXPECT_EQ(Host.Rows, 4);
    EXPECT_EQ(Host.StatusUp, "Up: 2");
    EXPECT_EQ(Host.GoText, "Go");
    EXPECT_EQ(Host.States, (std::vector<TScanState>{ssRunning, ssIdle}));
    // One step of 10 after the switch, one after the router, and 0 once idle. No look-up steps
    // follow, because no row has a client address.
    EXPECT_EQ(Host.Progress, (std::vector<int>{10, 20, 0}));
    EXPECT_TRUE(Host.Errors.empty());
    // Cleared, then the ports, then once more after the router merge.
    EXPECT_EQ(Host.RowsSeen, (std::vector<int>{0, 4, 4}));
    EXPECT_EQ(Switch->Versions, (std::vector<TSNMPVersion>{snmpV2c}));
    EXPECT_TRUE(Switch->SawQueryDuplex);
    EXPECT_FALSE(Switch->SawQueryVLANs);
    EXPECT_TRUE(Switch->SawQueryLLDP);
    EXPECT_FALSE(Switch->SawQueryCDP);
    // DeviceRouter keeps an empty host name here, which is why the router fake is never called.
    EXPECT_TRUE(Router->Versions.empty()) << "a router without host is not asked";
    EXPECT_EQ(Host.RangeAsked, 0);
    EXPECT_EQ(Network.LookupCount, 0) << "no client address, no look-up";
    // Both the history and the run report the switch's host name in upper case.
    EXPECT_EQ(History.SwitchNames, (std::vector<std::string>{"CORE-SW1"}));
    EXPECT_FALSE(History.OnUIThread);
    EXPECT_EQ(Run->GetRunHostName(), "CORE-SW1");

    // A second run starts from idle and replaces the mapping.
    Switch->Ports = {{5, 1, {Mac(9)}}};
    Go();
    WaitIdle();
    EXPECT_EQ(Host.Rows, 1);
    EXPECT_EQ(History.SwitchNames.size(), 2U);
}

TEST_F(MappingRunTest, CredentialsBySource)
{
    TSNMPAuthInfo commandSwitch;
    ParseConnectionString("cmd-sw:3:admin:authNoPriv:sha1:password1", commandSwitch);
    TSNMPAuthInfo commandRouter;

    struct Case
    {
        const char* name;
        TRunSource source;
        std::optional<TSNMPVersion> answers;
        std::vector<TSNMPVersion> versions;
        int rows;
        std::string historyName;   // none when the switch gave nothing
        std::string error;         // the run's one error box
    };
    TRunSource typed;
    typed.Kind = rsQuickTyped;
    typed.SwitchHostName = "typed-sw";
    typed.SwitchCommunity = "public";
    TRunSource commandLine;
    commandLine.Kind = rsCommandLine;
    commandLine.SwitchAuth = &commandSwitch;
    commandLine.RouterAuth = &commandRouter;
    TSNMPAuthInfo v1Device;
    v1Device.HostName = "old-sw";
    TRunSource device = StoredDevice();
    device.SwitchAuth = &v1Device;

    // A typed source tries SNMPv2c and falls back to SNMPv1. "typed, silent" answers only SNMPv3,
    // so both tries fail. A command-line source tries only its own version, which is 3 from the
    // connection string, and a stored device tries only its stored version. v1Device sets no
    // version, and the fake records snmpV1 for it, with no fallback.
    const Case cases[] = {
        {"typed, SNMPv2c answers", typed, snmpV2c, {snmpV2c}, 1, "TYPED-SW", ""},
        {"typed, SNMPv1 only", typed, snmpV1, {snmpV2c, snmpV1}, 1, "TYPED-SW", ""},
        {"typed, silent", typed, snmpV3, {snmpV2c, snmpV1}, 0, "", "No data from switch typed-sw: no ports found"},
        {"command line, own version", commandLine, snmpV3, {snmpV3}, 1, "CMD-SW", ""},
        {"stored device, no fallback", device, snmpV2c, {snmpV1}, 0, "", "No data from switch old-sw: no ports found"},
    };
    // One port with one client: one row whenever the switch answers.
    Switch->Ports = {{1, 1, {Mac(1)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch->Versions.clear();
        Switch->Answers = c.answers;
        // A field the typed source does not set keeps what the last run left.
        Switch->AuthInfo.UserName = "kept";
        const std::vector<std::string> written = History.SwitchNames;
        Host.Errors.clear();
        Go(c.source);
        WaitIdle();
        EXPECT_EQ(Switch->Versions, c.versions);
        EXPECT_EQ(Host.Rows, c.rows);
        std::vector<std::string> expected = written;
        if (!c.historyName.empty())
            expected.push_back(c.historyName);
        EXPECT_EQ(History.SwitchNames, expected);
        EXPECT_EQ(Host.Errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        if (c.source.Kind == rsQuickTyped) {
            EXPECT_EQ(Switch->AuthInfo.HostName, "typed-sw");
            EXPECT_EQ(Switch->AuthInfo.Community, "public");
            EXPECT_EQ(Switch->AuthInfo.UserName, "kept");
        } else {
            // Non-typed sources hand the whole stored auth to the switch, user name included, so
            // "kept" is overwritten.
            EXPECT_EQ(Switch->AuthInfo.UserName, c.source.SwitchAuth->UserName);
        }
    }
}

TEST_F(MappingRunTest, SubnetScanWhenTheRouterGivesNothing)
{
    // 10.0.0.2 answers at once, .4 on the second try, .5 only on the third.
    Network.Machines = {{IP("10.0.0.2"), {1, Mac(2)}}, {IP("10.0.0.4"), {2, Mac(4)}}, {IP("10.0.0.5"), {3, Mac(5)}}};
    const TIPAddrPair range(IP("10.0.0.1").V4Addr, IP("10.0.0.6").V4Addr);
    struct Case
    {
        const char* name;
        bool answer;
        TIPAddrPair range;
        int attempts;
        int asked;
        std::vector<std::string> pairs;   // the router list after the scan
        std::int64_t probes;
    };
    // For the first case, over .1 to .6 with two tries: .2 answers on the first try (1 probe), .4
    // on the second (2), and .1, .3, .5 and .6 use both tries (8). That makes 11 probes. .5 needs
    // three tries, so two never find it. With one address and three tries, .5 answers on the third
    // probe. A cancelled dialog, zero tries or an inverted range probe nothing.
    const Case cases[] = {
        {"range answered, two tries", true, range, 2, 1, {"10.0.0.2", "10.0.0.4"}, 11},
        {"dialog cancelled", false, range, 2, 1, {}, 0},
        {"no tries", true, range, 0, 1, {}, 0},
        {"inverted range", true, TIPAddrPair(range.FHi, range.FLo), 2, 1, {}, 0},
        {"one address", true, TIPAddrPair(IP("10.0.0.5"), IP("10.0.0.5")), 3, 1, {"10.0.0.5"}, 3},
    };
    Switch->Ports = {{1, 1, {Mac(2), Mac(4)}}, {2, 1, {Mac(5)}}};
    Options.ScanNetwork = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset also clears Machines, so each case sets it again to start from fresh try counts.
        Network.Reset();
        Network.Machines = {{IP("10.0.0.2"), {1, Mac(2)}}, {IP("10.0.0.4"), {2, Mac(4)}},
                            {IP("10.0.0.5"), {3, Mac(5)}}};
        Host.RangeAsked = 0;
        Host.RangeAnswer = c.answer;
        Host.Range = c.range;
        Options.ScanAttempt = c.attempts;
        Go();
        WaitIdle();
        EXPECT_EQ(Host.RangeAsked, c.asked);
        // The range dialog is asked with the switch's upper-case host name.
        EXPECT_EQ(Host.RangeHost, "CORE-SW1");
        std::vector<std::string> pairs;
        for (const TRouterInfoItem& item : Router->Items)
            pairs.push_back(item.IPAddr.GetAsString());
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(Network.ProbeCount, c.probes);
        // Each address found belongs to a switch client (Mac(2), Mac(4) or Mac(5)), so each found
        // pair gives exactly one row an address.
        EXPECT_EQ(ClientsWithIP(), static_cast<int>(c.pairs.size())) << "found pairs reach the grid";
        EXPECT_TRUE(Host.Errors.empty());
    }
}

TEST_F(MappingRunTest, NameLookupOncePerRowAndProgress)
{
    // Mac(1) is a client of two ports: its address is on two rows.
    Switch->Ports = {{1, 1, {Mac(1), Mac(2)}}, {2, 1, {Mac(1)}}, {3, 1, {Mac(3)}}, {4, 2, {}}};
    DeviceRouter.HostName = "gw";
    Router->Pairs = {{Mac(1), IP("10.0.0.1")}, {Mac(2), IP("10.0.0.2")}, {Mac(3), IP("10.0.0.3")}};
    Network.Names = {{IP("10.0.0.1"), "alpha"}, {IP("10.0.0.3"), "gamma"}};
    Go();
    WaitIdle();

    // Looked up once per row, not once per address: Mac(1)'s address sits on two rows.
    EXPECT_EQ(Network.Lookups(IP("10.0.0.1")), 2);
    EXPECT_EQ(Network.Lookups(IP("10.0.0.2")), 1);
    EXPECT_EQ(Network.Lookups(IP("10.0.0.3")), 1);
    int alphaRows = 0;
    Tree.GetItems([](const TMappingItem& item) { return item.ClientHW == Mac(1); },
                  [&](const TLineInfo&, TMappingItem& item) { alphaRows += item.HostName == "alpha"; });
    EXPECT_EQ(alphaRows, 2);
    // Mac(2) has an address but no name, so its name stays empty and causes no extra grid refresh.
    EXPECT_EQ(HostNameOf(Mac(2)), "");
    EXPECT_EQ(HostNameOf(Mac(3)), "gamma");
    // Switch, router, then one step per looked-up row; back to 0 at the end.
    EXPECT_EQ(Host.Progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 0}));
    EXPECT_EQ(History.ClientsWithIP, 4) << "the history sees the router merge";
    // Cleared, switch, router merge, then once per name found (two for alpha's rows).
    EXPECT_EQ(Host.TreeUpdates, 6);
    EXPECT_FALSE(Host.OffUIThread);
}

TEST_F(MappingRunTest, ProgressStaysFullAfterTenSteps)
{
    // One empty port and twelve client ports. The twelve rows with an address give twelve look-up
    // steps after the switch and router steps, plus the final 0, for 15 entries. Entry 9 is the
    // tenth step, 100, and entry 13 is still 100, so the steps stop at 100.
    Switch->Ports = {{1, 1, {}}};
    for (std::uint8_t i = 1; i <= 12; ++i)
        Switch->Ports.push_back({i + 1, 1, {Mac(i)}});
    DeviceRouter.HostName = "gw";
    for (std::uint8_t i = 1; i <= 12; ++i)
        Router->Pairs.push_back({Mac(i), TIPAddr("10.0.1." + std::to_string(i))});
    Go();
    WaitIdle();
    ASSERT_EQ(Host.Progress.size(), 15U);
    EXPECT_EQ(Host.Progress[9], 100);
    EXPECT_EQ(Host.Progress[13], 100);
    EXPECT_EQ(Host.Progress.back(), 0);
}

TEST_F(MappingRunTest, StopAtEveryStage)
{
    enum TStage { stSwitch, stRouter, stScan, stLookup };
    struct Case
    {
        const char* name;
        TStage stage;
        int rows;        // rows shown once idle
        int named;       // clients with a name once idle
        bool history;    // a history row written
    };
    // Each case stops at a later stage. The switch rows show once the switch walk ends, the merge
    // needs a finished router walk, and the history row is written before the look-ups, so only
    // the look-up stage leaves one.
    const Case cases[] = {
        {"during the switch walk", stSwitch, 0, 0, false},
        {"during the router walk", stRouter, 2, 0, false},
        {"during the subnet scan", stScan, 2, 0, false},
        {"during the name look-up", stLookup, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGate gate;
        Switch->Ports = {{1, 1, {Mac(1), Mac(2)}}};
        Switch->Gate = c.stage == stSwitch ? &gate : nullptr;
        Router->Gate = c.stage == stRouter ? &gate : nullptr;
        Router->Pairs = {{Mac(1), IP("10.0.0.1")}, {Mac(2), IP("10.0.0.2")}};
        // An empty router host, together with ScanNetwork, sends the run to the subnet scan
        // instead of the router.
        DeviceRouter.HostName = c.stage == stScan ? "" : "gw";
        Options.ScanNetwork = c.stage == stScan;
        Options.ScanAttempt = 1;
        Host.RangeAnswer = true;
        Host.Range = TIPAddrPair(IP("10.0.0.0"), IP("10.255.255.255"));
        Network.Reset();
        Network.Names = {{IP("10.0.0.1"), "one"}, {IP("10.0.0.2"), "two"}};
        Network.LookupGate = c.stage == stLookup ? &gate : nullptr;
        const std::size_t historyBefore = History.SwitchNames.size();
        Switch->Entered = false;
        Router->Entered = false;

        Go();
        switch (c.stage) {
        case stSwitch:
            WaitFor([&] { return Switch->Entered.load(); });
            break;
        case stRouter:
            WaitFor([&] { return Router->Entered && Host.Rows == 2; });
            break;
        case stScan:
            WaitFor([&] { return Network.ProbeCount > 100; });
            break;
        case stLookup:
            // The first look-up is never held, so one of the two names shows before the stop.
            WaitFor([&] { return HostNameOf(Mac(1)) == "one" || HostNameOf(Mac(2)) == "two"; });
            break;
        }
        // Pressing Go while running asks for a stop. The state becomes ssStopping, but the button
        // keeps "Stop" until the run is idle.
        Go();   // Stop
        EXPECT_EQ(Run->GetState(), ssStopping);
        EXPECT_EQ(Host.GoText, "Stop");
        Go();   // a second press while stopping changes nothing
        EXPECT_EQ(Run->GetState(), ssStopping);
        // A look-up held on the gate comes back after the stop: its name is dropped.
        gate.Open();
        WaitIdle();

        EXPECT_EQ(Host.Rows, c.rows);
        int named = 0;
        Tree.GetItems([](const TMappingItem& item) { return !item.HostName.empty(); },
                      [&](const TLineInfo&, TMappingItem&) { ++named; });
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(History.SwitchNames.size() - historyBefore, c.history ? 1U : 0U);
        EXPECT_EQ(Host.GoText, "Go");
        EXPECT_EQ(Host.Progress.back(), 0);
        if (c.stage != stLookup) {
            EXPECT_EQ(ClientsWithIP(), 0) << "the router result is not merged";
        }
        if (c.stage == stScan) {
            // 1 << 24 is the number of addresses in the /8 being scanned.
            EXPECT_LT(Network.ProbeCount, 1 << 24) << "the scan stopped early";
        }
        EXPECT_TRUE(Host.Errors.empty());
    }
}

// A silent address takes every try, each up to a second of NetBIOS: a stop ends
// its tries, not only the addresses still to come.
TEST_F(MappingRunTest, StopEndsTheTriesOfAnAddress)
{
    TGate gate;
    Switch->Ports = {{1, 1, {Mac(1)}}};
    Options.ScanNetwork = true;
    Options.ScanAttempt = 10;
    Host.RangeAnswer = true;
    Host.Range = TIPAddrPair(IP("10.0.0.9"), IP("10.0.0.9"));
    Network.ProbeGate = &gate;
    Go();
    // The single address is held inside its first try when the stop comes. Ten tries were allowed,
    // and only one may happen.
    WaitFor([&] { return Network.ProbeCount == 1; });
    Run->RequestStop();
    gate.Open();
    WaitIdle();
    EXPECT_EQ(Network.ProbeCount, 1);
    EXPECT_EQ(Host.GoText, "Go");
}

// ru_maxrss is the peak resident size, which on Linux is in kilobytes, so the bound is 64 MiB of
// growth. The fake network stores no per-address counts here, because Machines is empty.
TEST_F(MappingRunTest, StoppedScanOfAHugeRangeKeepsNoList)
{
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Switch->Ports = {{1, 1, {Mac(1)}}};
    Options.ScanNetwork = true;
    Options.ScanAttempt = 1;
    Host.RangeAnswer = true;
    Host.Range = TIPAddrPair(IP("10.0.0.0"), IP("10.255.255.255"));
    Go();
    WaitFor([&] { return Network.ProbeCount > 50000; });
    Run->RequestStop();
    WaitIdle();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(Network.ProbeCount, 1 << 24);
    // A list of the whole /8 would take hundreds of megabytes.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST_F(MappingRunTest, ErrorsEndTheRunIdleAndAreShownOnce)
{
    const std::string routerNoData = "Warning: no data from router gw: no ARP entries";
    struct Case
    {
        const char* name;
        bool switchRaises;
        bool switchWaitsForRouter;   // the switch raises only after the router's error is in
        bool routerAsserts;
        bool routerRaises;
        bool historyRaises;
        bool lookupRaises;
        std::vector<std::string> errors;
        int rows;
        std::vector<std::string> warnings;
    };
    // An error raised inside a device's request names the device, as the console's
    // does; when both devices raise, the switch's error is the one shown.
    const Case cases[] = {
        {"switch raises, router asserts", true, false, true, false, false, false,
         {"Error reading switch core-sw1: agent went away"}, 0, {}},
        {"router assertion alone is dropped", false, false, true, false, false, false, {}, 2, {routerNoData}},
        {"router raises, the ports are still shown", false, false, false, true, false, false,
         {"Error reading router gw: SNMPv3 password is empty"}, 2, {}},
        {"both raise, the router first", true, true, false, true, false, false,
         {"Error reading switch core-sw1: agent went away"}, 0, {}},
        {"history write fails, look-up still runs", false, false, false, false, true, false,
         {"THWDBFile: unable to open database file"}, 2, {}},
        {"every look-up fails", false, false, false, false, false, true, {"resolver failed"}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch->Ports = {{1, 1, {Mac(1), Mac(2)}}};
        Switch->Raise = c.switchRaises ? std::make_unique<Exception>("agent went away") : nullptr;
        TGate switchGate;
        Switch->Gate = c.switchWaitsForRouter ? &switchGate : nullptr;
        DeviceRouter.HostName = "gw";
        Router->Pairs = {{Mac(1), IP("10.0.0.1")}, {Mac(2), IP("10.0.0.2")}};
        Router->RaiseAssertion = c.routerAsserts;
        Router->Raise = c.routerRaises ? std::make_unique<Exception>("SNMPv3 password is empty") : nullptr;
        History.Raise = c.historyRaises;
        Network.Reset();
        Network.Names = {{IP("10.0.0.1"), "one"}};
        Network.RaiseOnLookup = c.lookupRaises;
        Host.Errors.clear();
        Host.Progress.clear();
        Go();
        // The switch is held until the router worker's progress step shows, so the router's error
        // is already in when the switch raises.
        if (c.switchWaitsForRouter) {
            // The router worker queues its progress step after its error is noted.
            WaitFor([&] { return !Host.Progress.empty(); });
            switchGate.Open();
        }
        WaitIdle();
        // switchGate dies at the end of this case; clearing the pointer keeps the run after the
        // loop from reaching it.
        Switch->Gate = nullptr;
        EXPECT_EQ(Host.Errors, c.errors);
        EXPECT_EQ(Host.Rows, c.rows);
        EXPECT_EQ(Host.Warnings, c.warnings);
        EXPECT_EQ(Host.GoText, "Go");
        if (c.historyRaises) {
            // A failed history write still lets the name look-up fill in Mac(1)'s name.
            EXPECT_EQ(HostNameOf(Mac(1)), "one");
        }
    }
    // The next run starts clean: no error left over.
    Switch->Raise = nullptr;
    Router->RaiseAssertion = false;
    Router->Raise = nullptr;
    History.Raise = false;
    Network.Reset();
    Host.Errors.clear();
    Go();
    WaitIdle();
    EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(MappingRunTest, ASwitchThatGivesNothingEndsTheRunWithoutScanOrHistory)
{
    // The router has nothing at once and would scan; the switch fails later.
    TGate gate;
    // Held so that the router's empty result is in before the switch finishes; the router has no
    // host name, so it would lead to a scan.
    Switch->Gate = &gate;
    Switch->Silent = sfNoAnswer;
    Options.ScanNetwork = true;
    Host.RangeAnswer = true;
    Host.Range = TIPAddrPair{IP("10.0.0.1"), IP("10.0.0.9")};
    Go();
    WaitFor([&] { return Switch->Entered.load(); });
    // The predicate never holds, so this pumps the full 50 ms. Any range request or scan the run
    // started early would be seen here.
    Host.ProcessUntil([] { return false; }, 50ms);
    gate.Open();
    WaitIdle();

    // The reason set by sfNoAnswer shows at the end of the message as "no answer".
    EXPECT_EQ(Host.Errors, std::vector<std::string>{"No data from switch core-sw1: no answer"});
    EXPECT_EQ(Host.RangeAsked, 0);
    EXPECT_EQ(Network.ProbeCount, 0);
    EXPECT_TRUE(History.SwitchNames.empty());
    EXPECT_EQ(Network.LookupCount, 0);
    EXPECT_TRUE(Host.Warnings.empty());
    EXPECT_EQ(Host.States, (std::vector<TScanState>{ssRunning, ssIdle}));

    // Nothing of it is left for the next run, which maps as usual.
    Switch->Gate = nullptr;
    Switch->Silent.reset();
    Switch->Ports = {{1, 1, {Mac(1)}}};
    Host.Errors.clear();
    Host.RangeAnswer = false;
    Go();
    WaitIdle();
    EXPECT_TRUE(Host.Errors.empty());
    EXPECT_EQ(Host.Rows, 1);
    EXPECT_EQ(History.SwitchNames.size(), 1U);
}

TEST_F(MappingRunTest, ARunWhoseNameLookupHandOverRaisesEndsIdleAlsoAfterAnEarlierRun)
{
    Switch->Ports = {{1, 1, {Mac(1)}}};
    DeviceRouter.HostName = "gw";
    Router->Pairs = {{Mac(1), IP("10.0.0.1")}};
    Network.Names = {{IP("10.0.0.1"), "one"}};
    // The first run starts its look-up task; each later one raises where the
    // look-up would start (the third grid refresh: cleared, ports, addresses).
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        Host.Errors.clear();
        // 0 means the first run never throws. Each later run throws at its own third grid refresh,
        // counted from the total so far, so it throws at the point where its look-up task would
        // start.
        Host.ThrowAtTreeUpdate = run == 1 ? 0 : Host.TreeUpdates + 3;
        Go();
        WaitIdle();
        EXPECT_EQ(Run->GetState(), ssIdle);
        EXPECT_EQ(Host.GoText, "Go");
        EXPECT_EQ(Host.Errors, run == 1 ? std::vector<std::string>{} : std::vector<std::string>{"grid refresh failed"});
    }
    // Only the first run reached the look-up. The later runs failed before their look-ups and
    // still ended idle.
    EXPECT_EQ(Network.LookupCount, 1);
}

} // namespace
