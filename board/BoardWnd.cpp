#include "board/BoardWnd.h"

#include "board/BoardEdit.h"
#include "board/DlgBoardTools.h"
#include "core/settings/Language.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

const QImage* s_testSnapshot = nullptr;

QImage ScreenSnapshot(QSize size)
{
    if (s_testSnapshot)
        return *s_testSnapshot;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QImage grabbed = screen->grabWindow(0).toImage();
        if (!grabbed.isNull())
            return grabbed.convertToFormat(QImage::Format_RGB32);
    }
    QImage white(size, QImage::Format_RGB32);
    white.fill(Qt::white);
    return white;
}

} // namespace

CBoardWnd::CBoardWnd() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("BoardWnd"));
}

CBoardWnd::~CBoardWnd()
{
    m_tools.reset();
}

void CBoardWnd::SetScreenSnapshotForTests(const QImage* image)
{
    s_testSnapshot = image;
}

bool CBoardWnd::Create(QWidget* host, int interactive, int childMode, RecordSink sink)
{
    if (m_hasWindow)
        return true;
    m_interactive = interactive ? 1 : 0;
    m_host = host;
    m_childMode = childMode;
    m_sink = std::move(sink);
    m_mouseDown = 0;
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    // The broadcaster's board starts as a snapshot of the screen, any other board white (a snapshot
    // is taken before the window covers the screen).
    const QImage snapshot = m_interactive ? ScreenSnapshot(screen.size()) : QImage();
    m_canvas.Init(this, screen.width(), screen.height(), m_interactive, snapshot);
    LangSetWindowText(this, "电子白板");
    if (childMode) {
        setParent(host);
        setWindowFlags(Qt::Widget);
    } else {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    setGeometry(screen);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    show();
    raise();
    activateWindow();
    m_hasWindow = true;
    if (m_interactive) {
        m_tools = std::make_unique<CDlgBoardTools>(this, host, &m_canvas, m_interactive);
        m_tools->show();
        m_tools->raise();
    }
    if (childMode)
        OnCommand(ID_ANNOTATION_WHITEBOARD);
    SetToolCursor(m_canvas.GetState().tool);
    return true;
}

void CBoardWnd::Show(bool show)
{
    if (m_hasWindow)
        setVisible(show);
    if (m_tools)
        m_tools->setVisible(show);
    if (show && m_hasWindow) {
        raise();
        if (m_tools)
            m_tools->raise();
    }
}

void CBoardWnd::SetBackground(const QImage& image, int width, int height)
{
    m_canvas.SetBackground(image, width, height);
}

void CBoardWnd::PlayRecord(const uint8_t* record, size_t length)
{
    std::lock_guard lock(g_boardLock());
    m_canvas.PlayRecord(nullptr, record, length);
    if (m_hasWindow)
        m_canvas.Paint();
}

// ---- records ----

void CBoardWnd::Emit(const std::vector<uint8_t>& record)
{
    if (!record.empty() && m_sink)
        m_sink(record.data(), record.size());
}

void CBoardWnd::EmitByte(uint8_t kind)
{
    Emit({kind});
}

void CBoardWnd::EmitStroke()
{
    std::vector<uint8_t> head;
    m_canvas.BuildRecord(head, true);
    BoardRecordHead h;
    ByteReader r(head.data(), head.size());
    h = BoardRecordHead::Read(r);
    Emit(BuildStrokeRecord(h, g_boardPoints().Take()));
}

// ---- mouse and keys ----

void CBoardWnd::SetToolCursor(int tool)
{
    switch (tool) {
    case BoardToolPointer:
        setCursor(Qt::ArrowCursor);
        break;
    case BoardToolText:
        setCursor(Qt::IBeamCursor);
        break;
    case BoardToolFiller:
        setCursor(Qt::PointingHandCursor);
        break;
    case BoardToolEraser:
        setCursor(Qt::OpenHandCursor);
        break;
    default:
        setCursor(Qt::CrossCursor);
        break;
    }
}

void CBoardWnd::mousePressEvent(QMouseEvent* event)
{
    if (m_interactive && event->button() == Qt::LeftButton && m_canvas.GetState().tool != BoardToolPointer) {
        m_canvas.Paint();
        const QPoint at = event->position().toPoint();
        m_canvas.BeginDraw(at.x(), at.y());
        m_mouseDown = 1;
        grabMouse();
    }
    QWidget::mousePressEvent(event);
}

void CBoardWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mouseDown) {
        const QPoint at = event->position().toPoint();
        m_canvas.TrackDraw(at.x(), at.y());
        const int tool = m_canvas.GetState().tool;
        if ((tool == BoardToolPencil || tool == BoardToolEraser) && g_boardPoints().count >= 100)
            EmitStroke();
    }
    QWidget::mouseMoveEvent(event);
}

void CBoardWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mouseDown && event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const int tool = m_canvas.GetState().tool;
        if (m_canvas.GetState().typing) {
            // Only the text in the open edit is committed.
            m_canvas.EndDraw(at.x(), at.y());
        } else if (tool == BoardToolPencil || tool == BoardToolEraser) {
            m_canvas.EndDraw(at.x(), at.y());
            EmitStroke();
        } else {
            std::vector<uint8_t> record;
            if (m_canvas.BuildRecord(record, false) > 0)
                Emit(record);
            m_canvas.EndDraw(at.x(), at.y());
        }
        m_mouseDown = 0;
        releaseMouse();
    }
    QWidget::mouseReleaseEvent(event);
}

void CBoardWnd::keyPressEvent(QKeyEvent* event)
{
    if (m_mouseDown)
        m_canvas.OnArrowKey(event->key());
    QWidget::keyPressEvent(event);
}

// ---- text ----

void CBoardWnd::OpenEdit(const QRect& box, const QFont& font, bool fit)
{
    if (m_edit)
        m_edit->deleteLater();
    m_editSize = box.size();
    m_edit = new CBoardEdit(this, box, font, fit, [this](const std::string& text) { OnEditClosed(text); });
    m_edit->setFocus();
}

void CBoardWnd::CloseEdit()
{
    if (m_edit)
        m_edit->Finish(true);
}

void CBoardWnd::SetEditFont(const QFont& font)
{
    if (m_edit) {
        m_edit->SetTextFont(font);
        m_edit->setFocus();
    }
}

void CBoardWnd::OnEditClosed(const std::string& text)
{
    if (m_edit) {
        m_editSize = m_edit->FinalSize();
        m_edit->deleteLater();
    }
    m_canvas.SetText(text);
    std::vector<uint8_t> record;
    if (m_canvas.BuildRecord(record, false) > 0)
        Emit(record);
    m_canvas.CommitText(text);
    setFocus();
}

// ---- commands ----

void CBoardWnd::OnCommand(int id)
{
    switch (id) {
    case ID_ANNOTATION_BLACKBOARD:
        m_canvas.Fill(0x000000);
        EmitByte(BoardRecordBlackboard);
        break;
    case ID_ANNOTATION_WHITEBOARD:
        m_canvas.Fill(0xFFFFFF);
        EmitByte(BoardRecordWhiteboard);
        break;
    case ID_ANNOTATION_UNDO:
        m_canvas.Undo();
        EmitByte(BoardRecordUndo);
        break;
    case ID_ANNOTATION_REFRESH:
        m_canvas.Refresh();
        EmitByte(BoardRecordRefresh);
        break;
    case ID_ANNOTATION_EXIT:
        if (m_interactive && !m_childMode)
            CloseBoard();
        break;
    default:
        break;
    }
}

void CBoardWnd::CloseBoard()
{
    // Posted, as a close message is: the caller may be inside one of the board's handlers.
    QTimer::singleShot(0, this, [this] { Close(); });
}

void CBoardWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Close();
}

void CBoardWnd::Close()
{
    if (!m_hasWindow)
        return;
    if (m_edit) {
        m_edit->deleteLater();
        m_edit.clear();
    }
    m_canvas.FreeResources();
    m_hasWindow = false;
    m_tools.reset();
    hide();
    if (m_interactive)
        EmitByte(BoardRecordClosed);
}

void CBoardWnd::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QImage& image = m_canvas.WindowImage();
    if (image.isNull()) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    p.drawImage(event->rect().topLeft(), image, event->rect());
}
