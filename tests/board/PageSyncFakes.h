#pragma once

#include "board/PageSync.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/ByteStream.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A page view that records its navigations; the location follows top-level navigations at once.
class CFakePageView : public ICoursePageView
{
public:
    std::string Location() const override { return m_location; }
    void Navigate(const std::string& url, const std::string& frame) override
    {
        navigations.emplace_back(url, frame);
        if (frame.empty())
            m_location = url;
    }
    void Stop() override { ++stops; }
    void GoBack() override { ++backs; }
    void GoForward() override { ++forwards; }
    void Reload() override {}
    bool IsShown() const override { return shown; }
    void SetLocation(std::string l) { m_location = std::move(l); }

    bool shown = true;

    std::vector<std::pair<std::string, std::string>> navigations;
    int stops = 0;
    int backs = 0;
    int forwards = 0;

private:
    std::string m_location;
};

// A host that keeps what page sync sent, recorded and showed; scheduled work runs on RunScheduled.
class CFakePageSyncHost : public IPageSyncHost
{
public:
    PageSyncContext Context() const override { return context; }
    void SendToClass(const std::vector<uint8_t>& payload) override { toClass.push_back(Parse(payload)); }
    void SendToUser(uint32_t userId, const std::vector<uint8_t>& payload) override
    {
        toUser.emplace_back(userId, Parse(payload));
    }
    void RecordPage(const std::vector<uint8_t>& payload) override { recorded.push_back(payload); }
    void ShowAddress(const std::string& location) override { shown.push_back(location); }
    std::string AddressText() const override { return addressText; }
    void Schedule(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        delays.push_back(delay);
        if (scheduleForReal)
            QTimer::singleShot(delay, &m_timers, std::move(fn));
        else
            scheduled.push_back(std::move(fn));
    }
    void RunScheduled()
    {
        auto work = std::move(scheduled);
        scheduled.clear();
        for (auto& fn : work)
            fn();
    }

    static PageSyncPayload Parse(const std::vector<uint8_t>& bytes)
    {
        PageSyncPayload p;
        ByteReader r(bytes);
        p.Read(r);
        return p;
    }

    PageSyncContext context;
    std::string addressText;
    // Scheduled work runs after its delay in the event loop rather than on RunScheduled.
    bool scheduleForReal = false;
    std::vector<PageSyncPayload> toClass;
    std::vector<std::pair<uint32_t, PageSyncPayload>> toUser;
    std::vector<std::vector<uint8_t>> recorded;
    std::vector<std::string> shown;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> scheduled;

private:
    // The context of the real timers: the work calls back into the page sync beside this host,
    // so a timer still pending when the view goes must go with it.
    QObject m_timers;
};

inline std::vector<uint8_t> Announcement(const std::string& top, const std::string& frame, const std::string& name,
                                         uint8_t kind = 0)
{
    PageSyncPayload p;
    p.kind = kind;
    p.top = top;
    p.frame = frame;
    p.frameName = name;
    return p.Bytes();
}
