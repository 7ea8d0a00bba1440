#include "Common.Types.h"

#include <gtest/gtest.h>

TEST(Types, NounPlural)
{
    struct Case { std::string_view noun; int count; std::string_view plural; };
    const Case cases[] = {
        {"port", 1, "port"},    {"port", 0, "ports"},         {"port", 2, "ports"},
        {"port", -1, "ports"},  {"address", 2, "addresses"},  {"address", 1, "address"},
        {"BUS", 3, "BUSes"},    {"", 2, "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noun) + " " + std::to_string(c.count));
        EXPECT_EQ(NounPlural(c.noun, c.count), c.plural);
    }
}

TEST(Types, VersionComesFromTheProject)
{
    EXPECT_EQ(GetVersionInfo(), "1.0.0");
}

TEST(Types, GetSingleLine)
{
    EXPECT_EQ(GetSingleLine({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(GetSingleLine({"only"}), "only");
    EXPECT_EQ(GetSingleLine({"", ""}), ", ");
    EXPECT_EQ(GetSingleLine({}), "");
}

TEST(Types, TextHelpers)
{
    EXPECT_TRUE(SameText("authNoPriv", "AUTHNOPRIV"));
    EXPECT_FALSE(SameText("authNoPriv", "authNoPri"));
    // Non-ASCII bytes are compared exactly.
    EXPECT_FALSE(SameText("\xc3\x84", "\xc3\xa4"));
    EXPECT_TRUE(StartsText("switch", "SWITCH:a"));
    EXPECT_FALSE(StartsText("switch", "swit"));
    EXPECT_EQ(Trim(" \t Port ID \r\n"), "Port ID");
    EXPECT_EQ(Trim("  "), "");
    EXPECT_EQ(Trim("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
    EXPECT_EQ(LowerCase("VantoqCon.EXE"), "vantoqcon.exe");
}

TEST(Types, SplitDelimitedText)
{
    using Fields = std::vector<std::string>;
    struct Case { std::string_view text; Fields fields; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {":", {"", ""}},
        {"a::b", {"a", "", "b"}},
        {"a:b:", {"a", "b", ""}},
        {" a : b ", {" a ", " b "}},
        {"a\tb:c", {"a\tb", "c"}},
        {"\"a:b\":c", {"a:b", "c"}},
        {"\"\":x", {"", "x"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"b:c", {"ab", "c"}},      // text after the closing quote stays in the field
        {"x\"a:b\"", {"x\"a", "b\""}},   // a quote only counts at the start of a field
        {"\"a:b", {"a:b"}},              // unclosed: the rest of the text
        {"a:\"b\":", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitDelimitedText(c.text, ':'), c.fields);
    }
    EXPECT_EQ(SplitDelimitedText("a,b:c,", ','), (Fields{"a", "b:c", ""}));
}
