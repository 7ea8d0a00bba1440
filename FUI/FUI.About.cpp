/*
 * Shows the about box: a logo painted in code, the product name, a selectable version line, two
 * link labels and OK. TLinkLabel is a plain-text label that emits clicked on a left-button release
 * inside its own rectangle, or on Return, Enter or Space while it has the focus, and it is
 * underlined only while it has the focus. The dialog builds its widgets in the constructor, sets
 * them out in nested layouts and connects each link through Guarded to ShellExec with an address
 * built at compile time. OK closes the dialog, and because of WA_DeleteOnClose this also deletes
 * it.
 */
#include "FUI.About.h"

#include "Common.Types.h"
#include "FUI.Application.h"
#include "FUI.UIHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef VELTRANE_WEB_HOST
#error "VELTRANE_WEB_HOST comes from the build (FUI/CMakeLists.txt)"
#endif

namespace {

// The link colour goes into the WindowText role of each TLinkLabel's palette, so it replaces the
// style's text colour only for those labels.
const QColor LinkColor(0x00, 0x00, 0x80);   // navy
// The same side is used to draw the pixmap and to fix the label's size, so the logo fills its
// label exactly with no scaling.
constexpr int LogoSide = 96;

void SetUnderline(QLabel* label, bool on)
{
    // font() returns a copy, so the change takes effect only when the copy is set back.
    QFont font = label->font();
    font.setUnderline(on);
    label->setFont(font);
}

} // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // StrongFocus lets both Tab and a click give the label the focus, which keyPressEvent and the
    // underline need.
    setFocusPolicy(Qt::StrongFocus);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, LinkColor);
    setPalette(colours);
    // With a Maximum horizontal policy the label never grows past its text, so the clickable
    // rectangle ends where the text ends rather than at the layout's edge.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the rectangle, after the user dragged away, is not a click and goes to
    // QLabel like any other button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event)
{
    // Return, the keypad Enter and Space act as a click; every other key goes on to QLabel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

// The focus shows as the underline, the way a browser marks a focused link.
void TLinkLabel::focusInEvent(QFocusEvent* event)
{
    SetUnderline(this, true);
    QLabel::focusInEvent(event);
}

void TLinkLabel::focusOutEvent(QFocusEvent* event)
{
    SetUnderline(this, false);
    QLabel::focusOutEvent(event);
}

QPixmap DrawProductLogo(int side, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels and then tagged with the ratio, so it paints at side
    // logical pixels; side 96 at ratio 2 gives a 192 x 192 pixmap shown as 96 x 96.
    QPixmap logo(QSize(side, side) * devicePixelRatio);
    logo.setDevicePixelRatio(devicePixelRatio);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on the 96 grid; side 48 gives s = 0.5, and the tile from 2 to 94
    // lands at 1 to 47.
    const qreal s = side / 96.0;   // drawn on a 96 x 96 grid
    p.scale(s, s);

    // A tile from teal to navy.
    QLinearGradient tile(0, 0, 96, 96);
    tile.setColorAt(0, QColor(0x0F, 0x8B, 0x8D));
    tile.setColorAt(1, QColor(0x1B, 0x2F, 0x6B));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    // The 2-unit inset keeps the antialiased rounded edges inside the pixmap.
    p.drawRoundedRect(QRectF(2, 2, 92, 92), 18, 18);

    // The switch: a white front panel with a row of ports.
    p.setBrush(QColor(0xF4, 0xF7, 0xFA));
    p.drawRoundedRect(QRectF(12, 18, 72, 24), 5, 5);
    p.setBrush(QColor(0x1B, 0x2F, 0x6B));
    constexpr int Ports = 5;
    // Ports start at x = 18 + 13i, that is 18, 31, 44, 57 and 70; each is 8 wide, so the last ends
    // at 78, inside the panel that spans 12 to 84.
    for (int i = 0; i < Ports; ++i)
        p.drawRoundedRect(QRectF(18 + i * 13, 26, 8, 9), 1.5, 1.5);

    // Cables from three ports down to their clients; one client is the one asked for.
    const qreal portX[] = {22, 48, 74};
    // Cables start at y 42, the bottom of the panel (18 + 24), and end at y 70, just inside the
    // client circles, which are centred at 76 with radius 7.
    const qreal clientX[] = {20, 48, 76};
    QPen cable(QColor(0xF4, 0xF7, 0xFA), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setBrush(Qt::NoBrush);
    p.setPen(cable);
    for (int i = 0; i < 3; ++i) {
        QPainterPath path(QPointF(portX[i], 42));
        path.cubicTo(QPointF(portX[i], 56), QPointF(clientX[i], 58), QPointF(clientX[i], 70));
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 1 ? QColor(0xFF, 0xB3, 0x2E) : QColor(0xF4, 0xF7, 0xFA));
        p.drawEllipse(QPointF(clientX[i], 76), 7, 7);
    }
    return logo;
}

TfmAbout::TfmAbout(QWidget* owner)
    : TfmBaseDialog(owner),
      imLogo(new QLabel(this)),
      lbProductName(new QLabel(this)),
      lbVersion(new QLabel(this)),
      lbWebSite(new TLinkLabel(QStringLiteral("Web-site"), this)),
      lbContact(new TLinkLabel(QStringLiteral("Contact us"), this)),
      btOk(new QPushButton(QStringLiteral("OK"), this))
{
    // The dialog deletes itself once closed, so a caller must not use its pointer after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About"));
    SetClientSize(481, 292);

    // Object names let code and style sheets find these widgets with findChild or by name.
    imLogo->setObjectName(QStringLiteral("imLogo"));
    lbProductName->setObjectName(QStringLiteral("lbProductName"));
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbWebSite->setObjectName(QStringLiteral("lbWebSite"));
    lbContact->setObjectName(QStringLiteral("lbContact"));
    btOk->setObjectName(QStringLiteral("btOk"));

    // The ratio is read once, here, and the pixmap is not redrawn afterwards.
    imLogo->setPixmap(DrawProductLogo(LogoSide, devicePixelRatioF()));
    imLogo->setFixedSize(LogoSide, LogoSide);
    imLogo->setAccessibleName(QStringLiteral("Veltrane logo"));
    for (QLabel* label : {lbProductName, lbVersion})
        label->setTextFormat(Qt::PlainText);
    QFont nameFont = lbProductName->font();
    nameFont.setPointSize(20);
    lbProductName->setFont(nameFont);
    // The version line can be selected with the mouse, so it can be copied.
    lbVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btOk->setDefault(true);

    lbProductName->setText(QStringLiteral("Tervane Veltrane"));
    lbVersion->setText(VersionText());

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(lbProductName);
    text->addWidget(lbVersion);
    text->addSpacing(18);
    text->addWidget(lbWebSite);
    text->addWidget(lbContact);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(24);
    top->addWidget(imLogo, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOk);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 16, 16);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // Tab goes from OK to the web-site link and then to the contact link.
    setTabOrder(btOk, lbWebSite);
    setTabOrder(lbWebSite, lbContact);
    // Guarded shows the error box if ShellExec throws, so the exception never reaches Qt's event
    // loop.
    connect(lbWebSite, &TLinkLabel::clicked, this, Guarded([this] { lbWebSiteClick(); }));
    connect(lbContact, &TLinkLabel::clicked, this, Guarded([this] { lbContactClick(); }));
    connect(btOk, &QPushButton::clicked, this, Guarded([this] { btOkClick(); }));
}

// The macro has to be a string literal, because it is joined to "/" at compile time; the #error
// above stops the build when it is not defined.
QString TfmAbout::WebSiteAddress() { return QStringLiteral(VELTRANE_WEB_HOST "/"); }

QString TfmAbout::ContactAddress() { return QStringLiteral(VELTRANE_WEB_HOST "/support/"); }

QString TfmAbout::VersionText()
{
    // The pointer width in bits comes from sizeof(void*): 8 bytes gives "64-bit", 4 bytes gives
    // "32-bit".
    return QStringLiteral("Version ") + ToQ(GetVersionInfo()) + QStringLiteral(" ") +
           QString::number(sizeof(void*) * 8) + QStringLiteral("-bit");
}

void TfmAbout::lbWebSiteClick() { ShellExec(WebSiteAddress()); }

void TfmAbout::lbContactClick() { ShellExec(ContactAddress()); }

// close() also deletes the dialog, because WA_DeleteOnClose is set.
void TfmAbout::btOkClick() { close(); }
