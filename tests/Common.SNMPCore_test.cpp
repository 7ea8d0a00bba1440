/*
 * Checks the SNMP value, row and table types offline, with values built in memory instead of read
 * from an agent. The value tests cover the text view of raw data (kept as UTF-8 or turned into
 * hex), strict number parsing, the assertion each typed getter raises on a wrong kind, and address
 * and uptime decoding. The row and table tests cover column storage, insertion order and the byte
 * layout of a table dump. MakeValue and Bytes build the inputs, and no test shares state with
 * another.
 */
#include "Common.SNMPCore.h"

#include "Common.Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a value with the given kind and raw data; the tests that check OIDs or dumps pass their
// own OID.
TSNMPValue MakeValue(TSNMPValueKind kind, std::string data, std::string oid = "1.3.6.1.2.1.1.1.0")
{
    TSNMPValue value;
    value.OID = std::move(oid);
    value.Data = std::move(data);
    value.Kind = kind;
    return value;
}

// Each int becomes one char, so 0..255 give one byte each, and a NUL is kept where a string
// literal would stop.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

TEST(TSNMPValue, NewValueIsEmpty)
{
    TSNMPValue value;
    EXPECT_TRUE(value.OID.empty());
    EXPECT_TRUE(value.Data.empty());
    EXPECT_EQ(value.Kind, svkNone);
}

// GetAsString returns well-formed UTF-8 unchanged and upper-case hex otherwise. Bytes below 0x80,
// NUL included, pass through, while 0xAB in the last case forces hex. GetAsBytes always returns
// the raw data.
TEST(TSNMPValue, StringIsUTF8OrHex)
{
    struct Case { std::string data; std::string text; };
    const Case cases[] = {
        {"AB", "AB"},
        {Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})},
        {Bytes({0xFF, 0xFE}), "FFFE"},
        {"", ""},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},                // valid two-byte sequences
        {Bytes({0xC0, 0x80}), "C080"},                                // overlong NUL
        {Bytes({0xED, 0xA0, 0x80}), "EDA080"},                        // a surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}), "F4908080"},                // above U+10FFFF
        {Bytes({0x41, 0xE2, 0x82}), "41E282"},                        // cut short
        {Bytes({0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF}), "000C29ABCDEF"},  // a MAC that is no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Bytes({}) + "data size " + std::to_string(c.data.size()) + " " + c.text);
        EXPECT_EQ(MakeValue(svkOctetString, c.data).GetAsString(), c.text);
        EXPECT_EQ(MakeValue(svkOctetString, c.data).GetAsBytes(), c.data);
    }
}

TEST(TSNMPValue, NumbersAndTheirKinds)
{
    // GetAsInteger parses the whole text as a signed 32-bit number: 2147483647 passes and
    // 2147483648 throws. Trailing spaces, empty text and a second sign throw as well.
    EXPECT_EQ(MakeValue(svkInteger, "-5").GetAsInteger(), -5);
    EXPECT_EQ(MakeValue(svkInteger, "2147483647").GetAsInteger(), 2147483647);
    EXPECT_THROW(MakeValue(svkInteger, "2147483648").GetAsInteger(), EConvertError);
    EXPECT_THROW(MakeValue(svkInteger, "abc").GetAsInteger(), EConvertError);
    EXPECT_THROW(MakeValue(svkInteger, "").GetAsInteger(), EConvertError);
    EXPECT_THROW(MakeValue(svkInteger, "5 ").GetAsInteger(), EConvertError);
    EXPECT_EQ(MakeValue(svkInteger, "+5").GetAsInteger(), 5);
    EXPECT_THROW(MakeValue(svkInteger, "+-5").GetAsInteger(), EConvertError);   // one sign only
    EXPECT_THROW(MakeValue(svkInteger, std::string("\xC0\x80", 2)).GetAsInteger(), EConvertError);

    // GetAsCounter keeps the low 32 bits: 4294967297 = 2^32 + 1 gives 1, and 2^64 - 1 gives
    // 4294967295.
    EXPECT_EQ(MakeValue(svkCounter, "4294967297").GetAsCounter(), 1u);   // Counter64
    EXPECT_EQ(MakeValue(svkCounter, "18446744073709551615").GetAsCounter(), 4294967295u);
    EXPECT_EQ(MakeValue(svkCounter, "4294967295").GetAsCounter(), 4294967295u);
    EXPECT_THROW(MakeValue(svkCounter, "x").GetAsCounter(), EConvertError);
    // Data that is not UTF-8 is parsed from its hex text, so bytes 80 90 read as decimal 8090.
    EXPECT_EQ(MakeValue(svkCounter, std::string("\x80\x90", 2)).GetAsCounter(), 8090u);   // read as its hex text

    // GetAsInt64 accepts any kind and the 64-bit range, but still rejects trailing text.
    EXPECT_EQ(MakeValue(svkGauge, "9000000000").GetAsInt64(), 9000000000LL);   // no kind check
    EXPECT_EQ(MakeValue(svkOctetString, "-12").GetAsInt64(), -12);
    EXPECT_THROW(MakeValue(svkGauge, "12abc").GetAsInt64(), EConvertError);
}

// Each getter checks its kind and raises EAssertionFailed. The message names the library unit and
// the assertion's source position, so moving those asserts changes the expected text.
TEST(TSNMPValue, WrongKindFailsTheNamedAssertion)
{
    struct Case { const char* name; std::function<void()> call; const char* message; };
    const TSNMPValue gauge = MakeValue(svkGauge, "1");
    const TSNMPValue integer = MakeValue(svkInteger, "1");
    const Case cases[] = {
        {"GetAsInteger", [&] { gauge.GetAsInteger(); }, "Assertion failure (Common.SNMPCore, line 452)"},
        {"GetAsIPAddr", [&] { gauge.GetAsIPAddr(); }, "Assertion failure (Common.SNMPCore, line 477)"},
        {"GetAsTimeString", [&] { integer.GetAsTimeString(); }, "Assertion failure (Common.SNMPCore, line 530)"},
        {"GetAsCounter", [&] { integer.GetAsCounter(); }, "Assertion failure (Common.SNMPCore, line 557)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when nothing was thrown; an exception of another type escapes the try
            // and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TSNMPValue, Addresses)
{
    const std::string fe80_1 = Bytes({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // GetAsIPAddr takes four or sixteen raw bytes, or an address already in text form; empty data
    // throws.
    EXPECT_EQ(MakeValue(svkOctetString, Bytes({10, 0, 0, 1})).GetAsIPAddr().GetAsString(), "10.0.0.1");
    EXPECT_EQ(MakeValue(svkOctetString, fe80_1).GetAsIPAddr().GetAsString(), "fe80::1");
    EXPECT_EQ(MakeValue(svkIpAddress, "192.168.1.10").GetAsIPAddr().GetAsString(), "192.168.1.10");
    EXPECT_EQ(MakeValue(svkOctetString, "fe80::2").GetAsIPAddr().GetAsString(), "fe80::2");
    EXPECT_THROW(MakeValue(svkOctetString, "").GetAsIPAddr(), EConvertError);

    struct NetCase { std::string data; TSNMPValueKind kind; const char* text; };
    const NetCase netCases[] = {
        {Bytes({1, 10, 0, 0, 1}), svkOctetString, "10.0.0.1"},
        {Bytes({2}) + fe80_1, svkOctetString, "fe80::1"},
        {Bytes({2, 10, 0, 0, 1}), svkOctetString, "0.0.0.0"},
        {Bytes({1, 10, 0}), svkOctetString, "0.0.0.0"},
        {Bytes({1}), svkOctetString, "0.0.0.0"},
        {Bytes({1, 10, 0, 0, 1}), svkIpAddress, "0.0.0.0"},
        {Bytes({3, 10, 0, 0, 1}), svkOctetString, "0.0.0.0"},
    };
    for (const NetCase& c : netCases) {
        SCOPED_TRACE(c.text);
        const TIPAddr addr = MakeValue(c.kind, c.data).GetAsNetAddr();
        EXPECT_EQ(addr.GetAsString(), c.text);
    }

    // GetAsHWAddr takes six raw bytes, or hex separated by dashes or colons in either case. Five
    // bytes, empty data or the svkOpaque kind give THWAddr::Zero.
    const THWAddr mac(THWBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    EXPECT_EQ(MakeValue(svkOctetString, Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})).GetAsHWAddr(), mac);
    EXPECT_EQ(MakeValue(svkOctetString, "00-1A-2B-3C-4D-5E").GetAsHWAddr(), mac);
    EXPECT_EQ(MakeValue(svkOctetString, "00:1a:2b:3c:4d:5e").GetAsHWAddr(), mac);
    EXPECT_EQ(MakeValue(svkOctetString, Bytes({1, 2, 3, 4, 5})).GetAsHWAddr(), THWAddr::Zero);
    EXPECT_EQ(MakeValue(svkOctetString, "").GetAsHWAddr(), THWAddr::Zero);
    EXPECT_EQ(MakeValue(svkOpaque, Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})).GetAsHWAddr(), THWAddr::Zero);
}

TEST(TSNMPValue, UptimeText)
{
    struct Case { const char* ticks; const char* text; };
    // Ticks are hundredths of a second, and parts that are zero are left out. 9006100 = 8640000 +
    // 360000 + 6000 + 100 gives 1d 1h 1m 1s. Zero or a negative value gives None, and 99 ticks,
    // under a second, give an empty string.
    const Case cases[] = {
        {"0", "None"},
        {"-5", "None"},
        {"99", ""},
        {"100", "1s"},
        {"6000", "1m"},
        {"360000", "1h"},
        {"8640000", "1d"},
        {"9006100", "1d 1h 1m 1s"},
        {"4294967295", "497d 2h 27m 52s"},
    };
    // 4294967295 ticks truncate to 42949672 s. 497 days are 42940800 s, which leaves 8872 s, or 2h
    // 27m 52s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(MakeValue(svkTimeTicks, c.ticks).GetAsTimeString(), c.text);
    }
    EXPECT_THROW(MakeValue(svkTimeTicks, "soon").GetAsTimeString(), EConvertError);
    // Text that is not a number throws, but the largest int64 formats without throwing.
    EXPECT_NO_THROW(MakeValue(svkTimeTicks, "9223372036854775807").GetAsTimeString());
}

// What the device windows and the console's summary show: a device that sends its
// uptime as another kind is shown as sent, and nothing here raises.
TEST(TSNMPValue, UptimeAsShownNeverRaises)
{
    // Only TimeTicks data that parses is formatted. Every other kind, and any text that does not
    // parse, falls back to GetAsString, which gives hex for FF FE.
    struct Case { TSNMPValueKind kind; std::string data; const char* text; };
    const Case cases[] = {
        {svkTimeTicks, "9006100", "1d 1h 1m 1s"},
        {svkTimeTicks, "0", "None"},
        {svkOctetString, "12 days, 3:04", "12 days, 3:04"},
        {svkOctetString, "", ""},
        {svkOctetString, Bytes({0xFF, 0xFE}), "FFFE"},
        {svkInteger, "8640000", "8640000"},
        {svkTimeTicks, "soon", "soon"},
        {svkNone, "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text;
        EXPECT_NO_THROW(text = MakeValue(c.kind, c.data, "1.3.6.1.2.1.1.3.0").GetAsUpTimeText());
        EXPECT_EQ(text, c.text);
    }
}

TEST(DecodeMSecs, SplitsADay)
{
    std::uint16_t d, h, m, s;
    // The leftover 59999 ms truncates to 59 s instead of rounding up to another minute.
    DecodeMSecs(86'400'000ULL * 3 + 3600'000 * 23 + 60'000 * 59 + 59'999, d, h, m, s);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(s, 59);
}

// GetStringOrBlank gives an empty string for a missing column. HasKeys is true for an empty list
// and false if any listed column is absent.
TEST(TSNMPRow, ColumnsAndKeys)
{
    TSNMPRow row;
    row[2] = std::make_unique<TSNMPValue>(MakeValue(svkOctetString, "eth0"));
    row[8] = std::make_unique<TSNMPValue>(MakeValue(svkInteger, "1"));
    EXPECT_EQ(row.GetStringOrBlank(2), "eth0");
    EXPECT_EQ(row.GetStringOrBlank(3), "");
    EXPECT_TRUE(row.HasKeys({}));
    EXPECT_TRUE(row.HasKeys({2, 8}));
    EXPECT_FALSE(row.HasKeys({2, 3}));
    EXPECT_EQ(row.Find(8)->GetAsInteger(), 1);
    EXPECT_EQ(row.Find(9), nullptr);
}

TEST(TSNMPTable, DumpOfOneRow)
{
    TSNMPTable table;
    auto row = std::make_unique<TSNMPRow>();
    (*row)[2] = std::make_unique<TSNMPValue>(MakeValue(svkOctetString, "eth", "1.3.6.1.2.1.2.2.1.2.1"));
    table["1"] = std::move(row);
    // The layout: a four-byte little-endian row count, then for each row a one-byte index length
    // and the index, and a four-byte column count. Each column then has its number byte, a
    // length-prefixed OID, the data with a four-byte length, and the kind as four bytes.
    const std::string expected = Bytes({1, 0, 0, 0, 1, '1', 1, 0, 0, 0, 2, 21}) + "1.3.6.1.2.1.2.2.1.2.1" +
                                 Bytes({3, 0, 0, 0, 'e', 't', 'h', 2, 0, 0, 0});
    EXPECT_EQ(table.GetAsBytes(), expected);
    // An empty table dumps as a zero row count alone.
    EXPECT_EQ(TSNMPTable().GetAsBytes(), Bytes({0, 0, 0, 0}));
}

TEST(TSNMPTable, DumpLengthsOver127TakeTwoBytes)
{
    TSNMPTable table;
    auto row = std::make_unique<TSNMPRow>();
    const std::string oid(200, '1');
    const std::string data(300, 'x');
    (*row)[255] = std::make_unique<TSNMPValue>(MakeValue(svkOpaque, data, oid));
    const std::string index(128, '7');
    table[index] = std::move(row);
    // Index and OID lengths use seven bits per byte, with the high bit marking a further byte: 128
    // gives 80 01 and 200 gives C8 01. The data length stays four bytes, so 300 is 2C 01 00 00.
    const std::string expected = Bytes({1, 0, 0, 0, 0x80, 0x01}) + index + Bytes({1, 0, 0, 0, 255, 0xC8, 0x01}) +
                                 oid + Bytes({0x2C, 0x01, 0, 0}) + data + Bytes({12, 0, 0, 0});
    EXPECT_EQ(table.GetAsBytes(), expected);
}

TEST(TSNMPRow, ColumnsTakeOverValuesAndKeepTheirPlace)
{
    TSNMPRow row;
    // Room is reserved for one column only, so the twenty columns below grow the row past it.
    // Column 3 must still be found with its OID afterwards.
    row.Reserve(1);
    row[3] = std::make_unique<TSNMPValue>(MakeValue(svkInteger, "3", "1.3.6.1.2.1.2.2.1.3.7"));
    const TSNMPValue* three = row.Find(3);
    ASSERT_NE(three, nullptr);
    for (int c = 10; c < 30; ++c)   // growing past the reserved room moves the values along
        row[static_cast<std::uint8_t>(c)] = std::make_unique<TSNMPValue>(MakeValue(svkInteger, std::to_string(c)));
    // Column 3 plus the twenty columns 10 to 29.
    ASSERT_EQ(row.size(), 21u);
    EXPECT_EQ(row.Find(3)->OID, "1.3.6.1.2.1.2.2.1.3.7");
    EXPECT_EQ(row.Find(29)->GetAsInteger(), 29);

    // A later value replaces the earlier one in place; the column count stays.
    row[3] = std::make_unique<TSNMPValue>(MakeValue(svkOctetString, "three"));
    // Put takes a value rather than an owning pointer; like assignment through operator[], it
    // replaces in place.
    row.Put(10, MakeValue(svkOctetString, "ten"));
    EXPECT_EQ(row.size(), 21u);
    EXPECT_EQ(row.GetStringOrBlank(3), "three");
    EXPECT_EQ(row.Find(3)->Kind, svkOctetString);
    EXPECT_EQ(row.GetStringOrBlank(10), "ten");

    // A null keeps the column in the row without a value, as an empty owning pointer did.
    row[3] = nullptr;
    row[31] = std::unique_ptr<TSNMPValue>();
    EXPECT_EQ(row.Find(3), nullptr);
    EXPECT_EQ(row.Find(31), nullptr);
    EXPECT_TRUE(row.HasKeys({3, 31}));
    EXPECT_FALSE(row[3]);
    EXPECT_EQ(row.size(), 22u);
    EXPECT_EQ(row.GetStringOrBlank(3), "");

    // Columns enumerate in the order they were added.
    std::vector<int> order;
    // Iteration follows insertion order, and replacing column 3 did not move it.
    for (const TSNMPRow::TColumn& column : row)
        order.push_back(column.Number());
    EXPECT_EQ(order.front(), 3);
    EXPECT_EQ(order[1], 10);
    EXPECT_EQ(order.back(), 31);
}

// The column order of a dump is the one rows had when they were hash maps of column to
// value; these orders were taken from such rows, and dumps must not change.
TEST(TSNMPTable, DumpKeepsTheColumnOrderOfEarlierDumps)
{
    // Each case lists the columns in the order they are added and the order the dump must write
    // them. Repeats collapse, so adding 1 2 8 1 2 8 dumps three columns.
    struct Case { std::vector<int> added; std::vector<int> dumped; };
    const Case cases[] = {
        {{1, 2, 5, 8, 7, 3, 13, 19, 14, 20}, {19, 13, 3, 20, 7, 8, 5, 2, 14, 1}},
        {{1, 2, 3}, {3, 2, 1}},
        {{3, 2, 1}, {1, 2, 3}},
        {{15, 18}, {18, 15}},
        {{2, 8, 10}, {10, 8, 2}},
        {{1, 2, 8, 1, 2, 8}, {8, 2, 1}},
        {{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7}},
        {{255, 0, 128, 1, 64, 2}, {2, 64, 1, 128, 0, 255}},
        {{4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},
         {28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 4, 17, 5, 18, 6, 7, 9, 10, 11, 12, 14, 15, 16}},
        {{12}, {12}},
        {{9, 1, 30, 2, 6}, {6, 2, 30, 1, 9}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const int column : c.added)
            trace += std::to_string(column) + " ";
        SCOPED_TRACE(trace);
        auto OidOf = [](int column) { return "1.3.6.1.2.1.2.2.1." + std::to_string(column) + ".1"; };
        TSNMPTable table;
        auto row = std::make_unique<TSNMPRow>();
        for (const int column : c.added)
            (*row)[static_cast<std::uint8_t>(column)] =
                std::make_unique<TSNMPValue>(MakeValue(svkInteger, std::to_string(column), OidOf(column)));
        table["1"] = std::move(row);
        // One row with index 1, with as many columns as the dump order lists.
        std::string expected = Bytes({1, 0, 0, 0, 1, '1'}) + Bytes({static_cast<int>(c.dumped.size()), 0, 0, 0});
        for (const int column : c.dumped) {
            const std::string oid = OidOf(column);
            const std::string data = std::to_string(column);
            // Every OID here is shorter than 128, so its length takes one byte. The svkInteger
            // kind dumps as 1.
            expected += Bytes({column, static_cast<int>(oid.size())}) + oid +
                        Bytes({static_cast<int>(data.size()), 0, 0, 0}) + data + Bytes({1, 0, 0, 0});
        }
        EXPECT_EQ(table.GetAsBytes(), expected);
    }
}

} // namespace
