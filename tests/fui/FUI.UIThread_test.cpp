#include "FUI.UIThread.h"

#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace FuiTest;

TEST(UIThread, WorkersHandOverWhileTheUIThreadWaitsProcessingEvents)
{
    QObject context;
    std::vector<int> arrived;   // touched only on the UI thread
    std::atomic<bool> wrongThread{false};
    const auto worker = [&](int id) {
        return RunTask([&, id] {
            Synchronize(&context, [&] {
                wrongThread = wrongThread || !IsUIThread();
                arrived.push_back(id);
            });
            Queue(&context, [&, id] { arrived.push_back(id + 100); });
        });
    };
    // A blocking hand-over from a worker reaches a UI thread that waits for it.
    WaitProcessingEvents({worker(1), worker(2)});
    QCoreApplication::processEvents();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<int>{1, 2, 101, 102}));
    EXPECT_FALSE(wrongThread);
}

TEST(UIThread, ExceptionsTravelBackToTheCallerOrTheErrorBox)
{
    TMessageLog messages;
    QObject context;
    TTask task = RunTask([&] { Synchronize(&context, [] { throw Exception("raised on the UI thread"); }); });
    try {
        WaitProcessingEvents({task});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "raised on the UI thread");
    }
    // On the UI thread itself Synchronize just runs the call.
    EXPECT_THROW(Synchronize(&context, [] { throw Exception("direct"); }), Exception);
    // A queued call has no caller left to raise to: its error goes to the box.
    Queue(&context, [] { throw Exception("queued"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"queued"});
}

TEST(UIThread, CallsForAContextThatIsGoneAreDropped)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    Queue(context.get(), [&] { ran = true; });
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(UIThread, AWaitNeverDependsOnAFreeWorkerAndLetsLaterWindowsTakeInput)
{
    // The pool's one worker is busy for as long as the test lets it (or 5 s).
    TTaskPool pool(1);
    std::atomic<bool> release{false};
    TTask busy = pool.Run([&] {
        QElapsedTimer held;
        held.start();
        while (!release && held.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QObject context;
    bool guardedKey = false;   // a key to a window open before the wait
    bool laterKey = false;     // a key to a window opened during it
    QWidget before;
    before.show();
    QWidget* later = nullptr;
    struct TKeys : QObject
    {
        bool* Seen;
        explicit TKeys(bool* seen) : Seen(seen) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                *Seen = true;
            return false;
        }
    } beforeKeys(&guardedKey), laterKeys(&laterKey);
    before.installEventFilter(&beforeKeys);
    TTask task = pool.Run([&] {
        Synchronize(&context, [&] {
            later = new QWidget;
            later->installEventFilter(&laterKeys);
            later->show();
            SendKey(later, Qt::Key_Escape);
            SendKey(&before, Qt::Key_Escape);
        });
    });
    QElapsedTimer clock;
    clock.start();
    WaitProcessingEvents({task});
    EXPECT_LT(clock.elapsed(), 2500) << "the task waited for the busy worker";
    release = true;
    busy.Wait();
    delete later;
    EXPECT_TRUE(laterKey);
    EXPECT_FALSE(guardedKey);
}
