#pragma once

#include "core/SkinFormView.h"

// The skinned pane of the frame's top bar; its context menu shows and hides the own-video and
// class bars and brings back the default bar layout.
class CTopView : public CSkinFormView
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 161;

    CTopView(CClientEnv& env, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
