#include "FUI.MainView.Run.h"

#include "FUI.UIThread.h"

#include "Common.Debug.h"
#include "Common.HWDB.h"

#include <atomic>

namespace {

// Each run opens the history file for its one write, on the request's pool
// thread, and closes it again.
class THWDBRunHistory : public IRunHistory
{
public:
    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        THWDBFile file;
        file.WriteInfo(tree, switchName);
    }
};

class TReportedOnceHistory : public IRunHistory
{
public:
    explicit TReportedOnceHistory(std::unique_ptr<IRunHistory> history) : FHistory(std::move(history)) {}

    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        try {
            FHistory->WriteInfo(tree, switchName);
        } catch (const std::exception& e) {
            if (!FReported.exchange(true))
                throw;
            DebugFile().WriteMessage(std::string("The MAC address history was not written: ") + e.what());
        }
    }

private:
    std::unique_ptr<IRunHistory> FHistory;
    std::atomic<bool> FReported{false};   // runs write from a pool thread, one after another
};

} // namespace

std::unique_ptr<IRunHistory> ReportedOnce(std::unique_ptr<IRunHistory> history)
{
    return std::make_unique<TReportedOnceHistory>(std::move(history));
}

void TMainViewRunHost::Synchronize(const std::function<void()>& proc)
{
    ::Synchronize(FContext, proc);
}

void TMainViewRunHost::Queue(std::function<void()> proc)
{
    ::Queue(FContext, std::move(proc));
}

void TMainViewRunHost::UpdateTreeState()
{
    if (OnUpdateTreeState)
        OnUpdateTreeState();
}

void TMainViewRunHost::UpdateStatusBar()
{
    if (OnUpdateStatusBar)
        OnUpdateStatusBar();
}

void TMainViewRunHost::ShowRunState(TScanState state)
{
    if (OnShowRunState)
        OnShowRunState(state);
}

void TMainViewRunHost::ShowProgress(int value)
{
    if (OnShowProgress)
        OnShowProgress(value);
}

bool TMainViewRunHost::AskScanRange(const std::string& hostName, TIPAddrPair& range)
{
    return OnAskScanRange && OnAskScanRange(hostName, range);
}

void TMainViewRunHost::ShowRunError(const std::string& message)
{
    if (OnShowRunError)
        OnShowRunError(message);
}

void TMainViewRunHost::ShowRunWarnings(const std::vector<std::string>& lines)
{
    if (OnShowRunWarnings)
        OnShowRunWarnings(lines);
}

TRunSeams& RunSeams()
{
    static TRunSeams seams{
        [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TSystemRunNetwork>()); },
        [] { return std::unique_ptr<IRunHistory>(std::make_unique<THWDBRunHistory>()); },
    };
    return seams;
}
