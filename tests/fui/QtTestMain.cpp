// main() of every desktop test program: gtest first, then Qt on the offscreen
// platform in a private runtime and home folder, and a watchdog that ends any
// modal dialog a test left open.

#include "FUI.Application.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A modal dialog open this long is one that no test is driving any more.
constexpr auto StuckDialogLimit = std::chrono::seconds(60);

void StartModalWatchdog()
{
    auto* timer = new QTimer(qApp);
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    auto seen = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [since, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        const auto now = std::chrono::steady_clock::now();
        if (modal != seen->data()) {
            *seen = modal;
            *since = now;
            return;
        }
        if (!modal || now - *since < StuckDialogLimit)
            return;
        ADD_FAILURE() << "modal dialog '" << modal->windowTitle().toStdString() << "' ("
                      << modal->metaObject()->className() << ") left open; closing it";
        modal->close();
        *since = now;
    });
    timer->start(500);
}

// The offscreen platform says so for every fixed-size dialog; nothing else is hidden.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    char folder[] = "/tmp/veltrane-fui-test-XXXXXX";   // mkdtemp makes it 0700
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path root(folder);
    std::filesystem::create_directory(root / "home");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    int result = 0;
    {
        qInstallMessageHandler(FilterMessages);
        PrepareTaskPool();
        TApplication app(argc, argv);
        TApplication::setApplicationName(QStringLiteral("Veltrane"));
        TApplication::setApplicationDisplayName(QStringLiteral("Veltrane"));
        StartModalWatchdog();
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
