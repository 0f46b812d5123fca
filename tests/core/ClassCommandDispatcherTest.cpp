#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/CommandRights.h"
#include "core/wire/ExchangePeers.h"
#include "core/wire/Protocol.h"
#include "core/wire/DistributionPackets.h"
#include "media/ScreenSender.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/net/ListenSocket.h"
#include "platform/net/NetEngine.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/core/FakeAcceptedLink.h"
#include "tests/core/FakeMCIWnd.h"
#include "tests/core/ScreenFakes.h"
#include "tests/core/VideoFakes.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Members of the test classroom.
constexpr uint32_t kSelf = 100;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudent = 2;
constexpr uint32_t kAssistant = 3;
constexpr uint32_t kSpeaker = 4;     // a student with the speaker flag
constexpr uint32_t kVoiceCaster = 5; // a student casting voice to the class
constexpr uint32_t kReplay = 0;      // a replayed lesson
constexpr uint32_t kStranger = 77;   // not in the roster

// Where the roster has each member: only data, nothing is sent there.
uint32_t AddressOf(uint32_t id)
{
    return 10u | 9u << 8 | (id & 0xFF) << 24;
}
uint16_t PortOf(uint32_t id)
{
    return static_cast<uint16_t>(4000 + id);
}

std::string Hex(std::span<const uint8_t> bytes)
{
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

std::string HexWord(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// One-user reply as the dispatcher must send it, in the log's form.
std::string Reply(uint32_t to, uint32_t word, std::vector<uint8_t> payload = {})
{
    ByteWriter w;
    CommandHeader::ToUser(to, kSelf, CommandWord(word)).Write(w);
    w.Bytes(payload);
    return "Send(" + Hex(w.Buffer()) + ")";
}

// Every call a fake sees, with the thread it came on.
class CallLog
{
public:
    void Add(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({std::move(call), std::this_thread::get_id()});
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& c : m_calls)
            out.push_back(c.text);
        return out;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::thread::id> out;
        for (const auto& c : m_calls)
            out.push_back(c.thread);
        return out;
    }
    bool HasPrefix(const std::string& prefix) const
    {
        for (const std::string& c : Calls())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    struct Entry
    {
        std::string text;
        std::thread::id thread;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_calls;
};

std::string Joined(const std::vector<std::string>& calls)
{
    std::string out;
    for (const std::string& c : calls)
        out += "  " + c + "\n";
    return out;
}

// ---- fakes of the subsystems' windows ----

class FakeCanvas : public CFakeDrawCanvasWnd
{
public:
    explicit FakeCanvas(CallLog& log) : m_log(log) {}
    void OnWhiteboardData(const uint8_t* data, size_t len, uint32_t sender) override
    {
        m_log.Add("Canvas.OnWhiteboardData(" + Hex({data, len}) + "," + std::to_string(sender) + ")");
    }

private:
    CallLog& m_log;
};

class FakeExplorer : public CFakeVExplorer
{
public:
    explicit FakeExplorer(CallLog& log) : m_log(log) {}
    void FollowRemotePage(const uint8_t* data, size_t len) override
    {
        m_log.Add("Explorer.FollowRemotePage(" + Hex({data, len}) + ")");
    }

private:
    CallLog& m_log;
};

class FakeScreen : public CTestScreenWnd
{
public:
    explicit FakeScreen(CallLog& log) : m_log(log) {}
    void OnScreenFrame(const uint8_t* data, size_t len) override
    {
        m_log.Add("Screen.OnScreenFrame(" + Hex({data, len}) + ")");
    }
    void OnRemoteCursor(const uint8_t* data, size_t len) override
    {
        m_log.Add("Screen.OnRemoteCursor(" + Hex({data, len}) + ")");
    }
    void StartRemoteControl(uint32_t id) override
    {
        m_log.Add("Screen.StartRemoteControl(" + std::to_string(id) + ")");
    }
    void StopRemoteControl() override { m_log.Add("Screen.StopRemoteControl"); }

private:
    CallLog& m_log;
};

class FakeMainView : public CFakeLumivarentaView
{
public:
    explicit FakeMainView(CallLog& log) : m_canvas(log), m_explorer(log), m_screen(log) {}
    IDrawCanvasWnd* Canvas() override { return &m_canvas; }
    IVExplorer* Explorer() override { return &m_explorer; }
    IScreenWnd* ScreenWnd() override { return &m_screen; }

private:
    FakeCanvas m_canvas;
    FakeExplorer m_explorer;
    FakeScreen m_screen;
};

class FakeForum : public IForumView
{
public:
    explicit FakeForum(CallLog& log) : m_log(log) {}
    QWidget* Widget() override { return nullptr; }
    bool HasTalkTab(uint32_t id) const override { return static_cast<int32_t>(id) == talkTab.load(); }
    void AddSystemMessage(int code, const void* block, size_t len) override
    {
        SystemMessageArgs args;
        if (len >= sizeof(args))
            std::memcpy(&args, block, sizeof(args));
        m_log.Add("SysMsg(" + std::to_string(code) + "," + std::to_string(args.userId) + "," +
                  std::to_string(args.flag) + ")");
    }
    void OnChatText(uint8_t sub, uint32_t sender, const std::string& text) override
    {
        m_log.Add("Forum.OnChatText(" + std::to_string(sub) + "," + std::to_string(sender) + "," + text + ")");
        ++lines;
        if (text.rfind("line ", 0) == 0)
            highestLine = std::max<uint32_t>(highestLine, static_cast<uint32_t>(std::stoul(text.substr(5))));
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(lineCostUs.load());
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    void OpenUserTab(uint32_t id, int open, int announce) override
    {
        m_log.Add("Forum.OpenUserTab(" + std::to_string(id) + "," + std::to_string(open) + "," +
                  std::to_string(announce) + ")");
    }
    void CloseAllUserTabs() override { m_log.Add("Forum.CloseAllUserTabs"); }
    void ClearChat() override { m_log.Add("Forum.ClearChat"); }
    int32_t GetActiveTalkUser() const override { return activeTalkUser.load(); }
    void MarkTalkSpeaking(uint32_t id) override { m_log.Add("Forum.MarkTalkSpeaking(" + std::to_string(id) + ")"); }

    std::atomic<int32_t> activeTalkUser{-1};
    std::atomic<int32_t> talkTab{-1}; // the one member with a talk page
    std::atomic<int> lineCostUs{0};   // what showing a line holds the UI thread for
    std::atomic<size_t> lines{0};     // shown so far
    uint32_t highestLine = 0;         // of the lines numbered "line N"

private:
    CallLog& m_log;
};

class FakeCapture : public CStubCaptureWnd
{
public:
    explicit FakeCapture(CallLog& log) : m_log(log) {}
    int StartCast(const std::vector<uint32_t>& ids, int wholeClass) override
    {
        m_log.Add("Capture.StartCast(n=" + std::to_string(ids.size()) + "," + std::to_string(wholeClass) + ")");
        return castWorks ? 1 : 0;
    }
    void SetViewerAddress(uint32_t address, uint16_t port) override
    {
        m_log.Add("Capture.SetViewerAddress(" + HexWord(address) + "," + HexWord(port) + ")");
    }
    int StartCastToUser(uint32_t id) override
    {
        m_log.Add("Capture.StartCastToUser(" + std::to_string(id) + ")");
        return castWorks ? 1 : 0;
    }
    void RemoveViewer(int32_t id) override { m_log.Add("Capture.RemoveViewer(" + std::to_string(id) + ")"); }
    void StopCast() override { m_log.Add("Capture.StopCast"); }
    bool IsCasting() const override { return casting; }
    bool IsSending() const override { return sending; }

    bool castWorks = true;
    bool casting = false;
    bool sending = false;

private:
    CallLog& m_log;
};

class FakeTalk : public CNullTalkWnd
{
public:
    FakeTalk(CallLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void StartTalk(const std::vector<uint32_t>& ids, int wholeClass) override
    {
        m_log.Add(m_name + ".StartTalk(n=" + std::to_string(ids.size()) + "," + std::to_string(wholeClass) + ")");
    }
    void StopTalk() override { m_log.Add(m_name + ".StopTalk"); }
    void SetTalking() override { m_log.Add(m_name + ".SetTalking"); }
    void ClearTalking() override { m_log.Add(m_name + ".ClearTalking"); }

private:
    CallLog& m_log;
    std::string m_name;
};

class FakeAV : public CStubAVView
{
public:
    explicit FakeAV(CallLog& log) : capture(log), ownTalk(log, "OwnTalk"), listenTalk(log, "ListenTalk") {}
    IVideoCaptureWnd& CaptureWnd() override { return capture; }
    ITalkWnd& OwnTalkWnd() override { return ownTalk; }
    ITalkWnd& ListenTalkWnd() override { return listenTalk; }

    FakeCapture capture;
    FakeTalk ownTalk;
    FakeTalk listenTalk;
};

class FakeCastScreen : public CTestDlgCastScreen
{
public:
    explicit FakeCastScreen(CallLog& log) : m_log(log) {}
    std::vector<uint32_t> Targets() const override { return targets; }
    uint32_t ControllerId() const override { return controller; }
    void SetTutorPeer(uint32_t address, uint16_t port) override
    {
        m_log.Add("Cast.SetTutorPeer(" + HexWord(address) + "," + HexWord(port) + ")");
    }
    int StartCast(QWidget*, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t mode, int tutor) override
    {
        std::string list;
        for (uint32_t id : ids)
            list += (list.empty() ? "" : " ") + std::to_string(id);
        m_log.Add("Cast.StartCast({" + list + "}," + std::to_string(wholeClass) + "," + std::to_string(mode) + "," +
                  std::to_string(tutor) + ")");
        return castWorks ? 1 : 0;
    }
    void OnRemoteInput(const uint8_t* data, size_t len) override
    {
        m_log.Add("Cast.OnRemoteInput(" + Hex({data, len}) + ")");
    }

    std::vector<uint32_t> targets;
    uint32_t controller = kNoController;
    bool castWorks = true;

private:
    CallLog& m_log;
};

class FakeNetMovie : public IDlgNetMovie
{
public:
    explicit FakeNetMovie(CallLog& log) : m_log(log) {}
    bool HasWindow() const override { return false; }
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
    void OnNetMovieCommand(const uint8_t* data, size_t len) override
    {
        m_log.Add("NetMovie.OnNetMovieCommand(" + Hex({data, len}) + ")");
    }
    void SetPacketSize(int bytes) override { m_log.Add("NetMovie.SetPacketSize(" + std::to_string(bytes) + ")"); }
    void StopAndClose() override { m_log.Add("NetMovie.StopAndClose"); }

private:
    CallLog& m_log;
};

class FakeAudition : public IDlgAudition
{
public:
    explicit FakeAudition(CallLog& log) : m_log(log) {}
    void SetPeer(uint32_t id) override { peer = id; }
    uint32_t Peer() const override { return peer; }
    bool Create(QWidget*) override
    {
        m_log.Add("Audition.Create(" + std::to_string(peer) + ")");
        return true;
    }
    bool HasWindow() const override { return false; }
    bool IsVisible() const override { return false; }
    void DestroyWindow() override {}
    void OnNetCommand(uint8_t sub, const uint8_t* data, size_t len) override
    {
        m_log.Add("Audition.OnNetCommand(" + std::to_string(sub) + "," + Hex({data, len}) + ")");
    }

    uint32_t peer = 0;

private:
    CallLog& m_log;
};

class FakeChatRequest : public CNullDlgChatRequest
{
public:
    explicit FakeChatRequest(CallLog& log) : m_log(log) {}
    void OnAnswer(uint8_t answer) override { m_log.Add("ChatRequest.OnAnswer(" + std::to_string(answer) + ")"); }

private:
    CallLog& m_log;
};

class FakeMessageDlg : public IDlgMessage
{
public:
    explicit FakeMessageDlg(CallLog& log) : m_log(log) {}
    void AddReceivedMessage(uint32_t sender, const uint8_t* data, size_t len) override
    {
        m_log.Add("Message.AddReceivedMessage(" + std::to_string(sender) + "," + Hex({data, len}) + ")");
    }

private:
    CallLog& m_log;
};

class FakeInvite : public CNullDlgChatInvite
{
public:
    explicit FakeInvite(CallLog& log) : m_log(log) {}
    bool HasWindow() const override { return true; }
    void DestroyWindow() override { m_log.Add("Invite.DestroyWindow(" + std::to_string(Requester()) + ")"); }

private:
    CallLog& m_log;
};

class FakeClassControl : public IClassControl
{
public:
    explicit FakeClassControl(CallLog& log) : m_log(log) {}
    void ApplyMasterMode() override { m_log.Add("Control.ApplyMasterMode"); }
    void ApplyFreeSpeakMode() override { m_log.Add("Control.ApplyFreeSpeakMode"); }
    void OnKickedOut(uint32_t minutes) override { m_log.Add("Control.OnKickedOut(" + std::to_string(minutes) + ")"); }
    void OnAssistantPowers(uint32_t sender, uint32_t p) override
    {
        m_log.Add("Control.OnAssistantPowers(" + std::to_string(sender) + "," + std::to_string(p) + ")");
    }
    void OnAssistantPowerRequest(uint32_t bit) override
    {
        m_log.Add("Control.OnAssistantPowerRequest(" + std::to_string(bit) + ")");
    }
    void StopStudentScreenCast(int w) override
    {
        m_log.Add("Control.StopStudentScreenCast(" + std::to_string(w) + ")");
    }
    void OnSpeakerChanged(uint8_t sub) override { m_log.Add("Control.OnSpeakerChanged(" + std::to_string(sub) + ")"); }

private:
    CallLog& m_log;
};

const char* DialogName(FrameDialog d)
{
    switch (d) {
    case FrameDialog::CastScreen:
        return "CastScreen";
    case FrameDialog::NetMovie:
        return "NetMovie";
    case FrameDialog::Audition:
        return "Audition";
    case FrameDialog::ChatRequest:
        return "ChatRequest";
    }
    return "?";
}

const char* PaneName(CommandPane p)
{
    switch (p) {
    case CommandPane::Seat:
        return "Seat";
    case CommandPane::Top:
        return "Top";
    case CommandPane::Bottom:
        return "Bottom";
    }
    return "?";
}

class FakeFrame : public IClassCommandFrame
{
public:
    explicit FakeFrame(CallLog& log)
        : m_log(log), forum(log), mainView(log), av(log), cast(log), netMovie(log), audition(log), chatRequest(log),
          messages(log), control(log)
    {
    }

    void SetWorkMode(WorkMode mode) override
    {
        m_log.Add("SetWorkMode(" + HexWord(mode) + ")");
        visible.clear();
        if (mode == kWorkModeScreenView)
            visible.insert(WorkDisplay::Screen);
        else if (mode == kWorkModeCourseware)
            visible.insert(WorkDisplay::Courseware);
        else
            visible.insert(WorkDisplay::Whiteboard);
    }
    bool IsDisplayVisible(WorkDisplay d) const override { return visible.count(d) != 0; }
    IForumView* ForumView() override { return &forum; }
    ILumivarentaView* MainView() override { return &mainView; }
    IAVView* AVView() override { return &av; }
    IDlgMessage* MessageDialog() override { return &messages; }
    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override
    {
        m_log.Add(std::string("Button(") + PaneName(pane) + "," + std::to_string(id) + "," + (checked ? "1" : "0") +
                  ")");
    }
    void SetToolBarButtonState(UINT id, uint32_t state) override
    {
        m_log.Add("ToolBar(" + std::to_string(id) + "," + std::to_string(state) + ")");
    }
    bool IsOwnVideoShown() const override { return ownVideoShown; }
    void SlideStatusPanel(int show) override { m_log.Add("Status(" + std::to_string(show) + ")"); }
    IDlgCastScreen* CastScreen() override { return &cast; }
    IDlgNetMovie& NetMovie() override { return netMovie; }
    IDlgAudition* Audition() override { return &audition; }
    IDlgChatRequest& ChatRequest() override { return chatRequest; }
    bool HasWindow(FrameDialog d) const override { return windows.count(d) != 0; }
    bool IsWindowVisible(FrameDialog d) const override { return shown.count(d) != 0; }
    void ShowDialogWindow(FrameDialog d, bool show) override
    {
        m_log.Add(std::string("Show(") + DialogName(d) + "," + (show ? "1" : "0") + ")");
        if (show)
            shown.insert(d);
        else
            shown.erase(d);
    }
    void DestroyDialogWindow(FrameDialog d) override
    {
        m_log.Add(std::string("Destroy(") + DialogName(d) + ")");
        windows.erase(d);
        shown.erase(d);
    }
    bool CreateNetMovieWindow() override
    {
        m_log.Add("CreateNetMovieWindow");
        windows.insert(FrameDialog::NetMovie);
        return true;
    }
    bool ShowChatInvite(IDlgChatInvite& invite) override
    {
        m_log.Add("ShowChatInvite(" + std::to_string(static_cast<FakeInvite&>(invite).Requester()) + ")");
        return true;
    }
    QWidget* MainWindow() override { return nullptr; }
    QWidget* FullScreenDisplay() override { return nullptr; }
    void PostFrameMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        m_log.Add("Post(" + std::to_string(msg - WM_USER) + "," + std::to_string(w) + "," + std::to_string(l) + ")");
    }
    void StartHook() override { m_log.Add("Hook.Start"); }
    void StopHook() override { m_log.Add("Hook.Stop"); }
    void RunAsTeacher(int flag) override { m_log.Add("Hook.RunAsTeacher(" + std::to_string(flag) + ")"); }
    void SendSession(std::span<const uint8_t> bytes) override { m_log.Add("Send(" + Hex(bytes) + ")"); }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override
    {
        m_log.Add("SetUserFlag(" + std::to_string(id) + "," + std::to_string(mask) + "," + std::to_string(set) + ")");
    }
    IClassControl& ClassControl() override { return control; }

    std::set<WorkDisplay> visible{WorkDisplay::Whiteboard};
    std::set<FrameDialog> windows;
    std::set<FrameDialog> shown;
    bool ownVideoShown = false;

private:
    CallLog& m_log;

public:
    FakeForum forum;
    FakeMainView mainView;
    FakeAV av;
    FakeCastScreen cast;
    FakeNetMovie netMovie;
    FakeAudition audition;
    FakeChatRequest chatRequest;
    FakeMessageDlg messages;
    FakeClassControl control;
};

// ---- fakes of the subsystems' services ----

class FakeVideoWindow : public CStubVideoPlayWnd
{
public:
    explicit FakeVideoWindow(CallLog& log) : m_log(log) {}
    void StopWatch() override { m_log.Add("VideoWindow.StopWatch"); }

private:
    CallLog& m_log;
};

class FakeMedia : public CNullMediaServices
{
public:
    explicit FakeMedia(CallLog& log) : m_log(log), m_window(log) {}
    void OnVideoPacket(const PacketInfo& info, uint8_t sub) override
    {
        m_log.Add("Media.OnVideoPacket(" + std::to_string(info.source) + "," + std::to_string(sub) + "," +
                  Hex({info.data, info.length}) + ")");
    }
    void OnVoicePacket(const PacketInfo& info, uint8_t sub) override
    {
        m_log.Add("Media.OnVoicePacket(" + std::to_string(info.source) + "," + std::to_string(sub) + ")");
    }
    void OnScreenDrawing(const uint8_t* data, size_t len) override
    {
        m_log.Add("Media.OnScreenDrawing(" + Hex({data, len}) + ")");
    }
    IVideoPlayWnd* FindOrAllocVideoWindow(uint32_t id, int) override { return id == kStudent ? &m_window : nullptr; }
    void RemoveMonitoredId(uint32_t id) override { m_log.Add("Media.RemoveMonitoredId(" + std::to_string(id) + ")"); }

private:
    CallLog& m_log;
    FakeVideoWindow m_window;
};

class FakeClassroom : public CNullClassroomServices
{
public:
    explicit FakeClassroom(CallLog& log) : m_log(log) {}
    std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() override { return std::make_unique<FakeInvite>(m_log); }
    void OnHandUp() override { m_log.Add("Classroom.OnHandUp"); }
    void OnComputerCommand(uint32_t sender, const uint8_t* data, size_t len) override
    {
        m_log.Add("Classroom.OnComputerCommand(" + std::to_string(sender) + "," + Hex({data, len}) + ")");
    }
    void ReleaseModifierKeys() override { m_log.Add("Classroom.ReleaseModifierKeys"); }
    void CloseProgram(const std::string& file, int flag) override
    {
        m_log.Add("Classroom.CloseProgram(" + file + "," + std::to_string(flag) + ")");
    }

private:
    CallLog& m_log;
};

class FakeMCIWnd : public CFakeMCIWnd
{
public:
    explicit FakeMCIWnd(CallLog& log) : m_log(log) {}
    bool HasWindow() const override { return true; }
    uint32_t Open(const std::string& path, uint32_t) override
    {
        m_log.Add("Sound(" + fs::path(path).filename().string() + ")");
        return 0;
    }

private:
    CallLog& m_log;
};

class FakeRecorder : public ICourseRecorder, public ICourseChunkWriter
{
public:
    explicit FakeRecorder(CallLog& log) : m_log(log) {}
    bool IsRecording() const override { return recording; }
    void WriteChunk(CourseChunkType type, const void* data, uint32_t length) override
    {
        const char name[5] = {char(type), char(type >> 8), char(type >> 16), char(type >> 24), 0};
        m_log.Add(std::string("Record(") + name + "," + Hex({static_cast<const uint8_t*>(data), length}) + ")");
    }

    bool recording = true;

private:
    CallLog& m_log;
};

class FakeRunner : public IProgramRunner
{
public:
    explicit FakeRunner(CallLog& log) : m_log(log) {}
    bool Run(const std::string& file, const std::string& params, const std::string& dir, int show) override
    {
        m_log.Add("Runner.Run(" + file + "|" + params + "|" + dir + "|" + std::to_string(show) + ")");
        return true;
    }

private:
    CallLog& m_log;
};

// ---- fixture ----

WPARAM ParamOf(uint32_t word)
{
    const CommandWord w(word);
    return w.Command() | static_cast<WPARAM>(w.SubCode()) << 16;
}

class ClassCommandDispatcherTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Another suite may have left the process in a folder it removed.
        std::error_code cwdError;
        m_oldCwd = fs::current_path(cwdError);
        if (cwdError)
            m_oldCwd = fs::temp_directory_path();
        std::string pattern = (fs::temp_directory_path() / "orv-disp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_programDir = m_root + "/prog/";
        fs::create_directories(m_programDir + "Tools");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);

        ExchangePeers().Clear();
        auto media = std::make_unique<FakeMedia>(log);
        RegisterMediaServices(std::move(media));
        RegisterClassroomServices(std::make_unique<FakeClassroom>(log));

        env = std::make_unique<CClientEnv>(m_programDir);
        auto recorder = std::make_unique<FakeRecorder>(log);
        recorderFake = recorder.get();
        env->m_recorder = std::move(recorder);
        env->m_mciWnd = std::make_unique<FakeMCIWnd>(log);
        env->m_self.id = kSelf;
        env->m_self.role = UserRoleStudent;
        env->ShowInfo = 1;
        SetRoster();

        frame = std::make_unique<FakeFrame>(log);
        dispatcher = std::make_unique<CClassCommandDispatcher>(*frame, *env);
        dispatcher->SetProgramRunner(std::make_unique<FakeRunner>(log));
    }

    void TearDown() override
    {
        ExchangePeers().Clear();
        dispatcher.reset();
        frame.reset();
        env.reset();
        RegisterBoardServices(nullptr);
        RegisterMediaServices(nullptr);
        RegisterClassroomServices(nullptr);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    void SetRoster(uint32_t ownFlags = 0)
    {
        auto user = [](uint32_t id, uint32_t role, uint32_t flags) {
            UserRecord r;
            r.id = id;
            r.role = role;
            r.flags = flags;
            r.displayName = "user" + std::to_string(id);
            r.address = r.address2 = AddressOf(id);
            r.port = r.port2 = PortOf(id);
            return r;
        };
        env->m_userList.ReplaceAll(
            {user(kTeacher, UserRoleTeacher, 0), user(kStudent, UserRoleStudent, 0),
             user(kAssistant, UserRoleAssistant, 0), user(kSpeaker, UserRoleStudent, UserFlagSpeaker),
             user(kVoiceCaster, UserRoleStudent, UserFlagVoice), user(kSelf, env->m_self.role, ownFlags)});
        env->SetOwnFlags(ownFlags);
    }

    // One command from sender by the fixture's path (the session link unless a case says otherwise).
    void Dispatch(uint32_t word, uint32_t sender, const std::vector<uint8_t>& payload = {})
    {
        PacketInfo info = PacketInfo::Borrow(payload.data(), static_cast<uint32_t>(payload.size()), sender);
        info.path = path;
        dispatcher->OnClassCommand(ParamOf(word), info);
    }
    // A member's roster flags change (as the server's echo would).
    void SetUserFlags(uint32_t id, uint32_t flags)
    {
        env->m_userList.UpdateUser(id, [flags](UserRecord& r) { r.flags = flags; });
    }

    std::vector<std::string> Effects() const { return log.Calls(); }

    // Runs queued posts until done holds (or a generous limit passes).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    CallLog log;
    CScopedMessageBoxScript boxes;
    CommandPath path = CommandPath::Session;
    std::unique_ptr<CClientEnv> env;
    FakeRecorder* recorderFake = nullptr;
    std::unique_ptr<FakeFrame> frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
    std::string m_root;
    std::string m_programDir;

private:
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

std::vector<uint8_t> U32Payload(uint32_t v)
{
    ByteWriter w;
    w.U32(v);
    return w.Take();
}

// Watch-my-video request: seven unused bytes, then address 1.2.3.4 and port 0x0605.
std::vector<uint8_t> WatchRequest()
{
    return {9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6};
}

std::vector<uint8_t> RemoteRun(const std::string& file, const std::string& params, const std::string& dir, uint8_t show)
{
    ByteWriter w;
    w.U8(kRemoteCommandRun)
        .FixedText(file, kRemoteCommandField)
        .FixedText(params, kRemoteCommandField)
        .FixedText(dir, kRemoteCommandField)
        .U8(show);
    return w.Take();
}

std::vector<uint8_t> RemoteEnd(const std::string& file)
{
    ByteWriter w;
    w.U8(kRemoteCommandEnd).FixedText(file, kRemoteCommandField);
    return w.Take();
}

// ---- the table: (command, sender, payload, own role, set-up) -> effects ----

// expect must appear in this order (other calls may come between); no effect may begin with one of
// the absent prefixes.
void ExpectEffects(const std::vector<std::string>& effects, const std::vector<std::string>& expect,
                   const std::vector<std::string>& absent)
{
    size_t next = 0;
    for (const std::string& call : effects)
        if (next < expect.size() && call == expect[next])
            ++next;
    EXPECT_EQ(next, expect.size()) << "missing " << (next < expect.size() ? expect[next] : "") << " in\n"
                                   << Joined(effects);
    for (const std::string& prefix : absent)
        for (const std::string& call : effects)
            EXPECT_NE(call.rfind(prefix, 0), 0u) << call << " must not happen in\n" << Joined(effects);
}

struct DispatchCase
{
    using Setup = std::function<void(ClassCommandDispatcherTest&)>;

    DispatchCase(const char* n, uint32_t w, uint32_t s, std::vector<uint8_t> p, std::vector<std::string> e,
                 std::vector<std::string> a = {}, uint32_t role = UserRoleStudent, Setup set = nullptr)
        : name(n), word(w), sender(s), payload(std::move(p)), expect(std::move(e)), absent(std::move(a)), ownRole(role),
          setup(std::move(set))
    {
    }

    const char* name;
    uint32_t word;
    uint32_t sender;
    std::vector<uint8_t> payload;
    // Must appear in this order (other calls may come between).
    std::vector<std::string> expect;
    // No effect may begin with one of these.
    std::vector<std::string> absent;
    uint32_t ownRole;
    Setup setup;
};

void PrintTo(const DispatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class DispatchTable : public ClassCommandDispatcherTest, public ::testing::WithParamInterface<DispatchCase>
{
};

TEST_P(DispatchTable, HasItsEffects)
{
    const DispatchCase& c = GetParam();
    env->m_self.role = c.ownRole;
    SetRoster(env->OwnFlags());
    if (c.setup)
        c.setup(*this);
    Dispatch(c.word, c.sender, c.payload);

    ExpectEffects(Effects(), c.expect, c.absent);
}

const std::string kWatchFailed = Reply(kTeacher, kCmdWatchVideoFailed);

// clang-format off
const DispatchCase kCases[] = {
    // Media and data.
    {"ChatLine", 0x01140000, kStudent, {'h', 'i', 0, 'x'}, {"Forum.OnChatText(0,2,hi)", "Record(TEXT,68690078)"}},
    {"DiscussionEmptiedByTheTeacher", 0x01140001, kTeacher, {}, {"Forum.ClearChat"}, {"Forum.OnChatText", "Record"}},
    {"DiscussionEmptiedByTheAssistantAtTheTeacher", 0x01140001, kAssistant, {}, {"Forum.ClearChat"}, {"Record"},
     UserRoleTeacher},
    {"DiscussionEmptiedByAStudentIgnored", 0x01140001, kStudent, {}, {}, {"Forum"}},
    {"DiscussionEmptiedByTheSpeakerIgnored", 0x01140001, kSpeaker, {}, {}, {"Forum"}},
    {"PrivateTalkLineFromTheTalkPeerIsNotRecorded", 0x01140002, kStudent, {'y', 'o'}, {"Forum.OnChatText(2,2,yo)"}, {"Record"},
     UserRoleStudent, [](auto& t) { t.path = CommandPath::PeerDatagram; ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"PrivateTalkLineFromAnotherMemberIgnored", 0x01140002, kSpeaker, {'y'}, {}, {"Forum"},
     UserRoleStudent, [](auto& t) { t.path = CommandPath::PeerDatagram; ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"PrivateTalkLineOnTheSessionLinkIgnored", 0x01140002, kStudent, {'y'}, {}, {"Forum"},
     UserRoleStudent, [](auto&) { ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"WhiteboardFromStudentDrawsWithoutSwitch", 0x01140100, kStudent, {1, 2},
     {"Canvas.OnWhiteboardData(0102,2)", "Record(EWBR,0102)"}, {"SetWorkMode"},
     UserRoleStudent, [](auto& t) { t.frame->visible = {WorkDisplay::Screen}; }},
    {"WhiteboardFromTeacherBringsItUp", 0x01140100, kTeacher, {1, 2},
     {"SetWorkMode(0x10011)", "Canvas.OnWhiteboardData(0102,1)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->visible = {WorkDisplay::Screen}; }},
    {"WhiteboardFromSpeakerBringsItUp", 0x01140100, kSpeaker, {1},
     {"SetWorkMode(0x10011)", "Canvas.OnWhiteboardData(01,4)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->visible = {WorkDisplay::Courseware}; }},
    {"WhiteboardReplayBringsItUp", 0x01140100, kReplay, {7},
     {"SetWorkMode(0x10011)", "Canvas.OnWhiteboardData(07,0)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->visible = {WorkDisplay::Courseware}; t.path = CommandPath::Replay; }},
    {"WhiteboardFromSenderZeroOffReplayIgnored", 0x01140100, kReplay, {7}, {}, {"SetWorkMode", "Canvas"}},
    {"WhiteboardFromStudentWithDrawingWithdrawnIgnored", 0x01140100, kStudent, {7}, {}, {"Canvas", "Record"},
     UserRoleStudent, [](auto& t) { t.SetUserFlags(kStudent, UserFlagNoDrawing); }},
    {"WhiteboardFromStudentInMasterModeIgnored", 0x01140100, kStudent, {7}, {}, {"Canvas"},
     UserRoleStudent, [](auto& t) { t.env->m_masterMode = 1; }},
    {"WhiteboardFromSpeakerInMasterMode", 0x01140100, kSpeaker, {7}, {"Canvas.OnWhiteboardData(07,4)"}, {},
     UserRoleStudent, [](auto& t) { t.env->m_masterMode = 1; }},
    {"WhiteboardShownNoSwitch", 0x01140100, kTeacher, {7}, {"Canvas.OnWhiteboardData(07,1)"}, {"SetWorkMode"}},
    {"VideoFrame", 0x01040230, kTeacher, {5, 6}, {"Media.OnVideoPacket(1,48,0506)", "Record(VID1,0506)"}},
    {"VideoFrameOfStudentNotRecorded", 0x01040200, kStudent, {5}, {"Media.OnVideoPacket(2,0,05)"}, {"Record"}},
    {"VideoFrameOfCastComputerRecorded", 0x01040200, kCastComputerId, {5}, {"Record(VID1,05)"}},
    {"Voice", 0x01140300, kStudent, {1}, {"Forum.MarkTalkSpeaking(2)", "Media.OnVoicePacket(2,0)"}, {"Record"}},
    {"Message", 0x01340400, kStudent, {1, 0, 0, 0, 'a'}, {"Message.AddReceivedMessage(2,0100000061)"}, {"Record"}},
    {"ScreenFrameBringsUpScreen", 0x01040500, kAssistant, {3},
     {"SetWorkMode(0x1000a)", "Screen.OnScreenFrame(03)", "Record(SCRN,03)"}},
    {"ScreenFrameFromStudentIgnored", 0x01040500, kStudent, {3}, {}, {"SetWorkMode", "Screen", "Record"}},
    {"ScreenFrameFromStrangerIgnored", 0x01040500, kStranger, {3}, {}, {"SetWorkMode", "Screen"}},
    {"ScreenFrameOfTheTutoredStudentOnTheTeacher", 0x01040500, kStudent, {3}, {"Screen.OnScreenFrame(03)"}, {},
     UserRoleTeacher, [](auto& t) { t.env->m_tutorPartner = static_cast<int32_t>(kStudent); t.path = CommandPath::PeerLink; }},
    {"ScreenFrameShown", 0x01040500, kTeacher, {3}, {"Screen.OnScreenFrame(03)"}, {"SetWorkMode"},
     UserRoleStudent, [](auto& t) { t.frame->visible = {WorkDisplay::Screen}; }},
    {"CoursePageFromTeacher", 0x01240600, kTeacher, {4},
     {"SetWorkMode(0x10010)", "Explorer.FollowRemotePage(04)", "Record(WEBR,04)"}},
    {"CoursePageFromSpeaker", 0x01240600, kSpeaker, {4}, {"SetWorkMode(0x10010)", "Explorer.FollowRemotePage(04)"}},
    {"CoursePageFromStudentIgnored", 0x01240600, kStudent, {4}, {}, {"Explorer", "SetWorkMode"}},
    {"Cursor", 0x01040700, kTeacher, {0, 1}, {"Screen.OnRemoteCursor(0001)", "Record(MKEY,0001)"}},
    {"PointerDrawing", 0x01141c00, kTeacher, {9}, {"Media.OnScreenDrawing(09)", "Record(SEWB,09)"}},
    {"NetMovieOp", 0x01341300, kTeacher, {1}, {"NetMovie.OnNetMovieCommand(01)"}, {"Record"}},

    // Casts and watches.
    {"VideoCastStartedNothing", 0x01340801, kStudent, {}, {}, {"VideoWindow"}},
    {"VideoCastStoppedStopsWatch", 0x01340800, kStudent, {}, {"VideoWindow.StopWatch"}},
    {"VoiceCastStarted", 0x01340901, kTeacher, {}, {"Forum.CloseAllUserTabs", "ListenTalk.SetTalking"}},
    {"VoiceCastStopped", 0x01340900, kTeacher, {}, {"ListenTalk.ClearTalking"}},
    {"ScreenBroadcastOn", 0x01340a01, kTeacher, {}, {"SetWorkMode(0x1000a)"}},
    {"ScreenBroadcastOff", 0x01340a00, kTeacher, {}, {"SetWorkMode(0xa)"}},
    {"ScreenBroadcastFromStudentIgnored", 0x01340a01, kStudent, {}, {}, {"SetWorkMode"}, UserRoleTeacher},
    {"ScreenBroadcastOfTheTutoredStudent", 0x01340a01, kStudent, {}, {"SetWorkMode(0x1000a)"}, {},
     UserRoleTeacher, [](auto& t) { t.env->m_tutorPartner = static_cast<int32_t>(kStudent); }},
    {"WhiteboardModeFromStudentInMasterModeIgnored", 0x01241101, kStudent, {}, {}, {"SetWorkMode"},
     UserRoleStudent, [](auto& t) { t.env->m_masterMode = 1; }},
    {"CoursewareModeFromStudentIgnored", 0x01241001, kStudent, {}, {}, {"SetWorkMode"}, UserRoleTeacher},
    {"CoursewareModeOn", 0x01241001, kSpeaker, {}, {"SetWorkMode(0x10010)"}},
    {"WhiteboardModeOff", 0x01241100, kTeacher, {}, {"SetWorkMode(0x11)"}},

    // Private talk.
    {"TalkTabOpen", 0x01240b01, kStudent, {}, {"Forum.OpenUserTab(2,1,0)"}, {},
     UserRoleStudent, [](auto&) { ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"TalkTabOpenOutsideAHandshakeIgnored", 0x01240b01, kStudent, {}, {}, {"Forum.OpenUserTab"}},
    {"TalkTabClose", 0x01240b00, kStudent, {}, {"Forum.OpenUserTab(2,0,0)"}},
    {"TalkRequestOpensInvite", 0x01340b02, kStudent, {1}, {"ShowChatInvite(2)"}},
    {"TalkRequestShortIgnored", 0x01340b02, kStudent, {}, {}, {"ShowChatInvite"}},
    {"TalkAccepted", 0x01340b03, kStudent, {1}, {"ChatRequest.OnAnswer(1)", "Post(204,2,1)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->windows.insert(FrameDialog::ChatRequest); ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"TalkRefused", 0x01340b03, kStudent, {0}, {"ChatRequest.OnAnswer(0)"}, {"Post"},
     UserRoleStudent, [](auto& t) { t.frame->windows.insert(FrameDialog::ChatRequest); ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},
    {"TalkAnswerOfAMemberNotAskedIgnored", 0x01340b03, kSpeaker, {1}, {}, {"ChatRequest", "Post"},
     UserRoleStudent, [](auto& t) { t.frame->windows.insert(FrameDialog::ChatRequest); ExchangePeers().Open(Exchange::PrivateTalk, kStudent); }},

    // Speaking and video to the class.
    {"AllowSpeaking", 0x01240d01, kTeacher, {},
     {"OwnTalk.StartTalk(n=0,1)", "Button(Seat,32773,1)", "Classroom.OnHandUp", "Sound(StartVoice.wav)",
      "SysMsg(7,100,1)", "Status(1)"},
     {}, UserRoleStudent, [](auto& t) { t.SetRoster(UserFlagHandUp); }},
    {"AllowSpeakingHandDownNoHandUpCall", 0x01240d01, kTeacher, {}, {"OwnTalk.StartTalk(n=0,1)"}, {"Classroom.OnHandUp"}},
    {"StopSpeaking", 0x01240d00, kAssistant, {}, {"OwnTalk.StopTalk", "Button(Seat,32773,0)", "SysMsg(7,100,0)", "Status(0)"}},
    {"StopSpeakingNoStatusWithoutShowInfo", 0x01240d00, kTeacher, {}, {"SysMsg(7,100,0)"}, {"Status"},
     UserRoleStudent, [](auto& t) { t.env->ShowInfo = 0; }},
    {"AllowSpeakingFromStudentIgnored", 0x01240d01, kStudent, {}, {}, {"OwnTalk", "SysMsg"}},
    {"WatchMyVideo", 0x01340e01, kTeacher, WatchRequest(),
     {"Capture.SetViewerAddress(0x4030201,0x605)", "Capture.StartCastToUser(1)", "SysMsg(13,1,1)",
      "Button(Seat,32789,0)"},
     {"Send", "Button(Bottom"}},
    {"WatchMyVideoFails", 0x01340e01, kTeacher, WatchRequest(), {"Capture.StartCastToUser(1)", kWatchFailed},
     {}, UserRoleStudent, [](auto& t) { t.frame->av.capture.castWorks = false; }},
    {"WatchMyVideoShortIgnored", 0x01340e01, kTeacher, {9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5}, {},
     {"Capture", "SysMsg", "Button"}},
    {"WatchMyVideoFromStudentIgnored", 0x01340e01, kStudent, WatchRequest(), {}, {"Capture", "SysMsg"}},
    // The assistant's "Monitor video" of the teacher needs no power; casting the teacher's camera to
    // the class does.
    {"WatchMyVideoFromTheAssistantAtATeacherThatGrantedNothing", 0x01340e01, kAssistant, WatchRequest(),
     {"Capture.SetViewerAddress(0x4030201,0x605)", "Capture.StartCastToUser(3)", "SysMsg(13,3,1)"}, {"Send"},
     UserRoleTeacher},
    {"WatchMyVideoFromTheAssistantFailsAtTheTeacher", 0x01340e01, kAssistant, WatchRequest(),
     {"Capture.StartCastToUser(3)", Reply(kAssistant, kCmdWatchVideoFailed)}, {}, UserRoleTeacher,
     [](auto& t) { t.frame->av.capture.castWorks = false; }},
    {"CastVideoFromTheAssistantWithoutTheVideoPowerAtTheTeacher", 0x01240f01, kAssistant, {}, {}, {"Capture", "SysMsg"},
     UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = 0x1E; }},
    {"CastVideoFromTheAssistantWithTheVideoPowerAtTheTeacher", 0x01240f01, kAssistant, {},
     {"Capture.StopCast", "SysMsg(8,100,1)"}, {}, UserRoleTeacher,
     [](auto& t) { t.env->m_assistantPowers = AssistantPowerVideo; }},
    {"StopWatchingWhileCastingNoReport", 0x01340e00, kTeacher, {}, {"Capture.RemoveViewer(1)"},
     {"SysMsg", "Button(Bottom"}, UserRoleStudent, [](auto& t) { t.frame->av.capture.casting = t.frame->av.capture.sending = true; }},
    {"StopWatchingReported", 0x01340e00, kTeacher, {}, {"Capture.RemoveViewer(1)", "SysMsg(13,1,0)"}},
    {"WatchFailedFromTheWatchedMember", 0x01340e02, kStudent, {},
     {"Media.RemoveMonitoredId(2)", "VideoWindow.StopWatch", "SysMsg(13,2,2)"}, {},
     UserRoleTeacher, [](auto&) { ExchangePeers().Open(Exchange::VideoWatch, kStudent); }},
    {"WatchFailedFromAnotherMemberIgnored", 0x01340e02, kStudent, {}, {}, {"Media", "VideoWindow", "SysMsg"}},
    {"WatchPaused", 0x01340e03, kStudent, {}, {"SysMsg(13,2,3)", "Button(Seat,32789,1)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->ownVideoShown = true; t.SetUserFlags(kStudent, UserFlagVideo); }},
    {"CastVideoToClass", 0x01240f01, kTeacher, {},
     {"Capture.StopCast", "Capture.StartCast(n=6,0)", "Button(Seat,32772,1)", "SysMsg(8,100,1)", "Status(1)"},
     {"Send", "SetUserFlag", "Button(Bottom"}},
    {"CastVideoToClassFails", 0x01240f01, kTeacher, {},
     {"Capture.StartCast(n=6,0)", Reply(kTeacher, kCmdVideoCastFailed), "SetUserFlag(100,8,0)", "SysMsg(8,100,1)"},
     {"Button(Seat"}, UserRoleStudent, [](auto& t) { t.frame->av.capture.castWorks = false; }},
    {"StopCastVideo", 0x01240f00, kTeacher, {}, {"Capture.StopCast", "Button(Seat,32772,0)", "SysMsg(8,100,0)"}},
    {"CastVideoFailedReport", 0x01340f02, kStudent, {}, {"SysMsg(8,2,2)"}, {"Capture", "Status", "Button"},
     UserRoleTeacher, [](auto& t) { t.SetUserFlags(kStudent, UserFlagVideo); }},
    {"CastVideoFailedReportOfANonCasterIgnored", 0x01340f02, kStudent, {}, {}, {"SysMsg"}, UserRoleTeacher},
    {"CastVideoFromStudentIgnored", 0x01240f01, kStudent, {}, {}, {"Capture", "SysMsg"}},

    // Net movie.
    {"NetMovieOnOpensWindow", 0x01341201, kTeacher, {},
     {"NetMovie.SetPacketSize(2048)", "CreateNetMovieWindow", "Show(NetMovie,1)"}},
    {"NetMovieOnReusesWindow", 0x01341201, kTeacher, {}, {"Show(NetMovie,1)"}, {"CreateNetMovieWindow"},
     UserRoleStudent, [](auto& t) { t.frame->windows.insert(FrameDialog::NetMovie); }},
    {"NetMovieOff", 0x01341200, kTeacher, {}, {"Show(NetMovie,0)", "NetMovie.StopAndClose", "Destroy(NetMovie)"}, {},
     UserRoleStudent, [](auto& t) { t.frame->windows.insert(FrameDialog::NetMovie); }},
    {"NetMovieOffWithoutWindow", 0x01341200, kTeacher, {}, {}, {"NetMovie", "Destroy"}},
    {"NetMovieOnTeacherRoleNothing", 0x01341201, kTeacher, {}, {}, {"NetMovie", "Create", "Show"}, UserRoleAssistant},

    // Class-wide modes and rights.
    {"MasterModeOn", 0x01241401, kTeacher, {}, {"Control.ApplyMasterMode"}},
    {"MasterModeOnAssistantApplies", 0x01241401, kTeacher, {}, {"Control.ApplyMasterMode"}, {}, UserRoleAssistant},
    {"MasterModeTeacherIgnores", 0x01241401, kAssistant, {}, {}, {"Control"}, UserRoleTeacher},
    {"MasterModeFromStudentIgnored", 0x01241401, kStudent, {}, {}, {"Control"}},
    {"FreeSpeak", 0x01242701, kTeacher, {}, {"Control.ApplyFreeSpeakMode"}},
    {"FreeSpeakTeacherIgnores", 0x01242700, kAssistant, {}, {}, {"Control"}, UserRoleTeacher},
    {"AssistantPowers", 0x01241f01, kTeacher, U32Payload(3), {"Control.OnAssistantPowers(1,3)"}, {}, UserRoleAssistant},
    {"AssistantPowersShortIgnored", 0x01241f01, kTeacher, {3, 0, 0}, {}, {"Control"}, UserRoleAssistant},
    {"AssistantPowersFromStudentIgnored", 0x01241f00, kStudent, U32Payload(0), {}, {"Control"}, UserRoleAssistant},
    {"AskPower", 0x01242001, kAssistant, U32Payload(4), {"Control.OnAssistantPowerRequest(4)"}, {}, UserRoleTeacher},
    {"AskPowerFromStudentIgnored", 0x01242000, kStudent, U32Payload(4), {}, {"Control"}, UserRoleTeacher},
    {"ScreenCastRightWithdrawn", 0x01242200, kTeacher, {}, {"Control.StopStudentScreenCast(0)"}},
    {"ScreenCastRightGranted", 0x01242201, kTeacher, {}, {}, {"Control"}},
    {"SpeakerSet", 0x01242601, kTeacher, {}, {"Control.OnSpeakerChanged(1)"}},
    {"SpeakerFromStudentIgnored", 0x01242600, kStudent, {}, {}, {"Control"}},
    {"ClassStarted", 0x01342500, kTeacher, {}, {"Sound(StartClass.wav)"}},

    // Remote input only from the member who holds control of this machine, by the rights table and by
    // the cast itself.
    {"RemoteInputFromTheTutor", 0x01341500, kTeacher, {1, 2}, {"Cast.OnRemoteInput(0102)"}, {},
     UserRoleStudent, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kTeacher};
         t.frame->cast.controller = kTeacher;
         t.env->m_tutorPartner = static_cast<int32_t>(kSelf); ExchangePeers().Open(Exchange::RemoteControl, kTeacher);
         t.path = CommandPath::PeerDatagram; }},
    {"RemoteInputWhileTheCastNamesNoControllerIgnored", 0x01341500, kTeacher, {1, 2}, {}, {"Cast"},
     UserRoleStudent, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kTeacher};
         t.env->m_tutorPartner = static_cast<int32_t>(kSelf); ExchangePeers().Open(Exchange::RemoteControl, kTeacher);
         t.path = CommandPath::PeerDatagram; }},
    {"RemoteInputAfterTheTutoringEndedIgnored", 0x01341500, kTeacher, {1, 2}, {}, {"Cast"},
     UserRoleStudent, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kTeacher};
         t.frame->cast.controller = kTeacher;
         ExchangePeers().Open(Exchange::RemoteControl, kTeacher); }},
    {"RemoteInputOfTheShareStudentOnTheTeacher", 0x01341500, kStudent, {3}, {"Cast.OnRemoteInput(03)"}, {},
     UserRoleTeacher, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kStudent, kSpeaker};
         t.frame->cast.controller = kStudent;
         t.env->m_shareTarget = static_cast<int32_t>(kStudent); }},
    {"RemoteInputOfAnotherViewerOnTheTeacherIgnored", 0x01341500, kSpeaker, {3}, {}, {"Cast"},
     UserRoleTeacher, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kStudent, kSpeaker};
         t.frame->cast.controller = kStudent;
         t.env->m_shareTarget = static_cast<int32_t>(kStudent); }},
    {"RemoteInputFromOtherIgnored", 0x01341500, kStudent, {1, 2}, {}, {"Cast"},
     UserRoleStudent, [](auto& t) {
         t.frame->windows.insert(FrameDialog::CastScreen); t.frame->cast.targets = {kTeacher};
         t.frame->cast.controller = kTeacher;
         t.env->m_tutorPartner = static_cast<int32_t>(kSelf); ExchangePeers().Open(Exchange::RemoteControl, kTeacher); }},
    {"RemoteInputWithoutWindowIgnored", 0x01341500, kTeacher, {1}, {}, {"Cast"},
     UserRoleStudent, [](auto& t) {
         t.frame->cast.targets = {kTeacher};
         t.frame->cast.controller = kTeacher;
         t.env->m_tutorPartner = static_cast<int32_t>(kSelf); ExchangePeers().Open(Exchange::RemoteControl, kTeacher); }},

    // Machine control: teacher-role senders only.
    {"KickOut", 0x01341700, kTeacher, U32Payload(20), {"Send(0018210114000000)", "Control.OnKickedOut(20)"}},
    {"KickOutFromStudentIgnored", 0x01341700, kStudent, U32Payload(20), {}, {"Send", "Control"}},
    {"KickOutShortIgnored", 0x01341700, kTeacher, {20, 0}, {}, {"Send", "Control"}},
    {"KickOutFromReplayIgnored", 0x01341700, kReplay, U32Payload(20), {}, {"Send", "Control"},
     UserRoleStudent, [](auto& t) { t.path = CommandPath::Replay; }},
    {"ComputerCommand", 0x01341b00, kTeacher, {0, 1}, {"Classroom.OnComputerCommand(1,0001)"}},
    {"ComputerCommandFromCastComputer", 0x01341b00, kCastComputerId, {1}, {"Classroom.OnComputerCommand(4294967295,01)"}},
    {"ComputerCommandFromStudentIgnored", 0x01341b00, kStudent, {0, 1}, {}, {"Classroom"}},
    {"ComputerCommandFromStrangerIgnored", 0x01341b00, kStranger, {0, 1}, {}, {"Classroom"}},
    {"ComputerCommandEmptyIgnored", 0x01341b00, kTeacher, {}, {}, {"Classroom"}},
    {"RemoteCommandFromStudentIgnored", 0x01341900, kStudent, RemoteRun("app", "", "", 0), {}, {"Runner"}},
    {"RemoteCommandEnd", 0x01341900, kTeacher, RemoteEnd("game.exe"), {"Classroom.CloseProgram(game.exe,1)"}},
    {"RemoteCommandShortIgnored", 0x01341900, kTeacher, std::vector<uint8_t>(769, 1), {}, {"Runner"}},
    {"RemoteCommandEndShortIgnored", 0x01341900, kTeacher, std::vector<uint8_t>(256, 0), {}, {"Classroom"}},
    {"RemoteCommandUnknownKindIgnored", 0x01341900, kTeacher, std::vector<uint8_t>(770, 2), {}, {"Runner", "Classroom"}},
    {"RemoteSettingsPreset", 0x01342300, kTeacher, {6}, {}, {}},
    {"TutorRequestFromStudentIgnored", 0x01341a01, kStudent, {1}, {}, {"Cast", "Send", "Hook"}},

    // Share program.
    {"ShareProgram", 0x01341601, kTeacher, {}, {"Screen.StartRemoteControl(1)", "SysMsg(6,100,1)"}},
    {"ShareProgramFromStudentOnTheTeacherIgnored", 0x01341601, kStudent, {}, {}, {"Screen", "SysMsg"}, UserRoleTeacher},
    {"ShareEndWhenNotShared", 0x01341600, kTeacher, {}, {}, {"Screen", "SysMsg", "ToolBar"}},
    {"ShareEnd", 0x01341600, kTeacher, {}, {"Screen.StopRemoteControl", "ToolBar(32797,1)", "SysMsg(6,100,0)"}, {},
     UserRoleStudent, [](auto& t) { t.env->m_shareTarget = static_cast<int32_t>(kSelf); }},

    // Audition.
    {"AuditionStart", 0x01342100, kTeacher, {}, {"Audition.Create(1)"}, {"Send", "Destroy"}},
    // A running audition is kept; the second teacher hears busy.
    {"AuditionStartWhileShownIsBusy", 0x01342100, kAssistant, {}, {Reply(kAssistant, kCmdAuditionBusy)},
     {"Destroy", "Audition.Create"}, UserRoleStudent,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->shown.insert(FrameDialog::Audition);
         t.frame->audition.peer = kTeacher;
     }},
    {"AuditionRestartBySameTeacher", 0x01342100, kTeacher, {}, {"Destroy(Audition)", "Audition.Create(1)"}, {"Send"},
     UserRoleStudent,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->shown.insert(FrameDialog::Audition);
         t.frame->audition.peer = kTeacher;
     }},
    {"AuditionStartFromStudentIgnored", 0x01342100, kStudent, {}, {}, {"Audition", "Send"}},
    {"AuditionOnTeacher", 0x01342105, kStudent, {'a', 0}, {"Audition.OnNetCommand(5,6100)"}, {}, UserRoleTeacher,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->audition.peer = kStudent;
         ExchangePeers().Open(Exchange::Audition, kStudent);
     }},
    // The rights table takes it from the exchange's peer only; the dialog, from its own partner only.
    {"AuditionOnTeacherFromAnotherStudentIgnored", 0x01342105, kSpeaker, {'a', 0}, {}, {"Audition"}, UserRoleTeacher,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->audition.peer = kStudent;
         ExchangePeers().Open(Exchange::Audition, kStudent);
     }},
    {"AuditionOnTeacherFromAPeerNotTheDialogsIgnored", 0x01342105, kStudent, {'a', 0}, {}, {"Audition"},
     UserRoleTeacher,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->audition.peer = kSpeaker;
         ExchangePeers().Open(Exchange::Audition, kStudent);
     }},
    {"AuditionVolumeControlFromTheStudentIgnored", 0x01342102, kStudent, {}, {}, {"Audition"}, UserRoleTeacher,
     [](auto& t) {
         t.frame->windows.insert(FrameDialog::Audition);
         t.frame->audition.peer = kStudent;
         ExchangePeers().Open(Exchange::Audition, kStudent);
     }},
    {"AuditionOnTeacherWithoutWindow", 0x01342105, kStudent, {'a', 0}, {}, {"Audition"}, UserRoleTeacher,
     [](auto& t) {
         t.frame->audition.peer = kStudent;
         ExchangePeers().Open(Exchange::Audition, kStudent);
     }},

    // Bytes without a case, and beyond the table: only the recorder sees them (and writes nothing).
    {"NoCase0C", 0x01340c00, kTeacher, {1}, {}, {"Record", "Send", "Control", "SetWorkMode"}},
    {"NoCase18", 0x01341800, kTeacher, {1}, {}, {"Record", "Send", "Control", "SetWorkMode"}},
    {"NoCase24", 0x01342400, kTeacher, {1}, {}, {"Record", "Send", "Control", "SetWorkMode"}},
    {"BeyondTable", 0x01342800, kTeacher, {1}, {}, {"Record", "Send", "Control", "SetWorkMode"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, DispatchTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

// ---- drops ----

TEST_F(ClassCommandDispatcherTest, OwnPacketsAreDroppedWhateverTheirByte)
{
    env->m_self.role = UserRoleTeacher;
    SetRoster();
    for (uint32_t byte = 0; byte <= 0x30; ++byte) {
        for (uint32_t sub : {0u, 1u, 2u})
            Dispatch(0x01340000 | byte << 8 | sub, kSelf, U32Payload(1));
    }
    EXPECT_TRUE(Effects().empty()) << Joined(Effects());
}

TEST_F(ClassCommandDispatcherTest, NothingIsHandledOrRecordedOnceClosing)
{
    env->m_closing = 1;
    for (uint32_t byte = 0; byte <= 0x30; ++byte)
        Dispatch(0x01340000 | byte << 8 | 1, kTeacher, U32Payload(1));
    EXPECT_TRUE(Effects().empty()) << Joined(Effects());
}

TEST_F(ClassCommandDispatcherTest, ReplayIsNeverTakenForTheOwnPacket)
{
    // A client whose own id reads 0 still replays a lesson.
    env->m_self.id = 0;
    path = CommandPath::Replay;
    Dispatch(0x01140000, kReplay, {'a'});
    EXPECT_TRUE(log.HasPrefix("Forum.OnChatText(0,0,a)"));
}

// ---- the recorder ----

TEST_F(ClassCommandDispatcherTest, OnlyTheRecordableBytesReachTheRecorder)
{
    // Voice (0x03) is written by the voice receiver itself, with the stream of its channel.
    const std::map<uint32_t, std::string> recordable = {{0x00, "TEXT"}, {0x01, "EWBR"}, {0x02, "VID1"}, {0x05, "SCRN"},
                                                        {0x06, "WEBR"}, {0x07, "MKEY"}, {0x1C, "SEWB"}};
    env->m_self.role = UserRoleStudent;
    for (uint32_t byte = 0; byte <= 0x40; ++byte) {
        log.Clear();
        Dispatch(0x01140000 | byte << 8, kTeacher, {0xAB});
        std::vector<std::string> records;
        for (const std::string& c : log.Calls())
            if (c.rfind("Record(", 0) == 0)
                records.push_back(c);
        const auto it = recordable.find(byte);
        if (it == recordable.end()) {
            EXPECT_TRUE(records.empty()) << "byte " << byte << ": " << Joined(records);
        } else {
            ASSERT_EQ(records.size(), 1u) << "byte " << byte;
            EXPECT_EQ(records[0], "Record(" + it->second + ",ab)");
        }
    }
}

TEST_F(ClassCommandDispatcherTest, NothingIsWrittenWhileNotRecording)
{
    recorderFake->recording = false;
    Dispatch(0x01140000, kTeacher, {'a'});
    Dispatch(0x01040200, kTeacher, {1});
    EXPECT_FALSE(log.HasPrefix("Record"));
    EXPECT_TRUE(log.HasPrefix("Forum.OnChatText"));
}

TEST_F(ClassCommandDispatcherTest, ChunkTypesAreTheFourLettersInFileOrder)
{
    EXPECT_EQ(kChunkText, 0x54584554u); // "TEXT": 'T' in the lowest byte
    EXPECT_EQ(CommandToChunkType(0x1C), kChunkPointerDrawing);
    EXPECT_FALSE(CommandToChunkType(0x04).has_value());
    EXPECT_FALSE(CommandToChunkType(0x102).has_value());
}

// ---- voice and private talk ----

TEST_F(ClassCommandDispatcherTest, VoiceWhileATalkTabIsShownPlaysOnlyItsMember)
{
    frame->forum.activeTalkUser = static_cast<int32_t>(kStudent);
    Dispatch(0x01140300, kSpeaker, {1}); // another member
    EXPECT_FALSE(log.HasPrefix("Media.OnVoicePacket"));
    EXPECT_TRUE(log.HasPrefix("Forum.MarkTalkSpeaking(4)"));
    EXPECT_FALSE(log.HasPrefix("Record")); // the voice receiver records what it plays

    log.Clear();
    Dispatch(0x01140300, kStudent, {1});
    EXPECT_TRUE(log.HasPrefix("Media.OnVoicePacket(2,0)"));

    // The tab's member also casts voice to the class: not played here.
    log.Clear();
    frame->forum.activeTalkUser = static_cast<int32_t>(kVoiceCaster);
    Dispatch(0x01140300, kVoiceCaster, {1});
    EXPECT_FALSE(log.HasPrefix("Media.OnVoicePacket"));
}

// A member asking again while its invitation is open gets no second one; a cancel takes its one.
TEST_F(ClassCommandDispatcherTest, TalkRequestsOpenOneInvitationARequesterAndACancelTakesIt)
{
    Dispatch(0x01340b02, kStudent, {1});
    Dispatch(0x01340b02, kStudent, {1});
    Dispatch(0x01340b02, kSpeaker, {1});
    ASSERT_EQ(dispatcher->ChatInvites().size(), 2u);
    int shown = 0;
    for (const std::string& c : log.Calls())
        shown += c == "ShowChatInvite(2)";
    EXPECT_EQ(shown, 1);

    Dispatch(0x01340b02, kStudent, {0});
    ASSERT_EQ(dispatcher->ChatInvites().size(), 1u);
    EXPECT_EQ(dispatcher->ChatInvites()[0].requester, kSpeaker);
    int destroyed = 0;
    for (const std::string& c : log.Calls())
        destroyed += c == "Invite.DestroyWindow(2)";
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(log.HasPrefix("Send")); // no answer to the requester
}

// A member that withdraws its request and asks again at once gets its invitation once the gap is
// over, and none when it withdraws again meanwhile: asking and withdrawing over and over opens a
// window a few times a second at most.
TEST_F(ClassCommandDispatcherTest, AskingAgainRightAfterAWithdrawalWaitsForTheGap)
{
    const auto shown = [this] {
        int n = 0;
        for (const std::string& c : log.Calls())
            n += c == "ShowChatInvite(2)";
        return n;
    };
    for (int i = 0; i < 100; ++i) {
        Dispatch(0x01340b02, kStudent, {1});
        Dispatch(0x01340b02, kStudent, {0});
    }
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(dispatcher->ChatInvites().empty());
    Dispatch(0x01340b02, kStudent, {1});
    EXPECT_TRUE(dispatcher->ChatInvites().empty());
    ASSERT_TRUE(PumpUntil([&] { return dispatcher->ChatInvites().size() == 1; }));
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(dispatcher->ChatInvites()[0].requester, kStudent);

    // Withdrawn while it waits: it never opens.
    Dispatch(0x01340b02, kStudent, {0});
    Dispatch(0x01340b02, kStudent, {1});
    Dispatch(0x01340b02, kStudent, {0});
    std::this_thread::sleep_for(2 * CClassCommandDispatcher::kReaskGap);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dispatcher->ChatInvites().empty());
    EXPECT_EQ(shown(), 2);
}

// A classmate starting and stopping its voice cast over and over: the notices are carried out a few
// times a second, the talks closed since one started a cast, the meter as the last one says.
TEST_F(ClassCommandDispatcherTest, AFloodOfVoiceCastNoticesEndsAsTheLastSays)
{
    const auto count = [this](const std::string& call) {
        int n = 0;
        for (const std::string& c : log.Calls())
            n += c == call;
        return n;
    };
    for (int i = 0; i < 1000; ++i)
        Dispatch(i % 2 == 0 ? 0x01340901 : 0x01340900, kStudent);
    EXPECT_EQ(count("ListenTalk.SetTalking"), 1);
    EXPECT_EQ(count("ListenTalk.ClearTalking"), 0);
    ASSERT_TRUE(PumpUntil([&] { return count("ListenTalk.ClearTalking") == 1; }));
    EXPECT_EQ(count("ListenTalk.SetTalking"), 1);
    EXPECT_EQ(count("Forum.CloseAllUserTabs"), 2);
    EXPECT_EQ(log.Calls().back(), "ListenTalk.ClearTalking");
}

// ---- audition ----

TEST_F(ClassCommandDispatcherTest, AuditionCommandsOfAnotherTeacherAreIgnored)
{
    Dispatch(0x01342100, kTeacher);
    EXPECT_EQ(dispatcher->AuditionHost(), kTeacher);
    EXPECT_EQ(frame->audition.peer, kTeacher);
    frame->windows.insert(FrameDialog::Audition);
    log.Clear();
    Dispatch(0x01342105, kAssistant, {'x'});
    EXPECT_FALSE(log.HasPrefix("Audition"));
    Dispatch(0x01342105, kTeacher, {'y'});
    EXPECT_TRUE(log.HasPrefix("Audition.OnNetCommand(5,79)"));
}

// ---- remote commands ----

TEST_F(ClassCommandDispatcherTest, RemoteRunTakesTheProgramFolderForTheLeadingPlaceholder)
{
    Dispatch(0x01341900, kTeacher, RemoteRun("%sTools\\run.sh", "-a \"b c\"", "%sTools", 3));
    EXPECT_TRUE(log.HasPrefix("Runner.Run(" + m_programDir + "Tools/run.sh|-a \"b c\"|" + m_programDir + "Tools|3)"))
        << Joined(log.Calls());
}

TEST_F(ClassCommandDispatcherTest, RemoteCommandTextsAreNeverFormats)
{
    Dispatch(0x01341900, kTeacher, RemoteRun("%s%s%n%x", "%n", "%d", 0));
    EXPECT_TRUE(log.HasPrefix("Runner.Run(" + m_programDir + "%s%n%x|%n|%d|0)")) << Joined(log.Calls());
    log.Clear();
    Dispatch(0x01341900, kTeacher, RemoteRun("x%s", "", "", 0));
    EXPECT_TRUE(log.HasPrefix("Runner.Run(x%s|||0)")) << Joined(log.Calls());
}

TEST_F(ClassCommandDispatcherTest, RemoteCommandPathTooLongIsRefused)
{
    // 255 bytes of name below the program folder no longer fit a path.
    Dispatch(0x01341900, kTeacher, RemoteRun("%s" + std::string(253, 'a'), "", "", 0));
    EXPECT_FALSE(log.HasPrefix("Runner"));
    EXPECT_EQ(CClassCommandDispatcher::ResolveRemoteCommandPath(std::string(259, 'b'), "/p/").value_or(""),
              std::string(259, 'b'));
    EXPECT_FALSE(CClassCommandDispatcher::ResolveRemoteCommandPath(std::string(260, 'b'), "/p/").has_value());
}

TEST_F(ClassCommandDispatcherTest, RemoteCommandFieldsEndAtTheirNulOrTheirEnd)
{
    std::vector<uint8_t> bytes = RemoteRun("", "", "", 2);
    std::fill(bytes.begin() + 1, bytes.begin() + 257, 'f'); // a file field without a NUL
    const auto request = CClassCommandDispatcher::ReadRemoteCommand(bytes.data(), bytes.size());
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->file, std::string(256, 'f'));
    EXPECT_EQ(request->parameters, "");
    EXPECT_EQ(request->show, 2);
}

// ---- remote tutor ----

TEST_F(ClassCommandDispatcherTest, TutorRequestWhileCastingAnswersBusyAndIsNotRecorded)
{
    frame->windows.insert(FrameDialog::CastScreen);
    Dispatch(0x01341a01, kTeacher, {1, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Effects(), std::vector<std::string>{Reply(kTeacher, kCmdRemoteTutorStatus, {0xFF})});
    EXPECT_EQ(env->m_tutorPartner.load(), -1);
}

TEST_F(ClassCommandDispatcherTest, TutorRequestStartsTheCastToTheTeacher)
{
    env->m_screenCastKind = 2;
    Dispatch(0x01341a01, kTeacher, {1, 1, 2, 3, 4, 5, 6});
    const std::vector<std::string> expected = {"Cast.SetTutorPeer(0x4030201,0x605)",
                                               "Cast.StartCast({1},0,0,1)",
                                               "Hook.RunAsTeacher(0)",
                                               "Hook.Start",
                                               Reply(kTeacher, kCmdRemoteTutorStatus, {1}),
                                               "SysMsg(5,100,1)"};
    EXPECT_EQ(Effects(), expected);
    EXPECT_EQ(env->m_tutorPartner.load(), static_cast<int32_t>(kSelf));
    EXPECT_EQ(env->m_screenCastKind.load(), 0);
}

TEST_F(ClassCommandDispatcherTest, TutorRequestWithoutPeerAndAFailedCastAnswersStopped)
{
    frame->cast.castWorks = false;
    Dispatch(0x01341a01, kTeacher, {1});
    EXPECT_FALSE(log.HasPrefix("Cast.SetTutorPeer"));
    EXPECT_FALSE(log.HasPrefix("Hook"));
    EXPECT_TRUE(log.HasPrefix(Reply(kTeacher, kCmdRemoteTutorStatus, {0})));
    EXPECT_FALSE(log.HasPrefix("SysMsg"));
    EXPECT_EQ(env->m_tutorPartner.load(), -1);
}

TEST_F(ClassCommandDispatcherTest, TutorRequestWithAPartialPeerIsDropped)
{
    Dispatch(0x01341a01, kTeacher, {1, 1, 2, 3});
    EXPECT_TRUE(Effects().empty()) << Joined(Effects());
}

TEST_F(ClassCommandDispatcherTest, TutorStopEndsEverything)
{
    env->m_tutorPartner = static_cast<int32_t>(kSelf);
    frame->windows.insert(FrameDialog::CastScreen);
    Dispatch(0x01341a01, kAssistant, {0});
    const std::vector<std::string> expected = {"Hook.Stop", "Destroy(CastScreen)", "Classroom.ReleaseModifierKeys",
                                               Reply(kAssistant, kCmdRemoteTutorStatus, {0}), "SysMsg(5,100,0)"};
    EXPECT_EQ(Effects(), expected);
    EXPECT_EQ(env->m_tutorPartner.load(), -1);
}

TEST_F(ClassCommandDispatcherTest, TutorRepliesCountOnlyFromTheTutoredStudent)
{
    env->m_self.role = UserRoleTeacher;
    env->m_tutorPartner = static_cast<int32_t>(kStudent);
    Dispatch(0x01341a00, kSpeaker, {1});
    EXPECT_FALSE(log.HasPrefix("Screen"));
    Dispatch(0x01341a00, kStudent, {1});
    EXPECT_TRUE(log.HasPrefix("Screen.StartRemoteControl(2)"));
    Dispatch(0x01341a00, kStudent, {0});
    EXPECT_TRUE(log.HasPrefix("Screen.StopRemoteControl"));
    Dispatch(0x01341a00, kStudent, {0xFF});
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The student is remote controled by another!");
    EXPECT_EQ(boxes->Last().caption, "Information");
}

// ---- share program and remote settings ----

TEST_F(ClassCommandDispatcherTest, ShareProgramShowsItsBoxesAndKeepsTheTarget)
{
    Dispatch(0x01341601, kTeacher);
    EXPECT_EQ(env->m_shareTarget.load(), static_cast<int32_t>(kSelf));
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The teacher share the program with you!");
    EXPECT_EQ(boxes->Last().type, MB_OK | MB_ICONINFORMATION);
    Dispatch(0x01341600, kTeacher);
    EXPECT_EQ(env->m_shareTarget.load(), -1);
    ASSERT_EQ(boxes->Count(), 2u);
    EXPECT_EQ(boxes->Last().text, "The teacher canceled the share with you!");
}

TEST_F(ClassCommandDispatcherTest, RemoteSettingsOnlyFromATeacherAndOnlyKnownPresets)
{
    env->LoadSpeedPresets();
    const int before = env->VideoWidth;
    Dispatch(0x01342300, kStudent, {3});
    EXPECT_EQ(env->VideoWidth, before);
    Dispatch(0x01342300, kTeacher, {7});
    EXPECT_EQ(env->VideoWidth, before);
    Dispatch(0x01342300, kTeacher, {});
    EXPECT_EQ(env->VideoWidth, before);
    env->VideoWidth = -1;
    Dispatch(0x01342300, kTeacher, {0});
    EXPECT_EQ(env->VideoWidth, env->m_speedPresets[0].VideoWidth);
}

TEST_F(ClassCommandDispatcherTest, ModesTakeTheSubCode)
{
    Dispatch(0x01241401, kTeacher);
    EXPECT_EQ(env->m_masterMode.load(), 1u);
    Dispatch(0x01242701, kAssistant);
    EXPECT_EQ(env->m_freeSpeakMode.load(), 1u);
    Dispatch(0x01241400, kStudent); // not the teacher's
    EXPECT_EQ(env->m_masterMode.load(), 1u);
}

// ---- threads ----

TEST_F(ClassCommandDispatcherTest, ReceiveThreadPostsWindowWorkInArrivalOrder)
{
    env->m_self.role = UserRoleStudent;
    frame->visible = {WorkDisplay::Courseware};
    std::thread::id receiveThread;
    std::thread receiver([&] {
        receiveThread = std::this_thread::get_id();
        std::vector<uint8_t> buffer = {'h', 'i'};
        auto send = [&](uint32_t word, uint32_t sender, std::vector<uint8_t> bytes) {
            buffer = std::move(bytes);
            const PacketInfo info = PacketInfo::Borrow(buffer.data(), static_cast<uint32_t>(buffer.size()), sender);
            dispatcher->OnClassCommand(ParamOf(word), info);
            // The caller frees its packet at once: the posted work must hold its own copy.
            std::fill(buffer.begin(), buffer.end(), 0xEE);
        };
        send(0x01140000, kStudent, {'h', 'i'});
        send(0x01140100, kTeacher, {0x11});
        send(0x01040500, kTeacher, {0x22});
        send(0x01040700, kTeacher, {0x33});
        send(0x01040200, kTeacher, {0x44});
        send(0x01141c00, kTeacher, {0x55});
        // A net movie data piece (its operation byte).
        send(0x01141300, kTeacher, {0x06});
        // A command of a queued kind that came in an immediate word still runs on the UI thread.
        send(0x01141b00, kTeacher, {0x01});
    });
    receiver.join();

    // Only the video frame went on at once, on the receive thread (and its recording).
    {
        const std::vector<std::string> calls = log.Calls();
        const std::vector<std::thread::id> threads = log.Threads();
        const std::vector<std::string> expected = {"Media.OnVideoPacket(1,0,44)", "Record(VID1,44)"};
        EXPECT_EQ(calls, expected);
        for (const auto& t : threads)
            EXPECT_EQ(t, receiveThread);
    }

    log.Clear();
    ASSERT_TRUE(PumpUntil([&] { return log.HasPrefix("Classroom.OnComputerCommand"); }));
    const std::vector<std::string> expected = {"Forum.OnChatText(0,2,hi)",
                                               "Record(TEXT,6869)",
                                               "SetWorkMode(0x10011)",
                                               "Canvas.OnWhiteboardData(11,1)",
                                               "Record(EWBR,11)",
                                               "SetWorkMode(0x1000a)",
                                               "Screen.OnScreenFrame(22)",
                                               "Record(SCRN,22)",
                                               "Screen.OnRemoteCursor(33)",
                                               "Record(MKEY,33)",
                                               "Media.OnScreenDrawing(55)",
                                               "Record(SEWB,55)",
                                               "NetMovie.OnNetMovieCommand(06)",
                                               "Classroom.OnComputerCommand(1,01)"};
    EXPECT_EQ(Effects(), expected);
    for (const auto& t : log.Threads())
        EXPECT_EQ(t, std::this_thread::get_id());
}

// The voice of the member with a talk page marks that page, on the UI thread; anyone else's voice
// posts nothing there.
TEST_F(ClassCommandDispatcherTest, VoiceIsPlayedOnTheReceiveThreadAndMarkedOnTheUiThread)
{
    frame->forum.talkTab = static_cast<int32_t>(kStudent);
    std::thread receiver([&] {
        Dispatch(0x01140300, kSpeaker, {1});
        Dispatch(0x01140300, kStudent, {1});
    });
    receiver.join();
    std::vector<std::string> calls = log.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"Media.OnVoicePacket(4,0)", "Media.OnVoicePacket(2,0)"}));
    log.Clear();
    ASSERT_TRUE(PumpUntil([&] { return log.HasPrefix("Forum.MarkTalkSpeaking(2)"); }));
    EXPECT_EQ(log.Threads().front(), std::this_thread::get_id());
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"Forum.MarkTalkSpeaking(2)"}));
}

TEST_F(ClassCommandDispatcherTest, PostedWorkIsDroppedOnceClosing)
{
    std::thread receiver([&] { Dispatch(0x01140000, kStudent, {'a'}); });
    receiver.join();
    env->m_closing = 1;
    // Posted events of one thread are delivered in posting order: this one shows the first is done.
    std::atomic<bool> flushed{false};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return flushed.load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Effects().empty()) << Joined(Effects());
}

TEST_F(ClassCommandDispatcherTest, PostedWorkIsDroppedWithTheDispatcher)
{
    std::thread receiver([&] { Dispatch(0x01140000, kStudent, {'a'}); });
    receiver.join();
    dispatcher.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Effects().empty()) << Joined(Effects());
}

// ---- forged packets: the network window and the dispatcher together ----

// The network object in front of the dispatcher: what reaches a client on each path, from each
// sender, and what of it is obeyed.
class ForgedCommandTest : public ClassCommandDispatcherTest
{
public:
    void SetUp() override
    {
        ClassCommandDispatcherTest::SetUp();
        linkEnv = std::make_unique<LinkEnv>(*env);
        link.SetEnv(linkEnv.get());
        link.SetSessionHandler(&session);
        ASSERT_TRUE(link.Create());
        frameAdapter = std::make_unique<FrameAdapter>(*this);
        link.RegisterFrame(frameAdapter.get(), nullptr);
    }
    void TearDown() override
    {
        link.UnregisterFrame();
        Drain();
        ClassCommandDispatcherTest::TearDown();
    }

    // One packet as the socket layer hands it to the callback, on a thread of its own.
    void Deliver(const std::vector<uint8_t>& bytes, CNetSocket* socket, uint32_t address = 0, uint16_t port = 0)
    {
        std::thread io([&] {
            const net::PacketSourceScope source(address, port);
            link.OnNetReceive(bytes.data(), static_cast<int32_t>(bytes.size()), socket);
        });
        io.join();
        Drain();
    }
    static void Drain()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    class LinkEnv : public INetLinkEnv
    {
    public:
        explicit LinkEnv(CClientEnv& env) : m_env(env) {}
        uint32_t OwnUserId() const override { return m_env.m_self.id; }
        bool IsClosing() const override { return m_env.m_closing.load() != 0; }
        bool RelayMultiData() const override { return false; }
        uint16_t MulticastPort() const override { return 5050; }
        uint32_t PollingLinkMs() const override { return 3600000; }
        std::shared_ptr<const CUserList::Roster> Roster() const override { return m_env.m_userList.Snapshot(); }
        uint32_t ServerAddress() const override { return AddressOf(250); }
        bool IsServerDatagramSource(uint32_t address, uint16_t port) const override
        {
            return address == AddressOf(250) && port == PortOf(250);
        }

    private:
        CClientEnv& m_env;
    };
    // The frame as the network window calls it: the fixture's dispatcher.
    class FrameAdapter : public INetFrame
    {
    public:
        explicit FrameAdapter(ClassCommandDispatcherTest& t) : m_test(t) {}
        void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
        {
            m_test.dispatcher->OnClassCommand(wParam, info);
        }
        void PostNetEvent(WPARAM, LPARAM) override {}

    private:
        ClassCommandDispatcherTest& m_test;
    };
    class SessionLog : public INetSessionHandler
    {
    public:
        explicit SessionLog(CallLog& log) : m_log(log) {}
        void OnSessionCommand(CNetLinkWnd&, CommandWord word, const uint8_t*, uint32_t, CNetSocket*) override
        {
            m_log.Add("Session(" + HexWord(word.value) + ")");
        }
        void OnKeepAliveTimer(CNetLinkWnd&) override {}

    private:
        CallLog& m_log;
    };

    std::unique_ptr<LinkEnv> linkEnv;
    SessionLog session{log};
    CNetLinkWnd link;
    std::unique_ptr<FrameAdapter> frameAdapter;
};

enum class Path { Session, Udp, Listener, Multicast };

struct ForgedCase
{
    using Setup = std::function<void(ForgedCommandTest&)>;

    ForgedCase(const char* n, Path p, uint32_t from, std::vector<uint8_t> bytes, std::vector<std::string> e,
               std::vector<std::string> a, uint32_t role = UserRoleStudent, Setup set = nullptr)
        : name(n), path(p), from(from), packet(std::move(bytes)), expect(std::move(e)), absent(std::move(a)),
          ownRole(role), setup(std::move(set))
    {
    }

    const char* name;
    Path path;
    uint32_t from; // the member whose machine the datagram or link comes from
    std::vector<uint8_t> packet;
    std::vector<std::string> expect;
    std::vector<std::string> absent;
    uint32_t ownRole;
    Setup setup;
};

void PrintTo(const ForgedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForgedTable : public ForgedCommandTest, public ::testing::WithParamInterface<ForgedCase>
{
};

TEST_P(ForgedTable, OnlyTheLegitimateIsObeyed)
{
    const ForgedCase& c = GetParam();
    env->m_self.role = c.ownRole;
    SetRoster(env->OwnFlags());
    if (c.setup)
        c.setup(*this);
    CListenSocket* listener = &link.m_listenSocket;
    FakeAcceptedLink accepted(listener, AddressOf(c.from));
    switch (c.path) {
    case Path::Session:
        Deliver(c.packet, &link.m_sessionLink);
        break;
    case Path::Udp:
        Deliver(c.packet, &link.m_udpCast, AddressOf(c.from), PortOf(c.from));
        break;
    case Path::Listener:
        Deliver(c.packet, &accepted);
        break;
    case Path::Multicast:
        Deliver(c.packet, &link.m_classMulticast, AddressOf(c.from), 5050);
        break;
    }
    ExpectEffects(Effects(), c.expect, c.absent);
}

std::vector<uint8_t> Packet(uint32_t routing, uint32_t inner, uint32_t sender, const std::vector<uint8_t>& payload)
{
    ByteWriter w;
    if (routing == 0) {
        ShortCommandHeader{CommandWord(inner), sender}.Write(w);
    } else {
        const uint32_t target = routing == kRouteToUser ? kSelf : kGroupWholeClass;
        w.U32(routing).U32(target).U32(sender).U32(inner).U32(sender);
    }
    w.Bytes(payload);
    return w.Take();
}
std::vector<uint8_t> ToMe(uint32_t inner, uint32_t sender, const std::vector<uint8_t>& payload = {})
{
    return Packet(kRouteToUser, inner, sender, payload);
}
std::vector<uint8_t> ToClass(uint32_t inner, uint32_t sender, const std::vector<uint8_t>& payload = {})
{
    return Packet(kRouteToGroup, inner, sender, payload);
}
std::vector<uint8_t> Straight(uint32_t inner, uint32_t sender, const std::vector<uint8_t>& payload = {})
{
    return Packet(0, inner, sender, payload);
}
std::vector<uint8_t> Word(uint32_t word)
{
    ByteWriter w;
    w.U32(word);
    return w.Take();
}

const std::vector<uint8_t> kTouch = RemoteRun("/usr/bin/touch", "/tmp/forged", "", 0);

void Tutored(ForgedCommandTest& t)
{
    t.frame->windows.insert(FrameDialog::CastScreen);
    t.frame->cast.targets = {kTeacher};
    t.frame->cast.controller = kTeacher;
    t.env->m_tutorPartner = static_cast<int32_t>(kSelf);
    ExchangePeers().Open(Exchange::RemoteControl, kTeacher);
}

// Net movie records: an operation and a u32, or a data piece of one byte at position 0.
std::vector<uint8_t> MovieOp(uint8_t op)
{
    return {op, 0x10, 0, 0, 0};
}
const std::vector<uint8_t> kMoviePiece = {6, 0, 0, 0, 0, 1, 0, 0, 0, 0xAB};
constexpr uint32_t kServer = 250; // where the server's datagrams come from

// The member's record says it receives by multicast.
ForgedCase::Setup OnMulticast(uint32_t id)
{
    return [id](ForgedCommandTest& t) { t.env->m_userList.UpdateUser(id, [](UserRecord& u) { u.protocol = 2; }); };
}

// clang-format off
const ForgedCase kForged[] = {
    // Remote command: run a program.
    {"RunByUdpAsCastComputer", Path::Udp, kStudent, ToMe(0x01341900, kCastComputerId, kTouch), {}, {"Runner"}},
    {"RunByUdpFromTheTeachersMachine", Path::Udp, kTeacher, ToMe(0x01341900, kTeacher, kTouch), {}, {"Runner"}},
    {"RunByListenerAsCastComputer", Path::Listener, kTeacher, ToMe(0x01341900, kCastComputerId, kTouch), {}, {"Runner"}},
    {"RunByMulticast", Path::Multicast, kTeacher, ToClass(0x01341900, kTeacher, kTouch), {}, {"Runner"}},
    {"RunFromAStudent", Path::Session, 0, ToMe(0x01341900, kStudent, kTouch), {}, {"Runner"}},
    {"RunFromTheTeacher", Path::Session, 0, ToMe(0x01341900, kTeacher, kTouch), {"Runner.Run(/usr/bin/touch|/tmp/forged||0)"}, {}},
    {"RunFromTheCastComputerAsTheServerDeliversIt", Path::Session, 0, ToMe(0x01341900, kCastComputerId, kTouch),
     {"Runner.Run(/usr/bin/touch|/tmp/forged||0)"}, {}},
    // Session notices: the link-lost word only on the session link.
    {"LinkLostByUdp", Path::Udp, kTeacher, Word(0x01211300), {}, {"Session"}},
    {"LinkLostByListener", Path::Listener, kTeacher, Word(0x01211300), {}, {"Session"}},
    {"LinkLostRoutedByUdp", Path::Udp, kTeacher, ToMe(0x01211300, kTeacher), {}, {"Session"}},
    {"LinkLostOnTheSessionLink", Path::Session, 0, Word(0x01211300), {"Session(0x1211300)"}, {}},
    // Kick-out.
    {"KickOutByUdpAsCastComputer", Path::Udp, kStudent, ToMe(0x01341700, kCastComputerId, U32Payload(60)), {}, {"Control", "Send"}},
    {"KickOutFromAStudent", Path::Session, 0, ToMe(0x01341700, kStudent, U32Payload(60)), {}, {"Control", "Send"}},
    {"KickOutFromTheTeacher", Path::Session, 0, ToMe(0x01341700, kTeacher, U32Payload(60)), {"Control.OnKickedOut(60)"}, {}},
    // Computer command and remote settings.
    {"LockByUdp", Path::Udp, kTeacher, ToMe(0x01341b00, kTeacher, {0, 1}), {}, {"Classroom"}},
    {"LockFromAStudent", Path::Session, 0, ToMe(0x01341b00, kStudent, {0, 1}), {}, {"Classroom"}},
    {"LockFromTheAssistant", Path::Session, 0, ToMe(0x01341b00, kAssistant, {0, 1}), {"Classroom.OnComputerCommand(3,0001)"}, {}},
    {"RemoteSettingsByUdpAsCastComputer", Path::Udp, kStudent, ToMe(0x01342300, kCastComputerId, {1}), {}, {"Record"}},
    // A student's program share and screen view on the teacher's client.
    {"ShareFromAStudentOnTheTeacher", Path::Session, 0, ToMe(0x01341601, kStudent), {}, {"Screen", "SysMsg"}, UserRoleTeacher},
    {"ShareFromTheTeacher", Path::Session, 0, ToMe(0x01341601, kTeacher), {"Screen.StartRemoteControl(1)", "SysMsg(6,100,1)"}, {}},
    {"ScreenViewFromAStudentOnTheTeacher", Path::Session, 0, ToMe(0x01340a01, kStudent), {}, {"SetWorkMode"}, UserRoleTeacher},
    {"ScreenViewFromTheAssistantHoldingTheScreenPower", Path::Session, 0, ToClass(0x01340a01, kAssistant),
     {"SetWorkMode(0x1000a)"}, {}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = AssistantPowerScreen; }},
    {"ScreenViewFromTheAssistantWithoutTheScreenPower", Path::Session, 0, ToClass(0x01340a01, kAssistant), {},
     {"SetWorkMode"}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = AssistantPowerCourse; }},
    // The assistant on the teacher's own machine, as the server stamps it: nothing that controls the
    // machine, ends its session, casts or takes its screen or input, whatever powers it holds; the page
    // it runs only while it holds the course power.
    {"RunFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01341900, kAssistant, kTouch), {}, {"Runner"},
     UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = 0x1F; }},
    {"RunFromTheCastComputerOnTheTeacher", Path::Session, 0, ToMe(0x01341900, kCastComputerId, kTouch), {}, {"Runner"},
     UserRoleTeacher},
    {"TutorRequestFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01341a01, kAssistant, {1}), {},
     {"Cast", "Send", "Hook"}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = 0x1F; }},
    {"KickOutFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01341700, kAssistant, U32Payload(525600)), {},
     {"Control", "Send"}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = 0x1F; }},
    {"ShareFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01341601, kAssistant), {}, {"Screen", "SysMsg"},
     UserRoleTeacher},
    {"LockFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01341b00, kAssistant, {0, 1}), {}, {"Classroom"},
     UserRoleTeacher},
    {"AuditionVolumeControlFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01342102, kAssistant), {},
     {"Audition"}, UserRoleTeacher, [](auto& t) { t.frame->windows.insert(FrameDialog::Audition); }},
    {"SpeakerUnsetFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01242600, kAssistant), {}, {"Control"},
     UserRoleTeacher},
    {"ScreenCastRightWithdrawnByTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01242200, kAssistant), {},
     {"Control"}, UserRoleTeacher},
    {"PageFromTheAssistantWithoutTheCoursePowerOnTheTeacher", Path::Session, 0, ToClass(0x01240600, kAssistant, {4}), {},
     {"Explorer", "SetWorkMode"}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = AssistantPowerScreen; }},
    {"PageFromTheAssistantHoldingTheCoursePowerOnTheTeacher", Path::Session, 0, ToClass(0x01240600, kAssistant, {4}),
     {"Explorer.FollowRemotePage(04)"}, {}, UserRoleTeacher, [](auto& t) { t.env->m_assistantPowers = AssistantPowerCourse; }},
    {"AskPowerFromTheAssistantOnTheTeacher", Path::Session, 0, ToMe(0x01242000, kAssistant, U32Payload(4)),
     {"Control.OnAssistantPowerRequest(4)"}, {}, UserRoleTeacher},
    // The assistant on a student: it has the teacher's control of students.
    {"RunFromTheAssistantOnAStudent", Path::Session, 0, ToMe(0x01341900, kAssistant, kTouch),
     {"Runner.Run(/usr/bin/touch|/tmp/forged||0)"}, {}},
    {"KickOutFromTheAssistantOnAStudent", Path::Session, 0, ToMe(0x01341700, kAssistant, U32Payload(20)),
     {"Control.OnKickedOut(20)"}, {}},
    {"PowersWordFromTheAssistantOnAStudent", Path::Session, 0, ToMe(0x01241f00, kAssistant, U32Payload(0x1F)), {},
     {"Control"}},
    {"RunFromTheAssistantByUdp", Path::Udp, kAssistant, ToMe(0x01341900, kAssistant, kTouch), {}, {"Runner"}},
    // Work modes while master control is on.
    {"WhiteboardModeFromAStudentInMasterMode", Path::Session, 0, ToClass(0x01241101, kStudent), {}, {"SetWorkMode"},
     UserRoleStudent, [](auto& t) { t.env->m_masterMode = 1; t.frame->visible = {WorkDisplay::Screen}; }},
    {"WhiteboardModeFromTheSpeakerInMasterMode", Path::Session, 0, ToClass(0x01241101, kSpeaker), {"SetWorkMode(0x10011)"}, {},
     UserRoleStudent, [](auto& t) { t.env->m_masterMode = 1; }},
    {"MasterModeByUdp", Path::Udp, kTeacher, Straight(0x01241400, kTeacher), {}, {"Control"}},
    {"MasterModeByMulticast", Path::Multicast, kStudent, ToClass(0x01241400, kTeacher), {}, {"Control"}},
    {"MasterModeFromTheTeacher", Path::Session, 0, ToClass(0x01241401, kTeacher), {"Control.ApplyMasterMode"}, {}},
    {"AllowSpeakingByUdp", Path::Udp, kTeacher, Straight(0x01240d01, kTeacher), {}, {"OwnTalk", "SysMsg"}},
    // Net movie: play, pause, stop and seek only on the session link, whoever the group or a
    // datagram names; the movie's pieces also by the group and the server's datagrams.
    {"MovieSeekFromTheTeacher", Path::Session, 0, ToClass(0x01341300, kTeacher, MovieOp(4)),
     {"NetMovie.OnNetMovieCommand(0410000000)"}, {}},
    {"MovieStopInTheDataWordFromTheAssistant", Path::Session, 0, ToClass(0x01141300, kAssistant, MovieOp(3)),
     {"NetMovie.OnNetMovieCommand(0310000000)"}, {}},
    {"MovieSeekFromAStudent", Path::Session, 0, ToClass(0x01341300, kStudent, MovieOp(4)), {}, {"NetMovie"}},
    {"MovieSeekRelayedByAStudent", Path::Multicast, kStudent, ToClass(0x01141300, kTeacher, MovieOp(4)), {}, {"NetMovie"}},
    {"MovieStopRelayedByAStudent", Path::Multicast, kStudent, ToClass(0x01141300, kTeacher, MovieOp(3)), {}, {"NetMovie"}},
    {"MoviePlayRelayedByTheAssistant", Path::Multicast, kAssistant, ToClass(0x01141300, kTeacher, MovieOp(1)), {}, {"NetMovie"}},
    {"MoviePauseFromTheTeachersMachineOnTheGroup", Path::Multicast, kTeacher, ToClass(0x01141300, kTeacher, MovieOp(2)), {},
     {"NetMovie"}},
    {"MovieControlWordOnTheGroup", Path::Multicast, kStudent, ToClass(0x01341300, kTeacher, MovieOp(4)), {}, {"NetMovie"}},
    {"MovieSeekByTheServersDatagram", Path::Udp, kServer, ToClass(0x01141300, kTeacher, MovieOp(4)), {}, {"NetMovie"}},
    {"MoviePieceRelayedByAStudent", Path::Multicast, kStudent, ToClass(0x01141300, kTeacher, kMoviePiece),
     {"NetMovie.OnNetMovieCommand(060000000001000000ab)"}, {}},
    {"MoviePieceByTheServersDatagram", Path::Udp, kServer, ToClass(0x01141300, kTeacher, kMoviePiece),
     {"NetMovie.OnNetMovieCommand(060000000001000000ab)"}, {}},
    {"MoviePieceFromTheTeacher", Path::Session, 0, ToClass(0x01141300, kTeacher, kMoviePiece),
     {"NetMovie.OnNetMovieCommand(060000000001000000ab)"}, {}},
    {"MoviePieceRelayedInAStudentsName", Path::Multicast, kStudent, ToClass(0x01141300, kStudent, kMoviePiece), {},
     {"NetMovie"}},
    // Screen frames straight from a peer: only from where the roster has their sender.
    {"ScreenFrameForgedFromAStudentsMachine", Path::Udp, kStudent, Straight(0x01040500, kTeacher, {3}), {}, {"Screen", "SetWorkMode"}},
    {"ScreenFrameFromTheTeachersMachine", Path::Udp, kTeacher, Straight(0x01040500, kTeacher, {3}), {"Screen.OnScreenFrame(03)"}, {}},
    {"ScreenFrameOfAStudentOnItsOwnMachine", Path::Udp, kStudent, Straight(0x01040500, kStudent, {3}), {}, {"Screen"}},
    {"ScreenFrameRelayedByAStudent", Path::Multicast, kStudent, ToClass(0x01040500, kTeacher, {3}), {"Screen.OnScreenFrame(03)"}, {}},
    {"ChatRelayedByAStudent", Path::Multicast, kStudent, ToClass(0x01140000, kTeacher, {'h', 0}), {"Forum.OnChatText(0,1,h)"}, {}},
    // A student that receives by multicast relays nothing: in another's name it is not heard.
    {"ScreenFrameRelayedByAStudentOnMulticast", Path::Multicast, kStudent, ToClass(0x01040500, kTeacher, {3}), {},
     {"Screen", "SetWorkMode"}, UserRoleStudent, OnMulticast(kStudent)},
    {"ChatRelayedByAStudentOnMulticast", Path::Multicast, kStudent, ToClass(0x01140000, kTeacher, {'h', 0}), {}, {"Forum"},
     UserRoleStudent, OnMulticast(kStudent)},
    {"ScreenFrameRelayedByTheAssistant", Path::Multicast, kAssistant, ToClass(0x01040500, kTeacher, {3}), {"Screen.OnScreenFrame(03)"}, {}},
    {"ScreenFrameRelayedFromAStranger", Path::Multicast, kStranger, ToClass(0x01040500, kTeacher, {3}), {}, {"Screen"}},
    {"ScreenFrameOfTheTutoredStudentByListener", Path::Listener, kStudent, Straight(0x01040500, kStudent, {3}),
     {"Screen.OnScreenFrame(03)"}, {}, UserRoleTeacher, [](auto& t) { t.env->m_tutorPartner = static_cast<int32_t>(kStudent); }},
    {"ScreenFrameOfAnotherStudentByListener", Path::Listener, kSpeaker, Straight(0x01040500, kSpeaker, {3}), {}, {"Screen"},
     UserRoleTeacher, [](auto& t) { t.env->m_tutorPartner = static_cast<int32_t>(kStudent); }},
    // Whiteboard.
    {"WhiteboardOfAStudentWhoseDrawingIsWithdrawn", Path::Session, 0, ToClass(0x01140100, kStudent, {1}), {}, {"Canvas"},
     UserRoleStudent, [](auto& t) { t.SetUserFlags(kStudent, UserFlagNoDrawing); }},
    {"WhiteboardOfAStudent", Path::Session, 0, ToClass(0x01140100, kStudent, {1}), {"Canvas.OnWhiteboardData(01,2)"}, {}},
    // Remote input on a tutored student.
    {"RemoteInputOfTheTutorByUdp", Path::Udp, kTeacher, ToMe(0x01341500, kTeacher, {1, 2}), {"Cast.OnRemoteInput(0102)"}, {},
     UserRoleStudent, Tutored},
    {"RemoteInputForgedFromAStudentsMachine", Path::Udp, kStudent, ToMe(0x01341500, kTeacher, {1, 2}), {}, {"Cast"},
     UserRoleStudent, Tutored},
    {"RemoteInputOfAnotherMember", Path::Udp, kAssistant, ToMe(0x01341500, kAssistant, {1, 2}), {}, {"Cast"},
     UserRoleStudent, Tutored},
    {"RemoteInputByListener", Path::Listener, kTeacher, ToMe(0x01341500, kTeacher, {1, 2}), {}, {"Cast"},
     UserRoleStudent, Tutored},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ForgedTable, ::testing::ValuesIn(kForged),
                         [](const ::testing::TestParamInfo<ForgedCase>& info) { return info.param.name; });

// ---- the bound of what waits for the UI thread: the network window and the dispatcher together ----

// The network object in front of the dispatcher on real sockets of loopback: its session link to a
// listener standing for the server, and its UDP socket, which takes the datagrams of one loopback
// port as the server's. The bound is small, so that a test fills it with little.
class ReceiveBoundTest : public ClassCommandDispatcherTest
{
public:
    static constexpr CUiBacklog::Marks kMarks{128u << 10, 192u << 10, 256u << 10};

    void SetUp() override
    {
        ClassCommandDispatcherTest::SetUp();
        ASSERT_TRUE(net::Startup());
        ASSERT_TRUE(m_server.Create(
            [](const uint8_t*, int32_t, CNetSocket*) {}, 0,
            [this](CNetSocket* link, uint32_t, uint16_t) { m_peer = dynamic_cast<CAcceptedLink*>(link); },
            "127.0.0.1"));
        m_datagramSender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = kLoopbackAddress;
        socklen_t length = sizeof local;
        ASSERT_EQ(::bind(m_datagramSender, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(::getsockname(m_datagramSender, reinterpret_cast<sockaddr*>(&local), &length), 0);
        m_linkEnv = std::make_unique<LoopbackEnv>(*env, ntohs(local.sin_port));

        link.SetEnv(m_linkEnv.get());
        link.SetSessionHandler(&m_session);
        ASSERT_TRUE(link.Create());
        m_frameAdapter = std::make_unique<ForgedCommandTest::FrameAdapter>(*this);
        link.RegisterFrame(m_frameAdapter.get(), nullptr);
        link.Backlog().SetMarks(kMarks);
        ASSERT_TRUE(link.m_sessionLink.Create(link.ReceiveCallback(), "127.0.0.1",
                                              net::HostToNet16(m_server.GetLocalPort()), net::kConnectDirect, "", 0, "",
                                              ""));
        ASSERT_TRUE(link.m_udpCast.Create(link.ReceiveCallback(), nullptr, 0, nullptr, net::kConnectDirect, "", 0, "",
                                          "", "127.0.0.1"));
        ASSERT_TRUE(WaitWithoutEvents([this] { return m_peer.load() != nullptr; }));
    }
    void TearDown() override
    {
        link.UnregisterFrame();
        link.m_udpCast.Close();
        link.m_sessionLink.Close();
        m_server.Close();
        if (m_datagramSender >= 0)
            ::close(m_datagramSender);
        ForgedCommandTest::Drain();
        net::Cleanup();
        ClassCommandDispatcherTest::TearDown();
    }

    // A chat line of the student's, and a message of its (which the network window queues itself,
    // being of mode 3), routed to this member; padding after the text's end makes it weigh more.
    static std::vector<uint8_t> ChatLine(uint32_t i, size_t padding = 0)
    {
        ByteWriter w;
        CommandHeader::ToUser(kSelf, kStudent, CommandWord(0x01140000)).Write(w);
        const std::string text = "line " + std::to_string(i);
        w.Bytes(text.data(), text.size()).U8(0).Zeros(padding);
        return w.Take();
    }
    static std::vector<uint8_t> Message(uint32_t i)
    {
        ByteWriter w;
        CommandHeader::ToUser(kSelf, kStudent, CommandWord(0x01340400)).Write(w);
        w.U32(i);
        return w.Take();
    }
    // The chat lines carried out, by number, in the order they were.
    std::vector<uint32_t> LinesShown() const
    {
        std::vector<uint32_t> out;
        const std::string prefix = "Forum.OnChatText(0," + std::to_string(kStudent) + ",line ";
        for (const std::string& c : log.Calls())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(static_cast<uint32_t>(std::stoul(c.substr(prefix.size()))));
        return out;
    }
    std::vector<std::string> MessagesShown() const
    {
        std::vector<std::string> out;
        for (const std::string& c : log.Calls())
            if (c.rfind("Message.AddReceivedMessage(", 0) == 0)
                out.push_back(c);
        return out;
    }
    // A datagram from the port the client takes for the server's.
    void SendDatagram(const std::vector<uint8_t>& packet)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kLoopbackAddress;
        to.sin_port = htons(link.m_udpCast.GetLocalPort());
        ASSERT_EQ(
            ::sendto(m_datagramSender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(packet.size()));
    }
    // Waits on the receive thread's work without running the UI thread's events, which would carry
    // out what waits.
    static bool WaitWithoutEvents(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The backlog stays as it is for a while: nothing more is taken in.
    bool BacklogSettled()
    {
        const size_t items = link.Backlog().Items();
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (link.Backlog().Items() != items)
                return false;
        }
        return true;
    }

    static inline const uint32_t kLoopbackAddress = htonl(INADDR_LOOPBACK);

    class LoopbackEnv : public ForgedCommandTest::LinkEnv
    {
    public:
        LoopbackEnv(CClientEnv& env, uint16_t serverPort) : LinkEnv(env), m_serverPort(serverPort) {}
        uint32_t ServerAddress() const override { return kLoopbackAddress; }
        bool IsServerDatagramSource(uint32_t address, uint16_t port) const override
        {
            return address == kLoopbackAddress && port == m_serverPort;
        }

    private:
        uint16_t m_serverPort;
    };

    CNetLinkWnd link;
    CListenSocket m_server;
    std::atomic<CAcceptedLink*> m_peer{nullptr};
    int m_datagramSender = -1;
    std::unique_ptr<LoopbackEnv> m_linkEnv;
    ForgedCommandTest::SessionLog m_session{log};
    std::unique_ptr<ForgedCommandTest::FrameAdapter> m_frameAdapter;
};

// A student's lines and messages on the session link, far more than the bound and than the system's
// buffers hold, while the UI thread is busy: once what waits passes the bound the link is no longer
// read and the server's sends wait, then every line and message is carried out once, in order.
TEST_F(ReceiveBoundTest, ALinkPastTheBoundStopsBeingReadAndLosesNothing)
{
    constexpr uint32_t kLines = 24000;
    const size_t lineCost = ChatLine(0, 1000).size() + CUiBacklog::kItemOverhead;
    for (uint32_t i = 0; i < kLines; ++i) {
        const std::vector<uint8_t> line = ChatLine(i, 1000);
        ASSERT_GT(m_peer.load()->Send(line.data(), static_cast<int>(line.size())), 0);
        if (i % 10 == 0) {
            const std::vector<uint8_t> message = Message(i);
            ASSERT_GT(m_peer.load()->Send(message.data(), static_cast<int>(message.size())), 0);
        }
    }
    ASSERT_TRUE(WaitWithoutEvents([this] { return link.m_sessionLink.Reading().IsPaused(); }));
    EXPECT_TRUE(BacklogSettled()) << "the link was still read";
    EXPECT_GE(link.Backlog().Bytes(), kMarks.pause);
    EXPECT_LT(link.Backlog().Bytes(), kMarks.pause + lineCost);
    EXPECT_GT(m_peer.load()->GetRemainSize(), 0) << "the server did not have to wait";

    ASSERT_TRUE(PumpUntil([this] { return frame->forum.lines >= kLines; }));
    const std::vector<uint32_t> shown = LinesShown();
    ASSERT_EQ(shown.size(), kLines);
    for (uint32_t i = 0; i < kLines; ++i)
        ASSERT_EQ(shown[i], i);
    const std::vector<std::string> messages = MessagesShown();
    ASSERT_EQ(messages.size(), kLines / 10);
    for (uint32_t i = 0; i < kLines / 10; ++i)
        ASSERT_EQ(messages[i],
                  "Message.AddReceivedMessage(" + std::to_string(kStudent) + "," + Hex(U32Payload(i * 10)) + ")");
    EXPECT_EQ(link.Backlog().Dropped(), 0u);
    EXPECT_LT(link.Backlog().PeakBytes(), kMarks.pause + lineCost);
    EXPECT_FALSE(link.m_sessionLink.Reading().IsPaused());
    EXPECT_EQ(link.Backlog().Bytes(), 0u);
}

// Datagrams past the drop mark are dropped and counted, however small each is, and never fill the
// backlog far enough to stall a link, nor keep one stalled: while they go on, a line on the session
// link comes through at once, and a burst on it that pauses the link is read again and carried out.
TEST_F(ReceiveBoundTest, ADatagramFloodDropsAndCountsAndStallsNoLink)
{
    // The log, which the receive thread writes to as well.
    static std::mutex s_logMutex;
    static std::vector<std::string> s_logged;
    s_logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::lock_guard lock(s_logMutex);
            s_logged.push_back(m.toStdString());
        });

    constexpr uint32_t kDatagrams = 3000;
    constexpr uint32_t kBatch = 50;
    for (uint32_t i = 0; i < kDatagrams; i += kBatch) {
        for (uint32_t j = i; j < i + kBatch; ++j)
            ASSERT_NO_FATAL_FAILURE(SendDatagram(ChatLine(j)));
        // Each batch is taken in or dropped before the next goes, so none is lost in the system.
        ASSERT_TRUE(WaitWithoutEvents([&] { return link.Backlog().Items() + link.Backlog().Dropped() == i + kBatch; }));
    }
    const size_t taken = link.Backlog().Items();
    EXPECT_GT(link.Backlog().Dropped(), 0u);
    EXPECT_LT(link.Backlog().Bytes(), kMarks.drop + ChatLine(kDatagrams).size() + CUiBacklog::kItemOverhead);
    // The fixed cost of each item bounds tiny ones as well.
    EXPECT_LE(taken, kMarks.drop / CUiBacklog::kItemOverhead + 1);

    constexpr uint32_t kOnTheLink = 1000000;
    const std::vector<uint8_t> onTheLink = ChatLine(kOnTheLink);
    ASSERT_GT(m_peer.load()->Send(onTheLink.data(), static_cast<int>(onTheLink.size())), 0);
    ASSERT_TRUE(WaitWithoutEvents([&] { return link.Backlog().Items() == taken + 1; }));
    EXPECT_FALSE(link.m_sessionLink.Reading().IsPaused());

    ASSERT_TRUE(PumpUntil([&] { return frame->forum.lines == taken + 1; }));
    std::vector<uint32_t> shown = LinesShown();
    // What was taken is carried out in order, the session link's line last.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(shown.back(), kOnTheLink);
    EXPECT_EQ(link.Backlog().Bytes(), 0u);
    // A log line for the run of drops, not one a datagram.
    {
        std::lock_guard lock(s_logMutex);
        const auto dropLines = std::count_if(s_logged.begin(), s_logged.end(), [](const std::string& l) {
            return l.find("dropped") != std::string::npos;
        });
        EXPECT_GE(dropLines, 1);
        EXPECT_LE(dropLines, 3);
    }
    qInstallMessageHandler(previous);

    // Datagrams without end, more than the UI thread carries out, and a burst on the link beyond
    // the pause mark meanwhile.
    log.Clear();
    frame->forum.lineCostUs = 50;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (uint32_t i = 0; flooding; ++i) {
            SendDatagram(ChatLine(i % kDatagrams));
            if (i % kBatch == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    constexpr uint32_t kBurst = 2000;
    for (uint32_t i = 0; i < kBurst; ++i) {
        const std::vector<uint8_t> line = ChatLine(kOnTheLink + i, 1000);
        ASSERT_GT(m_peer.load()->Send(line.data(), static_cast<int>(line.size())), 0);
    }
    const bool paused = WaitWithoutEvents([this] { return link.m_sessionLink.Reading().IsPaused(); });
    const bool carriedOut = PumpUntil([&] { return frame->forum.highestLine == kOnTheLink + kBurst - 1; });
    shown = LinesShown();
    flooding = false;
    flood.join();
    EXPECT_TRUE(paused);
    EXPECT_TRUE(carriedOut) << "the link stayed paused while the datagrams went on";
    std::vector<uint32_t> fromTheLink;
    for (uint32_t n : shown)
        if (n >= kOnTheLink)
            fromTheLink.push_back(n - kOnTheLink);
    ASSERT_EQ(fromTheLink.size(), kBurst);
    for (uint32_t i = 0; i < kBurst; ++i)
        ASSERT_EQ(fromTheLink[i], i);
}

// The largest bursts a class sends, from the teacher on the session link while this member's UI
// thread is busy for as long as they take to arrive, all waiting at once: a screen frame as large as
// the sender's frame buffer, whole and in its blocks; a page of 2000 shapes, drawn one by one (or
// replayed from a lesson) and opened from a drawing file as one group. A member who joins late is
// sent no board. Streams are paced and pile up only while the UI thread is held: a file
// distribution's blocks for a second at the default rate and for half a second at the fastest
// setting (which its pacing no longer paces). Each burst stays far below the drop mark, and none
// pauses the link. The figures print as goal (the drop mark), measured (what waited at once) and
// ratio.
TEST_F(ReceiveBoundTest, TheLargestLegitimateBurstsStayFarBelowTheBound)
{
    link.Backlog().SetMarks(CUiBacklog::kMarks);
    auto routed = [](uint32_t word, uint32_t sender, const std::vector<uint8_t>& payload) {
        ByteWriter w;
        CommandHeader::ToUser(kSelf, sender, CommandWord(word)).Write(w);
        w.Bytes(payload);
        return w.Take();
    };
    auto shape = [](uint32_t i) {
        ByteWriter w;
        w.U32(1).U32(kTeacher).U32(i + 1).U32(4).U32(i * 7919).U8(0).U8(2).U32(0x80FF80).U8(16).U32(2).U32(i).U32(
            i + 0x00140020);
        return w.Take();
    };
    auto fileBlocks = [](int64_t bits) {
        std::vector<std::vector<uint8_t>> blocks;
        for (int64_t i = 0; i < bits / 8 / int64_t(kFileBlockBytes + kFileBlockHeaderBytes); ++i) {
            ByteWriter w;
            w.U32(kCmdFileBlock).U32(7).U32(uint32_t(i) * kFileBlockBytes).U32(kFileBlockBytes).Zeros(kFileBlockBytes);
            blocks.push_back(w.Take());
        }
        return blocks;
    };
    struct Burst
    {
        const char* name;
        std::vector<std::vector<uint8_t>> packets;
        bool stream = false;
    };
    std::vector<Burst> bursts;
    const std::vector<uint8_t> frame(CScreenSender::kFrameBufferSize, 0x5A);
    bursts.push_back({"a screen frame, whole", {routed(0x01040500, kTeacher, frame)}});
    Burst blocks{"a screen frame, block by block", {}};
    for (int i = 0; i < CGetMotionScreen::kMaxBlocks; ++i)
        blocks.packets.push_back(
            routed(0x01040500, kTeacher,
                   std::vector<uint8_t>(CScreenSender::kFrameBufferSize / CGetMotionScreen::kMaxBlocks, uint8_t(i))));
    bursts.push_back(std::move(blocks));
    Burst page{"2000 shapes drawn or replayed", {}};
    ByteWriter group;
    for (uint32_t i = 0; i < 2000; ++i) {
        page.packets.push_back(routed(0x01140100, kTeacher, shape(i)));
        group.Bytes(shape(i));
    }
    bursts.push_back(std::move(page));
    bursts.push_back({"a drawing of 2000 shapes opened", {routed(0x01140100, kTeacher, group.Take())}});
    bursts.push_back({"a file distribution at the default rate, for a second", fileBlocks(512000), true});
    bursts.push_back(
        {"a file distribution at the fastest setting, for half a second", fileBlocks(100000 * 1024 / 2), true});

    const CUiBacklog::Marks marks = link.Backlog().GetMarks();
    for (const Burst& burst : bursts) {
        size_t bytes = 0;
        for (const std::vector<uint8_t>& packet : burst.packets) {
            ASSERT_GT(m_peer.load()->Send(packet.data(), static_cast<int>(packet.size())), 0);
            bytes += packet.size();
        }
        ASSERT_TRUE(WaitWithoutEvents([&] { return link.Backlog().Items() == burst.packets.size(); })) << burst.name;
        const size_t held = link.Backlog().Bytes();
        std::printf("%s: %zu packets, %zu kB; goal: below the drop mark, %zu kB; waiting at once %zu kB; "
                    "ratio %.3f\n",
                    burst.name, burst.packets.size(), bytes >> 10, marks.drop >> 10, held >> 10,
                    double(held) / double(marks.drop));
        if (!burst.stream) {
            EXPECT_LT(held, marks.drop / 2) << burst.name;
        }
        EXPECT_FALSE(link.m_sessionLink.Reading().IsPaused()) << burst.name;
        ASSERT_TRUE(PumpUntil([this] { return link.Backlog().Items() == 0; })) << burst.name;
        log.Clear();
    }
    EXPECT_EQ(link.Backlog().Dropped(), 0u);
}

// Once the main window closes, what waits in both queues goes at once, none of it carried out, and
// the link paused meanwhile is read again (and what comes is dropped), so nothing holds the close.
TEST_F(ReceiveBoundTest, ClosingDropsWhatWaitsAtOnceAndFreesThePausedLink)
{
    for (uint32_t i = 0; i < 4000; ++i) {
        for (const std::vector<uint8_t>& packet : {ChatLine(i, 1000), Message(i)})
            ASSERT_GT(m_peer.load()->Send(packet.data(), static_cast<int>(packet.size())), 0);
    }
    ASSERT_TRUE(WaitWithoutEvents([this] { return link.m_sessionLink.Reading().IsPaused(); }));
    ASSERT_GT(link.Backlog().Items(), 0u);
    env->m_closing.store(1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(link.Backlog().Bytes(), 0u);
    EXPECT_FALSE(link.m_sessionLink.Reading().IsPaused());
    ASSERT_TRUE(WaitWithoutEvents([this] { return m_peer.load()->GetRemainSize() == 0; }));
    ForgedCommandTest::Drain();
    EXPECT_TRUE(LinesShown().empty());
    EXPECT_TRUE(MessagesShown().empty());
    EXPECT_EQ(link.Backlog().Bytes(), 0u);
}

} // namespace
