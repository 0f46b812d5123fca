// The class command dispatcher over every feature command, as the network window hands them over:
// chat, messages, cursor, the cast commands, talk, net movie operations, remote commands and the
// computer commands behind them, audition, remote settings, modes and the rest. The panes are
// windowless stand-ins that read what the real ones read (input events, net movie packets, system
// messages); the computer commands go to the real computer control with a power control that never
// acts and no input hook; remote commands reach a program runner that starts nothing.
//
// An input is one byte of state (own role, master mode, the dialogs that have windows), then a run
// of commands {u8 command, u8 sub-code, u8 sender and path, u16 n, n bytes of payload}.
#include "classroom/ComputerControl.h"
#include "classroom/ForumView.h"
#include "classroom/InputHookLibrary.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/GroupSendQueue.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ExchangePeers.h"
#include "core/wire/NetMoviePacket.h"
#include "core/wire/Protocol.h"
#include "media/NetMovieSource.h"
#include "media/ScreenPayload.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/PowerControl.h"
#include "tests/fuzz/FuzzScratch.h"
#include "tests/classroom/FakeControlHost.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/core/FakeMCIWnd.h"
#include "tests/core/ScreenFakes.h"
#include "tests/core/VideoFakes.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSelf = 100;
// Senders: teacher, student, assistant, speaker, voice caster, the own id, a stranger, a lesson.
constexpr uint32_t kSenders[8] = {1, 2, 3, 4, 5, kSelf, 77, 0};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void ReadInput(const uint8_t* data, size_t len)
{
    if (const auto e = RemoteInputEvent::Read(data, len)) {
        ByteWriter w;
        e->Write(w);
        Check(w.Size() == RemoteInputEvent::kSize && std::memcmp(w.Buffer().data(), data, w.Size()) == 0);
    } else {
        Check(len < RemoteInputEvent::kSize);
    }
}

class Screen : public CTestScreenWnd
{
public:
    void OnRemoteCursor(const uint8_t* data, size_t len) override { ReadInput(data, len); }
    void OnScreenFrame(const uint8_t*, size_t) override {}
};

class PaneView : public CFakeLumivarentaView
{
public:
    IScreenWnd* ScreenWnd() override { return &screen; }
    Screen screen;
};

class Forum : public IForumView
{
public:
    explicit Forum(CClientEnv& env) : m_env(env) {}
    QWidget* Widget() override { return nullptr; }
    void AddSystemMessage(int code, const void* block, size_t len) override
    {
        SystemMessageContext c;
        c.ownId = kSelf;
        c.now = 1700000000;
        c.loginName = [this](uint32_t id) -> std::optional<std::string> {
            if (const UserPtr user = m_env.m_userList.FindUser(id))
                return user->loginName;
            return std::nullopt;
        };
        (void)CForumView::FormatSystemMessage(code, block, len, c);
    }
    void OnChatText(uint8_t, uint32_t, const std::string& text) override
    {
        Check(text.find('\0') == std::string::npos);
    }
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t) const override { return false; }
    int32_t GetActiveTalkUser() const override { return activeTalk; }
    void MarkTalkSpeaking(uint32_t) override {}
    int32_t activeTalk = -1;

private:
    CClientEnv& m_env;
};

class Cast : public CTestDlgCastScreen
{
public:
    uint32_t ControllerId() const override { return controller; }
    int StartCast(QWidget*, const std::vector<uint32_t>& ids, int, uintptr_t, int) override { return ids.size() == 1; }
    void OnRemoteInput(const uint8_t* data, size_t len) override { ReadInput(data, len); }
    uint32_t controller = 1;
};

// Head pieces go into a movie source as the net movie dialog stores them.
class MovieDialog : public IDlgNetMovie
{
public:
    bool HasWindow() const override { return false; }
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
    void OnNetMovieCommand(const uint8_t* data, size_t len) override
    {
        const auto packet = NetMoviePacket::Read(data, len);
        if (!packet)
            return;
        Check(packet->bytes.empty() ||
              (packet->bytes.data() >= data && packet->bytes.data() + packet->bytes.size() <= data + len));
        if (packet->op == NetMovieOpHeadPiece) {
            source.StoreHeadPiece(packet->offset, packet->bytes.data(), static_cast<uint32_t>(packet->bytes.size()));
            (void)source.IsHeadComplete();
        }
    }
    void SetPacketSize(int bytes) override { source.SetPacketSize(static_cast<uint32_t>(bytes)); }
    void StopAndClose() override {}
    CNetMovieSource source;
};

class AuditionDialog : public IDlgAudition
{
public:
    void SetPeer(uint32_t id) override { peer = id; }
    uint32_t Peer() const override { return peer; }
    bool Create(QWidget*) override { return true; }
    bool HasWindow() const override { return false; }
    bool IsVisible() const override { return false; }
    void DestroyWindow() override {}
    void OnNetCommand(uint8_t, const uint8_t*, size_t) override {}
    uint32_t peer = 0;
};

class Messages : public IDlgMessage
{
public:
    void AddReceivedMessage(uint32_t, const uint8_t* data, size_t len) override { Check(len == 0 || data); }
};

class Frame final : public NoPanesCommandFrame
{
public:
    explicit Frame(CClientEnv& env) : forum(env) {}
    void SetWorkMode(WorkMode mode) override { visible = mode; }
    bool IsDisplayVisible(WorkDisplay) const override { return visible == 0; }
    IForumView* ForumView() override { return &forum; }
    ILumivarentaView* MainView() override { return &view; }
    IAVView* AVView() override { return &av; }
    IDlgMessage* MessageDialog() override { return &messages; }
    IDlgCastScreen* CastScreen() override { return &cast; }
    IDlgNetMovie& NetMovie() override { return netMovie; }
    IDlgAudition* Audition() override { return &audition; }
    bool HasWindow(FrameDialog d) const override { return windows.count(d) != 0; }
    bool IsWindowVisible(FrameDialog d) const override { return windows.count(d) != 0; }
    void DestroyDialogWindow(FrameDialog d) override { windows.erase(d); }
    bool CreateNetMovieWindow() override
    {
        windows.insert(FrameDialog::NetMovie);
        return true;
    }
    bool ShowChatInvite(IDlgChatInvite&) override { return invites++ < 4; }
    // What the dispatcher sends itself is a whole packet that routes.
    void SendSession(std::span<const uint8_t> bytes) override
    {
        Check(RoutePacket(bytes.data(), bytes.size()).target != PacketTarget::Drop);
    }

    WorkMode visible = 0;
    std::set<FrameDialog> windows;
    int invites = 0;
    Forum forum;
    PaneView view;
    CStubAVView av;
    Cast cast;
    MovieDialog netMovie;
    AuditionDialog audition;
    Messages messages;
};

// Never restarts or shuts anything down, and says so.
class NoPower : public IPowerControl
{
public:
    PowerAnswer Check(PowerAction) override { return {false, "Not here."}; }
    PowerAnswer Request(PowerAction) override { return {false, "Not here."}; }
};

class NoRunner : public IProgramRunner
{
public:
    bool Run(const std::string&, const std::string&, const std::string&, int show) override
    {
        Check(show >= 0 && show <= kRemoteCommandLastShow);
        return false;
    }
};

// The computer commands go to the computer control of a student's client.
class Classroom : public CNullClassroomServices
{
public:
    explicit Classroom(controltest::FakeControlHost& host)
        : m_groups(host, [](uint32_t, std::function<void()>) {}),
          m_control(host, m_hook, m_groups, std::make_unique<NoPower>())
    {
    }
    void OnComputerCommand(uint32_t sender, const uint8_t* data, size_t len) override
    {
        m_control.OnComputerCommand(sender, data, len);
    }
    std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() override { return std::make_unique<CNullDlgChatInvite>(); }

private:
    CInputHookLibrary m_hook; // not loaded: the lock calls do nothing
    CGroupSendQueue m_groups;
    CComputerControl m_control;
};

struct Harness
{
    std::string root;
    CMessageBoxScript boxes;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<controltest::FakeControlHost> host;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;

    Harness()
    {
        // Nothing reaches a display, a bus or a device.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::string pattern = (FuzzScratchRoot() / "orv-fuzz-disp-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        fs::create_directories(root + "/prog/Tools");
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        SetMessageBoxScript(&boxes);
        host = std::make_unique<controltest::FakeControlHost>(root + "/prog/");
        RegisterClassroomServices(std::make_unique<Classroom>(*host));
        env = std::make_unique<CClientEnv>(root + "/prog/");
        env->m_mciWnd = std::make_unique<CFakeMCIWnd>();
        env->m_self.id = kSelf;
        host->env.m_self.id = kSelf;
        frame = std::make_unique<Frame>(*env);
        dispatcher = std::make_unique<CClassCommandDispatcher>(*frame, *env);
        dispatcher->SetProgramRunner(std::make_unique<NoRunner>());
    }

    ~Harness()
    {
        dispatcher.reset();
        frame.reset();
        env.reset();
        RegisterClassroomServices(nullptr);
        host.reset();
        SetMessageBoxScript(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void Reset(uint8_t state)
    {
        ExchangePeers().Clear();
        env->m_self.role = state & 1 ? UserRoleTeacher : UserRoleStudent;
        env->m_masterMode = state >> 1 & 1;
        env->m_freeSpeakMode = 0;
        env->m_tutorPartner = state & 4 ? 1 : -1;
        env->m_shareTarget = -1;
        auto user = [](uint32_t id, uint32_t role, uint32_t flags) {
            UserRecord r = controltest::User(id, role);
            r.flags = flags;
            return r;
        };
        env->m_userList.ReplaceAll({user(1, UserRoleTeacher, 0), user(2, UserRoleStudent, 0),
                                    user(3, UserRoleAssistant, 0), user(4, UserRoleStudent, UserFlagSpeaker),
                                    user(5, UserRoleStudent, UserFlagVoice), user(kSelf, env->m_self.role, 0)});
        env->SetOwnFlags(state & 8 ? uint32_t{UserFlagHandUp} : 0u);
        frame->windows.clear();
        if (state & 0x10)
            frame->windows.insert(FrameDialog::CastScreen);
        if (state & 0x20)
            frame->windows.insert(FrameDialog::Audition);
        if (state & 0x40)
            frame->windows.insert(FrameDialog::ChatRequest);
        frame->forum.activeTalk = state & 0x80 ? 2 : -1;
        frame->invites = 0;
        frame->netMovie.source.SetPacketSize(2048);
        dispatcher->DestroyChatInvites();
        boxes.Clear();
        host->Advance(1u << 20);
        host->log.clear();
        host->forum.messages.clear();
    }
};

Harness& TheHarness()
{
    static Harness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    const CFuzzKeepCurrentDir keep;
    TheHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const CFuzzKeepCurrentDir keep;
    Harness& h = TheHarness();
    h.Reset(data[0]);
    size_t at = 1;
    std::vector<uint8_t> payload;
    while (at + 5 <= size) {
        const uint8_t command = data[at];
        const uint8_t subCode = data[at + 1];
        const uint8_t who = data[at + 2];
        const size_t n = std::min<size_t>(data[at + 3] | data[at + 4] << 8, size - at - 5);
        // A copy of its own, as a received packet is, so that a read past the payload shows.
        payload.assign(data + at + 5, data + at + 5 + n);
        at += 5 + n;
        PacketInfo info = PacketInfo::Borrow(payload.data(), static_cast<uint32_t>(payload.size()), kSenders[who & 7]);
        info.path = static_cast<CommandPath>((who >> 3) % 6);
        if (info.path == CommandPath::Replay)
            info.source = 0;
        h.dispatcher->OnClassCommand(command | static_cast<WPARAM>(subCode) << 16, info);
        (void)CClassCommandDispatcher::ReadRemoteCommand(payload.data(), payload.size());
    }
    return 0;
}
