#include "classroom/DlgHandUp.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgHandUp.h"

#include <QTreeWidget>

#include <array>

namespace {

constexpr char kCaptionInformation[] = "Information";
constexpr int kIdRole = Qt::UserRole;

} // namespace

CDlgHandUp::CDlgHandUp(CClientEnv* env) : QDialog(nullptr), m_env(env), m_ui(std::make_unique<Ui::DlgHandUp>())
{
    setObjectName(QStringLiteral("DlgHandUp"));
    m_ui->setupUi(this);
    setFixedSize(size());
    m_ui->list->setColumnCount(2);
    m_ui->list->setHeaderLabels({QStringLiteral("Student"), QStringLiteral("Status")});
    m_ui->list->setColumnWidth(0, 100);
    m_ui->list->setColumnWidth(1, 80);
    m_ui->list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_ui->list, &QTreeWidget::itemSelectionChanged, this, &CDlgHandUp::OnSelectionChanged);
    connect(m_ui->speakButton, &QPushButton::clicked, this, &CDlgHandUp::OnAllowSpeaking);
    connect(m_ui->auditionButton, &QPushButton::clicked, this, &CDlgHandUp::OnAudition);
    // Not handled here: the main frame's remote tutor acts on the student list's selection.
    connect(m_ui->tutorButton, &QPushButton::clicked, this, [] { FrameServices().PostCommand(kCmdRemoteTutor); });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CDlgHandUp::reject);
}

CDlgHandUp::~CDlgHandUp() = default;

CClientEnv& CDlgHandUp::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CDlgHandUp::Show(QWidget* parent)
{
    if (!m_hasWindow) {
        if (parent && parentWidget() != parent)
            setParent(parent, windowFlags() | Qt::Dialog);
        m_hasWindow = true;
        LangTranslateWindow(this, true);
        RefreshList();
        if (parent)
            move(parent->geometry().center() - rect().center());
    }
    show();
    raise();
}

void CDlgHandUp::DestroyWindow()
{
    m_hasWindow = false;
    m_ui->list->clear();
    hide();
}

std::string CDlgHandUp::HandUpTimeText(const std::array<uint8_t, 3>& time)
{
    return std::to_string(time[0]) + ":" + std::to_string(time[1]) + ":" + std::to_string(time[2]);
}

void CDlgHandUp::RefreshList()
{
    m_ui->list->clear();
    for (const UserPtr& user : Env().m_userList.Snapshot()->Users()) {
        if (!user->HasFlag(UserFlagHandUp))
            continue;
        auto* row = new QTreeWidgetItem(m_ui->list);
        row->setText(0, QString::fromStdString(user->loginName));
        row->setText(1, QString::fromStdString(HandUpTimeText(user->handUpTime)));
        row->setTextAlignment(0, Qt::AlignCenter);
        row->setTextAlignment(1, Qt::AlignCenter);
        row->setData(0, kIdRole, user->id);
    }
    m_ui->speakButton->setEnabled(false);
    m_ui->tutorButton->setEnabled(false);
    m_ui->clearButton->setEnabled(m_ui->list->topLevelItemCount() > 0);
}

int CDlgHandUp::RowCount() const
{
    return m_ui->list->topLevelItemCount();
}

std::string CDlgHandUp::RowText(int row, int column) const
{
    const QTreeWidgetItem* item = m_ui->list->topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string();
}

void CDlgHandUp::SelectRow(int row)
{
    m_ui->list->clearSelection();
    if (QTreeWidgetItem* item = m_ui->list->topLevelItem(row))
        item->setSelected(true);
}

void CDlgHandUp::OnSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = m_ui->list->selectedItems();
    if (selected.isEmpty())
        return;
    m_ui->speakButton->setEnabled(true);
    m_ui->tutorButton->setEnabled(true);
    const UserPtr user = Env().m_userList.FindUser(selected.first()->data(0, kIdRole).toUInt());
    if (user && user->HasFlag(UserFlagVoice))
        m_ui->speakButton->setEnabled(false);
}

std::optional<uint32_t> CDlgHandUp::SelectInStudentList()
{
    const QList<QTreeWidgetItem*> selected = m_ui->list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const uint32_t id = selected.first()->data(0, kIdRole).toUInt();
    if (!Env().m_userList.FindUser(id))
        return std::nullopt;
    if (IStudentList* list = FrameServices().StudentList()) {
        const int row = list->FindUserRow(id);
        if (row < 0)
            return std::nullopt;
        const int rows[] = {row};
        list->ClearSelection();
        list->SelectRows(rows);
    }
    return id;
}

void CDlgHandUp::Inform(const char* text)
{
    LangMessageBox(this, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
}

void CDlgHandUp::OnAllowSpeaking()
{
    if (!SelectInStudentList()) {
        Inform("Please select a student!");
        return;
    }
    FrameServices().PostCommand(kCmdAllowSpeaking);
}

void CDlgHandUp::OnAudition()
{
    const std::optional<uint32_t> id = SelectInStudentList();
    if (!id) {
        Inform("Please select a student!");
        return;
    }
    if (FrameServices().IsWindowVisible(FrameDialog::Audition)) {
        Inform("You are audition another student!");
        return;
    }
    const UserPtr user = Env().m_userList.FindUser(*id);
    if (user && user->HasFlag(UserFlagVoice)) {
        Inform("The student is broadcasting his voice, can not audition!");
        return;
    }
    FrameServices().PostCommand(kCmdAudition);
}
