/*
 * Writes reports as CSV in UTF-8 or UTF-16LE, each with a byte-order mark. A buffer goes to the
 * caller's stream at a line end once it reaches 64 KiB, and in full from the destructor. Text
 * arrives as UTF-8, and Write transcodes it when CSVEncoding is 2. AddHeadings sets how many
 * values a row takes. WriteString counts them, raises an assertion on a surplus one and puts
 * delimiters between them. The delimiter is CSVDelimiter, or the locale's list separator when that
 * is 0.
 */
#include "Common.Report.CSV.h"

#include "Common.Types.h"

#include <locale>
#include <ostream>

std::uint8_t CSVEncoding = 0;
char16_t CSVDelimiter = 0;

namespace {

constexpr std::string_view UnitName = "Common.Report.CSV";

std::string CharToUTF8(char16_t c)
{
    // A lone surrogate is no character.
    const char32_t codePoint = c;
    std::string out;
    AppendUTF8(out, codePoint >= 0xD800 && codePoint <= 0xDFFF ? U'\uFFFD' : codePoint);
    return out;
}

// Decodes UTF-8 leniently: every byte that starts no valid sequence becomes U+FFFD.
std::u16string UTF8ToUTF16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp == InvalidUTF8) {
            out += u'\uFFFD';
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    });
    return out;
}

std::string QuotedStr(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

char16_t CurrentDelimiter()
{
    return CSVDelimiter != 0 ? CSVDelimiter : LocaleListSeparator();
}

} // namespace

char16_t LocaleListSeparator()
{
    // Computed once on first use. A locale the system cannot build falls back to ','.
    static const char16_t separator = [] {
        try {
            const std::locale user("");
            return std::use_facet<std::numpunct<char>>(user).decimal_point() == ',' ? u';' : u',';
        } catch (const std::exception&) {
            return u',';
        }
    }();
    return separator;
}

std::string CSVQuote(const std::string& text, char16_t delimiter)
{
    // With ';', a;b becomes "a;b" and say "hi" becomes "say ""hi""". The delimiter is converted to
    // UTF-8 so that a non-ASCII one is matched as its byte sequence.
    const bool quote = text.find_first_of(" \"\r\n") != std::string::npos ||
                       (delimiter != 0 && text.find(CharToUTF8(delimiter)) != std::string::npos);
    return quote ? QuotedStr(text) : text;
}

std::string CSVLiteralText(const std::string& text)
{
    if (text.empty() || std::string_view("=+-@\t\r").find(text[0]) == std::string_view::npos)
        return text;
    return "'" + text;
}

TCSVReportWriter::TCSVReportWriter(std::ostream& output) : FOutput(output)
{
    Assert(CSVEncoding <= 2, UnitName, 108);
    FUTF16 = CSVEncoding == 2;
    // The mark goes straight into the buffer, not through Write, which in UTF-16 mode would
    // transcode its bytes. A tellp of 0, or -1 from a stream with no position, counts as empty.
    FHasData = FOutput.tellp() > 0;
    if (!FHasData) {
        FBuffer = FUTF16 ? "\xFF\xFE" : "\xEF\xBB\xBF";
        FHasData = true;
    }
}

TCSVReportWriter::~TCSVReportWriter()
{
    try {
        Flush();
        FOutput.flush();
    } catch (...) {
        // Never throw from a destructor; the caller checks the stream.
    }
}

void TCSVReportWriter::Flush()
{
    FOutput.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FBuffer.clear();
}

void TCSVReportWriter::Write(std::string_view text)
{
    if (text.empty())
        return;
    FHasData = true;
    if (!FUTF16) {
        FBuffer.append(text);
        return;
    }
    for (char16_t c : UTF8ToUTF16(text)) {
        // Low byte first, little-endian, matching the FF FE mark.
        FBuffer += static_cast<char>(c & 0xFF);
        FBuffer += static_cast<char>(c >> 8);
    }
}

void TCSVReportWriter::WriteLineBreak()
{
    Write("\n");
    if (FBuffer.size() >= 65536)
        Flush();
}

void TCSVReportWriter::WriteDelimiter()
{
    // Each value but the last of a row gets a delimiter after it. With 3 headings, values 1 and 2
    // get one and value 3 none.
    Assert(FValueCount <= FTitleCount, UnitName, 142);
    if (FValueCount < FTitleCount)
        Write(CharToUTF8(CurrentDelimiter()));
}

void TCSVReportWriter::WriteString(const std::string& text)
{
    // The assertion comes before the write so that a surplus value leaves the row intact.
    ++FValueCount;
    if (FValueCount > FTitleCount)
        RaiseAssertion({}, UnitName, 142);
    Write(CSVQuote(text, CurrentDelimiter()));
    WriteDelimiter();
}

void TCSVReportWriter::WriteHeader() {}
void TCSVReportWriter::WriteFooter() {}
void TCSVReportWriter::EndGroup() {}

void TCSVReportWriter::NewGroup(const std::string& caption)
{
    if (FHasData || !caption.empty()) {
        Write(CSVLiteralText(caption));
        WriteLineBreak();
    }
}

void TCSVReportWriter::AddHeadings(const std::vector<std::string>& strings)
{
    // This fixes how many AddValue calls each following row may make.
    FTitleCount = static_cast<int>(strings.size());
    // Headings are separated whatever count a previous group's last row left.
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0)
            Write(CharToUTF8(CurrentDelimiter()));
        Write(QuotedStr(strings[i]));
    }
    WriteLineBreak();
}

void TCSVReportWriter::NewRow() { FValueCount = 0; }
void TCSVReportWriter::NewTotal() { FValueCount = 0; }
void TCSVReportWriter::EndRow() { WriteLineBreak(); }
void TCSVReportWriter::EndTotal() { WriteLineBreak(); }

void TCSVReportWriter::AddValue(const std::string& value) { WriteString(CSVLiteralText(value)); }
void TCSVReportWriter::AddValue(TDate value) { WriteString(DateToShortStr(value)); }
void TCSVReportWriter::AddValue(std::int32_t value) { WriteString(std::to_string(value)); }
void TCSVReportWriter::AddValue(std::int64_t value) { WriteString(std::to_string(value)); }
