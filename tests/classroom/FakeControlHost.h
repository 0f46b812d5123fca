#pragma once

// The main frame, its panes and the network object as the control of the students' computers sees
// them: every request is logged with the time on a clock the test moves, and the waits run when the
// test moves it past them.

#include "classroom/ControlHost.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/UserRecord.h"
#include "tests/core/ScreenFakes.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace controltest {

inline std::string Hex(std::span<const uint8_t> bytes)
{
    std::string text;
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02x", b);
        text += buffer;
    }
    return text;
}

inline std::string Ids(std::span<const uint32_t> ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "]";
}

class RecordingForum : public IForumView
{
public:
    QWidget* Widget() override { return nullptr; }
    void AddSystemMessage(int code, const void* block, size_t len) override
    {
        const auto* args = static_cast<const SystemMessageArgs*>(block);
        if (len >= sizeof(SystemMessageArgs))
            messages.push_back("sysmsg " + std::to_string(code) + " " + std::to_string(args->userId) + " " +
                               std::to_string(args->flag));
    }
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t) const override { return false; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}

    std::vector<std::string> messages;
};

class RecordingScreen : public CTestScreenWnd
{
public:
    void StartRemoteControl(uint32_t userId) override
    {
        CTestScreenWnd::StartRemoteControl(userId);
        log.push_back("control " + std::to_string(userId));
    }
    void StopRemoteControl() override
    {
        CTestScreenWnd::StopRemoteControl();
        log.push_back("control off");
    }

    std::vector<std::string> log;
};

class FakeControlHost : public IControlHost
{
public:
    explicit FakeControlHost(const std::string& programDir) : env(programDir) {}

    CClientEnv& Env() override { return env; }
    QWidget* MainWindow() override { return nullptr; }
    IForumView* ForumView() override { return &forum; }
    std::vector<uint32_t> SelectedUserIds() override { return selected; }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        for (const UserPtr& user : env.m_userList.Snapshot()->Users())
            ids.push_back(user->id);
        return ids;
    }

    void SendSession(std::span<const uint8_t> bytes) override { Log("send " + Hex(bytes)); }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "flag %u 0x%x %u", userId, mask, set);
        Log(text);
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override
    {
        Log("group+ " + std::to_string(group) + " " + Ids(ids));
    }
    void DeleteGroup(GroupId group) override { Log("group- " + std::to_string(group)); }
    void Logout() override
    {
        Log("logout");
        env.SetOwnFlags(env.OwnFlags() & ~UserFlagLoggedIn);
    }
    void LogInAgain() override { Log("log in again"); }

    void After(uint32_t ms, std::function<void()> work) override { m_timers.emplace(now + ms, std::move(work)); }

    bool HasCastScreenWindow() override { return castWindow; }
    void DestroyCastScreenWindow() override
    {
        Log("cast destroyed");
        castWindow = false;
    }
    IScreenWnd* ScreenWnd() override { return &screen; }
    void SetWorkMode(WorkMode mode) override
    {
        char text[32];
        std::snprintf(text, sizeof(text), "workmode 0x%x", mode);
        Log(text);
    }

    // Moves the clock on by ms, running every wait that ends on the way in order.
    void Advance(uint32_t ms)
    {
        const uint32_t end = now + ms;
        while (!m_timers.empty() && m_timers.begin()->first <= end) {
            auto it = m_timers.begin();
            now = it->first;
            std::function<void()> work = std::move(it->second);
            m_timers.erase(it);
            work();
        }
        now = end;
    }
    size_t PendingWaits() const { return m_timers.size(); }

    void SetRoster(const std::vector<UserRecord>& users) { env.m_userList.ReplaceAll(users); }

    CClientEnv env;
    RecordingForum forum;
    RecordingScreen screen;
    std::vector<uint32_t> selected;
    bool castWindow = false;
    uint32_t now = 0;
    std::vector<std::string> log;

private:
    void Log(const std::string& entry) { log.push_back("@" + std::to_string(now) + " " + entry); }

    std::multimap<uint32_t, std::function<void()>> m_timers;
};

inline UserRecord User(uint32_t id, uint32_t role, const std::string& login = "")
{
    UserRecord r;
    r.id = id;
    r.role = role;
    r.loginName = login.empty() ? "u" + std::to_string(id) : login;
    r.displayName = r.loginName;
    return r;
}

} // namespace controltest
