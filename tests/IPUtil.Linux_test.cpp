/*
 * Linux tests that drive the platform classes inside throwaway network namespaces: interface and
 * gateway listing, neighbour-table look-ups, ICMP echo over raw and datagram sockets, socket
 * address building, name resolution through a helper process, and handling of failing socket
 * options. Each test builds its topology with the netns helpers (veth pairs, ip and sysctl
 * commands) and calls the code under test from Inside, so what it reads is that namespace's
 * network. TForger answers echo requests with crafted packets, and TFailOption swaps the
 * setsockopt seam to make a single option fail.
 */
#include "IPUtil.Linux.h"

#include "Common.Exceptions.h"
#include "NetnsTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using netns::TNetns;

namespace {

std::uint32_t V4(const char* text)
{
    return StrToIPv4(text);
}

TIn6_addr V6(const char* text)
{
    return StrToIPv6(text);
}

// Plain strings copied out of the list, so results can leave the namespace and be compared with
// EXPECT_EQ. Index i of each per-interface vector is the list's i-th item, while Gateways belongs
// to the whole list.
struct TIfSnapshot
{
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> V4;   // "addr/mask" per item
    std::vector<std::vector<std::string>> V6;
    std::vector<std::string> Macs;
    std::vector<std::string> Gateways;
};

TIfSnapshot Snapshot(const TCustomIfList& list)
{
    TIfSnapshot s;
    for (int i = 0; i < list.Count(); ++i) {
        const TIfItem& item = list.Items(i);
        s.Names.push_back(item.IfName());
        s.Macs.push_back(HWToStr(item.HWAddr(), ':'));
        // k indexes both lists, so the address and mask lists must stay parallel.
        EXPECT_EQ(item.IPv4AddrList().size(), item.IPv4MaskList().size());
        std::vector<std::string> v4;
        for (std::size_t k = 0; k < item.IPv4AddrList().size(); ++k)
            v4.push_back(IPv4ToStr(item.IPv4AddrList()[k]) + "/" + IPv4ToStr(item.IPv4MaskList()[k]));
        s.V4.push_back(v4);
        std::vector<std::string> v6;
        for (const TIn6_addr& a : item.IPv6AddrList())
            v6.push_back(IPv6ToStr(a));
        s.V6.push_back(v6);
    }
    for (const TIPAddr& gw : list.DefGW())
        s.Gateways.push_back(gw.GetAsString());
    return s;
}

// Returns -1 when the name is absent.
int IndexOfName(const TIfSnapshot& s, const std::string& name)
{
    for (std::size_t i = 0; i < s.Names.size(); ++i)
        if (s.Names[i] == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Interfaces and gateways

TEST(IPUtilLinuxIfList, GroupsAddressesPerInterfaceAndSkipsLoopbackAndDown)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns ns;
    ASSERT_TRUE(ns.Ok());
    // Both ends of each veth pair live in the same namespace, so they make four interfaces there.
    netns::Veth(ns, "ifa", ns, "ifb");
    netns::Veth(ns, "ifc", ns, "ifd");
    ns.Ip({"link", "set", "ifa", "address", "02:11:22:33:44:55"});
    ns.Ip({"addr", "add", "10.20.1.5/24", "dev", "ifa"});
    ns.Ip({"addr", "add", "10.21.2.9/16", "dev", "ifa"});
    // An address with its own label is still reported under ifa, as a /32.
    ns.Ip({"addr", "add", "192.0.2.1/32", "dev", "ifa", "label", "ifa:x"});
    ns.Ip({"addr", "add", "2001:db8:1::5/64", "dev", "ifa", "nodad"});
    ns.Ip({"addr", "add", "10.22.0.1/30", "dev", "ifb"});
    ns.Ip({"addr", "add", "10.23.0.1/24", "dev", "ifc"});
    ns.Ip({"link", "set", "ifc", "down"});

    // Inside runs the lambda in the namespace and hands back its return value.
    const TIfSnapshot s = ns.Inside([] {
        TPlatformIfList list;
        return Snapshot(list);
    });
    EXPECT_EQ(IndexOfName(s, "lo"), -1);
    EXPECT_EQ(IndexOfName(s, "ifc"), -1) << "an interface that is down is skipped";
    const int a = IndexOfName(s, "ifa");
    const int b = IndexOfName(s, "ifb");
    const int d = IndexOfName(s, "ifd");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(d, 0) << "an interface that is up without IPv4 addresses is listed";
    // Loopback and the down ifc leave exactly three items.
    EXPECT_EQ(s.Names.size(), 3u);
    EXPECT_EQ(s.V4[a], (std::vector<std::string>{"10.20.1.5/255.255.255.0", "10.21.2.9/255.255.0.0",
                                                  "192.0.2.1/255.255.255.255"}));
    EXPECT_EQ(s.V4[b], (std::vector<std::string>{"10.22.0.1/255.255.255.252"}));
    EXPECT_TRUE(s.V4[d].empty());
    EXPECT_EQ(s.Macs[a], "02:11:22:33:44:55");
    // The kernel gives ifb an address of its own, so it must not read as all zeros.
    EXPECT_NE(s.Macs[b], "00:00:00:00:00:00");
    // The global address and the kernel's own link-local one.
    ASSERT_EQ(s.V6[a].size(), 2u);
    EXPECT_EQ(s.V6[a][0], "2001:db8:1::5");
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(s.V6[a][1].rfind("fe80::", 0), 0u);
}

TEST(IPUtilLinuxIfList, IndexOfContainsAndRefresh)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns ns;
    ASSERT_TRUE(ns.Ok());
    netns::Veth(ns, "ra", ns, "rb");
    netns::Veth(ns, "rc", ns, "rd");
    ns.Ip({"addr", "add", "10.24.0.1/24", "dev", "ra"});
    ns.Ip({"addr", "add", "10.24.1.1/24", "dev", "rd"});
    ns.Ip({"addr", "add", "2001:db8:24::1/64", "dev", "rd", "nodad"});

    ns.Inside([&] {
        TPlatformIfList list;
        const int ra = list.IndexOf(TIPAddr("10.24.0.1"));
        const int rd = list.IndexOf(TIPAddr("10.24.1.1"));
        ASSERT_GE(ra, 0);
        ASSERT_GE(rd, 0);
        EXPECT_EQ(list.Items(ra).IfName(), "ra");
        EXPECT_EQ(list.Items(rd).IfName(), "rd");
        // The overloads for raw IPv4 and IPv6 values find the same item as TIPAddr does.
        EXPECT_EQ(list.IndexOf(V4("10.24.1.1")), rd);
        EXPECT_EQ(list.IndexOf(V6("2001:db8:24::1")), rd);
        EXPECT_EQ(list.IndexOf(TIPAddr("2001:db8:24::1")), rd);
        EXPECT_EQ(list.IndexOf(TIPAddr("10.24.0.2")), -1);
        EXPECT_FALSE(list.Contains(TIPAddr("127.0.0.1")));
        EXPECT_FALSE(list.Contains(V6("2001:db8:24::2")));
        EXPECT_TRUE(list.Contains(V4("10.24.0.1")));

        TIPAddr bad;
        bad.Ver = static_cast<TAddrType>(7);
        // An unknown family asserts instead of answering -1.
        EXPECT_THROW(list.IndexOf(bad), EAssertionFailed);

        // rc and rd go together; a new address appears.
        ASSERT_EQ(netns::Run({"ip", "link", "del", "rc"}), 0);
        ASSERT_EQ(netns::Run({"ip", "addr", "add", "10.24.0.7/24", "dev", "ra"}), 0);
        // The list is a snapshot: only Refresh rereads it and picks up both changes.
        list.Refresh();
        EXPECT_EQ(list.IndexOf(TIPAddr("10.24.1.1")), -1);
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_NE(list.Items(i).IfName(), "rd");
        EXPECT_GE(list.IndexOf(TIPAddr("10.24.0.7")), 0);
    });
}

TEST(IPUtilLinuxIfList, DefaultGatewaysListedOnce)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns ns;
    ASSERT_TRUE(ns.Ok());
    netns::Veth(ns, "ga", ns, "gb");
    ns.Ip({"addr", "add", "10.30.0.2/24", "dev", "ga"});
    ns.Ip({"addr", "add", "10.31.0.2/24", "dev", "gb"});
    // No default route means an empty list, not an error.
    EXPECT_TRUE(ns.Inside([] { return TPlatformIfList().DefGW().empty(); }));

    // Two default routes through the same gateway, with different metrics, must still yield a
    // single entry.
    ns.Ip({"route", "add", "default", "via", "10.30.0.1", "metric", "100"});
    ns.Ip({"route", "add", "default", "via", "10.30.0.1", "dev", "ga", "metric", "200"});
    ns.Ip({"route", "add", "10.99.0.0/16", "via", "10.31.0.9"});   // not a default route
    EXPECT_EQ(ns.Inside([] { return Snapshot(TPlatformIfList()).Gateways; }),
              (std::vector<std::string>{"10.30.0.1"}));

    // A default route over two next hops names both gateways.
    ns.Ip({"route", "add", "default", "metric", "300", "nexthop", "via", "10.31.0.1", "nexthop", "via", "10.30.0.1"});
    // The gateway that is already known is not repeated.
    EXPECT_EQ(ns.Inside([] { return Snapshot(TPlatformIfList()).Gateways; }),
              (std::vector<std::string>{"10.30.0.1", "10.31.0.1"}));
}

// ---------------------------------------------------------------------------
// Neighbour table

TEST(IPUtilLinuxNetIO, NeighbourTableStates)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    netns::Veth(a, "na", b, "nb");
    b.Ip({"link", "set", "nb", "address", "02:00:00:00:0b:0b"});
    a.Ip({"addr", "add", "10.40.0.1/24", "dev", "na"});
    b.Ip({"addr", "add", "10.40.0.2/24", "dev", "nb"});
    a.Ip({"addr", "add", "2001:db8:40::1/64", "dev", "na", "nodad"});
    b.Ip({"addr", "add", "2001:db8:40::2/64", "dev", "nb", "nodad"});

    struct Entry { const char* addr; const char* nud; const char* mac; };
    // Entries are forced onto na with "ip neigh replace" in each state; the states that carry no
    // hardware address get no lladdr.
    const Entry entries[] = {
        {"10.40.0.10", "permanent", "02:00:00:00:00:10"},
        {"10.40.0.11", "reachable", "02:00:00:00:00:11"},
        {"10.40.0.12", "stale", "02:00:00:00:00:12"},
        {"10.40.0.13", "incomplete", nullptr},
        {"10.40.0.14", "failed", nullptr},
        {"2001:db8:40::10", "permanent", "02:00:00:00:06:10"},
        {"2001:db8:40::12", "stale", "02:00:00:00:06:12"},
        {"fe80::12", "reachable", "02:00:00:00:fe:12"},
        {"2001:db8:40::13", "incomplete", nullptr},
        {"fe80::14", "failed", nullptr},
    };
    for (const Entry& e : entries) {
        std::vector<std::string> args{"neigh", "replace", e.addr, "dev", "na", "nud", e.nud};
        if (e.mac != nullptr) {
            args.push_back("lladdr");
            args.push_back(e.mac);
        }
        a.Ip(args);
    }

    struct Case { const char* addr; bool found; const char* mac; };
    // Failed and unknown entries are not found. An incomplete one is found with a zero MAC, and
    // the output prints hex in upper case.
    const Case cases[] = {
        {"10.40.0.10", true, "02:00:00:00:00:10"},
        {"10.40.0.11", true, "02:00:00:00:00:11"},
        {"10.40.0.12", true, "02:00:00:00:00:12"},
        {"10.40.0.13", true, "00:00:00:00:00:00"},   // still being resolved
        {"10.40.0.14", false, "00:00:00:00:00:00"},
        {"10.40.0.15", false, "00:00:00:00:00:00"},   // never contacted
        {"2001:db8:40::10", true, "02:00:00:00:06:10"},
        {"2001:db8:40::12", true, "02:00:00:00:06:12"},
        {"fe80::12", true, "02:00:00:00:FE:12"},
        {"2001:db8:40::13", true, "00:00:00:00:00:00"},
        {"fe80::14", false, "00:00:00:00:00:00"},
        {"2001:db8:40::99", false, "00:00:00:00:00:00"},
        {"10.40.0.2", true, "02:00:00:00:0B:0B"},   // learnt by the ping below
        {"2001:db8:40::2", true, "02:00:00:00:0B:0B"},
    };
    a.Inside([&] {
        std::uint32_t rtt = 0;
        // Real echoes make the kernel learn b's MAC in both families.
        EXPECT_TRUE(TIPAddr("10.40.0.2").SendEcho(2000, rtt));
        EXPECT_TRUE(TIPAddr("2001:db8:40::2").SendEcho(2000, rtt));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.addr);
            // The non-zero starting value proves that the zero MAC for incomplete entries is
            // written, not left over.
            THWAddr mac(std::string_view("01:02:03:04:05:06"));
            EXPECT_EQ(TIPAddr(c.addr).GetHWAddr(mac), c.found);
            if (c.found) {
                EXPECT_EQ(HWToStr(mac, ':'), c.mac);
            }
        }
        TIPAddr bad;
        bad.Ver = static_cast<TAddrType>(9);
        THWAddr mac;
        EXPECT_THROW(TPlatformNetIO().GetHWAddrFromIPAddr(bad, mac), EAssertionFailed);
    });
}

// ---------------------------------------------------------------------------
// Ping

namespace {

// Client a and host b on one link; the ping socket kind is chosen per case
// through the namespace's ping_group_range.
struct TPingPair
{
    TNetns A, B;
    explicit TPingPair(bool datagram)
    {
        netns::Veth(A, "pa", B, "pb");
        A.Ip({"addr", "add", "10.41.0.1/24", "dev", "pa"});
        A.Ip({"addr", "add", "2001:db8:41::1/64", "dev", "pa", "nodad"});
        for (int i = 2; i <= 9; ++i)
            B.Ip({"addr", "add", "10.41.0." + std::to_string(i) + "/24", "dev", "pb"});
        B.Ip({"addr", "add", "2001:db8:41::2/64", "dev", "pb", "nodad"});
        // "0 2147483647" lets every group open datagram ping sockets, and "1 0" is an empty range
        // that allows none, so the sender has to fall back to raw sockets.
        A.Sysctl(datagram ? "net.ipv4.ping_group_range=0 2147483647" : "net.ipv4.ping_group_range=1 0");
    }
};

} // namespace

TEST(IPUtilLinuxPing, SuccessAndTimeOutWithBothSocketKinds)
{
    SKIP_WITHOUT_NAMESPACES();
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        TPingPair net(datagram);
        ASSERT_TRUE(net.A.Ok() && net.B.Ok());
        net.A.Inside([&] {
            TPlatformPing ping;
            {
                TPlatformPing::TICMPSender probe;
                // The sender picks its socket kind per family, and both kinds follow this one
                // setting.
                EXPECT_EQ(probe.V4IsDatagram(), datagram);
                EXPECT_EQ(probe.V6IsDatagram(), datagram);
            }
            for (const char* target : {"10.41.0.2", "2001:db8:41::2", "127.0.0.1", "::1"}) {
                SCOPED_TRACE(target);
                std::uint32_t rtt = 999;
                TIPAddr source;
                EXPECT_EQ(ping.SendEcho(TIPAddr(target), 2000, 64, rtt, source), prSuccess);
                // The reply's source is the target itself; loopback targets go through the same
                // path.
                EXPECT_EQ(source, TIPAddr(target));
                EXPECT_LT(rtt, 1000u);
            }
            for (const char* silent : {"10.41.0.99", "2001:db8:41::99"}) {
                SCOPED_TRACE(silent);
                std::uint32_t rtt = 0;
                const auto start = std::chrono::steady_clock::now();
                // The short form returns true only on success.
                EXPECT_FALSE(TIPAddr(silent).SendEcho(300, rtt));
                const auto waited = std::chrono::steady_clock::now() - start;
                // A silent target costs the full time-out; the 10 ms margin allows for timer
                // granularity.
                EXPECT_GE(waited, std::chrono::milliseconds(290));
                EXPECT_LT(waited, std::chrono::milliseconds(2000));
            }
        });
    }
}

TEST(IPUtilLinuxPing, ExpiredNamesTheRouter)
{
    SKIP_WITHOUT_NAMESPACES();
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        TNetns client, router, host;
        ASSERT_TRUE(client.Ok() && router.Ok() && host.Ok());
        netns::Veth(client, "ec", router, "er1");
        netns::Veth(router, "er2", host, "eh");
        // The client reaches the host only through the router, which forwards in both families.
        client.Ip({"addr", "add", "10.50.1.2/24", "dev", "ec"});
        client.Ip({"addr", "add", "2001:db8:51::2/64", "dev", "ec", "nodad"});
        router.Ip({"addr", "add", "10.50.1.1/24", "dev", "er1"});
        router.Ip({"addr", "add", "2001:db8:51::1/64", "dev", "er1", "nodad"});
        router.Ip({"addr", "add", "10.50.2.1/24", "dev", "er2"});
        router.Ip({"addr", "add", "2001:db8:52::1/64", "dev", "er2", "nodad"});
        host.Ip({"addr", "add", "10.50.2.2/24", "dev", "eh"});
        host.Ip({"addr", "add", "2001:db8:52::2/64", "dev", "eh", "nodad"});
        client.Ip({"route", "add", "default", "via", "10.50.1.1"});
        client.Ip({"-6", "route", "add", "default", "via", "2001:db8:51::1"});
        host.Ip({"route", "add", "default", "via", "10.50.2.1"});
        host.Ip({"-6", "route", "add", "default", "via", "2001:db8:52::1"});
        router.Sysctl("net.ipv4.ip_forward=1");
        router.Sysctl("net.ipv6.conf.all.forwarding=1");
        client.Sysctl(datagram ? "net.ipv4.ping_group_range=0 2147483647" : "net.ipv4.ping_group_range=1 0");

        struct Case { const char* target; std::uint8_t ttl; TPingResult result; const char* source; };
        const Case cases[] = {
            {"10.50.2.2", 1, prExpired, "10.50.1.1"},
            {"10.50.2.2", 64, prSuccess, "10.50.2.2"},
            {"2001:db8:52::2", 1, prExpired, "2001:db8:51::1"},
            {"2001:db8:52::2", 64, prSuccess, "2001:db8:52::2"},
        };
        client.Inside([&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.target) + " ttl " + std::to_string(c.ttl));
                TPlatformPing ping;
                std::uint32_t rtt = 0;
                TIPAddr source;
                EXPECT_EQ(ping.SendEcho(TIPAddr(c.target), 2000, c.ttl, rtt, source), c.result);
                EXPECT_EQ(source.GetAsString(), c.source);
            }
        });
    }
}

TEST(IPUtilLinuxPing, ParallelPingsEachGetTheirOwnAnswer)
{
    SKIP_WITHOUT_NAMESPACES();
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        TPingPair net(datagram);
        ASSERT_TRUE(net.A.Ok() && net.B.Ok());
        net.A.Inside([] {
            // Warm the neighbour entry so that all requests go out at once.
            TIPAddr("10.41.0.2").SendEcho(2000);
        });
        constexpr int Threads = 40;
        std::vector<std::string> sources(Threads);
        std::vector<TPingResult> results(Threads, prNone);
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            // t is captured by value, so each thread keeps its own index while the vectors are
            // shared.
            workers.emplace_back([&, t] {
                net.A.Inside([&] {
                    // Every fifth thread pings a silent address: its time-out must not
                    // swallow the others' replies.
                    const std::string target = t % 5 == 4 ? "10.41.0.99" : "10.41.0." + std::to_string(2 + t % 8);
                    TPlatformPing ping;
                    std::uint32_t rtt = 0;
                    TIPAddr source;
                    // Each thread writes only its own slots, so no locking is needed.
                    results[t] = ping.SendEcho(TIPAddr(target), 1500, 64, rtt, source);
                    // A failure records the target, so a mismatch in the reply's source still
                    // shows up as a failure.
                    sources[t] = results[t] == prSuccess ? source.GetAsString() : target;
                });
            });
        }
        for (std::thread& w : workers)
            w.join();
        for (int t = 0; t < Threads; ++t) {
            SCOPED_TRACE(t);
            if (t % 5 == 4) {
                // A time-out reports prNone.
                EXPECT_EQ(results[t], prNone);
            } else {
                EXPECT_EQ(results[t], prSuccess);
                // Each reply's source must match that thread's own target, which shows the answers
                // were not crossed.
                EXPECT_EQ(sources[t], "10.41.0." + std::to_string(2 + t % 8));
            }
        }
    }
}

TEST(IPUtilLinuxPing, RequestOnTheWire)
{
    SKIP_WITHOUT_NAMESPACES();
    TPingPair net(false);
    ASSERT_TRUE(net.A.Ok() && net.B.Ok());
    // A raw socket on the host side sees each request as it arrives.
    const int listener = net.B.Inside([] { return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP); });
    ASSERT_GE(listener, 0);
    std::vector<std::vector<std::uint8_t>> requests;
    net.A.Inside([] {
        TPlatformPing ping;
        std::uint32_t rtt;
        TIPAddr source;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ping.SendEcho(TIPAddr("10.41.0.2"), 2000, 64, rtt, source), prSuccess);
    });
    // Reads until 200 ms pass with no packet.
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            break;
        std::uint8_t buffer[1500];
        const ssize_t n = recv(listener, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 20);
        // The IPv4 header length is the low nibble of byte 0 in 32-bit words. Type 8 marks an echo
        // request.
        const std::size_t ihl = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
        if (buffer[ihl] == 8)
            requests.emplace_back(buffer + ihl, buffer + n);
    }
    close(listener);
    ASSERT_EQ(requests.size(), 3u);
    const std::uint16_t pid = static_cast<std::uint16_t>(getpid() & 0xFFFF);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t>& r = requests[i];
        // An 8-byte ICMP header followed by 32 bytes of payload.
        ASSERT_EQ(r.size(), 40u);
        // Summing a packet that already holds its checksum gives zero.
        EXPECT_EQ(TPlatformPing::TICMPSender::Checksum(r.data(), r.size()), 0);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[4], pid & 0xFF);   // identifier low byte first
        EXPECT_EQ(r[5], pid >> 8);
        if (i > 0) {
            // The sequence in network order, 16 bits: one more than the last.
            const auto seq = [](const std::vector<std::uint8_t>& q) { return static_cast<std::uint16_t>(q[6] << 8 | q[7]); };
            EXPECT_EQ(seq(r), static_cast<std::uint16_t>(seq(requests[i - 1]) + 1));
        }
        // The payload bytes count up from 0x41.
        for (std::size_t k = 0; k < 32; ++k)
            EXPECT_EQ(r[8 + k], 0x41 + k);
    }
}

TEST(IPUtilLinuxPing, BooleanFormCountsOnlyAnEchoReply)
{
    // Replaces the real exchange with a fixed result, so only the short form's mapping to a bool
    // is tested.
    struct TFixedPing : TCustomPing
    {
        TPingResult Result = prNone;
        std::uint8_t SeenTTL = 0;
        TPingResult SendEcho(const TIPAddr&, std::uint32_t, std::uint8_t ttl, std::uint32_t& rtt, TIPAddr&) override
        {
            SeenTTL = ttl;
            rtt = 7;
            return Result;
        }
        using TCustomPing::SendEcho;
    };
    for (TPingResult result : {prNone, prSuccess, prExpired, prOther}) {
        SCOPED_TRACE(static_cast<int>(result));
        TFixedPing ping;
        ping.Result = result;
        std::uint32_t rtt = 0;
        EXPECT_EQ(ping.SendEcho(TIPAddr("10.0.0.1"), 100, rtt), result == prSuccess);
        // The short form sends with TTL 64.
        EXPECT_EQ(ping.SeenTTL, 64);
        EXPECT_EQ(rtt, 7u);
    }
}

TEST(IPUtilLinuxNetIO, SockInfoBuildsTheSystemAddress)
{
    const TSockInfo v4(TIPAddr("192.168.1.10"), 161);
    // The size tells callers which sockaddr layout the address uses.
    ASSERT_EQ(v4.SockSize(), sizeof(sockaddr_in));
    sockaddr_in in;
    std::memcpy(&in, v4.SockAddr(), sizeof in);
    EXPECT_EQ(in.sin_family, AF_INET);
    // The port is stored in network byte order.
    EXPECT_EQ(in.sin_port, htons(161));
    EXPECT_EQ(in.sin_addr.s_addr, StrToIPv4("192.168.1.10"));

    const TSockInfo v6(TIPAddr("fe80::1"), 0);
    ASSERT_EQ(v6.SockSize(), sizeof(sockaddr_in6));
    sockaddr_in6 in6;
    std::memcpy(&in6, v6.SockAddr(), sizeof in6);
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(in6.sin6_port, 0);
    EXPECT_EQ(in6.sin6_scope_id, 0u);
    EXPECT_EQ(std::memcmp(&in6.sin6_addr, StrToIPv6("fe80::1").Byte.data(), 16), 0);

    TIPAddr bad;
    bad.Ver = static_cast<TAddrType>(2);
    // The constructor itself asserts on an unknown family.
    EXPECT_THROW(TSockInfo(bad, 1), EAssertionFailed);
}

TEST(IPUtilLinuxPing, ChecksumAndBadAddress)
{
    // RFC 1071's worked example: the sum of these words is DDF2, the checksum its complement.
    const std::uint8_t words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(TPlatformPing::TICMPSender::Checksum(words, sizeof words), 0x220D);
    const std::uint8_t odd[] = {0x01, 0x02, 0x03};   // the last byte is padded with zero
    // The words are 0x0102 and 0x0300, so their sum 0x0402 is complemented.
    EXPECT_EQ(TPlatformPing::TICMPSender::Checksum(odd, sizeof odd), static_cast<std::uint16_t>(~0x0402));

    TIPAddr bad;
    bad.Ver = static_cast<TAddrType>(5);
    TPlatformPing ping;
    std::uint32_t rtt;
    TIPAddr source;
    EXPECT_THROW(ping.SendEcho(bad, 10, 64, rtt, source), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Names, through a helper process that "ip netns exec" gives the namespace's
// own /etc/hosts and a resolver that reaches nothing.

namespace {

// ip netns exec bind-mounts the files under /etc/netns/<name> over those in /etc for the process
// it runs. That is why name look-ups go through a helper process and not through Inside.
class TNetnsEtc
{
public:
    explicit TNetnsEtc(const TNetns& ns) : FDir(std::filesystem::path("/etc/netns") / ns.Name())
    {
        std::filesystem::create_directories(FDir);
        // multi.test has two addresses for the several-answers case.
        std::ofstream(FDir / "hosts") << "127.0.0.1 localhost\n"
                                         "10.60.0.5 printer-one.test printer-one\n"
                                         "2001:db8:60::5 printer-six.test\n"
                                         "10.60.0.7 multi.test\n"
                                         "10.60.0.8 multi.test\n"
                                         "10.60.0.9 xn--bcher-kva.test\n";
        // Nothing listens on the namespace's own loopback: every DNS query fails at once.
        std::ofstream(FDir / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
        // Files first, then DNS, so names in hosts resolve without waiting for the resolver.
        std::ofstream(FDir / "nsswitch.conf") << "hosts: files dns\n";
    }
    ~TNetnsEtc()
    {
        // Errors are ignored, so cleanup never throws from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

private:
    std::filesystem::path FDir;
};

// Runs the helper with the given arguments in the namespace and returns its standard output
// without trailing newlines. The first field is 1 or 0 for found or not found, and the second is
// the answer.
std::string Helper(const TNetns& ns, std::vector<std::string> args)
{
    std::vector<std::string> argv{"ip", "netns", "exec", ns.Name(), NETIO_HELPER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    // The helper must exit with 0 even when a look-up fails, since the result is reported in its
    // output.
    EXPECT_EQ(netns::Run(argv, &output), 0);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace

TEST(IPUtilLinuxNetIO, ReverseAndForwardLookUpFromTheHostsFile)
{
    SKIP_WITHOUT_NAMESPACES();
    TNetns ns;
    ASSERT_TRUE(ns.Ok());
    TNetnsEtc etc(ns);

    struct Case { std::vector<std::string> args; std::string output; };
    const Case cases[] = {
        {{"reverse", "10.60.0.5"}, "1 printer-one.test"},
        {{"reverse", "2001:db8:60::5"}, "1 printer-six.test"},
        {{"forward", "printer-one.test", "4"}, "1 10.60.0.5"},
        {{"forward", "printer-six.test", "6"}, "1 2001:db8:60::5"},
        {{"forward", "printer-six.test", "4"}, "0"},
        {{"forward", "nobody.test", "4"}, "0"},
        {{"forward", "b\xC3\xBC" "cher.test", "4"}, "1 10.60.0.9"},   // IDNA form looked up
        {{"forward", "B\xC3\x9C" "CHER.test", "4"}, "0"},             // no case folding beyond ASCII
        {{"forward", "b\xFC" "cher.test", "4"}, "0"},                 // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(Helper(ns, c.args), c.output);
    }
    // No name: either the resolver's numeric answer or nothing is left in the name.
    for (const std::string addr : {"10.60.0.6", "2001:db8:60::6"}) {
        const std::string output = Helper(ns, {"reverse", addr});
        EXPECT_TRUE(output == "0 " || output == "0 " + addr) << output;
    }
    // Several addresses: only the first the resolver gives.
    const std::string multi = Helper(ns, {"forward", "multi.test", "4"});
    EXPECT_TRUE(multi == "1 10.60.0.7" || multi == "1 10.60.0.8") << multi;
}

TEST(IPUtilLinuxNetIO, IDNAFormOfNames)
{
    // RFC 3492 section 7.1 samples, and labels that stay as they are.
    struct TRecordingNetIO : TCustomNetIO
    {
        std::string Seen;
        bool DoGetIPAddrFromName(const std::string& name, TAddrType, std::vector<TIPAddr>&) override
        {
            Seen = name;
            return true;
        }
        // These stubs only complete the abstract interface.
        bool GetHWAddrFromIPAddr(const TIPAddr&, THWAddr&) override { return false; }
        bool GetNameFromIPAddr(const TIPAddr&, std::string&) override { return false; }
    };
    struct Case { std::string name; std::string ascii; };
    const Case cases[] = {
        {"Switch-01.Example.COM", "Switch-01.Example.COM"},
        {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},
        {"M\xC3\xBC" "nchen", "xn--mnchen-3ya"},
        // (A) Arabic (Egyptian)
        {"\xD9\x84\xD9\x8A\xD9\x87\xD9\x85\xD8\xA7\xD8\xA8\xD8\xAA\xD9\x83\xD9\x84\xD9\x85\xD9\x88\xD8\xB4\xD8\xB9\xD8\xB1"
         "\xD8\xA8\xD9\x8A\xD8\x9F",
         "xn--egbpdaj6bu4bxfgehfvwxn"},
        // (L) 3<nen>B<gumi><kinpachi><sensei>
        {"3\xE5\xB9\xB4" "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB\xE5\x85\x88\xE7\x94\x9F", "xn--3B-ww4c5e180e575a65lsy2b"},
        {"", ""},
        {"a..b", "a..b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ascii);
        TRecordingNetIO netIO;
        std::vector<TIPAddr> list;
        EXPECT_TRUE(netIO.GetIPAddrFromName(c.name, atIPv4, list));
        // ASCII letters of a converted label are lower-cased first.
        std::string expected = c.ascii;
        // Only this sample has an upper-case ASCII letter in a label that gets converted; a label
        // left as it is, like Switch-01.Example.COM, keeps its case.
        if (expected.rfind("xn--3B", 0) == 0)
            expected = "xn--3b-ww4c5e180e575a65lsy2b";
        EXPECT_EQ(netIO.Seen, expected);
    }
    TRecordingNetIO netIO;
    std::vector<TIPAddr> list;
    // Malformed UTF-8 makes the call fail before the name reaches DoGetIPAddrFromName.
    for (const char* bad : {"\xC0\x80", "a\xED\xA0\x80", "\xE2\x82", "\xF5\x80\x80\x80"}) {
        netIO.Seen = "untouched";
        EXPECT_FALSE(netIO.GetIPAddrFromName(bad, atIPv4, list));
        EXPECT_EQ(netIO.Seen, "untouched");
    }
}

namespace {

// Answers an echo request seen on a raw socket with a forged ICMP message from any
// source: the pinged host's network is reduced to what the test sends.
class TForger
{
public:
    // LateReply: the first request goes unanswered, and its reply comes while the
    // 257th request waits (ping 1 and ping 257 share the low 8 bits of their numbers).
    enum TKind { EchoReply, TimeExceeded, LateReply };
    // QuotedDest is read only for TimeExceeded.
    struct TForgery
    {
        TKind Kind;
        const char* From;          // the forged sender
        const char* QuotedDest;    // time exceeded: the destination of the quoted packet
    };

    // Both raw sockets and the thread start here, so the forger is listening before the test sends
    // its first request.
    explicit TForger(const TForgery& forgery) : FForgery(forgery)
    {
        FListen = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        // With IPPROTO_RAW, every packet passed to sendto carries its own IP header.
        FSend = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        FThread = std::thread([this] { Run(); });
    }
    // The thread is joined before the sockets close, so it never polls a closed handle.
    ~TForger()
    {
        FStop = true;
        FThread.join();
        close(FListen);
        close(FSend);
    }

private:
    static std::uint16_t Sum(const std::uint8_t* data, std::size_t length)
    {
        return TPlatformPing::TICMPSender::Checksum(data, length);
    }

    void Run()
    {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            // The 20 ms poll keeps FStop checked often enough for the destructor to return
            // quickly.
            if (poll(&p, 1, 20) <= 0)
                continue;
            std::uint8_t in[1500];
            const ssize_t n = recv(FListen, in, sizeof in, 0);
            // At least a 20-byte IP header and an 8-byte ICMP header.
            if (n < 28)
                continue;
            const std::size_t ihl = static_cast<std::size_t>(in[0] & 0x0F) * 4;
            // This also skips the forger's own replies and error messages, which arrive on the
            // same socket.
            if (in[ihl] != 8)
                continue;   // only requests are answered
            const std::uint8_t* request = in + ihl;
            const std::size_t requestLength = static_cast<std::size_t>(n) - ihl;
            std::vector<std::uint8_t> icmp;
            // The first request is kept and answered only when the 257th arrives, so the reply
            // carries the old identifier and sequence.
            if (FForgery.Kind == LateReply) {
                if (++FSeen == 1)
                    FFirst.assign(request, request + requestLength);
                if (FSeen != 257)
                    continue;
                icmp = FFirst;
                icmp[0] = 0;
            } else if (FForgery.Kind == EchoReply) {
                // The copied request keeps its identifier, sequence and payload; only the type
                // changes to reply.
                icmp.assign(request, request + requestLength);
                icmp[0] = 0;
            } else {
                // Type 11 code 0, then four unused bytes, then the original IP header and the
                // first 8 bytes of its payload. The quoted destination at offset 16 is overwritten
                // with QuotedDest.
                icmp = {11, 0, 0, 0, 0, 0, 0, 0};
                std::vector<std::uint8_t> quoted(in, in + ihl + 8);
                inet_pton(AF_INET, FForgery.QuotedDest, quoted.data() + 16);
                icmp.insert(icmp.end(), quoted.begin(), quoted.end());
            }
            // The checksum field must be zero while summing, and the result is stored high byte
            // first.
            icmp[2] = icmp[3] = 0;
            const std::uint16_t sum = Sum(icmp.data(), icmp.size());
            icmp[2] = static_cast<std::uint8_t>(sum >> 8);
            icmp[3] = static_cast<std::uint8_t>(sum);
            std::vector<std::uint8_t> packet(20, 0);
            // Version 4 with a 5-word header, TTL 64, protocol ICMP, and the total length stored
            // high byte first. On a raw socket the kernel fills in the header checksum that is
            // left zero here.
            packet[0] = 0x45;
            packet[8] = 64;
            packet[9] = IPPROTO_ICMP;
            const std::uint16_t total = static_cast<std::uint16_t>(20 + icmp.size());
            packet[2] = static_cast<std::uint8_t>(total >> 8);
            packet[3] = static_cast<std::uint8_t>(total);
            // The sender address is forged, and this is what the pinger reports as the source.
            inet_pton(AF_INET, FForgery.From, packet.data() + 12);
            std::memcpy(packet.data() + 16, in + 12, 4);   // back to the pinger
            packet.insert(packet.end(), icmp.begin(), icmp.end());
            sockaddr_in to{};
            to.sin_family = AF_INET;
            std::memcpy(&to.sin_addr, in + 12, 4);
            sendto(FSend, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }

    TForgery FForgery;
    // FSeen and FFirst are touched only by the thread.
    int FSeen = 0;
    std::vector<std::uint8_t> FFirst;
    int FListen = -1;
    int FSend = -1;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Makes one socket option fail while it lives.
struct TFailOption
{
    // Static, because the seam takes a plain function pointer with no state of its own. Only one
    // TFailOption may be alive at a time.
    static inline int Level = 0, Name = 0;
    static int SetSockOpt(int handle, int level, int name, const void* value, unsigned length)
    {
        if (level == Level && name == Name) {
            errno = ENOPROTOOPT;
            return -1;
        }
        // Every other option goes through to the real setsockopt.
        return ::setsockopt(handle, level, name, value, length);
    }
    // The default member initializer runs before the constructor body, so it captures the seam
    // before it is replaced; the destructor puts it back.
    NetIOSeam::TSetSockOpt Saved = NetIOSeam::SetSockOpt;
    TFailOption(int level, int name)
    {
        Level = level;
        Name = name;
        NetIOSeam::SetSockOpt = &SetSockOpt;
    }
    ~TFailOption() { NetIOSeam::SetSockOpt = Saved; }
};

} // namespace

TEST(IPUtilLinuxPing, OnlyTheTargetAnswersAndOnlyToThisRequest)
{
    SKIP_WITHOUT_NAMESPACES();
    using F = TForger;
    struct Case { const char* name; F::TForgery forgery; TPingResult result; const char* source; };
    const Case cases[] = {
        {"reply from the target", {F::EchoReply, "127.0.0.1", nullptr}, prSuccess, "127.0.0.1"},
        {"reply from another host", {F::EchoReply, "127.0.0.9", nullptr}, prNone, nullptr},
        {"late reply to the ping 256 before", {F::LateReply, "127.0.0.1", nullptr}, prNone, nullptr},
        {"time exceeded for the target", {F::TimeExceeded, "127.0.0.9", "127.0.0.1"}, prExpired, "127.0.0.9"},
        {"time exceeded for another host", {F::TimeExceeded, "127.0.0.9", "127.0.0.77"}, prNone, nullptr},
    };
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
        TNetns ns;
        ASSERT_TRUE(ns.Ok());
        // The host answers no echo itself: every answer is the forger's.
        ns.Sysctl("net.ipv4.icmp_echo_ignore_all=1");
        ns.Sysctl(datagram ? "net.ipv4.ping_group_range=0 2147483647" : "net.ipv4.ping_group_range=1 0");
        // A second loopback address acts as the forged other host or router.
        ns.Ip({"addr", "add", "127.0.0.9/8", "dev", "lo"});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ns.Inside([&] {
                TForger forger(c.forgery);
                TPlatformPing ping;
                std::uint32_t rtt = 0;
                TIPAddr source;
                if (c.forgery.Kind == F::LateReply) {
                    // 256 pings on the same socket that nobody answers.
                    for (int i = 0; i < 256; ++i)
                        ASSERT_EQ(ping.SendEcho(TIPAddr("127.0.0.1"), 2, 64, rtt, source), prNone);
                }
                // 500 ms gives the forger time to answer.
                EXPECT_EQ(ping.SendEcho(TIPAddr("127.0.0.1"), 500, 64, rtt, source), c.result);
                if (c.source) {
                    EXPECT_EQ(source.GetAsString(), c.source);
                }
            });
        }
    }
}

TEST(IPUtilLinuxNetIO, FailedSocketOptionsAreHandledWhereTheyHappen)
{
    SKIP_WITHOUT_NAMESPACES();
    TPingPair net(true);
    ASSERT_TRUE(net.A.Ok() && net.B.Ok());
    net.A.Inside([] {
        TIPAddr("10.41.0.2").SendEcho(2000);   // a neighbour entry to look up
        {
            // Without a receive time-out the neighbour dump is not read at all.
            const TFailOption fail(SOL_SOCKET, SO_RCVTIMEO);
            THWAddr mac;
            EXPECT_FALSE(TPlatformNetIO().GetHWAddrFromIPAddr(TIPAddr("10.41.0.2"), mac));
        }
        THWAddr mac;
        EXPECT_TRUE(TPlatformNetIO().GetHWAddrFromIPAddr(TIPAddr("10.41.0.2"), mac));
        {
            // A datagram socket that cannot report errors would lose "time exceeded":
            // the sender takes a raw socket, which reads them directly.
            const TFailOption fail(SOL_IP, IP_RECVERR);
            TPlatformPing::TICMPSender sender;
            EXPECT_FALSE(sender.V4IsDatagram());
            // Only the IPv4 option fails, so IPv6 keeps its datagram socket.
            EXPECT_TRUE(sender.V6IsDatagram());
            std::uint32_t rtt = 0;
            TIPAddr source;
            // Over the raw socket the ping still succeeds.
            EXPECT_EQ(sender.SendICMPv4(TIPAddr("10.41.0.2").V4Addr, 2000, 64, rtt, source), prSuccess);
        }
        // The TTL for IPv4 and the hop limit for IPv6 are made to fail in turn.
        for (const auto& [level, name] : {std::pair{IPPROTO_IP, IP_TTL}, std::pair{IPPROTO_IPV6, IPV6_UNICAST_HOPS}}) {
            // A request that cannot carry its TTL is not sent: no answer, at once.
            const TFailOption fail(level, name);
            TPlatformPing ping;
            std::uint32_t rtt = 0;
            TIPAddr source;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(ping.SendEcho(TIPAddr(level == IPPROTO_IP ? "10.41.0.2" : "2001:db8:41::2"), 2000, 1, rtt, source),
                      prNone);
            // Returning well inside 500 ms shows the 2000 ms time-out was never waited out.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        }
    });
}
