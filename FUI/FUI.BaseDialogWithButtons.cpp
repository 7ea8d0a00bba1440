/*
 * Builds the button row under the Client area. Cancel rejects directly, while OK runs
 * ValidateInput and accepts only if no input error was raised.
 */
#include "FUI.BaseDialogWithButtons.h"

#include "FUI.Application.h"
#include "FUI.UIHelpers.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfmBaseDialogWithButtons::TfmBaseDialogWithButtons(QWidget* owner)
    : TfmBaseDialog(owner),
      btCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      btOK(new QPushButton(QStringLiteral("OK"), this)),
      Client(new QWidget(this)),
      ButtonRow(new QHBoxLayout)
{
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btOK->setObjectName(QStringLiteral("btOK"));
    // OK is the default button, so Return presses it; Cancel is not auto-default, so Return still
    // means OK even when Cancel has the focus.
    btOK->setDefault(true);
    btCancel->setAutoDefault(false);
    ButtonRow->addStretch(1);
    ButtonRow->addWidget(btCancel);
    ButtonRow->addWidget(btOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Client, 1);
    layout->addLayout(ButtonRow);
    setTabOrder(btCancel, btOK);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btOK, &QPushButton::clicked, this, Guarded([this] { btOKClick(); }));
}

void TfmBaseDialogWithButtons::ValidateInput() {}

void TfmBaseDialogWithButtons::btOKClick()
{
    // Only these two error types become error boxes here; any other exception leaves btOKClick
    // unhandled, and the dialog is not accepted.
    try {
        ValidateInput();
    } catch (const EInputError& e) {
        ErrorMessage(this, QStringLiteral("Incorrect input: ") + ToQ(e.what()));
        return;
    } catch (const EValueNeeded& e) {
        ErrorMessage(this, QStringLiteral("Please enter a value for ") + ToQ(e.what()));
        return;
    }
    accept();
}
