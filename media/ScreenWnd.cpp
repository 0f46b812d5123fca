#include "media/ScreenWnd.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "media/DlgScreenToolBar.h"
#include "media/MediaLink.h"
#include "media/ScreenCommands.h"
#include "media/ScreenSender.h"
#include "media/VirtualKeyMap.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace {

// Key states of a mouse message's wParam.
constexpr uint32_t MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;
// The record that ends an annotation.
constexpr uint8_t kRecordBoardClosed = 26;

// The remote pointer: an arrow, white with a black outline.
QPixmap DrawPointer()
{
    QPixmap pixmap(CScreenWnd::kPointerSize, CScreenWnd::kPointerSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 18);
    arrow.lineTo(5.5, 14);
    arrow.lineTo(9, 21);
    arrow.lineTo(12, 19.5);
    arrow.lineTo(8.5, 13);
    arrow.lineTo(14, 13);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return pixmap;
}

QSize LocalScreenSize()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize(1024, 768);
}

uint32_t MouseKeyState(const QMouseEvent& e)
{
    uint32_t state = 0;
    if (e.buttons() & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (e.buttons() & Qt::RightButton)
        state |= MK_RBUTTON;
    if (e.buttons() & Qt::MiddleButton)
        state |= MK_MBUTTON;
    if (e.modifiers() & Qt::ShiftModifier)
        state |= MK_SHIFT;
    if (e.modifiers() & Qt::ControlModifier)
        state |= MK_CONTROL;
    return state;
}

} // namespace

CScreenWnd::CScreenWnd(QWidget* parent) : QAbstractScrollArea(parent), m_parent(parent)
{
    setObjectName(QStringLiteral("ScreenView"));
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Base, Qt::black);
    setPalette(pal);
    m_childFlags = windowFlags();
    m_pointerIcon = DrawPointer();
    m_screenSize = LocalScreenSize();
    m_image = QImage(m_screenSize, QImage::Format_RGB32);
    m_image.fill(Qt::black);
    UpdateScrollSizes();
}

CScreenWnd::~CScreenWnd() = default;

// ---- geometry ----

QRect CScreenWnd::FittedRect(QSize image, const QRect& r)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0 || r.width() <= 0 || r.height() <= 0)
        return r;
    if (w <= r.width() && h <= r.height())
        return QRect(r.left() + (r.width() - w) / 2, r.top() + (r.height() - h) / 2, w, h);
    const double ratio = double(w) / double(h);
    if (double(r.width()) / double(r.height()) >= ratio) {
        const int width = int(double(r.height()) / h * w);
        return QRect(r.left() + (r.width() - width) / 2, r.top(), width, r.height());
    }
    const int height = int(double(r.width()) / w * h);
    return QRect(r.left(), r.top() + (r.height() - height) / 2, r.width(), height);
}

QRect CScreenWnd::FittedRect() const
{
    return FittedRect(m_screenSize, viewport()->rect());
}

QPoint CScreenWnd::ToRemote(const QPoint& p) const
{
    if (m_fit) {
        const QRect fit = FittedRect();
        const double sx = double(fit.width()) / m_screenSize.width();
        const double sy = double(fit.height()) / m_screenSize.height();
        return QPoint(int((p.x() - fit.left()) / sx), int((p.y() - fit.top()) / sy));
    }
    return p + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QRect CScreenWnd::ToViewport(const QRect& remote) const
{
    if (remote.isEmpty())
        return {};
    if (m_fit) {
        const QRect fit = FittedRect();
        const double sx = double(fit.width()) / m_screenSize.width();
        const double sy = double(fit.height()) / m_screenSize.height();
        return QRect(int(fit.left() + remote.left() * sx), int(fit.top() + remote.top() * sy),
                     int(remote.width() * sx) + 2, int(remote.height() * sy) + 2);
    }
    return remote.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void CScreenWnd::UpdateScrollSizes()
{
    // In fit mode and full screen the picture never scrolls.
    const bool scrolls = !m_fit && m_windowed;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, scrolls ? std::max(0, m_screenSize.width() - view.width()) : 0);
    verticalScrollBar()->setRange(0, scrolls ? std::max(0, m_screenSize.height() - view.height()) : 0);
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
}

// ---- received data ----

void CScreenWnd::OnScreenFrame(const uint8_t* data, size_t len)
{
    QRect changed;
    {
        std::lock_guard lock(m_lock);
        const QSize size = CScreenSender::GetFrameSize(data, len);
        if (size.isEmpty())
            return;
        if (size != m_screenSize) {
            // Black until the blocks of the new screen arrive.
            m_image = QImage(FirstImageSize(size), QImage::Format_RGB32);
            m_image.fill(Qt::black);
            m_screenSize = size;
            UpdateScrollSizes();
            viewport()->update();
        }
        changed = CScreenSender::DecodeFrame(m_image, data, len, 1.0, 1.0,
                                             [this](const QRect& blocks) { GrowImage(blocks); });
    }
    if (!changed.isEmpty())
        viewport()->update(ToViewport(changed));
}

QSize CScreenWnd::FirstImageSize(QSize screen)
{
    const QSize whole(screen.width() + kResizeMargin, screen.height() + kResizeMargin);
    if (int64_t(whole.width()) * whole.height() <= kWholeImagePixels)
        return whole;
    return whole.boundedTo(QSize(kGrowStep, kGrowStep));
}

void CScreenWnd::GrowImage(const QRect& blocks)
{
    const int width = m_image.width();
    const int height = m_image.height();
    if (blocks.isEmpty() || (blocks.right() < width && blocks.bottom() < height))
        return;
    // Doubling keeps the copies few while the first full picture of a large screen arrives.
    const auto grown = [](int have, int need, int most) {
        if (need <= have)
            return have;
        const int step = (need + kGrowStep - 1) / kGrowStep * kGrowStep;
        return std::max(have, std::min(most, std::max(step, have * 2)));
    };
    const int newWidth = grown(width, blocks.right() + 1, m_screenSize.width() + kResizeMargin);
    const int newHeight = grown(height, blocks.bottom() + 1, m_screenSize.height() + kResizeMargin);
    // What lies outside the old picture comes out as 0, black in this format.
    QImage image = m_image.copy(0, 0, newWidth, newHeight);
    if (image.isNull())
        return;
    m_image = std::move(image);
}

void CScreenWnd::OnRemoteCursor(const uint8_t* data, size_t len)
{
    // The pointer of a machine this view controls is that machine's own.
    if (m_remoteControl)
        return;
    const std::optional<RemoteInputEvent> e = RemoteInputEvent::Read(data, len);
    if (!e || e->kind != RemoteInputEvent::kMouse)
        return;
    const QPoint at(int(e->lParam & 0xFFFF), int(e->lParam >> 16));
    viewport()->update(ToViewport(m_lastPointer));
    m_pointer = at;
    m_lastPointer = QRect(at, QSize(kPointerSize, kPointerSize));
    viewport()->update(ToViewport(m_lastPointer));
}

bool CScreenWnd::IsOverlayActive() const
{
    return m_board && m_board->OverlayActive();
}

void CScreenWnd::OnAnnotationRecord(const uint8_t* data, size_t len)
{
    if (!data || len == 0)
        return;
    if (!m_board)
        m_board = BoardServices().CreateBoardWnd();
    if (!m_board)
        return;
    if (!m_board->OverlayActive()) {
        std::lock_guard lock(m_lock);
        // The board's pictures are as large as the part of the screen that arrived.
        const QRect held = HeldRect(m_image);
        m_board->SetBackground(m_image, held.width(), held.height());
        m_board->SetOverlayActive(1);
    }
    if (data[0] == kRecordBoardClosed)
        m_board->SetOverlayActive(0);
    m_board->PlayRecord(data, len);
    viewport()->update();
}

// ---- display ----

void CScreenWnd::ToggleFit()
{
    m_fit = !m_fit;
    UpdateScrollSizes();
    viewport()->update();
}

void CScreenWnd::SetFullScreen(int full)
{
    if ((full != 0) == !m_windowed)
        return;
    m_windowed = full == 0;
    if (!m_windowed) {
        m_childFlags = windowFlags();
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        showFullScreen();
    } else {
        setWindowFlags(m_childFlags);
        showNormal();
        show();
    }
    UpdateScrollSizes();
    viewport()->update();
    setFocus();
}

void CScreenWnd::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.setClipRegion(event->region());
    p.fillRect(viewport()->rect(), Qt::black);
    const QImage* source = &m_image;
    if (m_board && m_board->OverlayActive() && !m_board->CanvasImage().isNull())
        source = &m_board->CanvasImage();
    {
        std::lock_guard lock(m_lock);
        // What has not arrived of a large screen stays black.
        const QRect held = HeldRect(*source);
        if (m_fit) {
            const QRect fit = FittedRect();
            const double sx = double(fit.width()) / m_screenSize.width();
            const double sy = double(fit.height()) / m_screenSize.height();
            p.drawImage(QRectF(fit.left(), fit.top(), held.width() * sx, held.height() * sy), *source, held);
        } else {
            p.drawImage(QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value()), *source, held);
        }
    }
    if (!m_remoteControl && m_pointer.x() >= 0)
        p.drawPixmap(ToViewport(m_lastPointer).topLeft(), m_pointerIcon);
}

void CScreenWnd::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
}

void CScreenWnd::scrollContentsBy(int, int)
{
    viewport()->update();
}

// ---- input ----

void CScreenWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (!m_windowed && !m_remoteControl)
            PostFrameCommand(ID_SCREEN_FULLSCREEN);
        ForwardMouse(event, WM_LBUTTONDOWN);
    } else if (event->button() == Qt::RightButton) {
        ForwardMouse(event, WM_RBUTTONDOWN);
    } else if (event->button() == Qt::MiddleButton) {
        ForwardMouse(event, WM_MBUTTONDOWN);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CScreenWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ForwardMouse(event, WM_LBUTTONUP);
    else if (event->button() == Qt::RightButton)
        ForwardMouse(event, WM_RBUTTONUP);
    else if (event->button() == Qt::MiddleButton)
        ForwardMouse(event, WM_MBUTTONUP);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CScreenWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_windowed && !m_remoteControl)
            PostFrameCommand(ID_SCREEN_FULLSCREEN);
        ForwardMouse(event, WM_LBUTTONDBLCLK);
    } else if (event->button() == Qt::RightButton) {
        ForwardMouse(event, WM_RBUTTONDBLCLK);
    } else if (event->button() == Qt::MiddleButton) {
        ForwardMouse(event, WM_MBUTTONDBLCLK);
    }
}

void CScreenWnd::mouseMoveEvent(QMouseEvent* event)
{
    ForwardMouse(event, WM_MOUSEMOVE);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CScreenWnd::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Esc and F2 are the main frame's own, in every window.
    if (!m_windowed && !m_remoteControl && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        PostFrameCommand(ID_SCREEN_FULLSCREEN);
    ForwardKey(event, true);
}

void CScreenWnd::keyReleaseEvent(QKeyEvent* event)
{
    ForwardKey(event, false);
}

void CScreenWnd::closeEvent(QCloseEvent* event)
{
    if (!m_windowed)
        PostFrameCommand(ID_SCREEN_FULLSCREEN);
    event->ignore();
    hide();
}

void CScreenWnd::ForwardInput(QEvent* event)
{
    // The work-area view passes keys on only while this view has no focus of its own; otherwise its
    // own handlers already sent them, and each key reaches the controlled machine once.
    if (!event || hasFocus())
        return;
    if (event->type() == QEvent::KeyPress)
        ForwardKey(static_cast<QKeyEvent*>(event), true);
    else if (event->type() == QEvent::KeyRelease)
        ForwardKey(static_cast<QKeyEvent*>(event), false);
}

void CScreenWnd::ForwardMouse(QMouseEvent* event, uint32_t message)
{
    if (!m_remoteControl)
        return;
    const QPoint remote = ToRemote(event->position().toPoint());
    const uint32_t lParam = uint32_t(uint16_t(remote.x())) | uint32_t(uint16_t(remote.y())) << 16;
    ForwardMessage(message, MouseKeyState(*event), lParam);
}

void CScreenWnd::ForwardKey(QKeyEvent* event, bool down)
{
    if (!m_remoteControl || (event->isAutoRepeat() && !down))
        return;
    const uint8_t key = QtKeyToVirtualKey(event->key());
    if (key == 0)
        return;
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    const uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    const uint32_t lParam = 1u | (event->nativeScanCode() & 0xFF) << 16 | (down ? 0u : 0xC0000000u);
    ForwardMessage(message, key, lParam);
}

void CScreenWnd::ForwardMessage(uint32_t message, uint32_t wParam, uint32_t lParam)
{
    if (!m_remoteControl || m_controlled == kNoUser)
        return;
    RemoteInputEvent e;
    e.kind = RemoteInputEvent::IsMouseMessage(message) ? RemoteInputEvent::kMouse : RemoteInputEvent::kKeyboard;
    e.window = uint32_t(winId());
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    e.time = uint32_t(QDateTime::currentMSecsSinceEpoch());
    const QPoint cursor = QCursor::pos();
    e.x = cursor.x();
    e.y = cursor.y();
    IMediaLink& link = NetMediaLink();
    ByteWriter w(CommandHeader::kSize + RemoteInputEvent::kSize);
    CommandHeader::ToUser(m_controlled, link.OwnId(), CommandWord(kCmdRemoteInput)).Write(w);
    e.Write(w);
    link.SendUdp(m_controlledAddress, m_controlledPort, w.Buffer());
}

// ---- remote control ----

void CScreenWnd::StartRemoteControl(uint32_t userId)
{
    if (!g_env)
        return;
    const UserPtr user = g_env->m_userList.FindUser(userId);
    if (!user)
        return;
    m_controlled = userId;
    m_remoteControl = true;
    NetMediaLink().CallPeer(*user);
    m_controlledAddress = user->address;
    m_controlledPort = user->port;
    // The view's own pointer drawing stops: the controlled machine shows its own.
    viewport()->update(ToViewport(m_lastPointer));
    if (!m_toolBar) {
        m_toolBar = std::make_unique<CDlgScreenToolBar>(this, user->loginName, g_env->IsTeacher() ? 1 : 0,
                                                        [this](uint32_t id) { PostFrameCommand(id); });
    }
    m_toolBar->show();
}

void CScreenWnd::StopRemoteControl()
{
    m_controlled = kNoUser;
    m_remoteControl = false;
    m_toolBar.reset();
}

void CScreenWnd::PostFrameCommand(uint32_t id)
{
    if (m_commandSink)
        m_commandSink(id);
    else
        FrameServices().PostCommand(id);
}
