/*
 * Checks TAction. Execute and trigger first rerun OnUpdate, then run OnExecute only if the fresh
 * state is enabled. UpdateActions on a widget reaches actions owned by its descendants, and a
 * bound button follows their enabled state and text.
 */
#include "FUI.Actions.h"

#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

#include <QMenu>
#include <QPushButton>

using namespace FuiTest;

TEST(TAction, ExecuteReevaluatesAndRunsOnlyWhenEnabled)
{
    QObject owner;
    bool ready = false;
    int runs = 0;
    auto* action = new TAction("Go", &owner);
    action->OnUpdate = [&](TAction& sender) { sender.setEnabled(ready); };
    action->OnExecute = [&](TAction&) { ++runs; };

    // The stale state says enabled; the fresh one says no.
    action->setEnabled(true);
    EXPECT_FALSE(action->Execute());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(action->isEnabled());

    // And the other way round: stale disabled, fresh enabled.
    ready = true;
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(runs, 1);

    // A menu or shortcut trigger runs through the same check.
    ready = false;
    action->trigger();
    EXPECT_EQ(runs, 1);
}

TEST(TAction, UpdateActionsReachesNestedOwnersAndButtonsFollow)
{
    TMessageLog messages;
    QWidget form;
    QObject* list = new QObject(&form);
    bool selected = false;
    auto* edit = new TAction("Edit...", list);
    edit->OnUpdate = [&](TAction& sender) { sender.setEnabled(selected); };
    int edits = 0;
    // The throw tests the button's click path: the exception's text ends up in the message log
    // rather than escaping click.
    edit->OnExecute = [&](TAction&) {
        ++edits;
        throw Exception("editor failed");
    };
    auto* btEdit = new QPushButton(&form);
    BindButton(btEdit, edit);
    EXPECT_EQ(btEdit->text(), "Edit...");

    // The action's owner is a plain QObject child of the form, so UpdateActions must search below
    // the form's direct children.
    UpdateActions(&form);
    EXPECT_FALSE(btEdit->isEnabled());
    selected = true;
    UpdateActions(&form);
    EXPECT_TRUE(btEdit->isEnabled());
    btEdit->click();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"editor failed"});
    edit->setText("Change...");
    EXPECT_EQ(btEdit->text(), "Change...");
}
