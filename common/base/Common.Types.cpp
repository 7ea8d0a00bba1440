#include "Common.Types.h"

#include "Common.Version.h"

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
    if (pos + length > text.size())
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return codePoint >= min && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
}

std::string Trim(std::string_view text)
{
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
        if (pos == size) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}
