#include "core/StandInForumView.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

CStandInForumView::CStandInForumView(QWidget* parent)
{
    auto* window = new QWidget(parent);
    window->setObjectName(QStringLiteral("ForumView"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("ForumText"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    layout->addWidget(text);
    m_window = window;
}

CStandInForumView::~CStandInForumView()
{
    delete m_window.data();
}
