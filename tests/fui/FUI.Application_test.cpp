#include "FUI.Application.h"

#include "Common.HWDB.h"
#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

#include <QLocale>
#include <QPushButton>

using namespace FuiTest;

TEST(GuardUI, ErrorBoxForExceptionsNothingForAborts)
{
    TMessageLog messages;
    EXPECT_TRUE(GuardUI([] {}));
    EXPECT_FALSE(GuardUI([] { throw EConvertError("'x' is not a valid IP address"); }));
    EXPECT_FALSE(GuardUI([] { throw std::runtime_error("plain"); }));
    EXPECT_FALSE(GuardUI([] { throw 42; }));
    EXPECT_FALSE(GuardUI([] { throw EAbort("silent"); }));
    EXPECT_FALSE(GuardUI([] { throw EValueNeeded("Host name"); }));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"'x' is not a valid IP address", "plain", "Unknown error"}));
}

TEST(GuardUI, GuardedSlotsTakeTheSignalsArgumentsOrNone)
{
    TMessageLog messages;
    QPushButton button;
    button.setCheckable(true);
    bool seen = false;
    int calls = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&](bool checked) { seen = checked; }));
    QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&] {
        ++calls;
        throw Exception("from a slot");
    }));
    button.click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"from a slot"});
}

namespace {

class TThrowingWidget : public QWidget
{
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw Exception("escaped a handler");
        return QWidget::event(e);
    }
};

} // namespace

TEST(TApplicationNotify, CatchesWhatAHandlerLetThrough)
{
    TMessageLog messages;
    TThrowingWidget widget;
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&widget, QEvent::User);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"escaped a handler"});
}

TEST(UseLocaleShortTime, TodaysSightingsTakeTheLocalesShortTime)
{
    const QLocale saved;
    const TDateTime afternoon = TDateTime::Encode(2026, 12, 14, 15, 7, 42);
    struct Case { QLocale::Language language; QLocale::Territory territory; const char* shown; };
    const Case cases[] = {
        {QLocale::German, QLocale::Germany, "15:07"},
        {QLocale::English, QLocale::UnitedStates, "3:07"},   // then the afternoon mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QLocale::setDefault(QLocale(c.language, c.territory));
        UseLocaleShortTime();
        ASSERT_TRUE(HWDBClock().ShortTime);
        const std::string shown = HWDBClock().ShortTime(afternoon);
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
        EXPECT_EQ(shown.find("42"), std::string::npos) << "no seconds in the short format: " << shown;
    }
    // A locale changed afterwards does not reach the history: the format was taken.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_NE(HWDBClock().ShortTime(afternoon), "15:07");
    QLocale::setDefault(saved);
    HWDBClock().ShortTime = nullptr;
}
