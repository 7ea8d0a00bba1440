/*
 * Checks Assert: a false condition throws Exception whose text is the given message, or "Assertion
 * failure" when the message is empty, followed by the unit and line in parentheses; a true
 * condition throws nothing.
 */
#include "Common.Exceptions.h"

#include <gtest/gtest.h>

TEST(Exceptions, AssertionMessageNamesUnitAndLine)
{
    struct Case { std::string_view text; std::string_view expected; };
    const Case cases[] = {
        {"", "Assertion failure (Common.SNMPCore, line 346)"},
        {"Encountered type 69 for OID 1.3.6", "Encountered type 69 for OID 1.3.6 (Common.SNMPCore, line 346)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Assert(false, "Common.SNMPCore", 346, c.text);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
    }
    EXPECT_NO_THROW(Assert(true, "Common.SNMPCore", 1));
}
