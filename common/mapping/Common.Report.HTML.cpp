/*
 * Writes HTML in two layers. THTMLWriter keeps a stack of open tag names and indents each line by
 * its depth. It buffers output and writes it at a line end once 64 KiB is reached. CloseTag pops
 * the stack and throws EStackEmpty when nothing is open. THTMLReportWriter maps report calls onto
 * it: WriteHeader opens html, head and body, each group is a table, and headings and values are th
 * and td cells of rows. The THTMLWriter destructor closes every tag still open.
 */
#include "Common.Report.HTML.h"

#include <ostream>

std::string ReportTitle;

const std::string ReportStyleSheet =
    "th { background-color: gold; }\n"
    "td { background-color: lightyellow; padding: 10px; }\n"
    ".sum {font-weight: bold; }\n"
    "table { border-spacing: 2px; }";

namespace {

constexpr std::size_t FlushSize = 65536;

} // namespace

THTMLWriter::THTMLWriter(std::ostream& output) : FOutput(output)
{
    // The byte-order mark goes out only at the start of the stream; the doctype line follows
    // either way.
    if (FOutput.tellp() <= 0)
        FBuffer = "\xEF\xBB\xBF";
    AddDocType();
}

THTMLWriter::~THTMLWriter()
{
    try {
        FlushStack();
        Flush();
        FOutput.flush();
    } catch (...) {
        // Never throw from a destructor; the caller checks the stream.
    }
}

void THTMLWriter::Flush()
{
    FOutput.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FBuffer.clear();
}

void THTMLWriter::EndLine()
{
    FBuffer += '\n';
    if (FBuffer.size() >= FlushSize)
        Flush();
}

void THTMLWriter::AddDocType()
{
    FBuffer += "<!DOCTYPE html>";
    EndLine();
}

void THTMLWriter::WriteTag(const std::string& tag, const std::string& attrs, bool closed)
{
    // Indentation equals the number of tags open before this one.
    FBuffer.append(FTags.size(), ' ');
    FBuffer += '<';
    FBuffer += tag;
    if (!attrs.empty()) {
        FBuffer += ' ';
        FBuffer += attrs;
    }
    FBuffer += '>';
    EndLine();
    if (!closed)
        FTags.push_back(tag);
}

void THTMLWriter::AddTag(const std::string& tag, const std::string& attrs) { WriteTag(tag, attrs, false); }

void THTMLWriter::AddClosedTag(const std::string& tag, const std::string& attrs) { WriteTag(tag, attrs, true); }

void THTMLWriter::AddCharSet() { AddClosedTag("meta", "charset=\"UTF-8\""); }

void THTMLWriter::AddText(const std::string& tag, const std::string& text, const std::string& attrs)
{
    AddTag(tag, attrs);
    // The text sits one level deeper than its tag, which AddTag has just pushed.
    FBuffer.append(FTags.size(), ' ');
    AppendEscaped(FBuffer, text);
    EndLine();
    CloseTag();
}

void THTMLWriter::AddHead(const std::string& title, const std::string& style)
{
    AddTag("head");
    AddCharSet();
    AddText("title", title);
    AddText("style", style, "type=\"text/css\"");
    CloseTag();
}

void THTMLWriter::CloseTag()
{
    if (FTags.empty())
        throw EStackEmpty("Stack is empty");
    // size() - 1 lines the closing tag up with its opening tag, which was written before the push.
    FBuffer.append(FTags.size() - 1, ' ');
    FBuffer += "</";
    FBuffer += FTags.back();
    FBuffer += '>';
    FTags.pop_back();
    EndLine();
}

void THTMLWriter::FlushStack()
{
    while (!FTags.empty())
        CloseTag();
}

std::string THTMLWriter::EscapeChars(const std::string& text)
{
    std::string out;
    AppendEscaped(out, text);
    return out;
}

void THTMLWriter::AppendEscaped(std::string& out, const std::string& text)
{
    // An empty text becomes a non-breaking space, so an empty cell still shows. Double quotes are
    // escaped too, so the result can also stand inside a double-quoted attribute.
    if (text.empty()) {
        out += "&nbsp;";
        return;
    }
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

THTMLReportWriter::THTMLReportWriter(std::ostream& output) : FHTMLWriter(output) {}

void THTMLReportWriter::WriteHeader()
{
    FHTMLWriter.AddTag("html");
    FHTMLWriter.AddHead(ReportTitle, ReportStyleSheet);
    FHTMLWriter.AddTag("body");
}

// Nothing to write: the body and html tags from WriteHeader stay on the stack until the
// destructor's FlushStack closes them.
void THTMLReportWriter::WriteFooter() {}

void THTMLReportWriter::NewGroup(const std::string& caption)
{
    // A group inside another becomes a row of the outer table. That row has one cell spanning
    // FColCount columns, which holds the inner table.
    if (FGroupCount > 0)
        NewNestedRow();
    FHTMLWriter.AddTag("table");
    if (!caption.empty())
        FHTMLWriter.AddText("caption", caption);
    ++FGroupCount;
}

void THTMLReportWriter::NewNestedRow()
{
    FHTMLWriter.AddTag("tr");
    FHTMLWriter.AddTag("td", "colspan=" + std::to_string(FColCount));
}

void THTMLReportWriter::EndGroup()
{
    // For a nested group, the two closes in EndNestedRow and the one below pop the inner table,
    // its cell and its row, in that order. The outer table stays open.
    if (FGroupCount > 1)
        EndNestedRow();
    FHTMLWriter.CloseTag();
    --FGroupCount;
}

void THTMLReportWriter::EndNestedRow()
{
    FHTMLWriter.CloseTag();
    FHTMLWriter.CloseTag();
}

void THTMLReportWriter::AddHeadings(const std::vector<std::string>& strings)
{
    FHTMLWriter.AddTag("tr");
    for (const std::string& s : strings) {
        FHTMLWriter.AddText("th", s);
        // FColCount sizes the colspan of later nested groups.
        ++FColCount;
    }
    FHTMLWriter.CloseTag();
}

void THTMLReportWriter::NewRow()
{
    FHTMLWriter.AddTag("tr");
    ++FRowCount;
}

void THTMLReportWriter::NewTotal() { FHTMLWriter.AddTag("tr", "class=\"sum\""); }
void THTMLReportWriter::EndRow() { FHTMLWriter.CloseTag(); }
void THTMLReportWriter::EndTotal() { FHTMLWriter.CloseTag(); }

void THTMLReportWriter::AddValue(const std::string& value) { FHTMLWriter.AddText("td", value); }
void THTMLReportWriter::AddValue(TDate value) { AddValue(DateToShortStr(value)); }
void THTMLReportWriter::AddValue(std::int32_t value) { AddValue(std::to_string(value)); }
void THTMLReportWriter::AddValue(std::int64_t value) { AddValue(std::to_string(value)); }
