#pragma once
// Small text and version helpers both programs share.

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <string_view>
#include <type_traits>
#include <vector>

// "port" -> "ports", "address" -> "addresses"; a count of exactly 1 keeps the noun.
std::string NounPlural(std::string_view noun, std::int32_t count);

// The program's version text ("1.0.0"), taken from the build's project version.
std::string GetVersionInfo();

// The lines joined with ", " between them; an empty list gives an empty text.
std::string GetSingleLine(const std::vector<std::string>& lines);

// Start-up hook of the command-line program; there is nothing to create yet.
void CreateMutexes();

// ASCII-only letter case: keywords, switch names and column titles are ASCII, and
// bytes of multi-byte UTF-8 sequences must pass through unchanged.
char LowerCaseChar(char c) noexcept;
std::string LowerCase(std::string_view text);
bool SameText(std::string_view left, std::string_view right) noexcept;
bool StartsText(std::string_view prefix, std::string_view text) noexcept;

// One UTF-8 sequence at text[pos], strictly (no overlong forms, no surrogates, nothing
// above U+10FFFF): its code point and its length in bytes, or false for a byte that
// starts no valid sequence.
bool DecodeUTF8Char(std::string_view text, std::size_t pos, char32_t& codePoint, std::size_t& length) noexcept;
// The UTF-8 sequence of one code point (a surrogate, too, takes three bytes).
void AppendUTF8(std::string& out, char32_t codePoint);

// Walks text with DecodeUTF8Char: visit(codePoint, pos, length) for each valid
// sequence, visit(InvalidUTF8, pos, 1) for a byte that starts none. A visit that
// returns bool ends the walk by returning false; the walk then returns false.
inline constexpr char32_t InvalidUTF8 = 0xFFFFFFFF;
template <typename TVisit>
bool ForEachCodePoint(std::string_view text, TVisit&& visit)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t codePoint = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (codePoint >= 0x80 && !DecodeUTF8Char(text, pos, codePoint, length)) {
            codePoint = InvalidUTF8;
            length = 1;
        }
        if constexpr (std::is_same_v<decltype(visit(codePoint, pos, length)), bool>) {
            if (!visit(codePoint, pos, length))
                return false;
        } else {
            visit(codePoint, pos, length);
        }
        pos += length;
    }
    return true;
}

// Removes leading and trailing blanks and control characters (bytes up to 20 hex).
std::string Trim(std::string_view text);

// Splits at every delimiter, strictly: blanks do not split and are kept, empty fields
// stay, a final delimiter adds a final empty field and an empty text has no fields.
// A field that begins with a double quote runs to its closing quote, so it may hold
// the delimiter; two quotes in a row inside it stand for one. Text between the
// closing quote and the next delimiter is kept as part of that field. An unclosed
// quote takes the rest of the text.
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter);

// Decimal digits with one optional sign ('+' or '-'), the whole text and nothing else,
// in the range of T.
template <typename T>
bool TryStrToInt(std::string_view text, T& value) noexcept
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Integers as the settings and mapping files hold them: leading blanks, one optional
// sign, then decimal digits, or hexadecimal ones after "$", "0x" or "x" (either case),
// and nothing after them. Decimal lies in the range of the type; hexadecimal spells
// its bits (as 32 bits $FFFFFFFF is -1), and a sign before it negates them.
bool TryStrToIntOrHex(std::string_view text, std::int32_t& value) noexcept;
bool TryStrToIntOrHex(std::string_view text, std::int64_t& value) noexcept;
