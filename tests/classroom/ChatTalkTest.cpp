// The class chat and the private talk: lines byte for byte (to the class, to one member, the cut),
// the talk page's stream and commands, and the handshake with its countdowns driven tick by tick.

#include "classroom/ChatLink.h"
#include "classroom/ChatPackets.h"
#include "classroom/DlgChat.h"
#include "classroom/DlgChatRequest.h"
#include "classroom/DlgTalk.h"
#include "classroom/ForumView.h"
#include "controls/ImageComboBox.h"
#include "core/services/BoardServices.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/ExchangePeers.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "tests/classroom/ClassroomFixture.h"
#include "tests/framework/TempDir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using classroomtest::Shown;

constexpr uint32_t kOwn = 5;
constexpr uint32_t kBob = 7;
constexpr uint32_t kCy = 9;
constexpr uint32_t kBobAddress = 0x0100007F; // 127.0.0.1
constexpr uint32_t kBobPort = 40123;

struct Datagram
{
    uint32_t address;
    uint32_t port;
    std::vector<uint8_t> bytes;
};

class CFakeChatLink : public IChatLink
{
public:
    void SendSession(std::span<const uint8_t> bytes) override { session.emplace_back(bytes.begin(), bytes.end()); }
    void SendDatagram(uint32_t address, uint32_t port, std::span<const uint8_t> bytes) override
    {
        datagrams.push_back({address, port, {bytes.begin(), bytes.end()}});
    }
    void CallUdpUser(const UserRecord& user) override { called.push_back(user.id); }
    CUDPCastSocket* UdpSocket() override { return nullptr; }
    void PostOpenChat(uint32_t userId, int announce) override { opened.emplace_back(userId, announce); }
    bool HasTalkPage(uint32_t) const override { return false; }

    std::vector<std::vector<uint8_t>> session;
    std::vector<Datagram> datagrams;
    std::vector<uint32_t> called;
    std::vector<std::pair<uint32_t, int>> opened;
};

class CFakeVoiceSender : public IVoiceSender
{
public:
    StreamKey Start(CUDPCastSocket*, uint32_t address, uint32_t port, int32_t target, uint32_t codec) override
    {
        starts.push_back({address, port, target, codec});
        return ++m_next;
    }
    StreamKey StartToList(CUDPCastSocket*, const std::vector<uint32_t>&, const std::vector<uint32_t>&, int32_t,
                          uint32_t) override
    {
        return ++m_next;
    }
    void SetDestination(uint32_t, uint32_t, int32_t) override {}
    void Stop(StreamKey key) override { stopped.push_back(key); }
    void PutPcm(const uint8_t*) override {}
    bool IsRunning() const override { return false; }

    struct StartCall
    {
        uint32_t address, port;
        int32_t target;
        uint32_t codec;
    };
    std::vector<StartCall> starts;
    std::vector<StreamKey> stopped;

private:
    StreamKey m_next = 40;
};

class CFakeMicrophone : public IWaveRecord
{
public:
    int WaveInBegin(uint32_t, uint32_t device, int, int bufferMs, int buffers, int timeoutMs) override
    {
        devices.push_back(device);
        EXPECT_EQ(bufferMs, 30);
        EXPECT_EQ(buffers, 5);
        EXPECT_EQ(timeoutMs, 3000);
        ++holds;
        return 0;
    }
    void WaveInStop() override { --holds; }
    bool IsRecording() const override { return holds > 0; }

    int holds = 0;
    std::vector<uint32_t> devices;
};

std::vector<uint8_t> Header(uint32_t routing, uint32_t target, uint32_t word)
{
    ByteWriter w;
    w.U32(routing).U32(target).U32(kOwn).U32(word).U32(kOwn);
    return w.Take();
}

std::vector<uint8_t> WithText(std::vector<uint8_t> bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> WithFlag(std::vector<uint8_t> bytes, uint8_t flag)
{
    bytes.push_back(flag);
    return bytes;
}

class ChatTalkTest : public ::testing::Test
{
protected:
    ChatTalkTest() : m_env(m_dir.Path() + "/")
    {
        m_env.m_self.id = kOwn;
        m_env.m_self.displayName = "Ann";
        m_env.m_self.loginName = "ann";
        for (auto [id, login, name] : {std::tuple{kBob, "bob", "Bob"}, std::tuple{kCy, "", "Cy"}}) {
            UserRecord u;
            u.id = id;
            u.loginName = login;
            u.displayName = name;
            u.role = UserRoleStudent;
            u.address = kBobAddress;
            u.port = kBobPort;
            m_env.m_userList.AddUser(u);
        }
        m_env.VoiceCompressStyle = 3;
        m_env.WaveRecordDevice = 0;
        auto sender = std::make_unique<CFakeVoiceSender>();
        m_voice = sender.get();
        m_env.m_voiceSender = std::move(sender);
        auto mic = std::make_unique<CFakeMicrophone>();
        m_mic = mic.get();
        m_env.m_waveRecorder = std::move(mic);
        SetMessageBoxScript(&m_script);
        ExchangePeers().Clear();
    }
    ~ChatTalkTest() override
    {
        SetMessageBoxScript(nullptr);
        ExchangePeers().Clear();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

    static void Say(CDlgChat& chat, const std::string& text)
    {
        chat.SayCombo()->setEditText(QString::fromStdString(text));
        chat.SendLine();
    }
    // Runs what the dialogs posted to themselves.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The talk windows move into the program folder, which goes with the test.
    std::filesystem::path m_oldCwd = std::filesystem::current_path();
    TempDir m_dir;
    CClientEnv m_env;
    CFakeChatLink m_link;
    CFakeVoiceSender* m_voice = nullptr;
    CFakeMicrophone* m_mic = nullptr;
    CMessageBoxScript m_script;
};

// ---- class chat ----

TEST_F(ChatTalkTest, ChatLinesAreSentAndShownByteForByte)
{
    const std::string x250(250, 'x');
    std::string umlauts;
    for (int i = 0; i < 201; ++i)
        umlauts += "ä";
    struct Case
    {
        int toEntry; // 0 the class, 1 Bob
        std::string typed;
        std::string line;
    };
    const Case cases[] = {
        {0, "hi", "Ann: hi\r\n"},
        {1, "hi", "Ann ==> Bob: hi\r\n"},
        {0, "  padded \t", "Ann: padded\r\n"},
        {0, x250, "Ann: " + x250.substr(0, 200) + "\r\n"},
        {1, umlauts, "Ann ==> Bob: " + umlauts.substr(0, 400) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CDlgChat chat(nullptr, &m_env, &m_link);
        m_link.session.clear();
        chat.ToCombo()->setCurrentIndex(c.toEntry);
        Say(chat, c.typed);
        ASSERT_EQ(m_link.session.size(), 1u);
        const std::vector<uint8_t> expected =
            c.toEntry == 0 ? WithText(Header(kRouteToGroup, kGroupWholeClass, 0x01140000), c.line)
                           : WithText(Header(kRouteToUser, kBob, 0x01140000), c.line);
        EXPECT_EQ(m_link.session[0], expected);
        EXPECT_EQ(Shown(chat.DiscussionText()), c.line.substr(0, c.line.size() - 2) + "\n");
        EXPECT_TRUE(chat.SayCombo()->currentText().isEmpty());
    }
}

// A lesson recorder that keeps the chunks it is given.
class CChunkLog : public ICourseRecorder, public ICourseChunkWriter
{
public:
    bool IsRecording() const override { return recording; }
    void WriteChunk(uint32_t type, const void* data, uint32_t length) override
    {
        if (!recording)
            return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        chunks.push_back({type, std::vector<uint8_t>(bytes, bytes + length)});
    }
    bool recording = true;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
};

// The teacher's (or assistant's) own lines go into a running recording as they are sent, the line and
// its NUL; a received line is the dispatcher's to record, so the page writes nothing for it.
TEST_F(ChatTalkTest, TheTeachersOwnLinesAreRecordedByteForByte)
{
    struct Case
    {
        uint32_t role;
        bool recording;
        bool recorded;
    };
    const Case cases[] = {
        {UserRoleTeacher, true, true},
        {UserRoleAssistant, true, true},
        {UserRoleStudent, true, false},
        {UserRoleTeacher, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << " recording " << c.recording);
        auto recorder = std::make_unique<CChunkLog>();
        CChunkLog& log = *recorder;
        log.recording = c.recording;
        m_env.m_recorder = std::move(recorder);
        m_env.m_self.role = c.role;
        CDlgChat chat(nullptr, &m_env, &m_link);
        chat.AddText("Bob: hello\r\n");
        Say(chat, "good morning");
        chat.ToCombo()->setCurrentIndex(1);
        Say(chat, "and you");
        if (!c.recorded) {
            EXPECT_TRUE(log.chunks.empty());
            continue;
        }
        const std::string lines[] = {"Ann: good morning\r\n", "Ann ==> Bob: and you\r\n"};
        ASSERT_EQ(log.chunks.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(log.chunks[i].first, kChunkText);
            std::vector<uint8_t> expected(lines[i].begin(), lines[i].end());
            expected.push_back(0);
            EXPECT_EQ(log.chunks[i].second, expected);
        }
    }
}

TEST_F(ChatTalkTest, ReturnInTheSayLineSendsIt)
{
    CDlgChat chat(nullptr, &m_env, &m_link);
    chat.SayCombo()->lineEdit()->setText(QStringLiteral("hi"));
    // The combo box is the focus widget: keys are delivered to it, not to its line edit.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(chat.SayCombo(), &press);
        chat.SayCombo()->lineEdit()->setText(QStringLiteral("again"));
    }
    ASSERT_EQ(m_link.session.size(), 2u);
    EXPECT_EQ(Shown(chat.DiscussionText()), "Ann: hi\nAnn: again\n");
}

TEST_F(ChatTalkTest, NothingIsSentWithoutTextOrWithoutAReachableMember)
{
    CDlgChat chat(nullptr, &m_env, &m_link);
    Say(chat, "   ");
    EXPECT_TRUE(m_link.session.empty());

    // Cy has no login name: nothing goes and the input stays.
    chat.ToCombo()->setCurrentIndex(2);
    Say(chat, "to cy");
    EXPECT_TRUE(m_link.session.empty());
    EXPECT_EQ(chat.SayCombo()->currentText(), "to cy");

    // Bob left the roster after the list was filled.
    UserRecord bob;
    bob.id = kBob;
    m_env.m_userList.RemoveUser(kBob);
    chat.ToCombo()->setCurrentIndex(1);
    Say(chat, "to bob");
    EXPECT_TRUE(m_link.session.empty());
    EXPECT_TRUE(Shown(chat.DiscussionText()).empty());

    // The leaving member goes from the list; the class stays entry 0.
    chat.RemoveMember(bob);
    ASSERT_EQ(chat.ToCombo()->count(), 2);
    EXPECT_EQ(chat.ToCombo()->itemText(1), "Cy");
    chat.Reset();
    EXPECT_EQ(chat.ToCombo()->count(), 0);
}

TEST_F(ChatTalkTest, HistoryKeepsTheLastTenLinesNewestFirst)
{
    CDlgChat chat(nullptr, &m_env, &m_link);
    for (int i = 1; i <= 11; ++i)
        Say(chat, "line " + std::to_string(i));
    ASSERT_EQ(chat.SayCombo()->count(), 10);
    EXPECT_EQ(chat.SayCombo()->itemText(0), "line 11");
    EXPECT_EQ(chat.SayCombo()->itemText(9), "line 2");
}

TEST_F(ChatTalkTest, SystemPaneOpensForAWhileUnlessKeptOpen)
{
    CDlgChat chat(nullptr, &m_env, &m_link);
    chat.resize(500, 200);
    EXPECT_FALSE(chat.IsSystemPaneShown());
    chat.AddSystemText("System message:one\r\n");
    EXPECT_TRUE(chat.IsSystemPaneShown());
    EXPECT_EQ(chat.SystemText()->width(), 2 * 500 / 5 - 1);
    chat.OnTimer(CDlgChat::kTimerSystemPane);
    EXPECT_FALSE(chat.IsSystemPaneShown());
    EXPECT_EQ(chat.DiscussionText()->width(), 500);

    chat.SysMessageBox()->click();
    EXPECT_TRUE(chat.IsSystemPaneShown());
    chat.AddSystemText("System message:two\r\n");
    chat.OnTimer(CDlgChat::kTimerSystemPane);
    EXPECT_TRUE(chat.IsSystemPaneShown());
    chat.SysMessageBox()->click();
    EXPECT_FALSE(chat.IsSystemPaneShown());
}

TEST_F(ChatTalkTest, ReceivedLinesAreBoundedPlainText)
{
    CDlgChat chat(nullptr, &m_env, &m_link);
    chat.AddText("<b>bold</b>\r\n");
    EXPECT_EQ(Shown(chat.DiscussionText()), "<b>bold</b>\n");
    chat.ClearText();
    chat.AddText(std::string(100000, 'y') + "\r\n");
    EXPECT_EQ(Shown(chat.DiscussionText()), std::string(kMaxShownLineBytes, 'y') + "\n");
    chat.ClearText();
    // The pane keeps the last hundred lines, however they came.
    std::string expected;
    for (int i = 0; i < 150; ++i) {
        chat.AddText("l" + std::to_string(i) + "\r\n");
        if (i >= 50)
            expected += "l" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(Shown(chat.DiscussionText()), expected);
    chat.AddText(std::string(5000, '\n'));
    EXPECT_EQ(chat.DiscussionText()->document()->blockCount(), CDlgChat::kMaxLines + 1);
}

// ---- private talk ----

TEST_F(ChatTalkTest, TalkPageStreamsToThePeerAndTellsIt)
{
    EXPECT_EQ(CDlgTalk::Create(nullptr, 77, 1, &m_env, &m_link), nullptr);
    EXPECT_TRUE(m_link.session.empty());

    std::unique_ptr<CDlgTalk> talk = CDlgTalk::Create(nullptr, kBob, 1, &m_env, &m_link);
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(m_link.called, std::vector<uint32_t>{kBob});
    EXPECT_EQ(m_mic->holds, 1);
    EXPECT_EQ(m_mic->devices, std::vector<uint32_t>{IWaveRecord::kDefaultDevice});
    ASSERT_EQ(m_voice->starts.size(), 1u);
    EXPECT_EQ(m_voice->starts[0].address, kBobAddress);
    EXPECT_EQ(m_voice->starts[0].port, kBobPort);
    EXPECT_EQ(m_voice->starts[0].target, -1);
    EXPECT_EQ(m_voice->starts[0].codec, 3u);
    ASSERT_EQ(m_link.session.size(), 1u);
    EXPECT_EQ(m_link.session[0], Header(kRouteToUser, kBob, 0x01240B01));
    EXPECT_TRUE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));

    // A line: trimmed, cut to 200 characters, straight to the peer with the short header.
    talk->Input()->setText(QString::fromStdString("  " + std::string(300, 'z') + " "));
    talk->SendLine();
    ASSERT_EQ(m_link.datagrams.size(), 1u);
    EXPECT_EQ(m_link.datagrams[0].address, kBobAddress);
    EXPECT_EQ(m_link.datagrams[0].port, kBobPort);
    ByteWriter shortHeader;
    shortHeader.U32(0x01140002).U32(kOwn);
    EXPECT_EQ(m_link.datagrams[0].bytes, WithText(shortHeader.Take(), std::string(200, 'z')));
    EXPECT_TRUE(talk->Input()->text().isEmpty());
    talk->SendLine();
    EXPECT_EQ(m_link.datagrams.size(), 1u);

    // The peer's line: its display name, a colon without a blank, the text.
    talk->AppendLine(1, "hello there");
    EXPECT_TRUE(Shown(talk->TalkText()).ends_with("\nBob:hello there\n"));
    EXPECT_TRUE(Shown(talk->TalkText()).starts_with("Ann:zzz"));
    EXPECT_TRUE(talk->HasActivity());
    for (int i = 0; i < 6; ++i)
        talk->OnTimer(CDlgTalk::kTimerActivity);
    EXPECT_FALSE(talk->HasActivity());

    // Closing ends only this stream and hold and tells the peer.
    const IVoiceSender::StreamKey key = talk->VoiceStream();
    m_link.session.clear();
    talk.reset();
    EXPECT_EQ(m_voice->stopped, std::vector<IVoiceSender::StreamKey>{key});
    EXPECT_EQ(m_mic->holds, 0);
    ASSERT_EQ(m_link.session.size(), 1u);
    EXPECT_EQ(m_link.session[0], Header(kRouteToUser, kBob, 0x01240B00));
    EXPECT_FALSE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
}

TEST_F(ChatTalkTest, TalkClosedDuringAClassVoiceCastLeavesTheCastRunning)
{
    // The class cast holds the microphone and its own stream.
    m_mic->holds = 1;
    const IVoiceSender::StreamKey cast = m_voice->StartToList(nullptr, {}, {}, -3, 3);
    std::unique_ptr<CDlgTalk> talk = CDlgTalk::Create(nullptr, kBob, 0, &m_env, &m_link);
    ASSERT_NE(talk, nullptr);
    EXPECT_TRUE(m_link.session.empty()); // no announce
    talk.reset();
    EXPECT_EQ(m_mic->holds, 1);
    EXPECT_EQ(std::count(m_voice->stopped.begin(), m_voice->stopped.end(), cast), 0);
}

TEST_F(ChatTalkTest, ForumViewShowsThePeersLinesOnItsTalkPage)
{
    ForumPageFactory pages;
    pages.talk = [this](QWidget* p, uint32_t id, int announce) -> std::unique_ptr<IForumTalkPage> {
        return CDlgTalk::Create(p, id, announce, &m_env, &m_link);
    };
    CForumView view(nullptr, &m_env, std::move(pages));
    view.OpenUserTab(kBob, 1, 0);
    ASSERT_EQ(view.TalkCount(), 1u);
    view.OnChatText(2, kBob, "yo");
    view.OnChatText(2, kCy, "not mine");
    auto* talk = static_cast<CDlgTalk*>(view.TalkPage(0));
    EXPECT_EQ(Shown(talk->TalkText()), "Bob:yo\n");
    view.OpenUserTab(kBob, 0, 0);
    EXPECT_EQ(view.TalkCount(), 0u);
    EXPECT_EQ(m_link.session.back(), Header(kRouteToUser, kBob, 0x01240B00));
}

// ---- the handshake ----

TEST_F(ChatTalkTest, RequestWithdrawnByCancel)
{
    CDlgChatRequest request(&m_env, &m_link);
    request.SetTarget(kBob);
    request.OnInitDialog();
    ASSERT_EQ(m_link.session.size(), 1u);
    EXPECT_EQ(m_link.session[0], WithFlag(Header(kRouteToUser, kBob, 0x01340B02), 1));
    EXPECT_TRUE(request.HasWindow());
    EXPECT_TRUE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
    request.OnCancel();
    ASSERT_EQ(m_link.session.size(), 2u);
    EXPECT_EQ(m_link.session[1], WithFlag(Header(kRouteToUser, kBob, 0x01340B02), 0));
    EXPECT_FALSE(request.HasWindow());
    EXPECT_FALSE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
}

TEST_F(ChatTalkTest, RequestRunsOutAfterThirtySecondsWithoutSending)
{
    CDlgChatRequest request(&m_env, &m_link);
    request.SetTarget(kBob);
    request.OnInitDialog();
    for (int i = 0; i < 29; ++i)
        request.OnTimer(CDlgChatRequest::kTimerCountdown);
    EXPECT_EQ(request.Remaining(), 1);
    EXPECT_FALSE(request.IsAnswered());
    request.OnTimer(CDlgChatRequest::kTimerCountdown);
    Settle();
    EXPECT_FALSE(request.HasWindow());
    EXPECT_EQ(m_link.session.size(), 1u); // the request alone
    // A late acceptance is still taken from the member asked.
    EXPECT_TRUE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
}

TEST_F(ChatTalkTest, RefusalIsShownAndEndsTheRequest)
{
    CDlgChatRequest request(&m_env, &m_link);
    request.SetTarget(kBob);
    request.OnInitDialog();
    request.OnAnswer(0);
    Settle();
    EXPECT_FALSE(request.HasWindow());
    EXPECT_EQ(m_script.Last().text, "The user refuse your request!");
    EXPECT_EQ(m_link.session.size(), 1u);
    EXPECT_FALSE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));

    // An acceptance ends the dialog without withdrawing and without a message.
    request.OnInitDialog();
    const size_t boxes = m_script.Count();
    request.OnAnswer(1);
    Settle();
    EXPECT_FALSE(request.HasWindow());
    EXPECT_EQ(m_link.session.size(), 2u);
    EXPECT_EQ(m_script.Count(), boxes);
}

TEST_F(ChatTalkTest, InvitationAcceptedRefusedOrRunOut)
{
    {
        CDlgChatInvite stranger(&m_env, &m_link);
        stranger.SetRequester(77);
        EXPECT_FALSE(stranger.HasWindow());
    }
    {
        CDlgChatInvite invite(&m_env, &m_link);
        invite.SetRequester(kBob);
        ASSERT_TRUE(invite.HasWindow());
        EXPECT_EQ(invite.RequesterText(), "bob");
        invite.OnOK();
        EXPECT_FALSE(invite.HasWindow());
        ASSERT_EQ(m_link.session.size(), 1u);
        EXPECT_EQ(m_link.session[0], WithFlag(Header(kRouteToUser, kBob, 0x01340B03), 1));
        EXPECT_EQ(m_link.opened, (std::vector<std::pair<uint32_t, int>>{{kBob, 0}}));
        EXPECT_TRUE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
    }
    ExchangePeers().Clear();
    m_link.session.clear();
    {
        CDlgChatInvite invite(&m_env, &m_link);
        invite.SetRequester(kBob);
        invite.OnCancel();
        ASSERT_EQ(m_link.session.size(), 1u);
        EXPECT_EQ(m_link.session[0], WithFlag(Header(kRouteToUser, kBob, 0x01340B03), 0));
        EXPECT_FALSE(ExchangePeers().IsPeer(Exchange::PrivateTalk, kBob));
    }
    m_link.session.clear();
    {
        CDlgChatInvite invite(&m_env, &m_link);
        invite.SetRequester(kBob);
        for (int i = 0; i < 29; ++i)
            invite.OnTimer(CDlgChatInvite::kTimerCountdown);
        EXPECT_TRUE(invite.HasWindow());
        invite.OnTimer(CDlgChatInvite::kTimerCountdown);
        EXPECT_FALSE(invite.HasWindow());
        invite.OnOK(); // too late: nothing goes
        EXPECT_TRUE(m_link.session.empty());
    }
    EXPECT_EQ(m_link.opened.size(), 1u);
}

// ---- the rings ----

// The event sound player with a clock of the test's own: a looping sound rings once every two
// seconds of that clock while it is open.
class CRingCountingPlayer : public IMCIWnd
{
public:
    static constexpr int kSoundMs = 2000;

    bool Create(QWidget*, const QRect&, int) override { return true; }
    bool HasWindow() const override { return true; }
    uint32_t Open(const std::string& path, uint32_t playFlags) override
    {
        m_path = path;
        m_flags = playFlags;
        m_state = path.empty() ? 0 : kStateOpen;
        m_intoSound = 0;
        return 0;
    }
    uint32_t OpenState() const override { return m_state; }
    uint32_t PlayFlags() const override { return m_flags; }
    std::string ErrorText() const override { return {}; }

    void Advance(int ms)
    {
        if (!(m_state & kStateOpen) || m_flags != kPlayLoop)
            return;
        for (m_intoSound += ms; m_intoSound >= kSoundMs; m_intoSound -= kSoundMs)
            ++rings;
    }
    const std::string& Path() const { return m_path; }

    int rings = 0;

private:
    std::string m_path;
    uint32_t m_flags = 0;
    uint32_t m_state = 0;
    int m_intoSound = 0;
};

class TalkRingTest : public ChatTalkTest
{
protected:
    TalkRingTest()
    {
        for (EventSoundEntry& sound : m_env.m_sounds)
            sound.play = 1;
        auto player = std::make_unique<CRingCountingPlayer>();
        m_player = player.get();
        m_env.m_mciWnd = std::move(player);
        WaitOutRingGap();
    }
    // An invitation opened now rings at once.
    static void WaitOutRingGap() { std::this_thread::sleep_for(std::chrono::milliseconds(CDlgChatInvite::kRingGapMs)); }
    // Rings over that many milliseconds from now.
    int RingsOver(int ms)
    {
        m_player->rings = 0;
        m_player->Advance(ms);
        return m_player->rings;
    }

    CRingCountingPlayer* m_player = nullptr;
};

// Each way a request or an invitation ends leaves the player silent, on both sides of the talk.
TEST_F(TalkRingTest, NoRingIsHeardOnceTheHandshakeEnds)
{
    using End = std::function<void(CDlgChatRequest&)>;
    const std::pair<const char*, End> requestEnds[] = {
        {"accepted", [](CDlgChatRequest& r) { r.OnAnswer(1); }},
        {"refused", [](CDlgChatRequest& r) { r.OnAnswer(0); }},
        {"cancelled", [](CDlgChatRequest& r) { r.OnCancel(); }},
        {"run out",
         [](CDlgChatRequest& r) {
             for (int i = 0; i < CDlgChatRequest::kWaitSeconds; ++i)
                 r.OnTimer(CDlgChatRequest::kTimerCountdown);
         }},
    };
    for (const auto& [name, end] : requestEnds) {
        SCOPED_TRACE(name);
        CDlgChatRequest request(&m_env, &m_link);
        request.SetTarget(kBob);
        request.OnInitDialog();
        EXPECT_EQ(RingsOver(4000), 2) << "the request rings while it waits";
        end(request);
        Settle();
        ASSERT_FALSE(request.HasWindow());
        EXPECT_EQ(RingsOver(10000), 0);
    }

    using Close = std::function<void(CDlgChatInvite&)>;
    const std::pair<const char*, Close> inviteEnds[] = {
        {"accepted", [](CDlgChatInvite& i) { i.OnOK(); }},
        {"refused", [](CDlgChatInvite& i) { i.OnCancel(); }},
        {"withdrawn", [](CDlgChatInvite& i) { i.DestroyWindow(); }},
        {"run out",
         [](CDlgChatInvite& i) {
             for (int n = 0; n < CDlgChatInvite::kWaitSeconds; ++n)
                 i.OnTimer(CDlgChatInvite::kTimerCountdown);
         }},
    };
    for (const auto& [name, close] : inviteEnds) {
        SCOPED_TRACE(name);
        WaitOutRingGap();
        CDlgChatInvite invite(&m_env, &m_link);
        invite.SetRequester(kBob);
        EXPECT_EQ(RingsOver(4000), 2) << "the invitation rings while it waits";
        close(invite);
        ASSERT_FALSE(invite.HasWindow());
        EXPECT_EQ(RingsOver(10000), 0);
    }

    // Accepted, talked and ended: still silent.
    ForumPageFactory pages;
    pages.talk = [this](QWidget* p, uint32_t id, int announce) -> std::unique_ptr<IForumTalkPage> {
        return CDlgTalk::Create(p, id, announce, &m_env, &m_link);
    };
    CForumView view(nullptr, &m_env, std::move(pages));
    {
        CDlgChatInvite invite(&m_env, &m_link);
        invite.SetRequester(kBob);
        invite.OnOK();
    }
    view.OpenUserTab(kBob, 1, 0);
    ASSERT_EQ(view.TalkCount(), 1u);
    view.OnChatText(2, kBob, "hi");
    view.OpenUserTab(kBob, 0, 0);
    EXPECT_EQ(RingsOver(10000), 0);
}

// Two invitations ring until the last one closes; a sound that replaced the ring is left alone.
TEST_F(TalkRingTest, TheLastOpenWindowEndsTheRingAndNoOtherSound)
{
    auto first = std::make_unique<CDlgChatInvite>(&m_env, &m_link);
    first->SetRequester(kBob);
    CDlgChatInvite second(&m_env, &m_link);
    second.SetRequester(kBob);
    first.reset(); // a frame that frees an open invitation ends its part of the ring too
    EXPECT_EQ(RingsOver(4000), 2);
    second.OnCancel();
    EXPECT_EQ(RingsOver(10000), 0);

    CDlgChatRequest request(&m_env, &m_link);
    request.SetTarget(kBob);
    request.OnInitDialog();
    m_env.PlayEventSound(EventSoundRcvMsg, false);
    const std::string message = m_player->Path();
    request.OnCancel();
    EXPECT_EQ(m_player->Path(), message);
    EXPECT_TRUE(m_player->OpenState() & IMCIWnd::kStateOpen);
}

} // namespace
