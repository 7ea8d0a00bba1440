/*
 * Writes an indented HTML document to a caller's stream and builds report tables on top of it.
 * THTMLWriter keeps a stack of open tag names: AddTag pushes, CloseTag pops and writes the
 * matching end tag, and the destructor closes whatever is still open. THTMLReportWriter maps
 * report calls (groups, heading rows, value rows, totals) onto that stack, and nests each later
 * group inside a full-width cell of the table around it.
 */
#include "Common.Report.HTML.h"

#include <ostream>

// Title of every report's head; it must be set before WriteHeader, which reads it.
std::string ReportTitle;

const std::string ReportStyleSheet =
    "th { background-color: gold; }\n"
    "td { background-color: lightyellow; padding: 10px; }\n"
    ".sum {font-weight: bold; }\n"
    "table { border-spacing: 2px; }";

THTMLWriter::THTMLWriter(std::ostream& output) : FOutput(output)
{
    // A byte order mark is written only at the start of the stream, or when tellp reports -1; the
    // doctype line is written either way.
    if (FOutput.tellp() <= 0)
        FOutput.write("\xEF\xBB\xBF", 3);
    AddDocType();
}

THTMLWriter::~THTMLWriter()
{
    try {
        FlushStack();
        FOutput.flush();
    } catch (...) {
        // Never throw from a destructor; the caller checks the stream.
    }
}

void THTMLWriter::WriteLine(const std::string& text)
{
    FOutput.write(text.data(), static_cast<std::streamsize>(text.size()));
    FOutput.put('\n');
}

void THTMLWriter::AddDocType() { WriteLine("<!DOCTYPE html>"); }

void THTMLWriter::WriteTag(const std::string& tag, const std::string& attrs, bool closed)
{
    // The indent is one space per open tag: with html and body open, "<table>" follows two spaces.
    std::string line(FTags.size(), ' ');
    line += '<';
    line += tag;
    if (!attrs.empty()) {
        line += ' ';
        line += attrs;
    }
    line += '>';
    WriteLine(line);
    if (!closed)
        FTags.push_back(tag);
}

void THTMLWriter::AddTag(const std::string& tag, const std::string& attrs) { WriteTag(tag, attrs, false); }

void THTMLWriter::AddClosedTag(const std::string& tag, const std::string& attrs) { WriteTag(tag, attrs, true); }

void THTMLWriter::AddCharSet() { AddClosedTag("meta", "charset=\"UTF-8\""); }

void THTMLWriter::AddText(const std::string& tag, const std::string& text, const std::string& attrs)
{
    AddTag(tag, attrs);
    // Writing the text may throw; the tag is closed before rethrowing so the stack stays balanced
    // for the caller.
    try {
        WriteLine(std::string(FTags.size(), ' ') + EscapeChars(text));
    } catch (...) {
        CloseTag();
        throw;
    }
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
    // The depth is taken before the pop, so the end tag gets the same indent as its opening tag.
    std::string line(FTags.size() - 1, ' ');
    line += "</";
    line += FTags.back();
    line += '>';
    FTags.pop_back();
    WriteLine(line);
}

void THTMLWriter::FlushStack()
{
    while (!FTags.empty())
        CloseTag();
}

std::string THTMLWriter::EscapeChars(const std::string& text)
{
    // An empty value becomes a non-breaking space, so an empty cell still shows its background.
    if (text.empty())
        return "&nbsp;";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

THTMLReportWriter::THTMLReportWriter(std::ostream& output) : FHTMLWriter(output) {}

void THTMLReportWriter::WriteHeader()
{
    FHTMLWriter.AddTag("html");
    FHTMLWriter.AddHead(ReportTitle, ReportStyleSheet);
    // html and body stay open: WriteFooter writes nothing, and the destructor's FlushStack writes
    // their end tags.
    FHTMLWriter.AddTag("body");
}

void THTMLReportWriter::WriteFooter() {}

void THTMLReportWriter::NewGroup(const std::string& caption)
{
    // A second or later group goes inside a new row and a cell spanning FColCount columns of the
    // enclosing table.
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
    // For a nested group the three closes pop its table, then the cell and the row that
    // NewNestedRow opened; the outermost group pops only its table.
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
        // FColCount counts every heading added so far, across all groups, and sets the colspan of
        // later nested cells.
        ++FColCount;
    }
    FHTMLWriter.CloseTag();
}

void THTMLReportWriter::NewRow()
{
    FHTMLWriter.AddTag("tr");
    ++FRowCount;
}

// A total row differs only by the sum class, which the style sheet shows in bold, and FRowCount
// does not count it.
void THTMLReportWriter::NewTotal() { FHTMLWriter.AddTag("tr", "class=\"sum\""); }
void THTMLReportWriter::EndRow() { FHTMLWriter.CloseTag(); }
void THTMLReportWriter::EndTotal() { FHTMLWriter.CloseTag(); }

void THTMLReportWriter::AddValue(const std::string& value) { FHTMLWriter.AddText("td", value); }
void THTMLReportWriter::AddValue(TDate value) { AddValue(DateToShortStr(value)); }
void THTMLReportWriter::AddValue(std::int32_t value) { AddValue(std::to_string(value)); }
void THTMLReportWriter::AddValue(std::int64_t value) { AddValue(std::to_string(value)); }
