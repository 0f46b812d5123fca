#pragma once

#include "core/services/BoardServices.h"
#include "core/services/MediaServices.h"
#include "platform/capture/ScreenDevice.h"
#include "platform/system/InputReplay.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CScreenSender;
class QToolButton;

// The always-on-top control window that exists while this client broadcasts its screen. Creating
// it starts the cast and tells the viewers to show their screen view; destroying it stops the cast
// and sends them back. Its annotation button freezes the broadcast under the full-screen board,
// whose records the viewers draw live; Stop ends the cast. While it exists it replays the remote
// input of the member who holds control of this machine.
//
// The object lives as long as the main frame; its window is made by StartCast. UI thread only.
class CDlgCastScreen : public QDialog, public IDlgCastScreen
{
    Q_OBJECT

public:
    static constexpr int kPlacementTimer = 2;
    static constexpr int kPlacementTimerMs = 500;
    static constexpr uint8_t kRecordBoardOpened = 25;
    static constexpr uint8_t kRecordBoardClosed = 26;

    CDlgCastScreen();
    ~CDlgCastScreen() override;

    // ---- IDlgCastScreen ----
    int StartedOnRequest() const override { return m_oneUser ? 1 : 0; }
    bool IsRunning() const override { return m_running; }
    std::vector<uint32_t> Targets() const override { return m_viewers; }
    uint32_t ControllerId() const override;
    void SetTutorPeer(uint32_t address, uint16_t port) override;
    int StartCast(QWidget* owner, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t castWindow,
                  int oneUser) override;
    void Destroy() override;
    void AddViewer(uint32_t userId) override;
    void OnRemoteInput(const uint8_t* data, size_t len) override;
    void ShowOnTop() override;

    // The capture interval of an ImageFPS setting: (1000 / fps) * 3 ms, 100 ms for 0.
    static int IntervalForFps(int fps);
    uint32_t Target() const { return m_target; }
    bool IsAnnotating() const { return m_annotating; }
    // The annotation button (103); hidden on a window cast.
    void OnAnnotate();
    // Stop: ignored in one-user mode.
    void OnStop();
    // Replaces the engine, the input replay and the screen queries (tests).
    void SetSender(CScreenSender* sender) { m_sender = sender; }
    void SetInputReplay(std::unique_ptr<IInputReplay> replay) { m_replay = std::move(replay); }
    void SetScreenDevice(std::shared_ptr<IScreenDevice> device) { m_device = std::move(device); }
    // What brings the cast program to the front and keeps it above the others, and what lets it go
    // back among them at the end (tests; the defaults ask the window manager).
    void SetWindowRaiser(std::function<void(uintptr_t)> raise) { m_raise = std::move(raise); }
    void SetWindowReleaser(std::function<void(uintptr_t)> release) { m_release = std::move(release); }
    QToolButton* AnnotateButton() const { return m_annotate; }
    IBoardWnd* Board() const { return m_board.get(); }

protected:
    void timerEvent(QTimerEvent* event) override;
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CScreenSender* Sender() const;
    IScreenDevice* Device() const;
    bool StartSender();
    void Place();
    void OnBoardRecord(const uint8_t* record, size_t length);
    void ReleaseBroadcastButtons();

    bool m_running = false;
    bool m_oneUser = false;
    bool m_annotating = false;
    uint32_t m_target = 0;
    std::vector<uint32_t> m_viewers;
    uintptr_t m_castWindow = 0;
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;
    int m_interval = 300;
    int m_timer = 0;
    QPointer<QWidget> m_owner;
    QToolButton* m_annotate = nullptr;
    QToolButton* m_stop = nullptr;
    QPoint m_dragFrom;
    std::unique_ptr<IBoardWnd> m_board;
    std::unique_ptr<IInputReplay> m_replay;
    std::shared_ptr<IScreenDevice> m_device;
    std::function<void(uintptr_t)> m_raise;
    std::function<void(uintptr_t)> m_release;
    CScreenSender* m_sender = nullptr;
};
