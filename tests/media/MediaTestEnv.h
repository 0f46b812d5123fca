#pragma once

#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/Protocol.h"
#include "media/MediaLink.h"
#include "media/ScreenSender.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// An environment in a private program folder, published as g_env while the fixture lives.
class MediaTestEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        m_env = std::make_unique<CClientEnv>(m_root + "/prog/");
        g_env = m_env.get();
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        // The block codec of the build's program folder.
        CScreenSender::LoadBlockCodec(std::string(ORVANTA_BUILD_DIR) + "/bin/");
    }
    void TearDown() override
    {
        SetMediaLinkForTests(nullptr);
        if (g_env == m_env.get())
            g_env = nullptr;
        m_env.reset();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    UserRecord AddUser(uint32_t id, uint32_t role, uint32_t address = 0x0100007F, uint32_t port = 5000)
    {
        UserRecord u;
        u.id = id;
        u.loginName = "user" + std::to_string(id);
        u.displayName = u.loginName;
        u.role = role;
        u.address = address;
        u.port = port;
        m_env->m_userList.AddUser(u);
        return u;
    }

    static constexpr uint32_t kOwnId = 7;
    std::unique_ptr<CClientEnv> m_env;
    std::string m_root;
    std::filesystem::path m_oldCwd;
};

// Records every path a cast uses.
class FakeTransport : public IScreenTransport
{
public:
    struct Sent
    {
        std::string path; // "link0", "link1", "udp", "multicast"
        std::vector<uint8_t> bytes;
        uint32_t address = 0;
        uint32_t port = 0;
        int bandwidth = 0;
    };

    bool ConnectLink(int index, const std::string& host, uint16_t port) override
    {
        std::lock_guard lock(mutex);
        connects.push_back(host + ":" + std::to_string(port));
        if (failLink == index)
            return false;
        connected[size_t(index)] = true;
        return true;
    }
    bool IsLinkConnected(int index) override
    {
        std::lock_guard lock(mutex);
        return connected[size_t(index)];
    }
    void SendOnLink(int index, const uint8_t* data, size_t length) override
    {
        std::lock_guard lock(mutex);
        sent.push_back({"link" + std::to_string(index), {data, data + length}});
    }
    void CloseLink(int index) override
    {
        std::lock_guard lock(mutex);
        connected[size_t(index)] = false;
        closes.push_back(index);
    }
    void SendUdp(uint32_t address, uint32_t port, const uint8_t* data, size_t length, int bandwidth) override
    {
        std::lock_guard lock(mutex);
        sent.push_back({"udp", {data, data + length}, address, port, bandwidth});
    }
    void SendMulticast(const uint8_t* data, size_t length) override
    {
        std::lock_guard lock(mutex);
        sent.push_back({"multicast", {data, data + length}});
    }
    // The packets whose word (at offset 0, or the inner word of a routed header) is word.
    std::vector<Sent> Packets(uint32_t word)
    {
        std::lock_guard lock(mutex);
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.bytes.size() < 8)
                continue;
            const uint32_t outer = LoadU32(s.bytes.data());
            const bool routed = outer == kRouteToGroup || outer == kRouteToUser;
            const uint32_t w = routed && s.bytes.size() >= 20 ? LoadU32(s.bytes.data() + 12) : outer;
            if (w == word)
                out.push_back(s);
        }
        return out;
    }

    std::mutex mutex;
    std::vector<Sent> sent;
    std::vector<std::string> connects;
    std::vector<int> closes;
    std::array<bool, 2> connected{};
    int failLink = -1;
};

// Records the recording chunks.
class FakeChunkWriter : public ICourseChunkWriter
{
public:
    bool IsRecording() const override { return recording; }
    void WriteChunk(CourseChunkType type, const void* data, uint32_t length) override
    {
        std::lock_guard lock(mutex);
        const auto* p = static_cast<const uint8_t*>(data);
        chunks.push_back({type, {p, p + length}});
    }
    std::vector<std::pair<CourseChunkType, std::vector<uint8_t>>> Chunks()
    {
        std::lock_guard lock(mutex);
        return chunks;
    }
    // The sender's thread may be writing.
    void Clear()
    {
        std::lock_guard lock(mutex);
        chunks.clear();
    }
    bool recording = true;
    std::mutex mutex;
    std::vector<std::pair<CourseChunkType, std::vector<uint8_t>>> chunks;
};

// Records what the windows send on the session link and elsewhere.
class FakeMediaLink : public IMediaLink
{
public:
    uint32_t OwnId() const override { return ownId; }
    void SendSession(std::span<const uint8_t> packet) override
    {
        log.push_back("session " + Word(packet));
        session.emplace_back(packet.begin(), packet.end());
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override
    {
        log.push_back("create " + Hex(group) + " n" + std::to_string(ids.size()));
    }
    void DeleteGroup(GroupId group) override { log.push_back("delete " + Hex(group)); }
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        log.push_back("add " + Hex(group) + " " + std::to_string(ids.empty() ? 0 : ids[0]));
    }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override
    {
        log.push_back("flag " + std::to_string(userId) + " " + Hex(mask) + " " + std::to_string(set));
    }
    void CallPeer(const UserRecord& user) override { log.push_back("call " + std::to_string(user.id)); }
    void SendUdp(uint32_t address, uint32_t port, std::span<const uint8_t> packet) override
    {
        log.push_back("udp " + Hex(address) + ":" + std::to_string(port) + " " + Word(packet));
        udp.emplace_back(packet.begin(), packet.end());
    }
    void SendCastComputer(std::span<const uint8_t> packet) override
    {
        log.push_back("cast computer " + Word(packet));
        castComputer.emplace_back(packet.begin(), packet.end());
    }

    static std::string Hex(uint32_t v)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", v);
        return buf;
    }
    // The inner word of a routed packet, else its first word.
    static std::string Word(std::span<const uint8_t> p)
    {
        if (p.size() < 4)
            return "?";
        const uint32_t outer = LoadU32(p.data());
        if ((outer == kRouteToGroup || outer == kRouteToUser) && p.size() >= 20)
            return Hex(LoadU32(p.data() + 12)) + (outer == kRouteToGroup ? " to group " : " to user ") +
                   Hex(LoadU32(p.data() + 4));
        return Hex(outer);
    }

    uint32_t ownId = 7;
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> session;
    std::vector<std::vector<uint8_t>> udp;
    std::vector<std::vector<uint8_t>> castComputer;
};

// Waits for a condition with a generous bound, letting queued work run.
template <class F> bool WaitUntil(F condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
