/*
 * Converts SNMP values, held as a kind plus a byte string, into text, integers, counters, IP and
 * hardware addresses and uptime strings. A wrong kind fails an Assert, and text that is not a
 * number raises EConvertError. Each conversion first goes through GetAsString, which returns valid
 * UTF-8 as it is and anything else as hex, and the number getters parse that text. Rows map column
 * numbers to values and tables map index strings to rows. Find returns null when an entry is
 * absent, and SaveToStream writes a table in a fixed binary layout.
 */
#include "Common.SNMPCore.h"

#include "Common.Exceptions.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>

namespace {

constexpr std::string_view UnitName = "Common.SNMPCore";

// Assertion lines users see in messages; they are fixed, not __LINE__.
constexpr int LineGetAsInteger = 452;
constexpr int LineGetAsIPAddr = 477;
constexpr int LineGetAsTimeString = 530;
constexpr int LineGetAsCounter = 557;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUTF8(std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // The lead byte sets how many continuation bytes follow and the smallest code point that form
    // may carry: C0 80 decodes to 0, which is below 0x80, so it is rejected as overlong.
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t code;
        std::uint32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // end - p counts the lead byte too, so a two-byte form needs at least two bytes left.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

std::string ToHex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Two uppercase digits per byte, high nibble first: the bytes FF 01 give "FF01".
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        hex += Digits[u >> 4];
        hex += Digits[u & 0x0F];
    }
    return hex;
}

[[noreturn]] void RaiseNotAnInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// Decimal text with an optional sign, nothing else, as a number of type T.
template <typename T>
bool TryParse(std::string_view text, T& value) noexcept
{
    // One leading '+' is dropped. from_chars takes a '-' only for signed types, and a second '+',
    // spaces or trailing text all fail. So "+42" gives 42 and "++42" fails, as does any value
    // outside the range of T.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

void WriteInt32(std::ostream& stream, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                           static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    stream.write(bytes, 4);
}

// The length prefix is the byte count, 7 bits per byte, low group first.
void WriteString(std::ostream& stream, std::string_view text)
{
    // For example, 300 bytes are written as 0xAC 0x02: the low seven bits 0x2C with the continue
    // bit set, then 2. An empty string still writes one zero byte.
    std::uint64_t length = text.size();
    do {
        auto b = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        if (length != 0)
            b |= 0x80;
        stream.put(static_cast<char>(b));
    } while (length != 0);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

TIPAddr IPv4FromBytes(const unsigned char* bytes)
{
    std::uint32_t v4Addr;   // keeps the bytes in network order
    std::memcpy(&v4Addr, bytes, 4);
    return TIPAddr(v4Addr);
}

TIPAddr IPv6FromBytes(const unsigned char* bytes)
{
    TIn6_addr v6Addr;
    std::memcpy(v6Addr.Byte.data(), bytes, 16);
    return TIPAddr(v6Addr);
}

} // namespace

std::string TSNMPValue::GetAsString() const
{
    // Bytes below 0x80, control bytes included, count as valid UTF-8 and come back unchanged.
    if (IsValidUTF8(Data))
        return Data;
    return ToHex(Data);
}

std::int64_t TSNMPValue::GetAsInt64() const
{
    const std::string text = GetAsString();
    std::int64_t value = 0;
    if (!TryParse(text, value))
        RaiseNotAnInteger(text);
    return value;
}

std::int32_t TSNMPValue::GetAsInteger() const
{
    Assert(Kind == svkInteger, UnitName, LineGetAsInteger);
    const std::string text = GetAsString();
    std::int32_t value = 0;
    // Text outside the int32 range fails in the same way as text that is not a number.
    if (!TryParse(text, value))
        RaiseNotAnInteger(text);
    return value;
}

std::uint32_t TSNMPValue::GetAsCounter() const
{
    Assert(Kind == svkCounter, UnitName, LineGetAsCounter);
    const std::string text = GetAsString();
    std::int64_t value = 0;
    // "4294967297" fits int64 and gives 1, its low 32 bits. "18446744073709551615" does not fit,
    // so it goes to the unsigned parse below and gives 0xFFFFFFFF.
    if (TryParse(text, value))
        return static_cast<std::uint32_t>(value);
    // A Counter64 above 2^63 - 1 is still a counter; its low 32 bits are as well defined.
    std::uint64_t large = 0;
    if (TryParse(text, large))
        return static_cast<std::uint32_t>(large);
    RaiseNotAnInteger(text);
}

TIPAddr TSNMPValue::GetAsIPAddr() const
{
    Assert(Kind == svkOctetString || Kind == svkIpAddress, UnitName, LineGetAsIPAddr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(Data.data());
    // Exactly 4 or 16 bytes are read as a raw address; data of any other length is parsed as
    // address text.
    if (Data.size() == 4)
        return IPv4FromBytes(bytes);
    if (Data.size() == 16)
        return IPv6FromBytes(bytes);
    return TIPAddr(GetAsString());
}

TIPAddr TSNMPValue::GetAsNetAddr() const
{
    // The first byte is the type: 1 is IPv4 with four bytes after it, 2 is IPv6 with sixteen. Data
    // that is shorter, or has any other type, gives an empty TIPAddr.
    if (Kind != svkOctetString || Data.size() < 2)
        return TIPAddr();
    const auto* bytes = reinterpret_cast<const unsigned char*>(Data.data());
    if (bytes[0] == 1 && Data.size() >= 5)
        return IPv4FromBytes(bytes + 1);
    if (bytes[0] == 2 && Data.size() >= 17)
        return IPv6FromBytes(bytes + 1);
    return TIPAddr();
}

THWAddr TSNMPValue::GetAsHWAddr() const
{
    if (Kind != svkOctetString)
        return THWAddr::Zero;
    // Only six raw bytes, or 17 characters of text passed to StrToHW, make an address; other
    // lengths and other kinds give THWAddr::Zero.
    if (Data.size() == 6) {
        THWBytes bytes;
        std::memcpy(bytes.data(), Data.data(), 6);
        return THWAddr(bytes);
    }
    if (Data.size() == 17)
        return StrToHW(Data);
    return THWAddr::Zero;
}

std::string TSNMPValue::GetAsTimeString() const
{
    Assert(Kind == svkTimeTicks, UnitName, LineGetAsTimeString);
    const std::int64_t ticks = GetAsInt64();   // hundredths of a second
    // A positive value under one second has every part zero, so it gives an empty string rather
    // than "None".
    if (ticks <= 0)
        return "None";
    std::uint16_t days, hours, minutes, seconds;
    // For example, 9,000,000 ticks are 90,000,000 ms: one day plus 3,600 seconds, so the text is
    // "1d 1h" once the trailing space is removed below.
    DecodeMSecs(static_cast<std::uint64_t>(ticks) * 10, days, hours, minutes, seconds);
    std::string text;
    if (days != 0)
        text += std::to_string(days) + "d ";
    if (hours != 0)
        text += std::to_string(hours) + "h ";
    if (minutes != 0)
        text += std::to_string(minutes) + "m ";
    if (seconds != 0)
        text += std::to_string(seconds) + "s ";
    if (!text.empty())
        text.pop_back();
    return text;
}

void DecodeMSecs(std::uint64_t milliseconds, std::uint16_t& days, std::uint16_t& hours,
                 std::uint16_t& minutes, std::uint16_t& seconds) noexcept
{
    constexpr std::uint64_t MSecsPerDay = 86'400'000;
    days = static_cast<std::uint16_t>(milliseconds / MSecsPerDay);
    // Days are whole days; the remainder of the day, in whole seconds, is split into hours,
    // minutes and seconds.
    const auto secondsOfDay = static_cast<std::uint32_t>((milliseconds % MSecsPerDay) / 1000);
    hours = static_cast<std::uint16_t>(secondsOfDay / 3600);
    minutes = static_cast<std::uint16_t>((secondsOfDay % 3600) / 60);
    seconds = static_cast<std::uint16_t>((secondsOfDay % 3600) % 60);
}

std::string TSNMPRow::GetStringOrBlank(std::uint8_t column) const
{
    const TSNMPValue* value = Find(column);
    return value == nullptr ? std::string() : value->GetAsString();
}

bool TSNMPRow::HasKeys(std::initializer_list<std::uint8_t> columns) const
{
    // An empty list has no missing column, so it passes.
    return HasKeys(std::span<const std::uint8_t>(columns.begin(), columns.size()));
}

bool TSNMPRow::HasKeys(std::span<const std::uint8_t> columns) const
{
    for (const std::uint8_t column : columns)
        if (find(column) == end())
            return false;
    return true;
}

const TSNMPValue* TSNMPRow::Find(std::uint8_t column) const
{
    const auto it = find(column);
    return it == end() ? nullptr : it->second.get();
}

// Layout, little-endian: row count (int32); per row: index (string), column count
// (int32); per column: column number (1 byte), OID (string), data length (int32),
// data bytes, kind (int32). A string is a 7-bit encoded byte count and the UTF-8 bytes.
void TSNMPTable::SaveToStream(std::ostream& stream) const
{
    // Counts are written as int32, and rows and columns follow the containers' own iteration
    // order.
    WriteInt32(stream, static_cast<std::int32_t>(size()));
    for (const auto& [index, row] : *this) {
        WriteString(stream, index);
        WriteInt32(stream, static_cast<std::int32_t>(row->size()));
        for (const auto& [column, value] : *row) {
            stream.put(static_cast<char>(column));
            WriteString(stream, value->OID);
            WriteInt32(stream, static_cast<std::int32_t>(value->Data.size()));
            stream.write(value->Data.data(), static_cast<std::streamsize>(value->Data.size()));
            WriteInt32(stream, value->Kind);
        }
    }
}

std::string TSNMPTable::GetAsBytes() const
{
    std::ostringstream stream(std::ios::binary);
    SaveToStream(stream);
    return std::move(stream).str();
}

const TSNMPRow* TSNMPTable::Find(const std::string& index) const
{
    const auto it = find(index);
    return it == end() ? nullptr : it->second.get();
}
