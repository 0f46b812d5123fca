#pragma once

#include "core/services/MediaServices.h"

#include <QWidget>

#include <memory>

class CVideoCaptureWnd;

// The own-video pane: the own camera's capture window, the sending talk window that runs the own
// voice broadcast (never given a size, so never seen) and the received-voice meter, a 5-pixel
// strip on the right when ShowVolumn is on.
class CAVView : public QWidget, public IAVView
{
    Q_OBJECT

public:
    static constexpr uint32_t kOwnTalkColour = 0x00C864;
    static constexpr uint32_t kListenTalkColour = 0x00FF00;
    static constexpr int kMeterWidth = 5;

    explicit CAVView(QWidget* parent = nullptr);
    ~CAVView() override;

    QWidget* Widget() override { return this; }
    IVideoCaptureWnd& CaptureWnd() override;
    ITalkWnd& OwnTalkWnd() override { return *m_ownTalk; }
    ITalkWnd& ListenTalkWnd() override { return *m_listenTalk; }
    CVideoCaptureWnd& Capture() { return *m_capture; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CVideoCaptureWnd> m_capture;
    std::unique_ptr<ITalkWnd> m_ownTalk;
    std::unique_ptr<ITalkWnd> m_listenTalk;
};
