#pragma once

// A client of the end-to-end suites with a real whiteboard canvas: the session client of
// tests/e2e, its feature commands going through the real dispatcher to the canvas (and to a
// discussion pane when the test gives one).

#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EClient.h"

#include "board/DrawCanvasWnd.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/NullServices.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/core/ScreenFakes.h"

#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace board_e2e {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kStudent2 = 202;
using e2e::kWaitMs;

// The work area as the dispatcher reaches it: the client's canvas, and the course page view when
// the test gives one.
class CanvasView : public CFakeLumivarentaView
{
public:
    IDrawCanvasWnd* Canvas() override { return canvas; }
    IVExplorer* Explorer() override { return explorer ? explorer : CFakeLumivarentaView::Explorer(); }
    CDrawCanvasWnd* canvas = nullptr;
    IVExplorer* explorer = nullptr;
};

// What the dispatcher needs of a main frame: the work pane and the session link.
class DispatchFrame : public NoPanesCommandFrame
{
public:
    DispatchFrame(CNetLinkWnd& link) : m_link(link) {}
    void SetWorkMode(WorkMode mode) override { modes.push_back(mode); }
    bool IsDisplayVisible(WorkDisplay display) const override { return display == WorkDisplay::Whiteboard; }
    IForumView* ForumView() override { return forum; }
    ILumivarentaView* MainView() override { return &view; }
    IDlgCastScreen* CastScreen() override { return &m_cast; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override { m_link.SetUserFlag(userId, mask, set); }

    CanvasView view;
    std::vector<WorkMode> modes;
    IForumView* forum = nullptr;

private:
    CNetLinkWnd& m_link;
    CTestDlgCastScreen m_cast;
};

// The session events' frame, whose work area is the client's canvas.
class SessionFrame : public e2e::E2EFrame
{
public:
    ILumivarentaView* WorkAreaView() override { return view ? view : E2EFrame::WorkAreaView(); }
    ILumivarentaView* view = nullptr;
};

// A client of the session suites with a real whiteboard canvas, and the feature commands going
// through the real dispatcher to it.
struct Client
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
        : base(std::make_unique<e2e::BasicClient<SessionFrame>>(programDir, port, login, password))
    {
        base->env->WBColor = 0xFFFFFF;
        canvas = std::make_unique<CDrawCanvasWnd>(*base->env, base->link);
        canvas->resize(700, 500);
        canvas->show();
        dispatchFrame = std::make_unique<DispatchFrame>(base->link);
        dispatchFrame->view.canvas = canvas.get();
        base->frame.view = &dispatchFrame->view;
        dispatcher = std::make_unique<CClassCommandDispatcher>(*dispatchFrame, *base->env);
        base->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }

    ~Client()
    {
        // No packet reaches the dispatcher once it starts to go.
        base->link.UnregisterFrame();
        base->frame.view = nullptr;
        dispatcher.reset();
        dispatchFrame.reset();
        canvas.reset();
        base.reset();
    }

    bool Enter() { return base->Enter(1); }
    // Enters another classroom of the list, as the selection dialog does.
    bool Move(uint32_t classroom)
    {
        base->session->EnterClassroom(base->link, classroom);
        return WaitUntil([&] { return base->InClassroom(classroom); }, kWaitMs);
    }
    CDrawBoard& Board() { return canvas->Board(); }
    CClientEnv& Env() { return *base->env; }

    std::unique_ptr<e2e::BasicClient<SessionFrame>> base;
    std::unique_ptr<CDrawCanvasWnd> canvas;
    std::unique_ptr<DispatchFrame> dispatchFrame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

inline void Mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void Drag(QWidget* w, QPoint from, QPoint to)
{
    Mouse(w, QEvent::MouseButtonPress, from);
    Mouse(w, QEvent::MouseMove, (from + to) / 2);
    Mouse(w, QEvent::MouseMove, to);
    Mouse(w, QEvent::MouseButtonRelease, to);
}

// The shape of a board with these keys, or none.
inline CDrawObj* Find(CDrawBoard& board, uint32_t key1, uint32_t key2)
{
    const int i = board.FindObject(key1, key2);
    return i < 0 ? nullptr : &board.Shape(size_t(i));
}

} // namespace board_e2e
