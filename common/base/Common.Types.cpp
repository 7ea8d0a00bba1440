/*
 * Text helpers both programs share: ASCII-only letter case, strict UTF-8 decoding and encoding,
 * integer parsing in decimal or hexadecimal, trimming, and splitting delimited lines with quotes.
 * DecodeUTF8Char is where UTF-8 is validated; ForEachCodePoint walks text through it. Both
 * TryStrToIntOrHex overloads share one parser. It builds an unsigned magnitude and applies the
 * sign and range of the target width only at the end.
 */
#include "Common.Types.h"

#include "Common.Version.h"

// Only a final 's' of either case takes "es". Any count other than exactly 1, zero and negative
// ones included, gets the plural.
std::string NounPlural(std::string_view noun, std::int32_t count)
{
    std::string result(noun);
    if (count == 1)
        return result;
    if (!noun.empty() && LowerCaseChar(noun.back()) == 's')
        result += "es";
    else
        result += 's';
    return result;
}

std::string GetVersionInfo()
{
    return VELTRANE_VERSION;
}

std::string GetSingleLine(const std::vector<std::string>& lines)
{
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += ", ";
        result += lines[i];
    }
    return result;
}

void CreateMutexes() {}

char LowerCaseChar(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = LowerCaseChar(c);
    return result;
}

bool SameText(std::string_view left, std::string_view right) noexcept
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (LowerCaseChar(left[i]) != LowerCaseChar(right[i]))
            return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view text) noexcept
{
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

// pos must lie inside text, since the first byte is read unchecked. Leads C0 and C1 fail at once;
// other overlong forms fail the final comparison with min. Example: E2 82 AC gives 2, then (2 <<
// 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC, which is at least 0x800: length 3, U+20AC.
bool DecodeUTF8Char(std::string_view text, std::size_t pos, char32_t& codePoint, std::size_t& length) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        codePoint = first;
        length = 1;
        return true;
    }
    char32_t min = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        codePoint = first & 0x1F;
        min = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        codePoint = first & 0x0F;
        min = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        codePoint = first & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text fails here, before any continuation byte is read.
    if (pos + length > text.size())
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return codePoint >= min && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
}

void AppendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// TryStrToIntOrHex for a type of bits bits (32 or 64).
bool ParseIntOrHex(std::string_view text, unsigned bits, std::int64_t& value) noexcept
{
    // Only spaces are skipped, not tabs, and nothing may follow the digits. A bare "$" or "0x"
    // fails at the empty check below.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    }
    if (i >= text.size())
        return false;
    // mask bounds the magnitude by the width, so decimal and hexadecimal share one overflow test.
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // This keeps magnitude * base + d within mask without computing it. For 32 bits,
        // "$FFFFFFFF" passes, while a ninth hex digit fails.
        if (magnitude > (mask - d) / base)
            return false;
        magnitude = magnitude * base + d;
    }
    // Hexadecimal keeps its bits: the sign negates modulo 2^64, and for 32 bits the low 32 bits
    // are read as signed. So "$FFFFFFFF" and "-$1" both give -1.
    if (base == 16) {
        const std::uint64_t spelled = negative ? 0 - magnitude : magnitude;
        value = bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(spelled))
                           : static_cast<std::int64_t>(spelled);
        return true;
    }
    // For 32 bits the limit is 2147483648 when negative and 2147483647 otherwise, so "-2147483648"
    // parses and "2147483648" fails.
    const std::uint64_t limit = negative ? std::uint64_t{1} << (bits - 1) : (std::uint64_t{1} << (bits - 1)) - 1;
    if (magnitude > limit)
        return false;
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

} // namespace

bool TryStrToIntOrHex(std::string_view text, std::int32_t& value) noexcept
{
    std::int64_t wide = 0;
    if (!ParseIntOrHex(text, 32, wide))
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

bool TryStrToIntOrHex(std::string_view text, std::int64_t& value) noexcept
{
    return ParseIntOrHex(text, 64, value);
}

std::string Trim(std::string_view text)
{
    // Bytes up to 0x20 count as blank. The unsigned cast keeps UTF-8 bytes above 0x7F from
    // counting as blank.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

// Trace with ',' over a,"b,c"d, : "a" runs to the first comma. The quoted part gives b,c, and the
// d after the closing quote is appended. The final comma adds an empty field, giving "a", "b,cd"
// and "".
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter)
{
    constexpr char quote = '"';
    std::vector<std::string> fields;
    if (text.empty())
        return fields;

    std::size_t pos = 0;
    const std::size_t size = text.size();
    for (;;) {
        std::string field;
        if (text[pos] == quote) {
            ++pos;
            while (pos < size) {
                if (text[pos] == quote) {
                    if (pos + 1 < size && text[pos + 1] == quote) {
                        field += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += text[pos++];
            }
        }
        while (pos < size && text[pos] != delimiter)
            field += text[pos++];
        fields.push_back(std::move(field));

        if (pos >= size)
            break;
        ++pos; // the delimiter
        // Without this, a delimiter at the very end would leave no field for the empty text after
        // it.
        if (pos == size) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}
