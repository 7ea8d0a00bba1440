/*
 * Tests the network-scan dialog against a fake interface list: the network combo box and its pair
 * list are built from the interfaces plus an optional /24 around a foreign IPv4 host, and choosing
 * an entry fills the low and high edits. The chosen index is kept in the static LastIndex and
 * preselected by the next dialog. The OK handler validates the edited range and either reports one
 * message or accepts and stores it in Range.
 */
#include "FUI.NetworkScanning.h"

#include "FUI.UIHelpers.h"
#include "FakeIfList.h"
#include "QtTestSupport.h"

#include <QComboBox>
#include <QLineEdit>

using namespace FuiTest;

namespace {

class NetworkScanning : public testing::Test
{
protected:
    void SetUp() override
    {
        // LastIndex outlives each dialog, so it is reset here to stop one test's choice leaking
        // into the next.
        TfmNetworkScanning::LastIndex = 0;
        Seams().NewIfList = [] {
            return std::make_unique<TFakeIfList>(std::vector<TFakeIfList::TAddr>{
                {"eth0", "192.168.1.20", "255.255.255.0"},
                {"wlan0", "172.20.5.1", "255.240.0.0"},
                {"eth0", "192.168.7.1", "0.0.0.0"},   // no network: left out
            });
        };
    }

    static QStringList Entries(const TfmNetworkScanning& dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.cmbNetworks->count(); ++i)
            texts << dialog.cmbNetworks->itemText(i);
        return texts;
    }

    TSeamsOverride FRestore;
};

} // namespace

TEST_F(NetworkScanning, OffersTheLocalNetworksAndAForeignHostsSlash24)
{
    const QStringList local{"192.168.1.0 - 192.168.1.255", "172.16.0.0 - 172.31.255.255"};
    struct Case { const char* host; QStringList extra; };
    // Only a numeric IPv4 host outside every local range adds its /24; names, empty text and IPv6
    // add nothing.
    const Case cases[] = {
        {"10.1.2.3", {"10.1.2.0 - 10.1.2.255"}},
        {"192.168.1.255", {}},   // inside a local network, bounds included
        {"172.16.0.0", {}},
        {"switch.example.net", {}},
        {"", {}},
        {"fe80::1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TfmNetworkScanning dialog(nullptr, c.host);
        EXPECT_EQ(Entries(dialog), local + c.extra);
        // The pair list holds one range per combo entry.
        EXPECT_EQ(dialog.PairList().size(), static_cast<std::size_t>(dialog.cmbNetworks->count()));
        // LastIndex is 0, so the first local network is preselected and fills both edits.
        EXPECT_EQ(dialog.edIPLo->text(), "192.168.1.0");
        EXPECT_EQ(dialog.edIPHi->text(), "192.168.1.255");
    }
}

TEST_F(NetworkScanning, RemembersTheLastChoiceForTheNextDialog)
{
    {
        TfmNetworkScanning dialog(nullptr, "10.1.2.3");
        // Choosing the extra entry fills the edits and records index 2 in LastIndex.
        dialog.cmbNetworks->setCurrentIndex(2);
        EXPECT_EQ(dialog.edIPLo->text(), "10.1.2.0");
        EXPECT_EQ(dialog.edIPHi->text(), "10.1.2.255");
    }
    {
        TfmNetworkScanning dialog(nullptr, "10.1.2.3");
        EXPECT_EQ(dialog.cmbNetworks->currentIndex(), 2);
        EXPECT_EQ(dialog.edIPLo->text(), "10.1.2.0");
    }
    {
        // Without the extra entry the remembered index is beyond the list.
        TfmNetworkScanning dialog(nullptr, "core-switch");
        // A host name adds no entry, so index 2 is past the two entries; nothing is selected and
        // both edits stay empty.
        EXPECT_EQ(dialog.cmbNetworks->currentIndex(), -1);
        EXPECT_EQ(dialog.edIPLo->text(), "");
        EXPECT_EQ(dialog.edIPHi->text(), "");
    }
    // The dialog that could not select index 2 left LastIndex unchanged.
    EXPECT_EQ(TfmNetworkScanning::LastIndex, 2);
}

TEST_F(NetworkScanning, ValidatesTheRange)
{
    struct Case { const char* from; const char* to; const char* error; };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", nullptr},   // one address
        {" 10.0.0.1", "10.0.0.254 ", nullptr},
        {"10.0.0.9", "10.0.0.1", "Incorrect input: Incorrect IP address range"},
        {"0.0.0.0", "10.0.0.1", "Incorrect input: Incorrect IP address range"},
        {"10.0.0.1", "0.0.0.0", "Incorrect input: Incorrect IP address range"},
        {"::1", "::2", "Incorrect input: Incorrect IP address range"},
        {"10.0.0.1", "fe80::1", "Incorrect input: Incorrect IP address range"},
        {"ten", "10.0.0.2", "Incorrect input: Incorrect IP address range"},
        {"10.0.0", "10.0.0.2", "Incorrect input: Incorrect IP address range"},
        {"", "10.0.0.2", "Please enter a value for IPv4 from"},
        {"10.0.0.1", "  ", "Please enter a value for IPv4 to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " / " + c.to);
        TMessageLog messages;
        TfmNetworkScanning dialog(nullptr, "");
        dialog.edIPLo->setText(c.from);
        dialog.edIPHi->setText(c.to);
        // Both edits are set before OK, so validation sees the test's text, not the preselected
        // network.
        dialog.btOKClick();
        if (c.error) {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.error});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(messages.Entries.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // Leading and trailing spaces are trimmed before the addresses are stored.
            EXPECT_EQ(dialog.Range.FLo.GetAsString(), QString(c.from).trimmed().toStdString());
            EXPECT_EQ(dialog.Range.FHi.GetAsString(), QString(c.to).trimmed().toStdString());
        }
    }
}
