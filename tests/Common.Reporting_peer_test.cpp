// The recordings of real devices end to end: each one collected as switch and as
// router from the simulated agent, fed into a mapping tree, saved as CSV, HTML and
// XML, the files read back by independent tools, and the XML loaded again.
#include "Common.Reporting.h"

#include "Common.Report.CSV.h"
#include "Common.SNMPInfo.h"
#include "PeerCollectors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Peers;

using TestSupport::ReadFile;

namespace {

// Folder of the device recordings, fixed at build time; here it only names where nothing was found
// when the test is skipped.
const std::filesystem::path Recordings = VELTRANE_DEVICES_DIR;

// Standard output and exit status of a shell command.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    TestSupport::TChildResult run = TestSupport::RunShell(command);
    return {std::move(run.Out), run.ExitCode};
}

TEST(RecordedMappings, EveryRecordingIsFedSavedAndLoadedBack)
{
    const std::vector<std::string> names = RecordingNames();
    if (names.empty())
        GTEST_SKIP() << "no recordings served from " << Recordings;

    const TestSupport::TTempDir temp("veltrane-recorded-");
    const std::filesystem::path& dir = temp.Path();
    CSVDelimiter = u';';

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // HasCompletedCopy chooses which of the two simulated agent addresses serves this
        // recording.
        const bool completed = HasCompletedCopy(name);
        const std::string host = completed ? PEER_REC_COMPLETED_ADDR : PEER_REC_ADDR;
        TSNMPSwitchInfo sw;
        UseV2c(sw, host, name);
        // Every optional query is switched on, so duplex, VLAN, LLDP and CDP facts reach the tree
        // and its reports.
        sw.QueryDuplex = sw.QueryVLANs = sw.QueryLLDP = sw.QueryCDP = true;
        ASSERT_NO_THROW(sw.GetInfo(nullptr));
        TSNMPRouterInfo router;
        UseV2c(router, host, name);
        ASSERT_NO_THROW(router.GetInfo(nullptr));

        std::vector<THWAddr> fdbMACs;
        for (const auto& item : sw.Items)
            if (item->ClientHW != THWAddr::Zero && item->IfOperStatus == 1)
                fdbMACs.push_back(item->ClientHW);

        TMappingTree tree;
        // Accepts every column at its default place, so each CSV row has the 17 cells the Python
        // reader below asserts.
        tree.OnGetColumnPosition = [](const std::string&, int&) { return true; };
        tree.FeedSwitchInfo(sw.Items, TGUID::Empty);
        tree.FeedRouterInfo(router.Items);
        // rows counts mapping items, one output row each; clients counts only items with a MAC,
        // and withIP those of them that also have an address.
        int rows = 0;
        int clients = 0;
        int withIP = 0;
        for (int i = 0; i < tree.Count(); ++i) {
            EXPECT_GE(tree.Line(i).Count(), 1);
            rows += tree.Line(i).Count();
            for (int j = 0; j < tree.Line(i).Count(); ++j) {
                if (tree.Line(i)[j].ClientHW == THWAddr::Zero)
                    continue;
                ++clients;
                withIP += tree.Line(i)[j].ClientIP.GetIsZero() ? 0 : 1;
            }
        }
        std::printf("%-26s %4d lines, %5d rows, %5d clients, %5d with IP\n", name.c_str(), tree.Count(), rows,
                    clients, withIP);
        if (name == "cisco-unknown-01") {
            // Switch and router at once: its own ARP table names nearly every client it forwards for.
            ASSERT_GT(clients, 0);
            // At least nine clients in ten must have an address, in integers without division:
            // with 45 clients, 41 pass (410 >= 405) and 40 fail (400 < 405).
            EXPECT_GE(withIP * 10, clients * 9) << withIP << " of " << clients;
        }

        const auto csv = dir / (name + ".csv");
        const auto html = dir / (name + ".html");
        const auto xml = dir / (name + ".xml");
        tree.SaveToCSV(csv.string());
        tree.SaveToHTML(html.string());
        tree.SaveToXML(xml.string());

        // The file's first row is the caption line and the second the headings, hence len(rows) -
        // 2; every row after the caption must hold 17 cells.
        const auto [csvRows, csvStatus] = RunCommand(
            "python3 -c \"import csv,sys\n"
            "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
            "assert all(len(r) == 17 for r in rows[1:]), 'ragged rows'\n"
            "print(len(rows) - 2)\" " + csv.string());
        EXPECT_EQ(csvStatus, 0);
        EXPECT_EQ(csvRows, std::to_string(rows) + "\n");

        // One <tr> opens the headings row, so the count less one equals the data rows.
        const auto [htmlRows, htmlStatus] = RunCommand(
            "python3 -c \"import html.parser,sys\n"
            "class P(html.parser.HTMLParser):\n"
            "    rows = 0\n"
            "    def handle_starttag(self, tag, attrs):\n"
            "        if tag == 'tr': self.rows += 1\n"
            "p = P(); p.feed(open(sys.argv[1], encoding='utf-8-sig').read()); p.close()\n"
            "print(p.rows - 1)\" " + html.string());
        EXPECT_EQ(htmlStatus, 0);
        EXPECT_EQ(htmlRows, std::to_string(rows) + "\n");

        // xmllint exits non-zero when the file is not well-formed XML.
        EXPECT_EQ(RunCommand("xmllint --noout " + xml.string() + " 2>&1").second, 0);
        TMappingTree loaded;
        ASSERT_NO_THROW(loaded.LoadFromFile(xml.string()));
        EXPECT_EQ(loaded.Count(), tree.Count());
        loaded.SaveToXML((dir / "again.xml").string());
        // Saving the loaded tree must reproduce the first XML byte for byte, so loading loses
        // nothing that saving writes.
        EXPECT_EQ(ReadFile(dir / "again.xml"), ReadFile(xml));
    }
    CSVDelimiter = 0;
}

} // namespace
