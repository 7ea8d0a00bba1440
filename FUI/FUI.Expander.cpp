/*
 * A collapsible panel whose header is a checkable tool button above a content widget. Clicking the
 * header, or calling SetExpanded, keeps the button's checked state, its arrow and the content's
 * visibility in step. The panel starts expanded.
 */
#include "FUI.Expander.h"

#include <QToolButton>
#include <QVBoxLayout>

TExpander::TExpander(const QString& text, QWidget* parent)
    : QWidget(parent), FHeader(new QToolButton(this)), FContent(new QWidget(this))
{
    FHeader->setText(text);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setAutoRaise(true);
    FHeader->setCheckable(true);
    // Starts checked to match FExpanded's initial true value, so the first click collapses the
    // panel.
    FHeader->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(FContent);
    // A Maximum vertical policy keeps the panel from growing past its hint when collapsed content
    // would otherwise leave empty space.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // clicked fires only on user interaction, not on setChecked, so SetExpanded's own setChecked
    // call does not loop back here.
    connect(FHeader, &QToolButton::clicked, this, [this](bool checked) { SetExpanded(checked); });
}

void TExpander::SetContentHeight(int height)
{
    // Any height of 0 or less undoes an earlier fixed height by restoring the full
    // minimum-to-maximum range.
    if (height > 0)
        FContent->setFixedHeight(height);
    else {
        FContent->setMinimumHeight(0);
        FContent->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void TExpander::SetExpanded(bool value)
{
    // Set before the early return so the button reflects value even when the state is unchanged.
    FHeader->setChecked(value);
    if (value == FExpanded)
        return;
    FExpanded = value;
    FHeader->setArrowType(value ? Qt::DownArrow : Qt::RightArrow);
    FContent->setVisible(value);
    emit ExpandedChanged(value);
}

QString TExpander::Text() const { return FHeader->text(); }
