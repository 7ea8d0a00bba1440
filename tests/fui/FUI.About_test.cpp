/*
 * Checks the about box: its fixed texts and logo, and that its two link labels open pages through
 * the replaceable StartDetached seam. It also checks that the ShowAbout seam opens the box without
 * blocking, as a child of the owner, and that the box deletes itself once closed by OK or Escape.
 */
#include "FUI.About.h"

#include "QtTestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <vector>

using namespace FuiTest;

namespace {

// The about box the seam opened for owner, if any.
TfmAbout* AboutOf(QWidget& owner) { return owner.findChild<TfmAbout*>(); }

void DeliverDeletes()
{
    // Closing with WA_DeleteOnClose posts a DeferredDelete event. Sending those events here
    // deletes the box, so the QPointer in the test turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(About, ShowsTheProductAndTheBuildsVersionAndWidth)
{
    TfmAbout about(nullptr);
    // Deleting on close is switched off because this box lives on the stack and its destructor
    // runs at scope end.
    about.setAttribute(Qt::WA_DeleteOnClose, false);   // on the stack here
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.lbProductName->text(), "Tervane Veltrane");
    EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+ 64-bit$").match(about.lbVersion->text()).hasMatch())
        << about.lbVersion->text().toStdString();
    EXPECT_EQ(about.lbWebSite->text(), "Web-site");
    EXPECT_EQ(about.lbContact->text(), "Contact us");
    EXPECT_FALSE(about.imLogo->pixmap().isNull());
}

TEST(About, LinksOpenTheMakersPagesThroughTheOpener)
{
    // Constructed before the seam is replaced, so it outlives both the replacement and the about
    // box.
    TSeamsOverride restore;
    std::vector<QStringList> opened;
    Seams().StartDetached = [&](const QString& program, const QStringList& arguments) {
        opened.push_back(QStringList{program} + arguments);
        return true;
    };
    TfmAbout about(nullptr);
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    about.show();
    QTest::mouseClick(about.lbWebSite, Qt::LeftButton);
    about.lbContact->setFocus();
    // Return on the focused label must open its page just as a click does, and the box stays open
    // after both.
    QTest::keyClick(about.lbContact, Qt::Key_Return);

    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], (QStringList{"xdg-open", TfmAbout::WebSiteAddress()}));
    EXPECT_EQ(opened[1], (QStringList{"xdg-open", TfmAbout::ContactAddress()}));
    EXPECT_TRUE(TfmAbout::WebSiteAddress().startsWith("https://"));
    EXPECT_TRUE(TfmAbout::WebSiteAddress().endsWith("/"));
    EXPECT_EQ(TfmAbout::ContactAddress(), TfmAbout::WebSiteAddress() + "support/");
    EXPECT_TRUE(about.isVisible());
}

TEST(About, OpensWithoutWaitingAndDeletesItselfWhenClosed)
{
    struct Case
    {
        const char* Name;
        void (*Close)(TfmAbout&);
    };
    const Case cases[] = {
        {"OK", [](TfmAbout& about) { about.btOk->click(); }},
        {"Escape", [](TfmAbout& about) { QTest::keyClick(&about, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget owner;
        owner.show();
        Seams().ShowAbout(&owner);   // returns at once
        QPointer<TfmAbout> about = AboutOf(owner);
        ASSERT_TRUE(about);
        EXPECT_TRUE(about->isVisible());
        EXPECT_FALSE(about->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        c.Close(*about);
        DeliverDeletes();
        EXPECT_TRUE(about.isNull());
    }
}
