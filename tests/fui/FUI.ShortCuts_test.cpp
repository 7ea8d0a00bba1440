#include "FUI.ShortCuts.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortCuts, CodesAndKeySequences)
{
    struct Case
    {
        std::uint16_t code;
        const char* keys;   // portable text; empty = no shortcut
        bool roundTrip;     // the sequence gives the same code back
    };
    const Case cases[] = {
        {0, "", true},
        {0x4000 | 'P', "Ctrl+P", true},
        {0x1000 | 'P', "Ctrl+P", false},          // command becomes Ctrl
        {0x2000 | 0x8000 | '5', "Alt+Shift+5", true},
        {0x70, "F1", true},
        {0x4000 | 0x7B, "Ctrl+F12", true},
        {0xBC | 0x4000, "Ctrl+,", true},
        {0x2E, "Del", true},
        {0x0D, "Return", true},
        {0x2C, "", false},                         // print screen: nothing on this desktop
        {0x4000 | 0x0100 | 'P', "", false},        // bits that are no modifier
        {0x4000 | 'a', "", false},                 // key codes are upper case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QKeySequence sequence = ShortCutToKeySequence(c.code);
        EXPECT_EQ(sequence.toString(QKeySequence::PortableText).toStdString(), c.keys);
        if (c.roundTrip) {
            EXPECT_EQ(KeySequenceToShortCut(sequence), c.code);
        }
    }
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence(QStringLiteral("Ctrl+Ä"))), 0) << "a key without a code";
}

} // namespace
