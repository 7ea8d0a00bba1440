/*
 * Tests the HTML report writer. EscapeChars turns markup characters into entities and an empty
 * text into a non-breaking space, and THTMLReportWriter writes a page indented one space per
 * level, with title, style sheet and a table per group; a group opened inside a group becomes a
 * table inside a cell of its parent. Ending more than was opened raises EStackEmpty, and
 * destroying the writer closes whatever is still open.
 */
#include "Common.Report.HTML.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

TEST(HTMLWriter, EscapesMarkupButNotApostrophes)
{
    struct Case { std::string text; std::string escaped; };
    const Case cases[] = {
        {"", "&nbsp;"},
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"Grüße", "Grüße"},
        {"&amp;", "&amp;amp;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(THTMLWriter::EscapeChars(c.text), c.escaped);
    }
}

TEST(HTMLWriter, PageLayoutLineByLine)
{
    // ReportTitle is a global that goes into <title>; it is cleared once the writer is done so
    // that later tests see it empty.
    ReportTitle = "Veltrane";
    std::ostringstream out;
    {
        // Driven through the IReportWriter interface, so the calls reach the HTML writer's
        // overrides by virtual dispatch.
        std::unique_ptr<IReportWriter> writer = std::make_unique<THTMLReportWriter>(out);
        writer->WriteHeader();
        writer->NewGroup("R&D <ports>");
        writer->AddHeadings({"Port ID", "Name"});
        writer->NewRow();
        writer->AddValue(std::int64_t{5});
        writer->AddValue("");
        writer->EndRow();
        writer->EndGroup();
        writer->WriteFooter();
    }
    ReportTitle.clear();
    // Each nesting level indents one space; only the first line of the style sheet takes the
    // indent, the following ones start where the sheet's own line breaks leave them. The group's
    // caption is escaped, and the empty value becomes &nbsp;.
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF<!DOCTYPE html>\n"
                         "<html>\n"
                         " <head>\n"
                         "  <meta charset=\"UTF-8\">\n"
                         "  <title>\n"
                         "   Veltrane\n"
                         "  </title>\n"
                         "  <style type=\"text/css\">\n"
                         "   th { background-color: gold; }\n"
                         "td { background-color: lightyellow; padding: 10px; }\n"
                         ".sum {font-weight: bold; }\n"
                         "table { border-spacing: 2px; }\n"
                         "  </style>\n"
                         " </head>\n"
                         " <body>\n"
                         "  <table>\n"
                         "   <caption>\n"
                         "    R&amp;D &lt;ports&gt;\n"
                         "   </caption>\n"
                         "   <tr>\n"
                         "    <th>\n"
                         "     Port ID\n"
                         "    </th>\n"
                         "    <th>\n"
                         "     Name\n"
                         "    </th>\n"
                         "   </tr>\n"
                         "   <tr>\n"
                         "    <td>\n"
                         "     5\n"
                         "    </td>\n"
                         "    <td>\n"
                         "     &nbsp;\n"
                         "    </td>\n"
                         "   </tr>\n"
                         "  </table>\n"
                         " </body>\n"
                         "</html>\n");
    // Pins the style sheet's length, so a change to the sheet shows here as well as in the page
    // above.
    EXPECT_EQ(ReportStyleSheet.size(), 141u);
}

TEST(HTMLWriter, NestedGroupSpansHeadingsSoFarAndEmptyCaptionIsLeftOut)
{
    std::ostringstream out;
    {
        THTMLReportWriter writer(out);
        writer.NewGroup("");
        writer.AddHeadings({"a", "b", "c"});
        // A group opened inside a group becomes a row whose single cell spans the three headings
        // written so far and holds a table of its own; NewTotal gives its row the "sum" class that
        // the style sheet makes bold.
        writer.NewGroup("");
        writer.AddHeadings({"d"});
        writer.NewTotal();
        writer.AddValue("t");
        writer.EndTotal();
        writer.EndGroup();
        writer.EndGroup();
    }
    const std::string text = out.str();
    // An empty caption writes no caption element at all.
    EXPECT_EQ(text.find("<caption>"), std::string::npos);
    const std::string expectedTail = " <tr>\n"
                                     "  <td colspan=3>\n"
                                     "   <table>\n"
                                     "    <tr>\n"
                                     "     <th>\n"
                                     "      d\n"
                                     "     </th>\n"
                                     "    </tr>\n"
                                     "    <tr class=\"sum\">\n"
                                     "     <td>\n"
                                     "      t\n"
                                     "     </td>\n"
                                     "    </tr>\n"
                                     "   </table>\n"
                                     "  </td>\n"
                                     " </tr>\n"
                                     "</table>\n";
    // Guards the substr below, whose start would otherwise lie before the beginning of the text.
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
}

TEST(HTMLWriter, ClosingMoreThanWasOpenedRaises)
{
    std::ostringstream out;
    THTMLReportWriter writer(out);
    // Nothing is open yet, so closing a row finds an empty stack of open tags.
    EXPECT_THROW(writer.EndRow(), EStackEmpty);
}

TEST(HTMLWriter, DestructionClosesOpenTagsUnindentedLast)
{
    std::ostringstream out;
    {
        THTMLReportWriter writer(out);
        writer.WriteHeader();
        writer.NewGroup("");
        // Left open on purpose: the destructor closes the row, the table, body and html, each at
        // its own indent, html at the margin.
        writer.NewRow();
    }
    const std::string text = out.str();
    EXPECT_TRUE(text.ends_with("   </tr>\n  </table>\n </body>\n</html>\n")) << text;
}

} // namespace
