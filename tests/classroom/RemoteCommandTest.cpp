// Remote commands: the teacher's list dialog with its packets and their spacing, the command editor,
// and how a received command's file is opened on a student's machine (no shell, only the
// program-folder placeholder expanded).

#include "FakeControlHost.h"

#include "classroom/DlgCommand.h"
#include "classroom/DlgRemoteCommand.h"
#include "classroom/RemoteProgramRunner.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/session/GroupSendQueue.h"
#include "core/wire/RemoteCommand.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/ProcessList.h"

#include "ui_DlgCommand.h"
#include "ui_DlgRemoteCommand.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace controltest;

constexpr uint32_t kTeacher = 1;

class RecordingRunner : public IProgramRunner
{
public:
    bool Run(const std::string& file, const std::string& parameters, const std::string& directory, int show) override
    {
        runs.push_back(file + "|" + parameters + "|" + directory + "|" + std::to_string(show));
        return true;
    }
    std::vector<std::string> runs;
};

class RemoteCommandDialog : public testing::Test
{
protected:
    RemoteCommandDialog()
        : m_dir(fs::temp_directory_path() / ("orv-rc-" + std::to_string(getpid()))), host(m_dir.string() + "/"),
          groups(host, [this](uint32_t ms, std::function<void()> work) { host.After(ms, std::move(work)); })
    {
        host.env.m_self = User(kTeacher, UserRoleTeacher);
        host.env.m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Clock", "xclock", "-digital", "", 0));
        host.env.m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Paint", "%sTools\\paint", "", "%sTools", 2));
    }
    ~RemoteCommandDialog() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::unique_ptr<CDlgRemoteCommand> Dialog(std::vector<uint32_t> targets = {201, 202})
    {
        return std::make_unique<CDlgRemoteCommand>(host.env, std::move(targets), groups, &runner);
    }
    static void Select(CDlgRemoteCommand& dialog, std::vector<int> rows)
    {
        QTreeWidget* list = dialog.Controls().commandList;
        list->clearSelection();
        for (int row : rows)
            list->topLevelItem(row)->setSelected(true);
    }

    fs::path m_dir;
    FakeControlHost host;
    CGroupSendQueue groups;
    RecordingRunner runner;
    CScopedMessageBoxScript boxes;
};

TEST_F(RemoteCommandDialog, ListsTheCommandsAndEnablesTheButtonsForTheSelection)
{
    auto dialog = Dialog();
    QTreeWidget* list = dialog->Controls().commandList;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Paint");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "%sTools\\paint");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "Show maximized");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "");
    EXPECT_EQ(list->headerItem()->text(1), "Execute file");

    auto& ui = dialog->Controls();
    struct State
    {
        std::vector<int> rows;
        bool one;
        bool some;
    };
    for (const State& s : {State{{}, false, false}, State{{0}, true, true}, State{{0, 1}, false, true}}) {
        Select(*dialog, s.rows);
        for (QPushButton* b : {ui.modifyButton, ui.remoteExButton, ui.localExButton, ui.killButton})
            EXPECT_EQ(b->isEnabled(), s.one) << b->objectName().toStdString() << " " << s.rows.size();
        EXPECT_EQ(ui.deleteButton->isEnabled(), s.some) << s.rows.size();
    }
}

// Remote Ex: group 6 with the targets, the run command 300 ms later, the group's end 100 ms after
// that; a second Remote Ex asks first and sends nothing when told no; Kill sends the end command the
// same way.
TEST_F(RemoteCommandDialog, RemoteExecuteAndKillSendTheirPacketsAndKeepTheStatus)
{
    auto dialog = Dialog();
    Select(*dialog, {0});
    dialog->OnRemoteExecute();
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(0)->text(3), "Remote Execute");
    boxes->QueueAnswer(IDNO);
    dialog->OnRemoteExecute();
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The command has been executed! Run it again?");
    EXPECT_EQ(boxes->Last().type, UINT(MB_YESNO | MB_ICONQUESTION));
    host.Advance(1000);
    dialog->OnRemoteKill();
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(0)->text(3), "");
    dialog->OnRemoteKill(); // not executed any more: nothing
    host.Advance(1000);

    const CRemoteCommand& clock = *host.env.m_remoteCommands.GetAt(0);
    const std::string run = Hex(CDlgRemoteCommand::RunPacket(kTeacher, clock));
    const std::string kill = Hex(CDlgRemoteCommand::KillPacket(kTeacher, clock));
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 group+ 6 [201,202]", "@300 send " + run, "@400 group- 6",
                                                  "@1000 group+ 6 [201,202]", "@1300 send " + kill, "@1400 group- 6"}));
}

// Nothing comes back from the students, so a run that did not start there looks like one that runs:
// the teacher can send an executed command again without a Kill (which would end the copies that
// did start).
TEST_F(RemoteCommandDialog, AnExecutedCommandIsSentAgainWhenTheTeacherSaysSo)
{
    auto dialog = Dialog();
    Select(*dialog, {0});
    dialog->OnRemoteExecute();
    host.Advance(1000);
    boxes->QueueAnswer(IDYES);
    dialog->OnRemoteExecute();
    host.Advance(1000);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(0)->text(3), "Remote Execute");

    const std::string run = Hex(CDlgRemoteCommand::RunPacket(kTeacher, *host.env.m_remoteCommands.GetAt(0)));
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 group+ 6 [201,202]", "@300 send " + run, "@400 group- 6",
                                                  "@1000 group+ 6 [201,202]", "@1300 send " + run, "@1400 group- 6"}));
    // Still executed: one Kill ends it.
    dialog->OnRemoteKill();
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(0)->text(3), "");
}

TEST_F(RemoteCommandDialog, PacketsAreLaidOutAsTheStudentsReadThem)
{
    const CRemoteCommand& paint = *host.env.m_remoteCommands.GetAt(1);
    const std::vector<uint8_t> run = CDlgRemoteCommand::RunPacket(kTeacher, paint);
    ASSERT_EQ(run.size(), 20u + kRemoteCommandRunSize);
    EXPECT_EQ(Hex({run.data(), 20}), "00002301"
                                     "06000000"
                                     "01000000"
                                     "00193401"
                                     "01000000");
    const std::optional<RemoteCommandRequest> request =
        CClassCommandDispatcher::ReadRemoteCommand(run.data() + 20, run.size() - 20);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, kRemoteCommandRun);
    EXPECT_EQ(request->file, "%sTools\\paint");
    EXPECT_EQ(request->parameters, "");
    EXPECT_EQ(request->directory, "%sTools");
    EXPECT_EQ(request->show, 2);
    // The bytes after each text are zero.
    EXPECT_EQ(run[20 + 1 + 14], 0);
    EXPECT_EQ(run[20 + 1 + 255], 0);

    const std::vector<uint8_t> kill = CDlgRemoteCommand::KillPacket(kTeacher, paint);
    ASSERT_EQ(kill.size(), 20u + kRemoteCommandEndSize);
    const std::optional<RemoteCommandRequest> end =
        CClassCommandDispatcher::ReadRemoteCommand(kill.data() + 20, kill.size() - 20);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, kRemoteCommandEnd);
    EXPECT_EQ(end->file, "%sTools\\paint");
}

TEST_F(RemoteCommandDialog, NothingSelectedAsksForASelection)
{
    auto dialog = Dialog();
    dialog->OnRemoteExecute();
    dialog->OnRemoteKill();
    dialog->OnModify();
    dialog->ExecuteLocal();
    ASSERT_EQ(boxes->Count(), 3u);
    for (const MessageBoxRecord& box : boxes->Records()) {
        EXPECT_EQ(box.text, "Please select a command to execute!");
        EXPECT_EQ(box.caption, "Information");
    }
    host.Advance(1000);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(runner.runs.empty());
}

// Local Ex runs the command here, the placeholder standing for this program folder.
TEST_F(RemoteCommandDialog, LocalExecuteResolvesThePlaceholderHere)
{
    fs::create_directories(m_dir / "Tools");
    auto dialog = Dialog();
    Select(*dialog, {1});
    dialog->ExecuteLocal();
    Select(*dialog, {0});
    dialog->ExecuteLocal();
    const std::string tools = (m_dir / "Tools").string();
    EXPECT_EQ(runner.runs, (std::vector<std::string>{tools + "/paint||" + tools + "|2", "xclock|-digital||0"}));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(RemoteCommandDialog, AddModifyAndDeleteChangeTheList)
{
    auto dialog = Dialog();
    std::vector<std::string> fill = {"Editor", "gedit", "notes.txt", "/tmp"};
    boxes->SetDialogHandler([&](QDialog& d) {
        auto* editor = dynamic_cast<CDlgCommand*>(&d);
        if (!editor)
            return -1;
        auto& ui = editor->Controls();
        ui.nameEdit->setText(QString::fromStdString(fill[0]));
        ui.fileEdit->setText(QString::fromStdString(fill[1]));
        ui.parameterEdit->setText(QString::fromStdString(fill[2]));
        ui.directoryEdit->setText(QString::fromStdString(fill[3]));
        ui.runModeCombo->setCurrentIndex(1);
        editor->OnOK();
        return editor->result();
    });
    dialog->OnAdd();
    ASSERT_EQ(host.env.m_remoteCommands.GetSize(), 3);
    const CRemoteCommand& added = *host.env.m_remoteCommands.GetAt(2);
    EXPECT_EQ(added.m_name, "Editor");
    EXPECT_EQ(added.m_file, "gedit");
    EXPECT_EQ(added.m_parameter, "notes.txt");
    EXPECT_EQ(added.m_directory, "/tmp");
    EXPECT_EQ(added.m_runMode, 1);
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(2)->text(2), "Show minimized");

    fill = {"Editor 2", "kate", "", ""};
    Select(*dialog, {2});
    dialog->OnModify();
    EXPECT_EQ(host.env.m_remoteCommands.GetAt(2)->m_file, "kate");
    EXPECT_EQ(dialog->Controls().commandList->topLevelItem(2)->text(0), "Editor 2");

    boxes->QueueAnswer(IDNO);
    Select(*dialog, {0, 2});
    dialog->OnDelete();
    EXPECT_EQ(host.env.m_remoteCommands.GetSize(), 3);
    boxes->QueueAnswer(IDYES);
    dialog->OnDelete();
    ASSERT_EQ(host.env.m_remoteCommands.GetSize(), 1);
    EXPECT_EQ(host.env.m_remoteCommands.GetAt(0)->m_name, "Paint");
    EXPECT_EQ(dialog->Controls().commandList->topLevelItemCount(), 1);
    EXPECT_TRUE(dialog->IsChanged());
}

// The options file reads back at most twenty commands: the list takes no more.
TEST_F(RemoteCommandDialog, TheListHoldsAtMostTwentyCommands)
{
    for (int i = host.env.m_remoteCommands.GetSize(); i < CDlgRemoteCommand::kMaxCommands; ++i)
        host.env.m_remoteCommands.Add(std::make_unique<CRemoteCommand>("c", "f", "", "", 0));
    auto dialog = Dialog();
    EXPECT_FALSE(dialog->Controls().addButton->isEnabled());
    dialog->OnAdd();
    EXPECT_EQ(host.env.m_remoteCommands.GetSize(), CDlgRemoteCommand::kMaxCommands);
    EXPECT_EQ(boxes->Count(), 0u);
}

struct EditorCase
{
    const char* name;
    std::vector<std::string> fields; // name, file, parameter, directory
    const char* box;                 // nullptr: accepted
};

class CommandEditor : public testing::TestWithParam<EditorCase>
{
};

TEST_P(CommandEditor, RefusesWhatCannotBeKept)
{
    const EditorCase& c = GetParam();
    CScopedMessageBoxScript boxes;
    CDlgCommand editor;
    editor.ShowFields();
    auto& ui = editor.Controls();
    ui.nameEdit->setText(QString::fromStdString(c.fields[0]));
    ui.fileEdit->setText(QString::fromStdString(c.fields[1]));
    ui.parameterEdit->setText(QString::fromStdString(c.fields[2]));
    ui.directoryEdit->setText(QString::fromStdString(c.fields[3]));
    editor.OnOK();
    if (c.box) {
        EXPECT_EQ(editor.result(), 0);
        ASSERT_EQ(boxes->Count(), 1u);
        EXPECT_EQ(boxes->Last().text, c.box);
    } else {
        EXPECT_EQ(editor.result(), QDialog::Accepted);
        EXPECT_EQ(boxes->Count(), 0u);
        EXPECT_EQ(editor.m_name, c.fields[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandEditor,
    testing::Values(
        EditorCase{"Complete", {"n", "f", "p", "d"}, nullptr},
        EditorCase{"NoName", {"", "f", "", ""}, "Please input the name of the command!"},
        EditorCase{"NoFile", {"n", "", "", ""}, "Please input the execute file name!"},
        // The options file keeps each command as one comma-separated line.
        EditorCase{"CommaInAParameter", {"n", "xclock", "-geometry 10,10", ""}, "A command may not contain a comma!"},
        EditorCase{"CommaInTheName", {"a,b", "f", "", ""}, "A command may not contain a comma!"}),
    [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

TEST(CommandEditor, RunModeTexts)
{
    EXPECT_EQ(CDlgCommand::RunModeText(0), "Show normal");
    EXPECT_EQ(CDlgCommand::RunModeText(1), "Show minimized");
    EXPECT_EQ(CDlgCommand::RunModeText(2), "Show maximized");
    EXPECT_EQ(CDlgCommand::RunModeText(3), "Show hide");
    EXPECT_EQ(CDlgCommand::RunModeText(4), "");
}

// ---- opening a received command's file ----

class ProgramRunner : public testing::Test
{
protected:
    ProgramRunner() : m_dir(fs::temp_directory_path() / ("orv-run-" + std::to_string(getpid())))
    {
        fs::create_directories(m_dir / "Tools");
        // A program that writes its arguments, one a line, and its working directory.
        m_program = m_dir / "Tools" / "echo-args";
        std::ofstream(m_program) << "#!/bin/sh\npwd > \"$0.out\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> "
                                    "\"$0.out\"; done\n";
        chmod(m_program.c_str(), 0755);
        std::ofstream(m_dir / "notes.txt") << "notes";
    }
    ~ProgramRunner() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::vector<std::string> Output()
    {
        const fs::path out = m_program.string() + ".out";
        std::vector<std::string> lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(out);
            std::string line;
            lines.clear();
            while (std::getline(in, line))
                lines.push_back(line);
            if (!lines.empty() && lines.size() >= m_expectedLines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    fs::path m_dir;
    fs::path m_program;
    size_t m_expectedLines = 1;
};

TEST_F(ProgramRunner, PlansByWhatTheFileIs)
{
    using Plan = CRemoteProgramRunner::Plan;
    struct Case
    {
        std::string file;
        std::string directory;
        Plan::Kind kind;
        std::string target;
    };
    const std::string tools = (m_dir / "Tools").string();
    const Case cases[] = {
        {m_program.string(), "", Plan::Program, m_program.string()},
        {"Tools/echo-args", m_dir.string(), Plan::Program, m_program.string()},
        {"sh", "", Plan::Program, "/usr/bin/sh"},
        {(m_dir / "notes.txt").string(), "", Plan::Document, (m_dir / "notes.txt").string()},
        {tools, "", Plan::Document, tools},
        {(m_dir / "missing").string(), "", Plan::Nothing, ""},
        {"no-such-program-here", "", Plan::Nothing, ""},
        {"", "", Plan::Nothing, ""},
    };
    for (const Case& c : cases) {
        const Plan plan = CRemoteProgramRunner::PlanFor(c.file, "", c.directory);
        EXPECT_EQ(plan.kind, c.kind) << c.file;
        if (c.kind == Plan::Program) {
            EXPECT_EQ(fs::canonical(plan.program.toStdString()), fs::canonical(c.target)) << c.file;
        }
        if (c.kind == Plan::Document) {
            EXPECT_EQ(plan.document.toStdString(), c.target) << c.file;
        }
    }
}

// The parameter text reaches the program word by word as it stands: no shell reads it, so nothing
// in it is expanded or run, and the program starts in the working directory it was given.
TEST_F(ProgramRunner, StartsProgramsWithoutAShell)
{
    const fs::path trap = m_dir / "pwned";
    const std::string parameters = "a \"b c\" $HOME `id` ; touch " + trap.string() + " * ~ $(id)";
    CProcessCloser closer;
    CRemoteProgramRunner runner(&closer);
    ASSERT_TRUE(runner.Run(m_program.string(), parameters, m_dir.string(), 0));
    m_expectedLines = 11;
    EXPECT_EQ(Output(), (std::vector<std::string>{fs::canonical(m_dir).string(), "a", "b c", "$HOME", "`id`", ";",
                                                  "touch", trap.string(), "*", "~", "$(id)"}));
    EXPECT_FALSE(fs::exists(trap));
}

TEST_F(ProgramRunner, TheProgramFolderPlaceholderIsTheOnlyExpansion)
{
    const std::string programDir = m_dir.string() + "/";
    const std::optional<std::string> file =
        CClassCommandDispatcher::ResolveRemoteCommandPath("%sTools\\echo-args", programDir);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, m_program.string());
    // Texts that only look like formats are used as they stand.
    EXPECT_EQ(*CClassCommandDispatcher::ResolveRemoteCommandPath("x%s%n", programDir), "x%s%n");
    CRemoteProgramRunner runner(nullptr);
    ASSERT_TRUE(runner.Run(*file, "%s %n %x", "", 3));
    m_expectedLines = 4;
    const std::vector<std::string> out = Output();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{out[1], out[2], out[3]}), (std::vector<std::string>{"%s", "%n", "%x"}));
}

TEST_F(ProgramRunner, DocumentsGoToTheDesktopsOpener)
{
    std::vector<QString> opened;
    CRemoteProgramRunner runner(nullptr, [&](const QString& document) {
        opened.push_back(document);
        return true;
    });
    EXPECT_TRUE(runner.Run((m_dir / "notes.txt").string(), "ignored", "", 0));
    EXPECT_FALSE(runner.Run((m_dir / "absent.txt").string(), "", "", 0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toStdString(), (m_dir / "notes.txt").string());
}

// The command's answer has no room for it, so what did not start, and what ended at once, is told
// in the student's log, every time the command comes; nothing of a failed run stops the next one.
TEST_F(ProgramRunner, WhatDidNotStartOrEndedAtOnceIsToldEveryTime)
{
    auto script = [&](const std::string& name, const std::string& text) {
        const fs::path file = m_dir / "Tools" / name;
        std::ofstream(file) << text;
        chmod(file.c_str(), 0755);
        return file.string();
    };
    struct Case
    {
        std::string file;
        bool started;
        std::string told; // the start of the log line
    };
    const std::string missing = (m_dir / "Tools" / "absent").string();
    const std::string noInterpreter = script("no-interpreter", "#!/no/such/interpreter\n");
    const std::string noProgram = script("no-program", "echo no interpreter line\n");
    const std::string failing = script("failing", "#!/bin/sh\nexit 7\n");
    const std::string crashing = script("crashing", "#!/bin/sh\nkill -9 $$\n");
    const Case cases[] = {
        {missing, false, "remote command: " + missing + " is no program or file here"},
        {noInterpreter, false, "remote command: " + noInterpreter + " did not start: No such file or directory"},
        {noProgram, false, "remote command: " + noProgram + " did not start: Exec format error"},
        {failing, true, "remote command: " + failing + " ended at once, "},
        {crashing, true, "remote command: " + crashing + " ended at once, "},
    };
    const char* endings[] = {nullptr, nullptr, nullptr, "with exit status 7", "by signal 9"};
    std::vector<std::string> lines;
    CProcessCloser closer;
    CRemoteProgramRunner runner(&closer, {}, [&](const std::string& line) { lines.push_back(line); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (int run = 1; run <= 2; ++run) {
            lines.clear();
            EXPECT_EQ(runner.Run(c.file, "", "", 0), c.started) << c.file << " run " << run;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (lines.empty() && std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(lines.size(), 1u) << c.file << " run " << run;
            EXPECT_EQ(lines[0].rfind(c.told, 0), 0u) << lines[0];
            if (endings[i]) {
                EXPECT_NE(lines[0].find(endings[i]), std::string::npos) << lines[0];
            }
        }
    }
}

// A program that keeps running is no failure: nothing is told of it.
TEST_F(ProgramRunner, AProgramThatKeepsRunningIsNotTold)
{
    const fs::path sleeper = m_dir / ("orvtest-keeps-" + std::to_string(getpid()));
    fs::copy_file("/bin/sleep", sleeper);
    chmod(sleeper.c_str(), 0755);
    std::vector<std::string> lines;
    CProcessCloser closer(300);
    CRemoteProgramRunner runner(&closer, {}, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(runner.Run(sleeper.string(), "30", "", 0));
    const auto past =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CRemoteProgramRunner::kEndedAtOnceMs + 300);
    while (std::chrono::steady_clock::now() < past) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closer.CloseProgram(sleeper.filename().string(), true));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end && closer.PendingCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ProgramRunner, StartedProgramsAreNotedForTheirClosing)
{
    // A copy of sleep under a name of its own: the closer takes the one this runner started.
    const fs::path sleeper = m_dir / ("orvtest-run-" + std::to_string(getpid()));
    fs::copy_file("/bin/sleep", sleeper);
    chmod(sleeper.c_str(), 0755);
    CProcessCloser closer(300);
    CRemoteProgramRunner runner(&closer);
    ASSERT_TRUE(runner.Run(sleeper.string(), "30", "", 0));
    uint32_t pid = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid == 0 && std::chrono::steady_clock::now() < end) {
        for (const CProcessInfo& p : EnumProcesses())
            if (p.exePath == sleeper.string())
                pid = p.pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(closer.StartedHere().count(pid));
    EXPECT_TRUE(closer.CloseProgram(sleeper.filename().string(), true));
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (fs::exists("/proc/" + std::to_string(pid) + "/exe") && std::chrono::steady_clock::now() < gone) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ec;
    EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), sleeper);
}

} // namespace
