/*
 * Exercises the XML helpers. XMLSafeText must keep markup characters, tab, LF, CR and valid UTF-8
 * as they are, and turn other control bytes and malformed UTF-8 into the replacement character.
 * The Write and Read functions store strings, 32-bit and 64-bit integers and GUIDs as named child
 * elements, and a read gives the caller's default when the element is missing or its text does not
 * parse.
 */
#include "Common.OXml.h"

#include <gtest/gtest.h>

namespace {

TEST(OXml, XMLSafeTextReplacesWhatXMLCannotCarry)
{
    // r is the replacement character in UTF-8, which every rejected input below is expected to
    // turn into.
    const std::string r = "\xEF\xBF\xBD";
    struct Case { std::string text; std::string safe; };
    // Escaping '&' and '<' is left to the XML writer, so they come back unchanged here. Bytes that
    // fail as UTF-8 mostly give one replacement per byte, as the two-, three- and four-byte cases
    // show, while the six bytes of the last-but-one case give only two.
    const Case cases[] = {
        {"plain & <text>", "plain & <text>"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\x01\x1f\x7f", r + r + "\x7f"},
        {"Grüße 😀", "Grüße 😀"},
        {"\xC3", r},
        {"\xC0\x80", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.safe);
        EXPECT_EQ(XMLSafeText(c.text), c.safe);
    }
}

TEST(OXml, ChildElementsReadAndWrittenByName)
{
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("port");
    WriteString(node, "desc", "first");
    // A second write under the same name adds a second child instead of replacing the first, so
    // the ReadString below still gets "first".
    WriteString(node, "desc", "second");
    WriteInteger(node, "id", -5);
    WriteInt64(node, "rate", 10000000000);
    TGUID guid;
    guid.D1 = 0x01234567;
    guid.D2 = 0x89AB;
    guid.D3 = 0xCDEF;
    guid.D4 = {1, 2, 3, 4, 5, 6, 7, 0xFF};
    WriteGuid(node, "guid", guid);
    // Kept as text: 4294967296 does not fit 32 bits, so ReadInteger returns its default 9 and only
    // ReadInt64 reads the number.
    WriteString(node, "big", "4294967296");
    // The last group is two hex digits short, so ReadGuid rejects the text and returns the default
    // it was given.
    WriteString(node, "badguid", "{01234567-89AB-CDEF-0102-0304050607}");

    EXPECT_EQ(ReadString(node, "desc"), "first");
    EXPECT_EQ(ReadString(node, "none", "dflt"), "dflt");
    EXPECT_EQ(ReadInteger(node, "id", 0), -5);
    EXPECT_EQ(ReadInteger(node, "desc", 7), 7);
    EXPECT_EQ(ReadInteger(node, "none", 8), 8);
    EXPECT_EQ(ReadInteger(node, "big", 9), 9);
    EXPECT_EQ(ReadInt64(node, "big", 0), 4294967296);
    EXPECT_EQ(ReadInt64(node, "rate", 0), 10000000000);
    // WriteGuid writes braced upper-case hex: D1, D2 and D3, then D4 split into its first two
    // bytes and its last six.
    EXPECT_EQ(ReadString(node, "guid"), "{01234567-89AB-CDEF-0102-0304050607FF}");
    EXPECT_EQ(ReadGuid(node, "guid", TGUID::Empty), guid);
    EXPECT_EQ(ReadGuid(node, "badguid", TGUID::Empty), TGUID::Empty);
    EXPECT_EQ(ReadGuid(node, "none", guid), guid);

    TGUID lower;
    EXPECT_TRUE(TryStringToGUID("{01234567-89ab-cdef-0102-0304050607ff}", lower));
    EXPECT_EQ(lower, guid);
    EXPECT_FALSE(TryStringToGUID("01234567-89AB-CDEF-0102-0304050607FF", lower));
    EXPECT_FALSE(TryStringToGUID("{01234567-89AB-CDEF-0102-0304050607FG}", lower));
    EXPECT_TRUE(TGUID::Empty.IsEmpty());
    EXPECT_EQ(TGUID::Empty.ToString(), "{00000000-0000-0000-0000-000000000000}");
}

} // namespace
