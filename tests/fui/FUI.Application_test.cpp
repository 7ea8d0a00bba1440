#include "FUI.Application.h"

#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"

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
