/*
 * Table-driven GoogleTest checks for the small shared helpers: noun plurals, the version text,
 * comma joining, ASCII-only text comparison and trimming, delimited-field splitting with quotes,
 * integer parsing in decimal and hexadecimal at two widths, and UTF-8 encoding read back through
 * the strict decoder. Each table is walked with SCOPED_TRACE, so a failing expectation names the
 * input that caused it.
 */
#include "Common.Types.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Types, NounPlural)
{
    struct Case { std::string_view noun; int count; std::string_view plural; };
    // Only a count of exactly 1 keeps the singular; zero and negative counts take the plural. A
    // noun ending in s, in either case, gains a lower-case "es" (BUS becomes BUSes), and even an
    // empty noun gets its "s".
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
    // The expected text is the project's version, so it must change whenever the version does.
    EXPECT_EQ(GetVersionInfo(), "1.0.0");
}

TEST(Types, GetSingleLine)
{
    EXPECT_EQ(GetSingleLine({"a", "b", "c"}), "a, b, c");
    EXPECT_EQ(GetSingleLine({"only"}), "only");
    // Empty items still get a separator between them, while an empty list joins to an empty string
    // with no separator at all.
    EXPECT_EQ(GetSingleLine({"", ""}), ", ");
    EXPECT_EQ(GetSingleLine({}), "");
}

TEST(Types, TextHelpers)
{
    // Case folding covers ASCII letters only, so a single missing letter is enough to make two
    // texts differ.
    EXPECT_TRUE(SameText("authNoPriv", "AUTHNOPRIV"));
    EXPECT_FALSE(SameText("authNoPriv", "authNoPri"));
    // Non-ASCII bytes are compared exactly.
    EXPECT_FALSE(SameText("\xc3\x84", "\xc3\xa4"));
    EXPECT_TRUE(StartsText("switch", "SWITCH:a"));
    EXPECT_FALSE(StartsText("switch", "swit"));
    // Trim strips ASCII blanks, tabs, CR and LF from both ends but keeps the blank inside "Port
    // ID".
    EXPECT_EQ(Trim(" \t Port ID \r\n"), "Port ID");
    EXPECT_EQ(Trim("  "), "");
    // Multi-byte characters at either end are not treated as white space, so every byte survives.
    EXPECT_EQ(Trim("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
    EXPECT_EQ(LowerCase("VantoqCon.EXE"), "vantoqcon.exe");
}

TEST(Types, SplitDelimitedText)
{
    using Fields = std::vector<std::string>;
    struct Case { std::string_view text; Fields fields; };
    // An empty text yields no fields, but a lone delimiter yields two empty ones. Blanks and tabs
    // stay inside fields, and a doubled quote inside a quoted field stands for one literal quote.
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
    // The delimiter is a parameter: once ',' is chosen, ':' is an ordinary character.
    EXPECT_EQ(SplitDelimitedText("a,b:c,", ','), (Fields{"a", "b:c", ""}));
}

TEST(Types, TryStrToIntOrHexAcceptsDecimalAndHexadecimalForms)
{
    struct Case { std::string_view text; bool ok; std::int64_t value; };
    // Leading blanks are skipped, but a leading tab or any trailing character fails. A sign may
    // precede the $, 0x or X prefix, and the full int64 range parses while one past the maximum
    // fails.
    const Case cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"X10", true, 16},
        {"-$10", true, -16},
        {"9223372036854775807", true, 9223372036854775807},
        {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"abc", false, 0},
        {"\t1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t value = 0;
        EXPECT_EQ(TryStrToIntOrHex(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// The 32-bit form reads the same texts; hexadecimal spells 32 bits.
TEST(Types, TryStrToIntOrHexIn32Bits)
{
    struct Case { std::string_view text; bool ok; std::int32_t value; };
    // Hexadecimal is read as a 32-bit pattern, so $FFFFFFFF is -1 and 0x80000000 is the minimum.
    // Decimal must fit the signed range, and nine hex digits are rejected.
    const Case cases[] = {
        {" -17", true, -17},
        {"$FFFFFFFF", true, -1},
        {"0x80000000", true, std::numeric_limits<std::int32_t>::min()},
        {"-$1", true, -1},
        {"x7fffffff", true, 2147483647},
        {"$100000000", false, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0x", false, 0},
        {"0xG1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The output starts at 99 so that every failing case also proves it leaves the value
        // untouched.
        std::int32_t value = 99;
        EXPECT_EQ(TryStrToIntOrHex(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 99);
    }
}

// Every length of sequence at its boundaries, and a surrogate as three bytes, read
// back by the strict decoder where it accepts them.
TEST(Types, AppendUTF8)
{
    struct Case { char32_t codePoint; std::string_view bytes; };
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xDC80, "\xED\xB2\x80"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.codePoint));
        std::string out = "x";
        AppendUTF8(out, c.codePoint);
        EXPECT_EQ(out, "x" + std::string(c.bytes));
        char32_t decoded = 0;
        std::size_t length = 0;
        // Surrogates still encode as three bytes, but the strict decoder refuses them, so only the
        // other code points are read back.
        const bool surrogate = c.codePoint >= 0xD800 && c.codePoint <= 0xDFFF;
        // Decoding starts at offset 1, past the "x" prefix, and length reports how many bytes the
        // character took.
        EXPECT_EQ(DecodeUTF8Char(out, 1, decoded, length), !surrogate);
        if (!surrogate) {
            EXPECT_EQ(decoded, c.codePoint);
            EXPECT_EQ(length, c.bytes.size());
        }
    }
}
