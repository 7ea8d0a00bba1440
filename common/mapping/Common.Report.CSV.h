#pragma once
// CSV report: one caption line per group, quoted headings, one line per row.

#include "Common.Report.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// 0 and 1: UTF-8 with byte-order mark; 2: UTF-16 little-endian with byte-order mark.
extern std::uint8_t CSVEncoding;
// 0 means the list separator of the user's locale (see LocaleListSeparator).
extern char16_t CSVDelimiter;

// ';' where the locale writes decimals with a comma, ',' otherwise.
char16_t LocaleListSeparator();

class TCSVReportWriter : public IReportWriter
{
public:
    // The stream stays the caller's; the byte-order mark goes out at once when
    // the stream is still at its start.
    explicit TCSVReportWriter(std::ostream& output);
    TCSVReportWriter(const TCSVReportWriter&) = delete;
    TCSVReportWriter& operator=(const TCSVReportWriter&) = delete;
    ~TCSVReportWriter() override;

    void WriteHeader() override;
    void WriteFooter() override;
    void NewGroup(const std::string& caption) override;
    void EndGroup() override;
    void AddHeadings(const std::vector<std::string>& strings) override;
    void NewRow() override;
    void EndRow() override;
    using IReportWriter::AddValue;
    void AddValue(const std::string& value) override;
    void AddValue(TDate value) override;
    void AddValue(std::int32_t value) override;
    void AddValue(std::int64_t value) override;
    void NewTotal() override;
    void EndTotal() override;

private:
    void WriteString(const std::string& text);
    void WriteDelimiter();
    void Write(std::string_view text);
    void WriteLineBreak();
    void Flush();

    int FTitleCount = 0;
    int FValueCount = 0;
    std::ostream& FOutput;
    std::string FBuffer;     // written to the stream in large pieces
    bool FUTF16 = false;
    bool FHasData = false;   // the stream holds something, the byte-order mark included
};

// Quotes a value when it holds a blank, a double quote, the delimiter, CR or
// LF, so that no device text can shift columns or split a row.
std::string CSVQuote(const std::string& text, char16_t delimiter);
// A text cell that a spreadsheet would take for a formula (it begins with '=', '+',
// '-', '@', TAB or CR) gets a leading "'", the spreadsheets' mark for literal text;
// port names and LLDP lines come from any host on the LAN. Numbers are written by
// AddValue(std::int64_t) and never pass through here.
std::string CSVLiteralText(const std::string& text);
