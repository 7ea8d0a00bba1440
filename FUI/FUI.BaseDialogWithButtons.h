#pragma once
// An input dialog: Cancel (Escape) closes it as it is; OK (Return) first asks
// ValidateInput, which rejects input only by raising EInputError or
// EValueNeeded. A rejection shows its error box and leaves the dialog open with
// everything as the user left it.

#include "FUI.BaseDialog.h"

class QHBoxLayout;
class QPushButton;

class TfmBaseDialogWithButtons : public TfmBaseDialog
{
    Q_OBJECT
public:
    explicit TfmBaseDialogWithButtons(QWidget* owner);

    QPushButton* btCancel;
    QPushButton* btOK;

    // Checks the fields; accepts everything unless overridden.
    virtual void ValidateInput();
    void btOKClick();

protected:
    // The dialog's own controls go into Client, above the button row. Buttons
    // of a dialog's own go into ButtonRow, left of Cancel and OK.
    QWidget* Client;
    QHBoxLayout* ButtonRow;
};
