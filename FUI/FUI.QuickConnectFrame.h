#pragma once
// Host name and community of an ad-hoc run without a stored device; the main
// window shows one for the switch and one for the router. The button inside the
// host-name field picks a device found by discovery.

#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;

class TfmQuickConnect : public QWidget
{
    Q_OBJECT
public:
    explicit TfmQuickConnect(QWidget* parent = nullptr);

    QLabel* lbHostName;
    QLineEdit* edHostName;
    QLabel* lbCommunity;
    QLineEdit* edCommunity;
    QAction* imButton;

    // Escape and Return in either field; the sender is the frame.
    std::function<void(QObject* sender)> OnCancel;
    std::function<void(QObject* sender)> OnReturn;

    // Puts word into the "%s host name" label; once per frame.
    void SetCaption(const QString& word);
    std::string GetHostName() const;
    void SetHostName(const std::string& value);
    std::string GetCommunity() const;
    void SetCommunity(const std::string& value);
    // The frame, its labels and fields; the discovery button shows only when enabled.
    void SetEnabled(bool value);

    void imButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
