#pragma once
// The system values (and chassis entries) a switch and a router answered with,
// one line each under a "Switch info" and a "Router info" header, and the
// external applications for either device. A device that was asked and gave
// nothing is named above the values. Values come from devices and are shown as
// plain text, never as markup.

#include "Common.CmdLine.h"
#include "Common.TaskPool.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class TSNMPBasicDeviceInfo;
class TSNMPExtraDeviceInfo;

class TfmDeviceInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfmDeviceInfo(QWidget* owner);
    ~TfmDeviceInfo() override;

    // "No data from switch H: cause", one line per device asked that gave
    // nothing; hidden while there is none.
    QLabel* lbNoData;
    QListWidget* lbDeviceInfo;
    QPushButton* btOpenRouter;
    QPushButton* btOpenSwitch;
    // One entry per external application; an entry's data is its index in the list.
    QMenu* pmApplications;

    // The five system values of a collector that has run; the device's button is
    // enabled exactly when the collector's credentials name a host, and stays
    // disabled for a device never added (one that gave nothing).
    void AddBasicDeviceInfo(bool isRouter, const TSNMPBasicDeviceInfo& info);
    // Four lines for each chassis entry; other entity classes add nothing.
    void AddExtraDeviceInfo(bool isRouter, const TSNMPExtraDeviceInfo& info);
    // label + ": " + value, after the device's group header (added once, before
    // the device's first line).
    void AddItem(bool isRouter, const std::string& label, const std::string& value);
    // One more line above the values.
    void AddNoDataLine(const QString& line);

    // Opens the application menu below sender for that device.
    void OpenDeviceClick(QPushButton* sender);
    // Runs the entry's application for the host of the device the menu was opened for.
    void MenuItemClick(QAction* sender);

    const TSNMPAuthInfo& SwitchAuth() const noexcept { return FSwitchAuth; }
    const TSNMPAuthInfo& RouterAuth() const noexcept { return FRouterAuth; }

private:
    QLabel* FNoDataIcon;   // a warning sign beside lbNoData, shown with it
    bool FSwitchHeaderAdded = false;
    bool FRouterHeaderAdded = false;
    TSNMPAuthInfo FSwitchAuth;
    TSNMPAuthInfo FRouterAuth;
    // The button the menu was last opened from.
    QPushButton* FPopupComponent = nullptr;
};

// One device that a connection test or Get Info asks: its collector, and what
// its request raised (empty while nothing).
struct TDeviceQuery
{
    TSNMPBasicDeviceInfo& Info;
    std::string Error;

    // A task that runs request; what request raises is kept in Error instead of
    // ending the command, so that the other device's answer still shows.
    TTask Start(std::function<void()> request);
};

// What a connection test and Get Info show once both queries have run: the
// device information window (the ShowDeviceInfo seam) with the values of each
// device that answered, "No data from switch H: cause" for each one asked (it
// has a host name) that gave nothing and "Error reading switch H: cause" for
// each one whose request raised; when neither answered, an error box "Unable to
// connect to the device" with those lines below it.
void ShowDeviceAnswers(QWidget* owner, const TDeviceQuery& switchQuery, const TDeviceQuery& routerQuery,
                       bool withChassis);
