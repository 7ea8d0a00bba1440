/*
 * Small text helpers: plural nouns, comma-joined lines, ASCII case folding with case-insensitive
 * comparison, trimming, and splitting delimited text with quoted fields. SameText, StartsText and
 * LowerCase all fold through LowerCaseChar, so they ignore case only for A to Z.
 */
#include "Common.Types.h"

#include "Common.Version.h"

std::string NounPlural(std::string_view noun, std::int32_t count)
{
    std::string result(noun);
    if (count == 1)
        return result;
    // A final s in either case takes "es" ("bus", 2 gives "buses"). Every count other than 1,
    // including 0 and negatives, is plural.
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
    // Only ASCII A to Z change; every other byte, including the bytes of UTF-8 letters, passes
    // through unchanged.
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

std::string Trim(std::string_view text)
{
    // Every byte up to the space counts as blank, so tabs, CR, LF and other control bytes are
    // trimmed too.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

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
        // A quote opens a field only as its first character, and text after the closing quote is
        // kept up to the delimiter: `"a""b"c,d` gives `a"bc` and `d`. An unclosed quote takes the
        // rest of the text, delimiters included.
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
        // A trailing delimiter yields an empty last field: "a," gives "a" and "".
        if (pos == size) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}
