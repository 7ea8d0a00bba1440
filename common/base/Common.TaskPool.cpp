#include "Common.TaskPool.h"

#include "Common.Exceptions.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace {

constexpr char UnitName[] = "Common.TaskPool";

std::atomic<int> GProcessorCount{0};   // 0: the system's count
std::atomic<bool> GDefaultCreated{false};

} // namespace

// ---- TTask ----

struct TTask::TState
{
    enum TStatus { tsPending, tsRunning, tsDone };

    std::mutex Lock;
    std::condition_variable DoneEvent;
    TStatus Status = tsPending;
    std::function<void()> Body;
    std::exception_ptr Error;
};

bool TTask::TryRun(const std::shared_ptr<TState>& state)
{
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        if (state->Status != TState::tsPending)
            return false;
        state->Status = TState::tsRunning;
        body = std::move(state->Body);
    }
    std::exception_ptr error;
    try {
        body();
    } catch (...) {
        error = std::current_exception();
    }
    // The body's captures die here, on the thread that ran it, before anyone is
    // told the task ended.
    body = nullptr;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        state->Error = error;
        state->Status = TState::tsDone;
    }
    state->DoneEvent.notify_all();
    return true;
}

bool TTask::Finished() const
{
    if (!FState)
        return true;
    std::lock_guard<std::mutex> guard(FState->Lock);
    return FState->Status == TState::tsDone;
}

void TTask::Wait() const
{
    if (!FState)
        return;
    // A task nobody has taken yet runs here: a waiting worker never depends on
    // another worker becoming free.
    TryRun(FState);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> guard(FState->Lock);
        FState->DoneEvent.wait(guard, [this] { return FState->Status == TState::tsDone; });
        error = FState->Error;
    }
    if (error)
        std::rethrow_exception(error);
}

std::thread TTask::StartOnOwnThread() const
{
    if (!FState)
        return {};
    {
        std::lock_guard<std::mutex> guard(FState->Lock);
        if (FState->Status != TState::tsPending)
            return {};
    }
    // A worker that takes the task meanwhile leaves this thread nothing to do.
    try {
        return std::thread([state = FState] { TryRun(state); });
    } catch (const std::system_error&) {
        return {};
    }
}

void WaitForAll(std::span<const TTask> tasks)
{
    std::exception_ptr first;
    for (const TTask& task : tasks) {
        try {
            task.Wait();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void WaitForAll(std::initializer_list<TTask> tasks)
{
    WaitForAll(std::span<const TTask>(tasks.begin(), tasks.size()));
}

// ---- Parallel loops ----

struct TTaskPool::TLoop
{
    // Valid only while the caller is inside ParallelFor; helpers reach it only
    // between Join and Leave, and the caller waits for every helper to leave.
    const std::function<void(std::int64_t, TLoopState&)>* Body = nullptr;
    std::int64_t High = 0;
    std::atomic<std::int64_t> Next{0};
    std::atomic<bool> Stop{false};
    std::atomic<bool> Broken{false};

    std::mutex Lock;
    std::condition_variable LeftEvent;
    int Active = 0;
    bool Closed = false;
    std::exception_ptr Error;

    bool Join()
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (Closed)
            return false;
        ++Active;
        return true;
    }
    void Leave()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            --Active;
        }
        LeftEvent.notify_all();
    }
};

void TLoopState::Break() noexcept
{
    auto* loop = static_cast<TTaskPool::TLoop*>(const_cast<void*>(FLoop));
    loop->Broken = true;
    loop->Stop = true;
}

bool TLoopState::ShouldExit() const noexcept
{
    return static_cast<const TTaskPool::TLoop*>(FLoop)->Stop;
}

void TTaskPool::RunIterations(TLoop& loop)
{
    TLoopState state(&loop);
    while (!loop.Stop) {
        const std::int64_t index = loop.Next.fetch_add(1);
        if (index > loop.High)
            break;
        try {
            (*loop.Body)(index, state);
        } catch (...) {
            std::lock_guard<std::mutex> guard(loop.Lock);
            if (!loop.Error)
                loop.Error = std::current_exception();
            loop.Stop = true;
        }
    }
}

TLoopResult TTaskPool::ParallelFor(std::int64_t low, std::int64_t high,
                                   const std::function<void(std::int64_t, TLoopState&)>& body)
{
    TLoopResult result;
    if (high < low)
        return result;
    auto loop = std::make_shared<TLoop>();
    loop->Body = &body;
    loop->High = high;
    loop->Next = low;

    // One helper per worker at most; each takes one index at a time, so a slow
    // address (a NetBIOS query waits a second) holds up nothing else.
    const std::uint64_t count = static_cast<std::uint64_t>(high - low) + 1;
    const std::uint64_t helpers = std::min<std::uint64_t>(count - 1, static_cast<std::uint64_t>(FMaxWorkers));
    for (std::uint64_t i = 0; i < helpers; ++i)
        Enqueue([loop] {
            if (!loop->Join())
                return;
            RunIterations(*loop);
            loop->Leave();
        });

    RunIterations(*loop);

    // Helpers that have not started by now find the loop closed and do nothing,
    // so only those already inside are waited for.
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> guard(loop->Lock);
        loop->Closed = true;
        loop->LeftEvent.wait(guard, [&] { return loop->Active == 0; });
        loop->Body = nullptr;
        error = std::move(loop->Error);
    }
    if (error)
        std::rethrow_exception(error);
    result.Completed = !loop->Broken;
    return result;
}

TLoopResult TTaskPool::ParallelFor(std::int64_t low, std::int64_t high,
                                   const std::function<void(std::int64_t)>& body)
{
    return ParallelFor(low, high, [&body](std::int64_t index, TLoopState&) { body(index); });
}

// ---- TTaskPool ----

TTaskPool::TTaskPool(int workerCount) : FMaxWorkers(std::max(1, workerCount)) {}

TTaskPool::~TTaskPool()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& worker : FWorkers)
        worker.join();
}

int TTaskPool::SystemProcessorCount() noexcept
{
    return std::max(1u, std::thread::hardware_concurrency());
}

int TTaskPool::ProcessorCount() noexcept
{
    const int count = GProcessorCount;
    return count > 0 ? count : SystemProcessorCount();
}

void TTaskPool::SetProcessorCount(int count)
{
    Assert(!GDefaultCreated, UnitName, __LINE__, "Task pool already running");
    GProcessorCount = std::max(1, count);
}

TTaskPool& TTaskPool::Default()
{
    GDefaultCreated = true;
    static TTaskPool pool(ProcessorCount());
    return pool;
}

TTask TTaskPool::Run(std::function<void()> body)
{
    auto state = std::make_shared<TTask::TState>();
    state->Body = std::move(body);
    Enqueue([state] { TTask::TryRun(state); });
    return TTask(std::move(state));
}

void TTaskPool::Enqueue(std::function<void()> job)
{
    std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(std::move(job));
    // Every idle worker takes one job; start a thread for what they cannot cover.
    // The job is queued either way: when the system refuses another thread, the
    // workers there are take it, or the waiting caller runs it itself (Wait and
    // ParallelFor never depend on a helper), so the refusal must not escape here
    // and leave a queued job behind a caller that has gone.
    if (FQueue.size() > static_cast<std::size_t>(FIdle) && FWorkers.size() < static_cast<std::size_t>(FMaxWorkers)) {
        try {
            FWorkers.emplace_back([this] { WorkerMain(); });
            return;
        } catch (const std::system_error&) {
        }
    }
    FWake.notify_one();
}

void TTaskPool::WorkerMain()
{
    std::unique_lock<std::mutex> guard(FLock);
    for (;;) {
        while (FQueue.empty() && !FStopping) {
            ++FIdle;
            FWake.wait(guard);
            --FIdle;
        }
        if (FQueue.empty())
            return;
        std::function<void()> job = std::move(FQueue.front());
        FQueue.pop_front();
        guard.unlock();
        job();
        job = nullptr;
        guard.lock();
    }
}

TTask RunTask(std::function<void()> body)
{
    return TTaskPool::Default().Run(std::move(body));
}

TLoopResult ParallelFor(std::int64_t low, std::int64_t high,
                        const std::function<void(std::int64_t, TLoopState&)>& body)
{
    return TTaskPool::Default().ParallelFor(low, high, body);
}

TLoopResult ParallelFor(std::int64_t low, std::int64_t high, const std::function<void(std::int64_t)>& body)
{
    return TTaskPool::Default().ParallelFor(low, high, body);
}
