#pragma once

#include "core/MediaServices.h"
#include "core/NullServices.h"

#include <QWidget>

#include <memory>

class CTalkWnd;

// The own-video pane as far as voice needs it: the sending talk window (never given a size, so not
// seen) that runs the own voice broadcast, and the received-voice meter along the pane's right edge
// (5 pixels wide while `ShowVolumn` is on). The camera part stays the core's stand-in until the
// video pane takes this place.
class CVoiceAVView : public QWidget, public IAVView
{
    Q_OBJECT

public:
    static constexpr uint32_t kOwnTalkColour = 0x00C864;
    static constexpr uint32_t kReceivedMeterColour = 0x00FF00;
    static constexpr int kMeterWidth = 5;

    explicit CVoiceAVView(QWidget* parent);
    ~CVoiceAVView() override;

    QWidget* Widget() override { return this; }
    IVideoCaptureWnd& CaptureWnd() override { return m_capture; }
    ITalkWnd& OwnTalkWnd() override;
    ITalkWnd& ListenTalkWnd() override;

    CTalkWnd* OwnTalk() const { return m_ownTalk; }
    CTalkWnd* ReceivedMeter() const { return m_receivedMeter; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CNullVideoCaptureWnd m_capture;
    CTalkWnd* m_ownTalk = nullptr;       // child
    CTalkWnd* m_receivedMeter = nullptr; // child
};
