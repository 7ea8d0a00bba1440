#pragma once
// The Preferences dialog: the look of the mapping grid and the formats of the
// saved reports ("View"), the external applications ("Applications", changed in
// place the moment Add, Edit or Delete completes, whatever the dialog's result)
// and the subnet scan ("Discovery").

#include "FUI.BaseDialogWithButtons.h"
#include "FUI.UIHelpers.h"

#include <QComboBox>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class TAction;
class TExtAppItem;
struct TPreferenceValues;

// A drop-down of named colours with a swatch beside each name, "none" first.
// Its value is a 32-bit ARGB colour, 0 for none; a value that is not in the
// list is shown as an entry of its own at the end, so nothing is lost.
class TColorComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TColorComboBox(QWidget* parent);

    std::uint32_t Color() const;
    void SetColor(std::uint32_t argb);

private:
    int FNamedCount = 0;   // "none" and the named colours; an entry of its own follows them
};

// The grid's rows: the external applications of MainData, counted when the
// view is updated.
class TAppGridModel : public TCountedTableModel
{
    Q_OBJECT
public:
    enum TColumn { clName, clCommandLine, clShortcut, ColumnCount };

    explicit TAppGridModel(QObject* parent) : TCountedTableModel(ColumnCount, parent) {}

    // Takes the current number of applications and drops every cached cell.
    void Reset();

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class TfmSettings : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    explicit TfmSettings(QWidget* owner);

    QTabWidget* tcSettings;

    QWidget* tiView;
    QGroupBox* gbReportView;
    QCheckBox* cbDisplayHorGridLines;
    QCheckBox* cbDisplayVerGridLines;
    QLabel* lbOddRowColor;
    TColorComboBox* cmbOddRowColor;
    QLabel* lbEvenRowColor;
    TColorComboBox* cmbEvenRowColor;
    QLabel* lbHighlightColor;
    TColorComboBox* cmbHighlightColor;
    QLabel* lbMACFormat;
    QComboBox* cmbMACFormat;
    QGroupBox* gbOutput;
    QLabel* lbCSVDelimiter;
    QComboBox* cmbCSVDelimiter;   // 0 "System default", 1 "Custom"
    QLineEdit* edCSVDelimiter;
    QLabel* lbCSVEncoding;
    QComboBox* cmbCSVEncoding;
    QCheckBox* cbFullRow;

    QWidget* tiApplications;
    QTableView* gdApps;
    TAction* acAddApp;
    TAction* acEditApp;
    TAction* acDelApp;
    QPushButton* btAdd;
    QPushButton* btEdit;
    QPushButton* btDelete;

    QWidget* tiDiscovery;
    QGroupBox* gbIPAddress;
    QCheckBox* cbScanNetwork;
    QLabel* lbAttempts;
    QSpinBox* nbAttempts;   // 1 to 10

    // Fills the controls; takes their values back (after OK).
    void SetValues(const TPreferenceValues& values);
    void GetValues(TPreferenceValues& values) const;

    // The delimiter edit is enabled exactly with "Custom".
    void EnableDisableItems();
    void UpdateView();
    // The selected application's row, -1 for none.
    int SelectedRow() const;
    // Edits item; true, and the item changed (its shortcut cleared), on OK.
    bool InvokeApplicationEditor(TExtAppItem& item);

    void acAddAppExecute();
    void acEditAppExecute();
    void acDelAppExecute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppGridModel* FModel;
};

// The preferences seam's default: the dialog on values, shown modally; true,
// and values taken back, on OK.
bool ShowPreferences(QWidget* owner, TPreferenceValues& values);
