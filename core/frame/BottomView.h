#pragma once

#include "core/frame/SkinFormView.h"

// The skinned pane of the frame's bottom bar.
class CBottomView : public CSkinFormView
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 162;

    CBottomView(CClientEnv& env, QWidget* parent);
};
