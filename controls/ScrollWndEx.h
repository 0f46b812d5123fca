#pragma once

#include "controls/ScrollWndBase.h"

#include <QRect>
#include <QSize>

class QPaintEvent;

// A child window with the full scroll-bar negotiation: a bar shows only when the content does not
// fit, taking its own space from the other axis, its thumb is as long as the client part it shows,
// and a resize keeps the position where the new ranges allow. In scale-to-fit mode the content of a
// given logical size is stretched to the client area instead. Subclasses paint in OnDraw, on a
// painter already mapped by OnPrepareDC. The whiteboard canvas derives from it.
class CScrollWndEx : public CScrollWndBase
{
    Q_OBJECT

public:
    explicit CScrollWndEx(QWidget* parent = nullptr);
    ~CScrollWndEx() override;

    // Makes the window a child of parent at rect; shown when visible.
    bool Create(QWidget* parent, const QRect& rect, bool visible = true);

    // On: the content of logical size fills the client area (the caller sets a small total so that
    // no bar shows); off: one content unit per pixel again.
    void SetScaleToFit(bool on, QSize logical);
    bool IsScaleToFit() const { return m_scaleToFit; }

    void OnSize(int cx, int cy) override;
    virtual void OnInitialUpdate() { OnUpdate(); }
    virtual void OnUpdate() { update(); }

protected:
    virtual void OnDraw(QPainter&) {}
    void UpdateRanges() override { UpdateBars(); }
    void ApplyScale(QTransform& t) const override;
    void paintEvent(QPaintEvent* event) override;

    void UpdateBars();

private:
    bool m_scaleToFit = false;
    QSize m_fitLogical;
};
