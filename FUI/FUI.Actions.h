#pragma once
// Actions with an update handler that decides their enabled state. Windows
// call UpdateActions after every change that can change a state (run state,
// selection, text, expanders); Execute re-evaluates the one action and runs it
// only when it is enabled, as actions executed from code must. Push buttons
// bound to an action take its text and follow its enabled state.

#include <QAction>

#include <functional>

class QAbstractButton;

class TAction : public QAction
{
    Q_OBJECT
public:
    TAction(const QString& text, QObject* parent);

    // Sets the enabled state of the action handed in; unset means always enabled.
    std::function<void(TAction& sender)> OnUpdate;
    // Runs inside the exception guard.
    std::function<void(TAction& sender)> OnExecute;

    void Update();
    // Update, then run OnExecute when enabled; true when it ran.
    bool Execute();
};

// Update every TAction owned (directly or deeper) by owner.
void UpdateActions(QObject* owner);

// The button shows the action's text, is enabled exactly when the action is,
// and a click executes the action.
void BindButton(QAbstractButton* button, TAction* action);
