#include "core/frame/SkinButtonPane.h"

#include "controls/ImageComboBox.h"
#include "core/frame/MainFrame.h"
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

CSkinButtonPane::CSkinButtonPane(CClientEnv& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    m_surface.Resize(size());
}

CSkinButtonPane::~CSkinButtonPane()
{
    DestroyAddressBox();
}

CMessageTarget* CSkinButtonPane::CommandTarget() const
{
    if (m_commandTarget)
        return m_commandTarget;
    return g_pMainFrame;
}

void CSkinButtonPane::PostToTarget(uint32_t command)
{
    if (CMessageTarget* target = CommandTarget())
        target->PostMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(this));
}

void CSkinButtonPane::SetButtonEnabled(uint32_t command, int state)
{
    if (SkinButton* b = FindButton(command)) {
        b->enabled = state;
        InvalidateRect(b->rect);
    }
}

void CSkinButtonPane::SetButtonCheck(uint32_t command, int checked)
{
    if (SkinButton* b = FindButton(command)) {
        b->checked = checked != 0 ? 1 : 0;
        InvalidateRect(b->rect);
    }
}

void CSkinButtonPane::SelectWorkModeGroup(uint32_t command)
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
            DrawPicture(b->rect, true);
            continue;
        }
        const bool inGroup = std::find(std::begin(SkinCommand::WorkModes), std::end(SkinCommand::WorkModes),
                                       b->command) != std::end(SkinCommand::WorkModes);
        if (inGroup && b->checked) {
            b->checked = 0;
            DrawPicture(b->rect, false);
        }
    }
}

// ---- loading ----

void CSkinButtonPane::LoadAddressBox(const std::string& section, const std::string& file)
{
    DestroyAddressBox();
    m_addressRect = ReadSkinRect(file, section, "Browser");
    if (m_addressRect.IsUnset())
        return;
    const int editHeight = m_addressRect.Height();
    m_addressRect.bottom = m_addressRect.top + kAddressDropHeight;
    m_addressBox = std::make_unique<CImageComboBox>(this);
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

std::vector<uint32_t> CSkinButtonPane::LoadButtonLines(const std::string& section, const std::string& file)
{
    const int ox = m_origin.left(), oy = m_origin.top();
    const int count = ProfileGetInt(file, section, "Count", 0);
    std::vector<uint32_t> commands;
    m_tools.clear();
    for (const SkinButtonLine& line : ReadSkinButtons(file, section, count)) {
        SkinButton button = line.button;
        if (button.rect.IsSet())
            button.rect = button.rect.Shifted(-ox, -oy);
        if (!line.tooltip.empty())
            m_tools.push_back({button.rect, QString::fromStdString(line.tooltip)});
        MergeSkinButton(m_buttons, button);
        commands.push_back(button.command);
    }
    return commands;
}

void CSkinButtonPane::DropUnsetButtons()
{
    RemoveUnsetSkinButtons(m_buttons);
    if (m_hot >= static_cast<int>(m_buttons.size()))
        m_hot = -1;
}

void CSkinButtonPane::DestroyAddressBox()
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

// ---- drawing ----

void CSkinButtonPane::InvalidateRect(const SkinRect& rect)
{
    m_surface.Invalidate(this, rect.ToQRect().normalized());
}

void CSkinButtonPane::DrawPicture(const SkinRect& rect, bool hot)
{
    const QImage* picture = hot ? m_hotPicture : m_coldPicture;
    if (!picture || picture->isNull() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    const QRect target = rect.ToQRect();
    {
        QPainter p(&m_surface.MutableImage());
        p.drawImage(target.topLeft(), *picture, target.translated(m_origin.left(), m_origin.top()));
    }
    m_surface.MarkDirect(this, target);
}

void CSkinButtonPane::paintEvent(QPaintEvent* event)
{
    m_surface.Resize(size());
    const QRegion render = m_surface.TakeRenderRegion(event);
    if (!render.isEmpty()) {
        QPainter p(&m_surface.MutableImage());
        p.setClipRegion(render);
        PaintContent(p);
    }
    m_surface.Present(this, event);
}

void CSkinButtonPane::resizeEvent(QResizeEvent* event)
{
    m_surface.Resize(size());
    QWidget::resizeEvent(event);
}

// ---- mouse and keys ----

void CSkinButtonPane::TrackHot(int index)
{
    if (index == m_hot)
        return;
    if (m_hot >= 0 && m_hot < static_cast<int>(m_buttons.size())) {
        const SkinButton& old = *m_buttons[m_hot];
        if (!(old.checked && old.kind != 0))
            DrawPicture(old.rect, false);
    }
    if (index >= 0)
        DrawPicture(m_buttons[index]->rect, true);
    m_hot = index;
}

void CSkinButtonPane::leaveEvent(QEvent* event)
{
    // The pointer left the pane: no button stays highlighted.
    TrackHot(-1);
    QWidget::leaveEvent(event);
}

void CSkinButtonPane::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int i = HitTest(event->position().toPoint());
        if (i >= 0)
            DrawPicture(m_buttons[i]->rect, !m_buttons[i]->checked);
    }
    QWidget::mousePressEvent(event);
}

void CSkinButtonPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int i = HitTest(event->position().toPoint());
        if (i >= 0) {
            SkinButton& b = *m_buttons[i];
            const uint32_t command = b.command;
            PostToTarget(command);
            if (b.IsToggle())
                b.checked = b.checked ? 0 : 1;
            else if (m_hot >= 0 && m_hot < static_cast<int>(m_buttons.size()))
                DrawPicture(m_buttons[m_hot]->rect, false);
            OnButtonClicked(command);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

bool CSkinButtonPane::HandleEnterKey(QEvent* event)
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

void CSkinButtonPane::keyReleaseEvent(QKeyEvent* event)
{
    if (!HandleEnterKey(event))
        QWidget::keyReleaseEvent(event);
}

bool CSkinButtonPane::eventFilter(QObject* watched, QEvent* event)
{
    if (m_addressBox && (watched == m_addressBox.get() || watched == m_addressBox->lineEdit()) && HandleEnterKey(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

QString CSkinButtonPane::ToolTipAt(QPoint point) const
{
    for (const Tool& t : m_tools)
        if (t.rect.Contains(point.x(), point.y()))
            return t.text;
    return {};
}

bool CSkinButtonPane::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const Tool& t : m_tools) {
            if (t.rect.Contains(help->pos().x(), help->pos().y())) {
                QToolTip::showText(help->globalPos(), t.text, this, t.rect.ToQRect());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}
