/*
 * Lets the user pick one of the comment lists the caller offers and shows that list's current
 * comment. Each combo entry holds a raw pointer to a list that the caller keeps owning. On the
 * first show the dialog selects the entry whose ValueType matches the static LastValueType. Each
 * change of selection rewrites both the caption and the text field from the chosen list.
 * Confirming stores the chosen type for the next dialog.
 */
#include "FUI.AddComment.h"

#include "Common.Types.h"
#include "FUI.UIHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Static, so every TfmAddComment in the process shares the last confirmed kind.
std::uint8_t TfmAddComment::LastValueType = TSelectedCommentList::vtPorts;

namespace {

constexpr std::string_view UnitName = "FUI.AddComment";
constexpr int LineUpdateDialog = 96;

} // namespace

TfmAddComment::TfmAddComment(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      lbCommentFor(new QLabel(QStringLiteral("For %s"), Client)),
      cmbAddCommentFor(new QComboBox(Client)),
      lbCommentText(new QLabel(QStringLiteral("Comment text"), Client)),
      edCommentBody(new QLineEdit(Client))
{
    setWindowTitle(QStringLiteral("Add/Edit Comment"));
    SetClientSize(339, 240);
    lbCommentFor->setBuddy(cmbAddCommentFor);
    lbCommentText->setBuddy(edCommentBody);
    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbCommentFor);
    layout->addWidget(cmbAddCommentFor);
    layout->addSpacing(8);
    layout->addWidget(lbCommentText);
    layout->addWidget(edCommentBody);
    layout->addStretch(1);
    setTabOrder(cmbAddCommentFor, edCommentBody);
    setTabOrder(edCommentBody, btOK);
    setTabOrder(btOK, btCancel);
    connect(cmbAddCommentFor, &QComboBox::currentIndexChanged, this, [this] { UpdateDialog(); });
}

void TfmAddComment::AddCommentFor(const QString& text, TSelectedCommentList* list)
{
    // Only the pointer is stored, so the list has to outlive the dialog.
    cmbAddCommentFor->addItem(text, QVariant::fromValue(static_cast<void*>(list)));
}

TSelectedCommentList* TfmAddComment::GetSelectedList() const
{
    return static_cast<TSelectedCommentList*>(cmbAddCommentFor->currentData().value<void*>());
}

void TfmAddComment::showEvent(QShowEvent* event)
{
    // The default is chosen on the first show only, after the caller has added its entries; a
    // later show keeps whatever the user picked.
    if (!FShown) {
        FShown = true;
        ChooseDefaultValueType();
    }
    TfmBaseDialogWithButtons::showEvent(event);
}

void TfmAddComment::ChooseDefaultValueType()
{
    for (int i = 0; i < cmbAddCommentFor->count(); ++i) {
        const auto* list = static_cast<const TSelectedCommentList*>(cmbAddCommentFor->itemData(i).value<void*>());
        // The first entry whose type matches wins; with LastValueType vtIPAddresses and entries
        // for ports then IP addresses, index 1 is selected.
        if (list && list->ValueType == LastValueType) {
            cmbAddCommentFor->setCurrentIndex(i);
            UpdateDialog();
            return;
        }
    }
    // When nothing matches and nothing is selected yet, the first entry is chosen.
    if (cmbAddCommentFor->currentIndex() < 0 && cmbAddCommentFor->count() > 0) {
        cmbAddCommentFor->setCurrentIndex(0);
        UpdateDialog();
    }
}

void TfmAddComment::UpdateDialog()
{
    const TSelectedCommentList* list = GetSelectedList();
    if (!list)
        return;
    std::string what;
    switch (list->ValueType) {
    case TSelectedCommentList::vtPorts:
        // The count of strings chooses the noun's form through NounPlural.
        what = NounPlural("port", list->Count());
        break;
    case TSelectedCommentList::vtMACAddresses:
        what = "MAC " + NounPlural("address", list->Count());
        break;
    case TSelectedCommentList::vtIPAddresses:
        what = "IP " + NounPlural("address", list->Count());
        break;
    default:
        RaiseAssertion({}, UnitName, LineUpdateDialog);
    }
    lbCommentFor->setText(ToQ("For " + what));
    // The text field is overwritten from the list on every change of selection, so text typed
    // before switching entries is lost.
    edCommentBody->setText(ToQ(list->CommentText));
}

void TfmAddComment::ValidateInput()
{
    // The base check runs first, so when it raises, LastValueType keeps its old value.
    TfmBaseDialogWithButtons::ValidateInput();
    if (const TSelectedCommentList* list = GetSelectedList())
        LastValueType = list->ValueType;
}
