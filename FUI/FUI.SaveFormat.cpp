/*
 * Asks which file format to save in: three radio buttons in one group box. Because they share that
 * parent they exclude each other, and XML starts checked.
 */
#include "FUI.SaveFormat.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

TfmSaveFormat::TfmSaveFormat(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      gbSaveAs(new QGroupBox(QStringLiteral("Save as"), Client)),
      rbXML(new QRadioButton(QStringLiteral("XML"), gbSaveAs)),
      rbCSV(new QRadioButton(QStringLiteral("CSV"), gbSaveAs)),
      rbHTML(new QRadioButton(QStringLiteral("HTML"), gbSaveAs))
{
    setWindowTitle(QStringLiteral("Save as"));
    SetClientSize(307, 202);
    // A preset check means that a format is chosen even if the user touches nothing.
    rbXML->setChecked(true);
    auto* group = new QVBoxLayout(gbSaveAs);
    group->addWidget(rbXML);
    group->addWidget(rbCSV);
    group->addWidget(rbHTML);
    group->addStretch(1);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbSaveAs);
}
