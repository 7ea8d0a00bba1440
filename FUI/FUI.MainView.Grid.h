#pragma once
// The main window's mapping grid: a table model over the mapping tree with one
// row per client of each shown port (the row index is the only per-row
// structure; every cell text is computed when asked), the delegate that paints
// the port bands, the status colours and the quick-filter highlight, and the
// column helpers the filter, the copy menu and the reports share.

#include "FUI.UIHelpers.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <vector>

class QTableView;
class TMappingTree;

// The port filter: every port, ports up (status 1), ports down (status 2).
enum TPortFilter : int { pfAll = 0, pfUp = 1, pfDown = 2 };

// The quick filter's comparisons, in the order of its combo box.
enum TFilterCompare : int { fcIs, fcIsNot, fcContains, fcNotContains, fcEmpty, fcNotEmpty };

// Whether a cell text passes the comparison with the filter text (UTF-8).
// "Is" ignores the case of ASCII letters; "Contains" ignores case by Unicode's
// simple folding and never finds an empty filter text; "Empty" trims blanks.
// Another comparison raises an assertion failure.
bool MatchFilter(const std::string& text, const std::string& filter, int compare);

class TMappingGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TMappingGridModel(const TMappingTree& tree, QObject* parent = nullptr);
    // Without a tree until SetTree: the headers, no rows.
    explicit TMappingGridModel(QObject* parent);
    void SetTree(const TMappingTree& tree);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of a cell; empty for a column or row that does not exist. Port
    // columns are filled on a port's first row only.
    std::string GetValue(int column, int row) const;

    // Rebuilds the row index from the tree and tells the views: the same
    // number of rows is a change of data (selection and scroll position stay),
    // another number a reset. True when it was a reset.
    bool UpdateTreeState();
    // Rebuilds the row index without telling anyone; its length.
    int GetRowCount();

    // Port list and client of a row (tree positions); -1 outside the rows.
    int GetPortIndex(int row) const;
    int GetClientIndex(int row) const;

    int GetPortFilter() const noexcept { return FPortFilter; }
    // Takes effect with the next UpdateTreeState; another value than 0 to 2
    // raises an assertion failure there.
    void SetPortFilter(int value) noexcept { FPortFilter = value; }

private:
    // The port filter, then per tree port its number of clients, or -1 when filtered out.
    std::vector<std::int32_t> BuildShape() const;
    std::vector<std::uint64_t> BuildRowIndex(const std::vector<std::int32_t>& shape) const;

    const TMappingTree* FTree = nullptr;
    // Per row: the client's index in its port list (low 32 bits) and the port
    // list's index in the tree (high 32 bits).
    std::vector<std::uint64_t> FRowIndex;
    std::vector<std::int32_t> FShape;   // what FRowIndex was built from
    int FPortFilter = pfAll;
};

// How the grid paints its cells. Colours are ARGB; 0 means none.
struct TMappingGridLook
{
    std::uint32_t OddRowColor = 0;
    std::uint32_t EvenRowColor = 0;
    std::uint32_t HighlightColor = 0;
    bool Highlight = false;
    int FilterColumn = -1;   // the model column the quick filter looks at
    int FilterCompare = fcIs;
    std::string FilterText;
};

// Fills a cell that is neither selected nor current with the band of its port
// (by the port's position in the whole tree, so filtered ports do not shift
// the bands), "Up" green and "Down" red in the status column, and the
// highlight where the quick filter matches; then the text in black, one line,
// left-aligned; then the grid lines that are switched on.
class TMappingGridDelegate : public TGridLinesDelegate
{
    Q_OBJECT
public:
    TMappingGridDelegate(const TMappingGridModel& model, const TMappingGridLook& look, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TMappingGridModel& FModel;
    const TMappingGridLook& FLook;
};

// The visible columns of the grid in their current order (model columns).
std::vector<int> VisibleColumns(const QTableView* grid);
// The reports' column filter: the first visible column whose header is title
// (exactly) gives its current position; false when there is none.
bool FilterColumn(const QTableView* grid, const std::string& title, int& position);
// "Copy Line(s)": the row's value of every column, hidden ones included, in the
// grid's current order, one per line.
std::string CopyLineText(const QTableView* grid, const TMappingGridModel& model, int row);
