// The main window started as "VantoqFUI -switch ... -router ..." against the
// simulated switch and router: the grid shows the rows VantoqCon prints for the
// same devices, and the run lands in the MAC address history under the switch
// it mapped.
#include "FUI.MainView.h"

#include "Common.HWDB.h"
#include "Common.MainData.h"
#include "FUI.MainView.Grid.h"
#include "FUI.MainView.Run.h"
#include "PeerAgents.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

#include <QTableView>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <sstream>

using namespace Peers;

namespace {

namespace fs = std::filesystem;

// Nothing leaves loopback: the clients' addresses are not looked up (VantoqCon
// without -resolve does not either).
class TSilentNetwork : public IRunNetwork
{
public:
    // Both answers fail, so the run learns nothing beyond what the switch and router report.
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr&, std::string&) override { return false; }
};

// VantoqCon's table, headers first: the line of '=' under the headers gives
// each column's width (in characters), and every column is followed by one blank.
std::vector<std::vector<std::string>> PrintedRows(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::size_t ruler = 0;
    // The ruler is the first non-empty line made only of '=' and blanks; the header line is the
    // one just above it.
    while (ruler < lines.size() && (lines[ruler].empty() || lines[ruler].find_first_not_of("= ") != std::string::npos))
        ++ruler;
    std::vector<std::size_t> widths;
    std::istringstream rule(ruler < lines.size() ? lines[ruler] : std::string());
    // Each run of '=' gives one width: "==== ======" gives 4 and 6.
    for (std::string part; rule >> part;)
        widths.push_back(part.size());
    std::vector<std::vector<std::string>> rows;
    // The headers first, then the rows.
    for (std::size_t i = ruler - 1; i < lines.size() && !lines[i].empty(); i += i == ruler - 1 ? 2 : 1) {
        // Widths count characters, so the line is cut as UTF-32 to keep each multi-byte character
        // whole within its cell.
        const std::u32string text = QString::fromStdString(lines[i]).toStdU32String();
        std::vector<std::string> cells;
        std::size_t at = 0;
        for (std::size_t width : widths) {
            // std::min keeps substr from throwing on a line that ends before this column; such
            // cells come out empty.
            const QString cell = QString::fromStdU32String(text.substr(std::min(at, text.size()), width));
            cells.push_back(cell.trimmed().toStdString());
            // Skips the blank after each column: widths 4 and 6 put the second cell at 5.
            at += width + 1;
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

TEST(MainViewRunPeers, GridShowsTheConsolesRowsAndTheHistoryHasTheRun)
{
    std::error_code ignored;
    // Removing the settings folder means the history read at the end holds only this run.
    fs::remove_all(GetSettingsFolder(), ignored);
    FuiTest::TMessageLog messages;
    const TRunSeams savedRunSeams = RunSeams();
    // Every run the window starts gets a TSilentNetwork; the saved seams are put back at the end.
    RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TSilentNetwork>()); };

    const std::string switchString = std::string(PEER_SWITCH_ADDR) + ":2:" + PEER_COMMUNITY;
    const std::string routerString = std::string(PEER_ROUTER_ADDR) + ":2:" + PEER_COMMUNITY;
    auto view = std::make_unique<TfmMainView>(
        TCmdLineArgs{"VantoqFUI", "-switch", switchString, "-router", routerString});
    // The console's MAC format; no subnet scan should the router be slow.
    MACFormat = 0;
    view->ScanNetwork = false;
    view->show();
    // Waiting for the run to leave ssIdle first keeps the idle check that follows from passing
    // before the run has begun.
    QTRY_VERIFY_WITH_TIMEOUT(view->Run().GetState() != ssIdle, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view->ScanState == ssIdle, 120000);
    // The run raised no message box.
    EXPECT_TRUE(messages.Entries.empty());

    const TestSupport::TChildResult console =
        TestSupport::RunChild({VANTOQCON_PATH, "-switch:" + switchString, "-router:" + routerString, "-neighbr"});
    ASSERT_EQ(console.ExitCode, 0) << console.Err;
    std::vector<std::vector<std::string>> printed = PrintedRows(console.Out);
    ASSERT_FALSE(printed.empty()) << console.Out;
    // The console leaves out the host names it did not look up.
    std::vector<int> columns;
    // Maps each console header to the grid column with that title; a title the grid lacks fails
    // the test.
    for (const std::string& title : printed.front()) {
        const auto found = std::find(ColumnTitles.begin(), ColumnTitles.end(), title);
        ASSERT_NE(found, ColumnTitles.end()) << title;
        columns.push_back(static_cast<int>(found - ColumnTitles.begin()));
    }
    EXPECT_EQ(columns.size(), static_cast<std::size_t>(rcColumnCount - 1));
    printed.erase(printed.begin());

    const TMappingGridModel& grid = view->GridModel();
    ASSERT_GT(grid.rowCount(), 40);
    // Console rows and grid rows are compared row for row, in the same order.
    ASSERT_EQ(static_cast<int>(printed.size()), grid.rowCount());
    int withIP = 0;
    for (int row = 0; row < grid.rowCount(); ++row) {
        const auto& cells = printed[static_cast<std::size_t>(row)];
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(grid.GetValue(columns[i], row), cells[i])
                << "row " << row << ", " << ColumnTitles[static_cast<std::size_t>(columns[i])];
        // The silent network finds no host name.
        EXPECT_EQ(grid.GetValue(rcClientHostName, row), "");
        withIP += grid.GetValue(rcClientIP, row).empty() ? 0 : 1;
    }
    EXPECT_GT(withIP, 10) << "the router's addresses arrived";

    // One history row per client with a MAC, under the switch that was mapped.
    std::map<THWAddr, std::vector<std::pair<std::string, TIPAddr>>> expected;
    int clients = 0;
    const TMappingTree& tree = *view->MappingTree;
    for (int line = 0; line < tree.Count(); ++line)
        for (int client = 0; client < tree.Line(line).Count(); ++client) {
            const TMappingItem& item = tree.Line(line)[client];
            // Rows with the zero MAC or the broadcast MAC get no history row.
            if (item.ClientHW == THWAddr::Zero || item.ClientHW == THWAddr::Broadcast)
                continue;
            expected[item.ClientHW].emplace_back(std::to_string(tree.LineKey(line).IfIndex), item.ClientIP);
            ++clients;
        }
    THWDBDict history;
    history.LoadMaster();
    // The master table has one entry for each distinct MAC.
    EXPECT_EQ(history.Count(), static_cast<int>(expected.size()));
    int recorded = 0;
    for (const auto& [mac, sightings] : expected) {
        THWDBList list;
        list.LoadDetail(mac);
        // Each detail row is one sighting, so their total must equal the clients counted.
        recorded += list.Count();
        for (const auto& [port, address] : sightings) {
            const bool found = std::any_of(list.begin(), list.end(), [&](const THWDBItem& item) {
                return item.Switch == PEER_SWITCH_ADDR && item.Port == port && item.IPAddr == address;
            });
            EXPECT_TRUE(found) << HWToStr(mac) << " on " << port;
        }
    }
    EXPECT_EQ(recorded, clients);

    // The window is destroyed before the seams are given back.
    view.reset();
    RunSeams() = savedRunSeams;
}

TEST(MainViewRunPeers, AWrongCommunityEndsTheRunWithTheConsolesWords)
{
    std::error_code ignored;
    fs::remove_all(GetSettingsFolder(), ignored);
    FuiTest::TMessageLog messages;
    const TRunSeams savedRunSeams = RunSeams();
    RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TSilentNetwork>()); };

    // The community is wrong, so the switch gives no answer.
    const std::string switchString = std::string(PEER_SWITCH_ADDR) + ":2:not-" + PEER_COMMUNITY;
    auto view = std::make_unique<TfmMainView>(TCmdLineArgs{"VantoqFUI", "-switch", switchString});
    view->ScanNetwork = true;   // a run that went on would ask for a range
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->Run().GetState() != ssIdle, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(view->ScanState == ssIdle, 60000);

    const TestSupport::TChildResult console = TestSupport::RunChild({VANTOQCON_PATH, "-switch:" + switchString});
    // The console exits with 1 and prints the same text that the window shows in its one message
    // box.
    EXPECT_EQ(console.ExitCode, 1);
    const std::string expected = "No data from switch " + std::string(PEER_SWITCH_ADDR) + ": no answer";
    EXPECT_NE(console.Out.find(expected), std::string::npos) << console.Out;
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{expected});
    // The failed run leaves no rows, puts the status back at Ready and writes no history.
    EXPECT_EQ(view->GridModel().rowCount(), 0);
    EXPECT_EQ(view->lbStatusState->text().toStdString(), "Ready");
    THWDBDict history;
    history.LoadMaster();
    EXPECT_EQ(history.Count(), 0) << "no history rows";

    view.reset();
    RunSeams() = savedRunSeams;
}

} // namespace
