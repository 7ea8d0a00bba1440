/*
 * Gives every dialog a fixed size on each show: the designed client size, grown to the layout's
 * minimum where the controls need more room.
 */
#include "FUI.BaseDialog.h"

#include <QApplication>
#include <QLayout>

TfmBaseDialog::TfmBaseDialog(QWidget* owner) : QDialog(owner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TfmBaseDialog::SetClientSize(int width, int height)
{
    FClientSize = QSize(width, height);
}

void TfmBaseDialog::showEvent(QShowEvent* event)
{
    if (layout())
        layout()->activate();
    // For example, a designed 640 x 480 with a minimum hint of 700 x 300 gives a fixed 700 x 480.
    setFixedSize(FClientSize.expandedTo(minimumSizeHint()));
    QDialog::showEvent(event);
}
