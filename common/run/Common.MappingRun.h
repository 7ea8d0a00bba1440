#pragma once
// The desktop program's mapping run without its window: the run states, the
// request with its two joined workers, the subnet scan over a range, the name
// look-up and the return to idle.
//
// Threads: the mapping tree, the run state and the progress belong to the UI
// thread. Workers collect into their collectors' own result lists and hand
// everything else over through the host's blocking (Synchronize) and queued
// (Queue) invocations, so the tree is never changed while the grid paints it.
// Every worker, loop body and hand-over catches what it raises: a run always
// ends idle, and the first error that is not an assertion failure is reported
// once, when it does. A switch that gives no port ends the run at once with the
// same words the console uses; a silent router and a walk a device broke off
// leave warning lines, handed over when the run has ended. An error raised
// inside a device's request names the device, in the console's words; the
// switch's goes before any other. Once a run has ended, the memory its workers
// freed goes back to the system, so a window mapping again and again keeps its size.

#include "Common.CmdLine.h"
#include "Common.Reporting.h"
#include "Common.RunTexts.h"
#include "Common.SNMPInfo.h"
#include "Common.TaskPool.h"
#include "IPUtil.Cross.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum TScanState : std::uint8_t { ssIdle = 0, ssRunning = 1, ssStopping = 2 };

// How Go and the status bar look in a state.
struct TRunStateLook
{
    std::string GoText;
    std::string GoHint;
    int GoImageIndex = 0;
    std::string StatusText;   // empty for a value outside the three states
};
TRunStateLook GetRunStateLook(TScanState state);

// "Up: %d" and "Down: %d": the ports whose operational status is up (1) or down (2).
std::string GetStatusUpText(const TMappingTree& tree);
std::string GetStatusDownText(const TMappingTree& tree);

// Where the credentials of a run come from; taken once, on the UI thread, at Go.
enum TRunSourceKind : std::uint8_t
{
    rsQuickTyped,     // typed into the quick-connect fields: SNMPv2c, then SNMPv1
    rsCommandLine,    // the -switch/-router connection strings, in their own version
    rsStoredDevice    // the selected stored device, in its own version
};

struct TRunSource
{
    TRunSourceKind Kind = rsStoredDevice;
    // rsQuickTyped: the two frames' fields. The collectors keep every other
    // credential field from their previous run.
    std::string SwitchHostName;
    std::string SwitchCommunity;
    std::string RouterHostName;
    std::string RouterCommunity;
    // rsCommandLine, rsStoredDevice: copied whole (Assign) during Go; borrowed.
    const TSNMPAuthInfo* SwitchAuth = nullptr;
    const TSNMPAuthInfo* RouterAuth = nullptr;

    // The switch host actually mapped, upper-cased (UpperCaseHostName): the name
    // the history rows record and port comment keys use.
    std::string GetHostName() const;
};

// What a run asks besides the ports and clients, copied at Go.
struct TRunOptions
{
    bool QueryDuplex = false;
    bool QueryVLANs = false;
    bool QueryLLDP = false;
    bool QueryCDP = false;
    bool ScanNetwork = false;   // scan a range when the router gives no ARP entries
    int ScanAttempt = 0;        // tries per scanned address; none when 0 or less

    // The optional switch steps from the grid's visible columns (report column
    // numbers): duplex, VLANs (VLAN or trunk VLAN), LLDP, CDP.
    void SetQueriesFromColumns(const std::function<bool(int column)>& visible);
};

// One collector's request: nothing without a host name; a typed quick connection
// (quick) tries SNMPv2c, then SNMPv1 when that found nothing; other credentials
// keep their version. An assertion failure inside the collector (a value of an
// unexpected kind) is dropped: the collector found nothing more. Other
// exceptions pass.
void RunDeviceRequest(TSNMPInfo& info, bool quick, const std::atomic<bool>* abort);

// The window's side of a run.
class IMappingRunHost
{
public:
    virtual ~IMappingRunHost() = default;

    // Runs proc on the UI thread and returns once it has run. Called only from
    // workers, never on the UI thread. proc never throws.
    virtual void Synchronize(const std::function<void()>& proc) = 0;
    // Queues proc for the UI thread and returns at once. proc never throws.
    virtual void Queue(std::function<void()> proc) = 0;

    // The rest is called on the UI thread only.
    // The mapping changed: rebuild the rows and repaint.
    virtual void UpdateTreeState() = 0;
    // State text and port counts (GetRunStateLook, GetStatusUpText, GetStatusDownText).
    virtual void UpdateStatusBar() = 0;
    // Go's text, hint and image for the state.
    virtual void ShowRunState(TScanState state) = 0;
    virtual void ShowProgress(int value) = 0;
    // The range dialog for the subnet scan; true on OK with the first and last
    // address (IPv4, network byte order).
    virtual bool AskScanRange(const std::string& hostName, TIPAddrPair& range) = 0;
    virtual void ShowRunError(const std::string& message) = 0;
    // The warning lines of the run that has just ended (a router that gave
    // nothing, walks a device broke off); none at Go. Shown until the next Go.
    virtual void ShowRunWarnings(const std::vector<std::string>& lines) = 0;
};

// The network steps of the scan and the look-up. Called on pool threads, many
// at once; a device that does not answer gives false, not an exception.
class IRunNetwork
{
public:
    virtual ~IRunNetwork() = default;
    // One try to find the MAC of an address: the ARP table, then a NetBIOS
    // node-status query.
    virtual bool ProbeHWAddr(const TIPAddr& address, THWAddr& mac) = 0;
    // The name of an address: the system resolver, then NetBIOS.
    virtual bool LookupName(const TIPAddr& address, std::string& name) = 0;
};

// The steps on the system's ARP table, resolver and NetBIOS.
class TSystemRunNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr& address, THWAddr& mac) override;
    bool LookupName(const TIPAddr& address, std::string& name) override;
};

// Writes a finished run into the MAC address history.
class IRunHistory
{
public:
    virtual ~IRunHistory() = default;
    // On the request's pool thread; the tree does not change while it runs.
    virtual void WriteInfo(const TMappingTree& tree, const std::string& switchName) = 0;
};

class TMappingRun
{
public:
    // Everything is borrowed and must outlive the run; the window owns the tree
    // and the collectors, whose credentials a run sets at Go. history may be null
    // (nothing recorded); pool null is the default pool.
    TMappingRun(IMappingRunHost& host, TMappingTree& tree, TSNMPSwitchInfo& switchInfo, TSNMPRouterInfo& routerInfo,
                IRunNetwork& network, IRunHistory* history, TTaskPool* pool = nullptr);
    // Only once idle (the window waits for that before it closes); waits for the
    // last tasks to return, which by then have nothing left to hand over.
    ~TMappingRun();
    TMappingRun(const TMappingRun&) = delete;
    TMappingRun& operator=(const TMappingRun&) = delete;

    // The Go command, UI thread: idle starts a run with the source and options;
    // running requests the stop; stopping does nothing.
    void Go(const TRunSource& source, const TRunOptions& options);
    // The stop alone (closing the window): running becomes stopping.
    void RequestStop();

    // UI thread.
    TScanState GetState() const noexcept { return FState; }
    bool IsIdle() const noexcept { return FState == ssIdle; }
    int GetProgress() const noexcept { return FProgress; }
    // The switch host of the last run started (TRunSource::GetHostName).
    const std::string& GetRunHostName() const noexcept { return FHostName; }

private:
    void ClearView();
    void SetScanStateOn();
    void SetScanStateOff();
    void SetStopping();
    void ChooseCredentials(const TRunSource& source);
    void RunParallelRequest(bool quick);
    void RequestBody(bool quick);
    void SwitchWorker(bool quick);
    void RouterWorker(bool quick, const TTask& switchTask);
    // The switch gave no port: the run's remaining steps end at once, and
    // message (when not empty) is its one error.
    void StopForSwitch(const std::string& message) noexcept;
    // After the join: the lines a finished run shows (console texts).
    void NoteWarnings();
    void RunParallelNetScan();
    void UpdateDatabase();
    void SyncSwitchRequestDone();
    void SyncAddProgress();
    void SyncRunNameLookup();
    // True when the look-up task started (it ends the run); false when the run
    // ended here.
    bool RunParallelForEach();
    void LookupBody(const std::vector<TIPAddr>& addresses);
    void SetClientHostName(const TIPAddr& address, const std::string& name);

    // Runs proc on the UI thread; what it raises is raised here, on the worker.
    void SyncCall(const std::function<void()>& proc);
    // Queues proc for the UI thread; what it raises becomes the run's error.
    void QueueCall(std::function<void()> proc);
    // Keeps the first error that is not an assertion failure; every one goes
    // to the debug log.
    void NoteError(std::exception_ptr error) noexcept;

    IMappingRunHost& FHost;
    TMappingTree& FTree;
    IRunNetwork& FNetwork;
    IRunHistory* FHistory;
    TSNMPSwitchInfo& FSwitchInfo;
    TSNMPRouterInfo& FRouterInfo;
    TTaskPool& FPool;

    // The run stops: set by Stop (UI thread) or by the switch worker when the
    // switch gave nothing; cleared by SetScanStateOff only. Read by the workers;
    // also the collectors' abort flag.
    std::atomic<bool> FCancel{false};
    // Set by the switch worker when the switch gave nothing; reset at Go.
    std::atomic<bool> FSwitchFailed{false};
    // Whether the router itself gave ARP entries (before any scan), and whether
    // its request raised; written by the router worker, read after the join.
    bool FRouterGave = false;
    bool FRouterRaised = false;
    TScanState FState = ssIdle;   // UI thread
    int FProgress = 0;            // UI thread, 0 to 100
    // Copied at Go on the UI thread, before the request task starts; read-only while it runs.
    TRunOptions FOptions;
    std::string FHostName;

    // Clients by address, built when the look-up starts (UI thread): the tree
    // does not change during the look-up, so positions stay valid.
    std::map<TIPAddr, std::vector<std::pair<int, int>>> FLookupHolders;

    std::mutex FErrorLock;
    std::string FError;   // first reportable error of the run
    std::vector<std::string> FWarnings;

    TTask FRequestTask;
    TTask FLookupTask;
};
