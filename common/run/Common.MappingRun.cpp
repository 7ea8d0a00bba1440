#include "Common.MappingRun.h"

#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.GUID.h"
#include "Common.NetScan.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

namespace {

constexpr char UnitName[] = "Common.MappingRun";

void WriteDebug(const std::string& line) noexcept
{
    try {
        DebugFile().WriteMessage("Mapping run: " + line);
    } catch (...) {
    }
}

// The pool's many workers leave what a run freed in many malloc arenas, where
// glibc keeps it: without this, a window that maps a large switch again and
// again grows by tens of megabytes a run. malloc_trim walks every arena and
// returns the free pages to the system (a few tens of milliseconds after a run
// of 50,000 clients).
void GiveBackFreedMemory() noexcept
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// ---- Looks and texts ----

TRunStateLook GetRunStateLook(TScanState state)
{
    switch (state) {
    case ssIdle:
        return {"Go", "Start mapping", 3, "Ready"};
    case ssRunning:
        return {"Stop", "Stop mapping", 4, "Running..."};
    case ssStopping:
        return {"Stop", "Stop mapping", 4, "Stopping..."};
    }
    return {"Stop", "Stop mapping", 4, ""};
}

std::string GetStatusUpText(const TMappingTree& tree)
{
    return "Up: " + std::to_string(tree.GetOperStatusCount(1));
}

std::string GetStatusDownText(const TMappingTree& tree)
{
    return "Down: " + std::to_string(tree.GetOperStatusCount(2));
}

std::string TRunSource::GetHostName() const
{
    switch (Kind) {
    case rsQuickTyped:
        return UpperCaseHostName(SwitchHostName);
    case rsCommandLine:
    case rsStoredDevice:
        return SwitchAuth ? UpperCaseHostName(SwitchAuth->HostName) : std::string();
    }
    return {};
}

void TRunOptions::SetQueriesFromColumns(const std::function<bool(int column)>& visible)
{
    QueryDuplex = visible(rcDuplex);
    QueryVLANs = visible(rcVLAN) || visible(rcTrunkVLAN);
    QueryLLDP = visible(rcLLDP);
    QueryCDP = visible(rcCDP);
}

void RunDeviceRequest(TSNMPInfo& info, bool quick, const std::atomic<bool>* abort)
{
    try {
        if (!info.AuthInfo.GetConfigured())
            return;
        if (quick) {
            info.AuthInfo.Version = snmpV2c;
            info.GetInfo(abort);
            if (!info.GetSuccess()) {
                info.AuthInfo.Version = snmpV1;
                info.GetInfo(abort);
            }
        } else {
            info.GetInfo(abort);
        }
    } catch (const EAssertionFailed& e) {
        DebugFile().WriteMessage(std::string("Mapping run: ") + e.what());
    }
}

// ---- System network steps ----

bool TSystemRunNetwork::ProbeHWAddr(const TIPAddr& address, THWAddr& mac)
{
    return ::ProbeHWAddr(address, mac);   // the step both programs share (Common.NetScan)
}

bool TSystemRunNetwork::LookupName(const TIPAddr& address, std::string& name)
{
    return LookUpHostName(address, name);   // the step both programs share (Common.NetScan)
}

// ---- TMappingRun ----

TMappingRun::TMappingRun(IMappingRunHost& host, TMappingTree& tree, TSNMPSwitchInfo& switchInfo,
                         TSNMPRouterInfo& routerInfo, IRunNetwork& network, IRunHistory* history, TTaskPool* pool)
    : FHost(host), FTree(tree), FNetwork(network), FHistory(history), FSwitchInfo(switchInfo),
      FRouterInfo(routerInfo), FPool(pool ? *pool : TTaskPool::Default())
{
}

TMappingRun::~TMappingRun()
{
    // Idle means both tasks have made their last hand-over; they may still be
    // returning, and their bodies reach this object.
    for (TTask* task : {&FRequestTask, &FLookupTask}) {
        try {
            task->Wait();
        } catch (...) {
        }
    }
}

void TMappingRun::Go(const TRunSource& source, const TRunOptions& options)
{
    if (FState == ssRunning) {
        SetStopping();
        return;
    }
    if (FState != ssIdle)
        return;

    ClearView();
    SetScanStateOn();
    try {
        {
            std::lock_guard<std::mutex> guard(FErrorLock);
            FError.clear();
            FWarnings.clear();
        }
        FSwitchFailed = false;
        FRouterGave = false;
        FRouterRaised = false;
        FHost.ShowRunWarnings({});
        FOptions = options;
        FHostName = source.GetHostName();
        ChooseCredentials(source);
        RunParallelRequest(source.Kind == rsQuickTyped);
    } catch (...) {
        // Nothing started: back to idle, and the caller shows the error.
        SetScanStateOff();
        throw;
    }
}

void TMappingRun::RequestStop()
{
    if (FState == ssRunning)
        SetStopping();
}

void TMappingRun::SetStopping()
{
    FCancel = true;
    FState = ssStopping;
    FHost.ShowRunState(FState);
    FHost.UpdateStatusBar();
}

void TMappingRun::ClearView()
{
    FTree.Clear();
    FHost.UpdateTreeState();
    FHost.UpdateStatusBar();
}

void TMappingRun::SetScanStateOn()
{
    FState = ssRunning;
    FHost.ShowRunState(FState);
    FHost.UpdateStatusBar();
}

void TMappingRun::SetScanStateOff()
{
    // The state first: whatever the display raises below, the run is over.
    FCancel = false;
    FState = ssIdle;
    FProgress = 0;
    FLookupHolders.clear();
    std::string error;
    std::vector<std::string> warnings;
    {
        std::lock_guard<std::mutex> guard(FErrorLock);
        error.swap(FError);
        warnings.swap(FWarnings);
    }
    try {
        FHost.ShowRunState(FState);
        FHost.ShowProgress(FProgress);
        FHost.UpdateStatusBar();
        FHost.ShowRunWarnings(warnings);
    } catch (const std::exception& e) {
        WriteDebug(e.what());
        if (error.empty())
            error = e.what();
    } catch (...) {
        if (error.empty())
            error = "Unknown error";
    }
    GiveBackFreedMemory();
    if (error.empty())
        return;
    try {
        FHost.ShowRunError(error);
    } catch (const std::exception& e) {
        WriteDebug(e.what());
    } catch (...) {
    }
}

void TMappingRun::ChooseCredentials(const TRunSource& source)
{
    TSNMPAuthInfo& switchAuth = FSwitchInfo.AuthInfo;
    TSNMPAuthInfo& routerAuth = FRouterInfo.AuthInfo;
    if (source.Kind == rsQuickTyped) {
        switchAuth.HostName = source.SwitchHostName;
        switchAuth.Community = source.SwitchCommunity;
        routerAuth.HostName = source.RouterHostName;
        routerAuth.Community = source.RouterCommunity;
        return;
    }
    Assert(source.SwitchAuth && source.RouterAuth, UnitName, 196, "No credentials for the run");
    switchAuth.Assign(*source.SwitchAuth);
    routerAuth.Assign(*source.RouterAuth);
}

void TMappingRun::RunParallelRequest(bool quick)
{
    FSwitchInfo.QueryDuplex = FOptions.QueryDuplex;
    FSwitchInfo.QueryVLANs = FOptions.QueryVLANs;
    FSwitchInfo.QueryLLDP = FOptions.QueryLLDP;
    FSwitchInfo.QueryCDP = FOptions.QueryCDP;
    FRequestTask = FPool.Run([this, quick] { RequestBody(quick); });
}

void TMappingRun::RequestBody(bool quick)
{
    try {
        TTask switchTask = FPool.Run([this, quick] { SwitchWorker(quick); });
        TTask routerTask = FPool.Run([this, quick, switchTask] { RouterWorker(quick, switchTask); });
        WaitForAll({switchTask, routerTask});
    } catch (...) {
        NoteError(std::current_exception());
    }
    try {
        NoteWarnings();
        if (!FCancel) {
            SyncCall([this] { FTree.FeedRouterInfo(FRouterInfo.Items); });
            // Read here on the pool thread: nothing changes the tree between the
            // router feed above and the look-up, which SyncRunNameLookup starts
            // only after this body has queued it, and the commands that could
            // (load, a new run) are disabled until the run is idle.
            if (!FCancel)
                UpdateDatabase();
        }
    } catch (...) {
        NoteError(std::current_exception());
    }
    // Always, and last: the body touches nothing of the run after this.
    FHost.Queue([this] { SyncRunNameLookup(); });
}

void TMappingRun::SwitchWorker(bool quick)
{
    bool fed = false;
    try {
        // Without a host the collector is not asked: nothing of a previous run counts.
        FSwitchInfo.Items.clear();
        FSwitchInfo.LastFailure = sfNone;
        FSwitchInfo.IncompleteWalks.clear();
        try {
            RunDeviceRequest(FSwitchInfo, quick, &FCancel);
        } catch (const std::exception& e) {
            StopForSwitch(ReadingErrorText("switch", FSwitchInfo.AuthInfo.HostName, e.what()));
            return;
        }
        if (FCancel)
            return;
        if (!FSwitchInfo.GetSuccess()) {
            StopForSwitch(SwitchNoDataText(FSwitchInfo.AuthInfo.HostName, FSwitchInfo));
            return;
        }
        SyncCall([this, &fed] {
            FTree.FeedSwitchInfo(FSwitchInfo.Items, TGUID::Empty);
            fed = true;
            SyncSwitchRequestDone();
        });
        QueueCall([this] { SyncAddProgress(); });
    } catch (...) {
        NoteError(std::current_exception());
        // A switch that raised before its ports were in gave nothing either.
        if (!fed)
            StopForSwitch({});
    }
}

void TMappingRun::RouterWorker(bool quick, const TTask& switchTask)
{
    try {
        FRouterInfo.Items.Clear();
        FRouterInfo.LastFailure = sfNone;
        FRouterInfo.IncompleteWalks.clear();
        try {
            RunDeviceRequest(FRouterInfo, quick, &FCancel);
        } catch (const std::exception& e) {
            // The error says why the router gave nothing: no warning line besides.
            FRouterRaised = true;
            throw Exception(ReadingErrorText("router", FRouterInfo.AuthInfo.HostName, e.what()));
        }
        FRouterGave = !FRouterInfo.Items.empty();
        if (!FRouterGave && !FCancel && FOptions.ScanNetwork) {
            // The range is asked only for a switch that gave its ports: a run
            // whose switch gave nothing ends without the dialog. The switch
            // worker catches everything it raises.
            switchTask.Wait();
            if (!FCancel)
                RunParallelNetScan();
        }
    } catch (...) {
        NoteError(std::current_exception());
    }
    QueueCall([this] { SyncAddProgress(); });
}

void TMappingRun::StopForSwitch(const std::string& message) noexcept
{
    FSwitchFailed = true;
    if (!message.empty()) {
        WriteDebug(message);
        try {
            // The reason the run has nothing: it goes before any other error.
            std::lock_guard<std::mutex> guard(FErrorLock);
            FError = message;
        } catch (...) {
        }
    }
    FCancel = true;
}

void TMappingRun::NoteWarnings()
{
    // A run the user stopped has none: its walks ended at the stop.
    if (FCancel && !FSwitchFailed)
        return;
    std::vector<std::string> lines = IncompleteWalkWarnings(FSwitchInfo.AuthInfo.HostName, FSwitchInfo);
    // The router was cut short when the switch gave nothing.
    if (!FSwitchFailed && FRouterInfo.AuthInfo.GetConfigured()) {
        for (std::string& line : IncompleteWalkWarnings(FRouterInfo.AuthInfo.HostName, FRouterInfo))
            lines.push_back(std::move(line));
        if (!FRouterGave && !FRouterRaised)
            lines.push_back(RouterNoDataWarning(FRouterInfo.AuthInfo.HostName, FRouterInfo));
    }
    for (const std::string& line : lines)
        WriteDebug(line);
    std::lock_guard<std::mutex> guard(FErrorLock);
    FWarnings = std::move(lines);
}

void TMappingRun::RunParallelNetScan()
{
    TIPAddrPair range;
    bool confirmed = false;
    const std::string host = FHostName;
    SyncCall([&] { confirmed = FHost.AskScanRange(host, range); });
    if (!confirmed || range.FLo.Ver != atIPv4 || range.FHi.Ver != atIPv4)
        return;
    const std::uint32_t first = SwapIPv4(range.FLo.V4Addr);
    const std::uint32_t last = SwapIPv4(range.FHi.V4Addr);
    if (last < first)
        return;

    // Walked by index: a /8 is sixteen million addresses, and only the few that
    // answer are kept.
    const std::int64_t count = static_cast<std::int64_t>(last) - first + 1;
    const int attempts = FOptions.ScanAttempt;
    std::mutex foundLock;
    std::vector<std::pair<std::uint32_t, THWAddr>> found;   // host byte order
    FPool.ParallelFor(0, count - 1, [&](std::int64_t index, TLoopState& state) {
        if (FCancel) {
            state.Break();
            return;
        }
        const std::uint32_t hostOrder = first + static_cast<std::uint32_t>(index);
        const TIPAddr address(SwapIPv4(hostOrder));
        try {
            // Each try may wait a second for NetBIOS: a stop ends the tries too.
            for (int attempt = 0; attempt < attempts && !FCancel; ++attempt) {
                THWAddr mac;
                if (FNetwork.ProbeHWAddr(address, mac) && mac != THWAddr::Zero) {
                    std::lock_guard<std::mutex> guard(foundLock);
                    found.emplace_back(hostOrder, mac);
                    break;
                }
            }
        } catch (...) {
            NoteError(std::current_exception());
        }
    });

    std::sort(found.begin(), found.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    for (const auto& [hostOrder, mac] : found)
        FRouterInfo.Items.AddIfNotExists(mac, TIPAddr(SwapIPv4(hostOrder)));
}

void TMappingRun::UpdateDatabase()
{
    if (FHistory)
        FHistory->WriteInfo(FTree, FHostName);
}

void TMappingRun::SyncSwitchRequestDone()
{
    FHost.UpdateTreeState();
    FHost.UpdateStatusBar();
}

void TMappingRun::SyncAddProgress()
{
    FProgress = std::min(100, FProgress + 10);
    FHost.ShowProgress(FProgress);
}

void TMappingRun::SyncRunNameLookup()
{
    // Whether this run's look-up started: FLookupTask may still hold an earlier run's.
    bool lookupStarted = false;
    try {
        if (FCancel) {
            SetScanStateOff();
            return;
        }
        FHost.UpdateTreeState();
        lookupStarted = RunParallelForEach();
    } catch (...) {
        NoteError(std::current_exception());
        if (FState != ssIdle && !lookupStarted)
            SetScanStateOff();
    }
}

bool TMappingRun::RunParallelForEach()
{
    FLookupTask = TTask();
    FLookupHolders.clear();
    std::vector<TIPAddr> addresses;
    for (int line = 0; line < FTree.Count(); ++line) {
        const TMappingList& list = FTree.Line(line);
        for (int client = 0; client < list.Count(); ++client) {
            const TIPAddr& ip = list[client].ClientIP;
            if (ip.GetIsZero())
                continue;
            addresses.push_back(ip);
            FLookupHolders[ip].emplace_back(line, client);
        }
    }
    if (addresses.empty()) {
        SetScanStateOff();
        return false;
    }
    FLookupTask = FPool.Run([this, addresses = std::move(addresses)] { LookupBody(addresses); });
    return true;
}

void TMappingRun::LookupBody(const std::vector<TIPAddr>& addresses)
{
    try {
        FPool.ParallelFor(0, static_cast<std::int64_t>(addresses.size()) - 1,
                          [&](std::int64_t index, TLoopState& state) {
            if (FCancel) {
                state.Break();
                return;
            }
            const TIPAddr& address = addresses[static_cast<std::size_t>(index)];
            try {
                std::string name;
                if (FNetwork.LookupName(address, name) && !name.empty() && !FCancel)
                    SyncCall([&] { SetClientHostName(address, name); });
            } catch (...) {
                NoteError(std::current_exception());
            }
            if (!FCancel)
                QueueCall([this] { SyncAddProgress(); });
        });
    } catch (...) {
        NoteError(std::current_exception());
    }
    // Whether or not the run was stopped; the body touches nothing of the run after this.
    FHost.Queue([this] { SetScanStateOff(); });
}

void TMappingRun::SetClientHostName(const TIPAddr& address, const std::string& name)
{
    const auto found = FLookupHolders.find(address);
    if (found == FLookupHolders.end())
        return;
    for (const auto& [line, client] : found->second) {
        if (line >= FTree.Count() || client >= FTree.Line(line).Count())
            continue;
        TMappingItem& item = FTree.Line(line)[client];
        if (item.ClientIP == address)
            item.HostName = name;
    }
    FHost.UpdateTreeState();
}

void TMappingRun::SyncCall(const std::function<void()>& proc)
{
    std::exception_ptr error;
    FHost.Synchronize([&] {
        try {
            proc();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error)
        std::rethrow_exception(error);
}

void TMappingRun::QueueCall(std::function<void()> proc)
{
    FHost.Queue([this, proc = std::move(proc)] {
        try {
            proc();
        } catch (...) {
            NoteError(std::current_exception());
        }
    });
}

void TMappingRun::NoteError(std::exception_ptr error) noexcept
{
    std::string message;
    bool reportable = true;
    try {
        std::rethrow_exception(error);
    } catch (const EAssertionFailed& e) {
        message = e.what();
        reportable = false;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    WriteDebug(message);
    try {
        std::lock_guard<std::mutex> guard(FErrorLock);
        if (reportable && FError.empty())
            FError = message.empty() ? std::string("Unknown error") : message;
    } catch (...) {
    }
}
