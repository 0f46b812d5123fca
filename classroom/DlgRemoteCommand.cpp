#include "classroom/DlgRemoteCommand.h"

#include "classroom/ControlCommands.h"
#include "classroom/DlgCommand.h"
#include "core/services/ProgramRunner.h"
#include "core/session/GroupSendQueue.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/RemoteCommand.h"
#include "platform/framework/ByteStream.h"

#include "platform/desktop/MessageBox.h"
#include "ui_DlgRemoteCommand.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int kColumnWidths[] = {80, 200, 100, 100};
constexpr char kCaptionInformation[] = "Information";
constexpr char kRunAgainQuestion[] = "The command has been executed! Run it again?";

std::vector<uint8_t> CommandPacket(uint32_t ownId)
{
    ByteWriter w;
    CommandHeader::ToGroup(kGroupComputerCommand, ownId, CommandWord(kCmdRemoteCommand)).Write(w);
    return w.Take();
}

} // namespace

CDlgRemoteCommand::CDlgRemoteCommand(CClientEnv& env, std::vector<uint32_t> targets, CGroupSendQueue& groups,
                                     IProgramRunner* runner, QWidget* parent)
    : QDialog(parent), m_env(env), m_commands(env.m_remoteCommands), m_targets(std::move(targets)), m_groups(groups),
      m_runner(runner), m_ui(std::make_unique<Ui::DlgRemoteCommand>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("DlgRemoteCommand"));
    QTreeWidget* list = m_ui->commandList;
    // The second column shows each command's file, and is titled for it.
    list->setHeaderLabels(
        {LangQString("Command name"), LangQString("Execute file"), LangQString("Run mode"), LangQString("Status")});
    for (int c = 0; c < 4; ++c)
        list->setColumnWidth(c, kColumnWidths[c]);
    list->header()->setSectionsClickable(false);
    LangTranslateWindow(this, true);

    connect(list, &QTreeWidget::itemSelectionChanged, this, &CDlgRemoteCommand::UpdateButtons);
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnModify(); });
    connect(m_ui->addButton, &QPushButton::clicked, this, &CDlgRemoteCommand::OnAdd);
    connect(m_ui->modifyButton, &QPushButton::clicked, this, &CDlgRemoteCommand::OnModify);
    connect(m_ui->deleteButton, &QPushButton::clicked, this, &CDlgRemoteCommand::OnDelete);
    connect(m_ui->remoteExButton, &QPushButton::clicked, this, &CDlgRemoteCommand::OnRemoteExecute);
    connect(m_ui->killButton, &QPushButton::clicked, this, &CDlgRemoteCommand::OnRemoteKill);
    connect(m_ui->localExButton, &QPushButton::clicked, this, &CDlgRemoteCommand::ExecuteLocal);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    FillList();
    UpdateButtons();
}

CDlgRemoteCommand::~CDlgRemoteCommand() = default;

void CDlgRemoteCommand::FillList()
{
    QTreeWidget* list = m_ui->commandList;
    list->clear();
    for (int i = 0; i < m_commands.GetSize(); ++i) {
        auto* item = new QTreeWidgetItem(list);
        ShowRow(item, *m_commands.GetAt(i));
    }
}

void CDlgRemoteCommand::ShowRow(QTreeWidgetItem* item, const CRemoteCommand& command)
{
    item->setText(0, QString::fromStdString(command.m_name));
    item->setText(1, QString::fromStdString(command.m_file));
    item->setText(2, CDlgCommand::RunModeText(command.m_runMode));
    item->setText(3, command.m_executed ? LangQString("Remote Execute") : QString());
}

CRemoteCommand* CDlgRemoteCommand::FirstSelected(QTreeWidgetItem** out) const
{
    QTreeWidget* list = m_ui->commandList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (!item->isSelected())
            continue;
        if (out)
            *out = item;
        return m_commands.GetAt(i);
    }
    return nullptr;
}

void CDlgRemoteCommand::UpdateButtons()
{
    const int selected = int(m_ui->commandList->selectedItems().size());
    m_ui->modifyButton->setEnabled(selected == 1);
    m_ui->remoteExButton->setEnabled(selected == 1);
    m_ui->localExButton->setEnabled(selected == 1);
    m_ui->killButton->setEnabled(selected == 1);
    m_ui->deleteButton->setEnabled(selected >= 1);
    m_ui->addButton->setEnabled(m_commands.GetSize() < kMaxCommands);
}

void CDlgRemoteCommand::Information(const char* text)
{
    LangMessageBox(this, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
}

void CDlgRemoteCommand::OnAdd()
{
    // The options file reads back no more than this many.
    if (m_commands.GetSize() >= kMaxCommands)
        return;
    CDlgCommand dialog(this);
    dialog.ShowFields();
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    const int index = m_commands.Add(std::make_unique<CRemoteCommand>(dialog.m_name, dialog.m_file, dialog.m_parameter,
                                                                      dialog.m_directory, uint16_t(dialog.m_runMode)));
    ShowRow(new QTreeWidgetItem(m_ui->commandList), *m_commands.GetAt(index));
    m_changed = true;
    UpdateButtons();
}

void CDlgRemoteCommand::OnModify()
{
    QTreeWidgetItem* item = nullptr;
    CRemoteCommand* command = FirstSelected(&item);
    if (!command) {
        Information("Please select a command to execute!");
        return;
    }
    CDlgCommand dialog(this);
    dialog.m_name = command->m_name;
    dialog.m_file = command->m_file;
    dialog.m_parameter = command->m_parameter;
    dialog.m_directory = command->m_directory;
    dialog.m_runMode = command->m_runMode;
    dialog.ShowFields();
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    command->m_name = dialog.m_name;
    command->m_file = dialog.m_file;
    command->m_parameter = dialog.m_parameter;
    command->m_directory = dialog.m_directory;
    command->m_runMode = uint16_t(dialog.m_runMode);
    ShowRow(item, *command);
    m_changed = true;
}

void CDlgRemoteCommand::OnDelete()
{
    QTreeWidget* list = m_ui->commandList;
    if (list->selectedItems().isEmpty())
        return;
    if (LangMessageBox(this, "Would you like to delete the command!", kCaptionInformation,
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
        if (!list->topLevelItem(i)->isSelected())
            continue;
        delete list->takeTopLevelItem(i);
        m_commands.RemoveAt(i);
    }
    m_changed = true;
    UpdateButtons();
}

std::vector<uint8_t> CDlgRemoteCommand::RunPacket(uint32_t ownId, const CRemoteCommand& command)
{
    ByteWriter w;
    w.Bytes(CommandPacket(ownId));
    w.U8(kRemoteCommandRun)
        .FixedText(command.m_file, kRemoteCommandField)
        .FixedText(command.m_parameter, kRemoteCommandField)
        .FixedText(command.m_directory, kRemoteCommandField)
        .U8(uint8_t(command.m_runMode));
    return w.Take();
}

std::vector<uint8_t> CDlgRemoteCommand::KillPacket(uint32_t ownId, const CRemoteCommand& command)
{
    ByteWriter w;
    w.Bytes(CommandPacket(ownId));
    w.U8(kRemoteCommandEnd).FixedText(command.m_file, kRemoteCommandField);
    return w.Take();
}

void CDlgRemoteCommand::OnRemoteExecute()
{
    QTreeWidgetItem* item = nullptr;
    CRemoteCommand* command = FirstSelected(&item);
    if (!command) {
        Information("Please select a command to execute!");
        return;
    }
    // Nothing comes back from the students' computers, so a run that did not start there (or ended
    // at once) looks the same as one that runs: the teacher may send it again.
    if (command->m_executed &&
        LangMessageBox(this, kRunAgainQuestion, kCaptionInformation, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!m_targets.empty())
        m_groups.Send(kGroupComputerCommand, m_targets, RunPacket(m_env.m_self.id, *command), kRemoteCommandTiming);
    command->m_executed = 1;
    item->setText(3, LangQString("Remote Execute"));
}

void CDlgRemoteCommand::OnRemoteKill()
{
    QTreeWidgetItem* item = nullptr;
    CRemoteCommand* command = FirstSelected(&item);
    if (!command) {
        Information("Please select a command to execute!");
        return;
    }
    if (!command->m_executed)
        return;
    if (!m_targets.empty())
        m_groups.Send(kGroupComputerCommand, m_targets, KillPacket(m_env.m_self.id, *command), kRemoteCommandTiming);
    command->m_executed = 0;
    item->setText(3, QString());
}

void CDlgRemoteCommand::ExecuteLocal()
{
    const CRemoteCommand* command = FirstSelected();
    if (!command || !m_runner)
        return;
    const std::optional<std::string> file = ResolveRemoteCommandPath(command->m_file, m_env.m_programDir);
    const std::optional<std::string> directory = ResolveRemoteCommandPath(command->m_directory, m_env.m_programDir);
    if (!file || !directory || command->m_runMode > kRemoteCommandLastShow)
        return;
    m_runner->Run(*file, command->m_parameter, *directory, command->m_runMode);
}
