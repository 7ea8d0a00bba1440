#include "FUI.UIThread.h"

#include "FUI.Application.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

bool IsUIThread() noexcept
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Queue(QObject* context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, [fn = std::move(fn)] { GuardUI(fn); }, Qt::QueuedConnection);
}

void Synchronize(QObject* context, const std::function<void()>& fn)
{
    if (IsUIThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        context,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

namespace {

bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Swallows keyboard, mouse and touch input for the windows open when it was
// made, so that nothing typed or clicked there during a wait acts once the wait
// is over. A window that opens later (the range dialog or an error box of a run
// going on meanwhile, modal in its own loop) takes its input as usual.
class TInputBlocker : public QObject
{
public:
    TInputBlocker()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            FGuarded.emplace_back(window);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        return IsInputEvent(event->type()) && Guards(receiver);
    }

private:
    bool IsGuarded(const QWidget* window) const
    {
        return std::any_of(FGuarded.begin(), FGuarded.end(),
                           [window](const QPointer<QWidget>& guarded) { return guarded.data() == window; });
    }
    bool Guards(QObject* receiver) const
    {
        if (const auto* widget = qobject_cast<QWidget*>(receiver))
            return IsGuarded(widget->window());
        if (const auto* window = qobject_cast<QWindow*>(receiver))
            return std::any_of(FGuarded.begin(), FGuarded.end(), [window](const QPointer<QWidget>& guarded) {
                return guarded && guarded->windowHandle() == window;
            });
        // Shortcuts reach actions: they count for the active window.
        const QWidget* active = QApplication::activeWindow();
        return !active || IsGuarded(active);
    }

    std::vector<QPointer<QWidget>> FGuarded;
};

// Joins the threads of the tasks a wait started, whatever ends the wait.
struct TOwnThreads
{
    std::vector<std::thread> Threads;
    ~TOwnThreads()
    {
        for (std::thread& thread : Threads)
            if (thread.joinable())
                thread.join();
    }
};

} // namespace

void WaitProcessingEvents(std::span<const TTask> tasks)
{
    const auto allFinished = [tasks] {
        return std::all_of(tasks.begin(), tasks.end(), [](const TTask& task) { return !task.Valid() || task.Finished(); });
    };
    TOwnThreads own;
    if (!allFinished()) {
        // These waits are short, but the pool may be busy for long (a subnet
        // scan keeps every worker): a task no worker has taken yet gets a thread
        // of its own. Not this one: the windows keep painting meanwhile. Room
        // for every thread first: a push_back that failed after its thread had
        // started would destroy a joinable thread, which ends the program.
        own.Threads.reserve(tasks.size());
        for (const TTask& task : tasks)
            own.Threads.push_back(task.StartOnOwnThread());
        TInputBlocker blocker;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (allFinished())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    WaitForAll(tasks);
}

void WaitProcessingEvents(std::initializer_list<TTask> tasks)
{
    WaitProcessingEvents(std::span<const TTask>(tasks.begin(), tasks.size()));
}
