#pragma once
// The task pool both programs run their parallel work on: tasks, waiting for all
// of them, and a parallel for-loop that can stop early.
//
// A thread that waits never relies on an idle worker to make progress: a task
// that has not started yet is run by the thread that waits for it, and a loop's
// caller works through the loop's iterations itself while workers join in as
// they become free. So a worker may start a nested loop or wait for another task
// (the subnet scan runs inside the router task) without any risk of deadlock,
// however busy the pool is.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Locks of the parallel work are plain mutexes, held with std::lock_guard.
using TCriticalSection = std::mutex;

class TTaskPool;

// One piece of work handed to a pool. Copies share the same task.
class TTask
{
public:
    TTask() = default;

    bool Valid() const noexcept { return FState != nullptr; }
    bool Finished() const;
    // Blocks until the task ended (running it here when no worker has taken it
    // yet), then raises the exception the task ended with, if any.
    void Wait() const;
    // For a thread that must not run the body itself but must not wait for a
    // free worker either: starts the body on a thread of its own unless a thread
    // has taken it already. The caller joins the returned thread, which ends
    // once the body has; it is not joinable when none was started (the task was
    // taken, or the system refused a thread: then a worker runs it as usual).
    std::thread StartOnOwnThread() const;

private:
    friend class TTaskPool;
    struct TState;
    explicit TTask(std::shared_ptr<TState> state) : FState(std::move(state)) {}
    // Runs the body unless another thread already took it; true when it ran here.
    static bool TryRun(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> FState;
};

// Waits for every task, then raises the exception of the first task in the list
// that failed; later tasks' exceptions are dropped.
void WaitForAll(std::span<const TTask> tasks);
void WaitForAll(std::initializer_list<TTask> tasks);

// Handed to every iteration of a parallel loop.
class TLoopState
{
public:
    // No iteration starts after this call; those already running finish.
    void Break() noexcept;
    bool ShouldExit() const noexcept;

private:
    friend class TTaskPool;
    explicit TLoopState(const void* loop) noexcept : FLoop(loop) {}
    const void* FLoop;
};

struct TLoopResult
{
    bool Completed = true;   // false when an iteration called Break
};

class TTaskPool
{
public:
    // At most workerCount threads (at least one), started as work arrives.
    explicit TTaskPool(int workerCount);
    // Waits for the queued and running work, then joins the workers.
    ~TTaskPool();
    TTaskPool(const TTaskPool&) = delete;
    TTaskPool& operator=(const TTaskPool&) = delete;

    // The pool that Run, ParallelFor and the like use: ProcessorCount() workers.
    static TTaskPool& Default();
    // The processors of this machine, at least 1.
    static int SystemProcessorCount() noexcept;
    // The figure that sizes the default pool; the system count until changed.
    static int ProcessorCount() noexcept;
    // Changes that figure. Only before the default pool exists: afterwards it
    // raises EAssertionFailed, since the workers are already counted.
    static void SetProcessorCount(int count);

    int WorkerCount() const noexcept { return FMaxWorkers; }

    TTask Run(std::function<void()> body);
    // Runs body(index, state) for every index from low to high, both included,
    // spread over the caller and the workers, and returns when every started
    // iteration ended. The first exception of an iteration stops the loop like a
    // Break and is raised here.
    TLoopResult ParallelFor(std::int64_t low, std::int64_t high,
                            const std::function<void(std::int64_t index, TLoopState& state)>& body);
    TLoopResult ParallelFor(std::int64_t low, std::int64_t high, const std::function<void(std::int64_t index)>& body);

private:
    friend class TLoopState;
    struct TLoop;
    void Enqueue(std::function<void()> job);
    void WorkerMain();
    static void RunIterations(TLoop& loop);

    const int FMaxWorkers;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FQueue;
    std::vector<std::thread> FWorkers;
    int FIdle = 0;
    bool FStopping = false;
};

// Shorthands on the default pool.
TTask RunTask(std::function<void()> body);
TLoopResult ParallelFor(std::int64_t low, std::int64_t high,
                        const std::function<void(std::int64_t index, TLoopState& state)>& body);
TLoopResult ParallelFor(std::int64_t low, std::int64_t high, const std::function<void(std::int64_t index)>& body);
