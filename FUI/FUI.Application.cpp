#include "FUI.Application.h"

#include "Common.TaskPool.h"
#include "FUI.UIHelpers.h"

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

void PrepareTaskPool()
{
    TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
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
