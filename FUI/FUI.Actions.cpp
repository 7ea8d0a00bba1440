/*
 * Makes actions run their handlers only after a fresh Update. Every trigger, whether from a menu,
 * a shortcut or a bound button's click, goes through Execute.
 */
#include "FUI.Actions.h"

#include "FUI.Application.h"

#include <QAbstractButton>

TAction::TAction(const QString& text, QObject* parent) : QAction(text, parent)
{
    // Menus and shortcuts trigger too: they also run only after a fresh update.
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

void TAction::Update()
{
    if (OnUpdate)
        OnUpdate(*this);
}

bool TAction::Execute()
{
    // If Update throws, the error box is shown and the action does not run, even when it was
    // enabled before.
    if (!GuardUI([this] { Update(); }))
        return false;
    if (!isEnabled())
        return false;
    if (OnExecute)
        GuardUI([this] { OnExecute(*this); });
    // True means the action was enabled, even when OnExecute then threw.
    return true;
}

void UpdateActions(QObject* owner)
{
    for (TAction* action : owner->findChildren<TAction*>())
        GuardUI([action] { action->Update(); });
}

namespace {

void Follow(QAbstractButton* button, const QAction* action)
{
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    // A tooltip that only repeats the button's text is dropped.
    button->setToolTip(action->toolTip() == action->text() ? QString() : action->toolTip());
}

} // namespace

void BindButton(QAbstractButton* button, TAction* action)
{
    Follow(button, action);
    QObject::connect(action, &QAction::changed, button, [button, action] { Follow(button, action); });
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->Execute(); });
}
