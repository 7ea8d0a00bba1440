/*
 * Tests the SNMP connection-string parser, copying between TSNMPAuthInfo objects, and the lookup
 * of "-name" switches in an argument list. The parser tests seed two objects alike with FillSeed,
 * apply each case's expected change to one of them, parse into the other, and compare the two
 * through Describe. That way the comparison checks the fields a parse wrote before it threw, not
 * only those of a parse that succeeded. The switch tests check which argument forms match and what
 * value is taken.
 */
#include "Common.CmdLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// Prints every field, with enums as integers and strings in brackets, so empty or space-padded
// values stay visible. Comparing two descriptions compares all fields at once, and a failure shows
// each of them.
std::string Describe(const TSNMPAuthInfo& a)
{
    std::ostringstream out;
    out << "VLAN=" << a.VLAN << " Version=" << int(a.Version) << " Community=[" << a.Community
        << "] SecLevel=" << int(a.SecLevel) << " EncType=" << int(a.EncType) << " UserName=["
        << a.UserName << "] AuthPass=[" << a.AuthPass << "] DataPass=[" << a.DataPass
        << "] HostName=[" << a.HostName << "] ContextName=[" << a.ContextName << "]";
    return out.str();
}

// Every field set to something no connection string below writes, so a test sees
// exactly which fields a parse touched.
void FillSeed(TSNMPAuthInfo& a)
{
    // The AssignTo test also uses these values as its source. There, snmpV2c prints as Version=1,
    // slAuthPriv as SecLevel=2 and etSHA1AES as EncType=5.
    a.VLAN = 7;
    a.Version = snmpV2c;
    a.Community = "oldcomm";
    a.SecLevel = slAuthPriv;
    a.EncType = etSHA1AES;
    a.UserName = "olduser";
    a.AuthPass = "oldauth";
    a.DataPass = "oldpriv";
    a.HostName = "oldhost";
    a.ContextName = "oldctx";
}

} // namespace

// Each case gives the text, the exact message expected (empty when no exception should be thrown),
// and the change a correct parse makes to the seed. Fields written before the failing step stay
// written, so those cases list them too.
TEST(ConnectionString, WritesNamedFieldsAndRaisesEveryMessage)
{
    using Change = std::function<void(TSNMPAuthInfo&)>;
    // A string_view can compare equal to e.what() once converted, and "" marks a parse that must
    // succeed.
    struct Case { std::string_view text; std::string_view error; Change change; };
    const Case cases[] = {
        // Too few fields: nothing written.
        {"", "Insufficient arguments", [](TSNMPAuthInfo&) {}},
        {"host", "Insufficient arguments", [](TSNMPAuthInfo&) {}},
        {"host:2", "Insufficient arguments", [](TSNMPAuthInfo&) {}},
        // The host is written before the version is checked.
        {"host:x:public", "Incorrect SNMP version number", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host::public", "Incorrect SNMP version number", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:2 :public", "Incorrect SNMP version number", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:0x2:public", "Incorrect SNMP version number", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:99999999999:public", "Incorrect SNMP version number", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:4:public", "Incorrect SNMP version value", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:0:public", "Incorrect SNMP version value", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        {"host:-1:public", "Incorrect SNMP version value", [](TSNMPAuthInfo& a) { a.HostName = "host"; }},
        // v1 and v2c.
        {"10.0.0.100:1:public", "",
         [](TSNMPAuthInfo& a) { a.HostName = "10.0.0.100"; a.Version = snmpV1; a.Community = "public"; }},
        {"host:+2:", "", [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV2c; a.Community = ""; }},
        {":2:public", "", [](TSNMPAuthInfo& a) { a.HostName = ""; a.Version = snmpV2c; a.Community = "public"; }},
        {"host:1:public:extra:fields", "",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV1; a.Community = "public"; }},
        {"host:2: my community ", "",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV2c; a.Community = " my community "; }},
        // Quoted fields may hold ':' and doubled quotes.
        {"\"fe80::1\":2:\"pub:lic\"", "",
         [](TSNMPAuthInfo& a) { a.HostName = "fe80::1"; a.Version = snmpV2c; a.Community = "pub:lic"; }},
        {"host:2:\"say \"\"hi\"\"\"", "",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV2c; a.Community = "say \"hi\""; }},
        {"host:2:\"\"", "", [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV2c; a.Community = ""; }},
        {"host:2:pub\"lic", "",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV2c; a.Community = "pub\"lic"; }},
        // v3: user written before the level is checked.
        {"host:3:admin", "Insufficient arguments",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; }},
        {"host:3:admin:noAuth", "Incorrect security mode",
         [](TSNMPAuthInfo& a) { a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; }},
        {"host:3:admin:noAuthNoPriv", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slNoAuthNoPriv;
         }},
        {"host:3:admin:authNoPriv:md5", "Insufficient arguments",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthNoPriv;
         }},
        {"host:3:admin:authNoPriv:sha256:secret", "Incorrect hash name",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthNoPriv;
         }},
        {"host:3:admin:AUTHNOPRIV:SHA1:secret", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthNoPriv;
             // Level and hash names match in any case. With no cipher field, the hash alone gives
             // the DES member of that hash's EncType pair, here etSHA1DES.
             a.EncType = etSHA1DES; a.AuthPass = "secret";
         }},
        {"host:3:admin:authNoPriv:md5:secret:aes:ignored", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthNoPriv;
             // For authNoPriv, the fields after the authentication password are ignored: "aes"
             // leaves EncType at etMD5DES and DataPass at its seed.
             a.EncType = etMD5DES; a.AuthPass = "secret";
         }},
        // authPriv ending after the authentication password: hash and password already written.
        {"host:3:admin:authPriv:md5:tarvix", "Insufficient arguments",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             // The cipher field is missing, yet the hash has already set EncType to its DES value
             // and AuthPass is written. Only DataPass keeps its seed.
             a.EncType = etMD5DES; a.AuthPass = "tarvix";
         }},
        {"host:3:admin:authPriv:md5:tarvix:des", "Insufficient arguments",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             a.EncType = etMD5DES; a.AuthPass = "tarvix";
         }},
        {"host:3:admin:authPriv:sha1:tarvix:rc4:gravolint", "Incorrect cipher name",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             // An unknown cipher name throws after the hash set etSHA1DES, so EncType stays at
             // that DES value rather than the seed's etSHA1AES.
             a.EncType = etSHA1DES; a.AuthPass = "tarvix";
         }},
        {"host:3:admin:authPriv:md5:tarvix:des:gravolint", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             a.EncType = etMD5DES; a.AuthPass = "tarvix"; a.DataPass = "gravolint";
         }},
        {"host:3:admin:authPriv:md5:tarvix:3DES:gravolint", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             // Cipher names match in any case ("3DES" and "3des", "aes" and "Aes"). Together with
             // the hash, each name selects one EncType value.
             a.EncType = etMD5TripleDES; a.AuthPass = "tarvix"; a.DataPass = "gravolint";
         }},
        {"host:3:admin:authPriv:md5:tarvix:aes:gravolint", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             a.EncType = etMD5AES; a.AuthPass = "tarvix"; a.DataPass = "gravolint";
         }},
        {"host:3:admin:authPriv:sha1:tarvix:des:gravolint", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             a.EncType = etSHA1DES; a.AuthPass = "tarvix"; a.DataPass = "gravolint";
         }},
        {"host:3:admin:authPriv:sha1:tarvix:3des:gravolint", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             a.EncType = etSHA1TripleDES; a.AuthPass = "tarvix"; a.DataPass = "gravolint";
         }},
        {"host:3:admin:authPriv:sha1:\"ta:rvix\":Aes:\"\"\"gra:volint\"\"\"", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = "admin"; a.SecLevel = slAuthPriv;
             // Quotes delimit a field so it can hold ':', and inside them "" stands for one quote.
             // So """gra:volint""" yields "gra:volint" with its quotes kept.
             a.EncType = etSHA1AES; a.AuthPass = "ta:rvix"; a.DataPass = "\"gra:volint\"";
         }},
        // An empty user and empty passwords are taken as given.
        {"host:3::authPriv:md5::des:", "",
         [](TSNMPAuthInfo& a) {
             a.HostName = "host"; a.Version = snmpV3; a.UserName = ""; a.SecLevel = slAuthPriv;
             // Empty user and password fields are written as empty strings, not rejected and not
             // left at their seed values.
             a.EncType = etMD5DES; a.AuthPass = ""; a.DataPass = "";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both objects start from the same seed, so any field the parse leaves alone compares
        // equal.
        TSNMPAuthInfo actual;
        FillSeed(actual);
        TSNMPAuthInfo expected;
        FillSeed(expected);
        c.change(expected);
        try {
            // When the parse returns normally, the case must have expected no error; otherwise the
            // message printed names the missing exception.
            ParseConnectionString(c.text, actual);
            EXPECT_EQ(c.error, "") << "no exception";
        } catch (const EConnectionStringError& e) {
            // The message is compared as an exact string, so a changed wording fails here.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // This runs after both the success path and the caught exception, so it checks the fields
        // written before a failure too.
        EXPECT_EQ(Describe(actual), Describe(expected));
    }
}

// Parse errors are catchable as EParameterProblem and as the wider Exception. A version of 9
// passes the number check but fails the range check, which gives the "value" message.
TEST(ConnectionString, ErrorsAreParameterProblems)
{
    TSNMPAuthInfo auth;
    try {
        ParseConnectionString("host:9:x", auth);
        FAIL() << "no exception";
    } catch (const EParameterProblem& e) {
        EXPECT_STREQ(e.what(), "Incorrect SNMP version value");
    }
    EXPECT_THROW(ParseConnectionString("", auth), Exception);
}

// A default object reports not configured and prints zeros and empty strings. Filling it makes it
// configured.
TEST(SNMPAuthInfo, AssignCopiesAllButVLAN)
{
    TSNMPAuthInfo source;
    EXPECT_FALSE(source.GetConfigured());
    EXPECT_EQ(Describe(source), "VLAN=0 Version=0 Community=[] SecLevel=0 EncType=0 UserName=[] AuthPass=[] "
                                "DataPass=[] HostName=[] ContextName=[]");
    FillSeed(source);
    EXPECT_TRUE(source.GetConfigured());

    TSNMPAuthInfo dest;
    // A VLAN that differs from the source's 7 shows that AssignTo leaves the destination's VLAN
    // alone.
    dest.VLAN = 20;
    source.AssignTo(dest);
    EXPECT_EQ(Describe(dest), "VLAN=20 Version=1 Community=[oldcomm] SecLevel=2 EncType=5 UserName=[olduser] "
                              "AuthPass=[oldauth] DataPass=[oldpriv] HostName=[oldhost] ContextName=[oldctx]");

    TSNMPAuthInfo fresh;
    // Assign copies in the other direction with the same rule: fresh keeps VLAN 0 while taking the
    // host and the rest.
    fresh.Assign(source);
    EXPECT_EQ(fresh.VLAN, 0);
    EXPECT_EQ(fresh.HostName, "oldhost");

    // Assigning an empty object clears the credentials and so the configured state.
    TSNMPAuthInfo empty;
    // Copying from an empty object clears every credential but VLAN, and GetConfigured then
    // reports false.
    dest.Assign(empty);
    EXPECT_FALSE(dest.GetConfigured());
    EXPECT_EQ(dest.VLAN, 20);
    // Assigning an object to itself leaves its VLAN as it was.
    dest.Assign(dest);
    EXPECT_EQ(dest.VLAN, 20);
}

// A flag is one leading '-' followed by exactly the name, compared without regard to case. Double
// dashes, '/', a ":value" suffix, longer or shorter names, and args[0] never match. Empty
// arguments are passed over, and an empty list finds nothing.
TEST(CmdLineSwitch, FlagForm)
{
    struct Case { TCmdLineArgs args; std::string_view name; bool found; };
    const Case cases[] = {
        {{"prog", "-verbose"}, "verbose", true},
        {{"prog", "-Verbose"}, "verbose", true},
        {{"prog", "-VERBOSE"}, "Verbose", true},
        {{"prog", "--verbose"}, "verbose", false},
        {{"prog", "/verbose"}, "verbose", false},
        {{"prog", "-verbose:1"}, "verbose", false},
        {{"prog", "-verbosex"}, "verbose", false},
        {{"prog", "-verb"}, "verbose", false},
        {{"prog", "verbose"}, "verbose", false},
        {{"-verbose"}, "verbose", false},                  // the program path is never a switch
        {{"prog", "", "-", "x", "-resolve"}, "resolve", true}, // empty arguments are skipped
        {{"prog", "-switch", "-debug"}, "debug", true},
        {{}, "verbose", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + std::string(c.name));
        EXPECT_EQ(FindCmdLineFlag(c.args, c.name), c.found);
    }
}

// Unlike the flag form, the name only has to begin the argument. The rest, after one optional ':',
// is the value, so "-switcha:2:b" gives "a:2:b" and "-switch::a" gives ":a". A bare "-switch"
// takes the next argument unless it begins with '-', and it takes that argument even when it is
// empty. The first matching argument wins, and args[0] is never read.
TEST(CmdLineSwitch, ValueForm)
{
    struct Case { TCmdLineArgs args; std::string_view name; bool found; std::string_view value; };
    const Case cases[] = {
        {{"prog"}, "switch", false, "unchanged"},
        {{"prog", "-verbose"}, "switch", false, "unchanged"},
        {{"prog", "--switch:a:2:b"}, "switch", false, "unchanged"},
        {{"prog", "/switch:a:2:b"}, "switch", false, "unchanged"},
        {{"prog", "switch:a:2:b"}, "switch", false, "unchanged"},
        {{"-switch:a:2:b"}, "switch", false, "unchanged"},
        {{"prog", "-switch:a:2:b"}, "switch", true, "a:2:b"},
        {{"prog", "-SWITCH:a:2:b"}, "switch", true, "a:2:b"},
        {{"prog", "-switcha:2:b"}, "switch", true, "a:2:b"},
        {{"prog", "-switch::a"}, "switch", true, ":a"},
        {{"prog", "-switch:"}, "switch", true, ""},
        {{"prog", "-switch", "a:2:b"}, "switch", true, "a:2:b"},
        {{"prog", "-Switch", "a:2:b", "-verbose"}, "switch", true, "a:2:b"},
        {{"prog", "-switch"}, "switch", true, ""},
        {{"prog", "-switch", "-verbose"}, "switch", true, ""},
        {{"prog", "-switch", ""}, "switch", true, ""},
        {{"prog", "-switch", "", "a:2:b"}, "switch", true, ""},
        {{"prog", "-switch:a:1:x", "-switch:b:2:y"}, "switch", true, "a:1:x"},
        {{"prog", "-switch", "-switch:b:2:y"}, "switch", true, ""},
        {{"prog", "", "-switch:a:1:x"}, "switch", true, "a:1:x"},
        {{"prog", "-scannet:10.0.0.1-10.0.0.9"}, "scannet", true, "10.0.0.1-10.0.0.9"},
        {{"prog", "-scannet", "10.0.0.1-10.0.0.9"}, "scannet", true, "10.0.0.1-10.0.0.9"},
        {{"prog", "-column", " Port ID , VLAN"}, "column", true, " Port ID , VLAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + std::string(c.name));
        // The seed shows that a lookup that finds nothing leaves the value untouched, while a
        // match writes it, even with "".
        std::string value = "unchanged";
        EXPECT_EQ(FindCmdLineValue(c.args, c.name, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

// MakeCmdLineArgs copies argc entries, keeping the program path and any empty strings. An argc of
// 0 gives an empty list.
TEST(CmdLineSwitch, MakeArgsKeepsProgramPath)
{
    // The trailing nullptr is not counted, since argc is passed as 3.
    const char* argv[] = {"/usr/bin/VantoqCon", "-switch", "", nullptr};
    const TCmdLineArgs args = MakeCmdLineArgs(3, argv);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "/usr/bin/VantoqCon");
    EXPECT_EQ(args[2], "");
    EXPECT_TRUE(MakeCmdLineArgs(0, argv).empty());
}
