#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class ByteReader;
class ByteWriter;

// The page announcement of command 0x06 (delivery mode 2, class 4) and of a "WEBR" lesson chunk:
//   u8 kind (0), char[256] top address, char[256] frame address, char[256] target frame name
// Each text is cut to 255 bytes so that its terminator fits.
struct PageSyncPayload
{
    static constexpr size_t kSize = 769;
    static constexpr size_t kTextField = 256;

    uint8_t kind = 0;
    std::string top;
    std::string frame;
    std::string frameName;

    void Write(ByteWriter& w) const;
    std::vector<uint8_t> Bytes() const;
    // False for fewer than kSize bytes; a receiver reads at most 255 bytes of each text.
    bool Read(ByteReader& r);
};

// The browser control as page sync drives it: the top page's address, navigation of the window or
// of one named frame, and the history. Tests give a fake.
class ICoursePageView
{
public:
    virtual ~ICoursePageView() = default;
    // The address of the page the window shows (empty before the first).
    virtual std::string Location() const = 0;
    // frame empty: the window itself.
    virtual void Navigate(const std::string& url, const std::string& frame) = 0;
    virtual void Stop() = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload() = 0;
    // The view is the display the work area shows (its window may be minimised).
    virtual bool IsShown() const = 0;
};

// What page sync reads of the session, as it stands at each event.
struct PageSyncContext
{
    bool speaker = false;
    uint32_t role = 0; // UserRole
    bool teacherPresent = false;
    bool assistantPresent = false;
    uint32_t assistantPowers = 0;
    bool masterMode = false;
    std::string loginName;
    std::string fileServerUrl; // ends with '/'
    std::string receiveDir;    // the own receive folder
    std::string homePage;
};

// What page sync asks of the client.
class IPageSyncHost
{
public:
    virtual ~IPageSyncHost() = default;
    virtual PageSyncContext Context() const = 0;
    // The announcement to the whole class, or to one member, behind its header.
    virtual void SendToClass(const std::vector<uint8_t>& payload) = 0;
    virtual void SendToUser(uint32_t userId, const std::vector<uint8_t>& payload) = 0;
    // A "WEBR" chunk of a running lesson recording.
    virtual void RecordPage(const std::vector<uint8_t>& payload) = 0;
    // The button bar's address box: shows the address; what was typed into it.
    virtual void ShowAddress(const std::string& location) = 0;
    virtual std::string AddressText() const = 0;
    // Runs fn once after delay on the UI thread, unless the host is gone by then: fn calls back into
    // the page sync that uses this host.
    virtual void Schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// The page-sync logic of the course page view (CVExplorer): the speaker's completed pages are
// announced to the class; every other member follows an announcement, preferring a local copy among
// its received files; a member who joins later is sent the current page. Presentation frames stay out
// of it. UI thread only.
//
// Addresses from the wire are checked before anything is loaded: a member follows only http and https
// pages (of any host: the sender's right to announce was checked before), or their received copies
// below its own receive folder.
class CPageSync
{
public:
    static constexpr std::chrono::milliseconds kFrameDelay{1000};

    CPageSync(ICoursePageView& view, IPageSyncHost& host) : m_view(view), m_host(host) {}

    // Navigates, preferring a local copy among the received files.
    void NavigateFile(const std::string& address, const std::string& frame = {});
    // A navigation of the window or of a frame begins.
    void OnBeforeNavigate(const std::string& address, const std::string& frame);
    // A link or a form of the page takes one of its frames elsewhere.
    void OnFrameNavigatedByPage();
    // A document of the window (frame empty) or of the named frame was received.
    void OnNavigateComplete(const std::string& address, const std::string& frame);
    // The view is shown again: a page it received while hidden is announced now.
    void OnShown();
    void SendPageToClass(const std::string& top, const std::string& frameAddress, const std::string& frameName);
    // Command 0x06's payload (after the sender id).
    void FollowRemotePage(const uint8_t* data, size_t len);
    void SendCurrentPageTo(uint32_t userId);

    // Browser commands.
    void GoBack();
    void GoForward();
    bool CanGoBack() const { return m_backCount > 1; }
    bool CanGoForward() const { return m_forwardCount > 0; }
    // Command 32787 with the address box's text.
    void Go(const std::string& address);

    // The local copy of an address below the receive folder as a file URL; false when there is
    // none (an empty address, a ".." in it, nothing found).
    bool LocateLocalFile(const std::string& address, std::string& out) const;
    // A local page under the own course folder as its copy on the class's file server.
    std::string MapToFileServerUrl(const std::string& address) const;
    // An announced address a member may follow: http or https, nothing climbing up with "..".
    static bool IsFollowable(const std::string& address);

    int BackCount() const { return m_backCount; }
    int ForwardCount() const { return m_forwardCount; }
    bool IsFramePending() const { return m_pending; }
    const std::string& TargetFrame() const { return m_targetFrame; }

    // One of the presentation's own frames ("PPTNav", "PPTNts", "PPTOtl"), without regard to case.
    static bool IsPresentationFrame(const std::string& name);

private:
    ICoursePageView& m_view;
    IPageSyncHost& m_host;

    bool m_pending = false;
    std::string m_pendingAddress;
    std::string m_pendingName;
    uint64_t m_pendingGeneration = 0;
    std::string m_targetFrame;
    // The page last announced to the class or followed, as the class knows it.
    std::string m_lastTop;
    std::string m_lastFrame;
    std::string m_lastName;
    std::string m_previousLocation;
    // A speaker's view that is not shown announces nothing (the class would switch to the course
    // page while the speaker shows another display); its newest document goes once it shows again.
    bool m_heldBack = false;
    std::string m_heldAddress;
    std::string m_heldFrame;
    int m_backCount = 0;
    int m_forwardCount = 0;
    // The view shows what a received announcement asked for, which the recording holds as the
    // command that brought it: the speaker announces it to the class again but records it no more.
    // It ends with the next navigation this client or the page starts of its own.
    bool m_following = false;
    // The window navigation the announcement asked for has not begun yet.
    bool m_followedNavigationDue = false;
};

// An absolute path strictly below folder (never the folder itself), links resolved.
bool IsBelowFolder(const std::string& path, const std::string& folder);
// The received copy of an address or path: the first of its ever shorter tails that names a file
// below the receive folder. Empty for an empty address, one with a ".." (also percent-encoded) and
// when nothing is found.
std::string FindReceivedCopy(const std::string& receiveDir, const std::string& address);
