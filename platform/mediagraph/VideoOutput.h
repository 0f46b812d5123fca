#pragma once

#include "platform/mediagraph/MediaGraph.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CVideoWidget;

// The video renderer's window state, shared by the graph (any thread) and the widget that shows it
// (user-interface thread). Frames come from the sink's streaming thread; every window change is
// posted to the user-interface thread and carried out there in order. Nothing waits for that thread.
class CVideoOutput : public std::enable_shared_from_this<CVideoOutput>
{
public:
    static std::shared_ptr<CVideoOutput> Make();
    ~CVideoOutput();

    void SetOwner(QWidget* owner);
    void SetDrain(QWidget* drain);
    void SetPosition(const QRect& rect);
    void SetVisible(bool visible);
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return m_fullScreen.load(); }
    // Streaming thread: the newest decoded frame.
    void PushFrame(QImage frame);
    // Takes the window down (on the user-interface thread, later when called elsewhere).
    void Destroy();

    // User-interface thread.
    QImage CurrentFrame() const;
    QWidget* Drain() const { return m_destroyed ? nullptr : m_drain.data(); }
    CVideoWidget* Widget() const { return m_widget.data(); }

private:
    CVideoOutput() = default;
    // Runs fn on the user-interface thread: at once when already there, else posted.
    void OnUi(std::function<void(CVideoOutput&)> fn);
    void EnsureWidget();
    void Apply();

    mutable std::mutex m_frameMutex;
    QImage m_frame; // guarded by m_frameMutex
    std::atomic<bool> m_updatePending{false};
    std::atomic<bool> m_fullScreen{false};
    // User-interface thread only.
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_drain;
    QPointer<CVideoWidget> m_widget;
    QRect m_rect;
    bool m_visible = true;
    bool m_shownFull = false;
    bool m_destroyed = false;
    bool m_gotFrame = false;
};

// Paints the newest frame of its output over its whole area; passes clicks and keys to the drain.
class CVideoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CVideoWidget(std::weak_ptr<CVideoOutput> output);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Forward(QEvent* event);

    std::weak_ptr<CVideoOutput> m_output;
};
