#include "controls/ZControlBar.h"

#include "platform/framework/Profile.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

// The title band of a bar: the top part of the bar's window above its client area. Qt drags and
// floats a dock widget by its title bar, so presses here are left to the dock widget.
class CZBarTitle : public QWidget
{
public:
    explicit CZBarTitle(CZControlBar* bar) : QWidget(bar), m_bar(bar) {}

    QSize sizeHint() const override { return QSize(0, m_bar->TitleHeight()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        m_bar->PaintWindow(dc, m_bar->WindowRect());
    }

private:
    CZControlBar* m_bar;
};

// The rest of the bar's window below the title band: side and bottom borders around the client
// area, which the hosted child fills.
class CZBarWindow : public QWidget
{
public:
    explicit CZBarWindow(CZControlBar* bar) : QWidget(bar), m_bar(bar) {}

    QSize sizeHint() const override
    {
        QSize size = m_bar->IsFloating()     ? m_bar->m_sizeFloating
                     : m_bar->IsVertDocked() ? m_bar->m_sizeVertDocked.expandedTo(m_bar->m_sizeMinVert)
                                             : m_bar->m_sizeHorzDocked.expandedTo(m_bar->m_sizeMinHorz);
        return QSize(size.width(), std::max(0, size.height() - m_bar->TitleHeight()));
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

    void PlaceChild()
    {
        if (!m_bar->m_pChildWnd)
            return;
        QRect client = m_bar->ClientRect().translated(0, -m_bar->TitleHeight());
        m_bar->m_pChildWnd->setGeometry(client);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        dc.translate(0, -m_bar->TitleHeight());
        m_bar->PaintWindow(dc, m_bar->WindowRect());
    }
    void resizeEvent(QResizeEvent*) override
    {
        PlaceChild();
        update();
    }
    // A double click in the bar's own client area (or one its child left unhandled) floats or
    // docks the bar.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_bar->m_bDragFromClient && m_bar->m_pFrame) {
            m_bar->ToggleFloating();
            event->accept();
            return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }

private:
    CZControlBar* m_bar;
};

namespace {

Qt::DockWidgetArea AreaFromAlign(DWORD style)
{
    if (style & CBRS_ALIGN_TOP)
        return Qt::TopDockWidgetArea;
    if (style & CBRS_ALIGN_BOTTOM)
        return Qt::BottomDockWidgetArea;
    if (style & CBRS_ALIGN_LEFT)
        return Qt::LeftDockWidgetArea;
    if (style & CBRS_ALIGN_RIGHT)
        return Qt::RightDockWidgetArea;
    return Qt::LeftDockWidgetArea;
}

Qt::DockWidgetAreas AreasFromDockStyle(DWORD dockStyle)
{
    Qt::DockWidgetAreas areas;
    if (dockStyle & CBRS_ALIGN_TOP)
        areas |= Qt::TopDockWidgetArea;
    if (dockStyle & CBRS_ALIGN_BOTTOM)
        areas |= Qt::BottomDockWidgetArea;
    if (dockStyle & CBRS_ALIGN_LEFT)
        areas |= Qt::LeftDockWidgetArea;
    if (dockStyle & CBRS_ALIGN_RIGHT)
        areas |= Qt::RightDockWidgetArea;
    return areas;
}

std::string SizesSection(std::string_view prefix, UINT id)
{
    return std::string(prefix) + "-ZSCBar-" + std::to_string(id);
}

} // namespace

CZControlBar::CZControlBar() : QDockWidget(nullptr)
{
    m_pTitle = new CZBarTitle(this);
    m_pWindow = new CZBarWindow(this);
    setTitleBarWidget(m_pTitle);
    setWidget(m_pWindow);
    setFeatures(QDockWidget::NoDockWidgetFeatures);

    connect(this, &QDockWidget::topLevelChanged, this, [this](bool) { SideChanged(); });
    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea) { SideChanged(); });
}

CZControlBar::~CZControlBar()
{
    // The hosted child is the caller's object: it must outlive Qt's deletion of our children.
    if (m_pChildWnd) {
        m_pChildWnd->hide();
        m_pChildWnd->setParent(nullptr);
    }
}

bool CZControlBar::Create(const QString& name, QMainWindow* parent, UINT id, DWORD style)
{
    if (m_bCreated || !parent)
        return false;
    m_dwStyle = style & CBRS_ALL;
    m_nBarId = id;
    m_pFrame = parent;
    setObjectName(BarObjectName(id));
    setWindowTitle(name);
    setParent(parent);
    m_bCreated = true;
    parent->addDockWidget(AreaFromAlign(m_dwStyle), this);
    UpdateFeatures();
    SideChanged();
    return true;
}

bool CZControlBar::CreateWithSize(const QString& name, QMainWindow* parent, QSize size, bool /*gripper*/, UINT id,
                                  DWORD style)
{
    m_sizeHorzDocked = size;
    m_sizeVertDocked = size;
    m_sizeFloating = size;
    return Create(name, parent, id, style);
}

void CZControlBar::EnableDocking(DWORD dockStyle)
{
    m_dwDockStyle = dockStyle & CBRS_ALIGN_ANY;
    UpdateFeatures();
    UpdateClientArea();
}

void CZControlBar::FloatAt(const QPoint& topLeft)
{
    if (!m_pFrame)
        return;
    if (!isFloating())
        setFloating(true);
    m_nDockSideId = kDockBarFloat;
    ApplyMinimum();
    m_bApplying = true;
    resize(m_sizeFloating.expandedTo(m_sizeMinFloating));
    move(topLeft);
    m_bApplying = false;
}

void CZControlBar::UpdateFeatures()
{
    if (m_dwDockStyle & CBRS_ALIGN_ANY) {
        setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        setAllowedAreas(AreasFromDockStyle(m_dwDockStyle));
        return;
    }
    // A bar that may not dock stays on the side its style names, as the frame laid it out.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    Qt::DockWidgetArea area = m_pFrame ? m_pFrame->dockWidgetArea(this) : Qt::NoDockWidgetArea;
    setAllowedAreas(area == Qt::NoDockWidgetArea ? AreaFromAlign(m_dwStyle) : area);
}

void CZControlBar::SetBarSizes(int minHorzCX, int minHorzCY, int minVertCX, int minVertCY, int horzCX, int horzCY,
                               int vertCX, int vertCY)
{
    m_sizeMinHorz = QSize(minHorzCX, minHorzCY);
    m_sizeMinVert = QSize(minVertCX, minVertCY);
    m_sizeHorzDocked = QSize(horzCX, horzCY);
    m_sizeVertDocked = QSize(vertCX, vertCY);
    m_pWindow->updateGeometry();
    ApplyMinimum();
    ScheduleApplySize();
}

void CZControlBar::LoadSizes(const std::string& profileFile, std::string_view prefix)
{
    const std::string section = SizesSection(prefix, m_nBarId);
    auto load = [&](const char* key, int current, int minimum) {
        return std::max(ProfileGetInt(profileFile, section, key, current), minimum);
    };
    m_sizeHorzDocked.setWidth(load("sizeHorzCX", m_sizeHorzDocked.width(), m_sizeMinHorz.width()));
    m_sizeHorzDocked.setHeight(load("sizeHorzCY", m_sizeHorzDocked.height(), m_sizeMinHorz.height()));
    m_sizeVertDocked.setWidth(load("sizeVertCX", m_sizeVertDocked.width(), m_sizeMinVert.width()));
    m_sizeVertDocked.setHeight(load("sizeVertCY", m_sizeVertDocked.height(), m_sizeMinVert.height()));
    m_sizeFloating.setWidth(load("sizeFloatCX", m_sizeFloating.width(), m_sizeMinFloating.width()));
    m_sizeFloating.setHeight(load("sizeFloatCY", m_sizeFloating.height(), m_sizeMinFloating.height()));
    m_pWindow->updateGeometry();
    ScheduleApplySize();
}

bool CZControlBar::SaveSizes(const std::string& profileFile, std::string_view prefix) const
{
    const std::string section = SizesSection(prefix, m_nBarId);
    bool ok = ProfileWriteInt(profileFile, section, "sizeHorzCX", m_sizeHorzDocked.width());
    ok = ProfileWriteInt(profileFile, section, "sizeHorzCY", m_sizeHorzDocked.height()) && ok;
    ok = ProfileWriteInt(profileFile, section, "sizeVertCX", m_sizeVertDocked.width()) && ok;
    ok = ProfileWriteInt(profileFile, section, "sizeVertCY", m_sizeVertDocked.height()) && ok;
    ok = ProfileWriteInt(profileFile, section, "sizeFloatCX", m_sizeFloating.width()) && ok;
    ok = ProfileWriteInt(profileFile, section, "sizeFloatCY", m_sizeFloating.height()) && ok;
    return ok;
}

bool CZControlBar::IsFloating() const
{
    return !IsHorzDocked() && !IsVertDocked();
}

bool CZControlBar::IsHorzDocked() const
{
    return m_nDockSideId == kDockBarTop || m_nDockSideId == kDockBarBottom;
}

bool CZControlBar::IsVertDocked() const
{
    return m_nDockSideId == kDockBarLeft || m_nDockSideId == kDockBarRight;
}

QString CZControlBar::BarObjectName(UINT id)
{
    return QStringLiteral("ZBar-%1").arg(id);
}

UINT CZControlBar::CurrentSideId() const
{
    if (!m_pFrame)
        return 0;
    if (isFloating())
        return kDockBarFloat;
    switch (m_pFrame->dockWidgetArea(const_cast<CZControlBar*>(this))) {
    case Qt::TopDockWidgetArea:
        return kDockBarTop;
    case Qt::LeftDockWidgetArea:
        return kDockBarLeft;
    case Qt::RightDockWidgetArea:
        return kDockBarRight;
    case Qt::BottomDockWidgetArea:
        return kDockBarBottom;
    default:
        return 0;
    }
}

void CZControlBar::SideChanged()
{
    m_nDockSideId = CurrentSideId();
    ApplyMinimum();
    UpdateClientArea();
    OnDockSideChanged();
    ScheduleApplySize();
}

void CZControlBar::ApplyMinimum()
{
    QSize minimum = IsFloating() ? m_sizeMinFloating : IsVertDocked() ? m_sizeMinVert : m_sizeMinHorz;
    setMinimumSize(minimum);
}

void CZControlBar::ScheduleApplySize()
{
    // Qt may be in the middle of plugging the bar into a row; the size goes in once that is done.
    if (m_bApplyPending)
        return;
    m_bApplyPending = true;
    QTimer::singleShot(0, this, [this] { ApplySize(); });
}

void CZControlBar::ApplySize()
{
    m_bApplyPending = false;
    if (!m_pFrame)
        return;
    m_nDockSideId = CurrentSideId();
    ApplyMinimum();
    m_bApplying = true;
    if (m_nDockSideId == kDockBarFloat) {
        resize(m_sizeFloating.expandedTo(m_sizeMinFloating));
    } else if (IsHorzDocked() || IsVertDocked()) {
        QSize size =
            IsHorzDocked() ? m_sizeHorzDocked.expandedTo(m_sizeMinHorz) : m_sizeVertDocked.expandedTo(m_sizeMinVert);
        m_pFrame->resizeDocks({this}, {size.width()}, Qt::Horizontal);
        m_pFrame->resizeDocks({this}, {size.height()}, Qt::Vertical);
    }
    m_bApplying = false;
}

void CZControlBar::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // The size the bar has on its side is the size it keeps for that side; sizes seen while it is
    // changing sides, or before it is shown, belong to no side yet.
    if (m_bApplying || m_bApplyPending || !isVisible() || CurrentSideId() != m_nDockSideId)
        return;
    const QSize size = event->size();
    if (IsFloating() && m_nDockSideId == kDockBarFloat)
        m_sizeFloating = size.expandedTo(m_sizeMinFloating);
    else if (IsHorzDocked())
        m_sizeHorzDocked = size.expandedTo(m_sizeMinHorz);
    else if (IsVertDocked())
        m_sizeVertDocked = size.expandedTo(m_sizeMinVert);
}

void CZControlBar::closeEvent(QCloseEvent* event)
{
    // Bars are shown and hidden by the frame only.
    event->ignore();
}

void CZControlBar::ToggleFloating()
{
    if (!(features() & QDockWidget::DockWidgetFloatable))
        return;
    setFloating(!isFloating());
}

int CZControlBar::TitleHeight() const
{
    // The inset does not depend on the window's size; a large probe keeps it from clipping.
    QRect probe(0, 0, 10000, 10000);
    return std::max(0, CalcClientArea(probe, m_nDockSideId).top());
}

QRect CZControlBar::WindowRect() const
{
    return QRect(0, 0, m_pWindow->width(), TitleHeight() + m_pWindow->height());
}

QRect CZControlBar::ClientRect() const
{
    return CalcClientArea(WindowRect(), m_nDockSideId);
}

QRect CZControlBar::CalcClientArea(const QRect& window, UINT dockSideId) const
{
    QRect rect = window;
    const bool floating = !(dockSideId >= kDockBarTop && dockSideId <= kDockBarBottom);
    // A pinned bar that hosts a child gives the child all of its window.
    if (!(m_pChildWnd && !(m_dwDockStyle & CBRS_ALIGN_ANY))) {
        rect.adjust(3, 5, -3, -3);
        if (!floating)
            rect.adjust(2, 0, -2, -2);
    }
    return rect;
}

void CZControlBar::PaintCaption(QPainter&, const QRect&) {}

void CZControlBar::PaintWindow(QPainter& dc, const QRect& window)
{
    QRect rect = window;
    const QColor shadow = palette().color(QPalette::Dark);
    if (m_dwStyle & CBRS_BORDER_LEFT) {
        dc.fillRect(rect.x(), rect.y(), 1, rect.height(), shadow);
        rect.adjust(1, 0, 0, 0);
    }
    if (m_dwStyle & CBRS_BORDER_TOP) {
        dc.fillRect(rect.x(), rect.y(), rect.width(), 1, shadow);
        rect.adjust(0, 1, 0, 0);
    }
    if (m_dwStyle & CBRS_BORDER_RIGHT) {
        dc.fillRect(rect.x() + rect.width() - 1, rect.y(), 1, rect.height(), shadow);
        rect.adjust(0, 0, -1, 0);
    }
    if (m_dwStyle & CBRS_BORDER_BOTTOM) {
        dc.fillRect(rect.x(), rect.y() + rect.height() - 1, rect.width(), 1, shadow);
        rect.adjust(0, 0, 0, -1);
    }
    dc.fillRect(rect, palette().color(QPalette::Button));
    PaintCaption(dc, CalcClientArea(window, m_nDockSideId));
}

QImage CZControlBar::RenderWindow()
{
    QRect window = WindowRect();
    QImage image(window.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter dc(&image);
    PaintWindow(dc, window);
    return image;
}

void CZControlBar::RepaintNonClient()
{
    m_pTitle->update();
    m_pWindow->update();
}

void CZControlBar::UpdateClientArea()
{
    m_pTitle->updateGeometry();
    m_pWindow->updateGeometry();
    m_pWindow->PlaceChild();
    RepaintNonClient();
}

void CZControlBar::SetHostedChild(QWidget* child)
{
    if (m_pChildWnd == child)
        return;
    if (m_pChildWnd) {
        m_pChildWnd->hide();
        m_pChildWnd->setParent(nullptr);
    }
    m_pChildWnd = child;
    if (child) {
        child->setParent(m_pWindow);
        child->show();
    }
    UpdateClientArea();
}
