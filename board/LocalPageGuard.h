#pragma once

#include <mutex>
#include <string>
#include <vector>

// What a course page opened from a received copy (a file below the receive folder) may reach. Such a
// page came from another member, so it reads files of its own course folder only, fetches nothing
// from the network, and never moves the window to a local file outside that folder. The course
// folder of a copy is the receive folder's sender folder and the course folder below it (where a
// package is unpacked: sender/course/...), or the copy's own folder when it lies higher up.
//
// The guard decides this itself, for the window's navigations and for the browser's requests alike,
// so that no default of the browser is relied on. Pages the user opened from elsewhere on the own
// disk, and web pages, are left as the browser treats them. A named frame that page sync or the user
// sent to a document adds that document's course folder until the window navigates again.
//
// The browser asks AllowsRequest on any thread; the rest is called on the UI thread.
class CLocalPageGuard
{
public:
    // How a navigation of the window came about.
    enum class Origin {
        Client,  // this client loads it: page sync, the address box, the course tree
        History, // a step through the history or a reload: the client's when it expected it, else the page's
        Page,    // a link, a script or a form of the page
    };

    void SetReceiveDir(const std::string& dir);

    // A navigation of the window begins; current: the window's address.
    bool AcceptWindowNavigation(const std::string& url, const std::string& current, Origin origin);
    // The client's own back, forward or refresh command takes the window to url: that step through
    // the history is the client's. A page's script steps through the same history by itself.
    void ExpectHistoryStep(const std::string& url);
    // A named frame is sent to url at page sync's or the user's request.
    void AllowFrameDocument(const std::string& url);
    // A request of the browser for url, made for the window's page firstParty; mainFrame: the
    // window's own document.
    bool AllowsRequest(const std::string& url, const std::string& firstParty, bool mainFrame) const;

    // The folder a copy at path below receiveDir may read from; empty when path is not below it.
    static std::string CourseFolder(const std::string& receiveDir, const std::string& path);

private:
    static bool IsFile(const std::string& url);
    // The local path of a file URL without a host, empty for any other.
    static std::string LocalPath(const std::string& url);
    static std::string WithoutFragment(const std::string& url);
    bool IsReceived(const std::string& path) const;
    bool InAllowedFolder(const std::string& path, const std::string& page) const;

    mutable std::mutex m_lock;
    std::string m_receiveDir;
    std::vector<std::string> m_frameFolders;
    std::string m_windowUrl;   // the window navigation last let begin, without its fragment
    std::string m_historyStep; // where the client's own history command goes, until it has begun
};
