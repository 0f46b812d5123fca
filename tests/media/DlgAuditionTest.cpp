// The audition dialog on both sides with a scripted host: its six sub-codes, the ready message with
// the device names, the remote settings, the text lines and the end of an audition.

#include "media/DlgAudition.h"
#include "media/TalkWnd.h"
#include "platform/desktop/MessageBox.h"
#include "tests/media/FakeTalkLink.h"
#include "ui_DlgAudition.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPeer = 42;

class FakeHost : public IAuditionHost
{
public:
    FakeHost(TalkWorld& world, bool teacher) : m_w(world), m_teacher(teacher) {}
    bool IsTeacher() const override { return m_teacher; }
    std::string OwnDisplayName() const override { return m_teacher ? "Teacher Li" : "Student One"; }
    int32_t Codec() const override { return codec; }
    void SetCodec(int32_t c) override { codec = c; }
    int32_t RecordDevice() const override { return device; }
    void SetRecordDevice(int32_t d) override { device = d; }
    std::vector<std::string> RecordDeviceNames() const override { return devices; }
    void SendToUser(uint32_t user, uint32_t word, std::span<const uint8_t> payload) override
    {
        char head[48];
        std::snprintf(head, sizeof(head), "ToUser(%u,%08x,", user, word);
        m_w.log.Add(head + HexBytes(payload.data(), payload.size()) + ")");
        lastPayload.assign(payload.begin(), payload.end());
    }
    void OpenVolumeControl(bool recording, QWidget*) override
    {
        m_w.log.Add(recording ? "Controls(r)" : "Controls(p)");
    }
    void AllowSpeakingFor(uint32_t user) override { m_w.log.Add("AllowSpeaking(" + std::to_string(user) + ")"); }
    std::unique_ptr<ITalkLink> MakeTalkLink() override { return std::make_unique<FakeTalkLink>(m_w); }

    int32_t codec = 0;
    int32_t device = 0;
    std::vector<std::string> devices{"Built-in microphone", "Line in"};
    std::vector<uint8_t> lastPayload;

private:
    TalkWorld& m_w;
    bool m_teacher;
};

class DlgAuditionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserRecord peer;
        peer.id = kPeer;
        peer.address = 0x0200007F;
        peer.port = 5000;
        w.roster[kPeer] = peer;
        SetMessageBoxScript(&script);
    }
    void TearDown() override
    {
        dialog.reset();
        SetMessageBoxScript(nullptr);
    }
    CDlgAudition& Open(bool teacher)
    {
        auto h = std::make_unique<FakeHost>(w, teacher);
        host = h.get();
        dialog = std::make_unique<CDlgAudition>(std::move(h));
        dialog->SetPeer(kPeer);
        EXPECT_TRUE(dialog->Create(nullptr));
        return *dialog;
    }
    std::string PaneText() const { return dialog->Form().textPane->toPlainText().toStdString(); }

    TalkWorld w;
    CMessageBoxScript script;
    FakeHost* host = nullptr;
    std::unique_ptr<CDlgAudition> dialog;
};

TEST_F(DlgAuditionTest, TheReadyMessageCarriesTheSettingsAndTheDevicesDefaultFirst)
{
    const std::vector<uint8_t> p = CDlgAudition::ReadyPayload(2, 1, {"Mic"}, "Default device");
    const std::vector<uint8_t> expected{2,   1,   2,   14,  0,   'D', 'e', 'f', 'a', 'u', 'l', 't',
                                        ' ', 'd', 'e', 'v', 'i', 'c', 'e', 3,   0,   'M', 'i', 'c'};
    EXPECT_EQ(p, expected);
    const auto info = CDlgAudition::ReadReadyPayload(p.data(), p.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codec, 2);
    EXPECT_EQ(info->device, 1);
    EXPECT_EQ(info->names, (std::vector<std::string>{"Default device", "Mic"}));
    // Cut short: nothing is taken.
    EXPECT_FALSE(CDlgAudition::ReadReadyPayload(p.data(), p.size() - 1));
    // Ten names or more: the list stays empty.
    std::vector<uint8_t> many{0, 0, 10};
    const auto lots = CDlgAudition::ReadReadyPayload(many.data(), many.size());
    ASSERT_TRUE(lots);
    EXPECT_TRUE(lots->names.empty());
}

TEST_F(DlgAuditionTest, TheTeacherWaitsForTheStudentThenTalksPeerToPeer)
{
    CDlgAudition& d = Open(true);
    EXPECT_EQ(d.windowTitle().toStdString(), "Waiting for student ready...");
    EXPECT_FALSE(d.Form().remoteSetButton->isEnabled());
    EXPECT_FALSE(d.Form().compressorBox->isEnabled());
    EXPECT_EQ(d.Form().compressorBox->count(), 5);
    EXPECT_EQ(d.Form().compressorBox->itemText(4).toStdString(), "PCM  176kbps");
    ASSERT_FALSE(w.log.calls.empty());
    EXPECT_EQ(w.log.calls[0].rfind("ToUser(42,01342100,000003", 0), 0u) << w.log.calls[0];
    EXPECT_FALSE(d.OwnTalk()->IsTalking());

    // The student answers ready with codec 3 and its second device.
    const std::vector<uint8_t> ready = CDlgAudition::ReadyPayload(3, 2, {"USB mic", "Line"}, "Default device");
    d.OnNetCommand(0, ready.data(), ready.size());
    EXPECT_EQ(d.windowTitle().toStdString(), "Audition");
    EXPECT_TRUE(d.Form().remoteSetButton->isEnabled());
    EXPECT_EQ(d.Form().compressorBox->currentIndex(), 3);
    ASSERT_EQ(d.Form().deviceBox->count(), 3);
    EXPECT_EQ(d.Form().deviceBox->itemText(0).toStdString(), "Default device");
    EXPECT_EQ(d.Form().deviceBox->currentIndex(), 2);
    EXPECT_TRUE(d.OwnTalk()->IsTalking());
    EXPECT_TRUE(d.ReceivedMeter()->IsTalking());
    EXPECT_TRUE(w.log.Has("Sender.Start(33554559,5000,-1,0)"));
}

TEST_F(DlgAuditionTest, TheStudentsCopyIsNarrowAndTalksAtOnce)
{
    CDlgAudition& d = Open(false);
    EXPECT_EQ(d.width(), d.Form().textPane->geometry().right() + 1 + 8);
    EXPECT_TRUE(d.OwnTalk()->IsTalking());
    EXPECT_TRUE(w.log.Has("Udp.AddUser(42)"));
    EXPECT_TRUE(w.log.HasPrefix("ToUser(42,01342100,"));
    // The teacher's own commands for the teacher side are not the student's.
    const std::vector<uint8_t> ready = CDlgAudition::ReadyPayload(1, 0, {}, "Default device");
    d.OnNetCommand(0, ready.data(), ready.size());
    EXPECT_EQ(d.Form().deviceBox->count(), 0);
}

TEST_F(DlgAuditionTest, RemoteSetWithTheCurrentValuesChangesNothing)
{
    CDlgAudition& d = Open(false);
    const uint8_t same[] = {0, 0};
    w.log.calls.clear();
    d.OnNetCommand(4, same, 2);
    EXPECT_TRUE(PaneText().empty());
    EXPECT_TRUE(w.log.calls.empty());
}

TEST_F(DlgAuditionTest, RemoteSetWithANewCodecAndDeviceSaysSoAndRestartsTheTalk)
{
    CDlgAudition& d = Open(false);
    w.log.calls.clear();
    const uint8_t change[] = {2, 2};
    d.OnNetCommand(4, change, 2);
    EXPECT_EQ(host->codec, 2);
    EXPECT_EQ(host->device, 2);
    EXPECT_EQ(PaneText(), "The voice compressor set:G721 32kbps\nThe voice record device:Line in\n");
    EXPECT_TRUE(w.log.Has("Mic.Stop"));
    EXPECT_TRUE(w.log.Has("Sender.Start(33554559,5000,-1,0)"));
    EXPECT_TRUE(d.OwnTalk()->IsTalking());
}

TEST_F(DlgAuditionTest, RemoteSetWithACodecOrDeviceThatIsNotThereIsIgnored)
{
    CDlgAudition& d = Open(false);
    const uint8_t badCodec[] = {5, 1};
    d.OnNetCommand(4, badCodec, 2);
    EXPECT_EQ(host->codec, 0);
    EXPECT_EQ(host->device, 0);
    const uint8_t badDevice[] = {0, 9};
    d.OnNetCommand(4, badDevice, 2);
    EXPECT_EQ(host->device, 0);
    d.OnNetCommand(4, badDevice, 1); // cut short
    EXPECT_TRUE(PaneText().empty());
}

TEST_F(DlgAuditionTest, ATypedLineIsCutTo200CharactersAndSentWithTheOwnName)
{
    CDlgAudition& d = Open(true);
    d.Form().inputLine->setText(QString("  ") + QString(250, 'x') + "  ");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &enter);
    const std::string line = "Teacher Li: " + std::string(200, 'x') + "\r\n";
    std::vector<uint8_t> expected(line.begin(), line.end());
    expected.push_back(0);
    EXPECT_EQ(host->lastPayload, expected);
    EXPECT_TRUE(d.Form().inputLine->text().isEmpty());
    EXPECT_EQ(PaneText(), "Teacher Li: " + std::string(200, 'x') + "\n");
    // An empty line sends nothing.
    w.log.calls.clear();
    d.Form().inputLine->setText("   ");
    d.SendInputLine();
    EXPECT_TRUE(w.log.calls.empty());
}

TEST_F(DlgAuditionTest, AfterMoreThanAHundredLinesTheFirstGoes)
{
    CDlgAudition& d = Open(false);
    for (int i = 0; i < 102; ++i)
        d.AppendText("line " + std::to_string(i) + "\r\n");
    const std::string text = PaneText();
    EXPECT_EQ(text.rfind("line 1\n", 0), 0u) << text.substr(0, 20);
    EXPECT_NE(text.find("line 101\n"), std::string::npos);
}

TEST_F(DlgAuditionTest, AReceivedLineIsShownAsPlainBoundedText)
{
    CDlgAudition& d = Open(false);
    const std::string line = "Teacher Li: <b>hi</b>\r\n";
    std::vector<uint8_t> payload(line.begin(), line.end());
    payload.push_back(0);
    payload.push_back('z'); // after the NUL: not shown
    d.OnNetCommand(5, payload.data(), payload.size());
    EXPECT_EQ(PaneText(), "Teacher Li: <b>hi</b>\n");
    std::vector<uint8_t> huge(5000, 'a');
    d.OnNetCommand(5, huge.data(), huge.size());
    EXPECT_LE(PaneText().size(), 30u + CDlgAudition::kMaxReceivedLineBytes);
}

TEST_F(DlgAuditionTest, TheVolumeButtonsAskTheStudentAndOpenTheControlsHere)
{
    CDlgAudition& d = Open(true);
    w.log.calls.clear();
    d.Form().playVolumeButton->click();
    d.Form().selectRecordButton->click();
    d.Form().compressorBox->setCurrentIndex(1);
    d.Form().remoteSetButton->setEnabled(true);
    d.Form().remoteSetButton->click();
    const std::vector<std::string> expected{"ToUser(42,01342102,)", "Controls(p)", "ToUser(42,01342103,)",
                                            "Controls(r)", "ToUser(42,01342104,0100)"};
    EXPECT_EQ(w.log.calls, expected);
    // The student's side opens its controls when asked.
    dialog.reset();
    CDlgAudition& s = Open(false);
    w.log.calls.clear();
    s.OnNetCommand(2, nullptr, 0);
    s.OnNetCommand(3, nullptr, 0);
    s.OnNetCommand(6, nullptr, 0); // no such sub-code
    EXPECT_EQ(w.log.calls, (std::vector<std::string>{"Controls(p)", "Controls(r)"}));
}

TEST_F(DlgAuditionTest, ClosingTheTeachersDialogEndsTheAuditionAndOffersToLetTheStudentSpeak)
{
    CDlgAudition& d = Open(true);
    const std::vector<uint8_t> ready = CDlgAudition::ReadyPayload(0, 0, {}, "Default device");
    d.OnNetCommand(0, ready.data(), ready.size());
    w.log.calls.clear();
    script.QueueAnswer(IDYES);
    d.reject(); // OK / Esc / the close box
    EXPECT_FALSE(d.HasWindow());
    EXPECT_EQ(script.Last().text, "Audition completed, Would you like to broadcast his voice?");
    EXPECT_TRUE(w.log.Has("ToUser(42,01342101,)"));
    EXPECT_TRUE(w.log.Has("AllowSpeaking(42)"));
    EXPECT_EQ(w.mic.holds, 0);
    EXPECT_TRUE(w.sender.running.empty());
}

TEST_F(DlgAuditionTest, ABusyStudentClosesTheTeachersDialogWithoutTheQuestion)
{
    CDlgAudition& d = Open(true);
    d.OnNetCommand(1, nullptr, 0);
    EXPECT_FALSE(d.HasWindow());
    EXPECT_FALSE(d.IsActive());
    ASSERT_EQ(script.Count(), 1u);
    EXPECT_EQ(script.Last().text, "The student is speaking with another!");
    EXPECT_FALSE(w.log.HasPrefix("AllowSpeaking"));
}

TEST_F(DlgAuditionTest, TheStudentCannotCloseItsCopyButTheTeachersEndClosesIt)
{
    CDlgAudition& d = Open(false);
    d.reject();
    EXPECT_TRUE(d.HasWindow());
    d.OnNetCommand(1, nullptr, 0);
    EXPECT_FALSE(d.HasWindow());
    EXPECT_EQ(script.Count(), 0u);
    EXPECT_FALSE(w.log.HasPrefix("ToUser(42,01342101"));
    // And it opens again for the next audition.
    w.log.calls.clear();
    EXPECT_TRUE(d.Create(nullptr));
    EXPECT_TRUE(d.OwnTalk()->IsTalking());
}

} // namespace
