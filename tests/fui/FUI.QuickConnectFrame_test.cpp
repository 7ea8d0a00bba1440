/*
 * Tests the quick-connect frame: its host-name caption is set only once, and Escape or
 * Return/Enter in either edit raises OnCancel or OnReturn with the frame as sender while the edit
 * still handles the key. SetEnabled toggles the edits and label and hides the discovery button.
 * Triggering that button runs the Discovery seam in single-selection mode and copies the first
 * device's host and community only when it returns true.
 */
#include "FUI.QuickConnectFrame.h"

#include "Common.MainData.h"
#include "QtTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace FuiTest;

TEST(QuickConnect, CaptionIsFilledInOnce)
{
    TfmQuickConnect frame;
    frame.SetCaption("Switch");
    // The caption gets " host name" appended.
    EXPECT_EQ(frame.lbHostName->text(), "Switch host name");
    frame.SetCaption("Router");
    // A second SetCaption call is ignored.
    EXPECT_EQ(frame.lbHostName->text(), "Switch host name");
}

TEST(QuickConnect, EscapeAndReturnRaiseTheEventsAndGoOn)
{
    TfmQuickConnect frame;
    // The frame is shown so that key events reach the edits and the button's visibility can be
    // checked.
    frame.show();
    QSignalSpy returnPressed(frame.edCommunity, &QLineEdit::returnPressed);
    // Nothing assigned: the keys do nothing of the frame's own.
    SendKey(frame.edHostName, Qt::Key_Escape);
    SendKey(frame.edCommunity, Qt::Key_Return);
    // With no handlers assigned, the edit still emits its own returnPressed.
    EXPECT_EQ(returnPressed.count(), 1);

    std::vector<std::pair<std::string, QObject*>> raised;
    frame.OnCancel = [&](QObject* sender) { raised.emplace_back("cancel", sender); };
    frame.OnReturn = [&](QObject* sender) { raised.emplace_back("return", sender); };
    SendKey(frame.edHostName, Qt::Key_Escape);
    SendKey(frame.edCommunity, Qt::Key_Escape);
    SendKey(frame.edHostName, Qt::Key_Return);
    SendKey(frame.edCommunity, Qt::Key_Enter);
    SendKey(frame.edCommunity, Qt::Key_A);
    using TRaised = std::vector<std::pair<std::string, QObject*>>;
    // Escape from either edit counts as cancel and Return or keypad Enter as return; other keys
    // raise nothing, and the sender is the frame, not the edit.
    EXPECT_EQ(raised, (TRaised{{"cancel", &frame}, {"cancel", &frame}, {"return", &frame}, {"return", &frame}}));
    // The spy watches only edCommunity: one press from before the handlers plus the Enter key.
    EXPECT_EQ(returnPressed.count(), 2);   // the edit still saw its keys
}

TEST(QuickConnect, DisabledFramesHideTheDiscoveryButton)
{
    TfmQuickConnect frame;
    frame.show();
    frame.SetEnabled(false);
    EXPECT_FALSE(frame.edHostName->isEnabled());
    EXPECT_FALSE(frame.edCommunity->isEnabled());
    EXPECT_FALSE(frame.lbHostName->isEnabled());
    // Disabling hides the discovery button instead of just disabling it.
    EXPECT_FALSE(frame.imButton->isVisible());
    frame.SetEnabled(true);
    EXPECT_TRUE(frame.edHostName->isEnabled());
    EXPECT_TRUE(frame.imButton->isVisible());
}

TEST(QuickConnect, DiscoveryFillsHostAndCommunityOfTheChosenDevice)
{
    // The Discovery seam is replaced below, and this object is held for the whole test.
    TSeamsOverride restore;
    struct Case { bool ok; int entries; const char* host; const char* community; };
    const Case cases[] = {
        {true, 2, "10.0.0.2", "first"},
        {false, 1, "old", "oldcomm"},
        {true, 0, "old", "oldcomm"},   // OK without a device changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        bool single = false;
        Seams().Discovery = [&](bool singleSelection, TDiscoveryList& list, QWidget*) {
            single = singleSelection;
            for (int i = 0; i < c.entries; ++i) {
                auto auth = std::make_unique<TSNMPAuthInfo>();
                auth->HostName = i == 0 ? "10.0.0.2" : "10.0.0.3";
                auth->Community = i == 0 ? "first" : "second";
                auth->Version = snmpV2c;
                list.Add("sim-stack48 Simulated switch", std::move(auth));
            }
            // Returning false discards the listed device, so host and community keep their old
            // values.
            return c.ok;
        };
        TfmQuickConnect frame;
        frame.SetHostName("old");
        frame.SetCommunity("oldcomm");
        frame.imButton->trigger();
        EXPECT_TRUE(single);
        // Of two devices, the first one's host and community are used.
        EXPECT_EQ(frame.GetHostName(), c.host);
        EXPECT_EQ(frame.GetCommunity(), c.community);
    }
}
