#include "LimitColumns.h"

#include <gtest/gtest.h>

TEST(LimitColumns, ParseCommandLine)
{
    using Titles = std::vector<std::string>;
    struct Case { TCmdLineArgs args; Titles titles; };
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
        EXPECT_EQ(columns.Count(), static_cast<int>(c.titles.size()));
    }
}

TEST(LimitColumns, IndexOfIgnoresCaseAndTakesTheFirst)
{
    TLimitColumns columns;
    columns.ParseCommandLine({"prog", "-column:Client MAC address,port ID,PORT id"});
    EXPECT_EQ(columns.IndexOf("Port ID"), 1);
    EXPECT_EQ(columns.IndexOf("client mac ADDRESS"), 0);
    EXPECT_EQ(columns.IndexOf("VLAN"), -1);
    EXPECT_EQ(columns.IndexOf(""), -1);
}
