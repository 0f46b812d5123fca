#include "media/VideoHost.h"

#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CClientVideoHost : public IVideoHost
{
public:
    CClientEnv& Env() override { return *g_env; }

    void SendSession(std::span<const uint8_t> packet) override
    {
        g_netLink.m_sessionLink.Send(packet.data(), static_cast<int>(packet.size()), 1);
    }

    void SendMedia(std::span<const uint8_t> packet, int bandwidthKbps) override
    {
        CClientEnv& env = *g_env;
        const int length = static_cast<int>(packet.size());
        if (env.ReceiveProtocol == 0) {
            // Link 1 when it is up, else link 2; a link that is down is connected again.
            CConnectSocket* links = g_netLink.m_videoLinks;
            if (links[0].IsConnected())
                links[0].Send(packet.data(), length, 1);
            else if (links[1].IsConnected())
                links[1].Send(packet.data(), length, 1);
            for (int k = 0; k < 2; ++k) {
                if (!links[k].IsConnected() && !Connect(links[k]))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return;
        }
        g_netLink.m_udpCast.Send(env.m_serverAddr.load(), static_cast<uint32_t>(env.m_serverUdpPort), packet.data(),
                                 length, 1, 1, bandwidthKbps);
    }

    bool OpenVideoLinks() override
    {
        if (!Connect(g_netLink.m_videoLinks[0]))
            return false;
        if (!Connect(g_netLink.m_videoLinks[1])) {
            g_netLink.m_videoLinks[0].Close();
            return false;
        }
        return true;
    }

    void CloseVideoLinks() override
    {
        g_netLink.m_videoLinks[0].Close();
        g_netLink.m_videoLinks[1].Close();
    }

    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { g_netLink.CreateGroup(group, ids); }
    void DeleteGroup(GroupId group) override { g_netLink.DeleteGroup(group); }
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        g_netLink.AddGroupMembers(group, ids);
    }
    void RemoveGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        g_netLink.RemoveGroupMembers(group, ids);
    }
    void SetUserFlag(uint32_t userId, uint32_t flagMask, bool on) override
    {
        g_netLink.SetUserFlag(userId, flagMask, on ? 1 : 0);
    }
    void DeleteUdpUser(uint32_t userId) override { g_netLink.m_udpCast.DeleteUser(userId); }
    uint32_t LocalAddress() override { return g_env->m_ownAddr.load(); }

    QWidget* MainWindow() override { return FrameServices().MainWindow(); }
    bool IsMainMinimised() override
    {
        QWidget* frame = FrameServices().MainWindow();
        return frame && frame->isMinimized();
    }

    std::vector<uint32_t> SelectedUserIds() override
    {
        std::vector<uint32_t> ids;
        if (IStudentList* list = FrameServices().StudentList())
            list->GetSelectedUserIds(ids);
        return ids;
    }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        if (IStudentList* list = FrameServices().StudentList())
            list->GetAllUserIds(ids);
        else
            for (const UserPtr& user : g_env->m_userList.Snapshot()->Users())
                ids.push_back(user->id);
        return ids;
    }
    void RefreshUsers(std::span<const uint32_t> ids) override
    {
        if (IStudentList* list = FrameServices().StudentList())
            list->RefreshUserIds(ids);
    }
    void SetPaneButtonCheck(CommandPane pane, uint32_t id, bool checked) override
    {
        FrameServices().SetPaneButtonCheck(pane, id, checked);
    }
    void PostFloatBar(QWidget* bar) override
    {
        FrameServices().PostFrameMessage(WM_FLOATBAR, reinterpret_cast<WPARAM>(bar), 0);
    }
    void FloatVideoBars() override { FrameServices().FloatVideoBars(); }
    void RedockVideoBars() override { FrameServices().RedockVideoBars(); }
    void RequestAssistantPower(uint32_t bit) override
    {
        CClientEnv& env = *g_env;
        if (env.m_teacher.id == 0)
            return;
        std::vector<uint8_t> packet;
        AppendUserHeader(packet, env.m_teacher.id, 0x01242000u | (env.m_masterMode.load() & 0xFF));
        ByteWriter w;
        w.U32(bit);
        packet.insert(packet.end(), w.Buffer().begin(), w.Buffer().end());
        SendSession(packet);
    }
    bool HasCastScreenWindow() override { return FrameServices().HasWindow(FrameDialog::CastScreen); }
    void DestroyCastScreenWindow() override { FrameServices().DestroyDialogWindow(FrameDialog::CastScreen); }

    bool IsLessonPlaying() override { return g_env->m_player && g_env->m_player->IsRunning(); }
    void StopLessonPlayback() override
    {
        // The frame's stop also releases the play buttons and brings the whiteboard back.
        BoardServices().OnCoursePlayStop();
        if (IsLessonPlaying())
            g_env->m_player->Close();
    }
    ICourseChunkWriter* Recorder() override { return dynamic_cast<ICourseChunkWriter*>(g_env->m_recorder.get()); }

private:
    static bool Connect(CConnectSocket& link)
    {
        CClientEnv& env = *g_env;
        return link.Create(g_netLink.ReceiveCallback(), env.ServerListenIP.c_str(),
                           net::HostToNet16(static_cast<uint16_t>(env.ServerListenPort)), env.Connect,
                           env.ProxyServerIP.c_str(), net::HostToNet16(static_cast<uint16_t>(env.ProxyServerPort)),
                           env.ProxyServerUSERNAME.c_str(), env.ProxyServerPASSWORD.c_str()) != 0;
    }
};

CClientVideoHost g_clientHost;
std::atomic<IVideoHost*> g_host{nullptr};

uint32_t OwnId()
{
    return VideoHost().Env().m_self.id;
}

} // namespace

IVideoHost& VideoHost()
{
    IVideoHost* host = g_host.load();
    return host ? *host : g_clientHost;
}

void SetVideoHost(IVideoHost* host)
{
    g_host.store(host);
}

void AppendGroupHeader(std::vector<uint8_t>& out, GroupId group, uint32_t innerWord)
{
    ByteWriter w(CommandHeader::kSize);
    CommandHeader::ToGroup(group, OwnId(), CommandWord(innerWord)).Write(w);
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}

void AppendUserHeader(std::vector<uint8_t>& out, uint32_t userId, uint32_t innerWord)
{
    ByteWriter w(CommandHeader::kSize);
    CommandHeader::ToUser(userId, OwnId(), CommandWord(innerWord)).Write(w);
    out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}
