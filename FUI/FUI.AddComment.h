#pragma once
// The text of a user comment on the selected ports, MAC addresses or IP
// addresses. The caller offers one entry per kind of value and reads the chosen
// list and the text after OK; the kind last confirmed is preselected next time.

#include "FUI.BaseDialogWithButtons.h"

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

// The keys or values a comment would be attached to.
class TSelectedCommentList
{
public:
    enum : std::uint8_t { vtPorts = 0, vtMACAddresses = 1, vtIPAddresses = 2 };

    std::vector<std::string> Strings;
    std::string CommentText;   // shown in the dialog when this entry is chosen
    std::uint8_t ValueType = vtPorts;

    void Add(std::string text) { Strings.push_back(std::move(text)); }
    int Count() const noexcept { return static_cast<int>(Strings.size()); }
};

class TfmAddComment : public TfmBaseDialogWithButtons
{
    Q_OBJECT
public:
    explicit TfmAddComment(QWidget* owner);

    QLabel* lbCommentFor;
    QComboBox* cmbAddCommentFor;
    QLabel* lbCommentText;
    QLineEdit* edCommentBody;

    // An entry of cmbAddCommentFor; the caller keeps owning the list.
    void AddCommentFor(const QString& text, TSelectedCommentList* list);
    TSelectedCommentList* GetSelectedList() const;

    void ChooseDefaultValueType();
    void UpdateDialog();
    void ValidateInput() override;

    // The ValueType last confirmed with OK; ports at start.
    static std::uint8_t LastValueType;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FShown = false;
};
