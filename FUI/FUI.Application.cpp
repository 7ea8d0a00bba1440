#include "FUI.Application.h"

#include "Common.ActingUser.h"
#include "Common.Files.h"
#include "Common.HWDB.h"
#include "Common.LibraryFolders.h"
#include "Common.TaskPool.h"
#include "FUI.UIHelpers.h"

#include <QLocale>
#include <QSettings>
#include <QTime>

#include <csignal>

#include <unistd.h>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

void PrepareProcess() noexcept
{
    OpenStandardDescriptors();
    ::signal(SIGPIPE, SIG_IGN);
    // Whose the settings are is found once, before any thread is started.
    try {
        FixActingUser();
    } catch (...) {
    }
    // For root, Qt's own settings and the libraries' caches go where only root can
    // change them: never into a user's home with root's rights.
    if (!MoveLibraryFolders()) {
        static constexpr char message[] = "Cannot keep the libraries' files out of HOME\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(1);
    }
    if (const std::optional<std::string>& chosen = LibraryFolders().Config) {
        // QSettings would take XDG_CONFIG_HOME too; set here, no other path can win.
        const QString config = QString::fromStdString(*chosen);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }
}

void PrepareTaskPool()
{
    TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
}

void UseLocaleShortTime()
{
    // The format is taken once: the history reads it from the run's thread too,
    // and a QString copy is safe there where the locale object may not be.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    HWDBClock().ShortTime = [format](const TDateTime& value) {
        int year, month, day, hour, minute, second;
        value.Decode(year, month, day, hour, minute, second);
        return QTime(hour, minute, second).toString(format).toStdString();
    };
}

void ShowException(std::exception_ptr error, QWidget* parent) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            // silent by design
        } catch (const std::exception& e) {
            ErrorMessage(parent, ToQ(e.what()));
        } catch (...) {
            ErrorMessage(parent, QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // The error box itself failed (out of memory, a broken seam): nothing
        // more can be shown, and nothing may leave here.
    }
}

bool GuardUI(const std::function<void()>& body, QWidget* parent) noexcept
{
    try {
        body();
        return true;
    } catch (...) {
        ShowException(std::current_exception(), parent);
        return false;
    }
}
