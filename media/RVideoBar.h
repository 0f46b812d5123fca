#pragma once

#include "controls/ZControlBarG.h"
#include "core/services/MediaServices.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CVideoPlayWnd;
class QMenu;

// One of the main frame's eight video bars: a caption bar hosting one play window. Its close button
// and "Stop view video" end the watch but leave the bar. The bar keeps a copy of where it is (shown,
// floating, top edge) that the receive thread reads when it looks for a free bar.
class CRVideoBar : public CZControlBarG, public IRVideoBar
{
    Q_OBJECT

public:
    static constexpr UINT kCmdStopViewVideo = 32891;

    explicit CRVideoBar(int barId);
    ~CRVideoBar() override;

    // ---- IRVideoBar ----
    QWidget* Widget() override { return this; }
    uint32_t GetUserId() const override;
    bool IsPlaying() const override;
    void StopWatch() override;
    IVideoPlayWnd& PlayWnd() override;

    CVideoPlayWnd& Play() { return *m_play; }
    int BarId() const { return m_barId; }
    void OnStopViewVideo() { StopWatch(); }
    // The context menu as it is shown while the bar plays; none otherwise.
    std::unique_ptr<QMenu> BuildContextMenu();

    // Where the bar is, as the UI thread last saw it (any thread).
    bool SeenVisible() const { return m_seenVisible.load(); }
    bool SeenFloating() const { return m_seenFloating.load(); }
    int SeenTop() const { return m_seenTop.load(); }
    void NoteGeometry();
    // Any thread: the frame floats and shows the bar unless the bar is shown by then. One request
    // waits at a time, however many frames of its member ask while the UI thread is busy.
    void AskToFloat();

protected:
    bool OnCommand(UINT id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_barId = 0;
    std::unique_ptr<CVideoPlayWnd> m_play;
    std::atomic<bool> m_seenVisible{false};
    std::atomic<bool> m_seenFloating{false};
    std::atomic<int> m_seenTop{0};
    std::atomic<bool> m_floatAsked{false};
};
