/*
 * Checks the BER encoders and the decoder. Lengths, signed and unsigned integers, object
 * identifier arcs and whole tagged objects are encoded and compared as spaced hex. ASNItem is
 * driven with a 1-based position, which it moves past each element, and a type, which it sets.
 * Hand-picked rows cover boundaries and malformed input. A seeded random loop round-trips integers
 * through ASNObject and ASNItem, and a prefix loop checks that the position stays inside truncated
 * buffers.
 */
#include "asn1util.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

TEST(ASN1Encode, LengthsAndIntegers)
{
    // Lengths up to 127 take one octet. Above that, 0x80 plus the count of length octets comes
    // first, so 300 is 82 followed by 01 2C.
    EXPECT_EQ(SpacedHex(ASNEncLen(0)), "00");
    EXPECT_EQ(SpacedHex(ASNEncLen(127)), "7F");
    EXPECT_EQ(SpacedHex(ASNEncLen(128)), "81 80");
    EXPECT_EQ(SpacedHex(ASNEncLen(300)), "82 01 2C");
    EXPECT_EQ(SpacedHex(ASNEncLen(0xFFFFFFFF)), "84 FF FF FF FF");

    struct Case { std::int64_t value; std::string_view hex; };
    // Integers use the fewest two's-complement octets. 128 needs a leading 00 to keep the sign bit
    // clear, and -129 needs FF 7F because 7F alone would read as positive.
    const Case ints[] = {
        {0, "00"}, {127, "7F"}, {128, "00 80"}, {256, "01 00"}, {-1, "FF"}, {-128, "80"},
        {-129, "FF 7F"}, {-256, "FF 00"}, {2147483647, "7F FF FF FF"}, {-2147483648LL, "80 00 00 00"},
        {std::numeric_limits<std::int64_t>::min(), "80 00 00 00 00 00 00 00"},
        {std::numeric_limits<std::int64_t>::max(), "7F FF FF FF FF FF FF FF"},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SpacedHex(ASNEncInt(c.value)), c.hex);
    }

    // Unsigned values get no leading 00, so 200 is the single octet C8. The decoder rows with tag
    // 0x41 read such octets back as unsigned.
    EXPECT_EQ(SpacedHex(ASNEncUInt(0)), "00");
    EXPECT_EQ(SpacedHex(ASNEncUInt(200)), "C8");
    EXPECT_EQ(SpacedHex(ASNEncUInt(255)), "FF");
    EXPECT_EQ(SpacedHex(ASNEncUInt(0xFFFFFFFF)), "FF FF FF FF");

    // OID arcs are base-128, with the top bit marking that another octet follows: 840 is 6 * 128 +
    // 72, giving 86 48.
    EXPECT_EQ(SpacedHex(ASNEncOIDItem(0)), "00");
    EXPECT_EQ(SpacedHex(ASNEncOIDItem(127)), "7F");
    EXPECT_EQ(SpacedHex(ASNEncOIDItem(128)), "81 00");
    EXPECT_EQ(SpacedHex(ASNEncOIDItem(840)), "86 48");

    const std::string body(200, 'x');
    // A 200-octet body needs the long length form 81 C8, so the whole object is 3 + 200 = 203
    // octets.
    EXPECT_EQ(SpacedHex(ASNObject(body, 0x04).substr(0, 3)), "04 81 C8");
    EXPECT_EQ(ASNObject(body, 0x04).size(), 203u);
    EXPECT_EQ(SpacedHex(ASNObject("", 0x130)), "30 00");   // only the low 8 bits of the tag
}

TEST(ASN1Encode, ObjectIdentifiers)
{
    struct Case { std::string_view text; std::string_view hex; std::string_view back; };
    // The first two arcs share one value, 40 times the first plus the second: 1.3 gives 43 (2B),
    // and 2.919 gives 999 (87 67). Missing, empty or unreadable arcs count as 0, which is why
    // decoding gives back 1.0 or 0.1.3.
    const Case cases[] = {
        {"1.3.6.1.2.1.1.1.0", "2B 06 01 02 01 01 01 00", "1.3.6.1.2.1.1.1.0"},
        {"2.919.3", "87 67 03", "2.919.3"},
        {"1.3.4294967295", "2B 8F FF FF FF 7F", "1.3.4294967295"},
        {"2.4294967295", "90 80 80 80 4F", "2.4294967295"},      // 40 * 2 + arc needs more than 32 bits
        {"1", "28", "1.0"},
        {"", "00", "0.0"},
        {".1.3", "01 03", "0.1.3"},
        {"1.3.4294967296", "2B 00", "1.3.0"},                    // out of range counts as 0
        {"1.3.x.5", "2B 00 05", "1.3.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string id = MibToId(c.text);
        EXPECT_EQ(SpacedHex(id), c.hex);
        EXPECT_EQ(IdToMib(id), c.back);
    }
    // A first value of 80 or more belongs to arc 2: 0x78 is 120, and 120 - 80 = 40, so 2.40.
    EXPECT_EQ(IdToMib(HexBytes("78")), "2.40");
    EXPECT_EQ(IdToMib(""), "");
    // The trailing 86 asks for one more octet; read as 00, the arc is 6 * 128 = 768.
    EXPECT_EQ(IdToMib(HexBytes("2B 86")), "1.3.768");       // dangling continuation completed with 00
    EXPECT_EQ(IdToMib(HexBytes("2B FF FF FF FF FF FF FF FF FF FF 7F")), "1.3.4294967295");   // keeps the low 32 bits

    std::string text = "12.34";
    EXPECT_EQ(WalkInt(text), 12u);
    EXPECT_EQ(text, "34");
    EXPECT_EQ(WalkInt(text), 34u);
    EXPECT_EQ(text, "");
}

TEST(ASN1Decode, Values)
{
    struct Case { std::string_view hex; std::string_view text; int type; int endPos; };
    // ASNItem starts at position 1 and ends one past the element: for 02 01 FF that is 1 + 3 = 4.
    // Tags 0x02, 0x0A and 0x01 read as signed, 0x41 to 0x43 as unsigned, 0x46 as a signed 64-bit
    // value, and 0x40 as dotted octets. Malformed lengths give empty text. With one octet or none,
    // the type is 0x05 and the position stays at 1.
    const Case cases[] = {
        {"02 01 FF", "-1", 0x02, 4},
        {"02 02 00 FF", "255", 0x02, 5},
        {"02 01 80", "-128", 0x02, 4},
        {"02 02 FF 7F", "-129", 0x02, 5},
        {"02 00", "0", 0x02, 3},
        {"02 08 80 00 00 00 00 00 00 00", "-9223372036854775808", 0x02, 11},
        {"02 09 01 00 00 00 00 00 00 00 05", "5", 0x02, 12},             // only the low 64 bits
        {"0A 01 03", "3", 0x0A, 4},
        {"01 01 FF", "-1", 0x01, 4},
        {"41 01 FF", "255", 0x41, 4},
        {"43 04 FF FF FF FF", "4294967295", 0x43, 7},
        {"42 00", "0", 0x42, 3},
        {"46 08 FF FF FF FF FF FF FF FF", "-1", 0x46, 11},                // 2^64 - 1 read as signed
        {"46 05 01 00 00 00 00", "4294967296", 0x46, 8},
        {"40 04 C0 A8 01 0A", "192.168.1.10", 0x40, 7},
        {"40 00", "", 0x40, 3},
        {"40 02 0A 01", "10.1", 0x40, 5},
        {"06 02 2B 86", "1.3.768", 0x06, 5},
        {"06 00", "", 0x06, 3},
        {"04 03 61 00 62", std::string_view("a\0b", 3), 0x04, 6},
        {"05 00", "", 0x05, 3},
        {"80 00", "", 0x80, 3},
        {"03 02 01 02", "\x01\x02", 0x03, 5},
        {"04 81 01 41", "A", 0x04, 5},
        {"04 80", "", 0x04, 3},                              // indefinite form reads as length 0
        {"30 05 02 01", "", 0x30, 3},                        // contents run past the end
        {"04 85 00 00 00 00 01 41", "", 0x04, 8},            // more than four length octets
        {"04 84 00 00", "", 0x04, 5},                        // length octets run past the end
        {"04 84 FF FF FF FF 41", "", 0x04, 7},
        {"02", "", 0x05, 1},                                 // a single octet left
        {"", "", 0x05, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string buffer = HexBytes(c.hex);
        int pos = 1;
        int type = -1;
        EXPECT_EQ(ASNItem(pos, buffer, type), c.text);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(pos, c.endPos);
    }
}

TEST(ASN1Decode, SequencesAreEntered)
{
    // A 0x30 sequence returns all its contents as text but moves the position only past its
    // header, to 3, so the following calls read the children. Past the end, the type is 0x05 and
    // the position stays at 9.
    const std::string buffer = HexBytes("30 06 02 01 05 04 01 41");
    int pos = 1;
    int type = 0;
    EXPECT_EQ(ASNItem(pos, buffer, type), buffer.substr(2));
    EXPECT_EQ(type, 0x30);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(ASNItem(pos, buffer, type), "5");
    EXPECT_EQ(ASNItem(pos, buffer, type), "A");
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(ASNItem(pos, buffer, type), "");
    EXPECT_EQ(type, 0x05);
    EXPECT_EQ(pos, 9);

    pos = 1;
    EXPECT_EQ(ASNItem(pos, HexBytes("30 80"), type), "");
    EXPECT_EQ(type, 0x30);
    EXPECT_EQ(pos, 3);
}

TEST(ASN1Decode, RandomIntegersRoundTrip)
{
    // The fixed seed keeps all 2000 rows the same on every run. Shifting right by 0 to 63 bits
    // spreads the values from full 64-bit size down to 0 or -1.
    std::mt19937_64 random(42);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t value = static_cast<std::int64_t>(random()) >> (random() % 64);
        const std::string element = ASNObject(ASNEncInt(value), 0x02);
        int pos = 1;
        int type = 0;
        ASSERT_EQ(ASNItem(pos, element, type), std::to_string(value)) << SpacedHex(element);
        const std::uint32_t u = static_cast<std::uint32_t>(random());
        const std::string uelement = ASNObject(ASNEncUInt(u), 0x41);
        pos = 1;
        ASSERT_EQ(ASNItem(pos, uelement, type), std::to_string(u)) << SpacedHex(uelement);
    }
}

TEST(ASN1Decode, PositionsNeverLeaveTheBuffer)
{
    // Every prefix of a real element must decode without reading past the end
    // or moving the position backwards.
    const std::string full = HexBytes("30 82 00 0C 06 03 2B 06 01 41 05 00 FF FF FF FF");
    // Six steps are more than the elements in the full buffer, so calls at and past the end are
    // covered for every cut.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string part = full.substr(0, cut);
        int pos = 1;
        int type = 0;
        for (int step = 0; step < 6; ++step) {
            const int before = pos;
            ASNItem(pos, part, type);
            ASSERT_GE(pos, before);
            ASSERT_LE(pos, static_cast<int>(part.size()) + 1);
        }
    }
}
