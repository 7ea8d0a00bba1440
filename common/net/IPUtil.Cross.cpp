/*
 * Implements the IP and MAC address value types and their text forms, the interface and gateway
 * lists, and host-name conversion to ASCII before look-up. TIPAddr holds an IPv4 or IPv6 address
 * in network byte order under a version tag. An address of an unknown version ends in an assertion
 * carrying one of the fixed line numbers below. Text is parsed with inet_pton and written with
 * inet_ntop. MAC text accepts dash-, colon- or unseparated hex forms. Ordering converts to host
 * order first, so addresses sort numerically. Names are turned into IDNA form (punycode) before
 * DoGetIPAddrFromName resolves them.
 */
#include "IPUtil.Cross.h"

#include "Common.Bytes.h"
#include "Common.Exceptions.h"
#include "Common.Types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr std::string_view UnitName = "IPUtil.Cross";

// Fixed so that the assertion messages users may report stay the same.
constexpr int LineGetAsString = 412;
constexpr int LineGetIsZero = 431;
constexpr int LineGetIsLoopback = 447;
constexpr int LineEquality = 480;
constexpr int LineOrdering = 506;
constexpr int LineInRange = 535;
constexpr int LineGetValue = 571;
constexpr int LineSetValue = 578;
constexpr int LineGetIsRange = 640;

// Each caller passes its own fixed line, so a report shows which operation met the bad version.
[[noreturn]] void BadVer(int line) { RaiseAssertion({}, UnitName, line); }

// inet_pton reads a C string, so a text with an embedded NUL would be judged
// by its first part only.
bool ToCString(std::string_view text, std::string& out)
{
    if (text.find('\0') != std::string_view::npos)
        return false;
    out.assign(text);
    return true;
}

// Same comparison rule for both operators: -1, 0, +1 of left against right.
int CompareAddr(const TIPAddr& left, const TIPAddr& right, int line)
{
    // Only atIPv4 and atIPv6 are comparable. Anything else on either side raises the caller's
    // assertion.
    const bool leftKnown = left.Ver == atIPv4 || left.Ver == atIPv6;
    const bool rightKnown = right.Ver == atIPv4 || right.Ver == atIPv6;
    if (!leftKnown || !rightKnown)
        BadVer(line);
    if (left.Ver != right.Ver)
        return left.Ver == atIPv4 ? -1 : 1;
    if (left.Ver == atIPv4) {
        const std::uint32_t l = SwapIPv4(left.V4Addr);
        const std::uint32_t r = SwapIPv4(right.V4Addr);
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    // Compare scans from byte 15 down, and SwapIPv6 reverses the bytes. Together they compare the
    // original address from its first byte, in network order.
    return TIn6_addr::Compare(SwapIPv6(left.V6Addr), SwapIPv6(right.V6Addr));
}

std::optional<std::uint8_t> HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// A hexadecimal integer of any number of digits that fits 32 bits, as an
// integer conversion of "$" + text reads it; the low eight bits are the byte.
std::optional<std::uint8_t> HexPartToByte(std::string_view part)
{
    // An empty part is not a byte, so "00--11-..." fails.
    if (part.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        const auto digit = HexDigit(c);
        if (!digit)
            return std::nullopt;
        value = value * 16 + *digit;
        // Stops once the value passes 32 bits, however many digits remain. Leading zeros are
        // harmless: "0001F" is 0x1F.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    // Example: "1FF" reads as 511 and keeps 0xFF.
    return static_cast<std::uint8_t>(value & 0xFF);
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Lenient delimited splitting: blanks and control characters end a part and
// are skipped, a part in double quotes is unquoted (doubled quotes inside
// stand for one), and a trailing delimiter adds an empty part.
std::vector<std::string> SplitLenient(std::string_view text, char delimiter)
{
    std::vector<std::string> parts;
    std::size_t p = 0;
    const std::size_t n = text.size();
    // Leading blanks are dropped, so an all-blank text gives no parts at all.
    while (p < n && IsBlank(text[p]))
        ++p;
    while (p < n) {
        std::string part;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        part += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                part += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != delimiter)
                ++p;
            part.assign(text.substr(start, p - start));
        }
        parts.push_back(std::move(part));
        while (p < n && IsBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            // Example with ',': "a, b," gives "a", "b" and, for the final comma, an empty third
            // part.
            if (p + 1 == n)
                parts.emplace_back();
            do
                ++p;
            while (p < n && IsBlank(text[p]));
        }
    }
    return parts;
}

std::uint64_t Mix(std::uint64_t x) noexcept
{
    // splitmix64 finaliser: spreads nearby addresses over the whole range
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

} // namespace

// ---- TIn6_addr

std::uint16_t TIn6_addr::Word(int index) const noexcept
{
    // Memcpy reads unaligned bytes safely. The value is in memory order, not host order, and index
    // is not checked.
    std::uint16_t value;
    std::memcpy(&value, Byte.data() + 2 * index, sizeof value);
    return value;
}

std::uint32_t TIn6_addr::LongWord(int index) const noexcept
{
    std::uint32_t value;
    std::memcpy(&value, Byte.data() + 4 * index, sizeof value);
    return value;
}

std::uint64_t TIn6_addr::UInt64(int index) const noexcept
{
    std::uint64_t value;
    std::memcpy(&value, Byte.data() + 8 * index, sizeof value);
    return value;
}

int TIn6_addr::Compare(const TIn6_addr& left, const TIn6_addr& right) noexcept
{
    // The highest byte decides first, which makes this the ordering of SwapIPv6 results used by
    // CompareAddr.
    for (int i = 15; i >= 0; --i) {
        if (left.Byte[i] != right.Byte[i])
            return left.Byte[i] < right.Byte[i] ? -1 : 1;
    }
    return 0;
}

TIn6_addr operator&(const TIn6_addr& left, const TIn6_addr& right) noexcept
{
    TIn6_addr result{};
    for (std::size_t i = 0; i < result.Byte.size(); ++i)
        result.Byte[i] = left.Byte[i] & right.Byte[i];
    return result;
}

TIn6_addr operator|(const TIn6_addr& left, const TIn6_addr& right) noexcept
{
    TIn6_addr result{};
    for (std::size_t i = 0; i < result.Byte.size(); ++i)
        result.Byte[i] = left.Byte[i] | right.Byte[i];
    return result;
}

TIn6_addr operator~(const TIn6_addr& value) noexcept
{
    TIn6_addr result{};
    for (std::size_t i = 0; i < result.Byte.size(); ++i)
        result.Byte[i] = static_cast<std::uint8_t>(~value.Byte[i]);
    return result;
}

// ---- TIPAddr

TIPAddr::TIPAddr() noexcept
{
    // Every byte is zeroed, including the unused part of the address storage, so a default address
    // is version 0 with zero in both forms.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

TIPAddr::TIPAddr(std::uint32_t v4Addr) noexcept : TIPAddr()
{
    Ver = atIPv4;
    V4Addr = v4Addr;
}

TIPAddr::TIPAddr(const TIn6_addr& v6Addr) noexcept : TIPAddr()
{
    Ver = atIPv6;
    V6Addr = v6Addr;
}

TIPAddr::TIPAddr(std::string_view text) : TIPAddr()
{
    SetAsString(text);
}

std::string TIPAddr::GetAsString() const
{
    switch (Ver) {
    case atIPv4: return IPv4ToStr(V4Addr);
    case atIPv6: return IPv6ToStr(V6Addr);
    }
    // An unknown version has no text form and raises the assertion.
    BadVer(LineGetAsString);
}

void TIPAddr::SetAsString(std::string_view text)
{
    *this = TIPAddr();
    if (text.find(':') != std::string_view::npos) {
        Ver = atIPv6;
        V6Addr = StrToIPv6(text);
    } else if (text.find('.') != std::string_view::npos) {
        Ver = atIPv4;
        V4Addr = StrToIPv4(text);
    } else {
        // Only text with neither ':' nor '.' throws, for example "localhost".
        throw EConvertError("Unrecoginised IP address format (" + std::string(text) + ")");
    }
}

bool TIPAddr::GetIsZero() const
{
    switch (Ver) {
    case atIPv4: return V4Addr == 0;
    case atIPv6: return V6Addr == TIn6_addr{};
    }
    BadVer(LineGetIsZero);
}

bool TIPAddr::GetIsLoopback() const
{
    switch (Ver) {
    case atIPv4: return V4Addr == SwapIPv4(0x7F000001);
    case atIPv6: {
        TIn6_addr loopback{};
        loopback.Byte[15] = 1;
        return V6Addr == loopback;
    }
    }
    BadVer(LineGetIsLoopback);
}

bool TIPAddr::GetIsLinkLocal() const
{
    std::uint8_t first[2];
    switch (Ver) {
    case atIPv4:
        // The first two bytes of the network-order value are the first two octets: 169.254.x.y.
        std::memcpy(first, &V4Addr, 2);
        return first[0] == 169 && first[1] == 254;
    case atIPv6:
        // Checks the first two bytes for exactly fe80.
        return V6Addr.Byte[0] == 0xFE && V6Addr.Byte[1] == 0x80;
    }
    // An unknown version is simply not link-local, unlike the other getters.
    return false;
}

bool TIPAddr::InRange(const TIPAddr& addrFrom, const TIPAddr& addrTo) const
{
    // A version mismatch is false before the version is checked, so only three addresses of the
    // same unknown version reach the assertion.
    if (Ver != addrFrom.Ver || Ver != addrTo.Ver)
        return false;
    if (Ver != atIPv4 && Ver != atIPv6)
        BadVer(LineInRange);
    // Both ends are inclusive: addrFrom <= this <= addrTo.
    return CompareAddr(addrFrom, *this, LineInRange) <= 0 && CompareAddr(*this, addrTo, LineInRange) <= 0;
}

bool operator==(const TIPAddr& left, const TIPAddr& right)
{
    if (left.Ver != right.Ver)
        return false;
    switch (left.Ver) {
    case atIPv4: return left.V4Addr == right.V4Addr;
    case atIPv6: return left.V6Addr == right.V6Addr;
    }
    BadVer(LineEquality);
}

bool operator<(const TIPAddr& left, const TIPAddr& right)
{
    return CompareAddr(left, right, LineOrdering) < 0;
}

bool operator>(const TIPAddr& left, const TIPAddr& right)
{
    return CompareAddr(left, right, LineOrdering) > 0;
}

// ---- THWAddr

THWAddr::THWAddr(std::string_view text)
{
    SetAsString(text);
}

std::uint8_t THWAddr::GetValue(int index) const
{
    // Indexes 0 to 5 only; others raise the assertion.
    Assert(index >= 0 && index < 6, UnitName, LineGetValue);
    return FValue[static_cast<std::size_t>(index)];
}

void THWAddr::SetValue(int index, std::uint8_t value)
{
    Assert(index >= 0 && index < 6, UnitName, LineSetValue);
    FValue[static_cast<std::size_t>(index)] = value;
}

std::int64_t THWAddr::GetAsLongLong() const noexcept
{
    return static_cast<std::int64_t>(LoadBE(FValue));
}

std::string THWAddr::GetAsString() const
{
    // No separator: twelve upper-case hex digits, for example "001A2B3C4D5E".
    return HWToStr(*this, '\0');
}

void THWAddr::SetAsString(std::string_view text)
{
    *this = StrToHW(text);
}

// ---- TIPAddrPair

TIPAddrPair::TIPAddrPair(std::uint32_t lo, std::uint32_t hi) noexcept : FLo(lo), FHi(hi) {}

TIPAddrPair::TIPAddrPair(const TIn6_addr& lo, const TIn6_addr& hi) noexcept : FLo(lo), FHi(hi) {}

TIPAddrPair::TIPAddrPair(const TIPAddr& lo, const TIPAddr& hi) noexcept : FLo(lo), FHi(hi) {}

bool TIPAddrPair::GetIsRange() const
{
    Assert(FLo.Ver == FHi.Ver, UnitName, LineGetIsRange);
    // A zero address at either end means no range is set, even when the other end is valid.
    if (FLo.GetIsZero() || FHi.GetIsZero())
        return false;
    // A range of one address (lo equal to hi) counts.
    return FLo < FHi || FLo == FHi;
}

bool operator==(const TIPAddrPair& left, const TIPAddrPair& right)
{
    return left.FLo == right.FLo && left.FHi == right.FHi;
}

// ---- free functions

std::uint32_t SwapLong(std::uint32_t value) noexcept { return htonl(value); }

// htonl is its own inverse, so the same call converts either way between network and host order.
std::uint32_t SwapIPv4(std::uint32_t value) noexcept { return htonl(value); }

std::uint16_t SwapWord(std::uint16_t value) noexcept { return htons(value); }

TIn6_addr SwapIPv6(const TIn6_addr& value) noexcept
{
    TIn6_addr result{};
    // Full byte reversal of all 16 bytes, not a per-word swap.
    for (std::size_t i = 0; i < 16; ++i)
        result.Byte[i] = value.Byte[15 - i];
    return result;
}

bool TryStrToIPv4(std::string_view text, std::uint32_t& v4Addr)
{
    std::string s;
    in_addr addr{};
    // Only dotted-quad text that inet_pton accepts succeeds. v4Addr gets the network-order value
    // and is left untouched on failure.
    if (!ToCString(text, s) || inet_pton(AF_INET, s.c_str(), &addr) != 1)
        return false;
    v4Addr = addr.s_addr;
    return true;
}

bool TryStrToIPv4(std::string_view text)
{
    std::uint32_t unused;
    return TryStrToIPv4(text, unused);
}

bool TryStrToIPv6(std::string_view text, TIn6_addr& v6Addr)
{
    std::string s;
    in6_addr addr{};
    if (!ToCString(text, s) || inet_pton(AF_INET6, s.c_str(), &addr) != 1)
        return false;
    std::memcpy(v6Addr.Byte.data(), &addr, 16);
    return true;
}

bool TryStrToIPv6(std::string_view text)
{
    TIn6_addr unused;
    return TryStrToIPv6(text, unused);
}

std::uint32_t StrToIPv4(std::string_view text)
{
    std::uint32_t v4Addr = 0;
    if (!TryStrToIPv4(text, v4Addr))
        return 0;
    return v4Addr;
}

TIn6_addr StrToIPv6(std::string_view text)
{
    TIn6_addr v6Addr{};
    if (!TryStrToIPv6(text, v6Addr))
        return TIn6_addr{};
    return v6Addr;
}

std::string IPv4ToStr(std::uint32_t v4Addr)
{
    char buffer[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = v4Addr;
    if (inet_ntop(AF_INET, &addr, buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

std::string IPv6ToStr(const TIn6_addr& v6Addr)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    in6_addr addr{};
    std::memcpy(&addr, v6Addr.Byte.data(), 16);
    if (inet_ntop(AF_INET6, &addr, buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

bool TryStrToHW(std::string_view text, THWAddr& mac)
{
    // Set first so every failing path leaves the zero MAC.
    mac = THWAddr::Zero;
    if (text.find('\0') != std::string_view::npos)
        return false;

    THWAddr result;
    char separator = '\0';
    // A dash anywhere wins over colons, so mixed text is split on dashes and then fails unless it
    // yields six valid parts.
    if (text.find('-') != std::string_view::npos)
        separator = '-';
    else if (text.find(':') != std::string_view::npos)
        separator = ':';

    if (separator != '\0') {
        const std::vector<std::string> parts = SplitLenient(text, separator);
        // Example: "00-1a-2B-3c-4D-5e" splits into six parts, each read as hex.
        if (parts.size() != 6)
            return false;
        for (std::size_t i = 0; i < 6; ++i) {
            const auto b = HexPartToByte(parts[i]);
            if (!b)
                return false;
            result.FValue[i] = *b;
        }
    } else {
        // Without separators, exactly twelve hex digits, two per byte.
        if (text.size() != 12)
            return false;
        for (std::size_t i = 0; i < 6; ++i) {
            const auto b = HexPartToByte(text.substr(2 * i, 2));
            if (!b)
                return false;
            result.FValue[i] = *b;
        }
    }
    mac = result;
    return true;
}

THWAddr StrToHW(std::string_view text)
{
    THWAddr mac;
    // The result is the zero MAC when the text does not parse.
    TryStrToHW(text, mac);
    return mac;
}

std::string HWToStr(const THWAddr& mac, char separator)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(18);
    for (std::size_t i = 0; i < mac.FValue.size(); ++i) {
        // A '\0' separator gives the unseparated twelve-digit form.
        if (i > 0 && separator != '\0')
            text += separator;
        text += Digits[mac.FValue[i] >> 4];
        text += Digits[mac.FValue[i] & 0x0F];
    }
    return text;
}

std::uint8_t MACFormat = 0;

std::string HWToFmtStr(const THWAddr& mac)
{
    // An unknown MAC prints as an empty string rather than all zeros.
    if (mac == THWAddr::Zero)
        return {};
    // MACFormat selects the style: 0 for dashes, 1 for colons, 2 for none. Any other value raises
    // the assertion.
    switch (MACFormat) {
    case 0: return HWToStr(mac, '-');
    case 1: return HWToStr(mac, ':');
    case 2: return HWToStr(mac, '\0');
    // Reported as before the function moved here from the mapping layer.
    default: RaiseAssertion({}, "Common.Reporting", 1311);
    }
}

int CompareValue(const THWAddr& left, const THWAddr& right) noexcept
{
    if (left > right)
        return 1;
    if (left < right)
        return -1;
    return 0;
}

int GetMaskLen(std::uint32_t mask) noexcept
{
    // Counts the set bits only, so the result means a prefix length just for a contiguous mask.
    return std::popcount(mask);
}

bool GetHiLoFromAddrMask(std::uint32_t address, std::uint32_t mask, std::uint32_t& lo, std::uint32_t& hi) noexcept
{
    // A zero address or mask gives no range, which also keeps n at least 1 below.
    if (address == 0 || mask == 0)
        return false;
    lo = address & mask;
    const int n = GetMaskLen(mask);
    // n >= 1 here, so the shift stays below 32; the sum wraps modulo 2^32.
    const std::uint32_t size = (std::uint32_t{1} << (32 - n)) - 1;
    hi = SwapLong(SwapLong(lo) + size);
    return true;
}

// ---- hashes

std::size_t std::hash<TIn6_addr>::operator()(const TIn6_addr& value) const noexcept
{
    // Mixing one half before combining keeps addresses whose halves are swapped from colliding.
    return static_cast<std::size_t>(Mix(value.Lo() ^ Mix(value.Hi())));
}

std::size_t std::hash<TIPAddr>::operator()(const TIPAddr& value) const noexcept
{
    // Only the bytes that equality looks at, so equal addresses hash equal.
    switch (value.Ver) {
    case atIPv4: return static_cast<std::size_t>(Mix(value.V4Addr));
    // The +1 offset keeps IPv6 hashes apart from IPv4 values that mix the same number.
    case atIPv6: return static_cast<std::size_t>(Mix(std::hash<TIn6_addr>()(value.V6Addr) + 1));
    }
    // Every address of one unknown version hashes alike, matching equality, which does not look at
    // their bytes.
    return static_cast<std::size_t>(Mix(0x100u + value.Ver));
}

// ---------------------------------------------------------------------------
// Local interfaces and the network look-ups

namespace {

constexpr int LineIndexOf = 712;
constexpr int LineSockInfo = 781;

// RFC 3492 with the parameters IDNA uses.
constexpr std::uint32_t PunyBase = 36;
constexpr std::uint32_t PunyTMin = 1;
constexpr std::uint32_t PunyTMax = 26;

std::uint32_t PunyAdapt(std::uint32_t delta, std::uint32_t numPoints, bool firstTime)
{
    // The first adaptation divides by the damping value 700 and later ones by 2, as the punycode
    // bias update requires.
    delta = firstTime ? delta / 700 : delta / 2;
    delta += delta / numPoints;
    std::uint32_t k = 0;
    while (delta > ((PunyBase - PunyTMin) * PunyTMax) / 2) {
        delta /= PunyBase - PunyTMin;
        k += PunyBase;
    }
    // 38 is the skew value plus one basic digit range, part of the same bias formula.
    return k + (PunyBase - PunyTMin + 1) * delta / (delta + 38);
}

char PunyDigit(std::uint32_t d)
{
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

bool PunyEncode(const std::vector<std::uint32_t>& input, std::string& output)
{
    // Code points below 128 are copied first as basic characters. Encoding then starts at 128 with
    // the initial bias of 72.
    std::uint32_t n = 128;
    std::uint64_t delta = 0;
    std::uint32_t bias = 72;
    for (std::uint32_t c : input)
        if (c < 0x80)
            output.push_back(static_cast<char>(c));
    const std::uint32_t basic = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic;
    // The '-' separates basic characters from the encoded deltas. It is left out when the label
    // has none.
    if (basic > 0)
        output.push_back('-');
    while (handled < input.size()) {
        std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
        for (std::uint32_t c : input)
            if (c >= n && c < m)
                m = c;
        delta += static_cast<std::uint64_t>(m - n) * (handled + 1);
        // A delta past 32 bits cannot be encoded, so the label fails rather than wrapping.
        if (delta > std::numeric_limits<std::uint32_t>::max())
            return false;
        n = m;
        for (std::uint32_t c : input) {
            if (c < n && ++delta > std::numeric_limits<std::uint32_t>::max())
                return false;
            if (c != n)
                continue;
            std::uint32_t q = static_cast<std::uint32_t>(delta);
            for (std::uint32_t k = PunyBase;; k += PunyBase) {
                const std::uint32_t t = k <= bias ? PunyTMin : (k >= bias + PunyTMax ? PunyTMax : k - bias);
                if (q < t)
                    break;
                output.push_back(PunyDigit(t + (q - t) % (PunyBase - t)));
                q = (q - t) / (PunyBase - t);
            }
            // The last digit of each variable-length delta is below its threshold, which ends the
            // number.
            output.push_back(PunyDigit(q));
            // Example: "bücher" gives "bcher-kva", so the label becomes "xn--bcher-kva".
            bias = PunyAdapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

// Strict UTF-8 to code points (no overlongs, no surrogates).
bool DecodeUTF8(std::string_view text, std::vector<std::uint32_t>& codePoints)
{
    return ForEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) {
        // Any undecodable sequence fails the whole conversion.
        if (c == InvalidUTF8)
            return false;
        codePoints.push_back(c);
        return true;
    });
}

// Labels with only ASCII characters stay as they are; others become "xn--" and
// their punycode, ASCII letters lower-cased first.
bool ToIDNA(std::string_view name, std::string& result)
{
    result.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        // Each dot-separated label is converted on its own. The last label runs to the end of the
        // name.
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        std::vector<std::uint32_t> codePoints;
        if (!DecodeUTF8(label, codePoints))
            return false;
        bool ascii = true;
        for (std::uint32_t& c : codePoints) {
            ascii = ascii && c < 0x80;
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
        }
        if (ascii) {
            // A label that is all ASCII is appended as given, so its case is kept. The
            // lower-casing applies only to labels that get encoded.
            result.append(label);
        } else {
            std::string encoded;
            if (!PunyEncode(codePoints, encoded))
                return false;
            result += "xn--";
            result += encoded;
        }
        if (dot == std::string_view::npos)
            return true;
        result.push_back('.');
        start = dot + 1;
    }
}

} // namespace

TIfItem::TIfItem(std::string ifName) : FIfName(std::move(ifName)) {}

void TIfItem::AddIPv4(std::uint32_t v4Addr, std::uint32_t mask)
{
    FIPv4AddrList.push_back(v4Addr);
    FIPv4MaskList.push_back(mask);
}

void TIfItem::AddIPv6(const TIn6_addr& v6Addr)
{
    FIPv6AddrList.push_back(v6Addr);
}

TCustomIfList::~TCustomIfList() = default;

void TCustomIfList::Refresh()
{
    // Both lists are emptied first, so Update rebuilds them from scratch.
    FItems.clear();
    FDefGW.clear();
    Update();
}

TIfItem& TCustomIfList::CreateOrGet(std::string_view ifName)
{
    // Linear search by name. Items are held through unique_ptr, so returned references stay valid
    // as the list grows.
    for (const auto& item : FItems)
        if (item->IfName() == ifName)
            return *item;
    FItems.push_back(std::make_unique<TIfItem>(std::string(ifName)));
    return *FItems.back();
}

int TCustomIfList::IndexOf(const TIPAddr& ipAddr) const
{
    // Only IPv4 and IPv6 addresses can be looked up. Any other version raises the assertion.
    if (ipAddr.Ver != atIPv4 && ipAddr.Ver != atIPv6)
        BadVer(LineIndexOf);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TIfItem& item = *FItems[i];
        if (ipAddr.Ver == atIPv4) {
            if (std::find(item.IPv4AddrList().begin(), item.IPv4AddrList().end(), ipAddr.V4Addr) !=
                item.IPv4AddrList().end())
                return static_cast<int>(i);
        } else if (std::find(item.IPv6AddrList().begin(), item.IPv6AddrList().end(), ipAddr.V6Addr) !=
                   item.IPv6AddrList().end()) {
            return static_cast<int>(i);
        }
    }
    // -1 when no interface holds the address.
    return -1;
}

int TCustomIfList::IndexOf(std::uint32_t v4Addr) const
{
    return IndexOf(TIPAddr(v4Addr));
}

int TCustomIfList::IndexOf(const TIn6_addr& v6Addr) const
{
    return IndexOf(TIPAddr(v6Addr));
}

void TCustomIfList::AddDefGW(const TIPAddr& gateway)
{
    // Gateways are kept once each, in the order first added.
    if (std::find(FDefGW.begin(), FDefGW.end(), gateway) == FDefGW.end())
        FDefGW.push_back(gateway);
}

bool TCustomPing::SendEcho(const TIPAddr& ipAddr, std::uint32_t timeOut, std::uint32_t& rtt)
{
    TIPAddr source;
    // Only a prSuccess result counts. The source address of the reply is discarded.
    return SendEcho(ipAddr, timeOut, 64, rtt, source) == prSuccess;
}

bool TCustomNetIO::GetIPAddrFromName(std::string_view name, TAddrType addrType, std::vector<TIPAddr>& addrList)
{
    std::string ascii;
    // Fails without a look-up when the name is not valid UTF-8 or a label cannot be encoded.
    if (!ToIDNA(name, ascii))
        return false;
    return DoGetIPAddrFromName(ascii, addrType, addrList);
}

TSockInfo::TSockInfo(const TIPAddr& ipAddr, std::uint16_t port)
{
    static_assert(sizeof(sockaddr_in6) <= sizeof(FSockAddr) && sizeof(sockaddr_in) <= sizeof(FSockAddr));
    if (ipAddr.Ver == atIPv4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        // The port is converted to network order. The address is copied as stored, already in
        // network order.
        in.sin_port = htons(port);
        in.sin_addr.s_addr = ipAddr.V4Addr;
        std::memcpy(FSockAddr.data(), &in, sizeof in);
        FSockSize = sizeof in;
    } else if (ipAddr.Ver == atIPv6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        // Flow info and scope id stay zero.
        std::memcpy(&in6.sin6_addr, ipAddr.V6Addr.Byte.data(), 16);
        std::memcpy(FSockAddr.data(), &in6, sizeof in6);
        FSockSize = sizeof in6;
    } else {
        BadVer(LineSockInfo);
    }
}

bool TIPAddr::SendEcho(std::uint32_t timeOut) const
{
    std::uint32_t rtt = 0;
    return SendEcho(timeOut, rtt);
}
