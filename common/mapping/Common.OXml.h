#pragma once
// Reading and writing one child element of an XML node by name. Writes always
// append a new element; reads take the first child element of that name.

#include "Common.GUID.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

void WriteString(pugi::xml_node node, const char* name, std::string_view value);
void WriteInteger(pugi::xml_node node, const char* name, std::int32_t value);
void WriteInt64(pugi::xml_node node, const char* name, std::int64_t value);
void WriteGuid(pugi::xml_node node, const char* name, const TGUID& value);

std::string ReadString(pugi::xml_node node, const char* name, const std::string& defaultValue = {});
// Default for a missing element or a text that does not convert.
std::int32_t ReadInteger(pugi::xml_node node, const char* name, std::int32_t defaultValue);
std::int64_t ReadInt64(pugi::xml_node node, const char* name, std::int64_t defaultValue);
TGUID ReadGuid(pugi::xml_node node, const char* name, const TGUID& defaultValue);

// XML 1.0 carries neither most control characters nor U+FFFE/U+FFFF nor
// broken UTF-8: each such character or byte becomes U+FFFD.
std::string XMLSafeText(std::string_view text);
