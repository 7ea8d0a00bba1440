/*
 * Tests the CSV report writer. CSVQuote decides from the text and the current delimiter whether a
 * value needs quotes, and TCSVReportWriter, driven through header, group, headings, rows and
 * footer, writes a byte order mark on an empty stream, then a caption line, quoted headings and
 * rows, in UTF-8 or UTF-16 as CSVEncoding says. CSVEncoding and CSVDelimiter are process-wide
 * settings read by the writer, so the fixture sets them before every test and resets them after.
 */
#include "Common.Report.CSV.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

class CSVWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSVEncoding = 0;
        CSVDelimiter = u';';
    }
    void TearDown() override
    {
        CSVEncoding = 0;
        // Delimiter 0 makes the writer fall back to the locale's list separator, as a test below
        // shows, so it is the value left for other tests.
        CSVDelimiter = 0;
    }

    // Headings a, b, c and the given rows, one group without caption.
    static std::string Write(const std::vector<std::vector<std::string>>& rows)
    {
        // The inner scope destroys the writer before out.str() is read, so whatever it writes on
        // destruction is part of the result.
        std::ostringstream out;
        {
            auto writer = std::make_unique<TCSVReportWriter>(out);
            writer->WriteHeader();
            writer->NewGroup("");
            writer->AddHeadings({"a", "b", "c"});
            for (const auto& row : rows) {
                writer->NewRow();
                for (const auto& value : row)
                    writer->AddValue(value);
                writer->EndRow();
            }
            writer->EndGroup();
            writer->WriteFooter();
        }
        return out.str();
    }
};

TEST_F(CSVWriterTest, QuotesOnlyWhatCouldBreakTheRow)
{
    struct Case { std::string text; char16_t delimiter; std::string written; };
    // Quoting depends on the delimiter: a comma is quoted only when it is the delimiter, while a
    // space, a quote, CR and LF always force quotes and quotes inside are doubled. A tab alone
    // does not, the multi-byte '§' counts as the delimiter when chosen, and an empty text stays
    // empty.
    const Case cases[] = {
        {"Gi1/0/1", u';', "Gi1/0/1"},
        {"Gi1/0/1,uplink", u';', "Gi1/0/1,uplink"},
        {"Gi1/0/1,uplink", u',', "\"Gi1/0/1,uplink\""},
        {"1 [default]", u';', "\"1 [default]\""},
        {"say \"hi\"", u';', "\"say \"\"hi\"\"\""},
        {"a\"b", u';', "\"a\"\"b\""},
        {"line1\nline2", u';', "\"line1\nline2\""},
        {"cr\rhere", u';', "\"cr\rhere\""},
        {"a;b", u';', "\"a;b\""},
        {"a\tb", u';', "a\tb"},
        {"x§y", u'§', "\"x§y\""},
        {"", u';', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CSVQuote(c.text, c.delimiter), c.written);
    }
}

TEST_F(CSVWriterTest, WholeFileHasBomCaptionLineHeadingsAndRows)
{
    // The delimiter follows each value that is not in the last column and nothing pads a short
    // row, so the two-value row ends "z;" while the three-value row has no trailing delimiter.
    const std::string text = Write({{"1", "", "x y"}, {"2", "z"}});
    EXPECT_EQ(text, "\xEF\xBB\xBF"
                    "\n"
                    "\"a\";\"b\";\"c\"\n"
                    "1;;\"x y\"\n"
                    "2;z;\n");
}

TEST_F(CSVWriterTest, MoreValuesThanHeadingsIsAnAssertion)
{
    // The same call twice: once for the exception type, once to read its message, which must name
    // the unit that asserted.
    EXPECT_THROW(Write({{"1", "2", "3", "4"}}), EAssertionFailed);
    try {
        Write({{"1", "2", "3", "4"}});
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.what()).find("Common.Report.CSV"), std::string::npos);
    }
}

TEST_F(CSVWriterTest, CaptionAndNumbersAndDelimiterChoice)
{
    CSVDelimiter = u',';
    std::ostringstream out;
    {
        TCSVReportWriter writer(out);
        writer.NewGroup("My caption");
        writer.AddHeadings({"n", "m"});
        writer.NewRow();
        writer.AddValue(std::int64_t{-12345678901});
        writer.AddValue(std::int32_t{7});
        writer.EndRow();
    }
    // No WriteHeader call here, yet the byte order mark is written; the last test shows it depends
    // on the stream being empty. Numbers go out unquoted, the 64-bit value with all its digits.
    EXPECT_EQ(out.str(), "\xEF\xBB\xBFMy caption\n\"n\",\"m\"\n-12345678901,7\n");
}

TEST_F(CSVWriterTest, ZeroDelimiterMeansTheLocaleListSeparator)
{
    CSVDelimiter = 0;
    const std::string text = Write({{"1", "2", "3"}});
    // The expected separator is taken from LocaleListSeparator itself, so the check holds under
    // any locale before the C-locale assertion below pins it.
    const char expected = static_cast<char>(LocaleListSeparator());
    EXPECT_EQ(text, std::string("\xEF\xBB\xBF\n\"a\"") + expected + "\"b\"" + expected + "\"c\"\n1" + expected + "2" +
                        expected + "3\n");
    // This process runs under the C locale, whose decimal separator is a point.
    EXPECT_EQ(LocaleListSeparator(), u',');
}

TEST_F(CSVWriterTest, EncodingsOneAndZeroAgreeAndTwoIsUTF16)
{
    const std::vector<std::vector<std::string>> rows = {{"Müller", "€", "😀"}};
    CSVEncoding = 0;
    const std::string zero = Write(rows);
    CSVEncoding = 1;
    EXPECT_EQ(Write(rows), zero);

    CSVEncoding = 2;
    const std::string wide = Write(rows);
    std::u16string expected = u"\uFEFF\n\"a\";\"b\";\"c\"\nMüller;€;😀\n";
    std::string bytes;
    // Builds little-endian UTF-16 by hand: low byte first for each unit, the emoji taking two
    // units as a surrogate pair.
    for (char16_t c : expected) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(wide, bytes);
    // The first unit is the byte order mark, which little-endian order writes as FF FE.
    EXPECT_EQ(wide.substr(0, 2), "\xFF\xFE");
}

TEST_F(CSVWriterTest, InvalidUTF8BecomesReplacementCharacterInUTF16)
{
    CSVEncoding = 2;
    const std::string wide = Write({{"a\xFFz"}});
    // The row holds a single value, so it ends in one delimiter; its last ten bytes are five
    // units: 'a', the replacement for the bad byte, 'z', ';' and LF.
    const std::string tail = wide.substr(wide.size() - 10);
    EXPECT_EQ(tail, std::string("a\0\xFD\xFFz\0;\0\n\0", 10));
}

TEST_F(CSVWriterTest, UnknownEncodingIsAnAssertion)
{
    CSVEncoding = 3;
    std::ostringstream out;
    // An encoding other than 0, 1 or 2 is rejected when the writer is built, before anything is
    // written.
    EXPECT_THROW(TCSVReportWriter writer(out), EAssertionFailed);
}

TEST_F(CSVWriterTest, NoByteOrderMarkWhenTheStreamAlreadyHoldsText)
{
    std::ostringstream out;
    out << "x";
    {
        TCSVReportWriter writer(out);
        writer.NewGroup("");
        writer.AddHeadings({"h"});
    }
    EXPECT_EQ(out.str(), "x\n\"h\"\n");
}

} // namespace
