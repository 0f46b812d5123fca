#include "core/frame/BottomView.h"

CBottomView::CBottomView(CClientEnv& env, QWidget* parent) : CSkinFormView(env, parent, kTemplateId) {}
