/*
 * Tests TMappingTree, which merges switch port items and router address pairs into one line per
 * device and interface, together with the vendor list, the comment list, the cell texts and the
 * column choice behind its reports, and its saves to CSV, HTML and XML and loads from XML. Helpers
 * build items and read back line order and client MACs, and a recording writer captures what
 * WriteTree sends. The file tests save through links, pipes, terminals and full or shared folders,
 * often in a forked child under another uid, then compare bytes, owners, modes and what Python or
 * xmllint read back.
 */
#include "Common.Reporting.h"

#include "Common.Files.h"
#include "Common.Report.CSV.h"
#include "Common.Report.h"
#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

// The numbers of the members that the shared-folder tests play (TestUsers.h); this
// file needs no user database for them.
using TestSupport::Alice;
using TestSupport::Bob;
using TestSupport::Lead;
using TestSupport::Share;

using TestSupport::ReadFile;

namespace {

// Builds one switch item as a port would report it: description "port N", 1 Gb/s, administratively
// up, with the given operational status. An empty mac gives the zero address, which the tree keeps
// as a port without a client, as the "no client" cases show. facts is a shared pointer, so several
// items of one port can carry the same port facts, while items given none leave the line's facts
// alone.
std::unique_ptr<TSwitchInfoItem> Item(std::int32_t ifIndex, std::int32_t status, std::string_view mac = {},
                                      std::shared_ptr<TPortFacts> facts = {})
{
    auto item = std::make_unique<TSwitchInfoItem>();
    item->IfIndex = ifIndex;
    item->IfDescr = "port " + std::to_string(ifIndex);
    item->IfSpeed = 1000000000;
    item->IfOperStatus = status;
    item->IfAdminStatus = 1;
    item->ClientHW = StrToHW(mac);
    item->PortFacts = std::move(facts);
    return item;
}

// Takes the items by value and returns them as a TSwitchInfoList, so Items({}) yields an empty
// list that the tests push into; returning the parameter moves it, which each unique_ptr requires.
TSwitchInfoList Items(std::vector<std::unique_ptr<TSwitchInfoItem>> items) { return items; }

// Interface indexes of the tree's lines in the order the tree holds them, to check its sorting.
std::vector<std::int32_t> LineOrder(const TMappingTree& tree)
{
    std::vector<std::int32_t> order;
    for (int i = 0; i < tree.Count(); ++i)
        order.push_back(tree.LineKey(i).IfIndex);
    return order;
}

// Client MACs of one line in colon form, in item order, so a zero-address item shows as
// 00:00:00:00:00:00.
std::vector<std::string> ClientMACs(const TMappingList& list)
{
    std::vector<std::string> macs;
    for (int j = 0; j < list.Count(); ++j)
        macs.push_back(HWToStr(list[j].ClientHW, ':'));
    return macs;
}

class ReportingTest : public ::testing::Test
{
protected:
    // CommentList() returns one list that every test shares, so its lines and both hooks are
    // cleared here, and MACFormat goes back to 0, the dash form the other tests expect.
    void TearDown() override
    {
        MACFormat = 0;
        CommentList().Clear();
        CommentList().OnGetDeviceKey = nullptr;
        CommentList().OnGetFormerName = nullptr;
    }
};

// ---- Vendor list ----

TEST(EthernetDB, BuiltInListHasOneLinePerPrefixLineOfTheSource)
{
    // The IEEE prefix list, read here independently to check the built-in vendor list against it;
    // systems without the package skip the test.
    std::ifstream source("/usr/share/ieee-data/oui.txt", std::ios::binary);
    if (!source)
        GTEST_SKIP() << "ieee-data is not installed";
    // Independent reading of the source: every "(base 16)" line, the last one per prefix winning.
    std::map<std::string, std::string> expected;
    std::size_t prefixLines = 0;
    std::string line;
    while (std::getline(source, line)) {
        // Only lines holding "(base 16)" name a prefix: six hex digits, the marker, then the
        // vendor. The name is trimmed of spaces, tabs and the CR of the file's line ends, and a
        // repeated prefix overwrites the earlier entry, so the map keeps the last name per prefix
        // while prefixLines counts every repeat.
        const auto mark = line.find("(base 16)");
        if (mark == std::string::npos)
            continue;
        ++prefixLines;
        std::string name = line.substr(mark + 9);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
        expected[line.substr(0, 6)] = name;
    }

    // The built-in text has one CRLF-ended line per prefix line of the source, repeats included,
    // and must end with a CRLF; Count() instead equals the distinct prefixes, so the database
    // folds repeats into one entry.
    const std::string_view list = EthernetResource();
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = list.find("\r\n", pos)) != std::string_view::npos; pos += 2)
        ++lines;
    EXPECT_EQ(lines, prefixLines);
    EXPECT_TRUE(list.ends_with("\r\n"));
    EXPECT_EQ(EthernetDB().Count(), expected.size());

    for (const auto& [prefix, name] : expected) {
        // Only the first three bytes choose the vendor: the middle bytes stay zero and byte 5 is
        // set to a non-zero value, so a lookup that used more than the prefix would miss.
        THWBytes bytes{};
        for (int b = 0; b < 3; ++b)
            bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(std::stoi(prefix.substr(b * 2, 2), nullptr, 16));
        bytes[5] = 0x42;
        // ASSERT stops at the first wrong prefix instead of reporting one failure per entry of the
        // list.
        ASSERT_EQ(EthernetDB().Lookup(THWAddr(bytes)), name) << prefix;
    }
}

TEST(EthernetDB, LookupOfKnownPrefixesZeroAndBroadcast)
{
    // Prefixes parse from the colon and the dash form alike.
    EXPECT_EQ(EthernetDB().Lookup(StrToHW("00:00:0A:12:34:56")), "OMRON TATEISI ELECTRONICS CO.");
    EXPECT_EQ(EthernetDB().Lookup(StrToHW("00-1A-2B-00-00-01")), "Ayecom Technology Co., Ltd.");
    // Listed three times; the last line of the source wins.
    EXPECT_EQ(EthernetDB().Lookup(StrToHW("08:00:30:00:00:01")), "CERN");
    // The zero and broadcast addresses name no vendor. The two-argument Lookup writes its result
    // into the string it is given and clears an earlier text when nothing matches.
    EXPECT_EQ(EthernetDB().Lookup(THWAddr::Zero), "");
    EXPECT_EQ(EthernetDB().Lookup(THWAddr::Broadcast), "");
    std::string vendor = "stale";
    EthernetDB().Lookup(THWAddr::Zero, vendor);
    EXPECT_EQ(vendor, "");
}

TEST(EthernetDB, ListLinesInEitherCaseAndLaterLinesWin)
{
    // The list format is a hex prefix, a space and the name per CRLF line. The lower-case prefix
    // matches, the second 0001C8 line overrides the first, and ABCDEF, whose name is only a space,
    // is kept with an empty name, making three entries; a prefix with a non-hex digit raises
    // EConvertError.
    const TEthernetDB db("00000a Lower Case\r\n0001C8 First\r\n0001C8 Second\r\nABCDEF \r\n");
    EXPECT_EQ(db.Lookup(StrToHW("00:00:0A:00:00:00")), "Lower Case");
    EXPECT_EQ(db.Lookup(StrToHW("00:01:C8:00:00:00")), "Second");
    EXPECT_EQ(db.Lookup(StrToHW("AB:CD:EF:00:00:00")), "");
    EXPECT_EQ(db.Count(), 3u);
    EXPECT_THROW(TEthernetDB("00000G Bad\r\n"), EConvertError);
}

// ---- Comments ----

TEST_F(ReportingTest, CommentsQualifiedWinPlainFallsBackAndNamesIgnoreCase)
{
    // Keys are a port index, a MAC or an IP, optionally qualified as "key@device". Without
    // OnGetDeviceKey nothing is wrapped, not even a plain match. With the handler naming sw1, a
    // qualified line wins over a plain one, an empty qualified value falls back to plain, another
    // device's line is ignored, a MAC line matches in either case, the value keeps every '=' after
    // the first, and an empty key finds nothing.
    struct Case { std::vector<std::string> lines; bool handler; std::string key; std::string text; };
    const Case cases[] = {
        {{"5=plain"}, false, "5", "Gi5"},
        {{"5=plain", "5@sw1=qualified"}, true, "5", "Gi5 [qualified]"},
        {{"5=plain"}, true, "5", "Gi5 [plain]"},
        {{"5@sw1=", "5=plain"}, true, "5", "Gi5 [plain]"},
        {{"5@sw2=other"}, true, "5", "Gi5"},
        {{"001a2b3c4d5e=printer"}, true, "001A2B3C4D5E", "Gi5 [printer]"},
        {{"10.0.0.1=a=b"}, true, "10.0.0.1", "Gi5 [a=b]"},
        {{"=x"}, true, "", "Gi5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.text);
        TCommentList list;
        for (const auto& line : c.lines)
            list.Add(line);
        if (c.handler)
            list.OnGetDeviceKey = [](const TGUID&) { return std::string("sw1"); };
        std::string text = "Gi5";
        // WrapComment appends " [comment]" to text when a comment is found and leaves text as it
        // was otherwise.
        list.WrapComment(c.key, TGUID::Empty, text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(ReportingTest, CommentListValuesAndSetValue)
{
    TCommentList list;
    // SetValue replaces the line of an existing key in place instead of adding one, and an empty
    // value removes the line; Values returns a key's text, or "" when the key is absent.
    list.SetValue("5", "one");
    list.SetValue("6", "two");
    list.SetValue("5", "three");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "5=three");
    list.SetValue("5", "");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Values("6"), "two");
    EXPECT_EQ(list.Values("7"), "");
}

// Keys whose switch host was upper-cased the Unicode way ("BÜRO-SW", now "BüRO-SW").
TEST_F(ReportingTest, CommentsUnderTheFormerFormOfANameAreFoundAndGoWhenItIsWritten)
{
    // Given as OnGetFormerName: it turns only the lower-case ü into Ü, so "BüRO-SW" has the former
    // form "BÜRO-SW" and an ASCII name is its own former form.
    const auto former = [](std::string_view name) {
        std::string upper(name);
        for (std::size_t at; (at = upper.find("\xC3\xBC")) != std::string::npos;)   // ü -> Ü
            upper.replace(at, 2, "\xC3\x9C");
        return upper;
    };
    struct Case { std::vector<std::string> lines; std::string text; };
    // Lookup tries the current name, then the former form, then the plain key. The current line
    // wins where both exist; an empty current value, matched ignoring ASCII case, counts as none,
    // so the former one is used; a former qualified line wins over a plain one; and an empty
    // former value falls through to plain.
    const Case cases[] = {
        {{"5@B\xC3\x9CRO-SW=former"}, "Gi5 [former]"},
        {{"5@B\xC3\x9CRO-SW=former", "5@B\xC3\xBCRO-SW=new"}, "Gi5 [new]"},
        {{"5@B\xC3\x9CRO-SW=former", "5@b\xC3\xBCro-sw="}, "Gi5 [former]"},   // empty counts as none
        {{"5@B\xC3\x9CRO-SW=former", "5=plain"}, "Gi5 [former]"},
        {{"5@B\xC3\x9CRO-SW=", "5=plain"}, "Gi5 [plain]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TCommentList list;
        for (const auto& line : c.lines)
            list.Add(line);
        list.OnGetDeviceKey = [](const TGUID&) { return std::string("B\xC3\xBCRO-SW"); };
        list.OnGetFormerName = former;
        std::string text = "Gi5";
        list.WrapComment("5", TGUID::Empty, text);
        EXPECT_EQ(text, c.text);
    }

    TCommentList list;
    list.OnGetFormerName = former;
    // Two lines under the former form for key 1 that differ only in ASCII case, one under the
    // former form for key 2, and one under a plain ASCII device name.
    for (const char* line : {"1@B\xC3\x9CRO-SW=a", "2@B\xC3\x9CRO-SW=b", "1@b\xC3\x9Cro-sw=again", "1@SW=c"})
        list.Add(line);
    // Comment also looks under former forms and takes the first line it finds there, "a" rather
    // than "again".
    EXPECT_EQ(list.Comment("1@B\xC3\xBCRO-SW"), "a");
    EXPECT_EQ(list.Values("1@B\xC3\xBCRO-SW"), "") << "Values stays the string list's own";
    // Writing under the current name drops every line under its former form and appends the new
    // one: of a, b, again and c, both lines of key 1 go, leaving b, c and the new line, three in
    // all. Writing "" for key 2 then removes b, so c moves to the front.
    list.SetComment("1@B\xC3\xBCRO-SW", "new");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[2], "1@B\xC3\xBCRO-SW=new");
    list.SetComment("2@B\xC3\xBCRO-SW", "");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "1@SW=c");
    // An ASCII name is its own former form: writing it removes nothing else.
    list.SetComment("1@sw", "d");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Comment("1@SW"), "d");
}

// ---- Feeding ----

TEST_F(ReportingTest, LinesSortByDeviceThenInterfaceIndexAsNumber)
{
    // Lines are ordered by device, then by interface index as a signed number: -3 first, 256
    // before 257 and 10101 before 10601; a text sort would instead put "2" after "10601" and "-3"
    // last.
    TMappingTree tree;
    auto items = Items({});
    for (int ifIndex : {257, 2, 10601, 256, 1, 10101, -3})
        items.push_back(Item(ifIndex, 2));
    tree.FeedSwitchInfo(items, TGUID::Empty);
    EXPECT_EQ(LineOrder(tree), (std::vector<std::int32_t>{-3, 1, 2, 256, 257, 10101, 10601}));

    TGUID low;
    low.D1 = 1;
    TGUID high;
    high.D1 = 0x100;   // its lowest byte is 0, so it sorts before D1 = 1 byte by byte
    TMappingTree two;
    auto a = Items({});
    a.push_back(Item(1, 1));
    a.push_back(Item(7, 1));
    // Each feed carries its device GUID, which becomes part of the key of every line it adds.
    two.FeedSwitchInfo(a, low);
    auto b = Items({});
    b.push_back(Item(100, 1));
    two.FeedSwitchInfo(b, high);
    ASSERT_EQ(two.Count(), 3);
    EXPECT_EQ(two.LineKey(0).DeviceID, high);
    EXPECT_EQ(LineOrder(two), (std::vector<std::int32_t>{100, 1, 7}));
}

TEST_F(ReportingTest, ClientsOfUpAndDownPorts)
{
    struct Case
    {
        const char* name;
        std::int32_t status;
        std::vector<std::string> macs;
        std::vector<std::string> clients;
    };
    // An up port lists each distinct MAC once, in sorted order, and without any client keeps one
    // zero-address item so that the port still has a row. A port in any other state, down (2) or
    // not present (6), drops its MACs and keeps only that zero item.
    const Case cases[] = {
        {"up, two MACs sorted", 1, {"00:1B:00:00:00:02", "00:1A:00:00:00:01"},
         {"00:1A:00:00:00:01", "00:1B:00:00:00:02"}},
        {"up, repeated MAC", 1, {"00:1B:00:00:00:02", "00:1B:00:00:00:02"}, {"00:1B:00:00:00:02"}},
        {"up, no client", 1, {""}, {"00:00:00:00:00:00"}},
        {"down, two MACs", 2, {"00:1B:00:00:00:02", "00:1A:00:00:00:01"}, {"00:00:00:00:00:00"}},
        {"down, no client", 2, {""}, {"00:00:00:00:00:00"}},
        {"not present, three MACs", 6, {"00:00:00:00:00:03", "00:00:00:00:00:01", "00:00:00:00:00:02"},
         {"00:00:00:00:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMappingTree tree;
        auto items = Items({});
        for (const auto& mac : c.macs)
            items.push_back(Item(5, c.status, mac));
        tree.FeedSwitchInfo(items, TGUID::Empty);
        // All items name port 5 of the same device, so they must collapse into exactly one line.
        ASSERT_EQ(tree.Count(), 1);
        EXPECT_EQ(ClientMACs(tree.Line(0)), c.clients);
    }
}

TEST_F(ReportingTest, RouterEntriesPreferTheFirstIPv4ElseTheLastIPv6)
{
    struct Case { const char* name; std::vector<std::string> addresses; std::string expected; };
    // The router list maps MACs to addresses: a client takes the first IPv4 address given for its
    // MAC, and only without any IPv4 one the last IPv6 one; with no entry it keeps 0.0.0.0. The
    // entry for a MAC seen on no port and the one for the zero address are ignored, so the port's
    // zero-address item gains nothing.
    const Case cases[] = {
        {"IPv6, IPv4, IPv4", {"fe80::a", "10.0.0.2", "10.0.0.3"}, "10.0.0.2"},
        {"IPv6 only", {"fe80::a", "fe80::d"}, "fe80::d"},
        {"IPv4 then IPv6", {"10.0.0.9", "fe80::d"}, "10.0.0.9"},
        {"none", {}, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMappingTree tree;
        auto items = Items({});
        items.push_back(Item(1, 1, "00:1A:00:00:00:01"));
        items.push_back(Item(1, 1));
        tree.FeedSwitchInfo(items, TGUID::Empty);
        TRouterInfoList router;
        router.AddIfNotExists(StrToHW("00:1A:00:00:00:09"), TIPAddr("10.9.9.9"));
        for (const auto& a : c.addresses)
            router.AddIfNotExists(StrToHW("00:1A:00:00:00:01"), TIPAddr(a));
        router.AddIfNotExists(THWAddr::Zero, TIPAddr("10.0.0.99"));
        tree.FeedRouterInfo(router);
        const TMappingList& line = tree.Line(0);
        ASSERT_EQ(line.Count(), 2);
        // The zero-address item sorts before the client with a MAC.
        EXPECT_EQ(line[0].ClientHW, THWAddr::Zero);
        EXPECT_TRUE(line[0].ClientIP.GetIsZero());
        EXPECT_EQ(line[1].ClientIP.GetAsString(), c.expected);
    }
}

TEST_F(ReportingTest, LLDPNeighbourGetsItsAddressOnce)
{
    auto facts = std::make_shared<TPortFacts>();
    facts->LLDP.Add("sw2 Gi0/1");
    // NeighborHW ties the LLDP neighbour to the router entries, so its address can be added to the
    // LLDP text.
    facts->LLDP.NeighborHW = StrToHW("00:1A:00:00:00:77");
    TMappingTree tree;
    auto items = Items({});
    items.push_back(Item(3, 1, "00:1A:00:00:00:77", facts));
    tree.FeedSwitchInfo(items, TGUID::Empty);
    TRouterInfoList router;
    router.AddIfNotExists(StrToHW("00:1A:00:00:00:77"), TIPAddr("fe80::77"));
    router.AddIfNotExists(StrToHW("00:1A:00:00:00:77"), TIPAddr("192.168.0.77"));
    tree.FeedRouterInfo(router);
    // Fed twice, yet the LLDP text names fe80::77 only once, and the client with the same MAC
    // still takes the IPv4 address by the first-IPv4 rule.
    tree.FeedRouterInfo(router);
    EXPECT_EQ(tree.Line(0).GetLLDPAsString(), "sw2 Gi0/1 fe80::77");
    EXPECT_EQ(tree.Line(0)[0].ClientIP.GetAsString(), "192.168.0.77");
}

TEST_F(ReportingTest, SecondFeedMergesAndFactlessItemsWipeNothing)
{
    // A second feed for the same port merges instead of replacing. The description takes the new
    // text; VLANs merge by number, the later name winning (20 becomes VOICE) and new numbers added
    // (40); duplex, trunk VLANs, LLDP and CDP, which the second facts leave empty, keep their
    // first values. Items without facts and the empty facts of the zero-address item wipe nothing,
    // and that item adds a zero-address client beside the others.
    auto facts = std::make_shared<TPortFacts>();
    facts->Duplex = 3;
    facts->VLANs = {{1, "default"}, {20, "voice"}};
    facts->TrunkVLANs = {{30, "data"}};
    facts->LLDP.Add("lldp line");
    facts->CDP.Add("cdp line");
    TMappingTree tree;
    auto first = Items({});
    first.push_back(Item(4, 1, "00:00:00:00:00:02", facts));
    first.push_back(Item(4, 1, "00:00:00:00:00:01", facts));
    first.push_back(Item(4, 1, "00:00:00:00:00:03"));   // from a per-VLAN bridge walk: no facts
    tree.FeedSwitchInfo(first, TGUID::Empty);

    auto second = Items({});
    auto other = std::make_shared<TPortFacts>();
    other->VLANs = {{20, "VOICE"}, {40, "guest"}};
    second.push_back(Item(4, 1, "00:00:00:00:00:01", other));
    second.back()->IfDescr = "renamed";
    second.push_back(Item(4, 1, "00:00:00:00:00:00", std::make_shared<TPortFacts>()));
    second.back()->IfDescr = "renamed";
    tree.FeedSwitchInfo(second, TGUID::Empty);

    ASSERT_EQ(tree.Count(), 1);
    const TMappingList& line = tree.Line(0);
    EXPECT_EQ(line.IfDescr, "renamed");
    EXPECT_EQ(line.Duplex, 3);
    EXPECT_EQ(line.GetVLANsAsString(), "1 [default], 20 [VOICE], 40 [guest]");
    EXPECT_EQ(line.GetTrunkVLANsAsString(), "30 [data]");
    EXPECT_EQ(line.GetLLDPAsString(), "lldp line");
    EXPECT_EQ(line.GetCDPAsString(), "cdp line");
    EXPECT_EQ(ClientMACs(line), (std::vector<std::string>{"00:00:00:00:00:00", "00:00:00:00:00:01",
                                                           "00:00:00:00:00:02", "00:00:00:00:00:03"}));
}

TEST_F(ReportingTest, CountsItemsAndClear)
{
    TMappingTree tree;
    auto items = Items({});
    items.push_back(Item(1, 1, "00:00:00:00:00:01"));
    items.push_back(Item(1, 1, "00:00:00:00:00:02"));
    items.push_back(Item(1, 1, "00:00:00:00:00:03"));
    items.push_back(Item(2, 2));
    items.push_back(Item(3, 2, "00:00:00:00:00:04"));
    tree.FeedSwitchInfo(items, TGUID::Empty);
    // GetOperStatusCount counts lines, not items: port 1 is up with three clients and counts once,
    // ports 2 and 3 are down and count two.
    EXPECT_EQ(tree.GetOperStatusCount(1), 1);
    EXPECT_EQ(tree.GetOperStatusCount(2), 2);
    std::vector<std::string> seen;
    // GetItems runs the action, with the item's line key, for each item the filter passes, here
    // the three with a MAC; HWToStr without a separator gives bare hex digits.
    tree.GetItems([](const TMappingItem& item) { return item.ClientHW != THWAddr::Zero; },
                  [&](const TLineInfo& line, TMappingItem& item) {
                      seen.push_back(std::to_string(line.IfIndex) + "/" + HWToStr(item.ClientHW));
                  });
    EXPECT_EQ(seen, (std::vector<std::string>{"1/000000000001", "1/000000000002", "1/000000000003"}));
    // Clear empties the lines and with them the status counts.
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.GetOperStatusCount(1), 0);
}

// ---- Cell texts ----

TEST_F(ReportingTest, PortCellTexts)
{
    struct Case { const char* name; std::function<void(TMappingList&)> set; int column; std::string text; };
    // Each case sets one field of a one-item line and reads its cell. Status names cover 1 to 7
    // and other values show as numbers; speed is whole megabits below 1e9 and whole gigabits from
    // there, so 999999999 gives 999M and 2.5e9 gives 2G; duplex shows only on an up port and only
    // for 1 to 3; errors and discards read "in / out"; VLANs sort by number with their name in
    // brackets, even an empty one; LLDP lines join with a space.
    const Case cases[] = {
        {"status 1", [](TMappingList& l) { l.IfOperStatus = 1; }, rcStatus, "Up"},
        {"status 5", [](TMappingList& l) { l.IfOperStatus = 5; }, rcStatus, "Dormant"},
        {"status 6", [](TMappingList& l) { l.IfOperStatus = 6; }, rcStatus, "NotPresent"},
        {"status 7", [](TMappingList& l) { l.IfOperStatus = 7; }, rcStatus, "LowerLayerDown"},
        {"status 0", [](TMappingList& l) { l.IfOperStatus = 0; }, rcStatus, "0"},
        {"status 8", [](TMappingList& l) { l.IfOperStatus = 8; }, rcStatus, "8"},
        {"status -1", [](TMappingList& l) { l.IfOperStatus = -1; }, rcStatus, "-1"},
        {"admin 3", [](TMappingList& l) { l.IfAdminStatus = 3; }, rcAdminStatus, "Testing"},
        {"admin 0", [](TMappingList& l) { l.IfAdminStatus = 0; }, rcAdminStatus, "0"},
        {"admin 7", [](TMappingList& l) { l.IfAdminStatus = 7; }, rcAdminStatus, "7"},
        {"speed 0", [](TMappingList& l) { l.IfSpeed = 0; }, rcSpeed, "0M"},
        {"speed 100M", [](TMappingList& l) { l.IfSpeed = 100000000; }, rcSpeed, "100M"},
        {"speed 999M", [](TMappingList& l) { l.IfSpeed = 999999999; }, rcSpeed, "999M"},
        {"speed 1G", [](TMappingList& l) { l.IfSpeed = 1000000000; }, rcSpeed, "1G"},
        {"speed 2.5G", [](TMappingList& l) { l.IfSpeed = 2500000000; }, rcSpeed, "2G"},
        {"speed 10G", [](TMappingList& l) { l.IfSpeed = 10000000000; }, rcSpeed, "10G"},
        {"duplex down full", [](TMappingList& l) { l.IfOperStatus = 2; l.Duplex = 3; }, rcDuplex, ""},
        {"duplex up 0", [](TMappingList& l) { l.IfOperStatus = 1; l.Duplex = 0; }, rcDuplex, ""},
        {"duplex up 1", [](TMappingList& l) { l.IfOperStatus = 1; l.Duplex = 1; }, rcDuplex, "Unknown"},
        {"duplex up 2", [](TMappingList& l) { l.IfOperStatus = 1; l.Duplex = 2; }, rcDuplex, "Half"},
        {"duplex up 3", [](TMappingList& l) { l.IfOperStatus = 1; l.Duplex = 3; }, rcDuplex, "Full"},
        {"duplex up 4", [](TMappingList& l) { l.IfOperStatus = 1; l.Duplex = 4; }, rcDuplex, ""},
        {"errors", [](TMappingList& l) { l.InErrors = 4294967295u; l.OutErrors = 0; }, rcErrors, "4294967295 / 0"},
        {"discards", [](TMappingList& l) { l.InDiscards = 3; l.OutDiscards = 12; }, rcDiscards, "3 / 12"},
        {"VLANs", [](TMappingList& l) { l.VLANs = {{20, "voice"}, {1, "default"}}; }, rcVLAN, "1 [default], 20 [voice]"},
        {"VLAN without name", [](TMappingList& l) { l.VLANs = {{5, ""}}; }, rcVLAN, "5 []"},
        {"no VLANs", [](TMappingList&) {}, rcVLAN, ""},
        {"trunk", [](TMappingList& l) { l.TrunkVLANs = {{10, "data"}, {1, "default"}}; }, rcTrunkVLAN,
         "1 [default], 10 [data]"},
        {"LLDP", [](TMappingList& l) { l.LLDP.Add("a"); l.LLDP.Add("b"); }, rcLLDP, "a b"},
        {"CDP", [](TMappingList& l) { l.CDP.Add("Router/Switch/IGMP"); }, rcCDP, "Router/Switch/IGMP"},
        {"alias", [](TMappingList& l) { l.IfAlias = "uplink to core"; }, rcPortAlias, "uplink to core"},
        {"name", [](TMappingList& l) { l.IfDescr = "Gi1/0/1"; }, rcPortName, "Gi1/0/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMappingTree tree;
        auto list = std::make_unique<TMappingList>();
        c.set(*list);
        list->Add(std::make_unique<TMappingItem>());
        // The list needs one item so that row 0 exists; Port ID comes from the line key, not from
        // the list, hence 10101 in every case.
        tree.Add(TLineInfo::Create(TGUID::Empty, 10101), std::move(list));
        EXPECT_EQ(tree.GetColumnValue(0, 0, c.column), c.text);
        EXPECT_EQ(tree.GetColumnValue(0, 0, rcPortID), "10101");
    }
}

TEST_F(ReportingTest, ClientCellTextsAndMACFormats)
{
    TMappingTree tree;
    auto list = std::make_unique<TMappingList>();
    // Item 0 has the zero address: its MAC, IP and vendor cells stay empty while its host name
    // still shows.
    auto& zero = list->Add(std::make_unique<TMappingItem>());
    zero.HostName = "ghost";
    auto& client = list->Add(std::make_unique<TMappingItem>());
    client.ClientHW = StrToHW("00:00:0A:3C:4D:5E");
    client.ClientIP = TIPAddr("10.0.0.5");
    client.HostName = "pc-1";
    tree.Add(TLineInfo::Create(TGUID::Empty, 1), std::move(list));

    EXPECT_EQ(tree.GetColumnValue(0, 0, rcClientMAC), "");
    EXPECT_EQ(tree.GetColumnValue(0, 0, rcClientIP), "");
    EXPECT_EQ(tree.GetColumnValue(0, 0, rcClientVendor), "");
    EXPECT_EQ(tree.GetColumnValue(0, 0, rcClientHostName), "ghost");
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientIP), "10.0.0.5");
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientHostName), "pc-1");
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientVendor), "OMRON TATEISI ELECTRONICS CO.");

    // MACFormat 0 joins the bytes with dashes, 1 with colons, 2 with nothing; the zero address
    // gives "" in every form, and 3 is no known format, so it asserts.
    const std::pair<std::uint8_t, std::string> formats[] = {
        {0, "00-00-0A-3C-4D-5E"}, {1, "00:00:0A:3C:4D:5E"}, {2, "00000A3C4D5E"}};
    for (const auto& [format, text] : formats) {
        SCOPED_TRACE(format);
        MACFormat = format;
        EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientMAC), text);
        EXPECT_EQ(HWToFmtStr(THWAddr::Zero), "");
    }
    MACFormat = 3;
    EXPECT_THROW(tree.GetColumnValue(0, 1, rcClientMAC), EAssertionFailed);
    MACFormat = 0;

    // Row 2 lies past the two items: a client column indexes the list and throws, while a port
    // column on any row after the first is empty without touching an item, FullRow being off.
    EXPECT_THROW(tree.GetColumnValue(0, 2, rcClientMAC), std::out_of_range);
    EXPECT_EQ(tree.GetColumnValue(0, 2, rcPortID), "");
    // Both -1 and rcColumnCount lie outside the column range; the assertion's message names the
    // unit that raised it.
    for (int column : {-1, static_cast<int>(rcColumnCount)}) {
        try {
            tree.GetColumnValue(0, 0, column);
            ADD_FAILURE() << column;
        } catch (const EAssertionFailed& e) {
            EXPECT_NE(std::string(e.what()).find("Common.Reporting"), std::string::npos);
        }
    }

    // Comments apply only with a device key handler. The MAC key is the bare upper-case form,
    // whatever MACFormat shows; the zero address has key 000000000000, so its empty MAC cell still
    // takes " [nobody]"; a port name's key is "ifIndex@device", here 1@sw1, so the empty port name
    // becomes " [uplink]".
    CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("sw1"); };
    CommentList().Add("00000A3C4D5E=printer");
    CommentList().Add("10.0.0.5=lab");
    CommentList().Add("000000000000=nobody");
    CommentList().Add("1@sw1=uplink");
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientMAC), "00-00-0A-3C-4D-5E [printer]");
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientIP), "10.0.0.5 [lab]");
    EXPECT_EQ(tree.GetColumnValue(0, 0, rcClientMAC), " [nobody]");
    EXPECT_EQ(tree.GetColumnValue(0, 0, rcPortName), " [uplink]");
}

TEST_F(ReportingTest, FullRowRepeatsPortColumns)
{
    TMappingTree tree;
    auto items = Items({});
    items.push_back(Item(7, 1, "00:00:00:00:00:01"));
    items.push_back(Item(7, 1, "00:00:00:00:00:02"));
    tree.FeedSwitchInfo(items, TGUID::Empty);
    for (bool full : {false, true}) {
        tree.FullRow = full;
        for (int column = 0; column < rcColumnCount; ++column) {
            SCOPED_TRACE(std::to_string(full) + " " + ColumnTitles[static_cast<std::size_t>(column)]);
            const bool client = column >= rcClientMAC && column <= rcClientVendor;
            const std::string first = tree.GetColumnValue(0, 0, column);
            const std::string second = tree.GetColumnValue(0, 1, column);
            if (full && !client) {
                EXPECT_EQ(second, first);
            } else if (!client) {
                EXPECT_EQ(second, "");
            }
        }
    }
    EXPECT_EQ(tree.GetColumnValue(0, 1, rcClientMAC), "00-00-00-00-00-02");
}

// Records what a producer sends to a writer, one text per call.
class TRecordingWriter : public IReportWriter
{
public:
    // One entry per call, in order, prefixed so that strings, 32-bit and 64-bit numbers can be
    // told apart in the expected lists.
    std::vector<std::string> Calls;
    void WriteHeader() override { Calls.push_back("header"); }
    void WriteFooter() override { Calls.push_back("footer"); }
    void NewGroup(const std::string& caption) override { Calls.push_back("group " + caption); }
    void EndGroup() override { Calls.push_back("endgroup"); }
    void AddHeadings(const std::vector<std::string>& strings) override
    {
        std::string text = "headings";
        for (const auto& s : strings)
            text += "|" + s;
        Calls.push_back(text);
    }
    void NewRow() override { Calls.push_back("row"); }
    void EndRow() override { Calls.push_back("endrow"); }
    using IReportWriter::AddValue;
    void AddValue(const std::string& value) override { Calls.push_back("s:" + value); }
    void AddValue(TDate) override { Calls.push_back("date"); }
    void AddValue(std::int32_t value) override { Calls.push_back("i:" + std::to_string(value)); }
    void AddValue(std::int64_t value) override { Calls.push_back("n:" + std::to_string(value)); }
    void NewTotal() override { Calls.push_back("total"); }
    void EndTotal() override { Calls.push_back("endtotal"); }
};

TEST_F(ReportingTest, WriteTreeSelectsOrdersAndTypesColumns)
{
    TMappingTree tree;
    tree.Caption = "cap";
    auto list = std::make_unique<TMappingList>();
    list->IfDescr = "x10";
    list->IfAlias = "007";
    auto& client = list->Add(std::make_unique<TMappingItem>());
    client.ClientHW = StrToHW("00:11:22:33:44:55");
    client.HostName = "12345";
    tree.Add(TLineInfo::Create(TGUID::Empty, 10101), std::move(list));
    MACFormat = 2;

    TRecordingWriter writer;
    // The callback returns whether a column is written and may move it; a column it leaves in
    // place sorts by its index in ColumnTitles. With the MAC at 0, Port name at its 1, Port ID
    // moved to 5, host name at 7 and alias at 14, the headings come out in exactly that order.
    tree.OnGetColumnPosition = [](const std::string& title, int& position) {
        if (title == "Port ID")
            position = 5;
        else if (title == "Client MAC address")
            position = 0;
        else
            return title == "Port name" || title == "Client host name" || title == "Port alias";
        return true;
    };
    tree.WriteTree(writer);
    // Port ID goes out as a 64-bit number and so does the all-digit host name "12345", while
    // "x10", "007" and the MAC text go out as strings.
    EXPECT_EQ(writer.Calls, (std::vector<std::string>{
                                "group cap", "headings|Client MAC address|Port name|Port ID|Client host name|Port alias",
                                "row", "s:001122334455", "s:x10", "n:10101", "n:12345", "s:007", "endrow", "endgroup"}));

    TRecordingWriter all;
    tree.OnGetColumnPosition = [](const std::string&, int&) { return true; };
    tree.Caption.clear();
    tree.WriteTree(all);
    std::string headings = "headings";
    for (const auto& t : ColumnTitles)
        headings += "|" + t;
    ASSERT_GE(all.Calls.size(), 2u);
    EXPECT_EQ(all.Calls[1], headings);

    TRecordingWriter clash;
    tree.OnGetColumnPosition = [](const std::string&, int& position) {
        position = 1;
        return true;
    };
    // Every column at position 1 clashes and raises EListError after the group was opened; the
    // recorded "endgroup" shows the group is still closed on the way out.
    EXPECT_THROW(tree.WriteTree(clash), EListError);
    EXPECT_EQ(clash.Calls, (std::vector<std::string>{"group ", "endgroup"}));

    TRecordingWriter none;
    tree.OnGetColumnPosition = nullptr;
    // Without a callback WriteTree asserts before it sends anything to the writer.
    EXPECT_THROW(tree.WriteTree(none), EAssertionFailed);
    EXPECT_TRUE(none.Calls.empty());

    TMappingTree empty;
    TRecordingWriter headingsOnly;
    empty.OnGetColumnPosition = [](const std::string& title, int&) { return title == "Port ID"; };
    // An empty tree still gets its group and headings, only no rows.
    empty.WriteTree(headingsOnly);
    EXPECT_EQ(headingsOnly.Calls, (std::vector<std::string>{"group ", "headings|Port ID", "endgroup"}));
}

// ---- Files ----

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary and truncating, so the file holds exactly the given bytes, whatever was there before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Standard output of a command, and its exit status.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    TestSupport::TChildResult run = TestSupport::RunShell(command);
    return {std::move(run.Out), run.ExitCode};
}

// Rows joined by RS, cells by US, as the Python readers below print them.
std::string Rows(const std::vector<std::vector<std::string>>& rows)
{
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += '\x1f';
            text += row[i];
        }
        text += '\x1e';
    }
    return text;
}

// Saves tree as CSV to path in a child that runs as uid with the group gid and the
// supplementary groups given: "" when it saved, else the error's text. first, when
// given, runs in the child before anything else; its text, when not empty, ends the
// child with it.
std::string SaveCSVAsMember(const TMappingTree& tree, const std::string& path, uid_t uid, gid_t gid,
                            const std::vector<gid_t>& groups, TPipeWait pipeWait = pwWaitForReader,
                            const std::function<std::string()>& first = {})
{
    // ends[0] is read by the parent, ends[1] written by the child.
    int ends[2];
    if (::pipe(ends) != 0)
        return std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        // first runs before any change of identity, with the test's own rights, so that it can
        // unshare and mount.
        std::string message = first ? first() : std::string();
        if (message.empty()) {
            message = "cannot become the user";
            // Supplementary groups and group come first: once setuid leaves root, the child may no
            // longer change either.
            if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
                try {
                    tree.SaveToCSV(path, pipeWait);
                    message.clear();
                } catch (const std::exception& e) {
                    message = e.what();
                }
            }
        }
        // _exit skips the destructors and exit handlers that the forked copy inherited from the
        // test process, so no state of the parent is flushed or torn down twice.
        [[maybe_unused]] const ssize_t written = ::write(ends[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string message = pid < 0 ? "cannot fork" : "";
    char buffer[1024];
    // Reads until end of file, which comes when the child exits and its write end closes.
    for (ssize_t n; pid > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    // A child that a signal ended (one that hung, see HideProc) said nothing, which
    // must not pass for a save.
    if (int status = 0; pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status))
        message += "ended by signal " + std::to_string(WTERMSIG(status));
    return message;
}

// Saves tree as CSV to path in a child that runs as uid, with the group of that
// number: "" when it saved, else the error's text.
std::string SaveCSVAs(const TMappingTree& tree, const std::string& path, uid_t uid)
{
    // The group ID equals the user ID, with no supplementary groups.
    return SaveCSVAsMember(tree, path, uid, uid, {});
}

// For a child (SaveCSVAsMember's first): a mount namespace of its own in which /proc
// is not mounted, as in a chroot or a container without it, and an alarm that ends a
// save that hangs. "" when so, else why not.
std::string HideProc()
{
    // Making every mount private first keeps the unmount and mount below from spreading back to
    // the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    // A lazy detach takes /proc away; should it stay visible, a 4 KB tmpfs is mounted over it, and
    // the check that follows tells whether either worked.
    if (::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self/fd", F_OK) == 0)
        ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k");
    if (::access("/proc/self/fd", F_OK) == 0)
        return "/proc stays";
    ::alarm(20);
    return {};
}

// What comes through the reading end of a pipe that was opened without waiting for
// a writer, until the writer closes or nothing comes for five seconds.
std::string DrainPipe(int handle)
{
    std::string received;
    pollfd ready{handle, POLLIN, 0};
    // A failed open (-1) returns nothing. EAGAIN means no data yet with a writer still open, so
    // polling goes on; end of file or any other error ends the loop.
    while (handle >= 0 && ::poll(&ready, 1, 5000) > 0) {
        char buffer[65536];
        const ssize_t n = ::read(handle, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    if (handle >= 0)
        ::close(handle);
    return received;
}

// The process's umask for the object's lifetime.
class TUmask
{
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit TUmask(mode_t mask) : FSaved(::umask(mask)) {}
    ~TUmask() { ::umask(FSaved); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t FSaved;
};

class ReportFilesTest : public ReportingTest
{
protected:
    void SetUp() override
    {
        // A fresh folder per test, removed in TearDown before the globals are reset.
        FTemp = std::make_unique<TestSupport::TTempDir>("veltrane-reporting-");
        FDir = FTemp->Path();
        CSVDelimiter = u';';
    }
    void TearDown() override
    {
        FTemp.reset();
        CSVDelimiter = 0;
        CSVEncoding = 0;
        // The base class then clears MACFormat and the shared comment list.
        ReportingTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    // Gives path (a link itself, not what it leads to) owner and group, and a file or
    // folder mode too.
    static void Put(const std::filesystem::path& path, uid_t uid, gid_t gid, mode_t mode)
    {
        ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
        // chmod would act on a link's target, so a link gets only its owner and group.
        if (!std::filesystem::is_symlink(path)) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
        }
    }

    // For saves by members of a group: tree filled, the test's folder open to them,
    // and a private folder "alice" of the member uid alice. What a save of the tree
    // writes.
    std::string ReadyForMembers(TMappingTree& tree, uid_t alice)
    {
        FillSmall(tree);
        tree.SaveToCSV(Path("expected.csv"));
        // The test's folder is opened to others so that the children, once no longer root, can
        // reach what is inside it.
        EXPECT_EQ(::chmod(FDir.c_str(), 0755), 0);
        std::filesystem::create_directory(Path("alice"));
        // A private folder of uid alice, where the saver's files that another member's link may
        // lead to are kept.
        Put(Path("alice"), alice, alice, 0700);
        return ReadFile(Path("expected.csv"));
    }

    // Two ports: one up with two clients (one of them known to the router), one down.
    static void FillSmall(TMappingTree& tree)
    {
        auto facts = std::make_shared<TPortFacts>();
        facts->Duplex = 3;
        facts->VLANs = {{1, "default"}, {20, "voice"}};
        facts->LLDP.Add("sw2 Gi0/1");
        auto items = Items({});
        items.push_back(Item(1, 1, "00:1A:2B:3C:4D:5E", facts));
        items.push_back(Item(1, 1, "00:00:0A:00:00:01", facts));
        for (auto& item : items) {
            item->IfDescr = "Gi1/0/1";
            // The alias holds the CSV delimiter, so it must come out quoted.
            item->IfAlias = "uplink; core";
        }
        items.push_back(Item(2, 2, "00:1A:2B:3C:4D:5F"));
        items.back()->IfDescr = "Gi1/0/2";
        items.back()->IfSpeed = 100000000;
        // The largest 32-bit count: shown unsigned in the CSV and HTML cells, and written as -1 in
        // the XML.
        items.back()->InErrors = 4294967295u;
        tree.FeedSwitchInfo(items, TGUID::Empty);
        TRouterInfoList router;
        router.AddIfNotExists(StrToHW("00:1A:2B:3C:4D:5E"), TIPAddr("10.0.0.5"));
        tree.FeedRouterInfo(router);
        // Ampersand, quotes and angle brackets in a device text, to check each format's escaping.
        tree.Line(0)[0].HostName = "R&D \"lab\" <1>";
        tree.Line(0)[1].HostName = "pc-1";
        // Every column, at its default place.
        tree.OnGetColumnPosition = [](const std::string&, int&) { return true; };
    }

    std::unique_ptr<TestSupport::TTempDir> FTemp;
    std::filesystem::path FDir;
};

TEST_F(ReportFilesTest, CSVFileBytesAndPythonReadsTheSameCells)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("map.csv"));
    // The caption line is empty, headings are always quoted, and values are quoted only for the
    // delimiter, a space or a quote, so Gi1/0/1 stays bare and the quotes of "R&D "lab" <1>" are
    // doubled. The second client's row leaves every port column empty, and the down port shows no
    // duplex.
    const std::string expected =
        "\xEF\xBB\xBF\n"
        "\"Port ID\";\"Port name\";\"Status\";\"Speed\";\"Duplex\";\"Client MAC address\";\"Client IP address\";"
        "\"Client host name\";\"Client HW vendor\";\"Errors\";\"Discards\";\"VLAN\";\"LLDP\";\"CDP\";\"Port alias\";"
        "\"Admin status\";\"Trunk VLAN\"\n"
        "1;Gi1/0/1;Up;1G;Full;00-00-0A-00-00-01;;\"R&D \"\"lab\"\" <1>\";\"OMRON TATEISI ELECTRONICS CO.\";\"0 / 0\";"
        "\"0 / 0\";\"1 [default], 20 [voice]\";\"sw2 Gi0/1\";;\"uplink; core\";Up;\n"
        ";;;;;00-1A-2B-3C-4D-5E;10.0.0.5;pc-1;\"Ayecom Technology Co., Ltd.\";;;;;;;;\n"
        "2;Gi1/0/2;Down;100M;;;;;;\"4294967295 / 0\";\"0 / 0\";;;;;Up;\n";
    EXPECT_EQ(ReadFile(Path("map.csv")), expected);

    // utf-8-sig drops the byte order mark and newline='' keeps a quoted line break inside its
    // cell; cells are joined by US and rows ended by RS to match Rows().
    const auto [rows, status] = RunCommand(
        "python3 -c \"import csv,sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    for row in csv.reader(f, delimiter=';'):\n"
        "        sys.stdout.write(chr(31).join(row) + chr(30))\" " + Path("map.csv"));
    ASSERT_EQ(status, 0);
    std::vector<std::string> headings(ColumnTitles.begin(), ColumnTitles.end());
    // csv.reader yields an empty row for the empty caption line.
    EXPECT_EQ(rows, Rows({{},
                          headings,
                          {"1", "Gi1/0/1", "Up", "1G", "Full", "00-00-0A-00-00-01", "", "R&D \"lab\" <1>",
                           "OMRON TATEISI ELECTRONICS CO.", "0 / 0", "0 / 0", "1 [default], 20 [voice]", "sw2 Gi0/1",
                           "", "uplink; core", "Up", ""},
                          {"", "", "", "", "", "00-1A-2B-3C-4D-5E", "10.0.0.5", "pc-1", "Ayecom Technology Co., Ltd.",
                           "", "", "", "", "", "", "", ""},
                          {"2", "Gi1/0/2", "Down", "100M", "", "", "", "", "", "4294967295 / 0", "0 / 0", "", "", "",
                           "", "Up", ""}}));
}

TEST_F(ReportFilesTest, CSVDeviceTextsCannotShiftColumns)
{
    TMappingTree tree;
    FillSmall(tree);
    // A host name that closes its quotes, holds delimiters and ends a line, and a port name with
    // the delimiter: the reader must still see five rows of 17 cells, that host name whole in
    // column 7 of the second client's row, and "a;b" as the second port's name.
    tree.Line(0)[1].HostName = "evil\";x;\"\r\ny";
    tree.Line(1).IfDescr = "a;b";
    tree.SaveToCSV(Path("evil.csv"));
    const auto [rows, status] = RunCommand(
        "python3 -c \"import csv,sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    rows = list(csv.reader(f, delimiter=';'))\n"
        "print(len(rows), [len(r) for r in rows[1:]], rows[3][7] == 'evil\\\";x;\\\"\\r\\ny', rows[4][1])\" " +
        Path("evil.csv"));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rows, "5 [17, 17, 17, 17] True a;b\n");
}

TEST_F(ReportFilesTest, CSVTextThatASpreadsheetWouldCalculateIsMarkedAsText)
{
    struct Case { std::string text; std::string read; };
    // A text that starts with =, +, -, @, a tab or a CR gets a leading apostrophe, so that a
    // spreadsheet takes it as text. An '=' inside a text, a leading apostrophe already there and
    // the empty text are left alone; the caption is marked the same way, and a number added as
    // int64 keeps its minus sign unmarked.
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "'\r=1"},
        {"- uplink", "'- uplink"},
        {"a=b", "a=b"},
        {"'already", "'already"},
        {"", ""},
    };
    {
        std::ofstream out(Path("lead.csv"), std::ios::binary);
        TCSVReportWriter writer(out);
        writer.NewGroup("=caption");
        writer.AddHeadings({"cell"});
        for (const Case& c : cases) {
            writer.NewRow();
            writer.AddValue(c.text);
            writer.EndRow();
        }
        writer.NewRow();
        writer.AddValue(std::int64_t{-5});   // a number stays a number
        writer.EndRow();
    }
    const auto [rows, status] = RunCommand(
        "python3 -c \"import csv,sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    for row in csv.reader(f, delimiter=';'):\n"
        "        sys.stdout.write(chr(31).join(row) + chr(30))\" " + Path("lead.csv"));
    ASSERT_EQ(status, 0);
    std::vector<std::vector<std::string>> expected = {{"'=caption"}, {"cell"}};
    for (const Case& c : cases)
        expected.push_back({c.read});
    expected.push_back({"-5"});
    EXPECT_EQ(rows, Rows(expected));
}

TEST_F(ReportFilesTest, HTMLPageAndPythonParserReadsTheSameCells)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.Caption = "Switch <sw1>";
    // Only three columns, in their default order whatever order the callback names them: Port ID,
    // Duplex, then host name.
    tree.OnGetColumnPosition = [](const std::string& title, int&) {
        return title == "Port ID" || title == "Client host name" || title == "Duplex";
    };
    tree.SaveToHTML(Path("map.html"));
    const std::string page = ReadFile(Path("map.html"));
    std::string expected = "\xEF\xBB\xBF<!DOCTYPE html>\n<html>\n <head>\n  <meta charset=\"UTF-8\">\n  <title>\n"
                           "   Veltrane\n  </title>\n  <style type=\"text/css\">\n"
                           "   th { background-color: gold; }\ntd { background-color: lightyellow; padding: 10px; }\n"
                           ".sum {font-weight: bold; }\ntable { border-spacing: 2px; }\n  </style>\n </head>\n"
                           " <body>\n  <table>\n   <caption>\n    Switch &lt;sw1&gt;\n   </caption>\n   <tr>\n";
    for (const char* h : {"Port ID", "Duplex", "Client host name"})
        expected += std::string("    <th>\n     ") + h + "\n    </th>\n";
    expected += "   </tr>\n";
    // Empty cells come out as &nbsp;, and the host name with its markup escaped.
    const std::vector<std::vector<std::string>> cells = {
        {"1", "Full", "R&amp;D &quot;lab&quot; &lt;1&gt;"}, {"&nbsp;", "&nbsp;", "pc-1"}, {"2", "&nbsp;", "&nbsp;"}};
    for (const auto& row : cells) {
        expected += "   <tr>\n";
        for (const auto& cell : row)
            expected += "    <td>\n     " + cell + "\n    </td>\n";
        expected += "   </tr>\n";
    }
    expected += "  </table>\n </body>\n</html>\n";
    EXPECT_EQ(page, expected);

    // The parser collects the title, the caption as a one-cell row, and every th and td text
    // stripped of the writer's indentation. Entities come back decoded, and &nbsp; becomes a
    // non-breaking space that strip removes, so empty cells read as "".
    const auto [rows, status] = RunCommand(
        "python3 -c \"import html.parser,sys\n"
        "class P(html.parser.HTMLParser):\n"
        "    rows=[]; cell=None; title=''; intitle=False\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag == 'tr': self.rows.append([])\n"
        "        if tag in ('td', 'th', 'caption'): self.cell = ''\n"
        "        self.intitle = tag == 'title'\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag in ('td', 'th'): self.rows[-1].append(self.cell.strip())\n"
        "        if tag == 'caption': self.rows.append([self.cell.strip()])\n"
        "        if tag in ('td', 'th', 'caption'): self.cell = None\n"
        "        self.intitle = False\n"
        "    def handle_data(self, data):\n"
        "        if self.cell is not None: self.cell += data\n"
        "        if self.intitle: self.title += data.strip()\n"
        "p = P()\n"
        "p.feed(open(sys.argv[1], encoding='utf-8-sig').read())\n"
        "p.close()\n"
        "sys.stdout.write(p.title + chr(30))\n"
        "for row in p.rows: sys.stdout.write(chr(31).join(row) + chr(30))\" " + Path("map.html"));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rows, "Veltrane\x1e" + Rows({{"Switch <sw1>"},
                                           {"Port ID", "Duplex", "Client host name"},
                                           {"1", "Full", "R&D \"lab\" <1>"},
                                           {"", "", "pc-1"},
                                           {"2", "", ""}}));
}

TEST_F(ReportFilesTest, UncreatableFilesRaise)
{
    TMappingTree tree;
    FillSmall(tree);
    // A missing folder on the way fails the create in every format, and no part of the path is
    // made.
    const std::string missing = Path("no/such/dir/map");
    EXPECT_THROW(tree.SaveToCSV(missing + ".csv"), EFCreateError);
    EXPECT_THROW(tree.SaveToHTML(missing + ".html"), EFCreateError);
    EXPECT_THROW(tree.SaveToXML(missing + ".xml"), EFCreateError);
    EXPECT_FALSE(std::filesystem::exists(Path("no")));

    // A path that ends in "/" names a folder, as the system reads it: the save is
    // refused and nothing is written at the name without the slash.
    WriteFile(Path("kept.csv"), "earlier");
    std::filesystem::create_directory(Path("folder.csv"));
    struct Case { std::string path; std::string reason; };
    // The reason is the system's own text for each case: the name does not exist, it is a file, or
    // it is a folder.
    const Case cases[] = {
        {Path("r.csv") + "/", "No such file or directory"},
        {Path("kept.csv") + "/", "Not a directory"},
        {Path("folder.csv") + "/", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            tree.SaveToCSV(c.path);
            ADD_FAILURE() << "saved";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot ", 0), 0u) << e.what();
            EXPECT_TRUE(std::string(e.what()).ends_with("\"" + c.path + "\". " + c.reason)) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("r.csv")));
    EXPECT_EQ(ReadFile(Path("kept.csv")), "earlier");
    EXPECT_TRUE(std::filesystem::is_empty(Path("folder.csv")));

    if (std::filesystem::exists("/dev/full")) {
        // The device takes the open but refuses every write: no save may report success.
        EXPECT_THROW(tree.SaveToCSV("/dev/full"), EWriteError);
        EXPECT_THROW(tree.SaveToHTML("/dev/full"), EWriteError);
        EXPECT_THROW(tree.SaveToXML("/dev/full"), EWriteError);
    }
}

TEST_F(ReportFilesTest, AFailedSaveKeepsTheEarlierReportAndSaysWhy)
{
    TMappingTree tree;
    FillSmall(tree);
    const std::filesystem::path dir = Path("reports");
    std::filesystem::create_directories(dir);
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // A save that fails half-way (the column callback is missing) leaves the earlier
    // report and no temporary file.
    const std::string report = (dir / "map.csv").string();
    // The first save makes the report that every failed save below must leave alone.
    tree.SaveToCSV(report);
    const std::string earlier = ReadFile(report);
    TMappingTree broken;
    FillSmall(broken);
    broken.OnGetColumnPosition = nullptr;
    EXPECT_THROW(broken.SaveToCSV(report), EAssertionFailed);
    EXPECT_EQ(ReadFile(report), earlier);
    // An HTML save to the same name fails the same way and leaves the CSV bytes in place.
    EXPECT_THROW(broken.SaveToHTML(report), EAssertionFailed);
    EXPECT_EQ(ReadFile(report), earlier);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"map.csv"});

    // A full file system: the cause is named, the earlier report stays whole.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "needs root for a small file system of its own";
    // unshare above moved this process into a mount namespace of its own, so the 64 KB tmpfs
    // mounted below is seen by nothing else on the system.
    const std::filesystem::path tiny = Path("tiny");
    std::filesystem::create_directories(tiny);
    ASSERT_EQ(mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    for (const std::string name : {"map.csv", "map.html", "map.xml"}) {
        SCOPED_TRACE(name);
        const std::string target = (tiny / name).string();
        if (name == "map.csv")
            tree.SaveToCSV(target);
        else if (name == "map.html")
            tree.SaveToHTML(target);
        else
            tree.SaveToXML(target);
        const std::string before = ReadFile(target);
        ASSERT_FALSE(before.empty());
        {
            // Appends 4 KB blocks, flushing each, until a write fails, so the file system has no
            // room left for a new report while the old one is still whole.
            std::ofstream filler(tiny / "filler", std::ios::binary | std::ios::app);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()))
                filler.flush();
        }
        try {
            if (name == "map.csv")
                tree.SaveToCSV(target);
            else if (name == "map.html")
                tree.SaveToHTML(target);
            else
                tree.SaveToXML(target);
            ADD_FAILURE() << "saved into a full file system";
        } catch (const EWriteError& e) {
            // The message names the file and carries the system's text for ENOSPC.
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + target + "\". No space left on device");
        }
        EXPECT_EQ(ReadFile(target), before);
        // Frees the room again for the next format's first save.
        std::filesystem::remove(tiny / "filler");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tiny))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the three reports are left: no temporary file of a failed save remains.
    EXPECT_EQ(names, (std::vector<std::string>{"map.csv", "map.html", "map.xml"}));
    umount(tiny.c_str());
}

TEST_F(ReportFilesTest, SavesGoThroughLinksAndToLongNames)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("plain.csv"));
    const std::string csv = ReadFile(Path("plain.csv"));
    const auto save = [&](const std::string& target) {
        if (target.ends_with(".csv"))
            tree.SaveToCSV(target);
        else if (target.ends_with(".html"))
            tree.SaveToHTML(target);
        else
            tree.SaveToXML(target);
    };

    // A link keeps linking; the file it names gets the report, also when it does
    // not exist yet.
    std::filesystem::create_directory(Path("kept"));
    // kept/old.csv exists but kept/new.html does not, so dangling.html leads to a name that the
    // save must create.
    std::ofstream(Path("kept/old.csv")) << "old";
    std::filesystem::create_symlink("kept/old.csv", Path("link.csv"));
    std::filesystem::create_symlink("kept/new.html", Path("dangling.html"));
    for (const std::string name : {"link.csv", "dangling.html"}) {
        SCOPED_TRACE(name);
        save(Path(name));
        EXPECT_TRUE(std::filesystem::is_symlink(Path(name)));
    }
    EXPECT_EQ(ReadFile(Path("kept/old.csv")), csv);
    EXPECT_NE(ReadFile(Path("kept/new.html")).find("pc-1"), std::string::npos);

    // A link that leads to a pipe (as /dev/stdout does) is written into the pipe.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A link into this process's descriptor table leads to the pipe's write end. The save runs
    // before anything reads, so the report must fit the pipe's buffer; closing the write end then
    // lets the reads stop at end of file.
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(pipeEnds[1]), Path("stdout.csv"));
    tree.SaveToCSV(Path("stdout.csv"));
    ::close(pipeEnds[1]);
    std::string piped;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        piped.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    EXPECT_EQ(piped, csv);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("stdout.csv")));

    // A circle of links: the cause is named and the links stay.
    std::filesystem::create_symlink("loop-b.csv", Path("loop-a.csv"));
    std::filesystem::create_symlink("loop-a.csv", Path("loop-b.csv"));
    try {
        // Two links that lead to each other: opening fails with ELOOP, whose text the message
        // carries.
        tree.SaveToCSV(Path("loop-a.csv"));
        ADD_FAILURE() << "no error raised";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write file \"" + Path("loop-a.csv") + "\". Too many levels of symbolic links");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("loop-a.csv")));

    // Names up to the system's limit save, the second time over the first.
    std::filesystem::create_directory(Path("long"));
    for (const std::string extension : {".csv", ".html", ".xml"}) {
        // 255 bytes is the usual longest single name a Linux file system takes; the second save
        // replaces the first under the same full-length name.
        const std::string target = Path("long/" + std::string(255 - extension.size(), 'r') + extension);
        SCOPED_TRACE(extension);
        save(target);
        save(target);
        EXPECT_FALSE(ReadFile(target).empty());
    }
    // Exactly the three reports: saving twice at a full-length name left no other file behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("long")))
        ++files;
    EXPECT_EQ(files, 3u) << "temporary file left";
}

// A report that a scheduled run replaces stays readable by whom it was kept for:
// the new file takes the old one's owner and group where the saver may give them
// (root both, anyone else a group of their own), and then the old mode.
TEST_F(ReportFilesTest, AReplacedReportKeepsItsOwnerAndGroupWhereTheSaverMayGiveThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other owners need root (chown)";
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    constexpr gid_t Team = 4242;   // the network team's group; the machine need not name it
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("expected.csv"));
    const std::string expected = ReadFile(Path("expected.csv"));
    // The user rows save as nobody, into a folder of theirs.
    ASSERT_EQ(::chmod(FDir.c_str(), 0755), 0);
    std::filesystem::create_directory(Path("users"));
    ASSERT_EQ(::chown(Path("users").c_str(), Nobody, NoGroup), 0);
    std::filesystem::create_directory(Path("linked"));
    // umask can only be read by setting it, so it is set to 0 and put back at once; a new file's
    // mode is 0666 less this mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    struct TOwner { uid_t Uid; gid_t Gid; mode_t Mode; };
    struct Case {
        std::string name;
        std::string file;
        std::optional<TOwner> before;           // none: the file is new
        std::optional<std::vector<gid_t>> user;  // saved as nobody with these further groups; none: as root
        std::string link;                        // saved through root's link to file, when set
        TOwner after;
    };
    // Root may give any owner and group, so its saves keep them, set-ID bits included. Nobody may
    // give only itself and a group it belongs to: over root's report in Team the owner becomes
    // Nobody and Team stays, while over its own report in group 0, not one of its groups, the
    // group becomes its own NoGroup. In every case the old mode comes back.
    const Case cases[] = {
        {"root over a report kept for a group", "team.csv", TOwner{0, Team, 0640}, {}, "", {0, Team, 0640}},
        {"root over another user's report", "theirs.csv", TOwner{Nobody, NoGroup, 0640}, {}, "",
         {Nobody, NoGroup, 0640}},
        {"root over set-ID bits", "setid.csv", TOwner{Nobody, Team, 06750}, {}, "", {Nobody, Team, 06750}},
        {"root through its link", "linked/end.csv", TOwner{Nobody, Team, 0640}, {}, "link.csv",
         {Nobody, Team, 0640}},
        {"root, a new file", "new.csv", {}, {}, "", {0, ::getegid(), 0666 & ~mask}},
        {"a user over their report in one of their groups", "users/own.csv", TOwner{Nobody, Team, 0640},
         std::vector<gid_t>{Team}, "", {Nobody, Team, 0640}},
        {"a user over root's report in one of their groups", "users/shared.csv", TOwner{0, Team, 0660},
         std::vector<gid_t>{Team}, "", {Nobody, Team, 0660}},
        {"a user over their report in a group not theirs", "users/foreign.csv", TOwner{Nobody, 0, 0644},
         std::vector<gid_t>{}, "", {Nobody, NoGroup, 0644}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.file);
        if (c.before) {
            WriteFile(file, "earlier report");
            ASSERT_EQ(::chown(file.c_str(), c.before->Uid, c.before->Gid), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(file.c_str(), c.before->Mode), 0) << std::strerror(errno);
        }
        // Through a link the report must reach the link's target, which is where owner, group and
        // mode are checked below.
        const std::string saved = c.link.empty() ? file : Path(c.link);
        if (!c.link.empty())
            std::filesystem::create_symlink(c.file, saved);
        if (!c.user) {
            tree.SaveToCSV(saved);
        } else {
            const std::vector<gid_t>& groups = *c.user;
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int code = 1;
                // Exit code 1 when the child cannot become Nobody, 2 when the save throws, 0 on
                // success.
                if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(NoGroup) == 0 &&
                    ::setuid(Nobody) == 0) {
                    try {
                        tree.SaveToCSV(saved);
                        code = 0;
                    } catch (...) {
                        code = 2;
                    }
                }
                ::_exit(code);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user's save failed: " << status;
        }
        EXPECT_EQ(ReadFile(file), expected);
        if (!c.link.empty()) {
            EXPECT_TRUE(std::filesystem::is_symlink(saved));
        }
        struct stat info{};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.after.Uid);
        EXPECT_EQ(info.st_gid, c.after.Gid);
        EXPECT_EQ(info.st_mode & 07777, c.after.Mode) << std::oct << (info.st_mode & 07777);
    }
}

// A report that someone else put in a shared sticky folder (/tmp) before the save,
// neither the saver nor the folder's owner, may be there to be filled: it is replaced
// by the saver's own file with the saver's default mode, so its planter can neither
// read nor rewrite what is saved. Everywhere else the replaced file's owner, group
// and mode stay.
TEST_F(ReportFilesTest, AReportPlantedInASharedFolderIsReplacedByTheSaversOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other owners need root (chown)";
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    constexpr gid_t Daemon = 1;
    // With umask 077 the saver's own new file is 0600, which sets it apart from every mode given
    // to the files before the save.
    const TUmask mask(077);
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("expected.csv"));
    const std::string expected = ReadFile(Path("expected.csv"));
    struct TFolder { std::string name; uid_t owner; mode_t mode; };
    // Three folders: root's own, a sticky world-writable one of root's, and a sticky
    // world-writable one owned by Nobody.
    const TFolder folders[] = {{"own", 0, 0755}, {"shared", 0, 01777}, {"theirs-shared", Nobody, 01777}};
    for (const TFolder& f : folders) {
        std::filesystem::create_directory(Path(f.name));
        ASSERT_EQ(::chown(Path(f.name).c_str(), f.owner, f.owner), 0);
        ASSERT_EQ(::chmod(Path(f.name).c_str(), f.mode), 0);
    }

    struct TOwner { uid_t Uid; gid_t Gid; mode_t Mode; };
    struct Case { std::string name; std::string file; TOwner before; TOwner after; };
    // Only a file whose owner is neither the saver, root, nor the folder's owner, in a sticky
    // world-writable folder, is swapped for root's own file: owner 0, root's group, 0600, set-ID
    // bits gone. In root's own folder, in the folder of the file's owner, and for root's own file,
    // owner, group and mode stay.
    const Case cases[] = {
        {"another user's, planted in a shared folder", "shared/p.csv", {Nobody, NoGroup, 0666}, {0, ::getegid(), 0600}},
        {"planted with set-ID bits", "shared/s.csv", {Nobody, NoGroup, 06777}, {0, ::getegid(), 0600}},
        {"root:daemon in root's own folder", "own/d.csv", {0, Daemon, 0640}, {0, Daemon, 0640}},
        {"another user's in root's own folder", "own/n.csv", {Nobody, NoGroup, 0640}, {Nobody, NoGroup, 0640}},
        {"the folder owner's in a shared folder", "theirs-shared/o.csv", {Nobody, NoGroup, 0640},
         {Nobody, NoGroup, 0640}},
        {"the saver's own in a shared folder", "shared/r.csv", {0, Daemon, 0640}, {0, Daemon, 0640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.file);
        WriteFile(file, "earlier report");
        ASSERT_EQ(::chown(file.c_str(), c.before.Uid, c.before.Gid), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(file.c_str(), c.before.Mode), 0) << std::strerror(errno);
        tree.SaveToCSV(file);
        EXPECT_EQ(ReadFile(file), expected);
        struct stat info {};
        // lstat, so a link left at the name would show as a link rather than as its target.
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.after.Uid);
        EXPECT_EQ(info.st_gid, c.after.Gid);
        EXPECT_EQ(info.st_mode & 07777, c.after.Mode) << std::oct << (info.st_mode & 07777);
    }
}

TEST_F(ReportFilesTest, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root (lchown)";
    TMappingTree tree;
    FillSmall(tree);
    const std::filesystem::path shared = Path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(Path("notes.txt")) << "notes";
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    // Whatever the link leads to (a file, a name not yet taken, a pipe, a folder
    // the report would be saved in), nothing is written and the cause is the
    // system's. Their link is refused where it is a folder on the way too, and
    // where the user's own link leads through it.
    std::filesystem::create_directory(Path("private"));
    // The saver's own link into the shared folder, to the name "dir" that the fourth case plants
    // as another user's link; the fifth case saves through both.
    std::filesystem::create_directory_symlink(shared / "dir", Path("mine"));
    struct Case { std::string name; std::string leadsTo; std::string saved; };
    const Case cases[] = {
        {"file.csv", Path("notes.txt"), ""},
        {"new.html", Path("new.html"), ""},
        {"pipe.xml", "/proc/self/fd/" + std::to_string(pipeEnds[1]), ""},
        {"dir", Path("private"), (shared / "dir/out.csv").string()},
        {"dir", "", Path("mine") + "/out.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.saved);
        const std::string planted = (shared / c.name).string();
        if (!c.leadsTo.empty()) {
            std::filesystem::create_symlink(c.leadsTo, planted);
            // The planted link belongs to uid 65534, neither the saver nor the shared folder's
            // owner.
            ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0) << std::strerror(errno);
        }
        const std::string saved = c.saved.empty() ? planted : c.saved;
        try {
            if (saved.ends_with(".csv"))
                tree.SaveToCSV(saved);
            else if (saved.ends_with(".html"))
                tree.SaveToHTML(saved);
            else
                tree.SaveToXML(saved);
            ADD_FAILURE() << "saved through the link";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + saved + "\". Permission denied");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
    }
    ::close(pipeEnds[1]);
    char buffer[64];
    // With every write end closed, a read of 0 shows that nothing reached the pipe.
    EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 0);
    ::close(pipeEnds[0]);
    EXPECT_EQ(ReadFile(Path("notes.txt")), "notes");
    std::vector<std::string> names;
    for (const auto& folder : {FDir, shared, FDir / "private"})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only what the test itself made is there: no report and no temporary file in any of the three
    // folders.
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "file.csv", "mine", "new.html", "notes.txt", "pipe.xml",
                                               "private", "shared"}));
}

// What is written is what was checked: a name that another user swaps for a link
// between the save's look at it and its open leaves the link's target alone.
TEST_F(ReportFilesTest, ANameSwappedForALinkBeforeTheOpenLeavesTheLinksTargetAlone)
{
    TMappingTree tree;
    FillSmall(tree);
    const std::filesystem::path shared = Path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = Path("victim.txt");
    // The shared folder also reached through the user's own link to it: the links
    // of the folder part are followed, the name itself is still opened unfollowed.
    const std::filesystem::path viaLink = Path("to-shared");
    std::filesystem::create_directory_symlink(shared, viaLink);
    // A victim that is a pipe with a reader shows a write through the swapped link.
    const std::string victimPipe = Path("victim.fifo");
    ASSERT_EQ(::mkfifo(victimPipe.c_str(), 0600), 0);
    // Non-blocking, so neither this open nor the reads below wait, while the open reader makes the
    // pipe one that a save could write into.
    const int victimReader = ::open(victimPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(victimReader, 0);
    struct Case { std::string name; std::string was; std::filesystem::path folder; std::string victim; };
    const Case cases[] = {
        {"pipe.csv", "pipe", shared, victim},
        {"file.csv", "file", shared, victim},
        {"new.csv", "nothing", shared, victim},
        {"pipe-to-pipe.csv", "pipe", shared, victimPipe},
        {"pipe-via-link.csv", "pipe", viaLink, victim},
        {"file-via-link.csv", "file", viaLink, victim},
        {"pipe-to-pipe-via-link.csv", "pipe", viaLink, victimPipe},
        {"file-to-pipe-via-link.csv", "file", viaLink, victimPipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(victim) << "victim";
        const std::string name = (c.folder / c.name).string();
        if (c.was == "pipe")
            ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
        else if (c.was == "file")
            std::ofstream(name) << "earlier";
        // Called by the save with the file's name just before it opens it: the name is replaced by
        // a link to the victim, owned by uid 65534 when the test runs as root.
        ReportSaveBeforeOpen = [&](const std::string& fileName) {
            std::filesystem::remove(fileName);
            std::filesystem::create_symlink(c.victim, fileName);
            if (::geteuid() == 0) {
                ASSERT_EQ(::lchown(fileName.c_str(), 65534, 65534), 0);
            }
        };
        // Two outcomes pass: the save refuses with ELOOP and leaves the link, or it puts a file of
        // its own in place of the link; either way the victim must stay untouched.
        try {
            tree.SaveToCSV(name);
            EXPECT_FALSE(std::filesystem::is_symlink(name)) << "saved through the link";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + name + "\". Too many levels of symbolic links");
            EXPECT_TRUE(std::filesystem::is_symlink(name));
        }
        ReportSaveBeforeOpen = nullptr;
        EXPECT_EQ(ReadFile(victim), "victim");
        char sink[256];
        // No bytes may be waiting in the victim's pipe; -1 with EAGAIN or 0 both mean none
        // arrived.
        EXPECT_LE(::read(victimReader, sink, sizeof sink), 0) << "written into the victim's pipe";
        std::filesystem::remove(name);
    }
    ::close(victimReader);

    // Beside them: a named pipe with a reader and a character device are written
    // directly, a folder is refused with the system's cause.
    const std::string fifo = Path("reader.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // With its reader open, the pipe takes the report directly; one read takes it all, and it must
    // equal a plain save's bytes.
    tree.SaveToCSV(fifo);
    char buffer[65536];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    tree.SaveToCSV(Path("plain.csv"));
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), ReadFile(Path("plain.csv")));
    EXPECT_NO_THROW(tree.SaveToHTML("/dev/null"));
    try {
        // The test's folder itself as the name: refused with the system's text for EISDIR.
        tree.SaveToXML(FDir.string());
        ADD_FAILURE() << "saved over a folder";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
}

// The same, wherever the swap comes: right after the walk's own look at the name (what
// the save decides on is that look and what it opened, never a second look by name),
// or just before the open. Another user renames a link of theirs over their file in a
// shared folder; the link leads to a pipe that root reads or to root's set-ID program.
// The save fails as for any link that was not there when the name was checked, and
// what the link leads to is left as it was.
TEST_F(ReportFilesTest, ANameSwappedForALinkAfterAnyLookIsNeverFollowed)
{
    TMappingTree tree;
    FillSmall(tree);
    const std::filesystem::path shared = Path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::filesystem::path viaLink = Path("to-shared");
    std::filesystem::create_directory_symlink(shared, viaLink);
    const std::string pipe = Path("root.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string program = Path("program");
    WriteFile(program, "root's program");
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const bool root = ::geteuid() == 0;

    // Two places to swap: right after the walk looks at the name, through FilePlaceAfterLook, or
    // just before the open, through ReportSaveBeforeOpen.
    enum TSeam { AfterTheWalksLook, BeforeTheOpen };
    struct Case { std::string name; TSeam seam; std::string was; std::filesystem::path folder; std::string leadsTo; };
    const Case cases[] = {
        {"after the look: their file, a link to a pipe", AfterTheWalksLook, "file", shared, pipe},
        {"after the look: their file, a link to a set-ID program", AfterTheWalksLook, "file", shared, program},
        {"after the look: their pipe, a link to a pipe", AfterTheWalksLook, "pipe", shared, pipe},
        {"after the look: no file yet, a link to a set-ID program", AfterTheWalksLook, "nothing", shared, program},
        {"after the look, through the saver's link: a set-ID program", AfterTheWalksLook, "file", viaLink, program},
        {"before the open: their file, a link to a pipe", BeforeTheOpen, "file", shared, pipe},
        {"before the open: their file, a link to a set-ID program", BeforeTheOpen, "file", shared, program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = (c.folder / "r.csv").string();
        const std::string inShared = (shared / "r.csv").string();
        if (c.was == "pipe")
            ASSERT_EQ(::mkfifo(inShared.c_str(), 0666), 0);
        else if (c.was == "file")
            WriteFile(inShared, "their earlier report");
        if (root && c.was != "nothing") {
            ASSERT_EQ(::lchown(inShared.c_str(), 65534, 65534), 0);
        }
        bool swapped = false;
        // Makes the link under a temporary name and renames it over r.csv, so the name is swapped
        // in one step and is never missing in between.
        const auto swap = [&] {
            const std::string link = (shared / ".swap").string();
            std::filesystem::create_symlink(c.leadsTo, link);
            if (root) {
                ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(::rename(link.c_str(), inShared.c_str()), 0);
            swapped = true;
        };
        if (c.seam == AfterTheWalksLook) {
            // The walk looks at several places; only its look at shared/r.csv triggers the swap,
            // and only once.
            FilePlaceAfterLook = [&](const std::string& looked) {
                if (!swapped && looked.ends_with("/shared/r.csv"))
                    swap();
            };
        } else {
            ReportSaveBeforeOpen = [&](const std::string&) { swap(); };
        }
        try {
            // Bounds the save to five seconds, since an open of the pipe could otherwise wait for
            // a writer's counterpart indefinitely.
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            tree.SaveToCSV(name);
            ADD_FAILURE() << "saved through the link";
        } catch (const EFCreateError& e) {
            // Their pipe is refused as it was looked at, before any swap could count.
            const bool theirPipe = root && c.was == "pipe";
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + name + "\". " +
                                                 (theirPipe ? "It belongs to another user"
                                                            : "Too many levels of symbolic links"));
        }
        FilePlaceAfterLook = nullptr;
        ReportSaveBeforeOpen = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(std::filesystem::is_symlink(inShared));
        char sink[512];
        // Neither the pipe nor the set-ID program may show a trace: no bytes readable, the same
        // text, mode 04755 and owner as before.
        EXPECT_LE(::read(reader, sink, sizeof sink), 0) << "written into root's pipe";
        EXPECT_EQ(ReadFile(program), "root's program");
        struct stat info {};
        ASSERT_EQ(::stat(program.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 04755u) << std::oct << (info.st_mode & 07777);
        EXPECT_EQ(info.st_uid, ::geteuid());
        std::filesystem::remove(inShared);
        // With r.csv removed the shared folder must be empty: a refused save leaves no temporary
        // file.
        EXPECT_TRUE(std::filesystem::is_empty(shared)) << "temporary file left";
    }
    ::close(reader);
}

// In a folder that users other than its owner may write to (a group's share, 2770 or
// 3770, and /tmp), what another member put there is never acted on for the saver:
// their link is not followed, their file is replaced by the saver's own (or, where
// the sticky bit keeps it, the save says whose it is), their pipe is never written.
// The saver's own entries, root's and the folder owner's are used as before; the
// sticky bit keeps the folder owner's file from the other members too, and the save
// then says so in the same words.
TEST_F(ReportFilesTest, InASharedFolderAnotherMembersEntriesAreNeverActedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    const TUmask mask(077);
    constexpr uid_t Root = 0, Carol = 40003;
    TMappingTree tree;
    // Private files of the savers, that another member's link may lead to, go into
    // Alice's folder.
    const std::string expected = ReadyForMembers(tree, Alice);
    // Put's ASSERTs return only from Put, so ReadyForMembers goes on after a failure; this check
    // stops the test instead.
    ASSERT_FALSE(HasFatalFailure());
    const auto put = &ReportFilesTest::Put;

    struct TOwnerMode { uid_t Uid; gid_t Gid; mode_t Mode; };
    enum TKind { File, Link, Pipe };
    struct Case
    {
        std::string name;
        mode_t folderMode;
        uid_t folderOwner;
        TKind kind;
        uid_t entryOwner;   // of the file, the link or the pipe at the name
        uid_t saver;
        std::string error;   // the save's reason, "" when it saved
        TOwnerMode after;    // of a file saved: what the report became
    };
    // A new file in the share takes its group from the folder (set-group-ID).
    const TOwnerMode rootsOwn{Root, Share, 0600}, alicesOwn{Alice, Share, 0600}, alicesSecret{Alice, Alice, 0600};
    const TOwnerMode kept{Bob, Share, 0640};
    // Reading a row: "Bob's file, Alice saves" in 02770 ends with the report owned by Alice in
    // group Share at 0600, the group taken from the set-group-ID folder and the mode from the
    // umask 077. The same row in 03770 is refused, since the sticky bit keeps Bob's file from her,
    // and the refusal names it as another user's.
    const Case cases[] = {
        {"Bob's link to Alice's secret, Alice saves", 02770, Root, Link, Bob, Alice, "Permission denied", {}},
        {"Bob's link to Alice's secret, sticky share", 03770, Root, Link, Bob, Alice, "Permission denied", {}},
        {"Bob's link to root's file, root saves", 02770, Root, Link, Bob, Root, "Permission denied", {}},
        {"Bob's file, root saves", 02770, Root, File, Bob, Root, "", rootsOwn},
        {"Bob's file, root saves in a sticky share", 03770, Root, File, Bob, Root, "", rootsOwn},
        {"Bob's file, Alice saves", 02770, Root, File, Bob, Alice, "", alicesOwn},
        {"Bob's file, Alice saves in a sticky share", 03770, Root, File, Bob, Alice, "It belongs to another user",
         {}},
        {"Bob's pipe, root saves", 02770, Root, Pipe, Bob, Root, "It belongs to another user", {}},
        {"Bob's pipe in /tmp, root saves", 01777, Root, Pipe, Bob, Root, "It belongs to another user", {}},
        {"Bob's pipe in /tmp, Alice saves", 01777, Root, Pipe, Bob, Alice, "It belongs to another user", {}},
        {"the share owner's file, Alice saves in their sticky share", 03770, Carol, File, Carol, Alice,
         "It belongs to another user", {}},
        // Neighbours: as before.
        {"the share owner's file, root saves in their sticky share", 03770, Carol, File, Carol, Root, "",
         {Carol, Share, 0640}},
        {"Bob's file, the share owner saves in their sticky share", 03770, Carol, File, Bob, Carol, "",
         {Carol, Share, 0600}},
        {"the share owner's file, Alice saves in their share without the sticky bit", 02770, Carol, File, Carol,
         Alice, "", {Alice, Share, 0640}},
        {"Alice's own link", 02770, Root, Link, Alice, Alice, "", alicesSecret},
        {"root's link, Alice saves", 02770, Root, Link, Root, Alice, "", alicesSecret},
        {"the folder owner's link, Alice saves", 02770, Carol, Link, Carol, Alice, "", alicesSecret},
        {"Alice's own file keeps its group and mode", 03770, Root, File, Alice, Alice, "", {Alice, Share, 0640}},
        {"Bob's file in a folder only root may write to", 0755, Root, File, Bob, Root, "", kept},
        {"Alice's own pipe in /tmp", 01777, Root, Pipe, Alice, Alice, "", {}},
        {"root's own pipe, root saves", 02770, Root, Pipe, Root, Root, "", {}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder "share-N", owned as the case says, in group Share, with
        // the case's mode.
        const std::filesystem::path folder = Path("share-" + std::to_string(++row));
        std::filesystem::create_directory(folder);
        ASSERT_NO_FATAL_FAILURE(put(folder, c.folderOwner, Share, c.folderMode));
        // The link leads to a private file of the saver's.
        const std::filesystem::path secret =
            c.saver == Root ? Path("secret-" + std::to_string(row)) : Path("alice/secret-" + std::to_string(row));
        WriteFile(secret, "private");
        ASSERT_NO_FATAL_FAILURE(put(secret, c.saver, c.saver, 0600));
        const std::filesystem::path name = folder / "g.csv";
        int reader = -1;
        if (c.kind == File) {
            WriteFile(name, "their report");
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, Share, 0640));
        } else if (c.kind == Link) {
            std::filesystem::create_symlink(secret, name);
            // Put skips chmod on a link, so the 0 given here is never applied.
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, Share, 0));
        } else {
            ASSERT_EQ(::mkfifo(name.c_str(), 0622), 0);
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, Share, 0622));
            // The pipe gets a non-blocking reader and the save below may not wait, so whether the
            // report went in shows at once in what the reader gets.
            reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        // The saver runs as its own uid and gid with Share as its one further group.
        const std::string error = SaveCSVAsMember(tree, name.string(), c.saver, c.saver, {Share}, pwDoNotWait);
        EXPECT_EQ(error, c.error.empty() ? "" : "Cannot write file \"" + name.string() + "\". " + c.error);
        // The secret changes only when the save went through a link it may follow.
        EXPECT_EQ(ReadFile(secret), c.kind == Link && c.error.empty() ? expected : "private");
        if (c.kind == Pipe) {
            char sink[4096];
            const ssize_t n = ::read(reader, sink, sizeof sink);
            EXPECT_EQ(n > 0 ? std::string(sink, static_cast<std::size_t>(n)) : "", c.error.empty() ? expected : "");
            ::close(reader);
        } else {
            const std::filesystem::path file = c.kind == Link ? secret : name;
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            if (c.error.empty()) {
                EXPECT_EQ(ReadFile(file), expected);
                EXPECT_EQ(info.st_uid, c.after.Uid);
                EXPECT_EQ(info.st_gid, c.after.Gid);
                EXPECT_EQ(info.st_mode & 07777, c.after.Mode) << std::oct << (info.st_mode & 07777);
            } else if (c.kind == File) {
                EXPECT_EQ(ReadFile(file), "their report");
                EXPECT_EQ(info.st_uid, c.entryOwner);
            }
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Only g.csv, whatever the outcome: no temporary file stays in the share.
        EXPECT_EQ(names, std::vector<std::string>{"g.csv"}) << "temporary file left";
    }
}

// Any member may make a folder in a shared folder, so owning a folder there earns no
// trust: below a shared folder, another member's folder is walked as shared whatever
// its mode, and what its owner put in it (a link, a pipe, a file, a second name of a
// file) is treated as anything else of theirs in the share. A share that a member
// made in /tmp is such a folder too. The share's owner, the saver and root keep
// their own folders and links; a folder that no shared folder holds (a user's home)
// trusts its owner as before.
TEST_F(ReportFilesTest, BelowASharedFolderAnotherMembersFolderEarnsNoTrust)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    const TUmask mask(077);
    constexpr uid_t Root = 0;
    TMappingTree tree;
    const std::string expected = ReadyForMembers(tree, Alice);
    ASSERT_FALSE(HasFatalFailure());
    const auto put = &ReportFilesTest::Put;

    struct TFolder { uid_t Uid; gid_t Gid; mode_t Mode; };
    enum TKind { File, Link, FolderLink, Pipe, SecondName };
    struct TOwnerMode { uid_t Uid; gid_t Gid; mode_t Mode; };
    struct Case
    {
        std::string name;
        TFolder top;      // made in the test's folder (root's, 0755)
        TFolder sub;      // made in top; the entry stands in it
        TKind kind;
        uid_t entryOwner;
        uid_t saver;
        std::string error;   // "" when it saved
        TOwnerMode after;    // of a file saved
    };
    // The folders used as top: root's set-group-ID share, one with /tmp's mode, and a share owned
    // by Lead; home is a user's folder that no shared folder holds.
    const TFolder share{Root, Share, 02770}, tmp{Root, Root, 01777}, leads{Lead, Share, 02770};
    const TFolder home{Bob, Bob, 0755};
    const TOwnerMode rootsOwn{Root, Share, 0600}, alicesOwn{Alice, Share, 0600}, secret{0, 0, 0600};
    const Case cases[] = {
        {"Bob's folder in the share, his link to Alice's secret, Alice saves", share, {Bob, Share, 02770}, Link, Bob,
         Alice, "Permission denied", {}},
        {"Bob's folder in the share, his link to root's secret, root saves", share, {Bob, Share, 0755}, Link, Bob,
         Root, "Permission denied", {}},
        {"Bob's folder in /tmp, his link to root's folder on the way, root saves", tmp, {Bob, Bob, 0755}, FolderLink,
         Bob, Root, "Permission denied", {}},
        {"Bob's folder in the share, his pipe, root saves", share, {Bob, Share, 02770}, Pipe, Bob, Root,
         "It belongs to another user", {}},
        {"Bob's folder in the share, his file, root saves", share, {Bob, Share, 02770}, File, Bob, Root, "", rootsOwn},
        {"a lead's share in /tmp, the lead's link, root saves", tmp, leads, Link, Lead, Root, "Permission denied", {}},
        {"a second name of root's file in the share, Alice saves", share, {Root, Share, 02770}, SecondName, Root,
         Alice, "", alicesOwn},
        // Neighbours: trusted as before.
        {"the share owner's own folder in it, the owner's link", leads, {Lead, Share, 02770}, Link, Lead, Alice, "",
         secret},
        {"Alice's own folder in the share, her link", share, {Alice, Share, 02770}, Link, Alice, Alice, "", secret},
        {"root's folder in /tmp, root's link", tmp, {Root, Root, 0755}, Link, Root, Root, "", secret},
        {"a user's home, the user's link, root saves", home, {Bob, Bob, 0755}, Link, Bob, Root, "", secret},
        {"a second name of the saver's own file in the share", share, {Alice, Share, 02770}, SecondName, Alice, Alice,
         "", {Alice, Share, 0640}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path top = Path("top-" + std::to_string(++row));
        const std::filesystem::path sub = top / "sub";
        std::filesystem::create_directories(sub);
        ASSERT_NO_FATAL_FAILURE(put(sub, c.sub.Uid, c.sub.Gid, c.sub.Mode));
        ASSERT_NO_FATAL_FAILURE(put(top, c.top.Uid, c.top.Gid, c.top.Mode));
        // What a link leads to: a private file, or a private folder, of the saver's.
        const std::filesystem::path mine = c.saver == Root ? Path("root-" + std::to_string(row))
                                                           : Path("alice/alice-" + std::to_string(row));
        std::filesystem::path name = sub / "g.csv";
        std::filesystem::path secretFile = mine;
        // A link named dir, owned by the entry owner, stands in sub and leads to a private folder
        // of the saver; the report's name goes through it.
        if (c.kind == FolderLink) {
            std::filesystem::create_directory(mine);
            ASSERT_NO_FATAL_FAILURE(put(mine, c.saver, c.saver, 0700));
            secretFile = mine / "out.csv";
            std::filesystem::create_symlink(mine, sub / "dir");
            ASSERT_NO_FATAL_FAILURE(put(sub / "dir", c.entryOwner, c.entryOwner, 0));
            name = sub / "dir" / "out.csv";
        } else {
            WriteFile(mine, "private");
            ASSERT_NO_FATAL_FAILURE(put(mine, c.saver, c.saver, 0600));
        }
        if (c.kind == File) {
            WriteFile(name, "their report");
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, Share, 0644));
        } else if (c.kind == SecondName) {
            WriteFile(Path("first-" + std::to_string(row)), "kept for the group");
            ASSERT_NO_FATAL_FAILURE(put(Path("first-" + std::to_string(row)), c.entryOwner, Share, 0640));
            ASSERT_EQ(::link(Path("first-" + std::to_string(row)).c_str(), name.c_str()), 0) << std::strerror(errno);
        } else if (c.kind == Link) {
            std::filesystem::create_symlink(mine, name);
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, c.entryOwner, 0));
        } else if (c.kind == Pipe) {
            ASSERT_EQ(::mkfifo(name.c_str(), 0622), 0);
            ASSERT_NO_FATAL_FAILURE(put(name, c.entryOwner, Share, 0622));
        }
        // A pipe that nothing reads would keep a save that waits for its reader.
        const std::string error = SaveCSVAsMember(tree, name.string(), c.saver, c.saver, {Share}, pwDoNotWait);
        EXPECT_EQ(error, c.error.empty() ? "" : "Cannot write file \"" + name.string() + "\". " + c.error);
        if (c.kind == Link || c.kind == FolderLink) {
            // The saver's private file is written only through a link that may lead there.
            const bool exists = std::filesystem::exists(secretFile);
            // A refused folder-link save never creates out.csv in the saver's folder, so nothing
            // is there to read.
            EXPECT_EQ(exists ? ReadFile(secretFile) : "", c.error.empty() ? expected : c.kind == Link ? "private" : "");
            EXPECT_TRUE(std::filesystem::is_symlink(c.kind == Link ? name : sub / "dir"));
        } else if (c.kind == Pipe) {
            EXPECT_EQ(std::filesystem::status(name).type(), std::filesystem::file_type::fifo);
        } else {
            struct stat info {};
            ASSERT_EQ(::stat(name.c_str(), &info), 0);
            EXPECT_EQ(ReadFile(name), expected);
            EXPECT_EQ(info.st_uid, c.after.Uid);
            EXPECT_EQ(info.st_gid, c.after.Gid);
            EXPECT_EQ(info.st_mode & 07777, c.after.Mode) << std::oct << (info.st_mode & 07777);
            if (c.kind == SecondName) {
                // The other name is left as it was: nothing was written through it.
                const std::filesystem::path first = Path("first-" + std::to_string(row));
                EXPECT_EQ(ReadFile(first), "kept for the group");
            }
        }
    }
}

// The links that a save may follow still lead it, for root as for a user: the saver's
// own and the shared folder owner's. Another user's link there is refused.
TEST_F(ReportFilesTest, TheSaversOwnLinkAndTheSharedFolderOwnersAreFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "saving as another user needs root";
    constexpr uid_t Nobody = 65534;
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("expected.csv"));
    const std::string expected = ReadFile(Path("expected.csv"));
    ASSERT_EQ(::chmod(FDir.c_str(), 0755), 0);
    const std::filesystem::path shared = Path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::filesystem::path users = Path("users");
    std::filesystem::create_directory(users);
    // users belongs to Nobody, who also owns each target inside it; the links are put in the
    // sticky shared folder, which root owns.
    ASSERT_EQ(::chown(users.c_str(), Nobody, Nobody), 0);

    struct Case { std::string name; uid_t saver; uid_t linkOwner; std::string error; };
    // Root's link is also the shared folder owner's, so a user follows it; a link owned by Nobody
    // in root's sticky folder is refused to root.
    const Case cases[] = {
        {"root's own link", 0, 0, ""},
        {"a user's own link", Nobody, Nobody, ""},
        {"root's link, the folder owner's, for a user", Nobody, 0, ""},
        {"a user's link, for root", 0, Nobody, "Permission denied"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (users / ("end" + std::to_string(++row) + ".csv")).string();
        WriteFile(target, "earlier");
        ASSERT_EQ(::chown(target.c_str(), Nobody, Nobody), 0);
        const std::string link = (shared / ("link" + std::to_string(row) + ".csv")).string();
        std::filesystem::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const std::string error = SaveCSVAs(tree, link, c.saver);
        EXPECT_EQ(error, c.error.empty() ? "" : "Cannot write file \"" + link + "\". " + c.error);
        EXPECT_EQ(ReadFile(target), c.error.empty() ? expected : "earlier");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

// A file that a save replaces is only looked at, never opened for writing: an open
// for writing would wait until a lease its owner holds on it is broken, which the
// kernel lets take 45 seconds. The holder here ignores the break, as one that means
// to delay the save would; the file is replaced at once all the same.
TEST_F(ReportFilesTest, ALeaseOnTheReplacedFileDelaysNothing)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("expected.csv"));
    const std::string expected = ReadFile(Path("expected.csv"));
    const std::string target = Path("leased.csv");
    WriteFile(target, "earlier");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::signal(SIGIO, SIG_IGN);
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        // A read lease needs a read-only open; 'y' or 'n' tells the parent whether the file system
        // took the lease.
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
        // Holds the lease until it is killed.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Waits for the holder's answer, so the save starts only with the lease in place.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    if (answer != 'y') {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "this file system takes no lease";
    }
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
        tree.SaveToCSV(target);
    } catch (const std::exception& e) {
        error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(error, "");
    // Well under the lease break time, so the save did not open the leased file for writing.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(ReadFile(target), expected);
}

// A file that may not be opened for writing (a read-only one, a program that is
// running) is still replaced whole, keeping its mode; a socket is refused with the
// system's cause.
TEST_F(ReportFilesTest, AFileThatMayNotBeWrittenIsReplacedAndASocketRefused)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("expected.csv"));
    const std::string expected = ReadFile(Path("expected.csv"));
    WriteFile(Path("read-only.csv"), "earlier");
    ASSERT_EQ(::chmod(Path("read-only.csv").c_str(), 0444), 0);
    // A copy of sleep run from here, so the file is a running program that the system will not
    // open for writing.
    std::filesystem::copy_file("/bin/sleep", Path("running"));
    ASSERT_EQ(::chmod(Path("running").c_str(), 0750), 0);
    TestSupport::TChildSpec sleeper;
    sleeper.Argv = {Path("running"), "30"};
    const pid_t running = TestSupport::StartChild(sleeper);
    ASSERT_GT(running, 0);
    // Gives the child time to exec the copy before the save.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = Path("socket.csv");
    // A Unix socket's path must fit sun_path with its terminating NUL.
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketName.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case { std::string name; mode_t mode; std::string error; };
    // The read-only file and the running program are replaced whole and keep their modes; opening
    // a socket's name fails with ENXIO, whose text the message carries, and the socket stays.
    const Case cases[] = {
        {"read-only.csv", 0444, ""},
        {"running", 0750, ""},
        {"socket.csv", 0, "Cannot create file \"" + socketName + "\". No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            tree.SaveToCSV(Path(c.name));
            EXPECT_EQ(c.error, "");
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        if (c.error.empty()) {
            EXPECT_EQ(ReadFile(Path(c.name)), expected);
            struct stat info {};
            ASSERT_EQ(::lstat(Path(c.name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << (info.st_mode & 07777);
        }
    }
    TestSupport::StopChild(running);
    ::close(listener);
    EXPECT_EQ(std::filesystem::status(socketName).type(), std::filesystem::file_type::socket);
}

// A terminal is written directly, as a pipe and /dev/null are, by name and through a link.
TEST_F(ReportFilesTest, ATerminalIsWrittenDirectly)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no terminal to be had";
    const std::string terminal = ::ptsname(master);
    // The terminal passes the text on as it is.
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // Raw mode, so the terminal passes bytes unchanged instead of turning each LF into CRLF.
    termios raw {};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("plain.csv"));
    const std::string expected = ReadFile(Path("plain.csv"));
    std::filesystem::create_symlink(terminal, Path("tty.csv"));
    for (const std::string& target : {terminal, Path("tty.csv")}) {
        SCOPED_TRACE(target);
        EXPECT_NO_THROW(tree.SaveToCSV(target, pwDoNotWait));
        std::string received;
        // Reads the master side until the report's size has arrived or two seconds pass without
        // data.
        pollfd ready{master, POLLIN, 0};
        while (received.size() < expected.size() && ::poll(&ready, 1, 2000) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(received, expected);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("tty.csv")));
    EXPECT_EQ(std::filesystem::status(terminal).type(), std::filesystem::file_type::character);
    ::close(slave);
    ::close(master);
}

// A window's save never waits on a named pipe: with nothing reading it the save
// fails at once and says so; with a reader the report goes in as before. The
// console's save still waits for a reader, as shell tools do.
TEST_F(ReportFilesTest, ASaveThatMayNotWaitRefusesAPipeThatNothingReads)
{
    // Larger than a pipe holds: the writes wait for the reader as they always did.
    TMappingTree tree;
    auto items = Items({});
    for (int port = 1; port <= 3000; ++port)
        items.push_back(Item(port, 1, "00:1A:2B:3C:4D:5E"));
    tree.FeedSwitchInfo(items, TGUID::Empty);
    tree.OnGetColumnPosition = [](const std::string&, int&) { return true; };
    const auto save = [&](const std::string& target, TPipeWait pipeWait) {
        if (target.ends_with(".csv"))
            tree.SaveToCSV(target, pipeWait);
        else if (target.ends_with(".html"))
            tree.SaveToHTML(target, pipeWait);
        else
            tree.SaveToXML(target, pipeWait);
    };
    for (const std::string extension : {".csv", ".html", ".xml"}) {
        SCOPED_TRACE(extension);
        // Each format gets its own pipe and a link leading to it.
        const std::string fifo = Path("pipe" + extension);
        const std::string link = Path("link" + extension);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        std::filesystem::create_symlink(fifo, link);
        save(Path("plain" + extension), pwWaitForReader);
        const std::string expected = ReadFile(Path("plain" + extension));
        ASSERT_GT(expected.size(), 65536u);

        for (const std::string& target : {fifo, link}) {
            SCOPED_TRACE(target);
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            try {
                // With nothing reading, a save that may not wait must fail at once, by name and
                // through the link, well inside the time limit.
                save(target, pwDoNotWait);
                ADD_FAILURE() << "saved into a pipe that nothing reads";
            } catch (const EFCreateError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + target + "\". Nothing reads the pipe");
            }
            EXPECT_FALSE(limit.Expired());
        }
        EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
        EXPECT_TRUE(std::filesystem::is_symlink(link));

        // A reader that is there.
        {
            std::string received;
            // The init-capture opens the reader here, before the thread starts, so the pipe
            // already has a reader when the save opens it.
            std::thread taker([&received, handle = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)] {
                received = DrainPipe(handle);
            });
            {
                const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
                EXPECT_NO_THROW(save(link, pwDoNotWait));
            }
            taker.join();
            EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
        }
        // A reader that comes later, waited for.
        {
            std::string received;
            // This reader opens 200 ms late; the save that waits for a reader must block until
            // then and still deliver every byte.
            std::thread taker([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                received = DrainPipe(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            });
            {
                const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
                EXPECT_NO_THROW(save(fifo, pwWaitForReader));
            }
            taker.join();
            EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
        }

        // /dev/null, named or linked, takes the report.
        const std::string null = Path("null" + extension);
        // /dev/null takes the report, by name and through a link that stays a link.
        std::filesystem::create_symlink("/dev/null", null);
        EXPECT_NO_THROW(save(null, pwDoNotWait));
        EXPECT_NO_THROW(save("/dev/null", pwDoNotWait));
        EXPECT_TRUE(std::filesystem::is_symlink(null));
    }
}

// In a chroot or a container without /proc, a pipe and /dev/null are still written
// directly, by name and through a link: opened by name in the folder that the walk
// holds, as long as that is what the walk looked at. A pipe still waits for its
// reader, or with a save that may not wait, refuses to; a file is still replaced.
TEST_F(ReportFilesTest, WhereProcIsNotMountedAPipeAndDevNullAreStillWrittenDirectly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace";
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToCSV(Path("plain.csv"));
    const std::string expected = ReadFile(Path("plain.csv"));
    // A first save with /proc hidden: if the child cannot hide it, the test is skipped with the
    // child's reason.
    if (const std::string hidden = SaveCSVAsMember(tree, Path("probe.csv"), 0, 0, {}, pwWaitForReader, HideProc);
        !hidden.empty())
        GTEST_SKIP() << "cannot save where /proc is not mounted: " << hidden;

    const std::string fifo = Path("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, Path("pipe-link.csv"));
    std::filesystem::create_symlink("/dev/null", Path("null.csv"));
    std::filesystem::create_symlink(Path("report.csv"), Path("report-link.csv"));
    enum TReader { NoReader, ReaderThere, ReaderLater };
    struct Case
    {
        std::string target;
        TPipeWait pipeWait;
        TReader reader;       // of the pipe
        std::string reason;   // "" when saved
    };
    // A save to the pipe with no reader that may not wait is refused; every other target is
    // written: /dev/null named and linked, the pipe with a reader now or later, and the report
    // through its link.
    const Case cases[] = {
        {"/dev/null", pwWaitForReader, NoReader, ""},
        {Path("null.csv"), pwDoNotWait, NoReader, ""},
        {fifo, pwWaitForReader, ReaderLater, ""},
        {Path("pipe-link.csv"), pwDoNotWait, ReaderThere, ""},
        {Path("pipe-link.csv"), pwDoNotWait, NoReader, "Nothing reads the pipe"},
        {Path("report-link.csv"), pwWaitForReader, NoReader, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + (c.pipeWait == pwDoNotWait ? ", may not wait" : ""));
        // Reset for each case, so only the save through report-link.csv may change it.
        WriteFile(Path("report.csv"), "earlier");
        std::string received;
        std::thread taker;
        if (c.reader == ReaderThere)
            taker = std::thread([&, handle = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)] {
                received = DrainPipe(handle);
            });
        else if (c.reader == ReaderLater)
            taker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                received = DrainPipe(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            });
        const std::string error = SaveCSVAsMember(tree, c.target, 0, 0, {}, c.pipeWait, HideProc);
        if (taker.joinable())
            taker.join();
        EXPECT_EQ(error, c.reason.empty() ? "" : "Cannot write file \"" + c.target + "\". " + c.reason);
        if (c.reader != NoReader) {
            EXPECT_EQ(received, expected);
        }
        EXPECT_EQ(ReadFile(Path("report.csv")), c.target == Path("report-link.csv") ? expected : "earlier");
    }
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    for (const std::string link : {"pipe-link.csv", "null.csv", "report-link.csv"})
        EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << link;
    EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
}

const char* const SmallXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<veltrane>
  <ports>
    <port>
      <guid>{00000000-0000-0000-0000-000000000000}</guid>
      <id>1</id>
      <desc>Gi1/0/1</desc>
      <rate>1000000000</rate>
      <duplex>3</duplex>
      <status>1</status>
      <status-admin>1</status-admin>
      <errors-in>0</errors-in>
      <errors-out>0</errors-out>
      <discards-in>0</discards-in>
      <discards-out>0</discards-out>
      <vlans>
        <vlan>
          <id>1</id>
          <name>default</name>
        </vlan>
        <vlan>
          <id>20</id>
          <name>voice</name>
        </vlan>
      </vlans>
      <lldp>sw2 Gi0/1</lldp>
      <cdp />
      <devices>
        <device>
          <mac>00-00-0A-00-00-01</mac>
          <ip>0.0.0.0</ip>
          <name>R&amp;D "lab" &lt;1&gt;</name>
        </device>
        <device>
          <mac>00-1A-2B-3C-4D-5E</mac>
          <ip>10.0.0.5</ip>
          <name>pc-1</name>
        </device>
      </devices>
    </port>
    <port>
      <guid>{00000000-0000-0000-0000-000000000000}</guid>
      <id>2</id>
      <desc>Gi1/0/2</desc>
      <rate>100000000</rate>
      <duplex>0</duplex>
      <status>2</status>
      <status-admin>1</status-admin>
      <errors-in>-1</errors-in>
      <errors-out>0</errors-out>
      <discards-in>0</discards-in>
      <discards-out>0</discards-out>
      <vlans />
      <lldp />
      <cdp />
      <devices>
        <device>
          <mac />
          <ip>0.0.0.0</ip>
          <name />
        </device>
      </devices>
    </port>
  </ports>
</veltrane>
)";

TEST_F(ReportFilesTest, XMLFileTextAndXmllintReadsIt)
{
    TMappingTree tree;
    FillSmall(tree);
    tree.SaveToXML(Path("map.xml"));
    EXPECT_EQ(ReadFile(Path("map.xml")), SmallXML);
    const auto [name, status] =
        RunCommand("xmllint --xpath 'string(/veltrane/ports/port[1]/devices/device[1]/name)' " + Path("map.xml"));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(name, "R&D \"lab\" <1>\n");
}

TEST_F(ReportFilesTest, XMLRoundTripKeepsEveryField)
{
    TMappingTree tree;
    FillSmall(tree);
    // Set only here: trunk VLANs, FillSmall's alias and LLDP's NeighborHW are not in the XML and
    // load back empty.
    tree.Line(0).TrunkVLANs = {{30, "data"}};
    tree.Line(0).LLDP.NeighborHW = StrToHW("00:1A:00:00:00:77");
    // Saved in colon form and loaded with the dash form set, so the load reads the MAC form that
    // the file holds.
    MACFormat = 1;
    tree.SaveToXML(Path("a.xml"));
    MACFormat = 0;

    TMappingTree loaded;
    loaded.LoadFromFile(Path("a.xml"));
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TMappingList& a = tree.Line(i);
        const TMappingList& b = loaded.Line(i);
        EXPECT_EQ(loaded.LineKey(i), tree.LineKey(i));
        EXPECT_EQ(b.IfDescr, a.IfDescr);
        EXPECT_EQ(b.IfSpeed, a.IfSpeed);
        EXPECT_EQ(b.Duplex, a.Duplex);
        EXPECT_EQ(b.IfOperStatus, a.IfOperStatus);
        EXPECT_EQ(b.IfAdminStatus, a.IfAdminStatus);
        EXPECT_EQ(b.InErrors, a.InErrors);
        EXPECT_EQ(b.VLANs, a.VLANs);
        EXPECT_EQ(b.GetLLDPAsString(), a.GetLLDPAsString());
        EXPECT_TRUE(b.TrunkVLANs.empty());
        EXPECT_EQ(b.IfAlias, "");
        EXPECT_EQ(b.LLDP.NeighborHW, THWAddr::Zero);
        ASSERT_EQ(b.Count(), a.Count());
        for (int j = 0; j < a.Count(); ++j) {
            EXPECT_EQ(b[j].ClientHW, a[j].ClientHW);
            EXPECT_EQ(b[j].ClientIP, a[j].ClientIP);
            EXPECT_EQ(b[j].HostName, a[j].HostName);
        }
    }
    // The -1 in the file loads back as the unsigned 4294967295.
    EXPECT_EQ(loaded.Line(1).GetErrorsAsString(), "4294967295 / 0");
    MACFormat = 1;
    loaded.SaveToXML(Path("b.xml"));
    // Reloaded and saved with the same MACFormat, the XML is byte for byte the same.
    EXPECT_EQ(ReadFile(Path("b.xml")), ReadFile(Path("a.xml")));
}

TEST_F(ReportFilesTest, XMLRoundTripOfHostileDeviceTexts)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case { std::string text; std::string loaded; };
    // Markup, non-ASCII text, spaces and line breaks survive. NUL, BEL and ESC each become one
    // replacement character, the malformed bytes of the next case one each, and the last
    // three-byte case a single one. Comment and CDATA markers are plain text once escaped.
    const Case cases[] = {
        {"quotes \" and ' & ampersands <tags>", "quotes \" and ' & ampersands <tags>"},
        {"Grüße ✓ 😀 日本", "Grüße ✓ 😀 日本"},
        {" leading and trailing ", " leading and trailing "},
        {"   ", "   "},
        {"line1\r\nline2\rline3\nline4\ttab", "line1\r\nline2\rline3\nline4\ttab"},
        {std::string("nul\0bell\a esc\x1b", 14), "nul" + replacement + "bell" + replacement + " esc" + replacement},
        {"bad \xFF\xC3 utf8 \xED\xA0\x80", "bad " + replacement + replacement + " utf8 " + replacement + replacement +
                                              replacement},
        {"\xEF\xBF\xBE", replacement},
        {"]]> <!-- --> <![CDATA[", "]]> <!-- --> <![CDATA["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        TMappingTree tree;
        FillSmall(tree);
        TMappingList& line = tree.Line(0);
        line.IfDescr = c.text;
        // The text also names a new VLAN 99, so VLAN names go through the same escaping as the
        // other texts.
        line.VLANs[99] = c.text;
        line.LLDP.Clear();
        line.LLDP.Add(c.text);
        line.CDP.Add(c.text);
        line[0].HostName = c.text;
        tree.SaveToXML(Path("h.xml"));
        EXPECT_EQ(RunCommand("xmllint --noout " + Path("h.xml") + " 2>&1").second, 0);

        TMappingTree loaded;
        loaded.LoadFromFile(Path("h.xml"));
        ASSERT_EQ(loaded.Count(), 2);
        const TMappingList& back = loaded.Line(0);
        EXPECT_EQ(back.IfDescr, c.loaded);
        EXPECT_EQ(back.VLANs.at(99), c.loaded);
        EXPECT_EQ(back[0].HostName, c.loaded);
        if (c.text != "   ") {
            EXPECT_EQ(back.GetLLDPAsString(), c.loaded);
            EXPECT_EQ(back.GetCDPAsString(), c.loaded);
        }
        loaded.SaveToXML(Path("h2.xml"));
        EXPECT_EQ(ReadFile(Path("h2.xml")), ReadFile(Path("h.xml")));
    }
}

TEST_F(ReportFilesTest, UnreadableFilesLeaveTheTreeAsItWas)
{
    TMappingTree source;
    FillSmall(source);
    source.SaveToXML(Path("good.xml"));
    const std::string good = ReadFile(Path("good.xml"));

    // A port with one device, used twice in one file to make a duplicate key.
    const std::string port = "<port><id>5</id><devices><device><mac>00:11:22:33:44:55</mac><ip>10.0.0.1</ip>"
                             "</device></devices></port>";
    struct Case { const char* name; std::string content; std::string message; };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "Error reading XML file"},
        {"malformed", "<veltrane><ports></veltrane>", "Error reading XML file"},
        {"not XML", "Port ID;Port name\n1;Gi1\n", "Unrecognised file header: "},
        {"empty", "", "Unrecognised file header: "},
        {"foreign root", "<?xml version=\"1.0\"?><mapping><ports/></mapping>", "Unrecognised file header: mapping"},
        {"duplicate port", "<veltrane><ports>" + port + port + "</ports></veltrane>", "Duplicates not allowed"},
        {"device without ip",
         "<veltrane><ports><port><id>5</id><devices><device><mac>00:11:22:33:44:55</mac></device></devices></port>"
         "</ports></veltrane>",
         "Unrecoginised IP address format ()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("bad.xml"), c.content);
        TMappingTree tree;
        tree.LoadFromFile(Path("good.xml"));
        try {
            tree.LoadFromFile(Path("bad.xml"));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
        // The tree saves the same XML as before the failed load, so a load that fails changes
        // nothing.
        tree.SaveToXML(Path("after.xml"));
        EXPECT_EQ(ReadFile(Path("after.xml")), good);
    }

    TMappingTree tree;
    tree.LoadFromFile(Path("good.xml"));
    // A missing file raises EFOpenError and the two lines stay.
    EXPECT_THROW(tree.LoadFromFile(Path("missing.xml")), EFOpenError);
    EXPECT_EQ(tree.Count(), 2);
}

// Only a regular file is loaded: a pipe would keep the window waiting for a writer,
// and a device may act on being opened. Anything else fails at once, naming why.
TEST_F(ReportFilesTest, LoadingReadsOnlyARegularFile)
{
    TMappingTree source;
    FillSmall(source);
    source.SaveToXML(Path("good.xml"));
    const std::string good = ReadFile(Path("good.xml"));
    ASSERT_EQ(::mkfifo(Path("pipe.xml").c_str(), 0666), 0);
    std::filesystem::create_symlink(Path("pipe.xml"), Path("pipe-link.xml"));
    std::filesystem::create_symlink(Path("good.xml"), Path("good-link.xml"));
    std::filesystem::create_directory(Path("folder.xml"));

    struct Case { std::string name; std::string reason; };
    const Case cases[] = {
        {Path("pipe.xml"), "Not a regular file"},
        {Path("pipe-link.xml"), "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {Path("folder.xml"), "Is a directory"},
        {Path("missing.xml"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMappingTree tree;
        // Loading through a link to a regular file works; it fills the tree that every refused
        // load below must leave as it was.
        tree.LoadFromFile(Path("good-link.xml"));
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(5));
            try {
                tree.LoadFromFile(c.name);
                ADD_FAILURE() << "loaded";
            } catch (const EFOpenError& e) {
                // A pipe, a link to it and /dev/null are refused as not regular, without opening
                // them; a folder and a missing name carry the system's reason.
                EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.name + "\". " + c.reason);
            }
            EXPECT_FALSE(limit.Expired());
        }
        tree.SaveToXML(Path("after.xml"));
        EXPECT_EQ(ReadFile(Path("after.xml")), good);
    }
    EXPECT_EQ(std::filesystem::status(Path("pipe.xml")).type(), std::filesystem::file_type::fifo);
}

TEST_F(ReportFilesTest, LoadingFillsDefaultsAndReadsElementsOnly)
{
    // '$10' is read as hexadecimal 16, a status that is no number gives 0, errors-in -1 gives
    // 4294967295, a VLAN without id gets 0 and one without name "". Text, comments and processing
    // instructions between elements are skipped. A five-byte MAC gives the zero address with its
    // IP kept, lower-case hex parses, a missing name is "", "1.2.3" gives a zero address, and two
    // devices with the same MAC both stay.
    WriteFile(Path("d.xml"), "<?xml version=\"1.0\"?>\n<veltrane><ports>\n"
                             "<!-- a comment -->\n"
                             "<port><id>$10</id><status>x</status><errors-in>-1</errors-in>"
                             "<vlans><vlan><name>orphan</name></vlan>text<vlan><id>7</id></vlan></vlans>"
                             "<devices><device><mac>00-11-22-33-44</mac><ip>fe80::1</ip><name>n</name></device>"
                             "<?pi?><device><mac>00:1a:2b:3c:4d:5e</mac><ip>10.0.0.9</ip></device>"
                             "<device><mac>00:1A:2B:3C:4D:5E</mac><ip>1.2.3</ip></device></devices></port>\n"
                             "<other><guid>{01234567-89AB-CDEF-0123-456789ABCDEF}</guid><id>1</id></other>\n"
                             "</ports></veltrane>\n");
    TMappingTree tree;
    tree.LoadFromFile(Path("d.xml"));
    ASSERT_EQ(tree.Count(), 2);
    EXPECT_EQ(tree.LineKey(0).DeviceID, TGUID::Empty);
    EXPECT_EQ(tree.LineKey(0).IfIndex, 16);
    EXPECT_EQ(tree.LineKey(1).DeviceID.ToString(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    const TMappingList& line = tree.Line(0);
    EXPECT_EQ(line.IfOperStatus, 0);
    EXPECT_EQ(line.InErrors, 4294967295u);
    EXPECT_EQ(line.GetVLANsAsString(), "0 [orphan], 7 []");
    ASSERT_EQ(line.Count(), 3);
    EXPECT_EQ(line[0].ClientHW, THWAddr::Zero);
    EXPECT_EQ(line[0].ClientIP.GetAsString(), "fe80::1");
    EXPECT_EQ(line[1].ClientHW, StrToHW("00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(line[1].HostName, "");
    EXPECT_TRUE(line[2].ClientIP.GetIsZero());

    WriteFile(Path("e.xml"), "<veltrane><other/></veltrane>");
    // A file without a ports element loads as an empty tree, replacing the earlier lines.
    tree.LoadFromFile(Path("e.xml"));
    EXPECT_EQ(tree.Count(), 0);
}

} // namespace
