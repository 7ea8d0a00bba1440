#pragma once
// What every dialog and the main window share: the two rejections of the OK
// flow, the field check that raises them, the message boxes, the grid-line
// switches and the opener for documents and web addresses.

#include "Common.Exceptions.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstddef>
#include <string>
#include <string_view>

class QLineEdit;
class QTableView;
class QWidget;

// The input is there but wrong; the message says what is wrong.
class EInputError : public EAbort
{
public:
    using EAbort::EAbort;
};

// A required field is empty; the message is the caption of its label.
class EValueNeeded : public EAbort
{
public:
    using EAbort::EAbort;
};

// Our texts are UTF-8 outside Qt.
inline QString ToQ(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

// OK and Cancel, OK the default; true exactly when OK was chosen.
bool ConfirmMessage(QWidget* form, const QString& text);
// One OK button.
void ErrorMessage(QWidget* form, const QString& text);

// Blank text (spaces only counts as blank) moves the focus to the edit, when it
// can take it, and raises EValueNeeded with the label.
void CheckIfEmpty(QLineEdit* edit, const QString& label);

// Row lines and column lines of a grid, each switched on its own. Qt has one
// switch for both, so the grid's lines are drawn by TGridLinesDelegate, which
// the setters install when the grid has none.
bool GetHorGridLines(const QTableView* grid);
void SetHorGridLines(QTableView* grid, bool value);
bool GetVerGridLines(const QTableView* grid);
void SetVerGridLines(QTableView* grid, bool value);

// Paints the cells as usual, then the bottom (row) and right (column) edge of
// each cell when switched on. Grids with painting of their own derive from it.
class TGridLinesDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TGridLinesDelegate(QObject* parent = nullptr);

    bool HorLines = false;
    bool VerLines = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void PaintGridLines(QPainter* painter, const QStyleOptionViewItem& option) const;
};

// A grid's model over a list: a fixed number of columns, and rows counted when
// the view is updated rather than on every paint. The models name their
// columns and give the cells and headers.
class TCountedTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TCountedTableModel(int columnCount, QObject* parent);

    // Drops every cell shown and takes the new number of rows.
    void Reset(int rowCount);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

protected:
    // The list index of a cell to display, -1 for another role, an invalid
    // index, or a row beyond the counted rows or the listCount items the list
    // has now (it may have shrunk since the count).
    int DisplayIndex(const QModelIndex& index, int role, std::size_t listCount) const;

private:
    int FRowCount = 0;
    int FColumnCount;
};

// Lines shown side by side in width pixels: as many whole lines as fit, two
// spaces apart, then "(+N more)" for the rest, so a cut never hides that there
// are more. When not even the first fits beside that count, the first is cut
// with an ellipsis.
QString FitLines(const QStringList& lines, const QFontMetrics& metrics, int width);

// Opens a web address or document with the desktop's opener. The program is
// started with the target as its one argument, never through a shell; whether
// it succeeds is not looked at.
void ShellExec(const QString& target);
// A page of the program's web site: the one https host chosen when building
// (VELTRANE_WEB_HOST), then path ("" for the home page).
QString WebPageAddress(const QString& path = QString());
