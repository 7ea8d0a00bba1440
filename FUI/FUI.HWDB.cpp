/*
 * Shows the recorded MAC addresses and their sightings. The constructor loads the dictionary,
 * sorts its addresses and pairs each with its comment. It hands them to TMacListModel, whose
 * FShown maps visible rows to array indices and is narrowed by the search box. Choosing a row
 * calls ShowFor, which loads that address's list and resets THistoryModel. THistoryModel asks
 * gdHistoryGetValue for each cell, and that function reads FList. FSelecting stops the selection
 * handler from reloading while code moves the list's current row.
 */
#include "FUI.HWDB.h"

#include "Common.HWDB.h"
#include "Common.Reporting.h"
#include "FUI.Application.h"
#include "FUI.UIHelpers.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace {

// Neither splitter pane can shrink below this, and setChildrenCollapsible(false) keeps each pane
// from vanishing.
constexpr int SplitterMinSize = 20;
// Shared by paint and sizeHint so the drawn text fits the height the hint reserves.
constexpr int ItemPadding = 3;

bool IsHexDigits(std::string_view text)
{
    // Only exactly twelve hex digits pass. For example, "00a0c9123456" passes, but
    // "00-a0-c9-12-34-56" fails on both its length and its dashes.
    return text.size() == 12 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The comments stored for MAC addresses, by their twelve upper-case digits. The
// first line of a name counts, as in the comment list itself; an empty value is none.
std::unordered_map<std::string, std::string> MacComments()
{
    std::unordered_map<std::string, std::string> comments;
    const TCommentList& list = CommentList();
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& line = list[i];
        const std::size_t eq = line.find('=');
        // Skips lines with no '=' and lines whose key is not twelve hex digits.
        if (eq == std::string::npos || !IsHexDigits(std::string_view(line).substr(0, eq)))
            continue;
        std::string name = line.substr(0, eq);
        // Upper-cased so the key matches the mac.GetAsString() form that the constructor looks up.
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // If an address appears on several lines, the first one wins and later duplicates are
        // ignored.
        if (comments.find(name) == comments.end())
            comments.emplace(std::move(name), line.substr(eq + 1));
    }
    return comments;
}

// A search text of hex digits with MAC separators between them: its digits.
QString SearchDigits(const QString& text)
{
    // Separators are dropped and the other characters upper-cased. For example, "00:a0-c9" gives
    // "00A0C9", while "00g1" gives an empty result, which turns off digit matching. A text of only
    // separators also gives an empty result.
    QString digits;
    for (const QChar c : text) {
        if (c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' '))
            continue;
        // Non-ASCII characters map to 0, which isxdigit rejects, so they end the digit search.
        if (!std::isxdigit(c.unicode() < 0x80 ? static_cast<unsigned char>(c.unicode()) : 0))
            return {};
        digits += c.toUpper();
    }
    return digits;
}

} // namespace

// ---------------------------------------------------------------------------
// The address list

void TMacListModel::SetAddresses(const std::vector<THWAddr>& macs, std::vector<QString> details)
{
    // The whole rebuild sits inside one reset, so views never see the three arrays at different
    // sizes.
    beginResetModel();
    FTexts.clear();
    FDigits.clear();
    FTexts.reserve(macs.size());
    FDigits.reserve(macs.size());
    for (const THWAddr& mac : macs) {
        FTexts.push_back(ToQ(HWToFmtStr(mac)));
        FDigits.push_back(ToQ(mac.GetAsString()));
    }
    FDetails = std::move(details);
    // Padded with empty strings, or cut, to one entry per address, so data and SetFilter can index
    // FDetails by any address index.
    FDetails.resize(macs.size());
    // Each address starts shown, in ascending order. RowOf's binary search depends on that order.
    FShown.resize(macs.size());
    for (std::size_t i = 0; i < FShown.size(); ++i)
        FShown[i] = static_cast<int>(i);
    endResetModel();
}

void TMacListModel::SetFilter(const QString& text)
{
    const QString search = text.trimmed();
    const QString digits = SearchDigits(search);
    std::vector<int> shown;
    shown.reserve(FTexts.size());
    for (std::size_t i = 0; i < FTexts.size(); ++i) {
        // An address is kept if any of three tests matches: the shown text, the digit form when
        // the search reduces to digits, or the comment. Scanning in index order keeps shown
        // ascending for RowOf.
        if (search.isEmpty() || FTexts[i].contains(search, Qt::CaseInsensitive) ||
            (!digits.isEmpty() && FDigits[i].contains(digits)) ||
            FDetails[i].contains(search, Qt::CaseInsensitive))
            shown.push_back(static_cast<int>(i));
    }
    // The new row list is built before the reset, so the model changes in a single step.
    beginResetModel();
    FShown = std::move(shown);
    endResetModel();
}

int TMacListModel::AddressIndex(int row) const
{
    // Rows outside FShown, including -1 from an invalid current index, give -1.
    return row >= 0 && row < static_cast<int>(FShown.size()) ? FShown[static_cast<std::size_t>(row)] : -1;
}

int TMacListModel::RowOf(int addressIndex) const
{
    // Binary search over the ascending FShown. For example, with FShown = {2, 5, 9}, RowOf(5) is 1
    // and RowOf(6) is -1.
    const auto it = std::lower_bound(FShown.begin(), FShown.end(), addressIndex);
    return it != FShown.end() && *it == addressIndex ? static_cast<int>(it - FShown.begin()) : -1;
}

int TMacListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TMacListModel::data(const QModelIndex& index, int role) const
{
    // Invalid or out-of-range indexes give an empty variant for every role.
    const int i = index.isValid() ? AddressIndex(index.row()) : -1;
    if (i < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return FTexts[static_cast<std::size_t>(i)];
    case DetailRole:
        return FDetails[static_cast<std::size_t>(i)];
    default:
        return {};
    }
}

void TMacItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // The text is taken out before the style draws the item, so the style paints only the
    // background, selection and focus, and this function draws the text.
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QRect area = opt.rect.adjusted(ItemPadding + 2, ItemPadding, -ItemPadding, -ItemPadding);
    const QFontMetrics main(opt.font);
    QFont small = opt.font;
    // The 0.88 factor must match sizeHint, or the comment line would overflow the reserved height.
    small.setPointSizeF(opt.font.pointSizeF() * 0.88);
    const QFontMetrics minor(small);

    painter->save();
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    const QString detail = index.data(TMacListModel::DetailRole).toString();
    // Without a comment the address stands alone in the middle of its row.
    const QRect top = detail.isEmpty() ? area : QRect(area.left(), area.top(), area.width(), main.height());
    painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter, main.elidedText(text, Qt::ElideRight, top.width()));
    if (!detail.isEmpty()) {
        // The placeholder colour sets the comment apart from the address, except in selected rows,
        // which use the highlighted text colour.
        QColor colour = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        painter->setPen(colour);
        painter->setFont(small);
        const QRect bottom(area.left(), top.bottom() + 1, area.width(), minor.height());
        // drawText never reads markup: a comment shows as typed.
        painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                          minor.elidedText(detail, Qt::ElideRight, bottom.width()));
    }
    painter->restore();
}

QSize TMacItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.88);
    // Every row reserves room for two lines, with or without a comment, which suits
    // setUniformItemSizes. For example, with a 16-pixel main line and a 14-pixel small line, the
    // height is 16 + 14 + 6 + 1 = 37.
    const int height = QFontMetrics(option.font).height() + QFontMetrics(small).height() + 2 * ItemPadding + 1;
    // The width is twelve 'W' advances, enough for a bare twelve-digit address in the main font.
    return {QFontMetrics(option.font).horizontalAdvance(QLatin1Char('W')) * 12, height};
}

// ---------------------------------------------------------------------------
// The history grid

THistoryModel::THistoryModel(TfmHWDB& owner) : TCountedTableModel(ColumnCount, &owner), FOwner(owner) {}

QVariant THistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The cell text comes from the window, so the model holds no data of its own.
    if (role == Qt::DisplayRole)
        return FOwner.gdHistoryGetValue(index.column(), index.row());
    if (role == Qt::ToolTipRole) {
        // The whole text of a cell too narrow for it; tool tips read markup, so
        // names and comments go in escaped.
        const QString text = FOwner.gdHistoryGetValue(index.column(), index.row());
        if (!text.isEmpty())
            return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return {};
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case scDateTime:
        return QStringLiteral("Date & time");
    case scSwitchName:
        return QStringLiteral("Switch name");
    case scPortNo:
        return QStringLiteral("Port #");
    case scIPAddress:
        return QStringLiteral("IP address");
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// The window

TfmHWDB::TfmHWDB(QWidget* owner)
    : TfmBaseDialog(owner),
      pnMacList(new QWidget(this)),
      edSearch(new QLineEdit(pnMacList)),
      lvMac(new QListView(pnMacList)),
      spHistory(new QSplitter(Qt::Horizontal, this)),
      gdHistory(new QTableView(this)),
      FDict(std::make_unique<THWDBDict>()),
      FMacModel(new TMacListModel(this)),
      FHistoryModel(new THistoryModel(*this))
{
    setWindowTitle(QStringLiteral("MAC address database"));
    // 694 is also the total the splitter's initial sizes share below.
    SetClientSize(694, 427);
    pnMacList->setObjectName(QStringLiteral("pnMacList"));
    edSearch->setObjectName(QStringLiteral("edSearch"));
    lvMac->setObjectName(QStringLiteral("lvMac"));
    spHistory->setObjectName(QStringLiteral("spHistory"));
    gdHistory->setObjectName(QStringLiteral("gdHistory"));

    edSearch->setPlaceholderText(QStringLiteral("Search"));
    edSearch->setClearButtonEnabled(true);
    lvMac->setModel(FMacModel);
    lvMac->setItemDelegate(new TMacItemDelegate(lvMac));
    // Safe here because sizeHint ignores the index, so every row has the same height.
    lvMac->setUniformItemSizes(true);
    lvMac->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMac->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMac->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listLayout = new QVBoxLayout(pnMacList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    listLayout->addWidget(edSearch);
    listLayout->addWidget(lvMac, 1);

    gdHistory->setModel(FHistoryModel);
    gdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    gdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdHistory->setTabKeyNavigation(false);
    gdHistory->setWordWrap(false);
    gdHistory->verticalHeader()->hide();
    gdHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows six pixels taller than the font.
    gdHistory->verticalHeader()->setDefaultSectionSize(gdHistory->fontMetrics().height() + 6);
    QHeaderView* header = gdHistory->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // The last column, the IP address, takes whatever width the other columns leave.
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Room for the usual texts; the address column takes the rest.
    const QFontMetrics metrics = gdHistory->fontMetrics();
    // The margins account for the focus frame on both sides plus 12 pixels of padding.
    const int cellMargins = 2 * gdHistory->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    gdHistory->setColumnWidth(THistoryModel::scDateTime,
                              metrics.horizontalAdvance(QStringLiteral("Yesterday 00:00")) + cellMargins);
    gdHistory->setColumnWidth(THistoryModel::scSwitchName,
                              metrics.horizontalAdvance(QStringLiteral("switch.example.net")) + cellMargins);
    gdHistory->setColumnWidth(THistoryModel::scPortNo, metrics.horizontalAdvance(QStringLiteral("10101 [uplink]")) +
                                                           cellMargins);
    SetHorGridLines(gdHistory, true);
    SetVerGridLines(gdHistory, true);

    spHistory->addWidget(pnMacList);
    spHistory->addWidget(gdHistory);
    spHistory->setChildrenCollapsible(false);
    pnMacList->setMinimumWidth(SplitterMinSize);
    gdHistory->setMinimumWidth(SplitterMinSize);
    // The list keeps its width when the window is resized, and the grid takes the change.
    spHistory->setStretchFactor(0, 0);
    spHistory->setStretchFactor(1, 1);
    // For example, if the sample address measures 110 pixels, the list gets 158 and the grid gets
    // 694 - 158 = 536.
    const int listWidth = metrics.horizontalAdvance(QStringLiteral("00-00-00-00-00-00")) + 48;
    spHistory->setSizes({listWidth, 694 - listWidth});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spHistory);

    setTabOrder(edSearch, lvMac);
    setTabOrder(lvMac, gdHistory);

    FDict->LoadMaster();
    FMacs.reserve(static_cast<std::size_t>(FDict->Count()));
    for (const auto& entry : FDict->Items())
        FMacs.push_back(entry.first);
    // FMacs must be sorted because SelectInList binary-searches it, and SetAddresses keeps this
    // order as the row order.
    std::sort(FMacs.begin(), FMacs.end());
    const std::unordered_map<std::string, std::string> comments = MacComments();
    std::vector<QString> details;
    details.reserve(FMacs.size());
    for (const THWAddr& mac : FMacs) {
        // The key has the same upper-case, twelve-digit form that MacComments builds.
        const auto it = comments.find(mac.GetAsString());
        details.push_back(it != comments.end() ? ToQ(it->second) : QString());
    }
    lvMac->setUpdatesEnabled(false);
    FMacModel->SetAddresses(FMacs, std::move(details));
    lvMac->setUpdatesEnabled(true);

    // The handlers are connected only after the list is filled, so loading triggers neither of
    // them.
    connect(lvMac->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this] { lvMacChange(); }));
    connect(edSearch, &QLineEdit::textChanged, this, Guarded([this] { edSearchChange(); }));
}

// The grid's model outlives the dictionary by a moment: it must find nothing to show.
TfmHWDB::~TfmHWDB() { FList = nullptr; }

void TfmHWDB::lvMacChange()
{
    // Set while SelectInList moves the current row, so the grid is not reloaded for an address it
    // already shows.
    if (FSelecting)
        return;
    // With no current row, row() is -1, which gives -1 here and so an empty grid.
    const int i = FMacModel->AddressIndex(lvMac->currentIndex().row());
    if (i >= 0)
        ShowFor(FMacs[static_cast<std::size_t>(i)]);
    else
        ShowNone();
}

void TfmHWDB::edSearchChange()
{
    lvMac->setUpdatesEnabled(false);
    FMacModel->SetFilter(edSearch->text());
    // The grid shows the list's choice: an address the search hides is no
    // longer chosen, and its sightings go with it.
    if (FShown && !SelectInList(*FShown))
        ShowNone();
    lvMac->setUpdatesEnabled(true);
}

bool TfmHWDB::SelectInList(const THWAddr& mac)
{
    // Binary search, which relies on FMacs being sorted in the constructor.
    const auto it = std::lower_bound(FMacs.begin(), FMacs.end(), mac);
    if (it == FMacs.end() || *it != mac)
        return false;
    // The address may be recorded but hidden by the search, in which case RowOf returns -1.
    const int row = FMacModel->RowOf(static_cast<int>(it - FMacs.begin()));
    if (row < 0)
        return false;
    const QModelIndex index = FMacModel->index(row);
    // The flag brackets only the selection call, so any currentChanged it emits is ignored by
    // lvMacChange.
    FSelecting = true;
    lvMac->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    FSelecting = false;
    lvMac->scrollTo(index);
    return true;
}

void TfmHWDB::ShowNone()
{
    // Cleared before the model reset, so any cell asked for during the reset comes back empty.
    FList = nullptr;
    FShown.reset();
    FHistoryModel->Reset(0);
    gdHistory->viewport()->update();
}

void TfmHWDB::ShowFor(const THWAddr& mac)
{
    THWDBList* list = FDict->Find(mac);
    // An address that was never recorded leaves the current grid as it was.
    if (list == nullptr)
        return;
    // Nothing is shown from a list that is being refilled: a failed load leaves
    // the grid empty rather than half the old address.
    ShowNone();
    list->LoadDetail(mac);
    FList = list;
    FShown = mac;
    // The grid's row count is taken from the freshly loaded list, and gdHistoryGetValue indexes
    // that list by row.
    FHistoryModel->Reset(list->Count());
    gdHistory->viewport()->update();
}

void TfmHWDB::PrepareFor(const THWAddr& mac)
{
    setWindowTitle(ToQ(HWToFmtStr(mac)));
    if (FDict->Find(mac) != nullptr) {
        SelectInList(mac);
        ShowFor(mac);
    }
    // The grid takes the list's room; the switch and port columns get most of it.
    const int freed = spHistory->sizes().value(0);
    pnMacList->hide();
    for (int i = 0; i < spHistory->count(); ++i)
        spHistory->handle(i)->hide();
    // Integer shares of the freed width. For example, 200 freed pixels give +80 to the switch
    // column and +120 to the port column. With 201, the same 80 and 120 leave one pixel unused.
    gdHistory->setColumnWidth(THistoryModel::scSwitchName,
                              gdHistory->columnWidth(THistoryModel::scSwitchName) + freed * 2 / 5);
    gdHistory->setColumnWidth(THistoryModel::scPortNo, gdHistory->columnWidth(THistoryModel::scPortNo) + freed * 3 / 5);
}

int TfmHWDB::ShowModalFor(const THWAddr& mac)
{
    PrepareFor(mac);
    // Returns exec's result after the window is set up for mac.
    return exec();
}

QString TfmHWDB::gdHistoryGetValue(int column, int row) const
{
    // Any row outside the loaded list, or no list at all, gives an empty cell, which covers both
    // ShowNone and the destructor.
    if (FList == nullptr || row < 0 || row >= FList->Count())
        return {};
    const THWDBItem& item = (*FList)[row];
    switch (column) {
    case THistoryModel::scDateTime:
        return ToQ(item.GetSeenAsString());
    case THistoryModel::scSwitchName:
        return ToQ(item.Switch);
    case THistoryModel::scPortNo:
        return ToQ(item.GetPortAsString());
    case THistoryModel::scIPAddress:
        return ToQ(item.GetHostAsString());
    default:
        return {};
    }
}
