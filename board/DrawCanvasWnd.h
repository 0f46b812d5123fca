#pragma once

#include "board/DrawBoard.h"
#include "board/DrawOwner.h"
#include "controls/ScrollWndEx.h"
#include "core/services/BoardServices.h"
#include "core/wire/ClassroomRecord.h"
#include "platform/framework/MessageTarget.h"

#include <QImage>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CClientEnv;
class CDrawToolDlg;
class CNetLinkWnd;
class QMenu;

// A received whiteboard message on its way to the UI thread (wParam the sender).
constexpr UINT WM_WHITEBOARDDATA = WM_USER + 113;
// The board shows what the messages applied since it was posted changed.
constexpr UINT WM_BOARDREPAINT = WM_USER + 114;

// Menu resource of the whiteboard's context menu.
constexpr UINT kMenuBoardContext = 214;

// The whiteboard's window: shows the current page of its board at page size with scroll bars (or
// stretched to the window), hands the mouse to the board while this user may draw, sends every
// message the board makes to the whole class behind the whiteboard command (and into a running
// lesson recording), and applies every received or replayed message. It also carries the paste of
// clipboard pictures and texts, the insertion of picture and drawing files, the context menu, the
// clear commands and the page switch. Its drawing-tools panel is made by the work-area view.
//
// The window keeps the page picture it shows; the board draws into it and a repaint copies it out.
// Received messages are applied one by one and shown together, once the queue holds no more of them.
// Everything runs on the UI thread except OnWhiteboardData, which only copies and posts.
class CDrawCanvasWnd : public CScrollWndEx, public IDrawCanvasWnd, public IDrawOwner, public CMessageTarget
{
    Q_OBJECT

public:
    // Where the packets go; the session link unless a test replaces it.
    using PacketSink = std::function<void(const std::vector<uint8_t>& packet)>;

    CDrawCanvasWnd(CClientEnv& env, CNetLinkWnd& link, QWidget* parent = nullptr);
    ~CDrawCanvasWnd() override;

    // ---- IDrawCanvasWnd ----
    void OnWhiteboardData(const uint8_t* data, size_t len, uint32_t senderId) override;
    void Redraw() override;
    void SetDrawAllowed(int allowed) override;
    void SetStretch(int stretch) override;
    void ShowWithTools(int show) override;
    void OnClassroomEntered(uint32_t classroomId) override;

    bool OpenDrawing(const std::string& path);
    bool InsertImageFile(const std::string& path);
    void SelectBoard(uint32_t page);
    void SendSelectBoard();
    uint32_t GetPage() const { return m_board->GetPage(); }
    void ClearAll();
    void ClearCurrentPage();
    void OnPaste();
    bool CanDraw() const;
    // The cancel-mode notification: a shape still being drawn is dropped.
    void OnCancelMode();

    CDrawBoard& Board() { return *m_board; }
    CClientEnv& Env() { return m_env; }
    CDrawToolDlg* ToolsDialog() const;
    bool CreateToolsDialog(QWidget* parent);
    // The work-area view: shows a page on WM_BOARDCHANGED and takes the context menu's commands.
    void SetPageSelector(std::function<void(uint32_t)> select) { m_selectPage = std::move(select); }
    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    void SetPacketSink(PacketSink sink) { m_sink = std::move(sink); }
    QPoint PastePosition() const { return m_pastePos; }
    const QImage& Screen() const { return m_screen; }
    // The context menu as it would open now (Paste enabled only with a picture or text to paste).
    std::unique_ptr<QMenu> BuildContextMenu();

    // The board's send callback: the message behind the whiteboard command's header to the class.
    void SendWhiteboardBytes(const uint8_t* data, size_t length);

    // ---- IDrawOwner ----
    QWidget* Window() override { return this; }
    void SetCapture() override {}
    void ReleaseCapture() override {}
    void SetBoardCursor(BoardCursor cursor) override;
    void OnBoardChanged(uint32_t page) override;
    void InvalidateBoard() override;
    bool IsShiftDown() const override;
    bool PostRepaint() override;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;
    void paintEvent(QPaintEvent* event) override;
    void OnDraw(QPainter& dc) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class CCanvasDC;
    class CCanvasEnv;

    void SendMessageToClass(const std::vector<uint8_t>& message)
    {
        SendWhiteboardBytes(message.data(), message.size());
    }
    QPoint Logical(const QMouseEvent* event) const;

    CClientEnv& m_env;
    CNetLinkWnd& m_link;
    std::unique_ptr<CCanvasEnv> m_boardEnv;
    std::unique_ptr<CCanvasDC> m_dc;
    std::unique_ptr<CDrawBoard> m_board;
    // A child of the view that made it; destroyed with the canvas when still there.
    QPointer<CDrawToolDlg> m_tools;
    QImage m_screen;
    QPoint m_pastePos;
    std::function<void(uint32_t)> m_selectPage;
    CMessageTarget* m_commandTarget = nullptr;
    PacketSink m_sink;
    // The classroom the pages were drawn in; kNoClassroomId before the first entry.
    uint32_t m_classroomId = kNoClassroomId;
};
