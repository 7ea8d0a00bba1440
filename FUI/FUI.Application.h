#pragma once
// The desktop program's application object and the rule that no exception
// crosses Qt's event loop: every slot and action handler runs inside GuardUI,
// which turns an exception into the error box (nothing for the silent EAbort
// family), and TApplication::notify catches whatever a handler let through.

#include <QApplication>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

class TApplication : public QApplication
{
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// What the process needs first in main, before Qt or anything else opens a file or
// starts a thread: /dev/null for each closed standard descriptor, so that no file
// the program opens takes one of their numbers (a save would take it for the
// program's own output), and SIGPIPE ignored, so that a reader that goes away makes
// a save fail with its error box instead of ending the program. The programs the
// window starts get SIGPIPE's default back (StartDetachedProcess). Then whose the
// settings are (FixActingUser), and where Qt and the other libraries keep their own
// files: for root with a HOME not its own, or a folder that others can change, root's
// own folders (MoveLibraryFolders, and Qt's user-scope settings path), so none of them
// lands in a user's home with root's rights. Call before the application object exists.
void PrepareProcess() noexcept;

// The pool's processor count becomes ten per processor: the parallel loops
// spend their time waiting on the network. Call before any task exists.
void PrepareTaskPool();

// The MAC history shows today's sightings in the short time format of the
// locale (QLocale's default) in force when this is called. Call before any
// window or run reads the history.
void UseLocaleShortTime();

// The error box for an exception that ended a handler; EAbort and its
// descendants end it silently.
void ShowException(std::exception_ptr error, QWidget* parent = nullptr) noexcept;

// Runs body; an exception goes to ShowException. False when body raised.
bool GuardUI(const std::function<void()>& body, QWidget* parent = nullptr) noexcept;

// A slot for connect() that runs handler inside GuardUI. The handler takes
// either every argument of the signal or none.
template <class F>
auto Guarded(F handler)
{
    return [handler = std::move(handler)](auto&&... args) mutable {
        GuardUI([&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    };
}
