/*
 * Formats a TGUID as its 38-character braced text, parses that text back with hex digits of either
 * case, and orders GUIDs by their raw bytes. Parsing first checks the length, the braces and the
 * dash positions, then reads each field with HexValue.
 */
#include "Common.GUID.h"

#include <cstdio>
#include <cstring>

bool TGUID::IsEmpty() const noexcept { return *this == Empty; }

std::string TGUID::ToString() const
{
    // 38 characters plus the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3, D4[0], D4[1],
                  D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
    return text;
}

std::strong_ordering operator<=>(const TGUID& left, const TGUID& right) noexcept
{
    // A byte comparison covers the whole value because the header asserts a 16-byte size, which
    // leaves no padding.
    return std::memcmp(&left, &right, sizeof(TGUID)) <=> 0;
}

namespace {

// Reads digits most significant first, so "1A" yields 26. The caller keeps pos+digits within text.
bool HexValue(std::string_view text, std::size_t pos, std::size_t digits, std::uint32_t& value)
{
    value = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

} // namespace

bool TryStringToGUID(std::string_view text, TGUID& guid)
{
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    // The fields fill a local copy, so guid is left unchanged when any digit fails.
    TGUID result;
    std::uint32_t v;
    if (!HexValue(text, 1, 8, v))
        return false;
    result.D1 = v;
    if (!HexValue(text, 10, 4, v))
        return false;
    result.D2 = static_cast<std::uint16_t>(v);
    if (!HexValue(text, 15, 4, v))
        return false;
    result.D3 = static_cast<std::uint16_t>(v);
    // D4 spans two groups: bytes at 20 and 22, then six after the dash at 24.
    static constexpr std::size_t positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!HexValue(text, positions[i], 2, v))
            return false;
        result.D4[i] = static_cast<std::uint8_t>(v);
    }
    guid = result;
    return true;
}
