#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class CClientEnv;
class CGroupSendQueue;
class CRemoteCommand;
class CRemoteCommandArray;
class IProgramRunner;
class QTreeWidgetItem;

namespace Ui {
class DlgRemoteCommand;
}

// The teacher's remote commands (template 215 "Remote command"): the list of named commands of the
// per-user options, and running a chosen one on the target students' computers, ending it there, or
// running it here. Run modally by the main frame.
class CDlgRemoteCommand : public QDialog
{
public:
    // targets: the students the commands go to; runner: what Local Ex runs with.
    CDlgRemoteCommand(CClientEnv& env, std::vector<uint32_t> targets, CGroupSendQueue& groups, IProgramRunner* runner,
                      QWidget* parent = nullptr);
    ~CDlgRemoteCommand() override;

    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnRemoteExecute();
    void OnRemoteKill();
    void ExecuteLocal();
    // Enables the buttons for the rows selected now.
    void UpdateButtons();

    Ui::DlgRemoteCommand& Controls() { return *m_ui; }
    const std::vector<uint32_t>& Targets() const { return m_targets; }
    // The list was changed since the dialog opened.
    bool IsChanged() const { return m_changed; }

    // The packets to send group 6: run (kind 1) and end (kind 0) of a command.
    static std::vector<uint8_t> RunPacket(uint32_t ownId, const CRemoteCommand& command);
    static std::vector<uint8_t> KillPacket(uint32_t ownId, const CRemoteCommand& command);

    // Most commands the options file keeps.
    static constexpr int kMaxCommands = 20;

private:
    void FillList();
    void ShowRow(QTreeWidgetItem* item, const CRemoteCommand& command);
    // The first selected row's command, or none.
    CRemoteCommand* FirstSelected(QTreeWidgetItem** item = nullptr) const;
    void Information(const char* text);

    CClientEnv& m_env;
    CRemoteCommandArray& m_commands;
    std::vector<uint32_t> m_targets;
    CGroupSendQueue& m_groups;
    IProgramRunner* m_runner;
    bool m_changed = false;
    std::unique_ptr<Ui::DlgRemoteCommand> m_ui;
};
