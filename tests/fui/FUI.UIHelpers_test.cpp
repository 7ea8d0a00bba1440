/*
 * Tests the shared UI helpers against real widgets. It covers the blank-field check with its
 * exceptions and focus moves, the confirm and error boxes answered the way a user would through
 * WhenModal, and grid line switches judged by rendered pixels. It also covers fitting warning
 * lines plus a count of the rest into a width, and starting the desktop opener through the
 * StartDetached seam.
 */
#include "FUI.UIHelpers.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace FuiTest;

TEST(CheckIfEmpty, BlankTextRaisesWithTheLabelAndTakesTheFocus)
{
    QWidget form;
    auto* other = new QLineEdit(&form);
    auto* edit = new QLineEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(other);
    layout->addWidget(edit);
    form.show();
    // Makes the form the active window so that setFocus takes effect and hasFocus can report it.
    QApplication::setActiveWindow(&form);
    other->setFocus();

    struct Case { QString text; bool empty; };
    // Spaces, tabs and newlines on their own count as blank; any other character, even a lone "0",
    // counts as a value.
    const Case cases[] = {{"", true}, {"   ", true}, {"\t \n", true}, {" x ", false}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The focus is moved away before each case, so any move to the edit comes from the check.
        other->setFocus();
        edit->setText(c.text);
        if (c.empty) {
            try {
                CheckIfEmpty(edit, "Host name");
                ADD_FAILURE() << "no exception";
            } catch (const EValueNeeded& e) {
                // The label passed in becomes the exception text.
                EXPECT_STREQ(e.what(), "Host name");
            }
            EXPECT_TRUE(edit->hasFocus());
        } else {
            EXPECT_NO_THROW(CheckIfEmpty(edit, "Host name"));
            EXPECT_TRUE(other->hasFocus());
        }
        // The check never trims or otherwise changes the text.
        EXPECT_EQ(edit->text(), c.text);
    }

    // A field that cannot take the focus still raises, and the focus stays.
    edit->clear();
    // With NoFocus the edit cannot take the focus, so the exception still comes but the focus
    // stays on the other field.
    edit->setFocusPolicy(Qt::NoFocus);
    other->setFocus();
    EXPECT_THROW(CheckIfEmpty(edit, "Host name"), EValueNeeded);
    EXPECT_TRUE(other->hasFocus());
}

TEST(CheckIfEmpty, BothRejectionsAreSilentAborts)
{
    // The default error display shows nothing for EAbort: a check run outside
    // the OK flow just ends the handler.
    EXPECT_THROW(throw EValueNeeded("x"), EAbort);
    // Catching EAbort catches both, so either one can end a handler without a catch of its own.
    EXPECT_THROW(throw EInputError("x"), EAbort);
}

// The real message box, answered the way a user would.
TEST(ConfirmMessage, TrueOnlyForOk)
{
    QWidget owner;
    // Each case answers the same box in a different way, and only an Ok answer makes
    // ConfirmMessage return true.
    struct Case { const char* how; std::function<void(QMessageBox&)> answer; bool result; };
    const Case cases[] = {
        {"OK clicked", [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, true},
        {"Return (OK is the default)", [](QMessageBox& box) { SendKey(&box, Qt::Key_Return); }, true},
        {"Cancel clicked", [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); }, false},
        {"Escape", [](QMessageBox& box) { SendKey(&box, Qt::Key_Escape); }, false},
        {"closed without a choice", [](QMessageBox& box) { box.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        // Text and format are copied out while the box is open and checked after it has been
        // answered.
        WhenModal<QMessageBox>([&](QMessageBox& box) {
            shown = box.text();
            format = box.textFormat();
            c.answer(box);
        });
        EXPECT_EQ(ConfirmMessage(&owner, "OK to delete <b>selected</b> item(s)?"), c.result);
        EXPECT_EQ(shown, "OK to delete <b>selected</b> item(s)?");
        // PlainText, so the <b> tags show as typed and do not make the text bold.
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST(ErrorMessage, OneOkButtonAndPlainText)
{
    QMessageBox::StandardButtons buttons;
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox& box) {
        buttons = box.standardButtons();
        text = box.text();
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        // A critical icon and a single Ok button, which Return answers.
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        SendKey(&box, Qt::Key_Return);
    });
    // Both the markup and the & must reach the box unchanged.
    ErrorMessage(nullptr, "<i>sysDescr</i> & more");
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(text, "<i>sysDescr</i> & more");
}

// Pixels of the rendered grid: the lines sit on the bottom and the right edge
// of each cell.
TEST(GridLines, RowAndColumnLinesAreSwitchedIndependently)
{
    QStandardItemModel model(3, 3);
    QTableView grid;
    grid.setModel(&model);
    grid.resize(400, 200);
    // A white background, so any pixel that belongs to a line differs from it.
    grid.setStyleSheet("QTableView { background: white; }");
    grid.show();

    // Grabs the viewport and reads three pixels of cell (1,1). Its centre must stay white. The
    // middle of its bottom edge stands for the row line and the middle of its right edge for the
    // column line; any non-white pixel there counts as a line.
    const auto sample = [&] {
        const QImage image = grid.viewport()->grab().toImage();
        const QRect cell = grid.visualRect(model.index(1, 1));
        const QPoint onRowLine(cell.center().x(), cell.bottom());
        const QPoint onColumnLine(cell.right(), cell.center().y());
        const auto isLine = [&](QPoint p) { return image.pixelColor(p) != QColor(Qt::white); };
        EXPECT_EQ(image.pixelColor(cell.center()), QColor(Qt::white));
        return std::pair(isLine(onRowLine), isLine(onColumnLine));
    };

    struct Case { bool hor; bool ver; };
    // All four combinations, ending back on both lines, so each switch is seen turning both on and
    // off.
    const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hor) + "/" + std::to_string(c.ver));
        SetHorGridLines(&grid, c.hor);
        SetVerGridLines(&grid, c.ver);
        EXPECT_EQ(GetHorGridLines(&grid), c.hor);
        EXPECT_EQ(GetVerGridLines(&grid), c.ver);
        EXPECT_EQ(sample(), std::pair(c.hor, c.ver));
    }
    // Switching one leaves the other as it was.
    SetHorGridLines(&grid, false);
    EXPECT_TRUE(GetVerGridLines(&grid));
    SetVerGridLines(&grid, false);
    SetHorGridLines(&grid, true);
    EXPECT_FALSE(GetVerGridLines(&grid));
}

TEST(FitLines, WholeLinesFirstAndTheCountOfTheRestAlwaysShows)
{
    // Widths are measured with the same metrics that FitLines gets, so each case's width is
    // exactly the width of its expected text.
    const QFontMetrics metrics(QApplication::font());
    const QString one = "Warning: no data from router gw: no answer";
    const QString two = "Warning: 10.0.0.2 stopped answering while reading 1.3.6.1.2.1.17.4.3.1 (VLAN 20)";
    const QString three = "Warning: a third line";
    const QStringList lines{one, two, three};
    const auto w = [&](const QString& text) { return metrics.horizontalAdvance(text); };

    // Lines are joined by two spaces. When not all of them fit, as many whole lines as fit are
    // followed by "  (+N more)", where N counts the rest. For example, a width of one plus "  (+2
    // more)" shows just the first line.
    struct Case { const char* name; int width; QString shown; };
    const Case cases[] = {
        {"all fit", w(one + "  " + two + "  " + three), one + "  " + two + "  " + three},
        {"two fit beside the count", w(one + "  " + two + "  (+1 more)"), one + "  " + two + "  (+1 more)"},
        {"one fits beside the count", w(one + "  (+2 more)"), one + "  (+2 more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitLines(lines, metrics, c.width), c.shown);
    }

    // Too narrow for the first line: it is cut, the count stays whole.
    const QString cut = FitLines(lines, metrics, w(one) / 2);
    // At half the first line's width not even one line fits beside the count. The first line is
    // then elided while the count stays whole, and the result keeps within the width.
    EXPECT_TRUE(cut.endsWith("  (+2 more)")) << cut.toStdString();
    EXPECT_TRUE(cut.startsWith("Warn")) << cut.toStdString();
    EXPECT_LE(w(cut), w(one) / 2);

    // A single line is only ever cut; no lines show nothing.
    EXPECT_EQ(FitLines({one}, metrics, w(one)), one);
    // A single line never gets a count; it is elided just as QFontMetrics::elidedText with
    // ElideRight would do it.
    EXPECT_EQ(FitLines({one}, metrics, w(one) / 2), metrics.elidedText(one, Qt::ElideRight, w(one) / 2));
    EXPECT_EQ(FitLines({}, metrics, 500), "");
}

TEST(ShellExec, StartsTheOpenerWithTheTargetAsOneArgument)
{
    TSeamsOverride restore;
    std::vector<std::pair<QString, QStringList>> started;
    // Records each start instead of launching a program.
    Seams().StartDetached = [&](const QString& program, const QStringList& args) {
        started.emplace_back(program, args);
        return false;   // the result is not looked at
    };
    // A target with spaces, a semicolon and $(...) must reach xdg-open as one argument, with
    // nothing split off or dropped.
    ShellExec("https://example.com/a b;$(touch x)");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "xdg-open");
    EXPECT_EQ(started[0].second, QStringList{"https://example.com/a b;$(touch x)"});
}
