#pragma once
// One external application: the name its command shows and the command line
// it runs, "%0" standing for the selected address. The shortcut is shown but
// cannot be edited.

#include "FUI.BaseDialogWithButtons.h"

class QLabel;
class QLineEdit;

class TfmApplicationEdit : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    explicit TfmApplicationEdit(QWidget* owner);

    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbShortcut;
    QLineEdit* edShortcut;   // read-only and disabled
    QLabel* lbExec;
    QLineEdit* edExec;

    // A name and a command line; the command line need not contain "%0".
    void ValidateInput() override;
};
