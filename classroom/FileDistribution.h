#pragma once

#include "classroom/PackageUnpacker.h"
#include "core/wire/DistributionPackets.h"
#include "platform/framework/MessageTarget.h"

#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CDlgRecvFile;
class CDlgSendFile;
class QNetworkAccessManager;
class QWidget;

// Where a received file goes after it arrived, by kind: the answer sheet takes a test paper, the
// courseware view a course page and the course side the list of course files removed on the server.
// Tests give a recorder.
class IReceivedFileServices
{
public:
    virtual ~IReceivedFileServices() = default;
    // CDlgAnswerSheet::LoadQuizFile on a new answer sheet.
    virtual void OpenTestPaper(const std::string& path) = 0;
    // A course package was unpacked into folder.
    virtual void OpenCoursePackage(const std::string& folder) = 0;
    // DeletePackedCourseCopy: the course's packed copy, by its checked relative name.
    virtual void DeletePackedCourseCopy(const std::string& name) = 0;
    // The courseware view shows a course page fetched by its address.
    virtual void NavigateCoursePage(const std::string& url) = 0;
};

// Opens a received file or the receive folder with the desktop's handler (never through a shell);
// what that cannot open, the client shows itself or says where it is.
class IFileOpener
{
public:
    virtual ~IFileOpener() = default;
    virtual bool OpenFile(const std::string& path) = 0;
    virtual bool OpenFolder(const std::string& path) = 0;
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The main frame's side of file distribution (CMainFrame::OnSendFile, OnFileDistribution,
// OnFileReceived and the receive dialogs it keeps): session command 0x16 goes to the send dialog for
// the speaker, to one receive dialog per file for members in multicast mode, and makes the others
// fetch the finished file from the file server by its address. A finished file is opened by kind.
//
// Only the classroom's teacher, assistant or speaker distributes: relayed packets from anyone else
// change nothing, and a file's stop and completion are taken from the member who announced it.
//
// A distributor sends one file at a time, so what one keeps in flight here is bounded: at most
// kMaxFilesInFlight files of each distributor are being received or fetched at once, and at most
// kMaxQuestions of its files are asked about (shown or waiting: a member away from its desk still
// gets a lesson's handouts); a further file is refused (the log says so once per distributor) until
// there is room, and a repeated announce of a file being received changes nothing. The boxes (a
// question or a notice of a file) are shown one at a time, each after the answer to the last; of the
// notices at most kMaxWaitingNotices wait, and those past them are only logged.
//
// UI thread only; a course package is unpacked by a worker of its own (CPackageUnpacker), its
// receive window showing "Unpacking file......" until the result is posted back.
class CFileDistribution : public CMessageTarget
{
public:
    static constexpr size_t kMaxFilesInFlight = 4;
    static constexpr size_t kMaxQuestions = 32;
    static constexpr size_t kMaxWaitingNotices = 8;
    // The files seen complete that are remembered, so that a repeated completion asks nothing.
    static constexpr size_t kMaxHandledFiles = 4096;

    // env: none uses the running client's.
    explicit CFileDistribution(CClientEnv* env = nullptr);
    ~CFileDistribution() override;

    void SetSendDialog(CDlgSendFile* dialog);
    void SetServices(std::unique_ptr<IReceivedFileServices> services);
    void SetOpener(std::unique_ptr<IFileOpener> opener);
    IReceivedFileServices& Services() { return *m_services; }
    // Where the receivers' requests go (the session link by default).
    void SetServerSink(std::function<void(std::vector<uint8_t>)> sink) { m_toServer = std::move(sink); }
    void SetParentWindow(QWidget* parent) { m_parent = parent; }
    // What unpacks a course package on the worker (UnpackCoursePackage unless tests say otherwise).
    void SetUnpackFunction(CPackageUnpacker::UnpackFunction unpack) { m_unpackFunction = std::move(unpack); }

    // Command 32823.
    void OnSendFile();
    // The send dialog is shown: another file is being sent.
    bool IsSendingFile() const;
    // The course features' send: a hidden send dialog is destroyed first, then path goes to the
    // class as a distribution of that kind in the dialog run modally. True once the file server
    // holds the file; remoteName is then the name it has there.
    bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName);
    // WM_FILEDISTRIBUTION: sub-code and payload of session command 0x16.
    void OnFileDistribution(uint8_t subCode, std::span<const uint8_t> payload);
    // WM_FILERECEIVED.
    void OnFileReceived(CDlgRecvFile* dialog);
    // The class reset: every receive dialog goes, and every download in progress.
    void ResetReceiveDialogs();

    // A finished file at path (below the receive folder) is opened by its kind. A course package is
    // unpacked off this thread; dialog, when given, shows that until it is done and goes then. The
    // question a plain file asks counts as a file in flight of its sender.
    void OpenReceivedFile(const std::string& path, uint8_t kind, std::unique_ptr<CDlgRecvFile> dialog = nullptr,
                          uint32_t sender = 0);
    // The address a finished file is fetched from: the file server's address and the remote name,
    // each component percent-encoded; empty for a name that is refused or a server that is not http.
    static std::string DownloadUrl(const std::string& fileServerUrl, const std::string& remoteName);

    size_t ReceiveDialogCount() const;
    CDlgRecvFile* ReceiveDialog(size_t i) const;
    size_t DownloadsRunning() const { return m_downloads; }
    // A distributor's files being received or fetched, and those asked about (shown or waiting).
    size_t FilesInFlight(uint32_t sender) const;
    size_t Questions(uint32_t sender) const;
    // The boxes waiting behind the one shown.
    size_t BoxesWaiting() const { return m_boxes.size(); }
    // Course packages being unpacked, and the receive window of the first one (none for a fetched one).
    size_t UnpacksRunning() const { return m_unpacking.size(); }
    CDlgRecvFile* UnpackingDialog() const;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;

private:
    struct Download;
    // A box of the distribution: whether to fetch a file, whether to open one, or a notice.
    struct Box
    {
        enum class Kind { Fetch, Open, Notice } kind = Kind::Notice;
        uint32_t sender = 0; // the file's distributor; 0 for a notice
        FileNotice notice;   // Fetch
        std::string path;    // Open
        std::string text;    // Notice
    };

    CClientEnv& Env() const;
    bool IsDistributor(uint32_t sender) const;
    void OnAnnounce(uint32_t sender, std::span<const uint8_t> notice);
    void OnEndOrComplete(uint8_t subCode, uint32_t sender, std::span<const uint8_t> rest);
    void OnStopped(uint32_t sender, std::span<const uint8_t> rest);
    void OnRemovedCourses(uint32_t sender, std::span<const uint8_t> payload);
    // Offers the packet to each receive dialog until one takes it.
    bool OfferToDialogs(uint8_t subCode, std::span<const uint8_t> data);
    void StartDownload(uint32_t sender, const FileNotice& notice);
    void SendToServer(std::vector<uint8_t> packet);
    // True when the sender has room for one more file in flight; otherwise the log says so, once.
    bool HasRoomFor(uint32_t sender);
    void RememberHandled(uint32_t fileId);
    // A receive failed: the user is told why.
    void Tell(const std::string& text);
    // Shows the box, or lets it wait behind the one shown.
    void Show(Box box);
    void ShowBoxes();
    void Answer(const Box& box, int answer);
    void StartUnpack(const std::string& path, std::unique_ptr<CDlgRecvFile> dialog);
    // A receive window that is done: it goes once the handler it may be in has returned.
    static void DropDialog(std::unique_ptr<CDlgRecvFile> dialog);
    void OnPackageUnpacked(const CPackageUnpacker::Result& result);

    CClientEnv* m_env;
    QPointer<CDlgSendFile> m_sendDialog;
    QWidget* m_parent = nullptr;
    std::unique_ptr<IReceivedFileServices> m_services;
    std::unique_ptr<IFileOpener> m_opener;
    std::function<void(std::vector<uint8_t>)> m_toServer;

    mutable std::mutex m_listLock; // the list semaphore: guards m_receivers
    std::vector<std::unique_ptr<CDlgRecvFile>> m_receivers;
    // The announcing member of each file a receive dialog took, and the files seen complete.
    std::map<uint32_t, uint32_t> m_announcer;
    std::set<uint32_t> m_handled;
    std::deque<uint32_t> m_handledOrder; // the oldest first, to forget past kMaxHandledFiles
    std::unique_ptr<QNetworkAccessManager> m_network;
    size_t m_downloads = 0;
    std::map<uint32_t, size_t> m_fetching; // downloads running, by distributor
    // The box shown (one at a time) and those that wait for it.
    std::optional<Box> m_shown;
    std::deque<Box> m_boxes;
    bool m_noticesDropped = false;       // a notice was only logged since the boxes last drained
    std::string m_coursePageUrl;         // the newest course page completed, to be shown this turn
    std::set<uint32_t> m_refusedSenders; // distributors whose refused file the log told
    // The packages being unpacked, by job, with the receive window that shows it (or none).
    std::map<uint64_t, std::unique_ptr<CDlgRecvFile>> m_unpacking;
    CPackageUnpacker::UnpackFunction m_unpackFunction;
    std::unique_ptr<CPackageUnpacker> m_unpacker;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
