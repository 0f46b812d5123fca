#pragma once

// Fakes of the main frame and the network requests for the session events: every call is written to
// one log as a short line ("chat.add 5"), the state the handler reads back is plain fields.

#include "core/services/NullServices.h"
#include "core/session/SessionEventHandler.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/core/ScreenFakes.h"
#include "tests/core/VideoFakes.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using CallLog = std::vector<std::string>;

inline std::string Hex(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

// True when every line of expected appears in log, in this order (other lines may come between).
inline bool InOrder(const CallLog& log, const std::vector<std::string>& expected)
{
    auto at = log.begin();
    for (const std::string& line : expected) {
        at = std::find(at, log.end(), line);
        if (at == log.end())
            return false;
        ++at;
    }
    return true;
}

inline bool Has(const CallLog& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

inline int Count(const CallLog& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

class FakeCapture : public IVideoCaptureWnd
{
public:
    explicit FakeCapture(CallLog& log) : m_log(log) {}
    bool OpenCapture() override
    {
        m_log.push_back("capture.open");
        open = canOpen;
        return open;
    }
    void CloseCapture() override
    {
        m_log.push_back("capture.close");
        open = false;
    }
    bool IsCaptureOpen() const override { return open; }
    int StartCast(const std::vector<uint32_t>&, int) override { return 0; }
    void SetViewerAddress(uint32_t, uint16_t) override {}
    int StartCastToUser(uint32_t) override { return 0; }
    void AddViewer(uint32_t id) override { m_log.push_back("capture.addViewer " + std::to_string(id)); }
    void RemoveViewer(int32_t id) override { m_log.push_back("capture.removeViewer " + std::to_string(id)); }
    void StopCast() override
    {
        m_log.push_back("capture.stopCast");
        casting = false;
    }
    bool IsCastRunning() const override { return casting; }
    bool IsCasting() const override { return casting; }
    bool IsSending() const override { return casting; }
    bool IsViewer(uint32_t) const override { return false; }
    void TogglePause() override {}
    bool IsPaused() const override { return false; }

    bool canOpen = false;
    bool open = false;
    bool casting = false;

private:
    CallLog& m_log;
};

class FakeTalk : public ITalkWnd
{
public:
    explicit FakeTalk(CallLog& log) : m_log(log) {}
    void StartTalk(const std::vector<uint32_t>&, int) override { talking = true; }
    void StartPeerTalk(uint32_t) override { talking = true; }
    void StopTalk() override
    {
        m_log.push_back("talk.stop");
        talking = false;
    }
    void AddListener(uint32_t id) override { m_log.push_back("talk.addListener " + std::to_string(id)); }
    bool IsTalking() const override { return talking; }
    void SetTalking() override {}
    void ClearTalking() override {}
    void SetLevel(int16_t) override {}

    bool talking = false;

private:
    CallLog& m_log;
};

class FakeAVView : public IAVView
{
public:
    explicit FakeAVView(CallLog& log) : capture(log), ownTalk(log), listenTalk(log) {}
    QWidget* Widget() override { return nullptr; }
    IVideoCaptureWnd& CaptureWnd() override { return capture; }
    ITalkWnd& OwnTalkWnd() override { return ownTalk; }
    ITalkWnd& ListenTalkWnd() override { return listenTalk; }

    FakeCapture capture;
    FakeTalk ownTalk;
    FakeTalk listenTalk;
};

class FakeVideoBar : public CStubRVideoBar
{
public:
    FakeVideoBar(CallLog& log, int index) : m_log(log), m_index(index) {}
    uint32_t GetUserId() const override { return userId; }
    bool IsPlaying() const override { return playing; }
    void StopWatch() override
    {
        if (playing)
            m_log.push_back("bar" + std::to_string(m_index) + ".stop");
        playing = false;
    }

    uint32_t userId = 0;
    bool playing = false;

private:
    CallLog& m_log;
    int m_index;
};

class FakeForum : public IForumView
{
public:
    explicit FakeForum(CallLog& log) : m_log(log) {}
    QWidget* Widget() override { return nullptr; }
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t) const override { return false; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}
    // "sys CODE ID [FLAG]": the id and the byte after it (when the block has one).
    void AddSystemMessage(int code, const void* block, size_t len) override
    {
        const auto* b = static_cast<const uint8_t*>(block);
        std::string line = "sys " + std::to_string(code);
        if (len >= 4)
            line += " " + std::to_string(LoadU32(b));
        if (code == 9 && len >= 8)
            line += " " + std::to_string(LoadU32(b + 4));
        else if (code != 0 && code != 1 && code != 11 && len >= 5)
            line += " " + std::to_string(b[4]);
        if (code == 11 && len > 4)
            text = reinterpret_cast<const char*>(b + 4);
        m_log.push_back(line);
    }
    void OpenUserTab(uint32_t id, int open, int announce) override
    {
        m_log.push_back("forum.tab " + std::to_string(id) + " " + std::to_string(open) + " " +
                        std::to_string(announce));
    }

    std::string text; // of the last system message 11

private:
    CallLog& m_log;
};

class FakeChat : public IDlgChat
{
public:
    explicit FakeChat(CallLog& log) : m_log(log) {}
    void FillMemberList() override { m_log.push_back("chat.fill"); }
    void AddMember(const UserRecord& u) override { m_log.push_back("chat.add " + std::to_string(int32_t(u.id))); }
    void RemoveMember(const UserRecord& u) override { m_log.push_back("chat.remove " + std::to_string(int32_t(u.id))); }
    void Reset() override { m_log.push_back("chat.reset"); }

private:
    CallLog& m_log;
};

class FakeCastScreen : public CTestDlgCastScreen
{
public:
    explicit FakeCastScreen(CallLog& log) : m_log(log) {}
    bool IsRunning() const override { return running; }
    std::vector<uint32_t> Targets() const override { return targets; }
    void AddViewer(uint32_t id) override { m_log.push_back("cast.addViewer " + std::to_string(id)); }

    bool running = false;
    std::vector<uint32_t> targets;

private:
    CallLog& m_log;
};

class FakeDialog : public IClassroomDialog
{
public:
    FakeDialog(CallLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool HasWindow() const override { return window; }
    void Hide() override { m_log.push_back(m_name + ".hide"); }
    void DestroyWindow() override
    {
        m_log.push_back(m_name + ".destroy");
        window = false;
    }

    bool window = false;

private:
    CallLog& m_log;
    std::string m_name;
};

class FakeCanvas : public CFakeDrawCanvasWnd
{
public:
    explicit FakeCanvas(CallLog& log) : m_log(log) {}
    void Redraw() override { m_log.push_back("canvas.redraw"); }
    void SetDrawAllowed(int allowed) override { m_log.push_back("canvas.draw " + std::to_string(allowed)); }

private:
    CallLog& m_log;
};

class FakeExplorer : public CFakeVExplorer
{
public:
    explicit FakeExplorer(CallLog& log) : m_log(log) {}
    void NavigateFile(const std::string& path, const std::string&) override { m_log.push_back("explorer.go " + path); }
    void SendCurrentPageTo(uint32_t id) override { m_log.push_back("explorer.page " + std::to_string(id)); }
    void StopMovie() override { m_log.push_back("explorer.stopMovie"); }

private:
    CallLog& m_log;
};

class FakeScreen : public CTestScreenWnd
{
public:
    explicit FakeScreen(CallLog& log) : m_log(log) {}
    void StopRemoteControl() override { m_log.push_back("screen.stopControl"); }

private:
    CallLog& m_log;
};

class FakeWorkArea : public ILumivarentaView
{
public:
    explicit FakeWorkArea(CallLog& log) : canvas(log), explorer(log), screen(log) {}
    QWidget* Widget() override { return nullptr; }
    void ApplySettings() override {}
    IDrawCanvasWnd* Canvas() override { return &canvas; }
    IVExplorer* Explorer() override { return &explorer; }
    IScreenWnd* ScreenWnd() override { return &screen; }
    void ShowPageView(bool) override {}
    void ShowPageTabs(bool) override {}
    void ShowScreenView(bool) override {}

    FakeCanvas canvas;
    FakeExplorer explorer;
    FakeScreen screen;
};

class FakeSessionFrame : public ISessionEventFrame
{
public:
    FakeSessionFrame()
        : forum(log), chat(log), av(log), castScreen(log), lockScreen(log, "lock"), sendFile(log, "sendFile"),
          workArea(log)
    {
        for (int i = 0; i < 8; ++i)
            bars[i] = std::make_unique<FakeVideoBar>(log, i);
    }

    QWidget* FrameWidget() override { return widget.get(); }
    void FillUsers() override { log.push_back("list.fill"); }
    void AddOrUpdateUser(const UserRecord& u) override { log.push_back("list.add " + std::to_string(int32_t(u.id))); }
    void RemoveUser(uint32_t id) override { log.push_back("list.remove " + std::to_string(int32_t(id))); }
    void RemoveAllUsers() override { log.push_back("list.removeAll"); }
    void RefreshUsers(const std::vector<uint32_t>& ids) override
    {
        std::string line = "list.refresh";
        for (uint32_t id : ids)
            line += " " + std::to_string(id);
        log.push_back(line);
    }
    void SetSeatButtonCheck(uint32_t cmd, bool on) override
    {
        log.push_back("seat.check " + std::to_string(cmd) + " " + (on ? "1" : "0"));
    }
    void SetSeatButtonEnabled(uint32_t cmd, bool on) override
    {
        log.push_back("seat.enable " + std::to_string(cmd) + " " + (on ? "1" : "0"));
    }
    void SetToolBarButtonState(uint32_t cmd, int state) override
    {
        log.push_back("tool.state " + std::to_string(cmd) + " " + std::to_string(state));
    }
    void CountHandUp(bool raised) override
    {
        log.push_back(std::string("status.hand ") + (raised ? "1" : "0"));
        handUps = raised ? handUps + 1 : std::max(0, handUps - 1);
    }
    int HandUpCount() const override { return handUps; }
    bool IsStatusPanelVisible() const override { return statusVisible; }
    void ShowStatusPanel(bool show) override
    {
        log.push_back(std::string("status.show ") + (show ? "1" : "0"));
        statusVisible = show;
    }
    void ApplyMasterMode() override { log.push_back("applyMaster"); }
    void ApplyFreeSpeakMode() override { log.push_back("applyFreeSpeak"); }
    bool BoardForAll() const override { return boardForAll; }
    bool RecordForAll() const override { return recordForAll; }
    void SendAssistantPowers(uint32_t id) override { log.push_back("powers " + std::to_string(id)); }
    IForumView* ForumView() override { return &forum; }
    IDlgChat* DlgChat() override { return &chat; }
    IAVView* AVView() override { return &av; }
    IRVideoBar* VideoBar(int index) override { return index >= 0 && index < 8 ? bars[index].get() : nullptr; }
    ILumivarentaView* WorkAreaView() override { return &workArea; }
    bool IsWhiteboardVisible() const override { return whiteboardVisible; }
    IDlgCastScreen* CastScreen() override { return &castScreen; }
    bool HasCastScreenWindow() const override { return castWindow; }
    void DestroyCastScreenWindow() override
    {
        log.push_back("cast.destroy");
        castWindow = false;
        castScreen.running = false;
    }
    IClassroomDialog* Dialog(ClassroomDialog which) override
    {
        if (which == ClassroomDialog::LockScreen)
            return &lockScreen;
        if (which == ClassroomDialog::SendFile)
            return &sendFile;
        return nullptr;
    }
    int32_t AuditionHost() const override { return auditionHost; }
    void EndAudition() override
    {
        log.push_back("audition.end");
        auditionHost = -1;
    }
    void StopInputHook() override { log.push_back("hook.stop"); }
    void ReleaseCursorClip() override { log.push_back("clip.release"); }
    void RepaintBottomPane() override { log.push_back("bottom.repaint"); }
    void RepaintWorkArea() override { log.push_back("workArea.repaint"); }
    void StartBanner() override { log.push_back("banner"); }
    void PostReconnect() override { log.push_back("reconnect"); }
    void ShowConnectionState(bool online) override { log.push_back(online ? "online" : "offline"); }

    CallLog log;
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    FakeForum forum;
    FakeChat chat;
    FakeAVView av;
    std::array<std::unique_ptr<FakeVideoBar>, 8> bars;
    FakeCastScreen castScreen;
    bool castWindow = false;
    FakeDialog lockScreen;
    FakeDialog sendFile;
    FakeWorkArea workArea;
    int handUps = 0;
    bool statusVisible = false;
    bool boardForAll = true;
    bool recordForAll = true;
    bool whiteboardVisible = false;
    int32_t auditionHost = -1;
};

// Writes the requests to the same log: "flag ID MASK SET", "send ID WORD", "enter ID", "bandwidth K".
class FakeSessionNet : public ISessionEventNet
{
public:
    explicit FakeSessionNet(CallLog& log) : m_log(log) {}
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override
    {
        m_log.push_back("flag " + std::to_string(id) + " " + Hex(mask) + " " + std::to_string(set));
    }
    void SendToUser(uint32_t id, uint32_t word) override
    {
        m_log.push_back("send " + std::to_string(id) + " " + Hex(word));
    }
    void EnterClassroom(uint32_t id) override { m_log.push_back("enter " + std::to_string(id)); }
    void SetBandWidth(int32_t kbps) override { m_log.push_back("bandwidth " + std::to_string(kbps)); }
    bool ConnectCastComputer(uint32_t, uint16_t port) override
    {
        m_log.push_back("castConnect " + std::to_string(port));
        return connectResult;
    }

    bool connectResult = true;

private:
    CallLog& m_log;
};

// Classroom services that write the frame-side operations to the log.
class FakeClassroomServices : public CNullClassroomServices
{
public:
    explicit FakeClassroomServices(CallLog& log) : m_log(log) {}
    void OnComputerCommand(uint32_t sender, const uint8_t* data, size_t len) override
    {
        m_log.push_back("computer " + std::to_string(sender) + " " + (len ? std::to_string(data[0]) : "-"));
    }
    void HookLock(int lock, int) override { m_log.push_back("hookLock " + std::to_string(lock)); }
    void SendRemoteTutorStop() override { m_log.push_back("tutorStop"); }
    void ResetReceiveDialogs() override { m_log.push_back("receiveDialogs.reset"); }

private:
    CallLog& m_log;
};

class FakeMediaServices : public CNullMediaServices
{
public:
    explicit FakeMediaServices(CallLog& log) : m_log(log) {}
    void RemoveMonitoredId(uint32_t id) override { m_log.push_back("unmonitor " + std::to_string(id)); }

private:
    CallLog& m_log;
};

class FakeBoardServices : public CNullBoardServices
{
public:
    explicit FakeBoardServices(CallLog& log) : m_log(log) {}
    void OnRecordCourse() override { m_log.push_back("recordStop"); }

private:
    CallLog& m_log;
};
