// The printed table of the command-line program, driven directly on a mapping tree
// built in the test: column choice, widths, alignment, skipped rows and the
// terminal-safe form of device text.
#include "VantoqCon.h"

#include "Common.Reporting.h"
#include "Common.SNMPInfo.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Every row gets the same speed of 1'000'000'000 and status 1 for both operational and
// administrative state, so only index, name, MAC and alias differ between rows in these tests.
std::unique_ptr<TSwitchInfoItem> Item(std::int32_t ifIndex, std::string descr, std::string_view mac,
                                      std::string alias = {})
{
    auto item = std::make_unique<TSwitchInfoItem>();
    item->IfIndex = ifIndex;
    item->IfDescr = std::move(descr);
    item->IfSpeed = 1'000'000'000;
    item->IfOperStatus = 1;
    item->IfAdminStatus = 1;
    item->ClientHW = THWAddr(mac);
    item->IfAlias = std::move(alias);
    return item;
}

// Program state as a run leaves it before printing; everything reset afterwards.
class PrintMapping : public testing::Test
{
protected:
    // PrintMappingTree and CanPrintColumn read these globals, so each test starts from fresh
    // objects and all four flags false; otherwise columns or flags set by one test would change
    // another's output.
    void SetUp() override
    {
        LimitColumns = std::make_unique<TLimitColumns>();
        MappingTree = std::make_unique<TMappingTree>();
        RouterInfo = std::make_unique<TSNMPRouterInfo>();
        ScanNet = Resolve = Verbose = Neighbr = false;
    }
    void TearDown() override
    {
        RouterInfo.reset();
        MappingTree.reset();
        LimitColumns.reset();
        ScanNet = Resolve = Verbose = Neighbr = false;
    }

    // The value goes through the same parser as a real command line, with a program name first.
    // Tests replace LimitColumns before a second call, so each list starts from default settings.
    void Columns(const std::string& value) { LimitColumns->ParseCommandLine({"prog", "-column:" + value}); }

    void Feed(std::vector<std::unique_ptr<TSwitchInfoItem>> items)
    {
        TSwitchInfoList list;
        for (auto& item : items)
            list.push_back(std::move(item));
        // The empty GUID is passed as the switch's identity; the printed tests do not depend on
        // it.
        MappingTree->FeedSwitchInfo(list, TGUID::Empty);
    }

    // cout's buffer is swapped for a string buffer and restored on both paths, so an exception
    // from printing does not leave later gtest output going into a dead stream.
    static std::string Printed()
    {
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        try {
            PrintMappingTree();
        } catch (...) {
            std::cout.rdbuf(old);
            throw;
        }
        std::cout.rdbuf(old);
        return out.str();
    }
};

} // namespace

// Titles match in any case and with blanks around them, and columns print in -column order. Each
// column is as wide as its longest title or value, values are right-aligned and every cell ends in
// a blank: "Port ID" is 7 wide, so 10102 prints as two blanks then 10102. Ports come out by index
// (7 before 10102) and clients by MAC, with the port values on the first client row only.
TEST_F(PrintMapping, PortValuesOnTheFirstClientRowOnly)
{
    std::vector<std::unique_ptr<TSwitchInfoItem>> items;
    items.push_back(Item(10102, "Gi1/0/2", "B8-27-EB-00-02-01", "Lab bench"));
    items.push_back(Item(10102, "Gi1/0/2", "B8-27-EB-00-02-02", "Lab bench"));
    items.push_back(Item(10102, "Gi1/0/2", "2C-30-33-00-02-03", "Lab bench"));
    items.push_back(Item(7, "Vlan7", "00-00-00-00-00-00"));
    Feed(std::move(items));

    Columns("client mac ADDRESS, port id,Port alias");
    EXPECT_EQ(Printed(),
              "\n"
              "Client MAC address Port ID Port alias \n"
              "================== ======= ========== \n"
              "                         7            \n"
              " 2C-30-33-00-02-03   10102  Lab bench \n"
              " B8-27-EB-00-02-01                    \n"
              " B8-27-EB-00-02-02                    \n");

    // Only port columns: the second and third client rows have nothing to print.
    LimitColumns = std::make_unique<TLimitColumns>();
    // The trailing comma adds no column.
    Columns("Port ID,Port name,");
    EXPECT_EQ(Printed(),
              "\n"
              "Port ID Port name \n"
              "======= ========= \n"
              "      7     Vlan7 \n"
              "  10102   Gi1/0/2 \n");

    // -fullrow repeats them, so every row prints.
    MappingTree->FullRow = true;
    // FullRow is read when printing, so the same tree prints again without being fed anew.
    EXPECT_EQ(Printed(),
              "\n"
              "Port ID Port name \n"
              "======= ========= \n"
              "      7     Vlan7 \n"
              "  10102   Gi1/0/2 \n"
              "  10102   Gi1/0/2 \n"
              "  10102   Gi1/0/2 \n");
}

// With no flags and no router, all 13 columns except client IP, host name, LLDP and CDP print in
// their default order; with no rows, only the blank line, header and underline remain.
TEST_F(PrintMapping, EmptyMappingAndTitlesThatMatchNothing)
{
    EXPECT_EQ(Printed(),
              "\n"
              "Port ID Port name Status Speed Duplex Client MAC address Client HW vendor Errors Discards VLAN "
              "Port alias Admin status Trunk VLAN \n"
              "======= ========= ====== ===== ====== ================== ================ ====== ======== ==== "
              "========== ============ ========== \n");

    // The lambda builds the vector because unique_ptr cannot be copied out of an initializer list.
    Feed([] {
        std::vector<std::unique_ptr<TSwitchInfoItem>> items;
        items.push_back(Item(1, "Gi1", "00-1A-A0-00-01-01"));
        return items;
    }());
    Columns("Nothing,Else,");
    // Titles that match nothing leave no columns: the blank line, an empty header and an empty
    // underline, and no rows.
    EXPECT_EQ(Printed(), "\n\n\n");
}

// The table encodes the rules: client IP needs a router or a scan, host name needs resolve as well
// as one of those, and LLDP and CDP need neighbr. For example {false, true, true, false} shows IP
// and host name but not LLDP.
TEST_F(PrintMapping, ColumnRulesOfRouterScanResolveAndNeighbours)
{
    struct Case { bool router, scan, resolve, neighbr; bool ip, host, lldp; };
    const Case cases[] = {
        {false, false, false, false, false, false, false},
        {false, false, true, false, false, false, false},
        {true, false, false, false, true, false, false},
        {false, true, false, false, true, false, false},
        {false, true, true, false, true, true, false},
        {true, false, true, true, true, true, true},
        {false, false, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "router " << c.router << " scan " << c.scan << " resolve " << c.resolve
                                        << " neighbr " << c.neighbr);
        // A new router object per case, so a host name set by an earlier case does not carry over.
        RouterInfo = std::make_unique<TSNMPRouterInfo>();
        if (c.router)
            RouterInfo->AuthInfo.HostName = "127.0.0.5";
        ScanNet = c.scan;
        Resolve = c.resolve;
        Neighbr = c.neighbr;
        for (int column = 0; column < rcColumnCount; ++column) {
            bool expected = true;
            if (column == rcClientIP)
                expected = c.ip;
            else if (column == rcClientHostName)
                expected = c.host;
            else if (column == rcLLDP || column == rcCDP)
                expected = c.lldp;
            // The title in the message names the failing column.
            EXPECT_EQ(CanPrintColumn(column), expected) << ColumnTitles[static_cast<std::size_t>(column)];
        }
        // -column cannot bring back a column the rules hold back.
        LimitColumns = std::make_unique<TLimitColumns>();
        Columns("Client host name,Client IP address,LLDP,Port ID");
        std::string header = "\n";
        if (c.host)
            header += "Client host name ";
        if (c.ip)
            header += "Client IP address ";
        if (c.lldp)
            header += "LLDP ";
        header += "Port ID \n";
        // Only the header is compared; nothing was fed, so no rows follow.
        EXPECT_EQ(Printed().substr(0, header.size()), header);
    }
    // Indexes outside 0 to rcColumnCount - 1 must raise EAssertionFailed rather than return a
    // value.
    for (int column : {-1, int(rcColumnCount), 349}) {
        try {
            CanPrintColumn(column);
            ADD_FAILURE() << column;
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), "Assertion failure (VantoqCon, line 349)");
        }
    }
}

// Widths are counted in terminal columns, not bytes. "Gi0/2" is five columns under the nine-column
// title "Port name", so four blanks go before it.
TEST_F(PrintMapping, WideAndCombiningCharactersLineUp)
{
    std::vector<std::unique_ptr<TSwitchInfoItem>> items;
    items.push_back(Item(1, "\xE4\xBA\xA4\xE6\x8F\x9B\xE6\xA9\x9F", "00-1A-A0-00-01-01", "ASCII only"));
    items.push_back(Item(2, "Gi0/2", "00-1A-A0-00-01-02", "Caf\xC3\xA9 e\xCC\x81"));
    items.push_back(Item(3, "\xF0\x9F\x93\xA1 uplink", "00-1A-A0-00-01-03", "\xEC\x84\x9C\xEB\xB2\x84"));
    Feed(std::move(items));
    Columns("Port name,Port alias");
    // Every line ends in the same terminal column when wide characters count two
    // and combining marks none.
    EXPECT_EQ(Printed(),
              "\n"
              "Port name Port alias \n"
              "========= ========== \n"
              "   \xE4\xBA\xA4\xE6\x8F\x9B\xE6\xA9\x9F ASCII only \n"
              "    Gi0/2     Caf\xC3\xA9 e\xCC\x81 \n"
              "\xF0\x9F\x93\xA1 uplink       \xEC\x84\x9C\xEB\xB2\x84 \n");
}

TEST_F(PrintMapping, DeviceTextIsMadeSafeAndWidthsCountWhatIsPrinted)
{
    std::vector<std::unique_ptr<TSwitchInfoItem>> items;
    items.push_back(Item(1, "\x1b]0;owned\x07", "00-1A-A0-00-01-01", "B\xC3\xBCro 2\xC2\x9B" "1m"));
    items.push_back(Item(2, "Gi2\r\nfake row", "00-1A-A0-00-01-02", "\xF0\x9F\x98\x80 \x7F\xFF"));
    Feed(std::move(items));
    Columns("Port name,Port alias");
    EXPECT_EQ(Printed(),
              "\n"
              "    Port name Port alias \n"
              "============= ========== \n"
              "   ?]0;owned?  B\xC3\xBCro 2?1m \n"
              "Gi2??fake row      \xF0\x9F\x98\x80 ?? \n");
}

TEST(TerminalText, ControlsBecomeQuestionMarks)
{
    struct Case { std::string_view text; std::string_view printed; int length; };
    const Case cases[] = {
        {"", "", 0},
        {"plain text 1/0/1", "plain text 1/0/1", 16},
        {"tab\there", "tab?here", 8},
        {std::string_view("nul\0!", 5), "nul?!", 5},
        {"\x1b[2J", "?[2J", 4},
        {"del\x7f", "del?", 4},
        {"C1 \xC2\x80 \xC2\x9F end", "C1 ? ? end", 10},
        {"Latin-1 \xC2\xA0 \xC3\xA9", "Latin-1 \xC2\xA0 \xC3\xA9", 11},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", 1},                // one BMP character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 2},        // an emoji: two columns
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", 4},   // CJK: two columns each
        {"\xEF\xBC\xA1", "\xEF\xBC\xA1", 2},                // fullwidth A
        {"e\xCC\x81", "e\xCC\x81", 1},                         // e and a combining acute
        {"\xF0\x9D\x90\x80", "\xF0\x9D\x90\x80", 1},        // narrow, outside the BMP
        {"raw \x9B" "31m", "raw ?31m", 8},                  // C1 as a bare byte
        {"\xC0\xAF \xED\xA0\x80 \xE2\x82", "?? ??? ??", 9}, // overlong, surrogate, cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const std::string printed = TerminalText(c.text);
        EXPECT_EQ(printed, c.printed);
        // The length is taken on TerminalText's result, so it counts the question marks and not
        // the original bytes.
        EXPECT_EQ(PrintedLength(printed), c.length);
    }
}
