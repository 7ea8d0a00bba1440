#include "Common.TaskPool.h"

#include "Common.Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A latch with a time limit, so a broken pool fails a test instead of hanging it.
class TGate
{
public:
    void Open()
    {
        // Woken under the lock: the waiter may go on and destroy the gate.
        std::lock_guard<std::mutex> guard(FLock);
        FOpen = true;
        FEvent.notify_all();
    }
    bool WaitOpen(std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock<std::mutex> guard(FLock);
        return FEvent.wait_for(guard, limit, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FEvent;
    bool FOpen = false;
};

// Counts how many callers are inside at once; Arrive waits until `wanted` are.
class TMeeting
{
public:
    explicit TMeeting(int wanted) : FWanted(wanted) {}
    bool Arrive()
    {
        std::unique_lock<std::mutex> guard(FLock);
        ++FPresent;
        FMost = std::max(FMost, FPresent);
        FEvent.notify_all();
        const bool met = FEvent.wait_for(guard, 20s, [this] { return FMost >= FWanted; });
        --FPresent;
        return met;
    }
    int Most()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FMost;
    }

private:
    std::mutex FLock;
    std::condition_variable FEvent;
    int FWanted;
    int FPresent = 0;
    int FMost = 0;
};

} // namespace

// First in the file: each test usually runs in a process of its own, and when the
// whole program runs, nothing has touched the default pool before this test.
TEST(TaskPool, DefaultPoolTakesTheProcessorCountSetBeforeIt)
{
    const int tenfold = TTaskPool::SystemProcessorCount() * 10;
    TTaskPool::SetProcessorCount(tenfold);
    EXPECT_EQ(TTaskPool::ProcessorCount(), tenfold);
    EXPECT_EQ(TTaskPool::Default().WorkerCount(), tenfold);
    // Once workers are counted the figure cannot change any more.
    EXPECT_THROW(TTaskPool::SetProcessorCount(4), EAssertionFailed);
    EXPECT_EQ(TTaskPool::Default().WorkerCount(), tenfold);
}

TEST(TaskPool, TaskRunsAndWaitRaisesItsException)
{
    TTaskPool pool(2);
    std::atomic<int> runs{0};
    TTask ok = pool.Run([&] { ++runs; });
    TTask bad = pool.Run([] { throw EConvertError("no number"); });
    ok.Wait();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ok.Finished());
    try {
        bad.Wait();
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "no number");
    }
    // Waiting again gives the same answer; an empty handle waits for nothing.
    EXPECT_THROW(bad.Wait(), EConvertError);
    EXPECT_NO_THROW(TTask().Wait());
}

TEST(TaskPool, WaitForAllWaitsForEveryTaskAndTheFirstTaskInTheListWins)
{
    TTaskPool pool(4);
    TGate secondRaised;
    std::atomic<bool> thirdDone{false};
    // The second task fails first; the first one fails only after that.
    TTask first = pool.Run([&] {
        EXPECT_TRUE(secondRaised.WaitOpen());
        throw std::runtime_error("switch task");
    });
    TTask second = pool.Run([&] {
        secondRaised.Open();
        throw std::runtime_error("router task");
    });
    TTask third = pool.Run([&] {
        std::this_thread::sleep_for(50ms);
        thirdDone = true;
    });
    try {
        WaitForAll({first, second, third});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "switch task");
    }
    EXPECT_TRUE(thirdDone);
    EXPECT_TRUE(first.Finished() && second.Finished() && third.Finished());

    // Only the second fails: its exception comes through.
    TTask fine = pool.Run([] {});
    TTask failing = pool.Run([] { throw std::runtime_error("router task"); });
    EXPECT_THROW(WaitForAll({fine, failing}), std::runtime_error);
}

TEST(TaskPool, ParallelForRunsEveryIndexOnce)
{
    TTaskPool pool(8);
    struct Case { std::int64_t low, high; };
    const Case cases[] = {{0, 0}, {5, 4}, {0, 999}, {-3, 3}, {4'000'000'000LL, 4'000'000'100LL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        std::mutex lock;
        std::multiset<std::int64_t> seen;
        const TLoopResult result = pool.ParallelFor(c.low, c.high, [&](std::int64_t i) {
            std::lock_guard<std::mutex> guard(lock);
            seen.insert(i);
        });
        EXPECT_TRUE(result.Completed);
        const std::int64_t count = c.high < c.low ? 0 : c.high - c.low + 1;
        ASSERT_EQ(static_cast<std::int64_t>(seen.size()), count);
        std::int64_t expected = c.low;
        for (std::int64_t i : seen)
            EXPECT_EQ(i, expected++);
    }
}

TEST(TaskPool, ParallelForUsesTheCallerAndEveryWorker)
{
    // Five iterations can only be inside at once when the caller and all four
    // workers run one each.
    TTaskPool pool(4);
    TMeeting meeting(5);
    std::atomic<int> met{0};
    pool.ParallelFor(0, 4, [&](std::int64_t) { met += meeting.Arrive() ? 1 : 0; });
    EXPECT_EQ(meeting.Most(), 5);
    EXPECT_EQ(met, 5);
}

TEST(TaskPool, NestedWaitsNeverDeadlockOnABusyPool)
{
    // One worker only: every wait below would hang if it relied on a free worker.
    TTaskPool pool(1);
    std::atomic<int> inner{0};
    TTask outer = pool.Run([&] {
        // A task waiting for a task queued behind it.
        TTask nested = pool.Run([&] { ++inner; });
        nested.Wait();
        // A loop inside a task, and a loop inside each of its iterations.
        pool.ParallelFor(0, 9, [&](std::int64_t) {
            pool.ParallelFor(0, 9, [&](std::int64_t) { ++inner; });
        });
    });
    TTask other = pool.Run([&] { pool.ParallelFor(0, 49, [&](std::int64_t) { ++inner; }); });
    WaitForAll({outer, other});
    EXPECT_EQ(inner, 1 + 100 + 50);
}

TEST(TaskPool, ATaskStartedOnItsOwnThreadRunsOnceWhileEveryWorkerIsBusy)
{
    TTaskPool pool(1);
    TGate release;
    TGate started;
    TTask busy = pool.Run([&] {
        started.Open();
        release.WaitOpen();
    });
    ASSERT_TRUE(started.WaitOpen());
    std::atomic<int> runs{0};
    TGate ran;
    TTask task = pool.Run([&] {
        ++runs;
        ran.Open();
    });
    std::thread own = task.StartOnOwnThread();
    ASSERT_TRUE(own.joinable());
    EXPECT_TRUE(ran.WaitOpen(5s)) << "the task waited for the busy worker";
    own.join();
    EXPECT_TRUE(task.Finished());
    // Taken already: no second thread, and the worker finds nothing left to run.
    EXPECT_FALSE(task.StartOnOwnThread().joinable());
    EXPECT_FALSE(TTask().StartOnOwnThread().joinable());
    release.Open();
    WaitForAll({busy, task});
    EXPECT_EQ(runs, 1);
}

TEST(TaskPool, HelpersThatStartAfterTheLoopEndedDoNothing)
{
    TTaskPool pool(1);
    TGate release;
    TTask blocker = pool.Run([&] { EXPECT_TRUE(release.WaitOpen()); });
    std::atomic<int> runs{0};
    {
        // The only worker is busy, so the caller runs every iteration; the helper
        // stays queued and starts only after the loop (and its body) are gone.
        auto body = std::make_unique<std::function<void(std::int64_t)>>([&](std::int64_t) { ++runs; });
        EXPECT_TRUE(pool.ParallelFor(0, 9, *body).Completed);
    }
    release.Open();
    blocker.Wait();
    TTask after = pool.Run([] {});
    after.Wait();
    EXPECT_EQ(runs, 10);
}

TEST(TaskPool, BreakStopsNewIterations)
{
    TTaskPool pool(4);
    std::atomic<int> runs{0};
    std::atomic<int> startedAfterBreak{0};
    std::atomic<bool> broken{false};
    const TLoopResult result = pool.ParallelFor(0, 9999, [&](std::int64_t i, TLoopState& state) {
        if (broken)
            ++startedAfterBreak;
        ++runs;
        if (i == 20) {
            state.Break();
            broken = true;
            EXPECT_TRUE(state.ShouldExit());
        }
    });
    EXPECT_FALSE(result.Completed);
    EXPECT_LT(runs, 10000);
    // At most one per other thread: those that passed their check before Break.
    EXPECT_LE(startedAfterBreak, 4);
}

TEST(TaskPool, ExceptionInAnIterationStopsTheLoopAndReachesTheCaller)
{
    TTaskPool pool(4);
    std::atomic<int> runs{0};
    try {
        pool.ParallelFor(0, 99999, [&](std::int64_t i) {
            ++runs;
            if (i % 1000 == 7)
                throw EConvertError("bad address " + std::to_string(i));
        });
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bad address ", 0), 0u);
    }
    EXPECT_LT(runs, 100000);

    // From a loop inside a task, through the task's wait.
    TTask task = pool.Run([&] { pool.ParallelFor(0, 9, [](std::int64_t) { throw std::out_of_range("x"); }); });
    EXPECT_THROW(task.Wait(), std::out_of_range);
}

TEST(TaskPool, CriticalSectionSerialisesUpdates)
{
    TTaskPool pool(8);
    TCriticalSection lock;
    std::int64_t total = 0;   // plain on purpose: only the lock protects it
    pool.ParallelFor(1, 20000, [&](std::int64_t i) {
        std::lock_guard<TCriticalSection> guard(lock);
        total += i;
    });
    EXPECT_EQ(total, 20000LL * 20001 / 2);
}

TEST(TaskPool, ShorthandsUseTheDefaultPool)
{
    std::atomic<int> runs{0};
    TTask task = RunTask([&] { ParallelFor(0, 99, [&](std::int64_t) { ++runs; }); });
    task.Wait();
    EXPECT_EQ(runs, 100);
}
