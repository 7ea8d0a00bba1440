#pragma once
// A panel with a clickable header that shows or hides its content. The change
// signal fires after every change of the state, whether the user clicked or
// code called SetExpanded, and never when the state stays as it was.

#include <QWidget>

class QToolButton;

class TExpander : public QWidget
{
    Q_OBJECT
public:
    explicit TExpander(const QString& text, QWidget* parent = nullptr);

    // Holds the controls; lay them out inside it.
    QWidget* Content() const noexcept { return FContent; }
    // The content's height while expanded; 0 leaves it to the content's layout.
    void SetContentHeight(int height);

    bool IsExpanded() const noexcept { return FExpanded; }
    void SetExpanded(bool value);
    QString Text() const;

signals:
    void ExpandedChanged(bool expanded);

private:
    QToolButton* FHeader;
    QWidget* FContent;
    bool FExpanded = true;
};
