/*
 * Checks the SNMP credential frame TfmAuthInfo through its setters and its widgets. The first test
 * runs a table of version, security level and field values through Validate. Each row expects
 * either no exception or an EValueNeeded whose text names the first missing field. The second test
 * loads a full SNMPv3 record with SetAuthInfo, switches the version combo back and forth, and
 * reads the record back with GetAuthInfo. The third test feeds values outside the combo lists and
 * expects EAssertionFailed.
 */
#include "FUI.AuthInfoFrame.h"

#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

TEST(AuthInfoFrame, ValidateAsksForWhatTheVersionAndLevelNeed)
{
    // Every row sets every field, so the rows also show which fields Validate ignores, such as the
    // SNMPv3 fields under v1 or the community under v3.
    struct Case
    {
        const char* name;
        TSNMPVersion version;
        TSNMPSecLevel level;
        const char* host;
        const char* community;
        const char* user;
        const char* authPass;
        const char* encPass;
        const char* missing;   // nullptr: accepted
    };
    // The rows trace the check order. Host comes first, even when the community is also blank.
    // Then comes the community for v1 and v2c, and for v3 the user, then the auth password, then
    // the data password last. Text of only spaces or a tab counts as blank, and a filled community
    // does not stand in for a v3 user name.
    const Case cases[] = {
        {"v1 complete", snmpV1, slNoAuthNoPriv, "sw1", "public", "", "", "", nullptr},
        {"v2c complete", snmpV2c, slAuthPriv, "sw1", "public", "", "", "", nullptr},   // level ignored
        {"blank host first", snmpV2c, slNoAuthNoPriv, "  ", "", "", "", "", "Host name"},
        {"v1 blank community", snmpV1, slNoAuthNoPriv, "sw1", " ", "u", "a", "e", "Community string"},
        {"v3 noAuthNoPriv", snmpV3, slNoAuthNoPriv, "sw1", "", "ops", "", "", nullptr},
        {"v3 without user", snmpV3, slNoAuthNoPriv, "sw1", "public", "", "", "", "User name"},
        {"v3 authNoPriv", snmpV3, slAuthNoPriv, "sw1", "", "ops", "authpass1", "", nullptr},
        {"v3 authNoPriv blank", snmpV3, slAuthNoPriv, "sw1", "", "ops", "\t", "privpass1", "Auth password"},
        {"v3 authPriv", snmpV3, slAuthPriv, "sw1", "", "ops", "authpass1", "privpass1", nullptr},
        {"v3 authPriv no priv", snmpV3, slAuthPriv, "sw1", "", "ops", "authpass1", "", "Ecryption password"},
        {"v3 authPriv no auth", snmpV3, slAuthPriv, "sw1", "", "ops", "", "privpass1", "Auth password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each row, so no page switch or value from an earlier row can affect this
        // one.
        TfmAuthInfo frame;
        frame.SetVersion(c.version);
        frame.SetSecLevel(c.level);
        frame.SetHostName(c.host);
        frame.SetCommunity(c.community);
        frame.SetUserName(c.user);
        frame.SetAuthPass(c.authPass);
        frame.SetDataPass(c.encPass);
        // An accepted row must not throw at all. A rejected row must throw EValueNeeded in
        // particular, because any other exception escapes the catch and fails the test.
        if (!c.missing) {
            EXPECT_NO_THROW(frame.Validate());
            continue;
        }
        try {
            frame.Validate();
            // Reached only when Validate returns normally for a row that has a blank required
            // field.
            ADD_FAILURE() << "accepted";
        } catch (const EValueNeeded& e) {
            EXPECT_STREQ(e.what(), c.missing);
        }
    }
}

TEST(AuthInfoFrame, CredentialsRoundTripAndHiddenPagesKeepTheirTexts)
{
    TfmAuthInfo frame;
    // A fresh frame starts on the community page, the page used by SNMPv1 and v2c.
    EXPECT_EQ(frame.tsPages->currentWidget(), frame.tiCommunity);
    EXPECT_EQ(frame.tsPages->tabText(0), "SNMPv1 && SNMPv2c");   // shows one ampersand
    // Both SNMPv3 passwords are masked, while the community string stays readable.
    EXPECT_EQ(frame.edAuthPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frame.edEncPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frame.edCommString->echoMode(), QLineEdit::Normal);

    TSNMPAuthInfo in;
    in.Version = snmpV3;
    in.Community = "private";
    in.SecLevel = slAuthPriv;
    in.EncType = etSHA1AES;
    in.UserName = "shaaes";
    in.AuthPass = "authpass1";
    in.DataPass = "privpass1";
    in.ContextName = "vlan-10";
    in.HostName = "10.0.0.2";
    in.VLAN = 10;
    // Loading a v3 record switches the pages to the password tab.
    frame.SetAuthInfo(in);
    EXPECT_EQ(frame.tsPages->currentWidget(), frame.tiPassword);

    // The user looks at the other version and comes back: nothing is lost,
    // also not the community that the SNMPv3 page hides.
    frame.cmbSnmpVer->setCurrentIndex(snmpV2c);
    EXPECT_EQ(frame.tsPages->currentWidget(), frame.tiCommunity);
    // The combo index is set straight from the enum value, so this relies on the versions being
    // listed in enum order.
    frame.cmbSnmpVer->setCurrentIndex(snmpV1);
    EXPECT_EQ(frame.tsPages->currentWidget(), frame.tiCommunity);
    TSNMPAuthInfo v1;
    // GetAuthInfo reports the v3 fields even while v1 is selected, so the hidden values still
    // reach the record.
    frame.GetAuthInfo(v1);
    EXPECT_EQ(v1.Version, snmpV1);
    EXPECT_EQ(v1.UserName, "shaaes");
    EXPECT_EQ(v1.DataPass, "privpass1");
    frame.cmbSnmpVer->setCurrentIndex(snmpV3);

    TSNMPAuthInfo out;
    // VLAN is preset to show that GetAuthInfo leaves it as the caller set it, rather than copying
    // back the 10 loaded by SetAuthInfo.
    out.VLAN = 77;
    frame.GetAuthInfo(out);
    EXPECT_EQ(out.VLAN, 77);
    TSNMPAuthInfo expected;
    // The expected record is the input with only VLAN replaced, so every other field must come
    // back unchanged after the version round trip.
    expected.Assign(in);
    expected.VLAN = 77;
    // Bundles the ten fields into one tuple so that a single EXPECT_EQ compares them all at once.
    const auto fields = [](const TSNMPAuthInfo& a) {
        return std::tuple(a.VLAN, a.Version, a.Community, a.SecLevel, a.EncType, a.UserName, a.AuthPass, a.DataPass,
                          a.ContextName, a.HostName);
    };
    EXPECT_EQ(fields(out), fields(expected));
}

TEST(AuthInfoFrame, ValuesOutsideTheListsAreAssertions)
{
    TfmAuthInfo frame;
    // A version or encryption value that the combos do not list throws an assertion.
    EXPECT_THROW(frame.SetVersion(static_cast<TSNMPVersion>(3)), EAssertionFailed);
    EXPECT_THROW(frame.SetEncType(static_cast<TSNMPEncType>(6)), EAssertionFailed);
    // Index -1 leaves the security level combo with no selection, and GetSecLevel treats that as
    // an assertion too.
    frame.cmbSecLevel->setCurrentIndex(-1);
    EXPECT_THROW(frame.GetSecLevel(), EAssertionFailed);
}
