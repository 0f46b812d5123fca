#include "classroom/DialogWindow.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

CDialogWindow::CDialogWindow(QWidget* parent) : QDialog(parent) {}

void CDialogWindow::PostCancel()
{
    QPointer<CDialogWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->onCancel)
                self->onCancel();
        },
        Qt::QueuedConnection);
}

void CDialogWindow::reject()
{
    if (onCancel)
        onCancel();
}

void CDialogWindow::closeEvent(QCloseEvent* event)
{
    // The cancel handler hides or destroys the window itself when it lets it go.
    event->ignore();
    if (onCancel)
        onCancel();
}

void CDialogWindow::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!onPaint)
        return;
    QPainter painter(this);
    onPaint(painter);
}

void CDialogWindow::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    if (onMouseUp && event->button() == Qt::LeftButton)
        onMouseUp(event->position().toPoint());
}

void DestroyDialogWindow(CDialogWindow* window)
{
    if (!window)
        return;
    window->onCancel = nullptr;
    window->onPaint = nullptr;
    window->onMouseUp = nullptr;
    window->hide();
    window->deleteLater();
}
