#include "media/VoiceAVView.h"

#include "core/ClientEnv.h"
#include "media/TalkWnd.h"

#include <QPalette>
#include <QResizeEvent>

CVoiceAVView::CVoiceAVView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(16, 20, 26));
    setPalette(pal);
    m_ownTalk = new CTalkWnd(this);
    m_ownTalk->setObjectName(QStringLiteral("OwnTalkWnd"));
    m_ownTalk->SetLevelColor(kOwnTalkColour);
    m_ownTalk->setGeometry(0, 0, 0, 0);
    m_receivedMeter = new CTalkWnd(this);
    m_receivedMeter->setObjectName(QStringLiteral("ReceivedVoiceMeter"));
    m_receivedMeter->SetLevelColor(kReceivedMeterColour);
    m_receivedMeter->SetVertical(1);
    m_receivedMeter->setGeometry(0, 0, 0, 0);
}

CVoiceAVView::~CVoiceAVView()
{
    // The talk windows stop their talks before the pane goes.
    delete m_ownTalk;
    delete m_receivedMeter;
}

ITalkWnd& CVoiceAVView::OwnTalkWnd()
{
    return *m_ownTalk;
}

ITalkWnd& CVoiceAVView::ListenTalkWnd()
{
    return *m_receivedMeter;
}

void CVoiceAVView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With the meter switched off it keeps its last place; the camera's part leaves the strip free.
    if (!g_env || g_env->ShowVolumn != 0)
        m_receivedMeter->setGeometry(width() - kMeterWidth, 0, kMeterWidth, height());
    m_receivedMeter->show();
}
