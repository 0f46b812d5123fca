#include "core/frame/SeatView.h"

#include "core/frame/StudentListCtrl.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/framework/Profile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>

namespace {

constexpr int kPageFrameId = 65533;
constexpr int kStudentListId = 65534;
constexpr int kCourseTreeId = 65535;
constexpr int kTabControlId = 1018;
// An empty rectangle (its right edge lies left of its left edge): a skin without the key gets
// scroll buttons that react to no point and a page frame without area.
constexpr char kDefaultRect[] = "25 8 10 40";

SkinRect ReadRect(const std::string& file, const std::string& section, const char* key)
{
    const std::string value = ProfileGetString(file, section, key, kDefaultRect, kSkinValueBuffer);
    int n[4] = {25, 8, 10, 40};
    ScanSkinValue(value, n, {});
    return {n[0], n[1], n[2], n[3]};
}

// The two tab pictures: a house for "Seat", a figure for "Course".
QIcon TabIcon(int index)
{
    QImage cell(16, 16, QImage::Format_ARGB32);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    p.setPen(Qt::black);
    if (index == 0) {
        p.setBrush(QColor(200, 60, 40));
        p.drawPolygon(QPolygon({QPoint(1, 8), QPoint(8, 1), QPoint(15, 8)}));
        p.setBrush(QColor(230, 210, 160));
        p.drawRect(3, 8, 10, 7);
    } else {
        p.setBrush(QColor(250, 214, 170));
        p.drawEllipse(5, 1, 6, 6);
        p.setBrush(QColor(40, 90, 210));
        p.drawRect(4, 8, 8, 7);
    }
    p.end();
    return QIcon(QPixmap::fromImage(cell));
}

} // namespace

CSeatView::CSeatView(CClientEnv& env, QWidget* parent) : CSkinFormView(env, parent, kTemplateId)
{
    // The frame that clips both pages.
    m_pageFrame = std::make_unique<QWidget>(this);
    m_pageFrame->setObjectName(QStringLiteral("PageFrame"));
    m_pageFrame->setProperty("controlId", kPageFrameId);
    m_pageFrame->setGeometry(0, 0, 0, 0);
    m_pageFrame->show();

    m_list = std::make_unique<CStudentListCtrl>(env, m_pageFrame.get());
    m_list->setProperty("controlId", kStudentListId);
    m_list->setGeometry(0, 0, 0, 0);

    m_tab = std::make_unique<QTabBar>(this);
    m_tab->setProperty("controlId", kTabControlId);
    m_tab->setShape(QTabBar::RoundedSouth);
    m_tab->setFont(m_list->font());
    m_tab->addTab(TabIcon(0), LangQString("Seat"));
    m_tab->addTab(TabIcon(1), LangQString("Course"));
    m_tab->setCurrentIndex(0);
    m_curTab = 0;

    // The course tree belongs to the courseware subsystem; while it gives no window an empty tree
    // holds its place.
    m_courseTree = BoardServices().CreateCourseTreeCtrl(m_pageFrame.get());
    m_treePage = m_courseTree ? m_courseTree->Widget() : nullptr;
    if (!m_treePage) {
        auto tree = std::make_unique<QTreeWidget>(m_pageFrame.get());
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        m_ownTreePage = std::move(tree);
        m_treePage = m_ownTreePage.get();
    }
    if (m_treePage->parentWidget() != m_pageFrame.get())
        m_treePage->setParent(m_pageFrame.get());
    m_treePage->setProperty("controlId", kCourseTreeId);
    m_treePage->setGeometry(0, 0, 0, 0);
    m_treePage->hide();

    // The tab control is never seen: only the program changes its page.
    m_tab->hide();
    connect(m_tab.get(), &QTabBar::currentChanged, this, &CSeatView::OnTabChanged);

    ShowList(1);
}

CSeatView::~CSeatView()
{
    StopScrolling();
}

void CSeatView::LoadSkin(const std::string& section, const std::string& file)
{
    CSkinFormView::LoadSkin(section, file);
    // In pane coordinates as read: these are not shifted by the skin origin.
    m_upRect = ReadRect(file, section, "ScrollUp");
    m_downRect = ReadRect(file, section, "ScrollDown");
    m_listRect = ReadRect(file, section, "ListRect");
    LayoutPages();
}

void CSeatView::ShowList(int show)
{
    const int list = show > 0 ? 1 : 0;
    m_listShown = list;
    m_list->setVisible(list != 0);
    m_treePage->setVisible(list == 0);
    UpdateListButtons(list);
}

void CSeatView::UpdateListButtons(int show)
{
    SetButtonCheck(kCmdShowList, show);
    SetButtonCheck(kCmdShowCourseTree, !show);
    if (SkinButton* b = FindButton(kCmdShowList))
        DrawButton(b->rect, show ? Look::Hot : Look::Cold);
    if (SkinButton* b = FindButton(kCmdShowCourseTree))
        DrawButton(b->rect, show ? Look::Cold : Look::Hot);
}

void CSeatView::SortList()
{
    m_list->SortByName();
}

QAbstractScrollArea* CSeatView::GetActiveList() const
{
    if (m_listShown != 0)
        return m_list.get();
    return qobject_cast<QAbstractScrollArea*>(m_treePage);
}

void CSeatView::OnTabChanged(int index)
{
    QWidget* pages[2] = {m_list.get(), m_treePage};
    if (m_curTab >= 0 && m_curTab < 2)
        pages[m_curTab]->hide();
    m_curTab = index;
    if (index >= 0 && index < 2)
        pages[index]->show();
}

void CSeatView::LayoutPages()
{
    if (!m_pageFrame || !m_tab)
        return;
    const int width = std::max(0, m_listRect.Width());
    const int height = std::max(0, m_listRect.Height());
    m_pageFrame->setGeometry(m_listRect.left, m_listRect.top, width, height);
    // The pages are wider and higher than the frame by a scroll bar, so their own scroll bars lie
    // outside it and are clipped away.
    const int d = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    m_list->setGeometry(0, 0, width + d, height + d);
    m_treePage->setGeometry(0, 0, width + d, height + d);
    m_list->update();
    m_treePage->update();
}

void CSeatView::resizeEvent(QResizeEvent* event)
{
    LayoutPages();
    CSkinFormView::resizeEvent(event);
}

// ---- scroll buttons ----

bool CSeatView::ScrollLine(int direction)
{
    QAbstractScrollArea* target = GetActiveList();
    if (!target)
        return false;
    QScrollBar* bar = target->verticalScrollBar();
    bar->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    return direction < 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
}

void CSeatView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        const QPoint at = event->position().toPoint();
        int direction = 0;
        if (m_upRect.Contains(at.x(), at.y()))
            direction = -1;
        else if (m_downRect.Contains(at.x(), at.y()))
            direction = 1;
        if (direction != 0) {
            ScrollLine(direction);
            // Another window of the program holding the mouse: one line only.
            QWidget* grabber = QWidget::mouseGrabber();
            if (!grabber || grabber == this) {
                // Repeats from the timer; the event loop keeps running, and with it every other
                // timer of the program (keep-alive, lost-link detection, the pane clock).
                m_scrollDirection = direction;
                SetTimer(kScrollTimerId, kScrollTimerMs);
            }
        }
    }
    CSkinFormView::mousePressEvent(event);
}

void CSeatView::OnTimer(UINT id)
{
    if (id != kScrollTimerId) {
        CSkinFormView::OnTimer(id);
        return;
    }
    QWidget* grabber = QWidget::mouseGrabber();
    if (m_scrollDirection == 0 || (grabber && grabber != this)) {
        StopScrolling();
        return;
    }
    if (!ScrollLine(m_scrollDirection))
        StopScrolling();
}

void CSeatView::StopScrolling()
{
    m_scrollDirection = 0;
    KillTimer(kScrollTimerId);
}

void CSeatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        StopScrolling();
    CSkinFormView::mouseReleaseEvent(event);
}

void CSeatView::hideEvent(QHideEvent* event)
{
    StopScrolling();
    CSkinFormView::hideEvent(event);
}
