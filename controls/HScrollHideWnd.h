#pragma once

#include <QWidget>

// A frame that hosts one child and makes it taller than itself by a scroll bar's height and 2, so
// that the child's horizontal scroll bar lies below the visible bottom edge.
class CHScrollHideWnd : public QWidget
{
    Q_OBJECT

public:
    explicit CHScrollHideWnd(QWidget* parent = nullptr);
    ~CHScrollHideWnd() override;

    // The hosted window becomes a child of this frame; it stays the caller's object.
    void SetHostedWnd(QWidget* hosted);
    QWidget* HostedWnd() const { return m_pHostedWnd; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_pHostedWnd = nullptr;
};
