#include "FUI.UIThread.h"

#include "FUI.Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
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

// Swallows keyboard, mouse and touch input for every window while it lives, so
// that nothing typed or clicked during a wait acts once the wait is over.
class TInputBlocker : public QObject
{
public:
    TInputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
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
};

} // namespace

void WaitProcessingEvents(std::span<const TTask> tasks)
{
    const auto allFinished = [tasks] {
        return std::all_of(tasks.begin(), tasks.end(), [](const TTask& task) { return !task.Valid() || task.Finished(); });
    };
    if (!allFinished()) {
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
