#pragma once

// What the classroom suites share: an environment in a private folder with a roster, a receive
// folder, scripted message boxes, a parent window standing in for the main frame, the packets the
// dialogs send, and a desktop whose opener opens nothing.

#include "tests/framework/TempDir.h"

#include "classroom/SessionLink.h"
#include "controls/LinePane.h"
#include "core/services/MediaServices.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace classroomtest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTeacherId = 101;
constexpr uint32_t kStudentId = 201;
constexpr uint32_t kStudent2Id = 202;
constexpr uint32_t kAssistantId = 301;

inline UserRecord User(uint32_t id, uint32_t role, const std::string& login)
{
    UserRecord u;
    u.id = id;
    u.loginName = login;
    u.displayName = login;
    u.role = role;
    return u;
}

// What a receiver's handler gets of a routed packet: the sender's id and the payload after it.
inline Bytes ReceivedPayload(const Bytes& packet)
{
    return packet.size() < CommandHeader::kInnerCommandOffset
               ? Bytes{}
               : Bytes(packet.begin() + CommandHeader::kInnerCommandOffset, packet.end());
}

// A payload as a sender's client makes it arrive: the sender's id, then the bytes.
inline Bytes From(uint32_t sender, const Bytes& payload)
{
    ByteWriter w;
    w.U32(sender).Bytes(payload);
    return w.Take();
}

// Runs posted work, and deletes the windows whose deletion was posted.
inline void Flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a text pane shows once the lines it was given are drawn.
inline std::string Shown(QPlainTextEdit* pane)
{
    QCoreApplication::sendPostedEvents();
    if (auto* lines = dynamic_cast<CLinePane*>(pane))
        lines->ShowPending();
    return pane->toPlainText().toStdString();
}

// The event sound player, counting the sounds it opens; opening one holds the UI thread for
// openCost, as a desktop's player does.
class CCountingSoundPlayer : public IMCIWnd
{
public:
    explicit CCountingSoundPlayer(std::chrono::milliseconds openCost = {}) : m_openCost(openCost) {}
    bool Create(QWidget*, const QRect&, int) override { return true; }
    bool HasWindow() const override { return true; }
    uint32_t Open(const std::string& path, uint32_t playFlags) override
    {
        std::this_thread::sleep_for(m_openCost);
        m_flags = playFlags;
        if (!path.empty())
            ++opens;
        return 0;
    }
    uint32_t OpenState() const override { return kStateOpen; }
    uint32_t PlayFlags() const override { return m_flags; }
    std::string ErrorText() const override { return {}; }

    int opens = 0;

private:
    std::chrono::milliseconds m_openCost;
    uint32_t m_flags = 0;
};

// A named child of a dialog's window.
template <typename T> T* ChildOf(QWidget* window, const std::string& name)
{
    T* w = window ? window->findChild<T*>(QString::fromStdString(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The answer box of a letter, "answerACheck" to "answerECheck".
inline QCheckBox* AnswerBox(QWidget* window, char letter)
{
    return ChildOf<QCheckBox>(window, "answer" + std::string(1, letter) + "Check");
}

// The letters whose answer boxes are ticked, or enabled.
inline std::string TickedLetters(QWidget* window)
{
    std::string t;
    for (char l : std::string("ABCDE"))
        if (AnswerBox(window, l)->isChecked())
            t += l;
    return t;
}
inline std::string EnabledLetters(QWidget* window)
{
    std::string t;
    for (char l : std::string("ABCDE"))
        if (AnswerBox(window, l)->isEnabled())
            t += l;
    return t;
}

// The client's own file viewer as a test sees it: it shows web pages only and keeps what it was
// asked to show.
struct RecordingFileViewer : public IFileViewer
{
    bool CanShow(const std::string& path) const override { return path.ends_with(".htm"); }
    void Show(const std::string& path, const std::string& note, QWidget* parent) override
    {
        shown.push_back(path);
        notes.push_back(note);
        parents.push_back(parent);
    }
    std::vector<std::string> shown, notes;
    std::vector<QWidget*> parents;
};

// While it lives, the desktop's opener finds no program for any file (a script in folder that
// exits 3) and the client's own viewer is a RecordingFileViewer.
class ScopedNoProgramOpens
{
public:
    explicit ScopedNoProgramOpens(const std::filesystem::path& folder)
    {
        auto owned = std::make_unique<RecordingFileViewer>();
        m_viewer = owned.get();
        RegisterFileViewer(std::move(owned));
        const std::filesystem::path opener = folder / "opener";
        std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        CDesktopOpener::SetProgram(QString::fromStdString(opener.string()));
    }
    ~ScopedNoProgramOpens()
    {
        CDesktopOpener::SetProgram({});
        RegisterFileViewer(nullptr);
    }
    ScopedNoProgramOpens(const ScopedNoProgramOpens&) = delete;
    ScopedNoProgramOpens& operator=(const ScopedNoProgramOpens&) = delete;

    RecordingFileViewer* Viewer() const { return m_viewer; }

private:
    RecordingFileViewer* m_viewer = nullptr;
};

class ClassroomFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        // The environment moves into its program folder, which goes with the test.
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::create_directories(dir.Path() + "/prog");
        env = std::make_unique<CClientEnv>(dir.Path() + "/prog/");
        env->m_recvDir = dir.Path() + "/recv";
        std::filesystem::create_directories(env->m_recvDir);
        env->m_userList.AddUser(User(kTeacherId, UserRoleTeacher, "teacher"));
        env->m_userList.AddUser(User(kStudentId, UserRoleStudent, "student"));
        env->m_userList.AddUser(User(kStudent2Id, UserRoleStudent, "student2"));
        BeStudent();
    }

    void TearDown() override
    {
        Flush();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

    void BeTeacher()
    {
        env->m_self = User(kTeacherId, UserRoleTeacher, "teacher");
        env->m_teacher = UserRecord{};
    }
    void BeStudent()
    {
        env->m_self = User(kStudentId, UserRoleStudent, "student");
        env->m_teacher = User(kTeacherId, UserRoleTeacher, "teacher");
    }

    SessionSender Sender()
    {
        return [this](std::span<const uint8_t> bytes) { sent.emplace_back(bytes.begin(), bytes.end()); };
    }

    TempDir dir;
    std::unique_ptr<CClientEnv> env;
    CScopedMessageBoxScript boxes;
    QWidget frame;
    std::vector<Bytes> sent;

private:
    std::filesystem::path m_oldCwd;
};

} // namespace classroomtest
