/*
 * Implements the shared dialog helpers. Message boxes and program launches go through Seams().
 * TCountedTableModel holds a row count that changes only on Reset and checks each cell against the
 * list's current size. Grid lines are drawn by a TGridLinesDelegate that the setters install when
 * needed and the getters only look for. FitLines packs lines into a pixel width and ends with a
 * count of the lines left out.
 */
#include "FUI.UIHelpers.h"

#include "FUI.Seams.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTableView>

#include <algorithm>

bool ConfirmMessage(QWidget* form, const QString& text)
{
    // Any result other than Ok, Cancel included, counts as no.
    return Seams().MessageDlg(form, TMsgDlgType::mtConfirmation, text, QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Ok) == QMessageBox::Ok;
}

void ErrorMessage(QWidget* form, const QString& text)
{
    Seams().MessageDlg(form, TMsgDlgType::mtError, text, QMessageBox::Ok, QMessageBox::Ok);
}

void CheckIfEmpty(QLineEdit* edit, const QString& label)
{
    if (!edit->text().trimmed().isEmpty())
        return;
    // The focus is moved only when the edit can take it, but the exception is raised either way.
    if (edit->focusPolicy() != Qt::NoFocus && edit->isEnabled())
        edit->setFocus(Qt::OtherFocusReason);
    throw EValueNeeded(FromQ(label));
}

TCountedTableModel::TCountedTableModel(int columnCount, QObject* parent)
    : QAbstractTableModel(parent), FColumnCount(columnCount)
{
}

void TCountedTableModel::Reset(int rowCount)
{
    // The new count is set between begin and end, so attached views never see it without also
    // dropping their cached cells.
    beginResetModel();
    FRowCount = rowCount;
    endResetModel();
}

// A valid parent means a child of a cell; the table is flat, so it has none.
int TCountedTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRowCount; }

int TCountedTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumnCount; }

int TCountedTableModel::DisplayIndex(const QModelIndex& index, int role, std::size_t listCount) const
{
    // Both limits are checked because the list can shrink after counting: with 5 rows counted and
    // 3 items now, row 4 gives -1.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FRowCount ||
        static_cast<std::size_t>(index.row()) >= listCount)
        return -1;
    return index.row();
}

TGridLinesDelegate::TGridLinesDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TGridLinesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell is painted first so the lines are drawn over its background.
    QStyledItemDelegate::paint(painter, option, index);
    PaintGridLines(painter, option);
}

void TGridLinesDelegate::PaintGridLines(QPainter* painter, const QStyleOptionViewItem& option) const
{
    if (!HorLines && !VerLines)
        return;
    // The style's grid-line colour is used when the cell belongs to a widget; otherwise the
    // palette's Mid colour.
    const QStyle* style = option.widget ? option.widget->style() : nullptr;
    QColor color = option.palette.color(QPalette::Mid);
    if (style)
        color = QColor::fromRgba(static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, option.widget)));
    painter->save();
    // A zero-width pen draws a one-pixel line whatever the painter's transform.
    painter->setPen(QPen(color, 0));
    const QRect& r = option.rect;
    // Each cell draws only its bottom and right edges, so neighbouring cells never draw the same
    // edge twice.
    if (HorLines)
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (VerLines)
        painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

namespace {

TGridLinesDelegate* GridLinesOf(const QTableView* grid)
{
    // qobject_cast returns null for any other delegate type, so the getters then report false.
    return qobject_cast<TGridLinesDelegate*>(grid->itemDelegate());
}

TGridLinesDelegate& EnsureGridLines(QTableView* grid)
{
    TGridLinesDelegate* delegate = GridLinesOf(grid);
    if (!delegate) {
        // The grid is the parent, so it owns the new delegate; an existing one, derived types
        // included, is reused instead.
        delegate = new TGridLinesDelegate(grid);
        grid->setItemDelegate(delegate);
    }
    // Qt's own grid is turned off so the lines are not drawn twice.
    grid->setShowGrid(false);
    return *delegate;
}

} // namespace

bool GetHorGridLines(const QTableView* grid)
{
    const TGridLinesDelegate* delegate = GridLinesOf(grid);
    return delegate && delegate->HorLines;
}

void SetHorGridLines(QTableView* grid, bool value)
{
    EnsureGridLines(grid).HorLines = value;
    grid->viewport()->update();
}

bool GetVerGridLines(const QTableView* grid)
{
    const TGridLinesDelegate* delegate = GridLinesOf(grid);
    return delegate && delegate->VerLines;
}

void SetVerGridLines(QTableView* grid, bool value)
{
    EnsureGridLines(grid).VerLines = value;
    grid->viewport()->update();
}

QString FitLines(const QStringList& lines, const QFontMetrics& metrics, int width)
{
    const QString gap = QStringLiteral("  ");
    const auto moreText = [&](qsizetype left) { return QStringLiteral("(+%1 more)").arg(left); };
    QString shown;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString next = shown.isEmpty() ? lines[i] : shown + gap + lines[i];
        // The tail reserves room for the count of the lines after this one, so a line is added
        // only if "(+N more)" would still fit after it.
        const qsizetype left = lines.size() - i - 1;
        const QString tail = left > 0 ? gap + moreText(left) : QString();
        if (metrics.horizontalAdvance(next + tail) <= width) {
            shown = next;
            continue;
        }
        // For lines a, b and c where "a  b  (+1 more)" is too wide, this returns "a  (+2 more)".
        if (!shown.isEmpty())
            return shown + gap + moreText(lines.size() - i);
        // Not even the first line fits: cut it, and keep the count whole.
        const QString more = lines.size() > 1 ? gap + moreText(lines.size() - 1) : QString();
        // The elide width leaves room for the count and is clamped at 0, so the count is never
        // cut. An empty list returns an empty string.
        return metrics.elidedText(lines[0], Qt::ElideRight, std::max(0, width - metrics.horizontalAdvance(more))) + more;
    }
    return shown;
}

void ShellExec(const QString& target)
{
    Seams().StartDetached(QStringLiteral("xdg-open"), {target});
}

QString WebPageAddress(const QString& path)
{
    // The path is appended as given; no separator is added between host and path.
    return QStringLiteral(VELTRANE_WEB_HOST) + path;
}
