// Bursts from a teacher through the test classroom server: hundreds of messages or remote commands
// in one go reach a student's client (its network object, its dispatcher, its Message page), each is
// carried out in order, and the student's UI thread keeps answering meanwhile. The sound player and
// the program starter stand in for the real ones with the time each of those takes per call.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"

#include "classroom/ControlCommands.h"
#include "classroom/DlgMessage.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/ProgramRunner.h"
#include "core/wire/ClassCommands.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace classroomtest;

constexpr uint32_t kRoom = 1;
// What opening an event sound and starting a program hold the UI thread for on a desktop.
constexpr std::chrono::milliseconds kSoundOpenCost{20};
constexpr std::chrono::milliseconds kProgramStartCost{3};

class CSlowProgramRunner : public IProgramRunner
{
public:
    bool Run(const std::string& file, const std::string&, const std::string&, int) override
    {
        std::this_thread::sleep_for(kProgramStartCost);
        started.push_back(file);
        return true;
    }
    std::vector<std::string> started;
};

// The student's frame as the dispatcher sees it: its Message page, nothing else.
class MessagePageFrame : public NoPanesCommandFrame
{
public:
    explicit MessagePageFrame(IDlgMessage& messages) : m_messages(messages) {}
    IDlgMessage* MessageDialog() override { return &m_messages; }

private:
    IDlgMessage& m_messages;
};

// How much of a burst the UI thread carried out between two runs of a short timer of its own: a
// burst taken in one piece shows up as one big step, one taken in slices as many small ones. It
// counts work, not time, so it reads the same on a slow machine as on a fast one.
class CProgressMeter
{
public:
    explicit CProgressMeter(std::function<size_t()> done) : m_done(std::move(done))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const size_t now = m_done();
            m_largest = std::max(m_largest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    size_t LargestStep() const { return std::max(m_largest, m_done() - m_last); }

private:
    QTimer m_timer;
    std::function<size_t()> m_done;
    size_t m_last = 0;
    size_t m_largest = 0;
};

class CommandBurstE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-burst", E2EServerConfig()));
        student = std::make_unique<e2e::Client>(scratch->path + "/student/", server->Port(), "student", "s-pass");
        ASSERT_TRUE(student->Enter(kRoom));
        ASSERT_TRUE(teacher.Connect(server->Port()));
        ASSERT_EQ(teacher.Login("teacher", "t-pass"), 0);
        ASSERT_TRUE(teacher.Enter(kRoom));
        CClientEnv& env = *student->env;
        ASSERT_TRUE(WaitUntil([&] { return env.m_userList.IsTeacherId(kTeacherId); }));

        auto player = std::make_unique<CCountingSoundPlayer>(kSoundOpenCost);
        sounds = player.get();
        env.m_mciWnd = std::move(player);
        env.m_sounds[EventSoundRcvMsg].play = 1;
        messages = std::make_unique<CDlgMessage>(&env);
        frame = std::make_unique<MessagePageFrame>(*messages);
        dispatcher = std::make_unique<CClassCommandDispatcher>(*frame, env);
        auto starter = std::make_unique<CSlowProgramRunner>();
        runner = starter.get();
        dispatcher->SetProgramRunner(std::move(starter));
        student->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }
    void TearDown() override
    {
        if (student)
            student->frame.onClassCommand = {};
        dispatcher.reset();
        frame.reset();
        messages.reset();
        student.reset();
        teacher.Close();
        Flush();
        StopServer();
    }

    // The commands to the student, each framed as the session link carries it, in one write.
    void SendBurst(const std::vector<std::pair<uint32_t, Bytes>>& commands)
    {
        ByteWriter stream;
        for (const auto& [word, payload] : commands) {
            ByteWriter packet;
            CommandHeader::ToUser(kStudentId, kTeacherId, CommandWord(word)).Write(packet);
            packet.Bytes(payload);
            stream.U32(static_cast<uint32_t>(packet.Size())).Bytes(packet.Buffer());
        }
        ASSERT_TRUE(teacher.SendRaw(stream.Take()));
    }

    ServerPeer teacher;
    std::unique_ptr<e2e::Client> student;
    CCountingSoundPlayer* sounds = nullptr;
    CSlowProgramRunner* runner = nullptr;
    std::unique_ptr<CDlgMessage> messages;
    std::unique_ptr<MessagePageFrame> frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

TEST_F(CommandBurstE2ETest, AMessageBurstArrivesWholeInOrderAndRingsOnlyAtItsEnds)
{
    constexpr size_t kMessages = 327;
    std::vector<std::pair<uint32_t, Bytes>> burst;
    for (size_t i = 0; i < kMessages; ++i) {
        ByteWriter payload;
        const std::string text = "message " + std::to_string(i);
        payload.U32(0).Bytes(text.data(), text.size()).U8(0);
        burst.push_back({0x01340400, payload.Take()});
    }
    QElapsedTimer took;
    took.start();
    ASSERT_NO_FATAL_FAILURE(SendBurst(burst));
    ASSERT_TRUE(WaitUntil([&] { return messages->Inbox().size() == kMessages; }, 60000));

    // Every message in order, newest first.
    for (size_t i = 0; i < kMessages; ++i)
        EXPECT_EQ(messages->Inbox()[kMessages - 1 - i]->content, "message " + std::to_string(i));
    EXPECT_TRUE(messages->IsUnread());
    // The burst rings at its start and once more after it, not once a message.
    ASSERT_TRUE(WaitUntil([&] { return sounds->opens >= 2; }, 5000));
    EXPECT_LE(sounds->opens, 2 + took.elapsed() / CDlgMessage::kSoundGapMs);
}

TEST_F(CommandBurstE2ETest, ARemoteCommandBurstRunsEveryCommandInOrderWhileTheWindowKeepsAnswering)
{
    constexpr size_t kCommands = 754;
    std::vector<std::pair<uint32_t, Bytes>> burst;
    for (size_t i = 0; i < kCommands; ++i) {
        ByteWriter payload;
        payload.U8(kRemoteCommandRun)
            .FixedText("program-" + std::to_string(i), kRemoteCommandField)
            .FixedText("", kRemoteCommandField)
            .FixedText("", kRemoteCommandField)
            .U8(0);
        burst.push_back({kCmdRemoteCommand, payload.Take()});
    }
    CProgressMeter progress([this] { return runner->started.size(); });
    ASSERT_NO_FATAL_FAILURE(SendBurst(burst));
    ASSERT_TRUE(WaitUntil([&] { return runner->started.size() == kCommands; }, 60000));
    // Each start holds the thread a few milliseconds, so a slice holds a handful of them; taken in
    // one piece, the burst would be one step of hundreds.
    EXPECT_LT(progress.LargestStep(), kCommands / 8) << "the burst held the window";
    for (size_t i = 0; i < kCommands; ++i)
        EXPECT_EQ(runner->started[i], "program-" + std::to_string(i));
}

} // namespace
