/*
 * Tests the MAC address database window against a real history file in the test's home folder. The
 * fixture deletes that file and its -wal and -shm companions around each test, and fixes the
 * clock, MAC format and comment list, restoring them afterwards. Helpers write rows with plain
 * SQL, read the texts of the list and grid models, and choose a list row the way the view does.
 * The tests cover the list's order and comments, history loaded on selection, moved grid columns,
 * the single-address mode, search narrowing and a file that cannot be read.
 */
#include "FUI.HWDB.h"

#include "Common.HWDB.h"
#include "Common.Reporting.h"
#include "QtTestSupport.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace FuiTest;

namespace {

// A history file of its own in the test's home folder, read at a fixed "now"
// (14 December 2026, noon) with the MAC format and comments each test sets.
class HWDBWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // The history file is removed first, so rows written by an earlier test or run never reach
        // this one.
        RemoveHistory();
        FSavedClock = HWDBClock();
        // The relative times the tests expect are counted from this noon: 2026-12-14 09:30 is
        // "Today 09:30", and 2026-12-11 08:00 is "3 days ago".
        HWDBClock().Now = [] { return TDateTime::Encode(2026, 12, 14, 12, 0, 0); };
        HWDBClock().ShortTime = {};
        FSavedFormat = MACFormat;
        // Format 0 gives dash-separated upper-case pairs such as 00-1A-2B-3C-4D-5E; one test
        // switches it for each case.
        MACFormat = 0;
        CommentList().Clear();
        // Every device GUID maps to the same key, so the window always looks up comments under one
        // switch.
        CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("current-switch"); };
    }

    void TearDown() override
    {
        HWDBClock() = FSavedClock;
        MACFormat = FSavedFormat;
        CommentList().Clear();
        CommentList().OnGetDeviceKey = {};
        RemoveHistory();
    }

    // SQLite keeps its write-ahead log and shared memory beside the database, so all three names
    // are removed. A missing file is not an error here.
    static void RemoveHistory()
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(THWDBFile::GetFileName() + suffix);
    }

    // Test data only: constant texts.
    static void Exec(const std::vector<std::string>& statements)
    {
        // Each call opens its own database object, which lives only for this call.
        THWDBFile db;
        for (const std::string& sql : statements)
            db.ExecSQL(sql);
    }

    static void AddSighting(const std::string& mac, const std::string& seen, const std::string& sw,
                            const std::string& port, const std::string& ip)
    {
        // INSERT OR IGNORE lets a second sighting of a known address reuse its HWADDR row. An
        // empty ip becomes SQL NULL rather than an empty text.
        Exec({"INSERT OR IGNORE INTO HWADDR VALUES('" + mac + "')",
              "INSERT INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) VALUES('" + mac + "', '" + sw + "', '" +
                  port + "', '" + seen + "', " + (ip.empty() ? std::string("NULL") : "'" + ip + "'") + ")"});
    }

    // Two addresses with history: A seen twice (the later one last inserted
    // first), B once without an IP address.
    static void TwoAddresses()
    {
        // A's later sighting is inserted first, so a grid that lists 09:30 first is sorted by
        // time, not by insertion.
        AddSighting("001A2B3C4D5E", "2026-12-14 09:30:00", "sw1", "5", "10.0.0.7");
        AddSighting("001A2B3C4D5E", "2026-12-11 08:00:00", "sw2", "12", "10.0.0.9");
        AddSighting("00000000000B", "2026-12-13 18:45:00", "sw1", "7", "");
    }

    // Reads the given role of every list row in model order. DetailRole carries the address's
    // comment.
    static std::vector<std::string> ListTexts(const TfmHWDB& window, int role = Qt::DisplayRole)
    {
        std::vector<std::string> texts;
        const TMacListModel* model = window.MacModel();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->index(row).data(role).toString().toStdString());
        return texts;
    }

    // Walks model columns, not the header's visual order, so moved sections do not change what
    // this returns.
    static std::vector<std::vector<std::string>> GridRows(const TfmHWDB& window)
    {
        std::vector<std::vector<std::string>> rows;
        const THistoryModel* model = window.HistoryModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.push_back(model->index(row, column).data().toString().toStdString());
            rows.push_back(cells);
        }
        return rows;
    }

    static void Select(TfmHWDB& window, int row)
    {
        // Setting the current index on the list view is what makes the window load that address's
        // history.
        window.lvMac->setCurrentIndex(window.MacModel()->index(row));
    }

private:
    THWDBClock FSavedClock;
    std::uint8_t FSavedFormat = 0;
};

} // namespace

TEST_F(HWDBWindow, ListsEveryAddressByItsBytesWithItsComment)
{
    // The rows are inserted out of order and one is in lower case. The list still sorts them by
    // their bytes and shows them in upper case.
    for (const char* mac : {"FF0000000001", "00000000000A", "0A0000000000", "000000000100", "00000000000b"})
        Exec({std::string("INSERT INTO HWADDR VALUES('") + mac + "')"});
    // A lower-case key still matches 0A0000000000. The "@sw1" key is a port comment, and
    // "FF0000000001=" stores an empty text, so neither shows as a detail.
    CommentList().SetValue("0a0000000000", "printer, 2nd floor");
    CommentList().SetValue("00000000000A@sw1", "a port-style key is no MAC comment");
    CommentList().Add("FF0000000001=");

    struct Case
    {
        std::uint8_t Format;
        std::vector<std::string> Texts;
    };
    const Case cases[] = {
        {0, {"00-00-00-00-00-0A", "00-00-00-00-00-0B", "00-00-00-00-01-00", "0A-00-00-00-00-00", "FF-00-00-00-00-01"}},
        {2, {"00000000000A", "00000000000B", "000000000100", "0A0000000000", "FF0000000001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Format));
        MACFormat = c.Format;
        TfmHWDB window(nullptr);
        EXPECT_EQ(window.windowTitle(), "MAC address database");
        EXPECT_EQ(ListTexts(window), c.Texts);
        EXPECT_EQ(ListTexts(window, TMacListModel::DetailRole),
                  (std::vector<std::string>{"", "", "", "printer, 2nd floor", ""}));
        // Nothing is chosen yet, so the history grid starts empty.
        EXPECT_EQ(window.HistoryModel()->rowCount(), 0);
    }
}

TEST_F(HWDBWindow, ChoosingAnAddressLoadsItsHistoryFromTheDatabase)
{
    TwoAddresses();
    // The port comment uses the "port@switch" key and the IP comment uses the bare address. Both
    // show in brackets after their cells.
    CommentList().SetValue("5@sw1", "uplink");
    CommentList().SetValue("10.0.0.9", "old printer");
    TfmHWDB window(nullptr);
    ASSERT_EQ(ListTexts(window), (std::vector<std::string>{"00-00-00-00-00-0B", "00-1A-2B-3C-4D-5E"}));

    Select(window, 1);
    using TRows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(GridRows(window), (TRows{{"Today 09:30", "sw1", "5 [uplink]", "10.0.0.7"},
                                       {"3 days ago", "sw2", "12", "10.0.0.9 [old printer]"}}));

    // A cell's tool tip holds its whole text, escaped: tool tips read markup.
    CommentList().SetValue("12@sw2", "<b>old</b> & gone");
    // The comment is changed after the grid has loaded, and the tool tip already shows the new
    // text, so comments are read when a cell is drawn.
    EXPECT_TRUE(window.HistoryModel()->index(1, THistoryModel::scPortNo).data(Qt::ToolTipRole).toString().contains(
        "12 [&lt;b&gt;old&lt;/b&gt; &amp; gone]"));

    Select(window, 0);
    // B was recorded without an IP address, so its IP cell is empty rather than "NULL".
    EXPECT_EQ(GridRows(window), (TRows{{"Yesterday 18:45", "sw1", "7", ""}}));

    // A run recorded meanwhile shows when the address is chosen again.
    AddSighting("001A2B3C4D5E", "2026-12-14 11:59:00", "sw1", "6", "10.0.0.7");
    // Choosing the address again queries the database anew, so the row added meanwhile comes first
    // as the latest.
    Select(window, 1);
    ASSERT_EQ(window.HistoryModel()->rowCount(), 3);
    EXPECT_EQ(GridRows(window)[0][0], "Today 11:59");
}

TEST_F(HWDBWindow, MovedColumnsKeepTheirValues)
{
    TwoAddresses();
    TfmHWDB window(nullptr);
    window.show();
    Select(window, 1);
    QHeaderView* header = window.gdHistory->horizontalHeader();
    // Starting from Date, Switch, Port, IP, this move gives Switch, Port, IP, Date, and the next
    // move brings Port to the front.
    header->moveSection(0, 3);   // Date & time last
    header->moveSection(1, 0);   // then Port # first
    const std::map<std::string, std::string> expected = {
        {"Date & time", "Today 09:30"}, {"Switch name", "sw1"}, {"Port #", "5"}, {"IP address", "10.0.0.7"}};
    std::vector<std::string> order;
    for (int visual = 0; visual < header->count(); ++visual) {
        // logicalIndex turns the visual place back into the model column, whose value must still
        // match its own title.
        const int column = header->logicalIndex(visual);
        const std::string title = window.HistoryModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                                      .toString()
                                      .toStdString();
        order.push_back(title);
        SCOPED_TRACE(title);
        EXPECT_EQ(window.gdHistory->model()->index(0, column).data().toString().toStdString(), expected.at(title));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Port #", "Switch name", "IP address", "Date & time"}));
}

TEST_F(HWDBWindow, OpenedForOneAddressShowsOnlyItsGrid)
{
    TwoAddresses();
    struct Case
    {
        const char* Mac;
        const char* Title;
        int Rows;
    };
    const Case cases[] = {
        {"001A2B3C4D5E", "00-1A-2B-3C-4D-5E", 2},
        {"0000000000C0", "00-00-00-00-00-C0", 0},   // never recorded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mac);
        QString title;
        bool listShown = true;
        bool handleShown = true;
        bool gridShown = false;
        // Each flag starts opposite to its expected value, so a callback that never runs makes the
        // checks fail.
        int rows = -1;
        // The window is inspected inside this callback while it is shown modally. Closing it lets
        // ShowHWDB return.
        WhenModal<TfmHWDB>([&](TfmHWDB& window) {
            title = window.windowTitle();
            listShown = window.lvMac->isVisible() || window.edSearch->isVisible();
            // Handle 1 is the splitter handle between the list and the grid. Hiding it keeps the
            // user from dragging the list back into view.
            handleShown = window.spHistory->handle(1)->isVisible();
            gridShown = window.gdHistory->isVisible();
            rows = window.HistoryModel()->rowCount();
            window.close();
        });
        const THWAddr mac(c.Mac);
        Seams().ShowHWDB(nullptr, &mac);
        EXPECT_EQ(title, c.Title);
        EXPECT_FALSE(listShown);
        EXPECT_FALSE(handleShown);
        EXPECT_TRUE(gridShown);
        EXPECT_EQ(rows, c.Rows);
    }
}

TEST_F(HWDBWindow, TheSearchBoxNarrowsTheListAndTheGridFollowsIt)
{
    TwoAddresses();
    Exec({"INSERT INTO HWADDR VALUES('0A0000000000')"});
    CommentList().SetValue("0A0000000000", "Printer");
    TfmHWDB window(nullptr);
    window.show();

    struct Case
    {
        const char* Typed;
        std::vector<std::string> Shown;
    };
    const Case cases[] = {
        {"print", {"0A-00-00-00-00-00"}},                              // the comment, any case
        {"2b-3c", {"00-1A-2B-3C-4D-5E"}},                              // the shown text, any case
        {"1a:2b:3c", {"00-1A-2B-3C-4D-5E"}},                           // another MAC format
        {"00-00-00", {"00-00-00-00-00-0B", "0A-00-00-00-00-00"}},
        {"nothing like it", {}},
        {"", {"00-00-00-00-00-0B", "00-1A-2B-3C-4D-5E", "0A-00-00-00-00-00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Each case starts from an empty search with A chosen, so the history grid holds A's two
        // rows before typing.
        window.edSearch->clear();
        Select(window, 1);   // 00-1A-2B-3C-4D-5E
        ASSERT_EQ(window.HistoryModel()->rowCount(), 2);
        window.edSearch->setText(QString::fromUtf8(c.Typed));
        EXPECT_EQ(ListTexts(window), c.Shown);
        // The chosen address stays chosen while it is listed; once the search
        // hides it nothing is chosen, and the grid shows no address.
        const bool listed = std::find(c.Shown.begin(), c.Shown.end(), "00-1A-2B-3C-4D-5E") != c.Shown.end();
        const QModelIndex current = window.lvMac->currentIndex();
        EXPECT_EQ(current.isValid() ? current.data().toString().toStdString() : std::string(),
                  listed ? "00-1A-2B-3C-4D-5E" : "");
        EXPECT_EQ(window.ShownAddress().has_value(), listed);
        EXPECT_EQ(window.HistoryModel()->rowCount(), listed ? 2 : 0);
        // Reads the first row's switch cell through the window, which gives an empty text once no
        // address is shown.
        EXPECT_EQ(window.gdHistoryGetValue(THistoryModel::scSwitchName, 0).toStdString(), listed ? "sw1" : "");
    }

    // An address chosen in the narrowed list is the one shown.
    window.edSearch->setText("00-00-00");
    Select(window, 0);
    EXPECT_EQ(GridRows(window), (std::vector<std::vector<std::string>>{{"Yesterday 18:45", "sw1", "7", ""}}));
}

TEST_F(HWDBWindow, AnUnreadableHistoryIsAnErrorNotAWindow)
{
    std::filesystem::create_directories(std::filesystem::path(THWDBFile::GetFileName()).parent_path());
    // 4096 bytes of 'x' are not an SQLite database, so opening the window throws, and no modal
    // window is left open.
    std::ofstream(THWDBFile::GetFileName()) << std::string(4096, 'x');
    EXPECT_THROW(Seams().ShowHWDB(nullptr, nullptr), ESQLiteException);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
