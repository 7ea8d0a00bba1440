#pragma once
// Helpers of the desktop tests: driving modal dialogs from timers, recording
// message boxes, and reading pixels of a rendered widget.

#include "FUI.Seams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FuiTest {

// Runs action once on the next modal widget of type T that becomes active
// (a widget other than the one active now), polling every 10 ms. A dialog that
// does not appear within timeoutMs is a test failure.
template <class T = QWidget>
void WhenModal(std::function<void(T&)> action, int timeoutMs = 10000)
{
    auto before = std::make_shared<QPointer<QWidget>>(QApplication::activeModalWidget());
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [before, deadline, action = std::move(action), weak = std::weak_ptr<std::function<void()>>(poll)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (T* dialog = qobject_cast<T*>(modal); dialog && modal != before->data()) {
            action(*dialog);
            return;
        }
        if (deadline->hasExpired()) {
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
            return;
        }
        if (auto next = weak.lock())
            QTimer::singleShot(10, [next] { (*next)(); });
    };
    // The chain keeps itself alive through the copies in the pending timers.
    QTimer::singleShot(10, [poll] { (*poll)(); });
}

inline void SendKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Replaces the message boxes for its lifetime: records each box and answers
// with the queued answers, then with the default answer.
class TMessageLog
{
public:
    struct TEntry
    {
        TMsgDlgType Type;
        std::string Text;
    };

    explicit TMessageLog(QMessageBox::StandardButton defaultAnswer = QMessageBox::Ok) : FDefault(defaultAnswer)
    {
        Seams().MessageDlg = [this](QWidget*, TMsgDlgType type, const QString& text, QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) {
            Entries.push_back({type, text.toStdString()});
            if (FAnswers.empty())
                return FDefault;
            const QMessageBox::StandardButton answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        };
    }

    void Answer(QMessageBox::StandardButton answer) { FAnswers.push_back(answer); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const TEntry& entry : Entries)
            texts.push_back(entry.Text);
        return texts;
    }

    std::vector<TEntry> Entries;

private:
    TSeamsOverride FRestore;
    QMessageBox::StandardButton FDefault;
    std::deque<QMessageBox::StandardButton> FAnswers;
};

} // namespace FuiTest
