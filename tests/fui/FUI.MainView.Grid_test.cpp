/*
 * Exercises the mapping grid: TMappingGridModel over a TMappingTree filled by a local switch-item
 * builder, the MatchFilter comparisons, and a QTableView drawn through TMappingGridDelegate with a
 * TMappingGridLook. Feed turns port descriptions into switch items and hands them to the tree. The
 * model reflects the tree only after UpdateTreeState, so each test calls it after feeding the tree
 * or changing the filter. The view tests read single pixels back from a grab of the viewport, so
 * each colour asserted is the one painted at a cell's left edge. The fixture declares tree, model,
 * look, delegate and grid in that order, so each member can be built from the ones before it.
 */
#include "FUI.MainView.Grid.h"

#include "Common.Reporting.h"
#include "QtTestSupport.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Builds the MAC 00-11-22-33-44-<last>; Mac(2) shows in the grid as "00-11-22-33-44-02".
THWAddr Mac(std::uint8_t last)
{
    return THWAddr(THWBytes{0x00, 0x11, 0x22, 0x33, 0x44, last});
}

// One switch port as the tests describe it: interface index, operational status (1 shows as Up and
// 2 as Down in these tests) and the client MACs seen on it.
struct TPort
{
    std::int32_t IfIndex;
    std::int32_t OperStatus;
    std::vector<THWAddr> Clients;
};

void Feed(TMappingTree& tree, const std::vector<TPort>& ports)
{
    TSwitchInfoList items;
    for (const TPort& port : ports) {
        // A port with no clients still gets one item, with the zero MAC, so it yields a row; the
        // grid shows that row's client MAC as empty.
        const std::vector<THWAddr> clients = port.Clients.empty() ? std::vector<THWAddr>{THWAddr::Zero}
                                                                  : port.Clients;
        for (const THWAddr& mac : clients) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = port.IfIndex;
            // The port name is Gi0/ plus the index, e.g. Gi0/1 for IfIndex 1, which the first test
            // reads back from rcPortName.
            item->IfDescr = "Gi0/" + std::to_string(port.IfIndex);
            item->IfOperStatus = port.OperStatus;
            item->ClientHW = mac;
            items.push_back(std::move(item));
        }
    }
    tree.FeedSwitchInfo(items, TGUID::Empty);
}

// Reads one column's text for every row through GetValue, in row order.
std::vector<std::string> Column(const TMappingGridModel& model, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.push_back(model.GetValue(column, row));
    return texts;
}

TEST(MappingGrid, OneRowPerClientPortColumnsOnFirstRows)
{
    TMappingTree tree;
    tree.FullRow = true;   // for reports only: the grid still shows port columns once
    // Three clients on port 1 and an empty port 2 give four rows: port 1 on rows 0 to 2, port 2 on
    // row 3.
    Feed(tree, {{1, 1, {Mac(1), Mac(2), Mac(3)}}, {2, 2, {}}});
    TRouterInfoList arp;
    // Only Mac(2) gets an address, so only row 1 shows an IP.
    arp.AddIfNotExists(Mac(2), TIPAddr("10.0.0.2"));
    tree.FeedRouterInfo(arp);
    TMappingGridModel model(tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.UpdateTreeState();

    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), rcColumnCount);
    EXPECT_EQ(model.headerData(rcClientVendor, Qt::Horizontal).toString(), "Client HW vendor");
    EXPECT_EQ(Column(model, rcPortID), (std::vector<std::string>{"1", "", "", "2"}));
    EXPECT_EQ(Column(model, rcStatus), (std::vector<std::string>{"Up", "", "", "Down"}));
    EXPECT_EQ(Column(model, rcClientMAC),
              (std::vector<std::string>{"00-11-22-33-44-01", "00-11-22-33-44-02", "00-11-22-33-44-03", ""}));
    EXPECT_EQ(Column(model, rcClientIP), (std::vector<std::string>{"", "10.0.0.2", "", ""}));
    // A column or row out of range gives an empty string rather than failing.
    EXPECT_EQ(model.GetValue(rcColumnCount, 0), "");
    EXPECT_EQ(model.GetValue(rcPortID, 4), "");
    EXPECT_EQ(model.data(model.index(0, rcPortName)).toString(), "Gi0/1");
}

TEST(MappingGrid, PortFilterKeepsTreePositions)
{
    TMappingTree tree;
    // Port 4 has status 7, neither Up nor Down, so it shows only under pfAll.
    Feed(tree, {{1, 1, {Mac(1)}}, {2, 2, {}}, {3, 1, {Mac(3), Mac(4)}}, {4, 7, {}}});
    TMappingGridModel model(tree);
    struct Case
    {
        int filter;
        std::vector<std::string> ports;
        std::vector<int> treePositions;
    };
    const Case cases[] = {
        {pfAll, {"1", "2", "3", "", "4"}, {0, 1, 2, 2, 3}},
        {pfUp, {"1", "3", ""}, {0, 2, 2}},
        {pfDown, {"2"}, {1}},
    };
    // GetPortIndex gives the port's position in the tree, not its row: under pfUp, rows 1 and 2
    // are port 3's two clients, both at position 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        model.SetPortFilter(c.filter);
        model.UpdateTreeState();
        EXPECT_EQ(Column(model, rcPortID), c.ports);
        std::vector<int> positions;
        for (int row = 0; row < model.rowCount(); ++row)
            positions.push_back(model.GetPortIndex(row));
        EXPECT_EQ(positions, c.treePositions);
    }
    // The model takes 3 as a filter, and UpdateTreeState then throws EAssertionFailed.
    model.SetPortFilter(3);
    EXPECT_THROW(model.UpdateTreeState(), EAssertionFailed);
}

TEST(MappingGrid, SameRowCountIsAChangeOfDataNotAReset)
{
    TMappingTree tree;
    Feed(tree, {{1, 1, {Mac(1), Mac(2)}}});
    TMappingGridModel model(tree);
    // The first update goes from zero rows to two, which counts as a reset and returns true.
    EXPECT_TRUE(model.UpdateTreeState());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Changing a host name in place keeps two rows, so the model emits one dataChanged, no reset,
    // and returns false.
    tree.Line(0)[1].HostName = "pc2";
    EXPECT_FALSE(model.UpdateTreeState());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.GetValue(rcClientHostName, 1), "pc2");

    // pfDown leaves no rows for this up port; the row count changes, so this update is a reset.
    model.SetPortFilter(pfDown);
    EXPECT_TRUE(model.UpdateTreeState());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MatchFilter, SixComparisons)
{
    struct Case
    {
        const char* text;
        const char* filter;
        std::array<bool, 6> results;   // Is, Is not, Contains, Doesn't contain, Empty, Not empty
    };
    // Whitespace-only text counts as empty; an empty filter never matches under Contains; Contains
    // folds case beyond ASCII, as ÄRGER shows, but no comparison folds ß into SS.
    const Case cases[] = {
        {"", "", {true, false, false, true, true, false}},
        {"", "up", {false, true, false, true, true, false}},
        {"Up", "", {false, true, false, true, false, true}},
        {"  ", "", {false, true, false, true, true, false}},
        {"Up", "uP", {true, false, true, false, false, true}},
        {"Gi0/1 uplink", "UPLINK", {false, true, true, false, false, true}},
        {"Straße", "STRASSE", {false, true, false, true, false, true}},
        {"ÄRGER", "ärger", {false, true, true, false, false, true}},   // Is folds ASCII letters only
        {"Down", "Up", {false, true, false, true, false, true}},
    };
    for (const Case& c : cases) {
        // compare runs from fcIs to fcNotEmpty and indexes results, so the order of results
        // follows those values.
        for (int compare = fcIs; compare <= fcNotEmpty; ++compare) {
            SCOPED_TRACE(std::string(c.text) + " / " + c.filter + " / " + std::to_string(compare));
            EXPECT_EQ(MatchFilter(c.text, c.filter, compare), c.results[static_cast<std::size_t>(compare)]);
        }
    }
    // 6 lies past fcNotEmpty and throws.
    EXPECT_THROW(MatchFilter("a", "a", 6), EAssertionFailed);
}

class MappingGridView : public testing::Test
{
protected:
    MappingGridView()
    {
        // Five rows: port 1 (up, two clients) on rows 0 and 1, port 2 (down) on row 2, port 3 (up)
        // on row 3 and port 4 (down) on row 4.
        Feed(Tree, {{1, 1, {Mac(1), Mac(2)}}, {2, 2, {}}, {3, 1, {Mac(3)}}, {4, 2, {}}});
        Model.UpdateTreeState();
        Grid.setModel(&Model);
        Grid.setItemDelegate(&Delegate);
        Grid.setSelectionBehavior(QAbstractItemView::SelectRows);
        Grid.setSelectionMode(QAbstractItemView::SingleSelection);
        Grid.verticalHeader()->hide();
        Grid.setShowGrid(false);
        Grid.resize(2000, 300);
        // Opaque ARGB colours, distinct from each other and from the status green and red, so a
        // sampled pixel tells which colour was painted.
        Look.OddRowColor = 0xFFC0C0FF;
        Look.EvenRowColor = 0xFFFFFFC0;
        Look.HighlightColor = 0xFFFFA500;
    }

    QColor Pixel(int row, int column)
    {
        // grab() renders the viewport afresh, so changes to Look show without waiting for a paint
        // event.
        const QImage image = Grid.viewport()->grab().toImage();
        const QRect cell = Grid.visualRect(Model.index(row, column));
        // Left edge, clear of the text.
        return image.pixelColor(cell.left() + 1, cell.center().y());
    }

    TMappingTree Tree;
    TMappingGridModel Model{Tree};
    TMappingGridLook Look;
    TMappingGridDelegate Delegate{Model, Look};
    QTableView Grid;
};

TEST_F(MappingGridView, BandsByTreePositionStatusColoursAndHighlight)
{
    Grid.show();
    // Rows: port 1 (two rows), port 2, port 3, port 4.
    EXPECT_EQ(Pixel(0, rcPortAlias), QColor(Look.EvenRowColor));
    EXPECT_EQ(Pixel(1, rcPortAlias), QColor(Look.EvenRowColor));
    EXPECT_EQ(Pixel(2, rcPortAlias), QColor(Look.OddRowColor));
    // An Up status cell is filled green and a Down one red, over the band.
    EXPECT_EQ(Pixel(0, rcStatus), QColor(0, 0x80, 0));
    EXPECT_EQ(Pixel(1, rcStatus), QColor(Look.EvenRowColor)) << "no status text on a second row";
    EXPECT_EQ(Pixel(2, rcStatus), QColor(0xFF, 0, 0));

    // Port 2 filtered out: port 3 keeps the even band of its tree position.
    Model.SetPortFilter(pfUp);
    Model.UpdateTreeState();
    ASSERT_EQ(Model.rowCount(), 3);
    EXPECT_EQ(Model.GetPortIndex(2), 2);
    // The band follows GetPortIndex, not the row: row 2 is now port 3 at tree position 2, so it is
    // even.
    EXPECT_EQ(Pixel(2, rcPortAlias), QColor(Look.EvenRowColor));

    // The highlight colours matching cells of the chosen column only.
    Look.Highlight = true;
    Look.FilterColumn = rcClientMAC;
    Look.FilterCompare = fcContains;
    Look.FilterText = "44-02";
    Grid.viewport()->update();
    // Only Mac(2) on row 1 contains 44-02.
    EXPECT_EQ(Pixel(1, rcClientMAC), QColor(Look.HighlightColor));
    EXPECT_EQ(Pixel(0, rcClientMAC), QColor(Look.EvenRowColor));
    EXPECT_EQ(Pixel(1, rcClientIP), QColor(Look.EvenRowColor));

    // A selected row shows none of these colours.
    Grid.selectRow(1);
    for (int column : {rcStatus, rcClientMAC, rcPortAlias}) {
        SCOPED_TRACE(column);
        const QColor pixel = Pixel(1, column);
        EXPECT_NE(pixel, QColor(Look.HighlightColor));
        EXPECT_NE(pixel, QColor(Look.EvenRowColor));
        // Selection replaces band, status and highlight with the palette's highlight colour.
        EXPECT_EQ(pixel, Grid.palette().color(QPalette::Active, QPalette::Highlight));
    }
}

TEST_F(MappingGridView, ColumnsInTheGridsOrder)
{
    QHeaderView* header = Grid.horizontalHeader();
    // Status first, then Port ID; Port name hidden.
    header->moveSection(header->visualIndex(rcStatus), 0);
    header->hideSection(rcPortName);

    // VisibleColumns gives logical column numbers in visual order and leaves out hidden sections.
    const std::vector<int> visible = VisibleColumns(&Grid);
    ASSERT_GE(visible.size(), 2U);
    EXPECT_EQ(visible[0], rcStatus);
    EXPECT_EQ(visible[1], rcPortID);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), rcPortName), 0);
    // Exactly one section is hidden, so one fewer than all columns.
    EXPECT_EQ(visible.size(), static_cast<std::size_t>(rcColumnCount - 1));

    struct Case
    {
        const char* title;
        bool found;
        int position;
    };
    const Case cases[] = {
        {"Status", true, 0},
        {"Port ID", true, 1},
        {"Port name", false, -1},
        {"port id", false, -1},
        {"Speed", true, 3},   // after the hidden Port name, which keeps its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int position = -1;
        // Titles match case-sensitively, a hidden column is not found and leaves position at -1,
        // and position counts every section in visual order.
        EXPECT_EQ(FilterColumn(&Grid, c.title, position), c.found);
        EXPECT_EQ(position, c.position);
    }

    // Copy Line(s) of a second client row: every column in the grid's order,
    // hidden ones included, port columns empty.
    const std::string second = CopyLineText(&Grid, Model, 1);
    // Five empty fields come before the MAC, then two empty ones, then the vendor, then one empty
    // field for each column from rcErrors on.
    std::string expected = "\n\n\n\n\n00-11-22-33-44-02\n\n\n" + Tree.Line(0)[1].GetClientHWAsVendor() + "\n";
    for (int i = rcErrors; i < rcColumnCount; ++i)
        expected += "\n";
    EXPECT_EQ(second, expected);
    const std::string first = CopyLineText(&Grid, Model, 0);
    // Keeps everything up to and including the second newline: the first row does carry Status,
    // then Port ID.
    EXPECT_EQ(first.substr(0, first.find('\n', first.find('\n') + 1) + 1), "Up\n1\n");
}

} // namespace
