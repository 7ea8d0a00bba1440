#pragma once
// The MAC address history: every recorded address on the left (with the user's
// comment below it and a search box above), and the sightings of the chosen
// address in the grid on the right, newest first. Opened for one address, the
// window shows only that address's grid.

#include "FUI.BaseDialog.h"
#include "FUI.UIHelpers.h"
#include "IPUtil.Cross.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QSplitter;
class QTableView;
class THWDBDict;
class THWDBList;

// The addresses shown in the list: an index into the window's address array per
// row, narrowed by the search text.
class TMacListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The comment shown under the address.
    static constexpr int DetailRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    // Takes the addresses in display order with their comments; shows them all.
    void SetAddresses(const std::vector<THWAddr>& macs, std::vector<QString> details);
    // Shows the addresses whose text or comment contains text (any letter case);
    // a text of hex digits and separators also matches the address's digits
    // whatever the MAC format. Empty text shows all.
    void SetFilter(const QString& text);

    // The array index of a row, -1 for none.
    int AddressIndex(int row) const;
    // The row that shows an array index, -1 when it is filtered out.
    int RowOf(int addressIndex) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<QString> FTexts;     // as shown, in the user's MAC format
    std::vector<QString> FDetails;
    std::vector<QString> FDigits;    // twelve upper-case hex digits
    std::vector<int> FShown;
};

// Draws a list row as its address with the comment on a second, smaller line.
class TMacItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TfmHWDB;

// The grid's cells, asked from the window by column identity.
class THistoryModel : public TCountedTableModel
{
    Q_OBJECT
public:
    enum TColumn { scDateTime, scSwitchName, scPortNo, scIPAddress, ColumnCount };

    explicit THistoryModel(TfmHWDB& owner);

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TfmHWDB& FOwner;
};

class TfmHWDB : public TfmBaseDialog
{
    Q_OBJECT
public:
    // Loads every recorded address; ESQLiteException when the history cannot be read.
    explicit TfmHWDB(QWidget* owner);
    ~TfmHWDB() override;

    QWidget* pnMacList;      // the search box above the list
    QLineEdit* edSearch;
    QListView* lvMac;
    QSplitter* spHistory;
    QTableView* gdHistory;

    // Loads the sightings of mac into the grid when the address is recorded;
    // otherwise changes nothing.
    void ShowFor(const THWAddr& mac);
    // Only the grid of one address, the address as the title; shown modally.
    int ShowModalFor(const THWAddr& mac);
    // ShowModalFor without showing: the window as it opens for mac.
    void PrepareFor(const THWAddr& mac);

    // The text of one cell: nothing when no recorded address is chosen.
    QString gdHistoryGetValue(int column, int row) const;

    // The recorded addresses in display order (by their six bytes).
    const std::vector<THWAddr>& Addresses() const noexcept { return FMacs; }
    // The address whose sightings the grid shows.
    std::optional<THWAddr> ShownAddress() const { return FShown; }
    THistoryModel* HistoryModel() const noexcept { return FHistoryModel; }
    TMacListModel* MacModel() const noexcept { return FMacModel; }

private:
    void lvMacChange();
    void edSearchChange();
    // Makes the list's current row the one of mac, without a change event;
    // false when the list does not show mac.
    bool SelectInList(const THWAddr& mac);
    // An empty grid: no address chosen.
    void ShowNone();

    std::unique_ptr<THWDBDict> FDict;
    std::vector<THWAddr> FMacs;
    std::optional<THWAddr> FShown;
    const THWDBList* FList = nullptr;
    bool FSelecting = false;   // the list's selection is being set from code
    TMacListModel* FMacModel;
    THistoryModel* FHistoryModel;
};
