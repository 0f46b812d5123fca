#include "media/AVView.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "media/VideoCaptureWnd.h"
#include "media/VideoHost.h"

CAVView::CAVView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    m_capture = std::make_unique<CVideoCaptureWnd>(this);
    m_capture->show();
    m_ownTalk = MediaServices().CreateTalkWnd(this, kOwnTalkColour, false);
    m_listenTalk = MediaServices().CreateTalkWnd(this, kListenTalkColour, true);
}

CAVView::~CAVView()
{
    // The capture stops its workers before the pane's children go.
    m_capture.reset();
}

IVideoCaptureWnd& CAVView::CaptureWnd()
{
    return *m_capture;
}

void CAVView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_capture)
        return;
    if (VideoHost().Env().ShowVolumn) {
        if (auto* meter = dynamic_cast<QWidget*>(m_listenTalk.get()))
            meter->setGeometry(width() - kMeterWidth, 0, kMeterWidth, height());
    }
    // The strip stays free for the meter either way.
    m_capture->setGeometry(0, 0, std::max(0, width() - kMeterWidth), height());
    update();
}
