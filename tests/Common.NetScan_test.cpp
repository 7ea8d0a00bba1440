/*
 * Tests the scan list of local networks, the NetBIOS node-status reply parser and live NetBIOS
 * queries in network namespaces. Scan-list cases feed a fake interface list through Build and
 * compare the stored keys as text runs of consecutive addresses. Reply assembles a byte-exact
 * node-status reply and Cut truncates it, so the parser cases can check the result, name and MAC
 * at every boundary. The NetBiosQuery fixture binds responder sockets in namespace FB and runs a
 * scripted responder thread, while TNetBios::GetInfo runs in FA. The last test asks a real nmbd
 * started in namespace b.
 */
#include "Common.NetScan.h"

#include "FakeIfList.h"
#include "IPUtil.Linux.h"
#include "NetnsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

using netns::TNetns;

namespace {

// ---------------------------------------------------------------------------
// Scan list

// The keys in address order, as text ranges "first-last" of consecutive runs.
std::vector<std::string> Runs(const TScannableIPAddrList& list)
{
    // Keys are converted with SwapIPv4 before sorting, so that neighbouring addresses differ by
    // exactly one and sort in address order; the keys' own order need not match it.
    std::vector<std::uint32_t> hostOrder;
    for (std::uint32_t key : list.Keys())
        hostOrder.push_back(SwapIPv4(key));
    std::sort(hostOrder.begin(), hostOrder.end());
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < hostOrder.size();) {
        std::size_t j = i;
        while (j + 1 < hostOrder.size() && hostOrder[j + 1] == hostOrder[j] + 1)
            ++j;
        // Both ends are swapped back because IPv4ToStr is given the same form as the stored keys.
        runs.push_back(IPv4ToStr(SwapIPv4(hostOrder[i])) + "-" + IPv4ToStr(SwapIPv4(hostOrder[j])));
        i = j + 1;
    }
    return runs;
}

// A scan list that skips the constructor's look at the real interfaces.
TScannableIPAddrList& Build(TScannableIPAddrList& list, const TCustomIfList& ifList)
{
    // GetItems rebuilds the list from the given interfaces; the rebuild test shows that earlier
    // items and MACs do not survive.
    list.GetItems(ifList);
    return list;
}

} // namespace

TEST(NetScanList, NetworksOfTheLocalAddresses)
{
    struct Case
    {
        std::string name;
        TFakeIfList ifList;
        // Number of listed addresses, which can differ from the number of networks counted below.
        int count;
        // Every qualifying network is counted here, including those too large to list and
        // duplicates on other interfaces.
        std::uint32_t networks;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"/24", {{"e0", "192.168.1.20", "255.255.255.0"}}, 256, 1, {"192.168.1.0-192.168.1.255"}},
        {"/30", {{"e0", "10.0.0.5", "255.255.255.252"}}, 4, 1, {"10.0.0.4-10.0.0.7"}},
        {"/31", {{"e0", "10.0.0.5", "255.255.255.254"}}, 2, 1, {"10.0.0.4-10.0.0.5"}},
        {"/32", {{"e0", "10.9.8.7", "255.255.255.255"}}, 1, 1, {"10.9.8.7-10.9.8.7"}},
        {"/16", {{"e0", "172.16.5.5", "255.255.0.0"}}, 65536, 1, {"172.16.0.0-172.16.255.255"}},
        {"/8 is counted, not listed", {{"e0", "10.1.2.3", "255.0.0.0"}}, 0, 1, {}},
        {"/15 is counted, not listed", {{"e0", "10.2.0.1", "255.254.0.0"}}, 0, 1, {}},
        {"loopback and link-local never", {{"e0", "127.0.0.1", "255.0.0.0"}, {"e0", "169.254.7.1", "255.255.0.0"}},
         0, 0, {}},
        {"no mask", {{"e0", "10.3.3.3", "0.0.0.0"}}, 0, 0, {}},
        {"one /24 on two interfaces",
         {{"e0", "192.168.1.20", "255.255.255.0"}, {"e1", "192.168.1.30", "255.255.255.0"}},
         256, 2, {"192.168.1.0-192.168.1.255"}},
        {"overlapping and separate networks",
         {{"e0", "10.5.0.9", "255.255.255.0"}, {"e0", "10.5.0.130", "255.255.255.128"},
          {"e1", "10.6.0.1", "255.255.255.252"}, {"e1", "10.7.0.1", "255.0.0.0"}},
         260, 4, {"10.5.0.0-10.5.0.255", "10.6.0.0-10.6.0.3"}},
        {"top of the address space", {{"e0", "255.255.255.254", "255.255.255.252"}}, 4, 1,
         {"255.255.255.252-255.255.255.255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor reads the test host's interfaces, but Build replaces them, so each case
        // depends only on its own list.
        TScannableIPAddrList list;   // whatever the test host has
        Build(list, c.ifList);
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.NetworkCount, c.networks);
        EXPECT_EQ(Runs(list), c.runs);
        // Ordered by the stored number, unique, every MAC unknown.
        EXPECT_TRUE(std::is_sorted(list.Keys().begin(), list.Keys().end()));
        EXPECT_EQ(std::adjacent_find(list.Keys().begin(), list.Keys().end()), list.Keys().end());
        for (const THWAddr& mac : list.Values())
            ASSERT_EQ(mac, THWAddr::Zero);
    }
}

TEST(NetScanList, RebuildStartsAfreshAndLooksUpByKey)
{
    TScannableIPAddrList list;
    Build(list, TFakeIfList{{"e0", "192.168.7.1", "255.255.255.0"}});
    const std::uint32_t key = StrToIPv4("192.168.7.42");
    ASSERT_GE(list.IndexOf(key), 0);
    // SetItem is wrapped in Lock and Unlock, while GetItem is called without them.
    list.Lock();
    list.SetItem(key, THWAddr(std::string_view("00:1A:2B:3C:4D:5E")));
    list.Unlock();
    EXPECT_EQ(list.GetItem(key), THWAddr(std::string_view("00:1A:2B:3C:4D:5E")));

    // Rebuilding from a /30 replaces the /24, so the key and its MAC are gone and GetItem falls
    // back to the zero MAC.
    Build(list, TFakeIfList{{"e0", "10.0.0.1", "255.255.255.252"}});
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.NetworkCount, 1u);
    EXPECT_EQ(list.IndexOf(key), -1);
    EXPECT_EQ(list.GetItem(key), THWAddr::Zero);
}

TEST(NetScanList, BuiltFromTheInterfacesThatAreUp)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns ns;
    ASSERT_TRUE(ns.Ok());
    // Both veth pairs sit in the same namespace, so both ends of each pair are local interfaces.
    netns::Veth(ns, "sa", ns, "sb");
    netns::Veth(ns, "sc", ns, "sd");
    ns.Ip({"addr", "add", "10.70.1.20/24", "dev", "sa"});
    ns.Ip({"addr", "add", "10.71.0.1/30", "dev", "sa"});
    ns.Ip({"addr", "add", "169.254.3.3/16", "dev", "sa"});
    ns.Ip({"addr", "add", "10.70.1.30/24", "dev", "sb"});
    ns.Ip({"addr", "add", "10.8.0.1/8", "dev", "sb"});
    ns.Ip({"addr", "add", "10.72.0.1/24", "dev", "sc"});
    ns.Ip({"link", "set", "sc", "down"});
    const auto [runs, networks] = ns.Inside([] {
        // The list is built by its constructor inside the namespace, so it scans that namespace's
        // interfaces.
        const TScannableIPAddrList list;
        return std::make_tuple(Runs(list), list.NetworkCount);
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"10.70.1.0-10.70.1.255", "10.71.0.0-10.71.0.3"}));
    // Four networks: the /24 on sa, the /30, the /24 again on sb and the /8.
    EXPECT_EQ(networks, 4u);
}

// ---------------------------------------------------------------------------
// NetBIOS replies

namespace {

struct TName { std::string name; std::uint8_t suffix; bool group; };

// A node-status reply as a responder sends it: header, the question's name,
// the name table and the 46-byte statistics block opened by the MAC.
std::vector<std::uint8_t> Reply(std::uint16_t transactionId, const std::vector<TName>& names,
                                const std::array<std::uint8_t, 6>& mac, std::uint16_t answers = 1,
                                std::uint8_t flagsLow = 0x00)
{
    // Header: transaction id low byte first, a fixed high flag byte, flagsLow as the low one,
    // answer count high byte first, then the one-byte length of the 32-character encoded name.
    std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(transactionId & 0xFF),
                                   static_cast<std::uint8_t>(transactionId >> 8),
                                   0x84, flagsLow, 0, 0, static_cast<std::uint8_t>(answers >> 8),
                                   static_cast<std::uint8_t>(answers & 0xFF), 0, 0, 0, 0, 0x20};
    const std::string star = "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    r.insert(r.end(), star.begin(), star.end());
    // Zero byte that ends the encoded name.
    r.push_back(0);
    // One count byte, 18 bytes per name and 46 statistics bytes; three names give 1 + 54 + 46 =
    // 101.
    const std::uint16_t rdLength = static_cast<std::uint16_t>(1 + 18 * names.size() + 46);
    // Record type and class, four zero TTL bytes, the data length high byte first and the name
    // count.
    const std::uint8_t tail[] = {0x00, 0x21, 0x00, 0x01, 0, 0, 0, 0,
                                 static_cast<std::uint8_t>(rdLength >> 8), static_cast<std::uint8_t>(rdLength & 0xFF),
                                 static_cast<std::uint8_t>(names.size())};
    r.insert(r.end(), std::begin(tail), std::end(tail));
    // 12 header bytes, 1 length byte, 32 name bytes, 1 zero and 11 tail bytes make 57, so the name
    // table always starts at offset 57; the Cut lengths in the tests count from there.
    EXPECT_EQ(r.size(), 57u);
    // Each entry is 15 space-padded name bytes, the suffix byte and two flag bytes, with 0x84
    // marking a group name.
    for (const TName& n : names) {
        std::string padded = n.name;
        padded.resize(15, ' ');
        r.insert(r.end(), padded.begin(), padded.end());
        r.push_back(n.suffix);
        r.push_back(n.group ? 0x84 : 0x04);
        r.push_back(0x00);
    }
    r.insert(r.end(), mac.begin(), mac.end());
    // The MAC plus these 40 zeros fill the 46-byte statistics block.
    r.resize(r.size() + 40, 0);
    return r;
}

const std::array<std::uint8_t, 6> WindowsMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<TName> WindowsNames = {
    {"MACHINE", 0x00, false}, {"WORKGROUP", 0x00, true}, {"MACHINE", 0x20, false}};

// Takes the bytes by value so each case can cut its own copy of a reply.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t length)
{
    bytes.resize(length);
    return bytes;
}

} // namespace

TEST(NetBiosParse, Replies)
{
    const std::uint16_t id = 0x1234;
    struct Case
    {
        std::string name;
        std::vector<std::uint8_t> reply;
        bool result;
        std::string machine;
        std::string mac;
    };
    // Cut offsets: 57 + 18 + 5 ends five bytes into the second name, and 57 + 54 + 5 ends five
    // bytes into the MAC after all three 18-byte names.
    const Case cases[] = {
        {"Windows host", Reply(id, WindowsNames, WindowsMac), true, "MACHINE", "001A2B3C4D5E"},
        {"the last unique <00> name wins",
         Reply(id, {{"FIRST", 0x00, false}, {"SECOND", 0x00, false}, {"GROUPED", 0x00, true}}, WindowsMac), true,
         "SECOND", "001A2B3C4D5E"},
        {"group and service names only", Reply(id, {{"WORKGROUP", 0x00, true}, {"HOST", 0x20, false}}, WindowsMac),
         true, "", "001A2B3C4D5E"},
        {"no names: the MAC follows the count", Reply(id, {}, WindowsMac), true, "", "001A2B3C4D5E"},
        {"Latin-1 name", Reply(id, {{"K\xC4SE", 0x00, false}}, WindowsMac), true, "K\xC3\x84SE", "001A2B3C4D5E"},
        {"other transaction id", Reply(id + 1, WindowsNames, WindowsMac), false, "", "000000000000"},
        {"answer count 0", Reply(id, WindowsNames, WindowsMac, 0), false, "", "000000000000"},
        {"flag bits RA..B set", Reply(id, WindowsNames, WindowsMac, 1, 0x80), false, "", "000000000000"},
        {"57 bytes", Cut(Reply(id, WindowsNames, WindowsMac), 57), false, "", "000000000000"},
        {"58 bytes: no name complete", Cut(Reply(id, WindowsNames, WindowsMac), 58), false, "", "000000000000"},
        {"ends inside the name table after the machine name", Cut(Reply(id, WindowsNames, WindowsMac), 57 + 18 + 5),
         false, "MACHINE", "000000000000"},
        {"ends inside the MAC", Cut(Reply(id, WindowsNames, WindowsMac), 57 + 54 + 5), false, "MACHINE",
         "000000000000"},
        {"MAC complete, statistics cut", Cut(Reply(id, WindowsNames, WindowsMac), 57 + 54 + 6), true, "MACHINE",
         "001A2B3C4D5E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start non-empty, so each case shows that ParseInfo overwrites the name and
        // clears the MAC even when it returns false.
        std::string name = "stale";
        THWAddr mac(std::string_view("01:01:01:01:01:01"));
        EXPECT_EQ(TNetBios::ParseInfo(id, c.reply, name, mac), c.result);
        EXPECT_EQ(name, c.machine);
        EXPECT_EQ(mac.GetAsString(), c.mac);
    }
}

TEST(NetBiosParse, NameToString)
{
    struct Case { std::string bytes; std::string text; };
    // Each case is exactly 15 bytes: trailing spaces and NULs and leading spaces are trimmed,
    // Latin-1 bytes become UTF-8, and an all-space name gives the empty string.
    const Case cases[] = {
        {"SIMHOST01      ", "SIMHOST01"},
        {"  PADDED       ", "PADDED"},
        {std::string("ZERO\0\0\0\0\0\0\0\0\0\0\0", 15), "ZERO"},
        {"\xE9t\xE9            ", "\xC3\xA9t\xC3\xA9"},
        {"               ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TNBName entry{};
        // Copies exactly 15 bytes, the fixed name field width.
        std::memcpy(entry.Name.data(), c.bytes.data(), 15);
        EXPECT_EQ(TNetBios::NameToString(entry), c.text);
    }
    TNBName entry{};
    entry.Suffix = 0x20;
    // The same 0x84 first flag byte that Reply writes for group names.
    entry.Flags = {0x84, 0x00};
    EXPECT_EQ(entry.GetNameType(), 0x20);
    EXPECT_TRUE(entry.IsGroup());
}

// ---------------------------------------------------------------------------
// NetBIOS queries across a veth pair: a scripted responder, then nmbd.

namespace {

struct TQueryResult
{
    bool Result = false;
    std::string Name;
    std::string Mac;
    // Written by the responder thread; the other fields are written in namespace FA, and Query
    // joins the thread before returning.
    std::string Request;   // what the responder received
    // Times GetInfo alone, not the socket setup.
    std::chrono::milliseconds Elapsed{};
};

// Client a (10.80.0.1) asks b; b listens on 10.80.0.2:137 and can also answer
// from 10.80.0.3:137 and 10.80.0.2:138.
class NetBiosQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NAMESPACES();
        ASSERT_TRUE(FA.Ok() && FB.Ok());
        netns::Veth(FA, "qa", FB, "qb");
        FA.Ip({"addr", "add", "10.80.0.1/24", "dev", "qa"});
        FB.Ip({"addr", "add", "10.80.0.2/24", "dev", "qb"});
        // The second address on qb lets the responder answer from an address other than the one
        // asked.
        FB.Ip({"addr", "add", "10.80.0.3/24", "dev", "qb"});
    }

    using TRespond = std::function<void(TUDPSocket& main, TUDPSocket& otherAddress, TUDPSocket& otherPort,
                                        const std::string& request, const TSockAddr& client)>;

    TQueryResult Query(const TRespond& respond)
    {
        // Sockets are bound inside FB so they belong to its namespace, then used from other
        // threads.
        auto sockets = FB.Inside([] {
            std::array<TUDPSocket, 3> s;
            // s[0] is the queried endpoint, s[1] another address on the same port, s[2] the same
            // address on another port.
            EXPECT_TRUE(s[0].Bind("10.80.0.2", "137"));
            EXPECT_TRUE(s[1].Bind("10.80.0.3", "137"));
            EXPECT_TRUE(s[2].Bind("10.80.0.2", "138"));
            return s;
        });
        TQueryResult result;
        std::thread responder([&] {
            std::string request;
            // Waits for one request with a 3000 timeout argument; if none arrives, respond is not
            // called and Request stays empty.
            if (sockets[0].Receive(request, 3000)) {
                result.Request = request;
                // The reply goes to the request's source, so it reaches the client socket GetInfo
                // used.
                respond(sockets[0], sockets[1], sockets[2], request, sockets[0].Source());
            }
        });
        FA.Inside([&] {
            TNetBios netBios;
            THWAddr mac;
            const auto start = std::chrono::steady_clock::now();
            // Runs while the responder thread waits, so the request and replies really cross the
            // veth pair.
            result.Result = netBios.GetInfo(TIPAddr("10.80.0.2"), mac, result.Name);
            result.Elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            result.Mac = mac.GetAsString();
        });
        // Joined before returning so the responder has finished using the sockets and result.
        responder.join();
        return result;
    }

    static std::uint16_t IdOf(const std::string& request)
    {
        // Reads the transaction id low byte first, as Reply writes it, and gives 0 for requests
        // shorter than two bytes.
        return request.size() < 2 ? 0
                                  : static_cast<std::uint16_t>(static_cast<std::uint8_t>(request[0]) |
                                                               static_cast<std::uint8_t>(request[1]) << 8);
    }

    static std::string Bytes(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    TNetns FA, FB;
};

} // namespace

TEST_F(NetBiosQuery, RequestAndWindowsStyleReply)
{
    const TQueryResult first = Query([](TUDPSocket& main, TUDPSocket&, TUDPSocket&, const std::string& request,
                                        const TSockAddr& client) {
        main.SendTo(Bytes(Reply(IdOf(request), WindowsNames, WindowsMac)), client);
    });
    EXPECT_TRUE(first.Result);
    EXPECT_EQ(first.Name, "MACHINE");
    EXPECT_EQ(first.Mac, "001A2B3C4D5E");
    // A delay near the wait limit would mean a valid reply did not end the wait.
    EXPECT_LT(first.Elapsed, std::chrono::milliseconds(900)) << "the first reply ends the wait";

    // 2 id bytes plus 48: 11 header bytes, the 32-character name and 5 tail bytes.
    ASSERT_EQ(first.Request.size(), 50u);
    const std::string expectedTail = std::string("\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x20", 11) +
                                     "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" + std::string("\x00\x00\x21\x00\x01", 5);
    EXPECT_EQ(first.Request.substr(2), expectedTail);

    // The next query carries the next transaction id, low byte first.
    const TQueryResult second = Query([](TUDPSocket&, TUDPSocket&, TUDPSocket&, const std::string&,
                                         const TSockAddr&) {});
    EXPECT_FALSE(second.Result);
    // The expected id continues from the previous TNetBios object, wrapping at 65535 through the
    // cast.
    EXPECT_EQ(IdOf(second.Request), static_cast<std::uint16_t>(IdOf(first.Request) + 1));
}

TEST_F(NetBiosQuery, RepliesThatDoNotCount)
{
    struct Case
    {
        std::string name;
        TRespond respond;
        bool result;
        std::string machine;
    };
    const Case cases[] = {
        {"truncated inside the name table",
         [](TUDPSocket& main, TUDPSocket&, TUDPSocket&, const std::string& req, const TSockAddr& client) {
             // Cut four bytes into the second name: the first name is already taken, but the reply
             // fails.
             main.SendTo(Bytes(Cut(Reply(IdOf(req), WindowsNames, WindowsMac), 57 + 18 + 4)), client);
         },
         false, "MACHINE"},
        {"wrong transaction id",
         [](TUDPSocket& main, TUDPSocket&, TUDPSocket&, const std::string& req, const TSockAddr& client) {
             // Flips a bit in the id's high byte, so only the id differs.
             main.SendTo(Bytes(Reply(IdOf(req) ^ 0x0100, WindowsNames, WindowsMac)), client);
         },
         false, ""},
        {"from another address",
         [](TUDPSocket&, TUDPSocket& other, TUDPSocket&, const std::string& req, const TSockAddr& client) {
             other.SendTo(Bytes(Reply(IdOf(req), WindowsNames, WindowsMac)), client);
         },
         false, ""},
        {"from another port",
         [](TUDPSocket&, TUDPSocket&, TUDPSocket& otherPort, const std::string& req, const TSockAddr& client) {
             // Same address but port 138.
             otherPort.SendTo(Bytes(Reply(IdOf(req), WindowsNames, WindowsMac)), client);
         },
         false, ""},
        {"answer count 0",
         [](TUDPSocket& main, TUDPSocket&, TUDPSocket&, const std::string& req, const TSockAddr& client) {
             main.SendTo(Bytes(Reply(IdOf(req), WindowsNames, WindowsMac, 0)), client);
         },
         false, ""},
        {"one datagram is one reply: a reply split in two",
         [](TUDPSocket& main, TUDPSocket&, TUDPSocket&, const std::string& req, const TSockAddr& client) {
             // The first 60-byte datagram is too short to hold one name entry and is not combined
             // with the second.
             const std::string whole = Bytes(Reply(IdOf(req), WindowsNames, WindowsMac));
             main.SendTo(whole.substr(0, 60), client);
             main.SendTo(whole.substr(60), client);
         },
         false, ""},
        {"stray datagrams first, then the answer",
         [](TUDPSocket& main, TUDPSocket& other, TUDPSocket& otherPort, const std::string& req,
            const TSockAddr& client) {
             // Each stray datagram is skipped in turn: wrong address, wrong port, wrong id and an
             // empty one, then the valid reply is accepted.
             other.SendTo(Bytes(Reply(IdOf(req), {{"INTRUDER", 0, false}}, WindowsMac)), client);
             otherPort.SendTo(Bytes(Reply(IdOf(req), {{"INTRUDER", 0, false}}, WindowsMac)), client);
             main.SendTo(Bytes(Reply(IdOf(req) + 1, {{"EARLIER", 0, false}}, WindowsMac)), client);
             main.SendTo("", client);
             main.SendTo(Bytes(Reply(IdOf(req), WindowsNames, WindowsMac)), client);
         },
         true, "MACHINE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TQueryResult r = Query(c.respond);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Name, c.machine);
        EXPECT_EQ(r.Request.size(), 50u);
        // Also checks that failing cases end well before the responder's wait runs out.
        EXPECT_LT(r.Elapsed, std::chrono::milliseconds(1500)) << "one second at most";
    }
}

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // Writes through a temporary stream, replacing any existing file.
    std::ofstream(path) << text;
}

} // namespace

TEST(NetBiosNmbd, NodeStatusNamesTheMachine)
{
    SKIP_WITHOUT_NAMESPACES();
    if (!std::filesystem::exists("/usr/sbin/nmbd"))
        GTEST_SKIP() << "nmbd is not installed";
    TNetns a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    for (const TNetns* ns : {&a, &b})
        ns->Sysctl("net.ipv6.conf.all.disable_ipv6=1");
    netns::Veth(a, "nbta", b, "nbtb");
    // A fixed MAC lets the neighbour-table check at the end compare against a known value.
    b.Ip({"link", "set", "nbtb", "address", "02:00:00:00:0b:13"});
    a.Ip({"addr", "add", "10.250.0.1/24", "dev", "nbta"});
    b.Ip({"addr", "add", "10.250.0.2/24", "dev", "nbtb"});

    // Every directory nmbd writes to lies under this temporary tree, set in the config below.
    const TestSupport::TTempDir temp("veltrane-nmbd-");
    const std::filesystem::path& run = temp.Path();
    for (const char* dir : {"lock", "state", "cache", "private", "run", "log"})
        std::filesystem::create_directories(run / dir);
    WriteFile(run / "smb.conf", "[global]\n"
                                "netbios name = SIMHOST01\n"
                                "workgroup = TESTGRP\n"
                                "interfaces = 10.250.0.2/24\n"
                                "bind interfaces only = yes\n"
                                "lock directory = " + (run / "lock").string() + "\n"
                                "state directory = " + (run / "state").string() + "\n"
                                "cache directory = " + (run / "cache").string() + "\n"
                                "private dir = " + (run / "private").string() + "\n"
                                "pid directory = " + (run / "run").string() + "\n"
                                "ncalrpc dir = " + (run / "run" / "ncalrpc").string() + "\n"
                                "log file = " + (run / "log" / "log.%m").string() + "\n"
                                "wins support = no\n"
                                "dns proxy = no\n"
                                "local master = no\n"
                                "domain master = no\n"
                                "preferred master = no\n");
    // Started through ip netns exec so nmbd runs in namespace b; its output goes to nmbd.log.
    const pid_t nmbd = netns::Spawn({"ip", "netns", "exec", b.Name(), "/usr/sbin/nmbd", "-i", "-d", "1", "-s",
                                     (run / "smb.conf").string()},
                                    (run / "nmbd.log").string());
    ASSERT_GT(nmbd, 0);

    bool result = false;
    std::string name;
    THWAddr mac;
    // Up to 15 queries give nmbd time to start; the loop ends at the first success.
    a.Inside([&] {
        // nmbd answers node status within about a second of its start.
        for (int attempt = 0; attempt < 15 && !result; ++attempt)
            result = TNetBios().GetInfo(TIPAddr("10.250.0.2"), mac, name);
    });
    // Stopped before the checks so a failing expectation does not leave nmbd running.
    netns::Stop(nmbd);
    EXPECT_TRUE(result);
    EXPECT_EQ(name, "SIMHOST01");
    EXPECT_EQ(mac, THWAddr::Zero) << "nmbd sends a zero unit id";
    // The exchange filled the client's neighbour table with the real MAC.
    THWAddr neighbour;
    // The lookup runs inside a, whose neighbour table the query exchange filled.
    EXPECT_TRUE(a.Inside([&] { return TIPAddr("10.250.0.2").GetHWAddr(neighbour); }));
    // The MAC is printed in uppercase with colons, matching the address set on nbtb.
    EXPECT_EQ(HWToStr(neighbour, ':'), "02:00:00:00:0B:13");
}
