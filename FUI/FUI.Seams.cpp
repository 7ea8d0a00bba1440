/*
 * Builds the default TUISeams and keeps the single process-wide copy that Seams() returns.
 * DefaultSeams binds each entry to a real Qt dialog, a window of the program or a platform class.
 * The helpers here turn a message type into an icon and open the device-information and
 * hardware-database windows modally. The copy is built on the first call of Seams() and is then
 * changed only by assignment through the returned reference.
 */
#include "FUI.Seams.h"

#include "Common.Debug.h"
#include "Common.MainData.h"
#include "Common.SNMPInfo.h"
#include "FUI.About.h"
#include "FUI.DeviceInfo.h"
#include "FUI.Discovery.h"
#include "FUI.HWDB.h"
#include "FUI.Settings.h"
#include "FUI.UIHelpers.h"
#include "IPUtil.Linux.h"

#include <QApplication>
#include <QFileDialog>

#include <string>
#include <vector>

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    // Each of the four message types maps to one standard icon.
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the four enumerators, for example a cast integer.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton DefaultMessageDlg(QWidget* parent, TMsgDlgType type, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    // The application's display name is the title; with a parent the box is modal over that
    // window.
    QMessageBox box(IconOf(type), QApplication::applicationDisplayName(), text, buttons, parent);
    // Texts come from devices, files and users: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // exec returns the code of the clicked standard button, hence the cast.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DefaultShowDeviceInfo(QWidget* owner, const TSNMPBasicDeviceInfo* switchInfo,
                           const TSNMPBasicDeviceInfo* routerInfo, bool withChassis, const QStringList& noData)
{
    // A stack dialog: it is shown modally and destroyed when this function returns.
    TfmDeviceInfo window(owner);
    for (const QString& line : noData)
        window.AddNoDataLine(line);
    const auto add = [&](bool isRouter, const TSNMPBasicDeviceInfo* info) {
        if (info == nullptr)
            return;
        window.AddBasicDeviceInfo(isRouter, *info);
        // Chassis entries are added only when the object really is a TSNMPExtraDeviceInfo and
        // withChassis is set.
        if (const auto* extra = dynamic_cast<const TSNMPExtraDeviceInfo*>(info); extra && withChassis)
            window.AddExtraDeviceInfo(isRouter, *extra);
    };
    // The no-data lines come first, then the switch, then the router; a null collector adds
    // nothing.
    add(false, switchInfo);
    add(true, routerInfo);
    window.exec();
}

void DefaultShowHWDB(QWidget* owner, const THWAddr* mac)
{
    TfmHWDB window(owner);
    // With a MAC the window opens on that client; without one it opens plainly.
    if (mac != nullptr)
        window.ShowModalFor(*mac);
    else
        window.exec();
}

TUISeams DefaultSeams()
{
    TUISeams seams;
    seams.MessageDlg = DefaultMessageDlg;
    // These lambdas adapt the static QFileDialog functions to the seam signatures; cancelling
    // yields an empty string.
    seams.GetOpenFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    seams.GetSaveFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    };
    // Started as the applications are: the program gets SIGPIPE's default and an
    // empty signal mask, not what this process set for itself.
    seams.StartDetached = [](const QString& program, const QStringList& arguments) {
        // argv[0] is the program itself, followed by the arguments in their order.
        std::vector<std::string> argv{FromQ(program)};
        for (const QString& argument : arguments)
            argv.push_back(FromQ(argument));
        try {
            StartDetachedProcess(argv);
            return true;
        } catch (const std::exception& e) {
            // Only std::exception is caught; its text goes to the debug file and the caller sees
            // just false.
            DebugFile().WriteMessage(e.what());
            return false;
        }
    };
    seams.Now = [] { return QDateTime::currentDateTime(); };
    seams.Discovery = [](bool singleSelection, TDiscoveryList& list, QWidget* owner) {
        return TfmDiscovery::Invoke(singleSelection, list, owner);
    };
    // Each factory call returns a new object that the caller owns.
    seams.NewBasicDeviceInfo = [] { return std::make_unique<TSNMPBasicDeviceInfo>(); };
    seams.NewExtraDeviceInfo = [] { return std::make_unique<TSNMPExtraDeviceInfo>(); };
    seams.NewSwitchInfo = [] { return std::make_unique<TSNMPSwitchInfo>(); };
    seams.NewRouterInfo = [] { return std::make_unique<TSNMPRouterInfo>(); };
    // The explicit return type converts the platform object into a pointer to its base class.
    seams.NewIfList = []() -> std::unique_ptr<TCustomIfList> { return std::make_unique<TPlatformIfList>(); };
    seams.NewNetIO = []() -> std::unique_ptr<TCustomNetIO> { return std::make_unique<TPlatformNetIO>(); };
    seams.NewPing = []() -> std::unique_ptr<TCustomPing> { return std::make_unique<TPlatformPing>(); };
    // ShowPreferences is defined with the settings dialog.
    seams.Preferences = ShowPreferences;
    seams.ShowDeviceInfo = DefaultShowDeviceInfo;
    // The box deletes itself when closed, and with its owner otherwise.
    seams.ShowAbout = [](QWidget* owner) { (new TfmAbout(owner))->show(); };
    seams.ShowHWDB = DefaultShowHWDB;
    return seams;
}

} // namespace

TUISeams& Seams()
{
    // A function-local static: it is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. Every caller gets the same object.
    static TUISeams seams = DefaultSeams();
    return seams;
}
