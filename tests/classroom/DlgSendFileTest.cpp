// The send window's progress text tells the time the upload has left at the rate it is paced to.

#include "tests/classroom/ClassroomFixture.h"

#include "classroom/DlgSendFile.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/UserRecord.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A session link whose queue stays full: the send thread holds every block back, so that what the
// window shows comes from the messages the test gives it alone.
class FullLink : public IFileSendLink
{
public:
    bool Send(std::span<const uint8_t>) override { return true; }
    int RemainSize() const override { return kSendQueueThreshold; }
};

class DlgSendFileTest : public classroomtest::ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        BeTeacher();
        env->SetOwnFlags(UserFlagSpeaker);
        env->DistributeByMulti = 0;
        m_dialog = std::make_unique<CDlgSendFile>(env.get(), &m_link);
        m_dialog->SetStartDelayMs(0);
    }
    void TearDown() override
    {
        m_dialog.reset();
        ClassroomFixture::TearDown();
    }
    // Sends a file of size bytes and lets the server accept it; the upload has started.
    void Start(uint32_t size)
    {
        const std::string path = dir.Path() + "/movie.vmz";
        std::ofstream(path, std::ios::binary) << std::string(size, 'm');
        m_dialog->Create(nullptr);
        m_dialog->SetPathText(path);
        m_dialog->OnOK();
        ASSERT_EQ(m_dialog->Sender().FileSize(), size);
        ByteWriter reply;
        reply.U8(OfferAccepted).U32(7);
        m_dialog->OnServerReply(DistributionAnnounce, reply.Buffer().data(), reply.Buffer().size());
        // The send thread starts from the event loop.
        for (int turn = 0; turn < 100 && Text().empty(); ++turn)
            QCoreApplication::processEvents();
        ASSERT_TRUE(m_dialog->Sender().IsRunning());
    }
    std::string Text() const
    {
        const QLabel* label = m_dialog->findChild<QLabel*>(QStringLiteral("progressText"));
        return label ? label->text().toStdString() : "<no progress text>";
    }

    FullLink m_link;
    std::unique_ptr<CDlgSendFile> m_dialog;
};

TEST_F(DlgSendFileTest, TheTimeLeftAtTheDefaultRateIsShownBesideTheBytesSent)
{
    // 512000 bits a second: 12 ms for each 800 bytes, 66 s for a 4.4 MB package.
    env->FileSendSpeed = 512000;
    Start(4400000);
    EXPECT_EQ(Text(), "0/4400000   1:06 left");
    m_dialog->OnSendFileProgress(CFileSender::kProgressPercent, 90);
    EXPECT_EQ(Text(), "3960000/4400000   0:07 left");
    m_dialog->OnSendFileProgress(CFileSender::kProgressEnd, 100);
    EXPECT_EQ(Text(), "4400000/4400000");
}

TEST_F(DlgSendFileTest, AClassBandwidthBelowTheRateSlowsThePaceItShows)
{
    env->FileSendSpeed = 512000;
    env->m_classBandwidth = 256;
    Start(4400000);
    // 816 x 8000 / 262144 bits a second: 24 ms a block.
    EXPECT_EQ(Text(), "0/4400000   2:12 left");
}

TEST_F(DlgSendFileTest, WithoutARateNothingTellsTheTimeBeforeABlockIsSent)
{
    env->FileSendSpeed = 0;
    Start(4400000);
    EXPECT_EQ(Text(), "0/4400000");
}

} // namespace
