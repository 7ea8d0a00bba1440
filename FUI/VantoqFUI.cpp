// The desktop program.

#include "Common.Debug.h"
#include "FUI.Application.h"
#include "FUI.MainView.h"
#include "FUI.UIHelpers.h"

int main(int argc, char** argv)
{
    PrepareProcess();
    PrepareTaskPool();
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Veltrane"));
    TApplication::setApplicationDisplayName(QStringLiteral("Veltrane"));
    TApplication::setOrganizationName(QStringLiteral("Tervane"));
    UseLocaleShortTime();

    // Qt has taken its own options (-platform, -style ...) out of argv by now.
    TCmdLineArgs args = MakeCmdLineArgs(argc, argv);
    try {
        EnableDebugFileFromCmdLine(args);
    } catch (const std::exception& e) {
        // Without its archive the program still maps.
        ErrorMessage(nullptr, ToQ(e.what()));
    }
    TfmMainView window(std::move(args));
    window.show();
    return TApplication::exec();
}
