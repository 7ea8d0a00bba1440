/*
 * Checks that TLimitColumns reads a column list from a "-column" switch and answers lookups on it.
 * ParseCommandLine fills Items and Count, and IndexOf finds a title regardless of case.
 * FilterColumn reports whether a title is kept and moves its position to the index of the matching
 * entry.
 */
#include "LimitColumns.h"

#include <gtest/gtest.h>

TEST(LimitColumns, ParseCommandLine)
{
    using Titles = std::vector<std::string>;
    struct Case { TCmdLineArgs args; Titles titles; };
    // Each case pairs arguments with the titles expected. A switch with no value, or a different
    // switch, gives none. Titles lose surrounding spaces and tabs, and empty entries between or
    // after commas stay as empty strings. Quotes keep a comma inside a title, the switch name
    // ignores case, duplicates are kept, and only the first "-column" counts.
    const Case cases[] = {
        {{"prog", "-switch:h:2:c"}, {}},
        {{"prog", "-column:"}, {}},
        {{"prog", "-column"}, {}},
        {{"prog", "-column:Port ID , Client MAC address ,"}, {"Port ID", "Client MAC address", ""}},
        {{"prog", "-column", "VLAN,,port id"}, {"VLAN", "", "port id"}},
        {{"prog", "-COLUMN:VLAN,VLAN"}, {"VLAN", "VLAN"}},
        {{"prog", "-column:\t Status\t"}, {"Status"}},
        {{"prog", "-column:\"a,b\",c"}, {"a,b", "c"}},
        {{"prog", "-column:Speed", "-column:Duplex"}, {"Speed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TLimitColumns columns;
        columns.ParseCommandLine(c.args);
        EXPECT_EQ(columns.Items(), c.titles);
        // Count must agree with the size of Items, including any empty entries.
        EXPECT_EQ(columns.Count(), static_cast<int>(c.titles.size()));
    }
}

TEST(LimitColumns, IndexOfIgnoresCaseAndTakesTheFirst)
{
    TLimitColumns columns;
    columns.ParseCommandLine({"prog", "-column:Client MAC address,port ID,PORT id"});
    // Two entries match "Port ID" regardless of case, and the first, at index 1, wins.
    EXPECT_EQ(columns.IndexOf("Port ID"), 1);
    EXPECT_EQ(columns.IndexOf("client mac ADDRESS"), 0);
    EXPECT_EQ(columns.IndexOf("VLAN"), -1);
    EXPECT_EQ(columns.IndexOf(""), -1);
}

TEST(LimitColumns, FilterColumn)
{
    struct Case { std::string columnSwitch; std::string title; bool kept; int position; };
    const Case cases[] = {
        // No list, or an empty value: every column stays where it is.
        {"", "Client IP address", true, 6},
        {"-column:", "Trunk VLAN", true, 6},
        // A listed title moves to its entry's index, whatever its case.
        {"-column:Client MAC address,port id", "Port ID", true, 1},
        {"-column:Client MAC address,port id", "Client MAC address", true, 0},
        {"-column:VLAN,,VLAN", "VLAN", true, 0},
        // Unlisted titles match nothing; the empty entry of a trailing comma takes no place.
        {"-column:Client MAC address,port id", "Status", false, 6},
        {"-column:,Port ID,", "Port ID", true, 1},
        {"-column:Nothing,Else", "Port ID", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columnSwitch + " / " + c.title);
        TLimitColumns columns;
        TCmdLineArgs args{"prog"};
        if (!c.columnSwitch.empty())
            args.push_back(c.columnSwitch);
        columns.ParseCommandLine(args);
        // Starting at 6, which no list here reaches, tells a position left alone apart from one
        // moved to an entry's index.
        int position = 6;
        EXPECT_EQ(columns.FilterColumn(c.title, position), c.kept);
        EXPECT_EQ(position, c.position);
    }
}
