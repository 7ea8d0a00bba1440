/*
 * Tests the device editor TfmDeviceEdit: the order in which OK validates its parts, and the
 * connection test that asks the switch and the optional router for their system values. Device
 * access goes through Seams(), whose factories are replaced by TFakeDevice. That fake answers with
 * values built from its host name after a pause, fails with a chosen TSNMPFailure, or waits on a
 * flag. The tests check what reaches the result window through the ShowDeviceInfo seam or the
 * error box, and that no request runs on the UI thread. They also check that during a test the
 * editor keeps running timers but drops typing and close requests.
 */
#include "FUI.DeviceEdit.h"

#include "Common.SNMPInfo.h"
#include "FUI.AuthInfoFrame.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"
#include "QtTestSupport.h"

#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

using namespace FuiTest;

namespace {

// The minimum for a valid switch part and device name; the cases below then break it one field at
// a time.
void FillSwitch(TfmDeviceEdit& editor)
{
    editor.fmSwitchInfo->SetHostName("10.0.0.2");
    editor.fmSwitchInfo->SetCommunity("public");
    editor.edDeviceName->setText("Core");
}

} // namespace

TEST(DeviceEdit, ValidationOrderAndTheOptionalRouter)
{
    struct Case { const char* name; std::function<void(TfmDeviceEdit&)> change; const char* message; };
    // The rows trace the order. The switch frame comes first, even over a blank device name. The
    // router frame is checked only when its host field has any text, and a host of blanks still
    // counts as a router. The device name comes last.
    const Case cases[] = {
        {"switch only", [](TfmDeviceEdit&) {}, nullptr},
        {"no switch host", [](TfmDeviceEdit& e) { e.fmSwitchInfo->SetHostName(""); },
         "Please enter a value for Host name"},
        {"switch before name", [](TfmDeviceEdit& e) { e.fmSwitchInfo->SetCommunity(""); e.edDeviceName->clear(); },
         "Please enter a value for Community string"},
        {"router host of blanks is a router", [](TfmDeviceEdit& e) { e.fmRouterInfo->SetHostName("   "); },
         "Please enter a value for Host name"},
        {"router without community", [](TfmDeviceEdit& e) { e.fmRouterInfo->SetHostName("10.0.0.1"); },
         "Please enter a value for Community string"},
        {"router complete", [](TfmDeviceEdit& e) {
             e.fmRouterInfo->SetHostName("10.0.0.1");
             e.fmRouterInfo->SetCommunity("public");
         }, nullptr},
        {"no device name", [](TfmDeviceEdit& e) { e.edDeviceName->setText(" "); },
         "Please enter a value for Device name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMessageLog messages;
        TfmDeviceEdit editor(nullptr);
        FillSwitch(editor);
        c.change(editor);
        // Calls the OK handler directly. The dialog is never shown, so result() alone tells
        // whether it accepted.
        editor.btOKClick();
        if (c.message)
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(messages.Entries.empty());
        // Accepted exactly when no message was expected.
        EXPECT_EQ(editor.result() == QDialog::Accepted, c.message == nullptr);
    }
}

namespace {

// A device that answers with fixed values after a pause, or not at all.
template <class TBase>
class TFakeDevice : public TBase
{
public:
    // hold: when given, every request waits until it is set (10 s at most).
    TFakeDevice(bool answers, std::atomic<int>& uiThreadCalls, const std::atomic<bool>* hold = nullptr)
        : FAnswers(answers), FUIThreadCalls(uiThreadCalls), FHold(hold)
    {
    }

    // Runs for each requested value. It counts a call made on the UI thread in FUIThreadCalls,
    // which the tests expect to stay zero.
    bool GetSimpleValue(std::string_view oid, TSNMPValue& value) override
    {
        if (IsUIThread())
            ++FUIThreadCalls;
        // Each request takes at least 100 ms, so the editor's busy state lasts long enough for
        // timers to observe it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With a hold flag, polls every 10 ms up to 1000 times, about 10 s, then goes on even if
        // the flag was never set.
        for (int i = 0; FHold && !*FHold && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // LastFailure is set before returning, so a device that does not answer reports Failure.
        // With Failure set to sfNone, the expected text is no system values.
        this->LastFailure = FAnswers ? sfNone : Failure;
        if (!FAnswers)
            return false;
        value.OID = std::string(oid);
        // Only sysUpTime gets a TimeTicks value. Every other OID answers with the host plus the
        // OID, so host sw gives the description sw 1.3.6.1.2.1.1.1.0 expected below.
        if (oid == "1.3.6.1.2.1.1.3.0") {   // sysUpTime
            value.Data = "123456";
            value.Kind = svkTimeTicks;
        } else {
            value.Data = this->AuthInfo.HostName + " " + std::string(oid);
            value.Kind = svkOctetString;
        }
        return true;
    }
    // Tables are never served, so only the simple values take part in the connection test.
    bool GetTableValues(std::string_view, std::span<const std::uint8_t>, TSNMPTable&, const std::atomic<bool>*) override
    {
        return false;
    }

    TSNMPFailure Failure = sfNoAnswer;   // why a request of a device that does not answer failed

private:
    bool FAnswers;
    std::atomic<int>& FUIThreadCalls;
    const std::atomic<bool>* FHold;
};

struct TShown
{
    bool Called = false;
    std::string Switch;   // sysDescr of what was handed over, "-" for none
    std::string Router;
    std::vector<std::string> NoData;   // the lines naming the devices that gave nothing
};

} // namespace

TEST(DeviceEdit, ConnectionTestShowsWhoAnswered)
{
    struct Case
    {
        const char* name;
        const char* switchHost;
        bool switchAnswers;
        const char* routerHost;
        bool routerAnswers;
        // Without an answer from either: the error box, which names each device
        // asked and why it gave nothing.
        const char* error;
        const char* shownSwitch;
        const char* shownRouter;
        // Shown in the window with what did answer.
        std::vector<std::string> noData;
        // Trailing members have defaults, so rows that leave them out expect the plain no answer
        // reason.
        TSNMPFailure switchFailure = sfNoAnswer;
        TSNMPFailure routerFailure = sfNoAnswer;
    };
    // When one device answers, the window opens with a no-data line for the other. When none
    // answers, all the lines go into one error box. An empty host means that device is not asked
    // and gets no line at all; asking nobody gives only the headline.
    const Case cases[] = {
        {"both answer", "sw", true, "gw", true, nullptr, "sw 1.3.6.1.2.1.1.1.0", "gw 1.3.6.1.2.1.1.1.0", {}},
        {"only the switch", "sw", true, "gw", false, nullptr, "sw 1.3.6.1.2.1.1.1.0", "-",
         {"No data from router gw: no answer"}},
        {"only the router: a wrong community gets no answer", "sw", false, "gw", true, nullptr, "-",
         "gw 1.3.6.1.2.1.1.1.0", {"No data from switch sw: no answer"}},
        {"only the switch, no router asked", "sw", true, "", false, nullptr, "sw 1.3.6.1.2.1.1.1.0", "-", {}},
        {"neither", "sw", false, "gw", false,
         "Unable to connect to the device\n"
         "No data from switch sw: no answer\n"
         "No data from router gw: no answer",
         "", "", {}},
        {"a switch that does not resolve, no router", "no-such-switch.invalid", false, "", true,
         "Unable to connect to the device\n"
         "No data from switch no-such-switch.invalid: cannot resolve the host name",
         "", "", {}, sfUnresolved},
        {"the SNMPv3 agent's report", "sw", false, "gw", false,
         "Unable to connect to the device\n"
         "No data from switch sw: the agent reports an unknown user name\n"
         "No data from router gw: the agent reports a wrong digest (authentication password)",
         "", "", {}, sfUnknownUser, sfWrongDigest},
        {"an answer without the system values", "", true, "gw", false,
         "Unable to connect to the device\n"
         "No data from router gw: no system values",
         "", "", {}, sfNoAnswer, sfNone},
        {"no host names: nobody is asked", "", true, "", true, "Unable to connect to the device", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMessageLog messages;
        std::atomic<int> uiThreadCalls{0};
        // The factories are replaced for each row, so each device is built with this row's answer
        // flag and failure.
        Seams().NewBasicDeviceInfo = [&] {
            auto device = std::make_unique<TFakeDevice<TSNMPBasicDeviceInfo>>(c.switchAnswers, uiThreadCalls);
            device->Failure = c.switchFailure;
            return device;
        };
        Seams().NewExtraDeviceInfo = [&] {
            auto device = std::make_unique<TFakeDevice<TSNMPExtraDeviceInfo>>(c.routerAnswers, uiThreadCalls);
            device->Failure = c.routerFailure;
            return device;
        };
        TShown shown;
        Seams().ShowDeviceInfo = [&](QWidget*, const TSNMPBasicDeviceInfo* sw, const TSNMPBasicDeviceInfo* router,
                                     bool withChassis, const QStringList& noData) {
            shown.Called = true;
            // The editor's connection test always passes false here.
            EXPECT_FALSE(withChassis);
            shown.Switch = sw ? sw->Descr.GetAsString() : "-";
            shown.Router = router ? router->Descr.GetAsString() : "-";
            for (const QString& line : noData)
                shown.NoData.push_back(line.toStdString());
        };
        TfmDeviceEdit editor(nullptr);
        editor.fmSwitchInfo->SetHostName(c.switchHost);
        editor.fmRouterInfo->SetHostName(c.routerHost);
        editor.show();
        editor.btTestConnection->click();

        // Zero shows that every device request ran off the UI thread.
        EXPECT_EQ(uiThreadCalls, 0);
        EXPECT_EQ(shown.Called, !c.error);
        if (c.error) {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.error});
        } else {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
            EXPECT_EQ(shown.Switch, c.shownSwitch);
            EXPECT_EQ(shown.Router, c.shownRouter);
            EXPECT_EQ(shown.NoData, c.noData);
        }
        // After each run the editor is still open, and the button's text and enabled state are
        // restored.
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.btTestConnection->text(), "Test Connection");
        EXPECT_TRUE(editor.btTestConnection->isEnabled());
    }
}

TEST(DeviceEdit, WhileTestingTheEditorPaintsButTakesNoInput)
{
    TSeamsOverride restore;
    std::atomic<int> uiThreadCalls{0};
    // The devices answer only after the checks below have run on the UI thread.
    std::atomic<bool> checked{false};
    // Neither device answers and both block on checked, so click() cannot return before the timer
    // callbacks have looked at the editor.
    Seams().NewBasicDeviceInfo = [&] {
        return std::make_unique<TFakeDevice<TSNMPBasicDeviceInfo>>(false, uiThreadCalls, &checked);
    };
    Seams().NewExtraDeviceInfo = [&] {
        return std::make_unique<TFakeDevice<TSNMPExtraDeviceInfo>>(false, uiThreadCalls, &checked);
    };
    TMessageLog messages;
    TfmDeviceEdit editor(nullptr);
    editor.fmSwitchInfo->SetHostName("sw");
    editor.show();

    QString textDuring;
    bool enabledDuring = true;
    QString nameDuring = "unset";
    // Fires inside click(), showing that timers still run while the test is busy.
    QTimer::singleShot(50, &editor, [&] {
        textDuring = editor.btTestConnection->text();
        enabledDuring = editor.btTestConnection->isEnabled();
        // Typing during the test is dropped, not delivered later.
        QCoreApplication::postEvent(editor.edDeviceName,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QTimer::singleShot(20, &editor, [&] {
            nameDuring = editor.edDeviceName->text();
            // Releases the held requests, letting click() return.
            checked = true;
        });
    });
    editor.btTestConnection->click();
    EXPECT_EQ(textDuring, "Testing...");
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(nameDuring, "");
    // Any key event still pending after click() returns would be handled here.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.edDeviceName->text(), "");
    // And input works again afterwards.
    QCoreApplication::postEvent(editor.edDeviceName, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.edDeviceName->text(), "b");
}

// Closing from the title bar during the test is input like Escape: ignored, so the
// edits stay and the result opens over a visible editor. Afterwards it closes.
TEST(DeviceEdit, ACloseWhileTestingIsIgnored)
{
    TSeamsOverride restore;
    std::atomic<int> uiThreadCalls{0};
    std::atomic<bool> closed{false};
    // The switch answers, so the result window opens; both devices wait until the close attempt
    // has been made.
    Seams().NewBasicDeviceInfo = [&] {
        return std::make_unique<TFakeDevice<TSNMPBasicDeviceInfo>>(true, uiThreadCalls, &closed);
    };
    Seams().NewExtraDeviceInfo = [&] {
        return std::make_unique<TFakeDevice<TSNMPExtraDeviceInfo>>(false, uiThreadCalls, &closed);
    };
    TMessageLog messages;
    TfmDeviceEdit editor(nullptr);
    FillSwitch(editor);
    editor.show();
    bool visibleWhenShown = false;
    Seams().ShowDeviceInfo = [&](QWidget* owner, const TSNMPBasicDeviceInfo*, const TSNMPBasicDeviceInfo*, bool,
                                 const QStringList&) {
        // Records that the result window is owned by the editor and opened while the editor is
        // still shown.
        visibleWhenShown = owner == &editor && editor.isVisible();
    };
    bool closeAccepted = true;
    QTimer::singleShot(50, &editor, [&] {
        // close() is tried during the test, and only afterwards are the devices released.
        closeAccepted = editor.close();
        closed = true;
    });
    // A sentinel result, so a reject caused by the close would change it to Rejected.
    editor.setResult(-1);   // neither accepted nor rejected yet
    editor.btTestConnection->click();
    EXPECT_FALSE(closeAccepted);
    EXPECT_TRUE(visibleWhenShown);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.result(), -1);
    // The edits from FillSwitch survive the ignored close.
    EXPECT_EQ(editor.edDeviceName->text(), "Core");
    EXPECT_TRUE(messages.Entries.empty());

    // Once the test is over, the same close is accepted and rejects the dialog.
    EXPECT_TRUE(editor.close());
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Rejected);
}
