#pragma once
// HTML report: one self-contained page, one tag or text per line, indented by
// the number of open tags.

#include "Common.Report.h"

#include <iosfwd>
#include <string>
#include <vector>

// The page title; SaveToHTML sets it before every save.
extern std::string ReportTitle;

// The fixed style sheet of the page (four lines, no line break after the last).
extern const std::string ReportStyleSheet;

class THTMLWriter
{
public:
    // Writes the byte-order mark (when the stream is at its start) and the
    // document type line.
    explicit THTMLWriter(std::ostream& output);
    THTMLWriter(const THTMLWriter&) = delete;
    THTMLWriter& operator=(const THTMLWriter&) = delete;
    // Closes every tag still open.
    ~THTMLWriter();

    void AddTag(const std::string& tag, const std::string& attrs = {});
    void AddClosedTag(const std::string& tag, const std::string& attrs = {});
    void AddText(const std::string& tag, const std::string& text, const std::string& attrs = {});
    void AddHead(const std::string& title, const std::string& style);
    // Raises when no tag is open.
    void CloseTag();

    static std::string EscapeChars(const std::string& text);
    static void AppendEscaped(std::string& out, const std::string& text);

private:
    void AddDocType();
    void AddCharSet();
    void WriteTag(const std::string& tag, const std::string& attrs, bool closed);
    void EndLine();
    void Flush();
    void FlushStack();

    std::ostream& FOutput;
    std::string FBuffer;   // written to the stream in large pieces
    std::vector<std::string> FTags;   // innermost last
};

class THTMLReportWriter : public IReportWriter
{
public:
    explicit THTMLReportWriter(std::ostream& output);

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

    // A nested group sits in one row whose one cell spans every heading so far.
    void NewNestedRow();
    void EndNestedRow();

private:
    int FRowCount = 0;
    int FColCount = 0;
    int FGroupCount = 0;
    THTMLWriter FHTMLWriter;
};

// The empty stack of open tags was popped.
class EStackEmpty : public Exception
{
public:
    using Exception::Exception;
};
