#include "board/DrawCanvasWnd.h"

#include "board/DrawPicture.h"
#include "board/DrawToolDlg.h"
#include "board/DrawToolImages.h"
#include "board/WhiteboardRights.h"
#include "controls/ImageDIB.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Whiteboard messages: delivery mode 1, feature class 4, command 0x01.
constexpr uint32_t kWhiteboardWord = 0x01140100;

} // namespace

// The window's page picture as the board draws into it.
class CDrawCanvasWnd::CCanvasDC : public CDrawDC
{
public:
    explicit CCanvasDC(CDrawCanvasWnd& wnd) : m_wnd(wnd) {}
    QImage* Surface() override { return &m_wnd.m_screen; }
    void Changed(const QRect& rect) override
    {
        const QRect device(m_wnd.LogicalToDevice(rect.topLeft()),
                           m_wnd.LogicalToDevice(rect.bottomRight() + QPoint(1, 1)));
        m_wnd.update(device.normalized().adjusted(-1, -1, 1, 1));
    }
    QPoint LogicalToDevice(QPoint logical) const override { return m_wnd.LogicalToDevice(logical); }

private:
    CDrawCanvasWnd& m_wnd;
};

// The classroom as the board sees it.
class CDrawCanvasWnd::CCanvasEnv final : public IBoardEnv
{
public:
    explicit CCanvasEnv(const CClientEnv& env) : m_env(env) {}
    bool IsSpeaker() const override { return m_env.IsSpeaker(); }
    bool SenderMayDraw(uint32_t senderId) const override { return SenderMayDrawOnWhiteboard(m_env, senderId); }
    bool IsTeacherRole(uint32_t senderId) const override { return m_env.m_userList.IsTeacherId(senderId); }
    COLORREF WhiteboardColour() const override { return m_env.WBColor; }
    int ImageQuality() const override { return m_env.ImageQuality > 0 ? m_env.ImageQuality : 50; }

private:
    const CClientEnv& m_env;
};

CDrawCanvasWnd::CDrawCanvasWnd(CClientEnv& env, CNetLinkWnd& link, QWidget* parent)
    : CScrollWndEx(parent), m_env(env), m_link(link), m_boardEnv(std::make_unique<CCanvasEnv>(env)),
      m_dc(std::make_unique<CCanvasDC>(*this)), m_board(std::make_unique<CDrawBoard>()),
      m_screen(kPageWidth, kPageHeight, QImage::Format_RGB32)
{
    setObjectName(QStringLiteral("DrawCanvas"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    SetTotalSize(kPageWidth, kPageHeight);
    m_board->Init(
        this, env.m_self.id, [this](const uint8_t* d, size_t n) { SendWhiteboardBytes(d, n); }, m_boardEnv.get());
    m_board->BlitBack(m_dc.get());
}

CDrawCanvasWnd::~CDrawCanvasWnd()
{
    // The panel goes first: it points at the board.
    delete m_tools.data();
}

CDrawToolDlg* CDrawCanvasWnd::ToolsDialog() const
{
    return m_tools.data();
}

bool CDrawCanvasWnd::CreateToolsDialog(QWidget* parent)
{
    if (m_tools)
        return true;
    auto tools = std::make_unique<CDrawToolDlg>(*this);
    if (!tools->Create(parent, m_board.get()))
        return false;
    // The parent owns the window from here.
    m_tools = tools.release();
    return true;
}

// ---- the class ----

void CDrawCanvasWnd::SendWhiteboardBytes(const uint8_t* data, size_t length)
{
    ByteWriter w(CommandHeader::kSize + length + 256);
    m_link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(kWhiteboardWord));
    w.Bytes(data, length);
    if (m_sink)
        m_sink(w.Buffer());
    else
        m_link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
    if (auto* recorder = dynamic_cast<ICourseChunkWriter*>(m_env.m_recorder.get()); recorder && recorder->IsRecording())
        recorder->WriteChunk(kChunkWhiteboard, data, uint32_t(length));
}

void CDrawCanvasWnd::OnWhiteboardData(const uint8_t* data, size_t len, uint32_t senderId)
{
    if (!data)
        return;
    // Any thread: only copied here; applied in arrival order on the UI thread.
    PostMessage(WM_WHITEBOARDDATA, senderId, 0, MakePayload(std::vector<uint8_t>(data, data + len)));
}

LRESULT CDrawCanvasWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    switch (msg) {
    case WM_WHITEBOARDDATA:
        if (auto* message = dynamic_cast<CPayloadOf<std::vector<uint8_t>>*>(payload))
            m_board->ApplyMessage(m_dc.get(), message->value.data(), message->value.size(), uint32_t(wParam));
        return 0;
    case WM_BOARDREPAINT:
        m_board->Repaint(m_dc.get());
        return 0;
    case WM_BOARDCHANGED:
        if (m_selectPage)
            m_selectPage(uint32_t(wParam));
        else
            SelectBoard(uint32_t(wParam));
        return 0;
    default:
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    }
}

bool CDrawCanvasWnd::OnCommand(UINT id)
{
    switch (id) {
    case ID_BOARD_REFRESH:
        // Only the speaker clears the class's page; anyone else clears the own board alone.
        ClearCurrentPage();
        if (m_env.IsSpeaker())
            SendMessageToClass(CDrawBoard::ClearMessage(GetPage(), 0));
        return true;
    case ID_EDIT_PASTE:
        OnPaste();
        return true;
    case ID_BOARD_APPLY_STYLE:
        m_board->ApplyStyle(m_dc.get());
        return true;
    default:
        return false;
    }
}

bool CDrawCanvasWnd::CanDraw() const
{
    return CanDrawOnWhiteboard(m_env);
}

// ---- pages ----

void CDrawCanvasWnd::SelectBoard(uint32_t page)
{
    // Shown on the next turn: a burst of switches is shown once.
    m_board->SelectPage(page, m_dc.get());
}

void CDrawCanvasWnd::SendSelectBoard()
{
    if (m_env.IsSpeaker())
        SendMessageToClass(CDrawBoard::ShowPageMessage(GetPage()));
}

void CDrawCanvasWnd::ClearAll()
{
    m_board->ClearAll();
    InvalidateBoard();
    if (m_env.IsSpeaker())
        SendMessageToClass(CDrawBoard::ClearMessage(GetPage(), 1));
}

void CDrawCanvasWnd::OnClassroomEntered(uint32_t classroomId)
{
    const bool another = m_classroomId != kNoClassroomId && classroomId != m_classroomId;
    m_classroomId = classroomId;
    if (!another)
        return;
    // The new class's boards are not this member's to clear: nothing is sent.
    m_board->ClearAll();
    InvalidateBoard();
}

void CDrawCanvasWnd::ClearCurrentPage()
{
    m_board->ClearPage(GetPage());
    InvalidateBoard();
}

void CDrawCanvasWnd::OnBoardChanged(uint32_t page)
{
    SendMessage(WM_BOARDCHANGED, page, 0);
}

void CDrawCanvasWnd::InvalidateBoard()
{
    m_board->BlitBack(m_dc.get());
    update();
}

void CDrawCanvasWnd::Redraw()
{
    m_board->Recreate(m_dc.get());
    update();
}

void CDrawCanvasWnd::SetStretch(int stretch)
{
    SetScaleToFit(stretch != 0, QSize(kPageWidth, kPageHeight));
    if (stretch)
        SetTotalSize(10, 10);
    else
        SetTotalSize(kPageWidth, kPageHeight);
    update();
}

void CDrawCanvasWnd::ShowWithTools(int show)
{
    setVisible(show != 0);
    if (m_tools)
        m_tools->setVisible(show != 0);
}

void CDrawCanvasWnd::SetDrawAllowed(int allowed)
{
    if (allowed)
        return;
    // A drawing in progress ends where the cursor is.
    const QPoint device = mapFromGlobal(QCursor::pos());
    m_board->OnLButtonUp(m_dc.get(), 0, DeviceToLogical(device));
}

void CDrawCanvasWnd::OnCancelMode()
{
    m_board->CancelCreate();
    InvalidateBoard();
}

// ---- files and the clipboard ----

bool CDrawCanvasWnd::OpenDrawing(const std::string& path)
{
    if (!m_board->OpenDrawing(path))
        return false;
    m_board->SendCurrentObject(m_dc.get());
    return true;
}

bool CDrawCanvasWnd::InsertImageFile(const std::string& path)
{
    CImageDIB image;
    if (!image.Load(path))
        return false;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    // Pictures beyond the board's bound are refused before a bitmap is made for them.
    if (w <= 0 || h <= 0 || w > CDrawPicture::kMaxDimension || h > CDrawPicture::kMaxDimension ||
        int64_t(w) * h > CDrawPicture::kMaxPixels) {
        image.Free();
        return false;
    }
    QImage bitmap(w, h, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    {
        QPainter p(&bitmap);
        image.Draw(&p, 0, 0, nullptr, QRect(), false);
    }
    // A picture file keeps its size whatever the paste settings.
    const bool added = m_board->AddPicture(bitmap, m_pastePos.x(), m_pastePos.y(), m_env.PasteBmpScale,
                                           m_env.SizePasteBmp.width(), m_env.SizePasteBmp.height(), 0);
    image.Free();
    m_board->SendCurrentObject(m_dc.get());
    return added;
}

void CDrawCanvasWnd::OnPaste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        m_board->AddPicture(image, m_pastePos.x(), m_pastePos.y(), m_env.PasteBmpScale, m_env.SizePasteBmp.width(),
                            m_env.SizePasteBmp.height(), m_env.PasteBmpLimit);
        m_board->SendCurrentObject(m_dc.get());
    } else if (mime->hasText() && !mime->text().isEmpty()) {
        m_board->AddText(m_dc.get(), mime->text().toStdString(), m_pastePos.x(), m_pastePos.y());
        m_board->SendCurrentObject(m_dc.get());
    }
    m_pastePos = QPoint(0, 0);
}

std::unique_ptr<QMenu> CDrawCanvasWnd::BuildContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("BoardContextMenu"));
    QAction* paste = menu->addAction(QStringLiteral("Paste"));
    paste->setData(int(ID_EDIT_PASTE));
    QAction* open = menu->addAction(QStringLiteral("Open"));
    open->setData(int(ID_FILE_OPEN));
    // Translating enables every item, so the paste state comes after it.
    LangTranslateMenu(menu.get());
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    paste->setEnabled(mime && (mime->hasImage() || (mime->hasText() && !mime->text().isEmpty())));
    return menu;
}

// ---- the window ----

QPoint CDrawCanvasWnd::Logical(const QMouseEvent* event) const
{
    return DeviceToLogical(event->position().toPoint());
}

void CDrawCanvasWnd::mousePressEvent(QMouseEvent* event)
{
    // While the user may not draw, presses are dropped.
    if (!CanDraw())
        return;
    const QPoint p = Logical(event);
    m_board->SetOwnId(m_env.m_self.id);
    if (event->button() == Qt::LeftButton) {
        m_board->OnLButtonDown(m_dc.get(), 1, p);
    } else if (event->button() == Qt::RightButton) {
        m_pastePos = p;
        m_board->OnRButtonDown(m_dc.get(), 2, p);
    }
    QWidget::mousePressEvent(event);
}

void CDrawCanvasWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (!CanDraw())
        return;
    if (event->button() == Qt::LeftButton)
        m_board->OnLButtonUp(m_dc.get(), 0, Logical(event));
    QWidget::mouseReleaseEvent(event);
}

void CDrawCanvasWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!CanDraw())
        return;
    if (event->button() == Qt::LeftButton)
        m_board->OnLButtonDblClk(m_dc.get(), 1, Logical(event));
    QWidget::mouseDoubleClickEvent(event);
}

void CDrawCanvasWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = Logical(event);
    m_board->OnMouseMove(m_dc.get(), event->buttons() & Qt::LeftButton ? 1 : 0, p);
    m_board->SetCursorFor(p);
    QWidget::mouseMoveEvent(event);
}

void CDrawCanvasWnd::keyPressEvent(QKeyEvent* event)
{
    m_board->OnKeyDown(m_dc.get(), 0, 1, 0);
    QWidget::keyPressEvent(event);
}

void CDrawCanvasWnd::contextMenuEvent(QContextMenuEvent* event)
{
    if (!CanDraw())
        return;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    QAction* chosen = menu->exec(event->globalPos());
    if (!chosen)
        return;
    const auto id = UINT(chosen->data().toUInt());
    // The menu's commands go to the work-area view, as through the main frame's routing.
    if (m_commandTarget)
        m_commandTarget->SendMessage(WM_COMMAND, id, 0);
    else
        OnCommand(id);
}

void CDrawCanvasWnd::changeEvent(QEvent* event)
{
    // Losing the window in the middle of a drawing ends it as the cancel-mode notice does.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        CDrawObj* current = m_board->Current();
        if (current && (current->m_flags & (kDrawCreating | kDrawDragging)))
            OnCancelMode();
    }
    CScrollWndEx::changeEvent(event);
}

void CDrawCanvasWnd::SetBoardCursor(BoardCursor cursor)
{
    setCursor(BoardCursorShape(cursor));
}

bool CDrawCanvasWnd::PostRepaint()
{
    // Behind every message already queued: a burst is shown once, after its last message.
    return PostMessage(WM_BOARDREPAINT);
}

bool CDrawCanvasWnd::IsShiftDown() const
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

void CDrawCanvasWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QRect client = ClientRect();
    dc.setClipRect(client);
    dc.fillRect(client, palette().color(QPalette::Base));
    OnPrepareDC(&dc);
    OnDraw(dc);
}

void CDrawCanvasWnd::OnDraw(QPainter& dc)
{
    dc.setRenderHint(QPainter::SmoothPixmapTransform, IsScaleToFit());
    dc.drawImage(0, 0, m_screen);
}
