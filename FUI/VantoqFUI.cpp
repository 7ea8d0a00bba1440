// The desktop program.

#include "FUI.Application.h"

#include <QMainWindow>

int main(int argc, char** argv)
{
    PrepareTaskPool();
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Veltrane"));
    TApplication::setApplicationDisplayName(QStringLiteral("Veltrane"));
    TApplication::setOrganizationName(QStringLiteral("Tervane"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tervane Veltrane"));
    window.resize(1027, 575);
    window.show();
    return TApplication::exec();
}
