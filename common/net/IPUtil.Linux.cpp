#include "IPUtil.Linux.h"

#include "Common.Bytes.h"
#include "Common.Exceptions.h"
#include "Common.Handles.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetIOSeam {
TSetSockOpt SetSockOpt = [](int handle, int level, int name, const void* value, unsigned length) {
    return ::setsockopt(handle, level, name, value, length);
};
} // namespace NetIOSeam

namespace {

constexpr std::string_view UnitName = "IPUtil.Linux";

// Fixed so that the assertion messages users may report stay the same.
constexpr int LineSendEcho = 377;
constexpr int LineGetIPAddrFromName = 439;
constexpr int LineGetHWAddrFromIPAddr = 467;

// Process-wide echo sequence counters; the low 16 bits go on the wire, so a late
// answer to an earlier ping cannot pass for this one's within any sane wait.
std::atomic<std::uint32_t> V4Sequence{0};
std::atomic<std::uint32_t> V6Sequence{0};

// Every read of a received datagram goes through here, so a short datagram
// simply fails to match instead of being read past its end.
class TReceived
{
public:
    TReceived(const std::uint8_t* data, std::size_t length) noexcept : FData(data), FLength(length) {}
    bool Has(std::size_t pos, std::size_t count) const noexcept { return pos <= FLength && count <= FLength - pos; }
    std::uint8_t Byte(std::size_t pos) const noexcept { return Has(pos, 1) ? FData[pos] : 0; }
    // Two bytes as stored, in the machine's order: compared with request fields as they were stored.
    std::uint16_t Raw16(std::size_t pos) const noexcept
    {
        std::uint16_t value = 0;
        if (Has(pos, 2))
            std::memcpy(&value, FData + pos, 2);
        return value;
    }

private:
    const std::uint8_t* FData;
    std::size_t FLength;
};

// Sends one rtnetlink dump request and hands every answer message to visit
// until visit returns true (found) or the dump ends. False when the dump could
// not be read.
template <class Visit>
bool NetlinkDump(std::uint16_t type, const void* header, std::size_t headerSize, Visit&& visit)
{
    TFileHandle sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (sock.Get() < 0)
        return false;
    // The kernel answers at once; the time-out only guards against a broken stack,
    // so without it the dump is not read at all rather than perhaps waiting for ever.
    const timeval wait{2, 0};
    if (NetIOSeam::SetSockOpt(sock.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return false;

    std::vector<std::uint8_t> request(NLMSG_SPACE(headerSize), 0);
    auto* nh = reinterpret_cast<nlmsghdr*>(request.data());
    nh->nlmsg_len = NLMSG_LENGTH(headerSize);
    nh->nlmsg_type = type;
    nh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    nh->nlmsg_seq = 1;
    std::memcpy(NLMSG_DATA(nh), header, headerSize);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.Get(), request.data(), nh->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;

    std::vector<std::uint8_t> buffer(32768);
    for (;;) {
        // Learn the size of the next datagram first: a dump message may exceed any fixed buffer.
        ssize_t pending;
        do
            pending = ::recv(sock.Get(), buffer.data(), 0, MSG_PEEK | MSG_TRUNC);
        while (pending < 0 && errno == EINTR);
        if (pending < 0)
            return false;
        if (static_cast<std::size_t>(pending) > buffer.size())
            buffer.resize(static_cast<std::size_t>(pending));
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        ssize_t received;
        do
            received = ::recvfrom(sock.Get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                  &fromLength);
        while (received < 0 && errno == EINTR);
        if (received <= 0)
            return false;
        if (from.nl_pid != 0)
            continue;   // only the kernel answers dumps
        int left = static_cast<int>(received);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(msg, left); msg = NLMSG_NEXT(msg, left)) {
            if (msg->nlmsg_seq != 1)
                continue;
            if (msg->nlmsg_type == NLMSG_DONE)
                return true;
            if (msg->nlmsg_type == NLMSG_ERROR)
                return false;
            if (visit(*msg))
                return true;
        }
    }
}

// Walks the attributes that follow a fixed header of headerSize bytes.
template <class Visit>
void ForEachAttribute(const nlmsghdr& msg, std::size_t headerSize, Visit&& visit)
{
    if (msg.nlmsg_len < NLMSG_LENGTH(headerSize))
        return;
    int left = static_cast<int>(msg.nlmsg_len - NLMSG_LENGTH(headerSize));
    const auto* attr = reinterpret_cast<const rtattr*>(static_cast<const std::uint8_t*>(NLMSG_DATA(&msg)) +
                                                       NLMSG_ALIGN(headerSize));
    for (; RTA_OK(attr, left); attr = RTA_NEXT(attr, left))
        visit(*attr);
}

std::string InterfaceName(const char* reported)
{
    // Linux reports an IPv4 address that carries a label as "eth0:1"; the
    // address still sits on eth0, and ':' cannot occur in an interface name.
    std::string name(reported == nullptr ? "" : reported);
    const auto colon = name.find(':');
    if (colon != std::string::npos)
        name.erase(colon);
    return name;
}

TIPAddr FromSockAddr(const sockaddr* addr)
{
    if (addr != nullptr && addr->sa_family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, addr, sizeof in);
        return TIPAddr(static_cast<std::uint32_t>(in.sin_addr.s_addr));
    }
    if (addr != nullptr && addr->sa_family == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, addr, sizeof in6);
        TIn6_addr v6;
        std::memcpy(v6.Byte.data(), &in6.sin6_addr, 16);
        return TIPAddr(v6);
    }
    return TIPAddr();
}

int OpenICMPSocket(int family, int protocol, bool& datagram)
{
    datagram = true;
    int handle = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (handle >= 0) {
        // A datagram ICMP socket reports a time exceeded only through the error
        // queue; without it the socket would lose those answers, so a raw socket
        // (which reads them directly) is tried instead.
        const int on = 1;
        const int rc = family == AF_INET ? NetIOSeam::SetSockOpt(handle, SOL_IP, IP_RECVERR, &on, sizeof on)
                                         : NetIOSeam::SetSockOpt(handle, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);
        if (rc == 0)
            return handle;
        ::close(handle);
    }
    datagram = false;
    return ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
}

struct TEchoMatch
{
    bool Matched = false;
    TPingResult Result = prNone;
};

// The pinged address as the bytes an IP header carries (4 or 16).
std::string_view AddressBytes(const sockaddr* addr)
{
    if (addr->sa_family == AF_INET)
        return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(addr)->sin_addr), 4};
    if (addr->sa_family == AF_INET6)
        return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr), 16};
    return {};
}

// Whether the address (a sender, or the destination an error quotes) is the pinged one.
bool IsTarget(const sockaddr_storage& address, const sockaddr* target)
{
    const std::string_view wanted = AddressBytes(target);
    const std::string_view got = AddressBytes(reinterpret_cast<const sockaddr*>(&address));
    return !wanted.empty() && wanted == got;
}

// The destination of the packet quoted at quotedPos (its IP header) is the target.
bool QuotesTarget(const TReceived& data, std::size_t quotedPos, bool v6, const sockaddr* target)
{
    const std::string_view wanted = AddressBytes(target);
    const std::size_t at = quotedPos + (v6 ? 24 : 16);
    if (wanted.empty() || !data.Has(at, wanted.size()))
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (data.Byte(at + i) != static_cast<std::uint8_t>(wanted[i]))
            return false;
    return true;
}

// An echo reply or another answer carrying our identifier and sequence number
// in the ICMP message at icmpPos. Echo requests are never answers: a raw socket
// also sees the requests looped back when a local address is pinged. The caller
// has checked that the pinged address sent it.
TEchoMatch MatchEcho(const TReceived& data, std::size_t icmpPos, bool checkId, std::uint16_t id,
                     std::uint16_t seq, std::uint8_t replyType, std::uint8_t requestType)
{
    TEchoMatch match;
    if (!data.Has(icmpPos, 8))
        return match;
    const std::uint8_t type = data.Byte(icmpPos);
    if (type == requestType || data.Byte(icmpPos + 1) != 0)
        return match;
    if ((checkId && data.Raw16(icmpPos + 4) != id) || data.Raw16(icmpPos + 6) != seq)
        return match;
    match.Matched = true;
    match.Result = type == replyType ? prSuccess : prOther;
    return match;
}

// The quoted echo request inside a time exceeded message.
bool QuotesRequest(const TReceived& data, std::size_t quotedPos, bool checkId, std::uint16_t id, std::uint16_t seq)
{
    return data.Has(quotedPos, 8) && data.Byte(quotedPos + 1) == 0 &&
           (!checkId || data.Raw16(quotedPos + 4) == id) && data.Raw16(quotedPos + 6) == seq;
}

// Reads one entry of a datagram ICMP socket's error queue; true when it is a
// time exceeded for our request to the target, with the router's address in source.
bool ReadTimeExceeded(int handle, bool v6, std::uint16_t seq, const sockaddr* target, TIPAddr& source)
{
    std::uint8_t payload[576];
    alignas(cmsghdr) std::uint8_t control[512];
    sockaddr_storage from{};
    iovec iov{payload, sizeof payload};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t received = ::recvmsg(handle, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (received < 0) {
        // A pending socket error without a queue entry would keep poll busy.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length);
        return false;
    }
    // The kernel names the destination of the packet the error is about.
    if (!IsTarget(from, target))
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        const bool isError = v6 ? (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)
                                : (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR);
        if (!isError || c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
            continue;
        sock_extended_err err;
        std::memcpy(&err, CMSG_DATA(c), sizeof err);
        const std::uint8_t origin = v6 ? SO_EE_ORIGIN_ICMP6 : SO_EE_ORIGIN_ICMP;
        const std::uint8_t timeExceeded = v6 ? ICMP6_TIME_EXCEEDED : ICMP_TIME_EXCEEDED;
        if (err.ee_origin != origin || err.ee_type != timeExceeded)
            continue;
        // The queued bytes start with our request as it was sent (the kernel set its identifier).
        if (!QuotesRequest(TReceived(payload, static_cast<std::size_t>(received)), 0, false, 0, seq))
            continue;
        const std::size_t offenderPos = CMSG_LEN(sizeof(sock_extended_err));
        sockaddr_storage offender{};
        const std::size_t offenderLength = std::min<std::size_t>(c->cmsg_len - offenderPos, sizeof offender);
        std::memcpy(&offender, CMSG_DATA(c) + sizeof err, offenderLength);
        source = FromSockAddr(reinterpret_cast<const sockaddr*>(&offender));
        return true;
    }
    return false;
}

std::uint32_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Sends one prepared request and waits for its answer. The wait is bounded by
// timeOut in total: foreign datagrams (a raw socket sees every ICMP message of
// the host) do not extend it. An answer counts only from the pinged address, an
// error only when the packet it quotes went to the pinged address.
TPingResult Exchange(int handle, bool v6, bool datagram, const TICMPHeader& request, const sockaddr* to,
                     socklen_t toLength, std::uint32_t timeOut, std::uint32_t& rtt, TIPAddr& source)
{
    const auto start = std::chrono::steady_clock::now();
    ssize_t sent;
    do
        sent = ::sendto(handle, &request, sizeof request, 0, to, toLength);
    while (sent < 0 && errno == EINTR);
    if (sent <= 0)
        return prNone;

    const bool checkId = !datagram;   // a datagram socket sets and filters the identifier itself
    std::uint8_t buffer[1500];
    for (;;) {
        const std::uint32_t elapsed = ElapsedMs(start);
        if (elapsed >= timeOut)
            return prNone;
        pollfd p{handle, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeOut - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return prNone;
        if ((p.revents & POLLERR) != 0) {
            if (ReadTimeExceeded(handle, v6, request.Seq, to, source)) {
                rtt = ElapsedMs(start);
                return prExpired;
            }
            continue;
        }
        if ((p.revents & POLLIN) == 0)
            continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(handle, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received <= 0)
            continue;
        rtt = ElapsedMs(start);
        const TReceived data(buffer, static_cast<std::size_t>(received));
        std::size_t icmpPos = 0;
        if (!v6 && !datagram)
            icmpPos = static_cast<std::size_t>(data.Byte(0) & 0x0F) * 4;   // a raw IPv4 socket keeps the IP header
        const std::uint8_t timeExceeded = v6 ? ICMP6_TIME_EXCEEDED : ICMP_TIME_EXCEEDED;
        if (data.Has(icmpPos, 8) && data.Byte(icmpPos) == timeExceeded) {
            // Time exceeded quotes the expired packet after its own 8-byte header.
            std::size_t quotedPos = icmpPos + 8 + 40;
            if (!v6)
                quotedPos = icmpPos + 8 + static_cast<std::size_t>(data.Byte(icmpPos + 8) & 0x0F) * 4;
            if (QuotesRequest(data, quotedPos, checkId, request.ID, request.Seq) &&
                QuotesTarget(data, icmpPos + 8, v6, to)) {
                source = FromSockAddr(reinterpret_cast<const sockaddr*>(&from));
                return prExpired;
            }
            continue;
        }
        if (!IsTarget(from, to))
            continue;
        const TEchoMatch match = v6 ? MatchEcho(data, icmpPos, checkId, request.ID, request.Seq,
                                                ICMP6_ECHO_REPLY, ICMP6_ECHO_REQUEST)
                                    : MatchEcho(data, icmpPos, checkId, request.ID, request.Seq, ICMP_ECHOREPLY,
                                                ICMP_ECHO);
        if (match.Matched) {
            source = FromSockAddr(reinterpret_cast<const sockaddr*>(&from));
            return match.Result;
        }
    }
}

void PrepareRequest(TICMPHeader& request, std::uint8_t type)
{
    request = TICMPHeader{};
    request.Type = type;
    request.Code = 0;
    request.ID = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    for (std::size_t i = 0; i < request.Data.size(); ++i)
        request.Data[i] = static_cast<std::uint8_t>(0x41 + i);
}

} // namespace

// ---------------------------------------------------------------------------
// Interfaces and default gateways

TPlatformIfList::TPlatformIfList()
{
    Update();
}

void TPlatformIfList::Update()
{
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0 || raw == nullptr)
        return;
    const TIfAddrsList list(raw);
    for (const ifaddrs* rec = list.get(); rec != nullptr; rec = rec->ifa_next) {
        if ((rec->ifa_flags & IFF_LOOPBACK) != 0 || (rec->ifa_flags & IFF_UP) == 0 || rec->ifa_addr == nullptr)
            continue;
        switch (rec->ifa_addr->sa_family) {
        case AF_INET: {
            sockaddr_in addr;
            std::memcpy(&addr, rec->ifa_addr, sizeof addr);
            std::uint32_t mask = 0;
            if (rec->ifa_netmask != nullptr) {
                sockaddr_in netmask;
                std::memcpy(&netmask, rec->ifa_netmask, sizeof netmask);
                mask = netmask.sin_addr.s_addr;
            }
            CreateOrGet(InterfaceName(rec->ifa_name)).AddIPv4(addr.sin_addr.s_addr, mask);
            break;
        }
        case AF_INET6: {
            sockaddr_in6 addr;
            std::memcpy(&addr, rec->ifa_addr, sizeof addr);
            TIn6_addr v6;
            std::memcpy(v6.Byte.data(), &addr.sin6_addr, 16);
            CreateOrGet(InterfaceName(rec->ifa_name)).AddIPv6(v6);
            break;
        }
        case AF_PACKET: {
            sockaddr_ll link;
            std::memcpy(&link, rec->ifa_addr, sizeof link);
            TIfItem& item = CreateOrGet(InterfaceName(rec->ifa_name));
            if (link.sll_halen == 6) {
                THWBytes bytes;
                std::memcpy(bytes.data(), link.sll_addr, 6);
                item.SetHWAddr(THWAddr(bytes));
            }
            break;
        }
        default:
            break;
        }
    }
    GetDefGW();
}

void TPlatformIfList::GetDefGW()
{
    rtmsg header{};
    header.rtm_family = AF_INET;
    NetlinkDump(RTM_GETROUTE, &header, sizeof header, [this](const nlmsghdr& msg) {
        if (msg.nlmsg_type != RTM_NEWROUTE || msg.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return false;
        rtmsg route;
        std::memcpy(&route, NLMSG_DATA(&msg), sizeof route);
        if (route.rtm_family != AF_INET || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
            return false;
        ForEachAttribute(msg, sizeof(rtmsg), [this](const rtattr& attr) {
            if (attr.rta_type == RTA_GATEWAY && RTA_PAYLOAD(&attr) == 4) {
                std::uint32_t gateway;
                std::memcpy(&gateway, RTA_DATA(&attr), 4);
                AddDefGW(TIPAddr(gateway));
            } else if (attr.rta_type == RTA_MULTIPATH) {
                // A default route over several next hops lists one gateway per hop.
                int left = static_cast<int>(RTA_PAYLOAD(&attr));
                const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(&attr));
                while (RTNH_OK(hop, left)) {
                    int hopLeft = static_cast<int>(hop->rtnh_len - sizeof(rtnexthop));
                    for (const rtattr* a = RTNH_DATA(hop); RTA_OK(a, hopLeft); a = RTA_NEXT(a, hopLeft)) {
                        if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) == 4) {
                            std::uint32_t gateway;
                            std::memcpy(&gateway, RTA_DATA(a), 4);
                            AddDefGW(TIPAddr(gateway));
                        }
                    }
                    left -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len));
                    hop = RTNH_NEXT(hop);
                }
            }
        });
        return false;
    });
}

// ---------------------------------------------------------------------------
// Ping

TPlatformPing::TPlatformPing() : FICMPSender(std::make_unique<TICMPSender>()) {}

TPlatformPing::~TPlatformPing() = default;

TPingResult TPlatformPing::SendEcho(const TIPAddr& ipAddr, std::uint32_t timeOut, std::uint8_t ttl,
                                    std::uint32_t& rtt, TIPAddr& source)
{
    switch (ipAddr.Ver) {
    case atIPv4:
        return FICMPSender->SendICMPv4(ipAddr.V4Addr, timeOut, ttl, rtt, source);
    case atIPv6:
        return FICMPSender->SendICMPv6(ipAddr.V6Addr, timeOut, ttl, rtt, source);
    }
    RaiseAssertion({}, UnitName, LineSendEcho);
}

bool TPlatformPing::CanSendEcho(TAddrType addrType) const
{
    return addrType == atIPv6 ? FICMPSender->V6IsOpen() : FICMPSender->V4IsOpen();
}

TPlatformPing::TICMPSender::TICMPSender()
{
    FV4Socket.Reset(OpenICMPSocket(AF_INET, IPPROTO_ICMP, FV4Datagram));
    FV6Socket.Reset(OpenICMPSocket(AF_INET6, IPPROTO_ICMPV6, FV6Datagram));
    PrepareRequest(FV4Request, ICMP_ECHO);
    PrepareRequest(FV6Request, ICMP6_ECHO_REQUEST);
}

TPlatformPing::TICMPSender::~TICMPSender() = default;

std::uint16_t TPlatformPing::TICMPSender::Checksum(const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += LoadBE16(bytes + i);
    if (i < length)
        sum += static_cast<std::uint32_t>(bytes[i] << 8);
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

TPingResult TPlatformPing::TICMPSender::SendICMPv4(std::uint32_t v4Addr, std::uint32_t timeOut, std::uint8_t ttl,
                                                   std::uint32_t& rtt, TIPAddr& source)
{
    if (!FV4Socket.IsOpen())
        return prNone;
    // A request that cannot carry the TTL asked for would give a wrong answer.
    const int hops = ttl;
    if (NetIOSeam::SetSockOpt(FV4Socket.Get(), IPPROTO_IP, IP_TTL, &hops, sizeof hops) != 0)
        return prNone;
    const std::uint32_t sequence = V4Sequence.fetch_add(1) + 1;
    FV4Request.Seq = SwapWord(static_cast<std::uint16_t>(sequence & 0xFFFF));
    FV4Request.CheckSum = 0;
    FV4Request.CheckSum = SwapWord(Checksum(&FV4Request, sizeof FV4Request));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = v4Addr;
    return Exchange(FV4Socket.Get(), false, FV4Datagram, FV4Request, reinterpret_cast<const sockaddr*>(&to), sizeof to,
                    timeOut, rtt, source);
}

TPingResult TPlatformPing::TICMPSender::SendICMPv6(const TIn6_addr& v6Addr, std::uint32_t timeOut, std::uint8_t ttl,
                                                   std::uint32_t& rtt, TIPAddr& source)
{
    if (!FV6Socket.IsOpen())
        return prNone;
    const int hops = ttl;
    if (NetIOSeam::SetSockOpt(FV6Socket.Get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) != 0)
        return prNone;
    const std::uint32_t sequence = V6Sequence.fetch_add(1) + 1;
    FV6Request.Seq = SwapWord(static_cast<std::uint16_t>(sequence & 0xFFFF));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    std::memcpy(&to.sin6_addr, v6Addr.Byte.data(), 16);
    return Exchange(FV6Socket.Get(), true, FV6Datagram, FV6Request, reinterpret_cast<const sockaddr*>(&to), sizeof to,
                    timeOut, rtt, source);
}

// ---------------------------------------------------------------------------
// Look-ups

bool TPlatformNetIO::DoGetIPAddrFromName(const std::string& name, TAddrType addrType, std::vector<TIPAddr>& addrList)
{
    addrinfo hints{};
    switch (addrType) {
    case atIPv4:
        hints.ai_family = AF_INET;
        break;
    case atIPv6:
        hints.ai_family = AF_INET6;
        break;
    default:
        RaiseAssertion({}, UnitName, LineGetIPAddrFromName);
    }
    hints.ai_socktype = SOCK_DGRAM;   // one entry per address instead of one per socket type
    addrinfo* raw = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr)
        return false;
    const TAddrInfoList found(raw);
    addrList.push_back(FromSockAddr(found->ai_addr));
    return true;
}

bool TPlatformNetIO::GetHWAddrFromIPAddr(const TIPAddr& ipAddr, THWAddr& hwAddr)
{
    ndmsg header{};
    std::size_t addrLength = 0;
    const void* wanted = nullptr;
    switch (ipAddr.Ver) {
    case atIPv4:
        header.ndm_family = AF_INET;
        addrLength = 4;
        wanted = &ipAddr.V4Addr;
        break;
    case atIPv6:
        header.ndm_family = AF_INET6;
        addrLength = 16;
        wanted = ipAddr.V6Addr.Byte.data();
        break;
    default:
        RaiseAssertion({}, UnitName, LineGetHWAddrFromIPAddr);
    }
    hwAddr = THWAddr::Zero;
    bool found = false;
    NetlinkDump(RTM_GETNEIGH, &header, sizeof header, [&](const nlmsghdr& msg) {
        if (msg.nlmsg_type != RTM_NEWNEIGH || msg.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return false;
        ndmsg entry;
        std::memcpy(&entry, NLMSG_DATA(&msg), sizeof entry);
        // A failed resolution is no neighbour; one still being resolved is (its MAC stays zero).
        if (entry.ndm_family != header.ndm_family || (entry.ndm_state & NUD_FAILED) != 0)
            return false;
        bool matches = false;
        THWAddr mac = THWAddr::Zero;
        ForEachAttribute(msg, sizeof(ndmsg), [&](const rtattr& attr) {
            if (attr.rta_type == NDA_DST && RTA_PAYLOAD(&attr) == addrLength)
                matches = std::memcmp(RTA_DATA(&attr), wanted, addrLength) == 0;
            else if (attr.rta_type == NDA_LLADDR && RTA_PAYLOAD(&attr) == 6) {
                THWBytes bytes;
                std::memcpy(bytes.data(), RTA_DATA(&attr), 6);
                mac = THWAddr(bytes);
            }
        });
        if (!matches)
            return false;
        hwAddr = mac;
        found = true;
        return true;
    });
    return found;
}

bool TPlatformNetIO::GetNameFromIPAddr(const TIPAddr& ipAddr, std::string& name)
{
    name.clear();
    const TSockInfo info(ipAddr, 0);
    char buffer[1024] = {};
    if (::getnameinfo(static_cast<const sockaddr*>(info.SockAddr()), info.SockSize(), buffer, sizeof buffer, nullptr,
                      0, 0) != 0)
        return false;
    name = buffer;
    // Without a name the resolver hands back the numeric text.
    return !name.empty() && name != ipAddr.GetAsString();
}

// The address's own look-ups are the platform's.

bool TIPAddr::GetHWAddr(THWAddr& hwAddr) const
{
    TPlatformNetIO netIO;
    return netIO.GetHWAddrFromIPAddr(*this, hwAddr);
}

bool TIPAddr::SendEcho(std::uint32_t timeOut, std::uint32_t& rtt) const
{
    TPlatformPing ping;
    return ping.SendEcho(*this, timeOut, rtt);
}
