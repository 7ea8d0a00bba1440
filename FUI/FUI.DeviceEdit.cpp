/*
 * Builds the device editor: two credential frames side by side, a name row, and a Test Connection
 * button at the left of the button row. The test copies the frames' current texts into new
 * collectors, so it tests unsaved edits. It starts one task per device and waits while events keep
 * being processed. TTestingState and FTesting together keep the button disabled and the window
 * open until both tasks have ended. Only then are the answers shown.
 */
#include "FUI.DeviceEdit.h"

#include "Common.SNMPInfo.h"
#include "FUI.Application.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.DeviceInfo.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The editor's look while the test runs; restored however the test ends.
class TTestingState
{
public:
    // The button's own text is saved before it is replaced, so the destructor can put it back.
    TTestingState(QPushButton* button, bool& testing) : FButton(button), FText(button->text()), FTesting(testing)
    {
        FTesting = true;
        FButton->setText(QStringLiteral("Testing..."));
        FButton->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // This also runs when the wait throws, so the override cursor pushed above is always popped
    // and the button comes back.
    ~TTestingState()
    {
        QApplication::restoreOverrideCursor();
        FButton->setText(FText);
        FButton->setEnabled(true);
        FTesting = false;
    }
    TTestingState(const TTestingState&) = delete;
    TTestingState& operator=(const TTestingState&) = delete;

private:
    QPushButton* FButton;
    QString FText;
    bool& FTesting;
};

} // namespace

TfmDeviceEdit::TfmDeviceEdit(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      fmSwitchInfo(new TfmAuthInfo(Client)),
      fmRouterInfo(new TfmAuthInfo(Client)),
      lbDeviceName(new QLabel(QStringLiteral("Device name"), Client)),
      edDeviceName(new QLineEdit(Client)),
      btTestConnection(new QPushButton(QStringLiteral("Test Connection"), this))
{
    SetClientSize(826, 509);
    fmSwitchInfo->setObjectName(QStringLiteral("fmSwitchInfo"));
    fmRouterInfo->setObjectName(QStringLiteral("fmRouterInfo"));
    fmSwitchInfo->SetCaption(QStringLiteral("Switch params"));
    fmRouterInfo->SetCaption(QStringLiteral("Router params"));
    lbDeviceName->setBuddy(edDeviceName);
    btTestConnection->setAutoDefault(false);

    auto* frames = new QHBoxLayout;
    frames->addWidget(fmSwitchInfo, 1);
    frames->addWidget(fmRouterInfo, 1);
    auto* name = new QHBoxLayout;
    name->addWidget(lbDeviceName);
    name->addWidget(edDeviceName, 1);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(frames, 1);
    layout->addLayout(name);
    // Index 0 puts the button before the stretch the base class added, so it sits at the far left,
    // apart from Cancel and OK.
    ButtonRow->insertWidget(0, btTestConnection);

    // The chain runs switch frame, router frame, Cancel, name, Test Connection, then OK. It
    // replaces the base class's Cancel-to-OK link, and OK stays last.
    setTabOrder(fmSwitchInfo->LastInTabOrder(), fmRouterInfo->FirstInTabOrder());
    setTabOrder(fmRouterInfo->LastInTabOrder(), btCancel);
    setTabOrder(btCancel, edDeviceName);
    setTabOrder(edDeviceName, btTestConnection);
    setTabOrder(btTestConnection, btOK);

    connect(btTestConnection, &QPushButton::clicked, this, Guarded([this] { btTestConnectionClick(); }));
}

void TfmDeviceEdit::closeEvent(QCloseEvent* event)
{
    // The window manager's close is input like Escape: while the test waits, the
    // editor (and the edits in it) stays, and the test's result opens over it.
    if (FTesting) {
        event->ignore();
        return;
    }
    TfmBaseDialogWithButtons::closeEvent(event);
}

void TfmDeviceEdit::ValidateInput()
{
    // The order sets which error the user sees first: switch fields, then router fields, then the
    // name. The router's fields are checked only once it has a host name, because the router is
    // optional.
    TfmBaseDialogWithButtons::ValidateInput();
    fmSwitchInfo->Validate();
    if (!fmRouterInfo->edHostName->text().isEmpty())
        fmRouterInfo->Validate();
    CheckIfEmpty(edDeviceName, lbDeviceName->text());
}

void TfmDeviceEdit::btTestConnectionClick()
{
    // Fresh collectors are used on each click, so answers from an earlier test never mix into this
    // one.
    const std::unique_ptr<TSNMPBasicDeviceInfo> switchInfo = Seams().NewBasicDeviceInfo();
    fmSwitchInfo->GetAuthInfo(switchInfo->AuthInfo);
    const std::unique_ptr<TSNMPExtraDeviceInfo> routerInfo = Seams().NewExtraDeviceInfo();
    fmRouterInfo->GetAuthInfo(routerInfo->AuthInfo);

    // The tasks touch only their own collector and this flag, never a widget.
    std::atomic<bool> cancel{false};
    const auto collect = [&cancel](TDeviceQuery& query) {
        return query.Start([&query, &cancel] {
            // A device with no host name is not asked at all. Its query then has no success and no
            // error, and ShowDeviceAnswers leaves it out of the no-data lines.
            if (!query.Info.AuthInfo.HostName.empty())
                query.Info.GetInfo(&cancel);
        });
    };
    // Each query holds a reference to its collector. The collectors outlive the tasks, because the
    // wait below returns only after both tasks have ended.
    TDeviceQuery switchQuery{*switchInfo, {}};
    TDeviceQuery routerQuery{*routerInfo, {}};
    {
        TTestingState testing(btTestConnection, FTesting);
        WaitProcessingEvents({collect(switchQuery), collect(routerQuery)});
    }

    // The test shows the system values only, also of the router's extended collector.
    ShowDeviceAnswers(this, switchQuery, routerQuery, false);
}
