#pragma once

#include "core/frame/SkinFormView.h"

class QMenu;

// The skinned pane of the frame's top bar; its context menu shows and hides the own-video and
// class bars and brings back the default bar layout.
class CTopView : public CSkinFormView
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 161;

    CTopView(CClientEnv& env, QWidget* parent);

    // The items of menu 240, "Video window", "Class window" and "Four video", translated, the first
    // two checked as the bars are shown; each item's data is its command id.
    static void FillWindowMenu(QMenu& menu, bool videoBarShown, bool classBarShown);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
