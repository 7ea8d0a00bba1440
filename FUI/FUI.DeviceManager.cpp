/*
 * Shows the stored devices in a grid and edits that list through actions bound to the side
 * buttons. The model holds no rows of its own: it reads MainData().Devices on each request. So
 * every change to the list must be followed by UpdateView, which resets the row count, keeps the
 * selected row number where it still exists, and updates the buttons. Add, Edit and Clone go
 * through the modal device editor, and the list changes only when the editor is accepted.
 */
#include "FUI.DeviceManager.h"

#include "Common.MainData.h"
#include "FUI.Actions.h"
#include "FUI.Application.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.DeviceEdit.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Both values identify the assertion raised for a column that the header click doesn't know.
constexpr std::string_view UnitName = "FUI.DeviceManager";
constexpr int LineHeaderClick = 180;

} // namespace

// The count is read when Reset is called, so it stays right only if Reset follows every change to
// the device list.
void TDeviceGridModel::Reset() { TCountedTableModel::Reset(static_cast<int>(MainData().Devices.Count())); }

QVariant TDeviceGridModel::data(const QModelIndex& index, int role) const
{
    // A negative row means there is no value for this index and role, so an empty value is
    // returned.
    const int row = DisplayIndex(index, role, MainData().Devices.Count());
    if (row < 0)
        return {};
    // The row is read straight from the device list at each call, so an edit shows after the next
    // repaint.
    const TDeviceItem& device = MainData().Devices[static_cast<std::size_t>(row)];
    switch (index.column()) {
    case clDeviceName:
        return ToQ(device.Name);
    case clSwitchHost:
        return ToQ(device.SwitchAuth.HostName);
    case clRouterHost:
        return ToQ(device.RouterAuth.HostName);
    default:
        return {};
    }
}

QVariant TDeviceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the column captions are given; the vertical header is hidden anyway.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case clDeviceName:
        return QStringLiteral("Name");
    case clSwitchHost:
        return QStringLiteral("Switch host name");
    case clRouterHost:
        return QStringLiteral("Router host name");
    default:
        return {};
    }
}

TfmDeviceManager::TfmDeviceManager(QWidget* owner)
    : TfmBaseDialog(owner),
      gdDevices(new QTableView(this)),
      acAddDevice(new TAction(QStringLiteral("Add..."), this)),
      acEditDevice(new TAction(QStringLiteral("Edit..."), this)),
      acDeleteDevice(new TAction(QStringLiteral("Delete"), this)),
      acCloneDevice(new TAction(QStringLiteral("Clone"), this)),
      acDiscoverDevices(new TAction(QStringLiteral("Discover..."), this)),
      btAdd(new QPushButton(this)),
      btEdit(new QPushButton(this)),
      btDelete(new QPushButton(this)),
      btClone(new QPushButton(this)),
      btDiscover(new QPushButton(this)),
      btClose(new QPushButton(QStringLiteral("Close"), this)),
      FModel(new TDeviceGridModel(this))
{
    setWindowTitle(QStringLiteral("Device Manager"));
    gdDevices->setModel(FModel);
    gdDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    gdDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdDevices->setTabKeyNavigation(false);
    gdDevices->verticalHeader()->hide();
    // Rows have a fixed height of 21 pixels and no row numbers.
    gdDevices->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gdDevices->verticalHeader()->setDefaultSectionSize(21);
    gdDevices->horizontalHeader()->setSectionsMovable(true);
    gdDevices->horizontalHeader()->setSectionsClickable(true);
    gdDevices->horizontalHeader()->setHighlightSections(false);
    // The first two columns get set widths, and the router host column takes the rest of the
    // width.
    gdDevices->horizontalHeader()->setStretchLastSection(true);
    gdDevices->setColumnWidth(TDeviceGridModel::clDeviceName, 200);
    gdDevices->setColumnWidth(TDeviceGridModel::clSwitchHost, 180);
    SetHorGridLines(gdDevices, true);
    SetVerGridLines(gdDevices, true);

    const auto enabledAnytime = [](TAction& sender) { sender.setEnabled(true); };
    // Edit, Delete and Clone are enabled only while a row is selected. UpdateActions evaluates
    // these rules again at each selection change and each view update.
    const auto enabledWhenSelected = [this](TAction& sender) { sender.setEnabled(SelectedRow() >= 0); };
    acAddDevice->OnUpdate = enabledAnytime;
    acDiscoverDevices->OnUpdate = enabledAnytime;
    acEditDevice->OnUpdate = enabledWhenSelected;
    acDeleteDevice->OnUpdate = enabledWhenSelected;
    acCloneDevice->OnUpdate = enabledWhenSelected;
    acAddDevice->OnExecute = [this](TAction&) { acAddDeviceExecute(); };
    acEditDevice->OnExecute = [this](TAction&) { acEditDeviceExecute(); };
    acDeleteDevice->OnExecute = [this](TAction&) { acDeleteDeviceExecute(); };
    acCloneDevice->OnExecute = [this](TAction&) { acCloneDeviceExecute(); };
    acDiscoverDevices->OnExecute = [this](TAction&) { acDiscoverDevicesExecute(); };
    BindButton(btAdd, acAddDevice);
    BindButton(btEdit, acEditDevice);
    BindButton(btDelete, acDeleteDevice);
    BindButton(btClone, acCloneDevice);
    BindButton(btDiscover, acDiscoverDevices);
    for (QPushButton* button : {btAdd, btEdit, btDelete, btClone, btDiscover, btClose})
        button->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {btAdd, btEdit, btDelete, btClone, btDiscover})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(btClose);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(gdDevices, 1);
    layout->addLayout(buttons);
    setTabOrder(gdDevices, btAdd);
    setTabOrder(btAdd, btEdit);
    setTabOrder(btEdit, btDelete);
    setTabOrder(btDelete, btClone);
    setTabOrder(btClone, btDiscover);
    setTabOrder(btDiscover, btClose);

    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    connect(gdDevices->horizontalHeader(), &QHeaderView::sectionClicked, this,
            Guarded([this](int column) { gdDevicesHeaderClick(column); }));
    // A change of selection re-checks the actions at once, so the side buttons follow the grid.
    connect(gdDevices->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(this); });

    // Fills the grid and sets the buttons' first enabled state.
    UpdateView();
}

int TfmDeviceManager::SelectedRow() const
{
    const QModelIndexList rows = gdDevices->selectionModel()->selectedRows();
    // Selection is single-row, so the first selected row is the only one; -1 means no row is
    // selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfmDeviceManager::UpdateView()
{
    // The selected row number stays selected while it exists, as in any grid
    // whose rows are counted again.
    const int row = SelectedRow();
    FModel->Reset();
    if (row >= 0 && row < FModel->rowCount())
        gdDevices->selectRow(row);
    gdDevices->viewport()->update();
    UpdateActions(this);
}

void TfmDeviceManager::DeselectView()
{
    // The current index is cleared as well, so the keyboard focus row doesn't linger after the
    // selection is gone.
    if (SelectedRow() >= 0)
        gdDevices->clearSelection();
    gdDevices->setCurrentIndex({});
    UpdateActions(this);
}

bool TfmDeviceManager::InvokeEditor(TDeviceItem& device)
{
    // The editor is modal and lives on the stack. The device is written only after OK has passed
    // the editor's validation, so Cancel leaves it untouched.
    TfmDeviceEdit editor(this);
    editor.edDeviceName->setText(ToQ(device.Name));
    editor.fmSwitchInfo->SetAuthInfo(device.SwitchAuth);
    editor.fmRouterInfo->SetAuthInfo(device.RouterAuth);
    if (editor.exec() != QDialog::Accepted)
        return false;
    device.Name = FromQ(editor.edDeviceName->text());
    editor.fmSwitchInfo->GetAuthInfo(device.SwitchAuth);
    editor.fmRouterInfo->GetAuthInfo(device.RouterAuth);
    return true;
}

void TfmDeviceManager::AddWithEditor(std::unique_ptr<TDeviceItem> device)
{
    // If the editor is cancelled, the device is dropped with its unique_ptr and the list is not
    // changed.
    if (!InvokeEditor(*device))
        return;
    MainData().Devices.Add(std::move(device));
    UpdateView();
}

void TfmDeviceManager::acAddDeviceExecute()
{
    AddWithEditor(std::make_unique<TDeviceItem>());
}

void TfmDeviceManager::acEditDeviceExecute()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The device is edited in place, and the grid is reset only when it was changed.
    if (InvokeEditor(MainData().Devices[static_cast<std::size_t>(row)]))
        UpdateView();
}

void TfmDeviceManager::acCloneDeviceExecute()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const TDeviceItem& source = MainData().Devices[static_cast<std::size_t>(row)];
    auto device = std::make_unique<TDeviceItem>();
    // For example, "Core" becomes "Copy of Core". The copy goes through the editor and is added
    // only on OK.
    device->Name = "Copy of " + source.Name;
    device->SwitchAuth.Assign(source.SwitchAuth);
    device->RouterAuth.Assign(source.RouterAuth);
    AddWithEditor(std::move(device));
}

void TfmDeviceManager::acDeleteDeviceExecute()
{
    const int row = SelectedRow();
    if (row < 0 || !ConfirmMessage(this, QStringLiteral("OK to delete selected item(s)?")))
        return;
    // UpdateView would reselect the same row number, which now holds the next device. DeselectView
    // clears that, so nothing is selected after a delete.
    MainData().Devices.Delete(static_cast<std::size_t>(row));
    UpdateView();
    DeselectView();
}

void TfmDeviceManager::acDiscoverDevicesExecute()
{
    TDiscoveryList list;
    // If no discovery seam is set, or discovery returns false, nothing is added.
    if (!Seams().Discovery || !Seams().Discovery(false, list, this))
        return;
    // Each entry found is appended as a new device with switch credentials only, without being
    // compared with the devices already stored.
    for (std::size_t i = 0; i < list.Count(); ++i) {
        auto device = std::make_unique<TDeviceItem>();
        device->Name = list.Strings(i);
        device->SwitchAuth.Assign(list.GetAuthInfo(i));
        MainData().Devices.Add(std::move(device));
    }
    UpdateView();
}

void TfmDeviceManager::gdDevicesHeaderClick(int column)
{
    // By the column the user clicked, wherever it has been moved to.
    std::function<int(const TDeviceItem&, const TDeviceItem&)> compare;
    // The column is the model's column, not its visual position, so a moved column still sorts by
    // its own field. Names are compared as the locale orders them; host names are compared byte by
    // byte.
    switch (column) {
    case TDeviceGridModel::clDeviceName:
        compare = [](const TDeviceItem& a, const TDeviceItem& b) {
            return QString::localeAwareCompare(ToQ(a.Name), ToQ(b.Name));
        };
        break;
    case TDeviceGridModel::clSwitchHost:
        compare = [](const TDeviceItem& a, const TDeviceItem& b) {
            return a.SwitchAuth.HostName.compare(b.SwitchAuth.HostName);
        };
        break;
    case TDeviceGridModel::clRouterHost:
        compare = [](const TDeviceItem& a, const TDeviceItem& b) {
            return a.RouterAuth.HostName.compare(b.RouterAuth.HostName);
        };
        break;
    default:
        RaiseAssertion({}, UnitName, LineHeaderClick);
    }
    // One counter serves every column. The 1st click sorts ascending and the 2nd descending, even
    // if the 2nd is on another column.
    const bool descending = HeaderClicks % 2 != 0;
    MainData().Devices.Sort([&](const TDeviceItem& a, const TDeviceItem& b) {
        const int result = compare(a, b);
        // Equal entries compare false both ways, in either direction, so the sort gets a strict
        // ordering.
        return descending ? result > 0 : result < 0;
    });
    ++HeaderClicks;
    // The selected row number is kept, not the device, so after sorting another device may be
    // selected.
    UpdateView();
}
