/*
 * Checks the application editor: its shortcut field is read-only and disabled, and OK accepts only
 * when both the name and the command line hold more than spaces.
 */
#include "FUI.ApplicationEdit.h"

#include "QtTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using FuiTest::TMessageLog;

TEST(ApplicationEdit, ShortcutIsShownButCannotBeEdited)
{
    TfmApplicationEdit editor(nullptr);
    EXPECT_EQ(editor.windowTitle(), "Add/Edit Application");
    EXPECT_EQ(editor.lbExec->text(), "Command line (use %0 as IP address)");
    EXPECT_TRUE(editor.edShortcut->isReadOnly());
    EXPECT_FALSE(editor.edShortcut->isEnabled());
}

TEST(ApplicationEdit, OKNeedsANameAndACommandLineAndNothingMore)
{
    struct Case { const char* name; const char* exec; const char* message; };
    // Blank or space-only fields are refused with a message naming the field by its label, and the
    // dialog stays open with the typed text kept. Any non-blank command line passes, with or
    // without %0.
    const Case cases[] = {
        {"", "", "Please enter a value for Application name"},
        {"   ", "ping %0", "Please enter a value for Application name"},
        {"Ping", "", "Please enter a value for Command line (use %0 as IP address)"},
        {"Ping", "  ", "Please enter a value for Command line (use %0 as IP address)"},
        {"Ping", "ping -c 4 %0", nullptr},
        {"Inventory", "inventory-tool --all", nullptr},   // no "%0" needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.exec);
        TMessageLog messages;
        TfmApplicationEdit editor(nullptr);
        editor.show();
        editor.edName->setText(c.name);
        editor.edExec->setText(c.exec);
        editor.btOK->click();
        if (c.message) {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(editor.edName->text(), c.name) << "nothing the user typed is lost";
            EXPECT_EQ(editor.edExec->text(), c.exec);
        } else {
            // A passing row shows no message and closes the dialog as accepted.
            EXPECT_TRUE(messages.Entries.empty());
            EXPECT_FALSE(editor.isVisible());
            EXPECT_EQ(editor.result(), QDialog::Accepted);
        }
    }
}
