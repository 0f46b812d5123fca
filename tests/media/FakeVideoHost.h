#pragma once

#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "media/VideoHost.h"
#include "platform/video/VideoDrivers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The client around the video windows, recorded: every packet and request they send, the buttons
// they check and the bars they ask to float. Installs itself as the video host for its lifetime,
// with an environment of its own in a scratch program folder, and points camera look-ups at an
// empty folder so that the capture always gets the test pattern.
class FakeVideoHost : public IVideoHost
{
public:
    struct Request
    {
        std::string what;
        GroupId group = 0;
        std::vector<uint32_t> ids;
    };

    FakeVideoHost()
    {
        namespace fs = std::filesystem;
        m_dir =
            fs::temp_directory_path() / ("orv-media-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count));
        fs::create_directories(m_dir / "devices");
        SetVideoDeviceFolder((m_dir / "devices").string());
        m_env = std::make_unique<CClientEnv>(m_dir.string());
        m_env->m_self.id = 101;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_classroom.id = 1;
        m_env->VideoWidth = 160;
        m_env->VideoHeight = 120;
        m_env->VideoFPS = 15;
        m_env->VideoQuality = 60;
        m_env->VideoCompressionStyle = 1;
        m_env->ReceiveProtocol = 1;
        m_env->SendMpg4Head = 0;
        SetVideoHost(this);
    }
    ~FakeVideoHost() override
    {
        SetVideoHost(nullptr);
        SetVideoDeviceFolder("/dev");
        m_env.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    CClientEnv& Env() override { return *m_env; }

    void SendSession(std::span<const uint8_t> packet) override
    {
        std::lock_guard lk(m_mutex);
        session.emplace_back(packet.begin(), packet.end());
        if (onSession)
            onSession(session.back());
    }
    void SendMedia(std::span<const uint8_t> packet, int) override
    {
        std::vector<uint8_t> copy(packet.begin(), packet.end());
        std::function<void(const std::vector<uint8_t>&)> sink;
        {
            std::lock_guard lk(m_mutex);
            media.push_back(copy);
            sink = onMedia;
        }
        if (sink)
            sink(copy);
    }
    bool OpenVideoLinks() override
    {
        Add({"OpenVideoLinks", 0, {}});
        return linksWork;
    }
    void CloseVideoLinks() override { Add({"CloseVideoLinks", 0, {}}); }
    void CreateGroup(GroupId g, std::span<const uint32_t> ids) override
    {
        Add({"CreateGroup", g, {ids.begin(), ids.end()}});
    }
    void DeleteGroup(GroupId g) override { Add({"DeleteGroup", g, {}}); }
    void AddGroupMembers(GroupId g, std::span<const uint32_t> ids) override
    {
        Add({"AddGroupMembers", g, {ids.begin(), ids.end()}});
    }
    void RemoveGroupMembers(GroupId g, std::span<const uint32_t> ids) override
    {
        Add({"RemoveGroupMembers", g, {ids.begin(), ids.end()}});
    }
    void SetUserFlag(uint32_t id, uint32_t mask, bool on) override
    {
        Add({"SetUserFlag " + std::to_string(mask) + (on ? " on" : " off"), 0, {id}});
    }
    void DeleteUdpUser(uint32_t id) override { Add({"DeleteUdpUser", 0, {id}}); }
    uint32_t LocalAddress() override { return 0x0100007F; }

    QWidget* MainWindow() override { return nullptr; }
    bool IsMainMinimised() override { return false; }
    std::vector<uint32_t> SelectedUserIds() override { return selected; }
    std::vector<uint32_t> AllUserIds() override { return all; }
    void RefreshUsers(std::span<const uint32_t> ids) override { Add({"RefreshUsers", 0, {ids.begin(), ids.end()}}); }
    void SetPaneButtonCheck(CommandPane pane, uint32_t id, bool checked) override
    {
        Add({"Check " + std::to_string(int(pane)) + ":" + std::to_string(id) + (checked ? " on" : " off"), 0, {}});
    }
    void PostFloatBar(QWidget*) override { Add({"FloatBar", 0, {}}); }
    void FloatVideoBars() override { Add({"FloatVideoBars", 0, {}}); }
    void RedockVideoBars() override { Add({"RedockVideoBars", 0, {}}); }
    void RequestAssistantPower(uint32_t bit) override { Add({"RequestPower", 0, {bit}}); }
    bool HasCastScreenWindow() override { return castScreen; }
    void DestroyCastScreenWindow() override
    {
        castScreen = false;
        Add({"DestroyCastScreen", 0, {}});
    }
    bool IsLessonPlaying() override { return lessonPlaying; }
    void StopLessonPlayback() override
    {
        if (lessonPlaying)
            Add({"StopLesson", 0, {}});
        lessonPlaying = false;
    }
    ICourseChunkWriter* Recorder() override { return nullptr; }

    // ---- what the test reads ----
    std::vector<Request> Requests()
    {
        std::lock_guard lk(m_mutex);
        return requests;
    }
    std::vector<std::string> RequestNames()
    {
        std::vector<std::string> out;
        for (const Request& r : Requests())
            out.push_back(r.what);
        return out;
    }
    // Inner command words of the session packets, in order.
    std::vector<uint32_t> SessionWords()
    {
        std::lock_guard lk(m_mutex);
        std::vector<uint32_t> out;
        for (const auto& p : session)
            out.push_back(p.size() >= 16
                              ? uint32_t(p[12]) | uint32_t(p[13]) << 8 | uint32_t(p[14]) << 16 | uint32_t(p[15]) << 24
                              : 0);
        return out;
    }
    std::vector<std::vector<uint8_t>> Session()
    {
        std::lock_guard lk(m_mutex);
        return session;
    }
    size_t MediaCount()
    {
        std::lock_guard lk(m_mutex);
        return media.size();
    }
    std::vector<std::vector<uint8_t>> Media()
    {
        std::lock_guard lk(m_mutex);
        return media;
    }
    void Clear()
    {
        std::lock_guard lk(m_mutex);
        requests.clear();
        session.clear();
        media.clear();
    }

    std::vector<uint32_t> selected;
    std::vector<uint32_t> all;
    bool linksWork = true;
    bool castScreen = false;
    bool lessonPlaying = false;
    std::function<void(const std::vector<uint8_t>&)> onMedia;
    std::function<void(const std::vector<uint8_t>&)> onSession;

private:
    void Add(Request r)
    {
        std::lock_guard lk(m_mutex);
        requests.push_back(std::move(r));
    }

    static inline int s_count = 0;
    std::filesystem::path m_dir;
    std::unique_ptr<CClientEnv> m_env;
    std::mutex m_mutex;
    std::vector<Request> requests;
    std::vector<std::vector<uint8_t>> session;
    std::vector<std::vector<uint8_t>> media;
};

// Runs the event loop until done() holds; false after ms.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline uint32_t WordAt(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
