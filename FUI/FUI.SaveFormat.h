#pragma once
// Which file format a saved mapping gets; XML is checked in every new dialog.

#include "FUI.BaseDialogWithButtons.h"

class QGroupBox;
class QRadioButton;

class TfmSaveFormat : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    explicit TfmSaveFormat(QWidget* owner);

    QGroupBox* gbSaveAs;
    QRadioButton* rbXML;
    QRadioButton* rbCSV;
    QRadioButton* rbHTML;
};
