#pragma once

// A talk link that writes down what a talk does: commands on the session link (as hex words), group
// requests, the UDP peer table, the microphone and the voice streams.

#include "core/services/MediaServices.h"
#include "media/TalkLink.h"
#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TalkLog
{
    std::vector<std::string> calls;
    void Add(std::string s) { calls.push_back(std::move(s)); }
    bool Has(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
    bool HasPrefix(const std::string& p) const
    {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(p, 0) == 0; });
    }
};

inline std::string HexBytes(const uint8_t* d, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

class FakeMicrophone : public IWaveRecord
{
public:
    explicit FakeMicrophone(TalkLog& log) : m_log(log) {}
    int WaveInBegin(uint32_t flag, uint32_t device, int dsv, int ms, int count, int timeout) override
    {
        ++holds;
        m_log.Add("Mic.Begin(" + std::to_string(flag) + "," + std::to_string(int32_t(device)) + "," +
                  std::to_string(dsv) + "," + std::to_string(ms) + "," + std::to_string(count) + "," +
                  std::to_string(timeout) + ")");
        return 0;
    }
    void WaveInStop() override
    {
        --holds;
        m_log.Add("Mic.Stop");
    }
    bool IsRecording() const override { return holds > 0; }
    int holds = 0;

private:
    TalkLog& m_log;
};

class FakeSender : public IVoiceSender
{
public:
    explicit FakeSender(TalkLog& log) : m_log(log) {}
    StreamKey Start(CUDPCastSocket*, uint32_t address, uint32_t port, int32_t target, uint32_t codec) override
    {
        const StreamKey key = next++;
        running.push_back(key);
        m_log.Add("Sender.Start(" + std::to_string(address) + "," + std::to_string(port) + "," +
                  std::to_string(target) + "," + std::to_string(codec) + ")");
        return key;
    }
    StreamKey StartToList(CUDPCastSocket* s, const std::vector<uint32_t>& a, const std::vector<uint32_t>& p,
                          int32_t target, uint32_t codec) override
    {
        return Start(s, a.empty() ? 0 : a[0], p.empty() ? 0 : p[0], target, codec);
    }
    void SetDestination(uint32_t, uint32_t, int32_t) override {}
    void Stop(StreamKey key) override
    {
        std::erase(running, key);
        m_log.Add("Sender.Stop(" + std::to_string(key) + ")");
    }
    void PutPcm(const uint8_t*) override {}
    bool IsRunning() const override { return !running.empty(); }
    StreamKey next = 1;
    std::vector<StreamKey> running;

private:
    TalkLog& m_log;
};

// Shared by every link a test makes, so several talk windows write one log.
struct TalkWorld
{
    TalkLog log;
    FakeMicrophone mic{log};
    FakeSender sender{log};
    TalkSettings settings;
    std::map<uint32_t, UserRecord> roster;
    uint32_t ownId = 100;
    uint32_t serverAddress = 0x0100007F;
    uint32_t serverPort = 11016;
};

class FakeTalkLink : public ITalkLink
{
public:
    explicit FakeTalkLink(TalkWorld& world) : m_w(world) {}
    uint32_t OwnId() const override { return m_w.ownId; }
    TalkSettings Settings() const override { return m_w.settings; }
    // "Session(WORD,TARGET,payload)": the inner word, the routing word's target and the payload.
    void SendSession(std::span<const uint8_t> bytes) override
    {
        ByteReader r(bytes.data(), bytes.size());
        const uint32_t route = r.U32();
        const uint32_t target = r.U32();
        r.U32();
        const uint32_t inner = r.U32();
        r.U32();
        char head[64];
        std::snprintf(head, sizeof(head), "Session(%s,%08x,%d,", route == 0x01220000 ? "user" : "group", inner,
                      int32_t(target));
        m_w.log.Add(head + HexBytes(r.Current(), r.Remaining()) + ")");
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { Group("CreateGroup", group, ids); }
    void DeleteGroup(GroupId group) override { m_w.log.Add("DeleteGroup(" + std::to_string(group) + ")"); }
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        Group("AddGroupMembers", group, ids);
    }
    CUDPCastSocket* UdpSocket() override { return nullptr; }
    uint32_t ServerAddress() const override { return m_w.serverAddress; }
    uint32_t ServerUdpPort() const override { return m_w.serverPort; }
    void AddUdpUser(const UserRecord& user) override { m_w.log.Add("Udp.AddUser(" + std::to_string(user.id) + ")"); }
    void CallUdpUser(uint32_t id) override { m_w.log.Add("Udp.CallUser(" + std::to_string(id) + ")"); }
    void DeleteUdpUser(uint32_t id) override { m_w.log.Add("Udp.DeleteUser(" + std::to_string(id) + ")"); }
    std::shared_ptr<const UserRecord> FindUser(uint32_t id) const override
    {
        auto it = m_w.roster.find(id);
        return it == m_w.roster.end() ? nullptr : std::make_shared<UserRecord>(it->second);
    }
    IWaveRecord* Microphone() override { return &m_w.mic; }
    IVoiceSender* Sender() override { return &m_w.sender; }

private:
    void Group(const char* what, GroupId group, std::span<const uint32_t> ids)
    {
        std::string s = std::string(what) + "(" + std::to_string(group);
        for (uint32_t id : ids)
            s += "," + std::to_string(id);
        m_w.log.Add(s + ")");
    }
    TalkWorld& m_w;
};
