#pragma once
// The about box: product name, version, the links to the maker's web site and
// support page. Shown without waiting; it deletes itself when closed.

#include "FUI.BaseDialog.h"

#include <QLabel>
#include <QPixmap>

class QPushButton;

// A label that reads as a link and acts on a click, or on Return or Space when it
// has the focus. Its text is plain.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class TfmAbout : public TfmBaseDialog
{
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* owner);

    QLabel* imLogo;
    QLabel* lbProductName;
    QLabel* lbVersion;
    TLinkLabel* lbWebSite;
    TLinkLabel* lbContact;
    QPushButton* btOk;

    void lbWebSiteClick();
    void lbContactClick();
    void btOkClick();

    // The maker's home page and support page, on the web host chosen at build time.
    static QString WebSiteAddress();
    static QString ContactAddress();
    // "Version 1.2.3 64-bit": the build's version and pointer width.
    static QString VersionText();
};

// The product logo, drawn at side x side pixels for the given device pixel ratio.
QPixmap DrawProductLogo(int side, qreal devicePixelRatio = 1.0);
