/*
 * Checks the add-comment dialog. Each AddCommentFor call offers one named list, the label wording
 * follows the list's kind and count, and the comment field shows the chosen list's text. The
 * static TfmAddComment::LastValueType carries the kind last confirmed with OK into later dialogs.
 */
#include "FUI.AddComment.h"

#include "QtTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace FuiTest;

namespace {

// Fills a list with count values named by their index, so count alone decides between singular and
// plural wording.
TSelectedCommentList MakeList(std::uint8_t valueType, int count, std::string comment = {})
{
    TSelectedCommentList list;
    list.ValueType = valueType;
    list.CommentText = std::move(comment);
    for (int i = 0; i < count; ++i)
        list.Add(std::to_string(i));
    return list;
}

} // namespace

TEST(AddComment, LabelNamesTheSelectedValues)
{
    struct Case { std::uint8_t type; int count; const char* label; };
    const Case cases[] = {
        {TSelectedCommentList::vtPorts, 1, "For port"},
        {TSelectedCommentList::vtPorts, 3, "For ports"},
        {TSelectedCommentList::vtMACAddresses, 1, "For MAC address"},
        {TSelectedCommentList::vtIPAddresses, 2, "For IP addresses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TSelectedCommentList list = MakeList(c.type, c.count, "uplink");
        TfmAddComment dialog(nullptr);
        dialog.AddCommentFor("entry", &list);
        dialog.show();
        EXPECT_EQ(dialog.lbCommentFor->text(), c.label);
        EXPECT_EQ(dialog.edCommentBody->text(), "uplink");
    }
}

TEST(AddComment, TheKindLastConfirmedIsPreselected)
{
    // LastValueType is shared by every dialog and outlives each test, so it is set here before any
    // dialog reads it.
    TfmAddComment::LastValueType = TSelectedCommentList::vtPorts;
    TSelectedCommentList ports = MakeList(TSelectedCommentList::vtPorts, 2, "two ports");
    TSelectedCommentList macs = MakeList(TSelectedCommentList::vtMACAddresses, 1);
    TSelectedCommentList ips = MakeList(TSelectedCommentList::vtIPAddresses, 1, "printer");
    const auto offer = [&](TfmAddComment& dialog, bool withIPs) {
        dialog.AddCommentFor("Ports", &ports);
        dialog.AddCommentFor("MAC addresses", &macs);
        if (withIPs)
            dialog.AddCommentFor("IP addresses", &ips);
        dialog.show();
    };
    {
        TfmAddComment dialog(nullptr);
        offer(dialog, true);
        EXPECT_EQ(dialog.GetSelectedList(), &ports);
        dialog.cmbAddCommentFor->setCurrentIndex(2);
        EXPECT_EQ(dialog.edCommentBody->text(), "printer");
        dialog.edCommentBody->clear();   // an empty comment is accepted
        // OK with an empty comment is still accepted, and it stores this list's kind as
        // LastValueType.
        dialog.btOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetSelectedList(), &ips);
    }
    {
        TfmAddComment dialog(nullptr);
        offer(dialog, true);
        EXPECT_EQ(dialog.GetSelectedList(), &ips);
        EXPECT_EQ(dialog.lbCommentFor->text(), "For IP address");
        dialog.cmbAddCommentFor->setCurrentIndex(1);
        // Rejecting leaves LastValueType at vtIPAddresses, as the final check confirms.
        dialog.reject();   // a cancelled choice is not remembered
    }
    {
        TfmAddComment dialog(nullptr);
        // When the remembered kind is not offered, the first entry is chosen.
        offer(dialog, false);   // no IP entry offered: the first entry
        EXPECT_EQ(dialog.GetSelectedList(), &ports);
        EXPECT_EQ(dialog.edCommentBody->text(), "two ports");
    }
    EXPECT_EQ(TfmAddComment::LastValueType, TSelectedCommentList::vtIPAddresses);
}
