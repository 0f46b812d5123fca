#include "media/TalkLink.h"

#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"

uint32_t CTalkLink::OwnId() const
{
    return g_env ? g_env->m_self.id : 0;
}

TalkSettings CTalkLink::Settings() const
{
    TalkSettings s;
    if (!g_env)
        return s;
    s.codec = static_cast<uint32_t>(g_env->VoiceCompressStyle);
    s.formatFlag = static_cast<uint32_t>(g_env->WaveFormat);
    s.recordDevice = g_env->WaveRecordDevice;
    s.dsv = g_env->DSV;
    return s;
}

void CTalkLink::SendSession(std::span<const uint8_t> bytes)
{
    g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CTalkLink::CreateGroup(GroupId group, std::span<const uint32_t> ids)
{
    g_netLink.CreateGroup(group, ids);
}

void CTalkLink::DeleteGroup(GroupId group)
{
    g_netLink.DeleteGroup(group);
}

void CTalkLink::AddGroupMembers(GroupId group, std::span<const uint32_t> ids)
{
    g_netLink.AddGroupMembers(group, ids);
}

CUDPCastSocket* CTalkLink::UdpSocket()
{
    return &g_netLink.m_udpCast;
}

uint32_t CTalkLink::ServerAddress() const
{
    return g_env ? g_env->m_serverAddr.load() : 0;
}

uint32_t CTalkLink::ServerUdpPort() const
{
    return g_env ? static_cast<uint32_t>(g_env->m_serverUdpPort) : 0;
}

void CTalkLink::AddUdpUser(const UserRecord& user)
{
    g_netLink.m_udpCast.AddUser(MakeUserTable(user));
}

void CTalkLink::CallUdpUser(uint32_t id)
{
    g_netLink.m_udpCast.CallUser(id);
}

void CTalkLink::DeleteUdpUser(uint32_t id)
{
    g_netLink.m_udpCast.DeleteUser(id);
}

std::shared_ptr<const UserRecord> CTalkLink::FindUser(uint32_t id) const
{
    return g_env ? g_env->m_userList.FindUser(id) : nullptr;
}

IWaveRecord* CTalkLink::Microphone()
{
    return g_env ? g_env->m_waveRecorder.get() : nullptr;
}

IVoiceSender* CTalkLink::Sender()
{
    return g_env ? g_env->m_voiceSender.get() : nullptr;
}
