/*
 * Tests the shared OK and Cancel behaviour of TfmBaseDialogWithButtons through a small subclass
 * whose ValidateInput counts its calls and throws three kinds of error. The first test drives a
 * modal exec through WhenModal and presses OK or Return four times. After each press it records
 * whether the dialog is still shown and which widget has focus; only the last, valid press
 * accepts. The second test checks that Cancel and Escape reject without ever calling ValidateInput
 * or showing a message.
 */
#include "FUI.BaseDialogWithButtons.h"

#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace FuiTest;

namespace {

// A dialog with one required field and one that must be a number.
class TTestDialog : public TfmBaseDialogWithButtons
{
public:
    // Both edits and their layout are parented to Client from the base class.
    TTestDialog() : TfmBaseDialogWithButtons(nullptr), edHostName(new QLineEdit(Client)), edPort(new QLineEdit(Client))
    {
        auto* layout = new QVBoxLayout(Client);
        layout->addWidget(edHostName);
        layout->addWidget(edPort);
    }

    void ValidateInput() override
    {
        // Counted first, so calls that end in an exception are counted too.
        ++Validations;
        // Text of only spaces fails this check, as the first press below shows.
        CheckIfEmpty(edHostName, "Host name");
        bool ok = false;
        // toInt reports failure through ok, so text such as x leads to an EInputError. The
        // expected message list shows the base adding the Incorrect input prefix to its text.
        edPort->text().toInt(&ok);
        if (!ok)
            throw EInputError("port is not a number");
        // A plain Exception for a number that does parse, showing that other exception types are
        // reported by their text alone.
        if (edPort->text() == "13")
            throw Exception("unlucky");
    }

    QLineEdit* edHostName;
    QLineEdit* edPort;
    int Validations = 0;
};

} // namespace

TEST(BaseDialogWithButtons, OkValidatesAndRejectionsKeepTheDialogOpen)
{
    // Collects the messages shown while it lives, so the expected texts can be compared
    // afterwards.
    TMessageLog messages;
    TTestDialog dialog;
    dialog.edHostName->setText("   ");
    dialog.edPort->setText("x");
    std::vector<bool> visibleAfter;
    std::vector<QString> focusedAfter;
    // The callback runs once the modal loop is up, so every press happens inside exec.
    WhenModal<TfmBaseDialogWithButtons>([&](TfmBaseDialogWithButtons& base) {
        auto& d = static_cast<TTestDialog&>(base);
        const auto press = [&](auto how) {
            how();
            visibleAfter.push_back(d.isVisible());
            focusedAfter.push_back(d.focusWidget() ? d.focusWidget()->objectName() : "");
        };
        d.edHostName->setObjectName("edHostName");
        // Focus starts on the port edit, so the first recorded focus shows that the failed empty
        // check moves focus to the host name.
        d.edPort->setFocus();
        press([&] { d.btOK->click(); });                                // blank host name
        d.edHostName->setText("sw1");
        // Return in a line edit takes the same path as OK and counts as the second validation.
        press([&] { SendKey(d.edPort, Qt::Key_Return); });              // Return runs the same check
        d.edPort->setText("13");
        press([&] { d.btOK->click(); });                                // another exception: its text
        d.edPort->setText("161");
        // The only press that passes, so the dialog hides and exec returns Accepted.
        press([&] { d.btOK->click(); });
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Four presses give four validations: a rejected press neither skips nor repeats the check.
    EXPECT_EQ(dialog.Validations, 4);
    EXPECT_EQ(visibleAfter, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(focusedAfter.at(0), "edHostName");
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Please enter a value for Host name",
                                                          "Incorrect input: port is not a number", "unlucky"}));
    for (const auto& entry : messages.Entries)
        EXPECT_EQ(entry.Type, TMsgDlgType::mtError);
    // Everything as the user left it.
    EXPECT_EQ(dialog.edHostName->text(), "sw1");
    EXPECT_EQ(dialog.edPort->text(), "161");
}

TEST(BaseDialogWithButtons, CancelAndEscapeSkipValidation)
{
    TMessageLog messages;
    // Cancel button and Escape key, each on its own fresh dialog with the host left empty, so
    // validation would fail if it ran.
    const std::vector<std::pair<const char*, std::function<void(TTestDialog&)>>> ways = {
        {"Cancel", [](TTestDialog& d) { d.btCancel->click(); }},
        {"Escape", [](TTestDialog& d) { SendKey(d.edHostName, Qt::Key_Escape); }},
    };
    for (const auto& [name, how] : ways) {
        SCOPED_TRACE(name);
        TTestDialog dialog;
        WhenModal<TfmBaseDialogWithButtons>([&](TfmBaseDialogWithButtons& d) { how(static_cast<TTestDialog&>(d)); });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(dialog.Validations, 0);
    }
    // Checked once after both runs: neither path shows any message.
    EXPECT_TRUE(messages.Entries.empty());
}
