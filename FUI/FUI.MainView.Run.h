#pragma once
// The main window's side of the mapping run: the run's hand-overs become
// queued and blocking invocations onto the UI thread, and its display steps
// reach the window through the handlers it sets.

#include "Common.MappingRun.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

class TMainViewRunHost : public IMappingRunHost
{
public:
    // Calls pending when context (a UI-thread object, the window) goes are dropped.
    explicit TMainViewRunHost(QObject* context) : FContext(context) {}

    std::function<void()> OnUpdateTreeState;
    std::function<void()> OnUpdateStatusBar;
    std::function<void(TScanState state)> OnShowRunState;
    std::function<void(int value)> OnShowProgress;
    // Unset: the scan is skipped, as when the range dialog is cancelled.
    std::function<bool(const std::string& hostName, TIPAddrPair& range)> OnAskScanRange;
    std::function<void(const std::string& message)> OnShowRunError;
    std::function<void(const std::vector<std::string>& lines)> OnShowRunWarnings;

    void Synchronize(const std::function<void()>& proc) override;
    void Queue(std::function<void()> proc) override;
    void UpdateTreeState() override;
    void UpdateStatusBar() override;
    void ShowRunState(TScanState state) override;
    void ShowProgress(int value) override;
    bool AskScanRange(const std::string& hostName, TIPAddrPair& range) override;
    void ShowRunError(const std::string& message) override;
    void ShowRunWarnings(const std::vector<std::string>& lines) override;

private:
    QObject* FContext;
};

// What the window's runs use beyond the collectors: the network steps of the
// scan and the look-up, and the history writer (by default the MAC address
// history file; null records nothing). The window takes them when it is created.
// Tests replace them; UI thread only.
struct TRunSeams
{
    std::function<std::unique_ptr<IRunNetwork>()> NewNetwork;
    std::function<std::unique_ptr<IRunHistory>()> NewHistory;
};
TRunSeams& RunSeams();

// The window's history. One that cannot be written fails on every Go, mostly for the
// same reason. Each cause (a failure's message, which names the path and the reason)
// is the run's error, and shows its box, the first time in the session; the same
// message again goes to the debug log only. A failure whose message holds one of the
// causes alreadyShown (those the start box named, if it came), whole, goes to the
// debug log only as well. Runs write one after another, from the pool's threads.
std::unique_ptr<IRunHistory> ReportedOncePerCause(std::unique_ptr<IRunHistory> history,
                                                  std::vector<std::string> alreadyShown);

// The causes that the start box's settings error (error, the text before the box's
// own lines) names and that the history would name again: its lines that say that
// the settings folder cannot be used.
std::vector<std::string> SettingsFolderCauses(const std::string& error);
