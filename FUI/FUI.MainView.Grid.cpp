/*
 * Feeds a table of ports and their clients from a TMappingTree. Each row is packed into 64 bits,
 * with the port index in the high half and the client index in the low half. BuildShape records
 * the port filter and each port's client count, or -1 for a hidden port, and BuildRowIndex expands
 * that shape into rows. GetRowCount rebuilds both without signals, while UpdateTreeState compares
 * shapes to choose between a data refresh and a full reset. The delegate colours cells by port
 * band, status and filter match, and the free functions map header titles and visual order to
 * columns.
 */
#include "FUI.MainView.Grid.h"

#include "Common.Exceptions.h"
#include "Common.Reporting.h"
#include "Common.Types.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace {

// Passed with a fixed number to RaiseAssertion to identify where an unexpected case was hit.
constexpr char UnitName[] = "FUI.MainView";

bool IsBlank(const std::string& text)
{
    // Text that is only whitespace counts as empty.
    return Trim(text).empty();
}

QColor ARGB(std::uint32_t value)
{
    // The value uses QRgb layout, with alpha in the top byte, so a colour with zero alpha draws
    // nothing.
    return QColor::fromRgba(value);
}

} // namespace

bool MatchFilter(const std::string& text, const std::string& filter, int compare)
{
    switch (compare) {
    case fcIs:
    case fcIsNot: {
        bool equal = false;
        // An empty side is equal only to another empty side. For example, "" is "" matches, but ""
        // is "x" does not.
        if (text.empty() || filter.empty())
            equal = text.empty() && filter.empty();
        else
            equal = SameText(text, filter);
        return compare == fcIs ? equal : !equal;
    }
    case fcContains:
    case fcNotContains: {
        // An empty filter is never found, so fcNotContains with an empty filter matches every
        // text.
        const bool found = !filter.empty() && ToQ(text).contains(ToQ(filter), Qt::CaseInsensitive);
        return compare == fcContains ? found : !found;
    }
    case fcEmpty:
        return IsBlank(text);
    case fcNotEmpty:
        return !IsBlank(text);
    default:
        RaiseAssertion({}, UnitName, 2163);
    }
}

// ---- TMappingGridModel ----

TMappingGridModel::TMappingGridModel(const TMappingTree& tree, QObject* parent)
    : QAbstractTableModel(parent), FTree(&tree)
{
}

TMappingGridModel::TMappingGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TMappingGridModel::SetTree(const TMappingTree& tree)
{
    beginResetModel();
    FTree = &tree;
    // Cleared so the grid has no rows until GetRowCount or UpdateTreeState. An empty FShape never
    // equals a built shape, so the next UpdateTreeState rebuilds.
    FRowIndex.clear();
    FShape.clear();
    endResetModel();
}

int TMappingGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRowIndex.size());
}

int TMappingGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rcColumnCount;
}

QVariant TMappingGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return ToQ(GetValue(index.column(), index.row()));
}

QVariant TMappingGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= rcColumnCount)
        return {};
    return ToQ(ColumnTitles[static_cast<std::size_t>(section)]);
}

int TMappingGridModel::GetPortIndex(int row) const
{
    if (row < 0 || row >= static_cast<int>(FRowIndex.size()))
        return -1;
    // The high 32 bits hold the port index.
    return static_cast<int>(FRowIndex[static_cast<std::size_t>(row)] >> 32);
}

int TMappingGridModel::GetClientIndex(int row) const
{
    if (row < 0 || row >= static_cast<int>(FRowIndex.size()))
        return -1;
    // The low 32 bits hold the client index.
    return static_cast<int>(FRowIndex[static_cast<std::size_t>(row)] & 0xFFFFFFFFU);
}

std::string TMappingGridModel::GetValue(int column, int row) const
{
    if (column < 0 || column >= rcColumnCount || !FTree || FTree->Count() == 0)
        return {};
    const int port = GetPortIndex(row);
    const int client = GetClientIndex(row);
    // A row index built before the tree shrank can point past it; such rows give empty text rather
    // than out-of-range access.
    if (port < 0 || port >= FTree->Count() || client >= FTree->Line(port).Count())
        return {};
    // This relies on the client columns being consecutive, from rcClientMAC to rcClientVendor.
    const bool clientColumn = column >= rcClientMAC && column <= rcClientVendor;
    if (!clientColumn)
        // The grid shows port columns on the first row whatever FullRow says
        // (FullRow is for the saved reports).
        return client == 0 ? FTree->GetColumnValue(port, 0, column) : std::string();
    const TMappingItem& item = FTree->Line(port)[client];
    switch (column) {
    case rcClientMAC:
        // An all-zero address shows as an empty cell.
        return item.ClientHW == THWAddr::Zero ? std::string() : item.GetCommentedClientHW();
    case rcClientIP:
        return item.ClientIP.GetIsZero() ? std::string() : item.GetCommentedClientIP();
    case rcClientHostName:
        return item.HostName;
    default:
        // The remaining client column in the range shows the vendor.
        return item.GetClientHWAsVendor();
    }
}

std::vector<std::int32_t> TMappingGridModel::BuildShape() const
{
    std::vector<std::int32_t> shape;
    const int ports = FTree ? FTree->Count() : 0;
    shape.reserve(static_cast<std::size_t>(ports) + 1);
    // The filter goes first, so changing only the filter also changes the shape.
    shape.push_back(FPortFilter);
    for (int port = 0; port < ports; ++port) {
        const TMappingList& list = FTree->Line(port);
        bool shown = false;
        switch (FPortFilter) {
        case pfAll: shown = true; break;
        case pfUp: shown = list.IfOperStatus == 1; break;
        case pfDown: shown = list.IfOperStatus == 2; break;
        default: RaiseAssertion({}, UnitName, 2004);
        }
        // A hidden port gets -1 and a shown port its client count. For example, pfAll over ports
        // with 2, 0 and 1 clients gives {pfAll, 2, 0, 1}.
        shape.push_back(shown ? list.Count() : -1);
    }
    return shape;
}

std::vector<std::uint64_t> TMappingGridModel::BuildRowIndex(const std::vector<std::int32_t>& shape) const
{
    std::vector<std::uint64_t> rows;
    rows.reserve(FRowIndex.size());
    // Index 0 holds the filter, so port p sits at p + 1. Counts of 0 or -1 add no rows. For
    // example, {f, 2, -1, 1} gives rows 0, 1 and 2<<32.
    for (std::size_t port = 1; port < shape.size(); ++port)
        for (std::int32_t client = 0; client < shape[port]; ++client)
            rows.push_back(static_cast<std::uint64_t>(port - 1) << 32 | static_cast<std::uint32_t>(client));
    return rows;
}

int TMappingGridModel::GetRowCount()
{
    // Rebuilds both the shape and the rows and emits no model signals itself.
    FShape = BuildShape();
    FRowIndex = BuildRowIndex(FShape);
    return static_cast<int>(FRowIndex.size());
}

bool TMappingGridModel::UpdateTreeState()
{
    // The rows depend only on the filter and on which ports are shown with how
    // many clients: when none of that changed (a host name arrived), the row
    // index stays as it is.
    std::vector<std::int32_t> shape = BuildShape();
    // With the same shape the rows are unchanged, and only the cell texts are refreshed.
    if (shape == FShape) {
        if (!FRowIndex.empty())
            emit dataChanged(index(0, 0), index(static_cast<int>(FRowIndex.size()) - 1, rcColumnCount - 1));
        return false;
    }
    std::vector<std::uint64_t> rows = BuildRowIndex(shape);
    FShape.swap(shape);
    // The shape changed but the row count did not, so the rows are swapped in and every cell is
    // repainted. This avoids a reset, which would clear the view's selection and scroll position.
    if (rows.size() == FRowIndex.size()) {
        FRowIndex.swap(rows);
        if (!FRowIndex.empty())
            emit dataChanged(index(0, 0), index(static_cast<int>(FRowIndex.size()) - 1, rcColumnCount - 1));
        return false;
    }
    // Only a change in row count resets the model, and only this path returns true.
    beginResetModel();
    FRowIndex.swap(rows);
    endResetModel();
    return true;
}

// ---- TMappingGridDelegate ----

TMappingGridDelegate::TMappingGridDelegate(const TMappingGridModel& model, const TMappingGridLook& look,
                                           QObject* parent)
    : TGridLinesDelegate(parent), FModel(model), FLook(look)
{
}

void TMappingGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const std::string text = FModel.GetValue(index.column(), index.row());
    painter->save();
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
    } else {
        const int port = FModel.GetPortIndex(index.row());
        // Bands alternate by port rather than by row, so all clients of one port share a colour. A
        // value of 0 draws no band.
        const std::uint32_t band = port % 2 == 1 ? FLook.OddRowColor : FLook.EvenRowColor;
        if (band != 0)
            painter->fillRect(option.rect, ARGB(band));
        // The status colour is painted over the band. The filter highlight, painted after it,
        // covers both.
        if (index.column() == rcStatus) {
            if (text == "Up")
                painter->fillRect(option.rect, ARGB(0xFF008000));
            else if (text == "Down")
                painter->fillRect(option.rect, ARGB(0xFFFF0000));
        }
        if (FLook.Highlight && index.column() == FLook.FilterColumn && FLook.HighlightColor != 0 &&
            MatchFilter(text, FLook.FilterText, FLook.FilterCompare))
            painter->fillRect(option.rect, ARGB(FLook.HighlightColor));
    }
    // Unselected text is always black, whatever band or highlight lies beneath it.
    painter->setPen(selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText) : QColor(Qt::black));
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(3, 0, -3, 0);
    const QString shown = option.fontMetrics.elidedText(ToQ(text), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
    // Drawn after restore, so the grid lines use the delegate's own pen rather than the text
    // settings.
    PaintGridLines(painter, option);
}

// ---- Columns ----

std::vector<int> VisibleColumns(const QTableView* grid)
{
    // Logical column numbers in on-screen order, with hidden sections skipped.
    std::vector<int> columns;
    const QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

bool FilterColumn(const QTableView* grid, const std::string& title, int& position)
{
    const QHeaderView* header = grid->horizontalHeader();
    const QAbstractItemModel* model = grid->model();
    // Only visible sections are compared. The first one whose header text equals title wins, and
    // its visual position, not its logical number, goes into position. If none matches, position
    // is left untouched.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        if (FromQ(model->headerData(logical, Qt::Horizontal).toString()) == title) {
            position = visual;
            return true;
        }
    }
    return false;
}

std::string CopyLineText(const QTableView* grid, const TMappingGridModel& model, int row)
{
    // One value per section in visual order, hidden sections included, each followed by a newline.
    std::string text;
    const QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        text += model.GetValue(header->logicalIndex(visual), row);
        text += '\n';
    }
    return text;
}
