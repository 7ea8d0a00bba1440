/*
 * Platform-independent tests of the address types: TIPAddr parsing, printing, family tests,
 * ordering and hashing; TIn6_addr treated as a 128-bit number; THWAddr text forms and ordering;
 * IPv4 network arithmetic; and TIPAddrPair ranges. Many checks compare whole objects with memcmp,
 * so they also require equal values to hold identical bytes, including storage an IPv4 value
 * leaves unused. Records with a hand-set unknown family show which operations raise
 * EAssertionFailed and which simply answer false.
 */
#include "IPUtil.Cross.h"

#include "Common.Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <unordered_set>

namespace {

// Builds the uint32 whose bytes in memory are a, b, c, d in that order, whatever the host's
// endianness. This is how V4Addr stores an address, so V4(192, 168, 1, 10) holds the bytes C0 A8
// 01 0A.
std::uint32_t V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

template <typename T>
bool SameBytes(const T& left, const T& right)
{
    // Compares raw object bytes, which is stricter than operator==: any leftover bytes from an
    // earlier value make equal-looking records differ.
    return std::memcmp(&left, &right, sizeof(T)) == 0;
}

TIPAddr BadVerAddr()
{
    TIPAddr addr;
    // No case in these tests uses this value as a family, so the record serves for the assertion
    // checks below.
    addr.Ver = static_cast<TAddrType>(2);
    return addr;
}

} // namespace

TEST(IPUtilCross, ParsesAndPrintsAddresses)
{
    struct Case { std::string_view text; TAddrType ver; std::string_view printed; };
    // A ':' anywhere makes the text IPv6; otherwise a '.' makes it IPv4. Text that picks a family
    // but is invalid gives that family's zero address instead of raising.
    const Case cases[] = {
        {"192.168.1.10", atIPv4, "192.168.1.10"},
        {"0.0.0.0", atIPv4, "0.0.0.0"},
        {"255.255.255.255", atIPv4, "255.255.255.255"},
        {"1.2.3", atIPv4, "0.0.0.0"},          // has a dot but is invalid: zero of that family
        {"256.1.1.1", atIPv4, "0.0.0.0"},
        {"010.1.1.1", atIPv4, "0.0.0.0"},      // no octal or shorthand forms
        {" 10.0.0.1", atIPv4, "0.0.0.0"},
        {"fe80::1", atIPv6, "fe80::1"},
        {"FE80::1", atIPv6, "fe80::1"},
        {"::1", atIPv6, "::1"},
        {"::", atIPv6, "::"},
        {"2001:db8:0:0:1:0:0:1", atIPv6, "2001:db8::1:0:0:1"},   // longest zero run first
        {"::ffff:10.0.0.1", atIPv6, "::ffff:10.0.0.1"},
        {"fe80::1::2", atIPv6, "::"},
        {"10.0.0.1:161", atIPv6, "::"},        // ':' decides the family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TIPAddr addr(c.text);
        EXPECT_EQ(addr.Ver, c.ver);
        EXPECT_EQ(addr.GetAsString(), c.printed);
        // the printed form reads back to the very same bytes
        EXPECT_TRUE(SameBytes(TIPAddr(c.printed), addr));
    }

    const TIPAddr addr("192.168.1.10");
    const std::uint8_t expected[4] = {0xC0, 0xA8, 0x01, 0x0A};
    EXPECT_EQ(std::memcmp(&addr.V4Addr, expected, 4), 0);
    // The same stored bytes equal the V4 helper's value, so V4Addr is kept in the byte order of
    // the text.
    EXPECT_EQ(addr.V4Addr, V4(192, 168, 1, 10));
}

TEST(IPUtilCross, TextWithoutDotOrColonRaises)
{
    // Text with neither '.' nor ':' cannot pick a family and raises EConvertError; the message is
    // compared verbatim and must embed the text.
    for (std::string_view text : {"", "switch01", "10"}) {
        SCOPED_TRACE(text);
        try {
            TIPAddr addr(text);
            FAIL() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "Unrecoginised IP address format (" + std::string(text) + ")");
        }
    }
    // SetAsString leaves the record cleared when it raises
    TIPAddr addr("fe80::1");
    EXPECT_THROW(addr.SetAsString("host"), EConvertError);
    // A byte-for-byte match with a default record shows the failed call wiped the old fe80::1
    // value instead of keeping it.
    EXPECT_TRUE(SameBytes(addr, TIPAddr()));
}

TEST(IPUtilCross, EqualValuesAreEqualByteForByte)
{
    // an IPv6 address leaves 16 bytes behind; assigning an IPv4 text must clear them
    TIPAddr reused("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    reused.SetAsString("10.0.0.1");
    EXPECT_TRUE(SameBytes(reused, TIPAddr(V4(10, 0, 0, 1))));
    EXPECT_TRUE(SameBytes(TIPAddr("10.0.0.1"), TIPAddr(V4(10, 0, 0, 1))));
    // A default record is the same as the IPv4 zero built from a number.
    EXPECT_TRUE(SameBytes(TIPAddr(), TIPAddr(std::uint32_t{0})));
    EXPECT_TRUE(SameBytes(TIPAddr("::1"), TIPAddr(StrToIPv6("::1"))));
    EXPECT_TRUE(SameBytes(TIPAddrPair(V4(10, 0, 0, 1), V4(10, 0, 0, 9)),
                          TIPAddrPair(TIPAddr("10.0.0.1"), TIPAddr("10.0.0.9"))));
    // The separator form and the bare twelve-digit form parse to the same six bytes.
    EXPECT_TRUE(SameBytes(THWAddr("00:1a:2b:3c:4d:5e"), THWAddr("001A2B3C4D5E")));

    const TIPAddr zero;
    const std::uint8_t allZero[sizeof(TIPAddr)] = {};
    // A default record is all zero bytes, and that reads as the IPv4 address 0.0.0.0.
    EXPECT_EQ(std::memcmp(&zero, allZero, sizeof zero), 0);
    EXPECT_EQ(zero.GetAsString(), "0.0.0.0");
}

TEST(IPUtilCross, AddressTests)
{
    struct Case { std::string_view text; bool zero; bool loopback; bool linkLocal; };
    const Case cases[] = {
        {"0.0.0.0", true, false, false},
        {"127.0.0.1", false, true, false},
        {"127.0.0.2", false, false, false},   // only exactly 127.0.0.1
        {"169.254.7.1", false, false, true},
        {"169.254.0.0", false, false, true},
        {"169.253.255.255", false, false, false},
        {"169.255.0.1", false, false, false},
        {"171.254.0.1", false, false, false},
        {"255.255.255.255", false, false, false},
        {"::", true, false, false},
        {"::1", false, true, false},
        {"::2", false, false, false},
        {"1::1", false, false, false},
        {"fe80::1", false, false, true},
        {"fe81::1", false, false, false},     // a 16-bit prefix test
        {"febf::1", false, false, false},
        {"fe7f::1", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TIPAddr addr(c.text);
        EXPECT_EQ(addr.GetIsZero(), c.zero);
        EXPECT_EQ(addr.GetIsLoopback(), c.loopback);
        EXPECT_EQ(addr.GetIsLinkLocal(), c.linkLocal);
    }
}

TEST(IPUtilCross, OrdersNumericallyIPv4First)
{
    // ascending; every pair is checked both ways
    const char* const ordered[] = {
        "0.0.0.0", "1.0.0.0", "9.255.255.255", "10.0.0.1", "10.0.0.2", "10.0.0.10",
        "10.0.1.0", "192.168.0.1", "255.255.255.255",
        "::", "::1", "::2", "::ffff:0.0.0.1", "fe80::1", "fe80::1:0", "ffff::",
    };
    const std::size_t n = std::size(ordered);
    // Checking every ordered pair both ways also checks that <, >, == and != agree with one
    // another. Hashes are compared only for equal pairs, because unequal values may share a hash.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
            const TIPAddr a(ordered[i]);
            const TIPAddr b(ordered[j]);
            EXPECT_EQ(a < b, i < j);
            EXPECT_EQ(a > b, i > j);
            EXPECT_EQ(a == b, i == j);
            EXPECT_EQ(a != b, i != j);
            if (i == j) {
                EXPECT_EQ(std::hash<TIPAddr>()(a), std::hash<TIPAddr>()(b));
            }
        }
    }

    std::map<TIPAddr, int> sorted;
    sorted[TIPAddr("::1")] = 0;
    sorted[TIPAddr("10.0.0.10")] = 0;
    sorted[TIPAddr("10.0.0.9")] = 0;
    std::string seen;
    for (const auto& [addr, unused] : sorted)
        seen += addr.GetAsString() + " ";
    EXPECT_EQ(seen, "10.0.0.9 10.0.0.10 ::1 ");
}

TEST(IPUtilCross, EqualityNeedsSameFamily)
{
    // 0.0.0.0 and :: are both all-zero storage but different addresses
    EXPECT_NE(TIPAddr("0.0.0.0"), TIPAddr("::"));
    // The hash includes the family as well as the stored bytes.
    EXPECT_NE(std::hash<TIPAddr>()(TIPAddr("0.0.0.0")), std::hash<TIPAddr>()(TIPAddr("::")));

    std::unordered_set<TIPAddr> set;
    set.insert(TIPAddr("10.0.0.1"));
    set.insert(TIPAddr(V4(10, 0, 0, 1)));
    set.insert(TIPAddr("::a00:1"));
    EXPECT_EQ(set.size(), 2u);
}

TEST(IPUtilCross, InRange)
{
    struct Case { std::string_view addr, from, to; bool in; };
    // Both bounds are inclusive and the comparison is numeric across octets. Mixed families answer
    // false, and a reversed range is not swapped, so it contains nothing.
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.1", "10.0.0.5", true},
        {"10.0.0.1", "10.0.0.1", "10.0.0.5", true},
        {"10.0.0.0", "10.0.0.1", "10.0.0.5", false},
        {"10.0.0.6", "10.0.0.1", "10.0.0.5", false},
        {"10.0.1.2", "10.0.0.250", "10.0.2.1", true},   // numeric, not by last octet
        {"::5", "10.0.0.1", "10.0.0.5", false},
        {"10.0.0.5", "::1", "::9", false},
        {"::5", "::1", "::9", true},
        {"::a", "::1", "::9", false},
        {"10.0.0.3", "10.0.0.5", "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + " in " + std::string(c.from) + "-" + std::string(c.to));
        EXPECT_EQ(TIPAddr(c.addr).InRange(TIPAddr(c.from), TIPAddr(c.to)), c.in);
    }
}

TEST(IPUtilCross, UnknownFamilyIsAnAssertion)
{
    const TIPAddr bad = BadVerAddr();
    const TIPAddr good("10.0.0.1");
    EXPECT_THROW(bad.GetAsString(), EAssertionFailed);
    EXPECT_THROW(bad.GetIsZero(), EAssertionFailed);
    EXPECT_THROW(bad.GetIsLoopback(), EAssertionFailed);
    // Unlike the other tests, the link-local test answers false for an unknown family instead of
    // asserting.
    EXPECT_FALSE(bad.GetIsLinkLocal());
    EXPECT_THROW((void)(bad == bad), EAssertionFailed);
    // The family check comes first, so a mismatch is plainly unequal; only two records of the same
    // unknown family reach the assertion.
    EXPECT_FALSE(bad == good);   // families differ: simply unequal
    EXPECT_THROW((void)(bad < good), EAssertionFailed);
    EXPECT_THROW((void)(good > bad), EAssertionFailed);
    EXPECT_THROW(bad.InRange(bad, bad), EAssertionFailed);
    // Bounds of a known family differ from the record's family, so InRange answers false before
    // anything asserts.
    EXPECT_FALSE(bad.InRange(good, good));
    try {
        bad.GetAsString();
    } catch (const EAssertionFailed& e) {
        // The assertion message names the unit and a line, so only its fixed prefix is matched.
        EXPECT_NE(std::string(e.what()).find("Assertion failure (IPUtil.Cross, line "), std::string::npos);
    }
}

TEST(IPUtilCross, In6AddrNumberOrderAndBitOps)
{
    // byte 15 is the most significant: this is not address order
    TIn6_addr a{}, b{};
    a.Byte[0] = 0xFF;
    b.Byte[15] = 0x01;
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_LE(a, a);
    // Compare returns exactly -1, 0 or 1.
    EXPECT_EQ(TIn6_addr::Compare(a, b), -1);
    EXPECT_EQ(TIn6_addr::Compare(b, a), 1);
    EXPECT_EQ(TIn6_addr::Compare(a, a), 0);
    // ...while the addresses order the other way round
    EXPECT_GT(TIPAddr(a), TIPAddr(b));
    // SwapIPv6 reverses the byte order, moving byte 0 to byte 15.
    EXPECT_EQ(SwapIPv6(a).Byte[15], 0xFF);

    const TIn6_addr ones = ~TIn6_addr{};
    EXPECT_EQ(ones.Lo(), ~std::uint64_t{0});
    EXPECT_EQ((a | b) & a, a);
    EXPECT_EQ(a & b, TIn6_addr{});
    EXPECT_EQ(~ones, TIn6_addr{});

    // Each accessor reads a host-order integer at index times its width: Word(1) at byte 2,
    // LongWord(3) at byte 12, UInt64(1) and Hi at byte 8. The expected values are built with
    // memcpy from the same bytes.
    const TIn6_addr addr = StrToIPv6("102:304:506:708:90a:b0c:d0e:f10");
    std::uint16_t w;
    std::memcpy(&w, &addr.Byte[2], 2);
    EXPECT_EQ(addr.Word(1), w);
    std::uint64_t hi;
    std::memcpy(&hi, &addr.Byte[8], 8);
    EXPECT_EQ(addr.Hi(), hi);
    EXPECT_EQ(addr.UInt64(1), hi);
    std::uint32_t lw;
    std::memcpy(&lw, &addr.Byte[12], 4);
    EXPECT_EQ(addr.LongWord(3), lw);
}

TEST(IPUtilCross, MacTextForms)
{
    const THWAddr mac(THWBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    // Hex digits print in upper case with the given separator; '\0' means no separator, which is
    // also the GetAsString form.
    EXPECT_EQ(HWToStr(mac, ':'), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(HWToStr(mac, '-'), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(HWToStr(mac, '\0'), "001A2B3C4D5E");
    EXPECT_EQ(mac.GetAsString(), "001A2B3C4D5E");
    EXPECT_EQ(THWAddr::Broadcast.GetAsString(), "FFFFFFFFFFFF");
    EXPECT_EQ(THWAddr::Zero.GetAsString(), "000000000000");

    struct Case { std::string_view text; bool ok; THWBytes bytes; };
    const THWBytes none{};
    // Parts are parsed as numbers of up to 32 bits, and only their low eight bits are kept.
    // Exactly six parts are required, or twelve hex digits with no separator, and an embedded NUL
    // inside the length rejects the text.
    const Case cases[] = {
        {"00-1a-2b-3c-4d-5e", true, mac.FValue},
        {"00:1A:2B:3C:4D:5E", true, mac.FValue},
        {"001A2B3C4D5E", true, mac.FValue},
        {"001a2b3c4d5e", true, mac.FValue},
        {"0:1a:2:3:4:5", true, {0x00, 0x1A, 0x02, 0x03, 0x04, 0x05}},
        {"1FF:0:0:0:0:1", true, {0xFF, 0, 0, 0, 0, 1}},               // low eight bits kept
        {"000000001:2:3:4:5:6", true, {1, 2, 3, 4, 5, 6}},
        {" 00 : 1a : 2b : 3c : 4d : 5e ", true, mac.FValue},          // blanks end parts
        {"\"00\":1a:2b:3c:4d:5e", true, mac.FValue},                   // quoted part
        {"00-1a-2b:3c-4d-5e", false, none},                           // '-' decides; a part holds ':'
        {"001A.2B3C.4D5E", false, none},
        {"00:1a:2b:3c:4d", false, none},
        {"00:1a:2b:3c:4d:5e:", false, none},                           // trailing separator adds a part
        {"00:1a:2b:3c:4d:5e:6f", false, none},
        {"00:1a::3c:4d:5e", false, none},                              // empty part
        {"", false, none},
        {"ZZ:1a:2b:3c:4d:5e", false, none},
        {"0x:1a:2b:3c:4d:5e", false, none},
        {"001A2B3C4D5", false, none},
        {"001A2B3C4D5E0", false, none},
        {"001A2B3C4DZZ", false, none},
        {"00 1A2B3C4D5", false, none},
        {"100000000:1:1:1:1:1", false, none},                          // beyond 32 bits
        {std::string_view("00:1a:2b:3c:4d:5e\0:", 19), false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The output starts as Broadcast, so each failing case shows that a failure writes all
        // zeros rather than leaving the old value.
        THWAddr out = THWAddr::Broadcast;
        EXPECT_EQ(TryStrToHW(c.text, out), c.ok);
        EXPECT_EQ(out.FValue, c.bytes);
        // StrToHW and the THWAddr constructor must agree with TryStrToHW, byte for byte.
        EXPECT_EQ(StrToHW(c.text).FValue, c.bytes);
        EXPECT_EQ(THWAddr(c.text).FValue, c.bytes);
    }
}

TEST(IPUtilCross, MacOrderValueAndHash)
{
    const THWAddr one("00:00:00:00:00:01");
    const THWAddr high("01:00:00:00:00:00");
    // The first byte is the most significant, so one in byte 0 outranks one in byte 5.
    EXPECT_LT(one, high);
    EXPECT_GT(high, one);
    EXPECT_FALSE(high < one);
    EXPECT_EQ(CompareValue(one, high), -1);
    EXPECT_EQ(CompareValue(high, one), 1);
    EXPECT_EQ(CompareValue(one, one), 0);
    EXPECT_EQ(one.GetAsLongLong(), 1);
    // GetAsLongLong is the 48-bit value with byte 0 starting at bit 40; Broadcast is 2^48 - 1.
    EXPECT_EQ(high.GetAsLongLong(), std::int64_t{1} << 40);
    EXPECT_EQ(THWAddr::Broadcast.GetAsLongLong(), (std::int64_t{1} << 48) - 1);
    EXPECT_LT(THWAddr::Zero, one);
    EXPECT_LT(high, THWAddr::Broadcast);
    EXPECT_EQ(std::hash<THWAddr>()(THWAddr("00-00-00-00-00-01")), std::hash<THWAddr>()(one));

    THWAddr mac;
    // Indexes run from 0 to 5, and byte 5 is the last one printed; any other index asserts.
    mac.SetValue(5, 0x42);
    EXPECT_EQ(mac.GetValue(5), 0x42);
    EXPECT_EQ(mac.GetAsString(), "000000000042");
    EXPECT_THROW(mac.GetValue(6), EAssertionFailed);
    EXPECT_THROW(mac.GetValue(-1), EAssertionFailed);
    EXPECT_THROW(mac.SetValue(6, 1), EAssertionFailed);
    // SetAsString does not raise on bad text; it leaves the all-zero address.
    mac.SetAsString("not a mac");
    EXPECT_EQ(mac, THWAddr::Zero);
}

TEST(IPUtilCross, NetworkArithmetic)
{
    struct Case { std::string_view addr, mask; bool ok; std::string_view lo, hi; };
    const Case cases[] = {
        {"192.168.1.77", "255.255.255.0", true, "192.168.1.0", "192.168.1.255"},
        {"192.168.1.77", "255.255.255.255", true, "192.168.1.77", "192.168.1.77"},
        {"192.168.1.77", "255.255.255.254", true, "192.168.1.76", "192.168.1.77"},
        {"10.20.30.40", "255.0.0.0", true, "10.0.0.0", "10.255.255.255"},
        {"172.16.5.4", "255.255.240.0", true, "172.16.0.0", "172.16.15.255"},
        {"255.255.255.255", "128.0.0.0", true, "128.0.0.0", "255.255.255.255"},
        {"192.168.1.77", "255.0.255.0", true, "192.0.1.0", "192.1.0.255"},   // non-contiguous: 2^16 from lo
        {"192.168.1.77", "0.0.0.0", false, "", ""},
        {"0.0.0.0", "255.255.255.0", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + "/" + std::string(c.mask));
        // The sentinel shows that a failing call writes neither output.
        std::uint32_t lo = 0xDEADBEEF, hi = 0xDEADBEEF;
        EXPECT_EQ(GetHiLoFromAddrMask(StrToIPv4(c.addr), StrToIPv4(c.mask), lo, hi), c.ok);
        if (c.ok) {
            EXPECT_EQ(IPv4ToStr(lo), c.lo);
            EXPECT_EQ(IPv4ToStr(hi), c.hi);
        } else {
            EXPECT_EQ(lo, 0xDEADBEEF);
            EXPECT_EQ(hi, 0xDEADBEEF);
        }
    }

    EXPECT_EQ(GetMaskLen(StrToIPv4("255.255.240.0")), 20);
    EXPECT_EQ(GetMaskLen(StrToIPv4("255.0.255.0")), 16);
    EXPECT_EQ(GetMaskLen(0), 0);
    EXPECT_EQ(GetMaskLen(0xFFFFFFFF), 32);
    // SwapIPv4 turns the stored bytes into the number with the first octet most significant.
    EXPECT_EQ(SwapIPv4(V4(10, 0, 0, 1)), 0x0A000001u);
    EXPECT_EQ(SwapLong(SwapLong(0x12345678)), 0x12345678u);
    EXPECT_EQ(SwapWord(SwapWord(0x1234)), 0x1234);
}

TEST(IPUtilCross, ConversionsNeverRaise)
{
    std::uint32_t v4 = 7;
    // Try forms return false and leave the output as it was, while the Str forms return zero
    // instead.
    EXPECT_FALSE(TryStrToIPv4("10.0.0", v4));
    EXPECT_EQ(v4, 7u);
    // The length includes a NUL and more digits, so the text is not cut short at the NUL.
    EXPECT_FALSE(TryStrToIPv4(std::string_view("10.0.0.1\0.5", 11)));
    EXPECT_TRUE(TryStrToIPv4("10.0.0.1"));
    EXPECT_EQ(StrToIPv4("host"), 0u);
    EXPECT_TRUE(TryStrToIPv6("::1"));
    EXPECT_FALSE(TryStrToIPv6("10.0.0.1"));
    EXPECT_EQ(StrToIPv6("gggg::1"), TIn6_addr{});
}

TEST(IPUtilCross, AddressPairs)
{
    struct Case { std::string_view lo, hi; bool range; };
    // A pair is a range only when both ends are non-zero and lo does not exceed hi.
    const Case cases[] = {
        {"10.0.0.9", "10.0.0.1", false},
        {"0.0.0.0", "10.0.0.1", false},
        {"10.0.0.1", "0.0.0.0", false},
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.2", true},
        {"::1", "::2", true},
        {"::2", "::1", false},
        {"::", "::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lo) + "-" + std::string(c.hi));
        EXPECT_EQ(TIPAddrPair(TIPAddr(c.lo), TIPAddr(c.hi)).GetIsRange(), c.range);
    }
    // Ends of different families cannot be compared and assert.
    EXPECT_THROW(TIPAddrPair(TIPAddr("10.0.0.1"), TIPAddr("::1")).GetIsRange(), EAssertionFailed);

    const TIPAddrPair a(V4(10, 0, 0, 1), V4(10, 0, 0, 9));
    EXPECT_EQ(a, TIPAddrPair(TIPAddr("10.0.0.1"), TIPAddr("10.0.0.9")));
    EXPECT_NE(a, TIPAddrPair(TIPAddr("10.0.0.1"), TIPAddr("10.0.0.8")));
    const TIPAddrPair v6(StrToIPv6("::1"), StrToIPv6("::9"));
    EXPECT_EQ(v6.FLo.Ver, atIPv6);
    EXPECT_EQ(v6.FHi.GetAsString(), "::9");
    // A default pair matches a pair built from two IPv4 zeros, down to the last byte.
    EXPECT_TRUE(SameBytes(TIPAddrPair(), TIPAddrPair(std::uint32_t{0}, std::uint32_t{0})));
}
