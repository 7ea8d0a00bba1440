/*
 * Compact host-name and community editor for a run without a stored device. The constructor places
 * both edits in a two-column grid, adds a drawn or themed search action at the end of the host
 * edit, and installs the widget as an event filter on both edits. That filter turns Escape and
 * Return into calls to OnCancel and OnReturn. The action runs discovery through Seams and copies
 * the first found device into the edits. The accessors convert between std::string and the edit
 * texts.
 */
#include "FUI.QuickConnectFrame.h"

#include "Common.MainData.h"
#include "FUI.Application.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"

#include <QAction>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace {

// A magnifier, drawn for the icon themes that have no "edit-find".
QIcon FindIcon(const QWidget* widget)
{
    QIcon icon;
    // Two pixmaps, 16 and 32 pixels, so the icon has a drawn image at either size; unit scales the
    // 16-pixel design, for example 2 at 32 pixels.
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        // Drawn in the widget's text colour as it is when the frame is built.
        painter.setPen(QPen(widget->palette().color(QPalette::Text), 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QRectF(2 * unit, 2 * unit, 8 * unit, 8 * unit));
        painter.drawLine(QPointF(9.2 * unit, 9.2 * unit), QPointF(14 * unit, 14 * unit));
        icon.addPixmap(pixmap);
    }
    // The themed icon wins when the theme has one; the drawn magnifier is only the fallback.
    return QIcon::fromTheme(QStringLiteral("edit-find"), icon);
}

} // namespace

TfmQuickConnect::TfmQuickConnect(QWidget* parent)
    : QWidget(parent),
      lbHostName(new QLabel(QStringLiteral("%s host name"), this)),
      edHostName(new QLineEdit(this)),
      lbCommunity(new QLabel(QStringLiteral("Community"), this)),
      edCommunity(new QLineEdit(this))
{
    // The action lives inside the line edit at its trailing end, not as a separate button.
    imButton = edHostName->addAction(FindIcon(this), QLineEdit::TrailingPosition);
    imButton->setObjectName(QStringLiteral("imButton"));
    lbHostName->setBuddy(edHostName);
    lbCommunity->setBuddy(edCommunity);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbHostName, 0, 0);
    layout->addWidget(edHostName, 0, 1);
    layout->addWidget(lbCommunity, 1, 0);
    layout->addWidget(edCommunity, 1, 1);
    layout->setColumnStretch(1, 1);
    // Tab moves from the community field to the host-name field.
    setTabOrder(edCommunity, edHostName);
    // The frame watches key presses in both edits; see eventFilter.
    edHostName->installEventFilter(this);
    edCommunity->installEventFilter(this);
    connect(imButton, &QAction::triggered, this, Guarded([this] { imButtonClick(); }));
}

void TfmQuickConnect::SetCaption(const QString& word)
{
    QString text = lbHostName->text();
    // Only the first "%s" is replaced: "Switch" gives "Switch host name". A second call finds no
    // placeholder and leaves the text unchanged.
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, word);
    lbHostName->setText(text);
}

std::string TfmQuickConnect::GetHostName() const { return FromQ(edHostName->text()); }
void TfmQuickConnect::SetHostName(const std::string& value) { edHostName->setText(ToQ(value)); }
std::string TfmQuickConnect::GetCommunity() const { return FromQ(edCommunity->text()); }
void TfmQuickConnect::SetCommunity(const std::string& value) { edCommunity->setText(ToQ(value)); }

void TfmQuickConnect::SetEnabled(bool value)
{
    setEnabled(value);
    lbHostName->setEnabled(value);
    lbCommunity->setEnabled(value);
    edHostName->setEnabled(value);
    edCommunity->setEnabled(value);
    // Hiding the action when disabled keeps discovery from being started from a disabled frame.
    imButton->setVisible(value);
}

bool TfmQuickConnect::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the two edits are looked at; other events and watched objects pass
    // straight to the base filter.
    if (event->type() == QEvent::KeyPress && (watched == edHostName || watched == edCommunity)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // A callback runs only when it is set; Escape is tested before Return and Enter.
        if (key == Qt::Key_Escape && OnCancel)
            GuardUI([this] { OnCancel(this); });
        else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && OnReturn)
            GuardUI([this] { OnReturn(this); });
    }
    return QWidget::eventFilter(watched, event);   // the key goes on
}

void TfmQuickConnect::imButtonClick()
{
    TDiscoveryList list;
    // Nothing changes when the discovery seam is unset, the dialog is cancelled or it returns no
    // device.
    if (!Seams().Discovery || !Seams().Discovery(true, list, this) || list.Count() == 0)
        return;
    // Single selection was requested, so only the first entry is used.
    const TSNMPAuthInfo& found = list.GetAuthInfo(0);
    SetHostName(found.HostName);
    SetCommunity(found.Community);
}
