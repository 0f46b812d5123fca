#pragma once

// A student's client as a classmate's flood reaches it: the real dispatcher over a frame with the real
// discussion pane (its chat, message and talk pages, shown) and real talk invitations, and a receive
// thread of the test's own that hands the classmate's commands over as the network window does.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/common/QuietFrameParts.h"

#include "classroom/ChatLink.h"
#include "classroom/DlgChat.h"
#include "classroom/DlgChatRequest.h"
#include "classroom/DlgMessage.h"
#include "classroom/DlgTalk.h"
#include "classroom/ForumView.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/ExchangePeers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace classroomtest {

// The classmate who floods; it holds the video flag, so what a member with it may send is taken.
constexpr uint32_t kFlooder = kStudent2Id;

class CSilentLink : public IChatLink
{
public:
    void SendSession(std::span<const uint8_t>) override { ++sent; }
    void SendDatagram(uint32_t, uint32_t, std::span<const uint8_t>) override {}
    void CallUdpUser(const UserRecord&) override {}
    CUDPCastSocket* UdpSocket() override { return nullptr; }
    void PostOpenChat(uint32_t, int) override {}
    bool HasTalkPage(uint32_t) const override { return false; }
    size_t sent = 0;
};

// The invitations the dispatcher asks for are real windows on the test's link.
class CInviteClassroom : public CNullClassroomServices
{
public:
    CInviteClassroom(CClientEnv& env, IChatLink& link, QWidget& parent) : m_env(env), m_link(link), m_parent(parent) {}
    std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() override
    {
        return std::make_unique<CDlgChatInvite>(&m_env, &m_link, &m_parent);
    }

private:
    CClientEnv& m_env;
    IChatLink& m_link;
    QWidget& m_parent;
};

// The student's frame: its discussion pane with the real pages, shown, and its invitations.
class CForumFrame : public NoPanesCommandFrame
{
public:
    CForumFrame(CClientEnv& env, IChatLink& link)
    {
        window.resize(800, 300);
        ForumPageFactory pages;
        pages.message = [this, &env](QWidget* p) -> std::unique_ptr<IForumMessagePage> {
            auto page = std::make_unique<CDlgMessage>(&env, p);
            messages = page.get();
            return page;
        };
        pages.chat = [this, &env, &link](QWidget* p) -> std::unique_ptr<IForumChatPage> {
            auto page = std::make_unique<CDlgChat>(p, &env, &link);
            chat = page.get();
            return page;
        };
        pages.talk = [&env, &link](QWidget* p, uint32_t id, int announce) -> std::unique_ptr<IForumTalkPage> {
            return CDlgTalk::Create(p, id, announce, &env, &link);
        };
        forum = std::make_unique<CForumView>(&window, &env, std::move(pages));
        forum->setGeometry(0, 0, 800, 300);
        window.show();
    }
    IForumView* ForumView() override { return forum.get(); }
    IDlgMessage* MessageDialog() override { return messages; }
    bool ShowChatInvite(IDlgChatInvite& invite) override { return invite.HasWindow(); }
    QWidget* MainWindow() override { return &window; }

    QWidget window;
    std::unique_ptr<CForumView> forum;
    CDlgMessage* messages = nullptr;
    CDlgChat* chat = nullptr;
};

inline Bytes Text(const std::string& text)
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

struct Command
{
    uint16_t command;
    uint16_t subCode;
    Bytes payload;
};

inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Spent
{
    double cpuMs = 0;  // the UI thread's processor time
    double wallMs = 0; // a sound that holds the thread counts here too
};

// Runs posted work until done holds, or for a while at most.
inline Spent RunUntil(const std::function<bool()>& done)
{
    const double start = ThreadCpuMs();
    QElapsedTimer took;
    took.start();
    // The loop sleeps while nothing is to do, so only the work counts.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || took.elapsed() > 120000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return {ThreadCpuMs() - start, took.nsecsElapsed() / 1e6};
}

// The last line of a pane whose text ends with a line break.
inline QString LastLine(const QPlainTextEdit* pane)
{
    return pane->document()->lastBlock().previous().text();
}

class ClassmateFloodFixture : public ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        ExchangePeers().Clear();
        env->m_userList.UpdateUser(kFlooder, [](UserRecord& u) { u.flags |= UserFlagVideo; });
        auto player = std::make_unique<CCountingSoundPlayer>(SoundOpenCost());
        sounds = player.get();
        env->m_mciWnd = std::move(player);
        for (auto& sound : env->m_sounds)
            sound.play = 1;
        frame = std::make_unique<CForumFrame>(*env, link);
        RegisterClassroomServices(std::make_unique<CInviteClassroom>(*env, link, frame->window));
        dispatcher = std::make_unique<CClassCommandDispatcher>(*frame, *env);
        Flush();
    }
    void TearDown() override
    {
        dispatcher.reset();
        frame.reset();
        RegisterClassroomServices(nullptr);
        ExchangePeers().Clear();
        ClassroomFixture::TearDown();
    }

    // The burst from the flooder, handed over from another thread by the session link; the UI
    // thread's time per command (processor time when paced, the whole time of a burst, which the
    // thread spends on it alone) to carry it out, until a chat line sent after it is shown.
    double Flood(const std::vector<Command>& burst, int perSecond = 0)
    {
        const std::string end = "end of burst " + std::to_string(++m_bursts);
        std::vector<Command> all = burst;
        all.push_back({ClassCommandChat, 0, Text(end + "\r\n")});
        QPlainTextEdit* text = frame->chat->DiscussionText();
        std::thread receive([&] {
            const auto start = std::chrono::steady_clock::now();
            size_t i = 0;
            for (const Command& c : all) {
                if (perSecond > 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i++ / perSecond));
                PacketInfo info =
                    PacketInfo::Borrow(c.payload.data(), static_cast<uint32_t>(c.payload.size()), kFlooder);
                info.path = CommandPath::Session;
                dispatcher->OnClassCommand(c.command | static_cast<WPARAM>(c.subCode) << 16, info);
            }
        });
        const Spent spent = RunUntil([&] { return LastLine(text) == QString::fromStdString(end); });
        receive.join();
        return (perSecond ? spent.cpuMs : spent.wallMs) * 1000.0 / static_cast<double>(burst.size());
    }

    // What opening an event sound holds the UI thread for.
    virtual std::chrono::milliseconds SoundOpenCost() const { return {}; }

    CSilentLink link;
    CCountingSoundPlayer* sounds = nullptr;
    std::unique_ptr<CForumFrame> frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;

private:
    int m_bursts = 0;
};

} // namespace classroomtest
