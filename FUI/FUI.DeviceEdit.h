#pragma once
// One stored device: its name and the credentials of its switch and (optional)
// router, with a connection test that asks both for their system values.

#include "FUI.BaseDialogWithButtons.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TfmAuthInfo;

class TfmDeviceEdit : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    explicit TfmDeviceEdit(QWidget* owner);

    TfmAuthInfo* fmSwitchInfo;
    TfmAuthInfo* fmRouterInfo;
    QLabel* lbDeviceName;
    QLineEdit* edDeviceName;
    QPushButton* btTestConnection;

    void ValidateInput() override;
    // Blocks input until both devices answered or timed out; the window keeps
    // painting meanwhile and shows that it is testing. Closing the window is
    // ignored until then.
    void btTestConnectionClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FTesting = false;
};
