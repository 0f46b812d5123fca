#include "core/session/DlgSelectClass.h"

#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

#include "ui_DlgSelectClass.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int kRoleClassroomId = Qt::UserRole;

// Rows sort by name in ascending order, without regard to letter case.
class CClassroomItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

CDlgSelectClass::CDlgSelectClass(CClientEnv& env, std::function<void(uint32_t)> enterClassroom, QWidget* parent)
    : QDialog(parent), m_env(env), m_enterClassroom(std::move(enterClassroom)),
      m_ui(std::make_unique<Ui::DlgSelectClass>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    QTreeWidget* list = m_ui->classroomList;
    list->setHeaderLabels({LangQString("Classroom"), LangQString("Online number"), LangQString("Status")});
    const int widths[] = {100, 130, 180};
    int total = 0;
    for (int c = 0; c < 3; ++c) {
        list->setColumnWidth(c, widths[c]);
        list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        total += widths[c];
    }
    // Room for the three columns without a horizontal scroll bar.
    list->setMinimumWidth(total + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->header()->setSectionsClickable(false);
    list->header()->setSortIndicatorShown(false);

    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnOk(); });
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &CDlgSelectClass::OnOk);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    LangTranslateWindow(this, true);
}

CDlgSelectClass::~CDlgSelectClass()
{
    EndWait();
}

QTreeWidget* CDlgSelectClass::List() const
{
    return m_ui->classroomList;
}

uint32_t CDlgSelectClass::RowClassroom(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kRoleClassroomId).toUInt() : kNoClassroomId;
}

void CDlgSelectClass::OpenWindow()
{
    m_open = true;
    m_pending = false;
    FillList();

    // Unattended entry: the command line (or a lost link) named the classroom to enter.
    const int32_t wanted = m_env.m_cmdClassroom;
    if (!m_env.m_commandLine.empty() && m_env.m_classroom.id == kNoClassroomId &&
        static_cast<uint32_t>(wanted) != kNoClassroomId) {
        if (QTreeWidgetItem* row = FindRow(static_cast<uint32_t>(wanted))) {
            List()->setCurrentItem(row);
            row->setSelected(true);
            PostCommand(IDOK);
        }
    }

    adjustSize();
    const QWidget* owner = parentWidget();
    QRect area = owner && owner->isVisible() ? owner->geometry() : QRect();
    if (area.isEmpty())
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    if (!area.isEmpty())
        move(area.center() - rect().center());
    show();
    raise();
}

void CDlgSelectClass::CloseWindow()
{
    if (m_open)
        done(QDialog::Rejected);
}

void CDlgSelectClass::done(int result)
{
    // Every way out ends the pending entry, the wait cursor and the frame's modal state.
    EndWait();
    if (m_pending) {
        setWindowTitle(m_savedCaption);
        m_pending = false;
    }
    m_open = false;
    QDialog::done(result);
}

void CDlgSelectClass::FillList()
{
    QTreeWidget* list = List();
    list->clear();
    const auto rooms = m_env.m_classroomList.Snapshot();
    for (const ClassroomPtr& room : rooms->Classrooms()) {
        auto* item = new CClassroomItem(list);
        item->setData(0, kRoleClassroomId, room->id);
        SetRowTexts(item, *room);
    }
}

void CDlgSelectClass::SetRowTexts(QTreeWidgetItem* item, const ClassroomRecord& room)
{
    item->setText(0, QString::fromStdString(room.name));
    item->setText(
        1,
        QStringLiteral("%1/%2").arg(static_cast<int32_t>(room.onlineCount)).arg(static_cast<int32_t>(room.capacity)));
    item->setText(2,
                  room.teacherOnline ? LangQString("The teacher is online") : LangQString("The teacher is not online"));
    for (int c = 0; c < 3; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
}

QTreeWidgetItem* CDlgSelectClass::FindRow(uint32_t classroomId) const
{
    QTreeWidget* list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (RowClassroom(list->topLevelItem(i)) == classroomId)
            return list->topLevelItem(i);
    return nullptr;
}

void CDlgSelectClass::UpdateRow(const ClassroomRecord& room)
{
    if (QTreeWidgetItem* item = FindRow(room.id))
        SetRowTexts(item, room);
}

void CDlgSelectClass::OnOk()
{
    const QList<QTreeWidgetItem*> selected = List()->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the id is kept: the list may change while a box is open.
    const uint32_t id = RowClassroom(selected.front());
    if (id == m_env.m_classroom.id) {
        LangMessageBox(this, "You have already in the classroom!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!m_pending)
        m_savedCaption = windowTitle();
    m_pending = true;
    LangSetWindowText(this, "Connecting the server......");
    if (!m_waitCursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    if (m_enterClassroom)
        m_enterClassroom(id);
}

void CDlgSelectClass::EndWait()
{
    if (m_waitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

bool CDlgSelectClass::OnCommand(UINT id)
{
    if (!m_open)
        return true;
    if (id == IDOK)
        OnOk();
    else if (id == IDCANCEL)
        reject();
    else
        return false;
    return true;
}

LRESULT CDlgSelectClass::OnMessage(UINT msg, WPARAM wParam, LPARAM, CMessagePayload* payload)
{
    if (msg != WM_NETEVENT)
        return 0;
    EndWait();
    if (!m_open)
        return 0;
    switch (static_cast<uint32_t>(wParam & 0xFFFF)) {
    case SessionEventClassroomList:
        FillList();
        break;
    case SessionEventClassroomEntered:
        done(QDialog::Accepted);
        break;
    case SessionEventClassroomChanged:
        if (auto* p = dynamic_cast<CPayloadOf<std::shared_ptr<const SessionEventData>>*>(payload))
            if (p->value && p->value->classroom)
                UpdateRow(*p->value->classroom);
        break;
    case SessionEventEntryRefused:
        if (m_pending) {
            setWindowTitle(m_savedCaption);
            m_pending = false;
        }
        break;
    default:
        break;
    }
    return 0;
}
