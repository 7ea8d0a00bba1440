// A helper of FUI.Application_test: starts as the desktop program does
// (PrepareProcess, then the application object), opens Qt's file dialog and closes
// it, which has Qt write its own settings, and prints the file Qt keeps them in.

#include "FUI.Application.h"

#include <QFileDialog>
#include <QSettings>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    PrepareProcess();
    TApplication app(argc, argv);
    {
        QFileDialog dialog(nullptr, QStringLiteral("Save report"), QString(), QStringLiteral("CSV files (*.csv)"));
        QTimer::singleShot(0, &dialog, &QFileDialog::reject);
        dialog.exec();
    }
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    std::printf("%s\n", settings.fileName().toLocal8Bit().constData());
    return 0;
}
