/*
 * Encodes and decodes the BER elements used by SNMP messages. Encoders build big-endian octet
 * strings, and ASNObject wraps contents in a tag and a length. Decoders share a 1-based in-out
 * position. Every length read goes through DecodeLength, and BufferLength caps the buffer size so
 * positions stay within an int. ASNItem is the general decoder: it reads the tag and length, then
 * turns numbers, OIDs and addresses into text and returns other contents as raw bytes.
 */
#include "asn1util.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

// Datagrams are far below 2 GiB; clamping keeps every position an int without
// a second code path for huge buffers.
std::int64_t BufferLength(std::string_view buffer)
{
    return std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), INT_MAX - 1);
}

std::uint8_t OctetAt(std::string_view buffer, std::int64_t pos)
{
    // pos is 1-based, so the octet at pos is at index pos - 1; callers check the range before
    // calling.
    return static_cast<std::uint8_t>(buffer[static_cast<std::size_t>(pos - 1)]);
}

struct TLength
{
    std::uint64_t Value = 0;
    bool Valid = false;   // false: length octets run past the buffer, or more than four of them
};

// Every read of a length goes through here, so the meaning of a short buffer is
// decided once: the position never passes the end plus one.
TLength DecodeLength(int& pos, std::string_view buffer)
{
    const std::int64_t len = BufferLength(buffer);
    TLength result;
    // A position before the start or past the end is moved to at least len + 1, so the caller's
    // next range check sees the end.
    if (pos < 1 || pos > len) {
        pos = static_cast<int>(std::max<std::int64_t>(pos, len + 1));
        return result;
    }
    const std::uint8_t first = OctetAt(buffer, pos);
    ++pos;
    if (first < 0x80) {
        result.Value = first;
        result.Valid = true;
        return result;
    }
    const int count = first & 0x7F;
    // All count length octets must lie in the buffer: with pos 5, count 2 and len 5, 5 + 2 - 1 = 6
    // > 5, so the read fails.
    if (pos + static_cast<std::int64_t>(count) - 1 > len) {
        pos = static_cast<int>(len + 1);
        return result;
    }
    for (int i = 0; i < count; ++i) {
        result.Value = (result.Value << 8) | OctetAt(buffer, pos);
        ++pos;
    }
    // Length octets beyond four are still consumed and shifted in, but the length is marked
    // invalid; 82 01 2C gives 300.
    result.Valid = count <= 4;
    return result;
}

std::string DecodeSigned(std::string_view contents)
{
    if (contents.empty())
        return "0";
    // The top bit of the first octet gives the sign; contents FF invert to 00, acc is 0, and ~0
    // prints as -1.
    const bool negative = static_cast<std::uint8_t>(contents[0]) >= 0x80;
    std::uint64_t acc = 0;   // unsigned: longer contents keep the low 64 bits without overflow
    for (char c : contents) {
        std::uint8_t octet = static_cast<std::uint8_t>(c);
        if (negative)
            octet = static_cast<std::uint8_t>(~octet);
        acc = (acc << 8) | octet;
    }
    // -(acc + 1) in two's complement is ~acc.
    const std::uint64_t bits = negative ? ~acc : acc;
    return std::to_string(static_cast<std::int64_t>(bits));
}

std::string DecodeUnsigned(std::string_view contents)
{
    // Contents 00 FF FF FF FF keep all their bits and give 4294967295; past eight octets only the
    // low 64 bits remain.
    std::uint64_t acc = 0;
    for (char c : contents)
        acc = (acc << 8) | static_cast<std::uint8_t>(c);
    // Read back as the signed value with the same 64 bits, as the value layer expects.
    return std::to_string(static_cast<std::int64_t>(acc));
}

std::string DecodeIPAddress(std::string_view contents)
{
    std::string text;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(static_cast<std::uint8_t>(contents[i]));
    }
    return text;
}

} // namespace

std::string ASNEncLen(std::uint32_t length)
{
    // Short form below 128; otherwise 0x80 plus the octet count, then the big-endian octets, so
    // 300 gives 82 01 2C.
    if (length < 0x80)
        return std::string(1, static_cast<char>(length));
    std::string octets;
    for (std::uint32_t v = length; v != 0; v >>= 8)
        octets.insert(octets.begin(), static_cast<char>(v & 0xFF));
    return static_cast<char>(0x80 + octets.size()) + octets;
}

std::string ASNEncInt(std::int64_t value)
{
    // Work on the bit pattern: for negative values ~value equals -value - 1, also
    // for the smallest value, where -value itself would overflow.
    const bool negative = value < 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (negative)
        magnitude = ~magnitude;
    std::string octets;
    do {
        octets.insert(octets.begin(), static_cast<char>(magnitude & 0xFF));
        magnitude >>= 8;
    } while (magnitude != 0);
    // A leading octet with its top bit set would read as negative, so 00 is prepended: 128 gives
    // 00 80, and -129 becomes 00 80 before inversion, then FF 7F.
    if (static_cast<std::uint8_t>(octets[0]) >= 0x80)
        octets.insert(octets.begin(), '\0');
    if (negative)
        for (char& c : octets)
            c = static_cast<char>(~static_cast<std::uint8_t>(c));
    return octets;
}

std::string ASNEncUInt(std::uint32_t value)
{
    std::string octets;
    do {
        octets.insert(octets.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    return octets;
}

std::string ASNEncOIDItem(std::uint64_t value)
{
    // Base-128 groups, most significant first, with the high bit set on every group but the last:
    // 300 gives 82 2C.
    std::string octets(1, static_cast<char>(value & 0x7F));
    for (value >>= 7; value != 0; value >>= 7)
        octets.insert(octets.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return octets;
}

std::string ASNObject(std::string_view contents, int tag)
{
    std::string result(1, static_cast<char>(tag & 0xFF));
    // The tag keeps its low 8 bits, and the length is the contents size taken as 32 bits.
    result += ASNEncLen(static_cast<std::uint32_t>(contents.size()));
    result += contents;
    return result;
}

std::uint32_t WalkInt(std::string& text)
{
    const std::size_t dot = text.find('.');
    const std::string part = text.substr(0, dot);
    if (dot == std::string::npos)
        text.clear();
    else
        text.erase(0, dot + 1);
    if (part.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::string MibToId(std::string_view mib)
{
    std::string text(mib);
    const std::uint64_t x = WalkInt(text);
    const std::uint64_t y = WalkInt(text);
    // The first two arcs share one subidentifier: "1.3.6" gives 40 * 1 + 3 = 43, then 6. An empty
    // text gives a single 00.
    std::string result = ASNEncOIDItem(40 * x + y);
    while (!text.empty())
        result += ASNEncOIDItem(WalkInt(text));
    return result;
}

std::uint32_t ASNDecLen(int& pos, std::string_view buffer)
{
    return static_cast<std::uint32_t>(DecodeLength(pos, buffer).Value);
}

std::uint64_t ASNDecOIDItem(int& pos, std::string_view buffer)
{
    const std::int64_t len = BufferLength(buffer);
    std::uint64_t value = 0;   // unsigned: absurdly long subidentifiers wrap instead of overflowing
    while (pos >= 1 && pos <= len) {
        const std::uint8_t octet = OctetAt(buffer, pos);
        ++pos;
        // Each octet adds 7 bits; the loop stops at the first octet without the continuation bit.
        value = value * 128 + (octet & 0x7F);
        if (octet < 0x80)
            return value;
    }
    // The last available octet still announced a continuation: complete it with 00.
    return value * 128;
}

std::string IdToMib(std::string_view data)
{
    std::string result;
    result.reserve(data.size() * 3);
    int pos = 1;
    const std::int64_t len = BufferLength(data);
    auto appendArc = [&result](std::uint32_t arc) {
        char digits[10];
        const auto end = std::to_chars(digits, digits + sizeof digits, arc).ptr;
        result.append(digits, end);
    };
    bool first = true;
    // Every loop pass consumes at least one octet, since ASNDecOIDItem advances pos while it is
    // inside the buffer.
    while (pos <= len) {
        const std::uint64_t v = ASNDecOIDItem(pos, data);
        if (first) {
            std::uint64_t x;
            // The first subidentifier splits back into two arcs: 43 gives 1 and 3, and 120 gives 2
            // and 40, because x is capped at 2.
            if (v < 40)
                x = 0;
            else if (v < 80)
                x = 1;
            else
                x = 2;
            appendArc(static_cast<std::uint32_t>(x));
            result += '.';
            appendArc(static_cast<std::uint32_t>(v - 40 * x));
            first = false;
        } else {
            result += '.';
            appendArc(static_cast<std::uint32_t>(v));
        }
    }
    return result;
}

std::string ASNItem(int& pos, std::string_view buffer, int& valueType)
{
    valueType = ASNTagNull;
    const std::int64_t len = BufferLength(buffer);
    // At least a tag octet and one length octet must remain, so pos + 1 may not pass len.
    if (pos < 1 || static_cast<std::int64_t>(pos) + 1 > len)
        return {};
    const int tag = OctetAt(buffer, pos);
    valueType = tag;
    ++pos;
    const TLength length = DecodeLength(pos, buffer);
    // On a bad or overlong length the result is empty, but valueType already holds the tag and pos
    // has moved past the length octets.
    if (!length.Valid || static_cast<std::int64_t>(pos) + static_cast<std::int64_t>(length.Value) - 1 > len)
        return {};
    const std::string_view contents =
        buffer.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(length.Value));
    // For a constructed tag pos stays on the first inner element, so the next call steps into it.
    if (tag & 0x20)
        return std::string(contents);
    pos += static_cast<int>(length.Value);
    switch (tag) {
    // BOOLEAN is read as a signed number. The default case returns the raw bytes of octet strings,
    // Opaque and unknown tags.
    case ASNTagBoolean:
    case ASNTagInteger:
    case ASNTagEnumerated:
        return DecodeSigned(contents);
    case ASNTagCounter32:
    case ASNTagGauge32:
    case ASNTagTimeTicks:
    case ASNTagCounter64:
        return DecodeUnsigned(contents);
    case ASNTagObjectID:
        return IdToMib(contents);
    case ASNTagIpAddress:
        return DecodeIPAddress(contents);
    case ASNTagNull:
        return {};
    default:
        return std::string(contents);
    }
}
