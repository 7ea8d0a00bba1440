#pragma once
// Address values carried through the whole system: IPv4/IPv6 (TIPAddr), MAC
// (THWAddr), address ranges (TIPAddrPair) and the raw IPv6 bytes (TIn6_addr).
// All of them are plain values without heap storage, and two equal values are
// equal byte for byte: every constructor clears the whole object first, and the
// types have no hidden padding.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum TAddrType : std::uint8_t
{
    atIPv4 = 0,
    atIPv6 = 1,
};

struct TIn6_addr
{
    std::array<std::uint8_t, 16> Byte;   // network byte order, first byte of the address first

    // The same 16 bytes read in the machine's byte order.
    std::uint16_t Word(int index) const noexcept;       // 0..7
    std::uint32_t LongWord(int index) const noexcept;   // 0..3
    std::uint64_t UInt64(int index) const noexcept;     // 0..1
    std::uint64_t Lo() const noexcept { return UInt64(0); }
    std::uint64_t Hi() const noexcept { return UInt64(1); }

    // Reads the bytes as one unsigned 128-bit number with byte 15 most
    // significant. That is not address order: addresses compare through
    // TIPAddr, which reverses both operands first.
    static int Compare(const TIn6_addr& left, const TIn6_addr& right) noexcept;

    friend bool operator==(const TIn6_addr& left, const TIn6_addr& right) noexcept = default;
    friend std::strong_ordering operator<=>(const TIn6_addr& left, const TIn6_addr& right) noexcept
    {
        return Compare(left, right) <=> 0;
    }
    friend TIn6_addr operator&(const TIn6_addr& left, const TIn6_addr& right) noexcept;
    friend TIn6_addr operator|(const TIn6_addr& left, const TIn6_addr& right) noexcept;
    friend TIn6_addr operator~(const TIn6_addr& value) noexcept;
};

struct THWAddr;

struct TIPAddr
{
    TAddrType Ver;
    std::uint8_t FFill[3];   // always zero; keeps the record free of padding
    union {
        std::uint32_t V4Addr;   // network byte order (first octet in the lowest byte)
        TIn6_addr V6Addr;
    };

    TIPAddr() noexcept;   // 0.0.0.0, every byte zero
    explicit TIPAddr(std::uint32_t v4Addr) noexcept;
    explicit TIPAddr(const TIn6_addr& v6Addr) noexcept;
    // EConvertError when the text holds neither ':' nor '.'; an invalid text
    // that does is the zero address of that family.
    explicit TIPAddr(std::string_view text);

    std::string GetAsString() const;
    void SetAsString(std::string_view text);
    bool GetIsZero() const;
    bool GetIsLoopback() const;    // exactly 127.0.0.1 or ::1
    bool GetIsLinkLocal() const;   // 169.254/16 or fe80/16
    // Both ends included; false when the families differ.
    bool InRange(const TIPAddr& addrFrom, const TIPAddr& addrTo) const;

    // The two operations that reach the network; each builds its own platform
    // object for the one call, and both are defined on the platform side
    // (IPUtil.Linux). False when no neighbour entry or no echo reply.
    bool GetHWAddr(THWAddr& hwAddr) const;
    bool SendEcho(std::uint32_t timeOut, std::uint32_t& rtt) const;   // milliseconds
    bool SendEcho(std::uint32_t timeOut) const;

    friend bool operator==(const TIPAddr& left, const TIPAddr& right);
    // Numeric within a family; every IPv4 address before every IPv6 address.
    friend bool operator<(const TIPAddr& left, const TIPAddr& right);
    friend bool operator>(const TIPAddr& left, const TIPAddr& right);
};

using THWBytes = std::array<std::uint8_t, 6>;

struct THWAddr
{
    THWBytes FValue{};   // wire order: byte 0 is the first octet of the OUI

    static const THWAddr Zero;        // no MAC known
    static const THWAddr Broadcast;   // FF-FF-FF-FF-FF-FF

    constexpr THWAddr() noexcept = default;
    constexpr explicit THWAddr(const THWBytes& value) noexcept : FValue(value) {}
    // Text that does not parse gives the zero MAC; never raises.
    explicit THWAddr(std::string_view text);

    std::uint8_t GetValue(int index) const;   // 0..5, else assertion failure
    void SetValue(int index, std::uint8_t value);
    // b0*2^40 + ... + b5, so MACs order like the numbers their text spells.
    std::int64_t GetAsLongLong() const noexcept;
    std::string GetAsString() const;   // 12 upper-case hex digits
    void SetAsString(std::string_view text);

    // Wire order is the numeric order, so the defaults are right.
    friend constexpr bool operator==(const THWAddr&, const THWAddr&) noexcept = default;
    friend constexpr auto operator<=>(const THWAddr&, const THWAddr&) noexcept = default;
};

inline constexpr THWAddr THWAddr::Zero{};
inline constexpr THWAddr THWAddr::Broadcast{THWBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

struct TIPAddrPair
{
    TIPAddr FLo;   // first address, included
    TIPAddr FHi;   // last address, included

    TIPAddrPair() noexcept = default;
    TIPAddrPair(std::uint32_t lo, std::uint32_t hi) noexcept;   // network byte order
    TIPAddrPair(const TIn6_addr& lo, const TIn6_addr& hi) noexcept;
    TIPAddrPair(const TIPAddr& lo, const TIPAddr& hi) noexcept;

    // Assertion failure when the two ends are of different families.
    bool GetIsRange() const;

    friend bool operator==(const TIPAddrPair& left, const TIPAddrPair& right);
};

using TIPAddrPairList = std::vector<TIPAddrPair>;

static_assert(std::is_trivially_copyable_v<TIn6_addr> && sizeof(TIn6_addr) == 16);
static_assert(std::is_trivially_copyable_v<TIPAddr> && sizeof(TIPAddr) == 20);
static_assert(std::is_trivially_copyable_v<THWAddr> && sizeof(THWAddr) == 6);
static_assert(std::is_trivially_copyable_v<TIPAddrPair> && sizeof(TIPAddrPair) == 40);

// Host/network byte-order swaps (htonl, htons).
std::uint32_t SwapLong(std::uint32_t value) noexcept;
std::uint32_t SwapIPv4(std::uint32_t value) noexcept;
std::uint16_t SwapWord(std::uint16_t value) noexcept;
TIn6_addr SwapIPv6(const TIn6_addr& value) noexcept;   // the 16 bytes reversed

// Strict dotted and colon forms as inet_pton reads them; results in network order.
bool TryStrToIPv4(std::string_view text, std::uint32_t& v4Addr);
bool TryStrToIPv4(std::string_view text);
bool TryStrToIPv6(std::string_view text, TIn6_addr& v6Addr);
bool TryStrToIPv6(std::string_view text);
std::uint32_t StrToIPv4(std::string_view text);   // 0 when invalid; never raises
TIn6_addr StrToIPv6(std::string_view text);       // all zero when invalid; never raises
std::string IPv4ToStr(std::uint32_t v4Addr);
std::string IPv6ToStr(const TIn6_addr& v6Addr);   // lower case, longest zero run compressed

// '-' or ':' separated six parts, or exactly 12 hex digits. False leaves the zero MAC.
bool TryStrToHW(std::string_view text, THWAddr& mac);
THWAddr StrToHW(std::string_view text);   // the zero MAC when the text does not parse
// Six upper-case hex pairs, with the separator between them unless it is '\0'.
std::string HWToStr(const THWAddr& mac, char separator = '\0');
// Separator of MAC texts shown to the user and written to reports: 0 dash, 1 colon, 2 none.
extern std::uint8_t MACFormat;
// The MAC in the MACFormat; the zero MAC gives the empty text.
std::string HWToFmtStr(const THWAddr& mac);
int CompareValue(const THWAddr& left, const THWAddr& right) noexcept;

// Number of set bits; a non-contiguous mask still counts them all.
int GetMaskLen(std::uint32_t mask) noexcept;
// First (network) and last (broadcast) address of the address's IPv4 network,
// both included, all in network order. False, lo and hi untouched, when
// address or mask is 0.
bool GetHiLoFromAddrMask(std::uint32_t address, std::uint32_t mask, std::uint32_t& lo, std::uint32_t& hi) noexcept;

template <>
struct std::hash<TIn6_addr>
{
    std::size_t operator()(const TIn6_addr& value) const noexcept;
};

template <>
struct std::hash<TIPAddr>
{
    std::size_t operator()(const TIPAddr& value) const noexcept;
};

template <>
struct std::hash<THWAddr>
{
    std::size_t operator()(const THWAddr& value) const noexcept
    {
        return std::hash<std::int64_t>()(value.GetAsLongLong());
    }
};

// ---------------------------------------------------------------------------
// Local interfaces and the network look-ups, implemented by the platform back
// end (IPUtil.Linux). Nothing here raises for network conditions: failures are
// false, -1 or prNone.

enum TPingResult : std::uint8_t
{
    prNone,      // no answer, time-out, or the request could not be sent
    prSuccess,   // echo reply
    prExpired,   // time exceeded on the way
    prOther,     // another answer carrying the request's identifier and sequence number
};

class TIfItem
{
public:
    explicit TIfItem(std::string ifName);

    const std::string& IfName() const noexcept { return FIfName; }
    const THWAddr& HWAddr() const noexcept { return FHWAddr; }   // zero until the link layer reports one
    const std::vector<std::uint32_t>& IPv4AddrList() const noexcept { return FIPv4AddrList; }   // network order
    const std::vector<std::uint32_t>& IPv4MaskList() const noexcept { return FIPv4MaskList; }   // parallel to IPv4AddrList
    const std::vector<TIn6_addr>& IPv6AddrList() const noexcept { return FIPv6AddrList; }

    void SetHWAddr(const THWAddr& hwAddr) noexcept { FHWAddr = hwAddr; }
    void AddIPv4(std::uint32_t v4Addr, std::uint32_t mask);   // both network order
    void AddIPv6(const TIn6_addr& v6Addr);

private:
    std::string FIfName;
    THWAddr FHWAddr;
    std::vector<std::uint32_t> FIPv4AddrList;
    std::vector<TIn6_addr> FIPv6AddrList;
    std::vector<std::uint32_t> FIPv4MaskList;
};

// The local interfaces that are up, loopback excluded, in the order the system
// first reports them, and the IPv4 default gateways.
class TCustomIfList
{
public:
    virtual ~TCustomIfList();
    TCustomIfList(const TCustomIfList&) = delete;
    TCustomIfList& operator=(const TCustomIfList&) = delete;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const TIfItem& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    const std::vector<TIPAddr>& DefGW() const noexcept { return FDefGW; }

    // Drops every item and gateway and reads them from the system again.
    void Refresh();

    // The item of that exact (case-sensitive) name, appended when new.
    TIfItem& CreateOrGet(std::string_view ifName);

    // Index of the first item carrying the address, or -1.
    int IndexOf(const TIPAddr& ipAddr) const;
    int IndexOf(std::uint32_t v4Addr) const;   // network order
    int IndexOf(const TIn6_addr& v6Addr) const;
    bool Contains(const TIPAddr& ipAddr) const { return IndexOf(ipAddr) >= 0; }
    bool Contains(std::uint32_t v4Addr) const { return IndexOf(v4Addr) >= 0; }
    bool Contains(const TIn6_addr& v6Addr) const { return IndexOf(v6Addr) >= 0; }

protected:
    // Constructors of the back ends call Update themselves: a virtual call from
    // this constructor would not reach them.
    TCustomIfList() = default;
    virtual void Update() = 0;
    void AddDefGW(const TIPAddr& gateway);   // once per address

private:
    std::vector<std::unique_ptr<TIfItem>> FItems;
    std::vector<TIPAddr> FDefGW;
};

class TCustomPing
{
public:
    virtual ~TCustomPing() = default;

    // timeOut and rtt in milliseconds; source is the address that answered.
    virtual TPingResult SendEcho(const TIPAddr& ipAddr, std::uint32_t timeOut, std::uint8_t ttl, std::uint32_t& rtt,
                                 TIPAddr& source) = 0;
    // TTL 64; true only for an echo reply.
    bool SendEcho(const TIPAddr& ipAddr, std::uint32_t timeOut, std::uint32_t& rtt);
    // False when the system gives this process no ICMP socket of the family (no
    // unprivileged ping socket and no raw socket): every echo then fails unsent,
    // so no answer says nothing about the address.
    virtual bool CanSendEcho(TAddrType /*addrType*/) const { return true; }
};

class TCustomNetIO
{
public:
    virtual ~TCustomNetIO() = default;

    // Appends the first address the resolver gives for the name.
    virtual bool DoGetIPAddrFromName(const std::string& name, TAddrType addrType, std::vector<TIPAddr>& addrList) = 0;
    // From the neighbour table; an entry still being resolved gives true and the zero MAC.
    virtual bool GetHWAddrFromIPAddr(const TIPAddr& ipAddr, THWAddr& hwAddr) = 0;
    // Reverse look-up; a numeric answer counts as no name.
    virtual bool GetNameFromIPAddr(const TIPAddr& ipAddr, std::string& name) = 0;

    // The name in its IDNA (punycode) form, then DoGetIPAddrFromName. False for
    // a name that is not valid UTF-8.
    bool GetIPAddrFromName(std::string_view name, TAddrType addrType, std::vector<TIPAddr>& addrList);
};

// A socket address (sockaddr_in or sockaddr_in6) for an address and port, held
// as raw bytes so that this header needs no system headers.
class TSockInfo
{
public:
    TSockInfo(const TIPAddr& ipAddr, std::uint16_t port);   // port in host order
    const void* SockAddr() const noexcept { return FSockAddr.data(); }
    std::uint32_t SockSize() const noexcept { return FSockSize; }

private:
    alignas(8) std::array<unsigned char, 28> FSockAddr{};
    std::uint32_t FSockSize = 0;
};
