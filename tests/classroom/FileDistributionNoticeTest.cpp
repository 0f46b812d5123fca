// Which end notices a receiving member takes for a file being received by multicast.

#include "classroom/FileDistribution.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/UserRecord.h"
#include "platform/desktop/MessageBox.h"
#include "tests/classroom/ClassroomFixture.h"
#include "tests/framework/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 100;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kOtherStudent = 202;
constexpr uint32_t kFile = 6;

class FileDistributionNotices : public ::testing::Test
{
protected:
    // The environment's windows move into its program folder, which goes with the test.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }
    void SetUp() override
    {
        // A finished file asks whether to open it: not now.
        m_boxes->SetDefaultAnswer(IDNO);
        m_env = std::make_unique<CClientEnv>(m_dir.Path() + "/");
        m_env->m_self.id = kStudent;
        m_env->m_self.role = UserRoleStudent;
        m_env->ReceiveProtocol = 2;
        m_env->m_recvDir = m_dir.Path() + "/recv";
        UserRecord teacher;
        teacher.id = kTeacher;
        teacher.role = UserRoleTeacher;
        m_env->m_userList.AddUser(teacher);
        m_distribution = std::make_unique<CFileDistribution>(m_env.get());
    }
    void Send(uint8_t subCode, const std::vector<uint8_t>& payload)
    {
        m_distribution->OnFileDistribution(subCode, payload);
        QCoreApplication::processEvents();
    }
    void Notice(uint8_t subCode, uint32_t sender)
    {
        ByteWriter w;
        w.U32(sender).U32(kFile);
        Send(subCode, w.Take());
    }
    bool Received() const { return std::filesystem::exists(m_env->m_recvDir + "/teacher/a.bin"); }

    std::filesystem::path m_oldCwd = std::filesystem::current_path();
    CScopedMessageBoxScript m_boxes;
    TempDir m_dir;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CFileDistribution> m_distribution;
};

// No end, whoever names itself its sender, finishes a file that lacks a block; the block that
// completes it does, and the ends that follow find nothing more to do.
TEST_F(FileDistributionNotices, AFileIsReceivedAtItsCompletingBlockWhateverEndsCome)
{
    ByteWriter announce;
    announce.U32(kTeacher);
    FileNotice{kFile, "teacher\\a.bin", 1000, 0}.Write(announce);
    Send(DistributionAnnounce, announce.Take());
    ASSERT_EQ(m_distribution->ReceiveDialogCount(), 1u);
    const std::vector<uint8_t> content(1000, 'x');
    auto block = [&](uint32_t offset) {
        const std::vector<uint8_t> packet =
            FileBlock{kFile, offset, std::span<const uint8_t>(content).subspan(offset, offset ? 200 : 800)}.Packet();
        Send(DistributionBlock, std::vector<uint8_t>(packet.begin() + 4, packet.end()));
    };
    // The last block first; the first is still to come.
    block(800);
    for (uint32_t sender : {kOtherStudent, 0u, kTeacher}) {
        Notice(DistributionEnd, sender);
        EXPECT_FALSE(Received()) << sender;
    }
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), 1u);
    block(0);
    EXPECT_TRUE(Received());
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), 0u);
    ASSERT_GE(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Records().front().text, "The file received OK!Would you like to open it?");
    const size_t shown = m_boxes->Count();
    for (uint32_t sender : {kOtherStudent, 0u, kTeacher})
        Notice(DistributionEnd, sender);
    EXPECT_EQ(m_boxes->Count(), shown);
}

// A plain file asks whether to open it. On a machine where no program opens anything, the box that
// follows names the file for Yes and, for No, the folder in the receive folder that holds it: the
// sender's.
TEST_F(FileDistributionNotices, TheBoxAfterTheQuestionNamesWhereTheFileIs)
{
    classroomtest::ScopedNoProgramOpens noOpener(m_dir.Path());
    const std::string file = m_env->m_recvDir + "/teacher/a.bin";
    struct Case
    {
        int answer;
        std::string told;
    };
    const Case cases[] = {
        {IDYES, "No program on this computer opens the file. It is here:\n" + file},
        {IDNO, "No program on this computer opens the receive folder. It is here:\n" + m_env->m_recvDir + "/teacher/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_boxes->Clear();
        m_boxes->QueueAnswer(c.answer);
        ByteWriter announce;
        announce.U32(kTeacher);
        FileNotice{kFile, "teacher\\a.bin", 300, DistributionPlainFile}.Write(announce);
        Send(DistributionAnnounce, announce.Take());
        const std::vector<uint8_t> content(300, 'x');
        const std::vector<uint8_t> packet = FileBlock{kFile, 0, content}.Packet();
        Send(DistributionBlock, std::vector<uint8_t>(packet.begin() + 4, packet.end()));
        ASSERT_TRUE(Received());
        QElapsedTimer waited;
        waited.start();
        while (m_boxes->Count() < 2 && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(m_boxes->Count(), 2u);
        EXPECT_EQ(m_boxes->Records()[0].text, "The file received OK!Would you like to open it?");
        EXPECT_EQ(m_boxes->Last().text, c.told);
        std::filesystem::remove(file);
    }
}

} // namespace
