/*
 * Lays out the fields for one external application: a name, a shortcut that is shown but cannot be
 * edited, and a command line. Validation runs the base dialog's check first and then requires the
 * name and the command line to be non-empty.
 */
#include "FUI.ApplicationEdit.h"

#include "FUI.UIHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmApplicationEdit::TfmApplicationEdit(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      lbName(new QLabel(QStringLiteral("Application name"), Client)),
      edName(new QLineEdit(Client)),
      lbShortcut(new QLabel(QStringLiteral("Shortcut"), Client)),
      edShortcut(new QLineEdit(Client)),
      lbExec(new QLabel(QStringLiteral("Command line (use %0 as IP address)"), Client)),
      edExec(new QLineEdit(Client))
{
    setWindowTitle(QStringLiteral("Add/Edit Application"));
    SetClientSize(319, 284);
    edName->setObjectName(QStringLiteral("edName"));
    edShortcut->setObjectName(QStringLiteral("edShortcut"));
    edExec->setObjectName(QStringLiteral("edExec"));
    // The shortcut is both read-only and disabled, so it can't take the focus and the tab order
    // below skips it.
    edShortcut->setReadOnly(true);
    edShortcut->setEnabled(false);
    for (QLabel* label : {lbName, lbShortcut, lbExec})
        label->setTextFormat(Qt::PlainText);
    lbName->setBuddy(edName);
    lbShortcut->setBuddy(edShortcut);
    lbExec->setBuddy(edExec);

    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbName);
    layout->addWidget(edName);
    layout->addSpacing(8);
    layout->addWidget(lbShortcut);
    layout->addWidget(edShortcut);
    layout->addSpacing(8);
    layout->addWidget(lbExec);
    layout->addWidget(edExec);
    layout->addStretch(1);
    setTabOrder(edName, edExec);
    setTabOrder(edExec, btOK);
    setTabOrder(btOK, btCancel);
}

void TfmApplicationEdit::ValidateInput()
{
    TfmBaseDialogWithButtons::ValidateInput();
    // The label's caption is passed to CheckIfEmpty along with the field, to name the empty field.
    CheckIfEmpty(edName, lbName->text());
    CheckIfEmpty(edExec, lbExec->text());
}
