#pragma once
// The plain dialog every window of the program but the main window and the
// device information derives from: not resizable, centred on the window that
// opens it, 640 x 480 unless the dialog sets its own size.

#include <QDialog>
#include <QSize>

class TfmBaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfmBaseDialog(QWidget* owner);

protected:
    // The designed client size. The dialog opens at this size, or larger where
    // its controls need more room with the fonts in use; the user cannot resize it.
    void SetClientSize(int width, int height);
    void showEvent(QShowEvent* event) override;

private:
    QSize FClientSize{640, 480};
};
