#include "classroom/DlgLockScreen.h"

#include "core/settings/Language.h"
#include "platform/system/WindowMapKeeper.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kFontHeight = 42;

} // namespace

CLockScreenWnd::CLockScreenWnd(QScreen* screen)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      m_screen(screen)
{
    setObjectName(QStringLiteral("DlgLockScreen"));
    setWindowTitle(LangQString("Screen locked!"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::BlankCursor);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

QRect CLockScreenWnd::TextBand(QSize screen)
{
    return QRect(0, screen.height() / 2 - kFontHeight / 2, screen.width(), kFontHeight);
}

void CLockScreenWnd::paintEvent(QPaintEvent*)
{
    // Drawn whole into a picture first, then copied onto the window.
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter dc(&picture);
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(kFontHeight);
        font.setWeight(QFont::Thin);
        dc.setFont(font);
        dc.setPen(QColor(255, 255, 0));
        dc.drawText(TextBand(size()), Qt::AlignCenter, LangQString("Screen locked!"));
    }
    QPainter window(this);
    window.drawImage(0, 0, picture);
}

void CLockScreenWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

CDlgLockScreen::CDlgLockScreen() = default;

CDlgLockScreen::~CDlgLockScreen()
{
    DestroyWindow();
}

bool CDlgLockScreen::Create()
{
    if (m_windows.empty()) {
        for (QScreen* screen : QGuiApplication::screens())
            AddScreen(screen);
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_screenAdded =
                QObject::connect(app, &QGuiApplication::screenAdded, app, [this](QScreen* s) { AddScreen(s); });
            m_screenRemoved = QObject::connect(app, &QGuiApplication::screenRemoved, app, [this](QScreen* s) {
                std::erase_if(m_windows, [this, s](const std::unique_ptr<CLockScreenWnd>& w) {
                    if (w->Screen() != s)
                        return false;
                    if (m_keeper)
                        m_keeper->Forget(uintptr_t(w->winId()));
                    return true;
                });
            });
        }
    }
    for (const std::unique_ptr<CLockScreenWnd>& window : m_windows)
        ShowKept(*window);
    return !m_windows.empty();
}

void CDlgLockScreen::ShowKept(CLockScreenWnd& window)
{
    window.show();
    window.raise();
    KeepMapped(window);
}

void CDlgLockScreen::KeepMapped(CLockScreenWnd& window)
{
    // Another program of the desktop could take the black windows away while input stays locked;
    // on X11 they come back at once.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!m_keeper) {
        m_keeper = std::make_unique<CWindowMapKeeper>();
        m_keeper->SetOnDestroyed([this](uintptr_t destroyed) { Renew(destroyed); });
    }
    // The display's own pixels: a scaled screen keeps its origin and multiplies its size.
    const QRect area = window.Screen() ? window.Screen()->geometry() : window.geometry();
    const qreal ratio = window.Screen() ? window.Screen()->devicePixelRatio() : 1.0;
    m_keeper->Keep(uintptr_t(window.winId()),
                   {area.x(), area.y(), qRound(area.width() * ratio), qRound(area.height() * ratio)});
}

void CDlgLockScreen::Renew(uintptr_t destroyed)
{
    for (std::unique_ptr<CLockScreenWnd>& window : m_windows) {
        if (uintptr_t(window->winId()) != destroyed)
            continue;
        QScreen* screen = window->Screen();
        // The old widget's window is gone already: it is let go before the new one shows.
        window = std::make_unique<CLockScreenWnd>(screen);
        ShowKept(*window);
        return;
    }
}

void CDlgLockScreen::AddScreen(QScreen* screen)
{
    auto window = std::make_unique<CLockScreenWnd>(screen);
    if (!m_windows.empty())
        ShowKept(*window);
    m_windows.push_back(std::move(window));
}

void CDlgLockScreen::Hide()
{
    if (m_keeper)
        m_keeper->ForgetAll();
    for (const std::unique_ptr<CLockScreenWnd>& window : m_windows)
        window->hide();
}

void CDlgLockScreen::DestroyWindow()
{
    QObject::disconnect(m_screenAdded);
    QObject::disconnect(m_screenRemoved);
    if (m_keeper)
        m_keeper->ForgetAll();
    m_windows.clear();
}
