#include "core/ToolBarView.h"

#include "core/ClientEnv.h"
#include "core/MainFrame.h"
#include "core/MainSplitterWnd.h"
#include "core/PathHelpers.h"
#include "core/UserRecord.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

CToolBarView::CToolBarView(CClientEnv& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    m_surface.Resize(size());
}

CToolBarView::~CToolBarView()
{
    DestroyAddressBox();
}

CMessageTarget* CToolBarView::CommandTarget() const
{
    if (m_commandTarget)
        return m_commandTarget;
    return g_pMainFrame;
}

void CToolBarView::SetBackground(const QImage* hot, const QImage* normal, const QRect& origin)
{
    m_hotPicture = hot;
    m_normalPicture = normal;
    m_origin = origin;
    m_normalHeight = normal && !normal->isNull() ? normal->height() : 0;
    m_surface.InvalidateAll(this);
}

void CToolBarView::LoadButtons(const std::string& section, const std::string& file)
{
    const int ox = m_origin.left(), oy = m_origin.top();

    // 1.
    for (auto& b : m_buttons)
        b->rect = {};
    const bool firstLoad = m_buttons.empty();

    // 2.
    const std::string dir = ToNativePath(GetDirOfPath(file));
    if (!dir.empty())
        SetCurrentDir(dir);

    // 3. Address box.
    DestroyAddressBox();
    m_addressRect = ReadSkinRect(file, section, "Browser");
    if (m_addressRect.IsSet()) {
        const int editHeight = m_addressRect.Height();
        m_addressRect.bottom = m_addressRect.top + kAddressDropHeight;
        m_addressBox = std::make_unique<QComboBox>(this);
        m_addressBox->setEditable(true);
        m_addressBox->setInsertPolicy(QComboBox::NoInsert);
        m_addressBox->setObjectName(QStringLiteral("AddressBox"));
        m_addressBox->setProperty("controlId", SkinCommand::AddressBox);
        // The drop-down list is a popup of its own here; the box keeps the edit field's height.
        m_addressBox->setGeometry(m_addressRect.left, m_addressRect.top, m_addressRect.Width(),
                                  editHeight > 0 ? editHeight : m_addressBox->sizeHint().height());
        m_addressBox->installEventFilter(this);
        m_addressEdit = m_addressBox->lineEdit();
        if (m_addressEdit)
            m_addressEdit->installEventFilter(this);
        m_addressBox->show();
    }

    // 4-5. Buttons and tooltips.
    const int count = ProfileGetInt(file, section, "Count", 0);
    m_tools.clear();
    for (const SkinButtonLine& line : ReadSkinButtons(file, section, count)) {
        SkinButton button = line.button;
        if (button.rect.IsSet())
            button.rect = button.rect.Shifted(-ox, -oy);
        if (!line.tooltip.empty())
            m_tools.push_back({button.rect, QString::fromStdString(line.tooltip)});
        MergeSkinButton(m_buttons, button);
    }

    // 6.
    RemoveUnsetSkinButtons(m_buttons);
    if (m_hot >= static_cast<int>(m_buttons.size()))
        m_hot = -1;

    // 7.
    m_surface.InvalidateAll(this);

    // 8.
    if (firstLoad) {
        SelectWorkMode(SkinCommand::Whiteboard);
        if (m_env.IsTeacher())
            SetButtonState(SkinCommand::ScreenView, 0);
    }
}

void CToolBarView::SelectWorkMode(uint32_t command)
{
    if (command == SkinCommand::Whiteboard) {
        EnableFullScreenButtons(0);
        EnableBrowserButtons(0);
    } else if (command == SkinCommand::Courseware) {
        EnableFullScreenButtons(0);
        EnableBrowserButtons(1);
    } else if (command == SkinCommand::ScreenView) {
        EnableFullScreenButtons(1);
        EnableBrowserButtons(0);
    } else {
        return;
    }
    for (auto& b : m_buttons) {
        if (b->command == command) {
            b->checked = 1;
            DrawButton(b->rect, PictureHot);
            continue;
        }
        const bool inGroup = std::find(std::begin(SkinCommand::WorkModes), std::end(SkinCommand::WorkModes),
                                       b->command) != std::end(SkinCommand::WorkModes);
        if (inGroup && b->checked) {
            b->checked = 0;
            DrawButton(b->rect, PictureNormal);
        }
    }
}

void CToolBarView::SetButtonCheck(uint32_t command, int down)
{
    if (SkinButton* b = FindButton(command)) {
        b->checked = down != 0 ? 1 : 0;
        InvalidateRect(b->rect);
    }
}

void CToolBarView::SetButtonState(uint32_t command, int enabled)
{
    if (SkinButton* b = FindButton(command)) {
        b->enabled = enabled;
        InvalidateRect(b->rect);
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

void CToolBarView::InvalidateRect(const SkinRect& rect)
{
    m_surface.Invalidate(this, rect.ToQRect().normalized());
}

void CToolBarView::DrawButton(const SkinRect& rect, int picture)
{
    const QImage* source = picture == PictureHot ? m_hotPicture : m_normalPicture;
    if (!source || source->isNull() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    const QRect target = rect.ToQRect();
    {
        QPainter p(&m_surface.MutableImage());
        p.drawImage(target.topLeft(), *source, target.translated(m_origin.left(), m_origin.top()));
    }
    m_surface.MarkDirect(this, target);
}

void CToolBarView::PaintBar(QPainter& p)
{
    if (!m_normalPicture || m_normalPicture->isNull())
        return;
    const QImage& pic = *m_normalPicture;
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

void CToolBarView::paintEvent(QPaintEvent* event)
{
    m_surface.Resize(size());
    const QRegion render = m_surface.TakeRenderRegion(event);
    if (!render.isEmpty()) {
        QPainter p(&m_surface.MutableImage());
        p.setClipRegion(render);
        PaintBar(p);
    }
    m_surface.Present(this, event);
}

void CToolBarView::resizeEvent(QResizeEvent* event)
{
    // A new width restretches the whole background.
    m_surface.Resize(size());
    m_surface.InvalidateAll(this);
    QWidget::resizeEvent(event);
}

// ---- mouse and keys ----

void CToolBarView::TrackHot(int index)
{
    if (index == m_hot)
        return;
    if (m_hot >= 0 && m_hot < static_cast<int>(m_buttons.size())) {
        const SkinButton& old = *m_buttons[m_hot];
        if (!(old.kind != 0 && old.checked))
            DrawButton(old.rect, PictureNormal);
    }
    if (index >= 0)
        DrawButton(m_buttons[index]->rect, PictureHot);
    m_hot = index;
}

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

void CToolBarView::leaveEvent(QEvent* event)
{
    TrackHot(-1);
    QWidget::leaveEvent(event);
}

void CToolBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int i = HitTest(event->position().toPoint());
        if (i >= 0)
            DrawButton(m_buttons[i]->rect, m_buttons[i]->checked ? PictureNormal : PictureHot);
    }
    QWidget::mousePressEvent(event);
}

void CToolBarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int i = HitTest(event->position().toPoint());
        if (i >= 0) {
            SkinButton& b = *m_buttons[i];
            const uint32_t command = b.command;
            if (CMessageTarget* target = CommandTarget())
                target->PostMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(this));
            if (!b.IsToggle()) {
                if (m_hot >= 0 && m_hot < static_cast<int>(m_buttons.size()))
                    DrawButton(m_buttons[m_hot]->rect, PictureNormal);
            } else {
                b.checked = b.checked ? 0 : 1;
            }
            SelectWorkMode(command);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void CToolBarView::DestroyAddressBox()
{
    if (!m_addressBox)
        return;
    // The box's own teardown must not reach the filter.
    m_addressBox->removeEventFilter(this);
    if (m_addressEdit)
        m_addressEdit->removeEventFilter(this);
    m_addressEdit = nullptr;
    m_addressBox.reset();
}

bool CToolBarView::HandleEnterKey(QEvent* event)
{
    if (event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat())
        return false;
    if (CMessageTarget* target = CommandTarget())
        target->SendMessage(WM_COMMAND, SkinCommand::BrowserGo, reinterpret_cast<LPARAM>(this));
    return true;
}

void CToolBarView::keyReleaseEvent(QKeyEvent* event)
{
    if (!HandleEnterKey(event))
        QWidget::keyReleaseEvent(event);
}

bool CToolBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_addressBox && (watched == m_addressBox.get() || watched == m_addressBox->lineEdit()) && HandleEnterKey(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

QString CToolBarView::ToolTipAt(QPoint point) const
{
    for (const Tool& t : m_tools)
        if (t.rect.Contains(point.x(), point.y()))
            return t.text;
    return {};
}

bool CToolBarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (!text.isEmpty()) {
            for (const Tool& t : m_tools)
                if (t.rect.Contains(help->pos().x(), help->pos().y())) {
                    QToolTip::showText(help->globalPos(), text, this, t.rect.ToQRect());
                    break;
                }
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}
