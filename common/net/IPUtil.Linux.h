#pragma once
// The Linux implementation of the interface list, the ICMP echo sender and the
// look-ups declared in IPUtil.Cross: getifaddrs for interfaces, rtnetlink dumps
// for default routes and the neighbour table, ICMP sockets for ping and the
// C library resolver for names. Everything blocks the calling thread.

#include "Common.Handles.h"
#include "IPUtil.Cross.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The system's setsockopt as this unit calls it. Tests replace it to see that each
// failure is handled where it happens; nothing else touches it.
namespace NetIOSeam {
using TSetSockOpt = int (*)(int handle, int level, int name, const void* value, unsigned length);
extern TSetSockOpt SetSockOpt;
} // namespace NetIOSeam

class TPlatformIfList : public TCustomIfList
{
public:
    // The list is complete when the constructor returns.
    TPlatformIfList();

protected:
    void Update() override;

private:
    void GetDefGW();
};

// The 40 bytes of an echo request exactly as they are sent.
struct TICMPHeader
{
    std::uint8_t Type;
    std::uint8_t Code;
    std::uint16_t CheckSum;             // IPv4: network byte order; IPv6: 0 (the kernel fills it)
    std::uint16_t ID;                   // process id AND FFFF, machine byte order
    std::uint16_t Seq;                  // network byte order; the low 16 bits of the counter
    std::array<std::uint8_t, 32> Data;  // 'A' + i
};
static_assert(sizeof(TICMPHeader) == 40);

class TPlatformPing : public TCustomPing
{
public:
    class TICMPSender;

    TPlatformPing();
    ~TPlatformPing() override;
    TPlatformPing(const TPlatformPing&) = delete;
    TPlatformPing& operator=(const TPlatformPing&) = delete;

    using TCustomPing::SendEcho;
    TPingResult SendEcho(const TIPAddr& ipAddr, std::uint32_t timeOut, std::uint8_t ttl, std::uint32_t& rtt,
                         TIPAddr& source) override;
    bool CanSendEcho(TAddrType addrType) const override;

private:
    std::unique_ptr<TICMPSender> FICMPSender;
};

// One IPv4 and one IPv6 ICMP socket. A datagram ICMP socket is used where the
// process's group may open one (net.ipv4.ping_group_range), a raw one otherwise.
class TPlatformPing::TICMPSender
{
public:
    TICMPSender();
    ~TICMPSender();
    TICMPSender(const TICMPSender&) = delete;
    TICMPSender& operator=(const TICMPSender&) = delete;

    // RFC 1071 over big-endian 16-bit words; the result in host order.
    static std::uint16_t Checksum(const void* data, std::size_t length) noexcept;

    TPingResult SendICMPv4(std::uint32_t v4Addr, std::uint32_t timeOut, std::uint8_t ttl, std::uint32_t& rtt,
                           TIPAddr& source);
    TPingResult SendICMPv6(const TIn6_addr& v6Addr, std::uint32_t timeOut, std::uint8_t ttl, std::uint32_t& rtt,
                           TIPAddr& source);

    // Whether each family got a socket at all.
    bool V4IsOpen() const noexcept { return FV4Socket.IsOpen(); }
    bool V6IsOpen() const noexcept { return FV6Socket.IsOpen(); }
    // Which kind of socket each family got (tests check both paths).
    bool V4IsDatagram() const noexcept { return FV4Datagram; }
    bool V6IsDatagram() const noexcept { return FV6Datagram; }

private:
    TFileHandle FV4Socket;
    TFileHandle FV6Socket;
    TICMPHeader FV4Request{};
    TICMPHeader FV6Request{};
    bool FV4Datagram = false;
    bool FV6Datagram = false;
};

class TPlatformNetIO : public TCustomNetIO
{
public:
    bool DoGetIPAddrFromName(const std::string& name, TAddrType addrType, std::vector<TIPAddr>& addrList) override;
    bool GetHWAddrFromIPAddr(const TIPAddr& ipAddr, THWAddr& hwAddr) override;
    bool GetNameFromIPAddr(const TIPAddr& ipAddr, std::string& name) override;
};
