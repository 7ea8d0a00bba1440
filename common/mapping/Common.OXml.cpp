/*
 * Stores single values as child elements. Writers append an element whose text is the value in
 * decimal or GUID form, passed through XMLSafeText. Readers take the first child of that name and
 * convert its text; integers go through TryStrToIntOrHex, so hexadecimal is accepted. The caller's
 * default is returned when the element is missing or its text does not convert.
 */
#include "Common.OXml.h"

#include "Common.Types.h"

#include <limits>

std::string XMLSafeText(std::string_view text)
{
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    // Broken UTF-8 (overlong forms and surrogates included): one replacement per byte.
    ForEachCodePoint(text, [&](char32_t cp, std::size_t pos, std::size_t length) {
        // Tab, LF and CR are the only controls below 0x20 kept. Every other valid sequence is
        // copied byte for byte.
        if (cp == InvalidUTF8 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE ||
            cp == 0xFFFF)
            out += Replacement;
        else
            out.append(text.substr(pos, length));
    });
    return out;
}

void WriteString(pugi::xml_node node, const char* name, std::string_view value)
{
    pugi::xml_node child = node.append_child(name);
    // An empty value leaves an empty element, which ReadString returns as an empty text rather
    // than the default.
    if (!value.empty())
        child.text().set(XMLSafeText(value).c_str());
}

void WriteInteger(pugi::xml_node node, const char* name, std::int32_t value)
{
    WriteString(node, name, std::to_string(value));
}

void WriteInt64(pugi::xml_node node, const char* name, std::int64_t value)
{
    WriteString(node, name, std::to_string(value));
}

void WriteGuid(pugi::xml_node node, const char* name, const TGUID& value) { WriteString(node, name, value.ToString()); }

std::string ReadString(pugi::xml_node node, const char* name, const std::string& defaultValue)
{
    const pugi::xml_node child = node.child(name);
    return child ? std::string(child.text().get()) : defaultValue;
}

std::int32_t ReadInteger(pugi::xml_node node, const char* name, std::int32_t defaultValue)
{
    std::int64_t value = 0;
    if (!TryStrToIntOrHex(ReadString(node, name), value))
        return defaultValue;
    // Parsing at 64 bits lets hexadecimal above the signed 32-bit range be recognised. "$FFFFFFFF"
    // reads as 4294967295, holds '$' and becomes -1. Decimal "4294967295" gets the default.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        // Hexadecimal up to 8 digits spells the 32 bits ($FFFFFFFF is -1).
        if (value >= 0 && value <= 0xFFFFFFFF && ReadString(node, name).find_first_of("$xX") != std::string::npos)
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return defaultValue;
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t ReadInt64(pugi::xml_node node, const char* name, std::int64_t defaultValue)
{
    std::int64_t value = 0;
    return TryStrToIntOrHex(ReadString(node, name), value) ? value : defaultValue;
}

TGUID ReadGuid(pugi::xml_node node, const char* name, const TGUID& defaultValue)
{
    TGUID value;
    return TryStringToGUID(ReadString(node, name), value) ? value : defaultValue;
}
