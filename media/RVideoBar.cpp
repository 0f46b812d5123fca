#include "media/RVideoBar.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "media/VideoHost.h"
#include "media/VideoPlayWnd.h"
#include "media/VideoWindows.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

constexpr UINT kMsgFloat = WM_USER + 0x7A10;

} // namespace

CRVideoBar::CRVideoBar(int barId) : m_barId(barId)
{
    setProperty("class", QStringLiteral("CRVideoBar"));
    m_play = std::make_unique<CVideoPlayWnd>();
    m_play->SetBar(this);
    m_play->Create();
    m_play->SetAutoStop(true);
    SetChild(m_play.get(), 65535, true, true);
    CClientEnv& env = VideoHost().Env();
    SetCaptionTextStyle(env.m_levelRect, env.m_captionFontSize, env.m_captionTextColor);
    SetCaptionSkin(env.m_videoBarBack, env.m_captionInner, env.m_captionStretch[0], env.m_captionStretch[1]);
    SetCaption(LangQString("Video"));
    connect(this, &QDockWidget::topLevelChanged, this, [this] { NoteGeometry(); });
    VideoWindows().AddBar(this);
}

CRVideoBar::~CRVideoBar()
{
    VideoWindows().RemoveBar(this);
    // The play window goes first: its decode thread must not outlive the bar it reports to.
    if (m_play) {
        m_play->Destroy();
        m_play->setParent(nullptr);
        m_play.reset();
    }
}

uint32_t CRVideoBar::GetUserId() const
{
    return m_play->WatchedUser();
}

bool CRVideoBar::IsPlaying() const
{
    return m_play->IsPlaying();
}

void CRVideoBar::StopWatch()
{
    m_play->StopWatch();
}

IVideoPlayWnd& CRVideoBar::PlayWnd()
{
    return *m_play;
}

void CRVideoBar::NoteGeometry()
{
    m_seenVisible.store(isVisible());
    m_seenFloating.store(IsFloating());
    m_seenTop.store(mapToGlobal(QPoint(0, 0)).y());
}

void CRVideoBar::AskToFloat()
{
    PostOnce(m_floatAsked, kMsgFloat);
}

LRESULT CRVideoBar::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg != kMsgFloat)
        return CZControlBarG::OnMessage(msg, wParam, lParam, payload);
    m_floatAsked.store(false);
    if (!isVisible())
        VideoHost().PostFloatBar(this);
    return 0;
}

bool CRVideoBar::OnCommand(UINT id)
{
    if (id == kCmdStopViewVideo) {
        OnStopViewVideo();
        return true;
    }
    return CZControlBarG::OnCommand(id);
}

void CRVideoBar::closeEvent(QCloseEvent* event)
{
    StopWatch();
    event->ignore();
}

std::unique_ptr<QMenu> CRVideoBar::BuildContextMenu()
{
    if (!IsPlaying())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    QAction* stop = menu->addAction(QStringLiteral("Stop view video"));
    stop->setData(kCmdStopViewVideo);
    LangTranslateMenu(menu.get());
    return menu;
}

void CRVideoBar::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    event->accept();
    if (!menu)
        return;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard)
        at = mapToGlobal(ClientRect().topLeft() + QPoint(5, 5));
    QAction* chosen = menu->exec(at);
    if (chosen && chosen->data().toUInt() == kCmdStopViewVideo)
        OnStopViewVideo();
}

void CRVideoBar::moveEvent(QMoveEvent* event)
{
    CZControlBarG::moveEvent(event);
    NoteGeometry();
}

void CRVideoBar::resizeEvent(QResizeEvent* event)
{
    CZControlBarG::resizeEvent(event);
    NoteGeometry();
}

void CRVideoBar::showEvent(QShowEvent* event)
{
    CZControlBarG::showEvent(event);
    NoteGeometry();
}

void CRVideoBar::hideEvent(QHideEvent* event)
{
    CZControlBarG::hideEvent(event);
    NoteGeometry();
}
