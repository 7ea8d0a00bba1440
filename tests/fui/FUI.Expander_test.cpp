/*
 * Checks that ExpandedChanged fires only on a real change, whether from SetExpanded or a click on
 * the tool button, and that the content's visibility follows the state.
 */
#include "FUI.Expander.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QToolButton>

TEST(TExpander, ChangeSignalForUserAndCodeButNotForNoChange)
{
    TExpander expander("Quick Connect");
    auto* content = new QWidget(expander.Content());
    (void)content;
    // Shown first, because isVisible is false for every child of a hidden window, whatever the
    // expander's state.
    expander.show();
    QSignalSpy spy(&expander, &TExpander::ExpandedChanged);

    expander.SetExpanded(true);   // already expanded
    EXPECT_EQ(spy.count(), 0);
    expander.SetExpanded(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toBool(), false);
    EXPECT_FALSE(expander.Content()->isVisible());

    expander.findChild<QToolButton*>()->click();   // the user opens it
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toBool(), true);
    EXPECT_TRUE(expander.IsExpanded());
    EXPECT_TRUE(expander.Content()->isVisible());
}
