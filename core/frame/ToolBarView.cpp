#include "core/frame/ToolBarView.h"

#include "core/frame/MainFrame.h"
#include "core/frame/MainSplitterWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CToolBarView::CToolBarView(CClientEnv& env, QWidget* parent) : CSkinButtonPane(env, parent) {}

CToolBarView::~CToolBarView()
{
    DestroyAddressBox();
}

void CToolBarView::SetBackground(const QImage* hot, const QImage* normal, const QRect& origin)
{
    m_hotPicture = hot;
    m_coldPicture = normal;
    m_origin = origin;
    m_normalHeight = normal && !normal->isNull() ? normal->height() : 0;
    m_surface.InvalidateAll(this);
}

void CToolBarView::LoadButtons(const std::string& section, const std::string& file)
{
    // 1.
    for (auto& b : m_buttons)
        b->rect = {};
    const bool firstLoad = m_buttons.empty();

    // 2.
    const std::string dir = ToNativePath(GetDirOfPath(file));
    if (!dir.empty())
        SetCurrentDir(dir);

    // 3. Address box.
    LoadAddressBox(section, file);

    // 4-5. Buttons and tooltips.
    LoadButtonLines(section, file);

    // 6.
    DropUnsetButtons();

    // 7.
    m_surface.InvalidateAll(this);

    // 8.
    if (firstLoad) {
        SelectWorkMode(SkinCommand::Whiteboard);
        if (m_env.IsTeacher())
            SetButtonState(SkinCommand::ScreenView, 0);
    }
}

std::string CToolBarView::GetAddressText() const
{
    return m_addressBox ? m_addressBox->currentText().toStdString() : std::string();
}

void CToolBarView::SetAddressText(const std::string& text)
{
    if (m_addressBox)
        m_addressBox->setEditText(QString::fromStdString(text));
}

void CToolBarView::ToggleDiscussionRow()
{
    m_discussionHidden = m_discussionHidden ? 0 : 1;
    if (!g_pMainSplitter)
        return;
    if (m_discussionHidden)
        g_pMainSplitter->HideRow(1);
    else
        g_pMainSplitter->ShowRow();
}

bool CToolBarView::BrowserLocked() const
{
    return m_env.m_masterMode.load() != 0 && m_env.m_self.role == UserRoleStudent && !m_env.IsSpeaker();
}

void CToolBarView::EnableFullScreenButtons(int enable)
{
    for (auto& b : m_buttons) {
        const bool member = b->command == SkinCommand::FullScreen || b->command == SkinCommand::Stretch;
        if (member && b->enabled != enable) {
            b->enabled = enable;
            DrawButton(b->rect, PictureNormal);
        }
    }
}

void CToolBarView::EnableBrowserButtons(int enable)
{
    const bool locked = BrowserLocked();
    for (auto& b : m_buttons) {
        const bool member = std::find(std::begin(SkinCommand::BrowserButtons), std::end(SkinCommand::BrowserButtons),
                                      b->command) != std::end(SkinCommand::BrowserButtons);
        if (!member || b->enabled == enable || locked)
            continue;
        b->enabled = enable;
        DrawButton(b->rect, PictureNormal);
    }
    if (!locked && m_addressBox)
        m_addressBox->setEnabled(enable != 0);
}

// ---- drawing ----

void CToolBarView::PaintContent(QPainter& p)
{
    if (!m_coldPicture || m_coldPicture->isNull())
        return;
    const QImage& pic = *m_coldPicture;
    const int W = width(), w = pic.width(), h = pic.height();
    if (W <= w) {
        p.drawImage(QPoint(0, 0), pic, QRect(0, 0, W, h));
    } else {
        // Columns L to R of the picture take up the extra width.
        const int L = std::clamp(m_env.m_toolBarStretchFrom, 0, w);
        const int R = std::clamp(m_env.m_toolBarStretchTo, L, w);
        const int M = W - w + (R - L);
        p.drawImage(QPoint(0, 0), pic, QRect(0, 0, L, h));
        if (R > L)
            p.drawImage(QRect(L, 0, M, h), pic, QRect(L, 0, R - L, h));
        p.drawImage(QPoint(L + M, 0), pic, QRect(R, 0, w - R, h));
    }
    for (const auto& b : m_buttons) {
        const QRect r = b->rect.ToQRect();
        const QRect src = r.translated(m_origin.left(), m_origin.top());
        if (b->IsToggle() && b->checked) {
            if (m_hotPicture && !m_hotPicture->isNull())
                p.drawImage(r.topLeft(), *m_hotPicture, src);
        } else if (!b->IsToggle() && !b->IsEnabled()) {
            p.drawImage(r.topLeft(), pic, src);
        }
    }
}

void CToolBarView::resizeEvent(QResizeEvent* event)
{
    // A new width restretches the whole background.
    m_surface.Resize(size());
    m_surface.InvalidateAll(this);
    QWidget::resizeEvent(event);
}

// ---- mouse and keys ----

void CToolBarView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    const int i = HitTest(pt);
    TrackHot(i);
    if (i >= 0) {
        if (cursor().shape() != Qt::PointingHandCursor)
            setCursor(Qt::PointingHandCursor);
        return;
    }
    unsetCursor();
    QWidget::mouseMoveEvent(event);
}

IWorkAreaBarMaker& ToolBarViewMaker()
{
    class CMaker : public IWorkAreaBarMaker
    {
    public:
        IWorkAreaBar* Create(CClientEnv& env, QWidget* parent) override
        {
            auto* bar = new CToolBarView(env, parent);
            bar->setObjectName(QStringLiteral("ToolBarView"));
            bar->SetBackground(&env.m_toolBarHot, &env.m_toolBarCold, QRect());
            bar->LoadButtons(env.IsTeacher() ? "TeacherToolBar" : "StudentToolBar", env.m_skinIniPath);
            bar->show();
            g_pToolBarView = bar;
            return bar;
        }
        void Release(const IWorkAreaBar* bar) override
        {
            if (bar && g_pToolBarView && static_cast<const IWorkAreaBar*>(g_pToolBarView) == bar)
                g_pToolBarView = nullptr;
        }
    };
    static CMaker maker;
    return maker;
}
