#pragma once

#include <QDialog>

#include <functional>

class QPainter;

// The window of a modeless dialog of this subsystem, kept apart from the dialog object that the main
// frame holds for its whole life: the object creates it on demand and destroys it. Escape, the close
// box and a posted cancel all reach one cancel handler, which decides whether the window goes; Enter
// does nothing.
class CDialogWindow : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogWindow(QWidget* parent);

    std::function<void()> onCancel;
    // Painting after the window's own, and a released mouse button (client coordinates).
    std::function<void(QPainter&)> onPaint;
    std::function<void(QPoint)> onMouseUp;

    // Runs the cancel handler once the current event is done (the dialog's posted IDCANCEL).
    void PostCancel();

    void accept() override {}
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Destroys a dialog's window: hidden at once, deleted once the event that asked for it is done, so a
// window may be destroyed from its own handlers.
void DestroyDialogWindow(CDialogWindow* window);
