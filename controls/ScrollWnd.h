#pragma once

#include "controls/ScrollWndBase.h"

// A child window with fixed scroll ranges: each bar reaches as far as the content is larger than
// the client size that SetTotalSize found, and every resize returns to the origin. The screen
// view of a broadcast derives from it and paints itself.
class CScrollWnd : public CScrollWndBase
{
    Q_OBJECT

public:
    explicit CScrollWnd(QWidget* parent = nullptr);
    ~CScrollWnd() override;

    // The handlers a subclass calls first from its own.
    void OnSize(int cx, int cy) override;

protected:
    void UpdateRanges() override;
};
