#include "FUI.MainView.Run.h"

#include "FUI.UIThread.h"

#include "Common.Debug.h"
#include "Common.HWDB.h"

#include <mutex>
#include <set>
#include <string_view>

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

// Whether message holds cause as a whole text: from the message's start or after a
// blank or a line break, up to the message's end or a line break. A cause that only
// begins another one (the same folder, a longer reason) is not it.
bool HoldsCause(const std::string& message, const std::string& cause)
{
    if (cause.empty())
        return false;
    for (std::size_t at = message.find(cause); at != std::string::npos; at = message.find(cause, at + 1)) {
        const std::size_t end = at + cause.size();
        const bool starts = at == 0 || message[at - 1] == ' ' || message[at - 1] == '\n';
        const bool ends = end == message.size() || message[end] == '\n';
        if (starts && ends)
            return true;
    }
    return false;
}

class TReportedOncePerCauseHistory : public IRunHistory
{
public:
    TReportedOncePerCauseHistory(std::unique_ptr<IRunHistory> history, std::vector<std::string> alreadyShown)
        : FHistory(std::move(history)), FAlreadyShown(std::move(alreadyShown))
    {
    }

    void WriteInfo(const TMappingTree& tree, const std::string& switchName) override
    {
        try {
            FHistory->WriteInfo(tree, switchName);
        } catch (const std::exception& e) {
            const std::string message = e.what();
            if (FirstTime(message))
                throw;
            DebugFile().WriteMessage("The MAC address history was not written: " + message);
        }
    }

private:
    // True once for each message the start box did not name.
    bool FirstTime(const std::string& message)
    {
        for (const std::string& cause : FAlreadyShown)
            if (HoldsCause(message, cause))
                return false;
        std::lock_guard<std::mutex> guard(FLock);
        return FShown.insert(message).second;
    }

    std::unique_ptr<IRunHistory> FHistory;
    const std::vector<std::string> FAlreadyShown;
    std::mutex FLock;   // runs write from a pool thread, one after another
    std::set<std::string> FShown;
};

} // namespace

std::unique_ptr<IRunHistory> ReportedOncePerCause(std::unique_ptr<IRunHistory> history,
                                                  std::vector<std::string> alreadyShown)
{
    return std::make_unique<TReportedOncePerCauseHistory>(std::move(history), std::move(alreadyShown));
}

std::vector<std::string> SettingsFolderCauses(const std::string& error)
{
    static constexpr std::string_view Refusal = "Cannot use the settings folder ";
    std::vector<std::string> causes;
    std::size_t start = 0;
    while (start <= error.size()) {
        std::size_t end = error.find('\n', start);
        if (end == std::string::npos)
            end = error.size();
        const std::string_view line(error.data() + start, end - start);
        if (line.starts_with(Refusal))
            causes.emplace_back(line);
        start = end + 1;
    }
    return causes;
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
