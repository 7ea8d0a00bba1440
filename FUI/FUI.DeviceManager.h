#pragma once
// The stored devices of MainData in a grid, with Add, Edit, Delete, Clone and
// Discover. Every change acts on the stored list at once; there is no cancel.

#include "FUI.BaseDialog.h"
#include "FUI.UIHelpers.h"

class QPushButton;
class QTableView;
class TAction;
class TDeviceItem;

// The grid's rows: the stored devices, counted when the view is updated.
class TDeviceGridModel : public TCountedTableModel
{
    Q_OBJECT
public:
    enum TColumn { clDeviceName, clSwitchHost, clRouterHost, ColumnCount };

    explicit TDeviceGridModel(QObject* parent) : TCountedTableModel(ColumnCount, parent) {}

    // Takes the current number of devices and drops every cached cell.
    void Reset();

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class TfmDeviceManager : public TfmBaseDialog
{
    Q_OBJECT
public:
    explicit TfmDeviceManager(QWidget* owner);

    QTableView* gdDevices;
    TAction* acAddDevice;
    TAction* acEditDevice;
    TAction* acDeleteDevice;
    TAction* acCloneDevice;
    TAction* acDiscoverDevices;
    QPushButton* btAdd;
    QPushButton* btEdit;
    QPushButton* btDelete;
    QPushButton* btClone;
    QPushButton* btDiscover;
    QPushButton* btClose;

    void UpdateView();
    void DeselectView();
    // The selected row, -1 for none.
    int SelectedRow() const;
    // Edits device; true, and the device changed, on OK.
    bool InvokeEditor(TDeviceItem& device);

    void acAddDeviceExecute();
    void acEditDeviceExecute();
    void acDeleteDeviceExecute();
    void acCloneDeviceExecute();
    void acDiscoverDevicesExecute();
    void gdDevicesHeaderClick(int column);

    // Header clicks so far: odd sorts the next click descending.
    int HeaderClicks = 0;

private:
    // Editor, then append on OK.
    void AddWithEditor(std::unique_ptr<TDeviceItem> device);

    TDeviceGridModel* FModel;
};
