#include "classroom/FileDistribution.h"

#include "classroom/ClassroomMessages.h"
#include "classroom/DlgRecvFile.h"
#include "classroom/DlgSendFile.h"
#include "classroom/FileReceiver.h"
#include "core/services/BoardServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/archive/CoursePackage.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/UserRecord.h"
#include "platform/archive/ConfinedFolder.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace {

constexpr char kCaptionInformation[] = "Information";
constexpr char kPackageSuffix[] = ".vmz";

// A test paper goes to the answer sheet, a course page to the courseware view, and a removed
// course's received copy is deleted by the course side; an unpacked package needs nothing more (the
// course page view finds its pages by itself).
class CClientReceivedFiles : public IReceivedFileServices
{
public:
    explicit CClientReceivedFiles(CClientEnv* env) : m_env(env) {}
    void OpenTestPaper(const std::string& path) override { ClassroomServices().OpenTestPaper(path); }
    void OpenCoursePackage(const std::string&) override {}
    void DeletePackedCourseCopy(const std::string& name) override
    {
        const CClientEnv* env = m_env ? m_env : g_env;
        if (env)
            BoardServices().DeletePackedCourseCopy(env->m_recvDir, name);
    }
    void NavigateCoursePage(const std::string& url) override
    {
        ILumivarentaView* view = FrameServices().MainView();
        if (view && view->Explorer())
            view->Explorer()->NavigateFile(url, {});
    }

private:
    CClientEnv* m_env;
};

// The desktop's opener; what it cannot open the client shows itself or says where it is, since a
// machine without an opener would otherwise show nothing at all.
class CClientFileOpener : public IFileOpener
{
public:
    explicit CClientFileOpener(std::function<QWidget*()> parent) : m_parent(std::move(parent)) {}
    bool OpenFile(const std::string& path) override
    {
        OpenOrShowFile(path, m_parent(),
                       {LangString("No program on this computer opens the file, so it is shown here. It is at: %s"),
                        LangString("No program on this computer opens the file. It is here:\n%s"),
                        LangString(kCaptionInformation)});
        return true;
    }
    bool OpenFolder(const std::string& path) override
    {
        return OpenOrTell(path, "No program on this computer opens the receive folder. It is here:\n%s");
    }
    bool OpenUrl(const std::string& url) override
    {
        return OpenOrTell(url, "No program on this computer opens the address:\n%s");
    }

private:
    // A folder or an address is nothing the client's viewer shows: the message says where it is.
    bool OpenOrTell(const std::string& target, const char* cannotOpen)
    {
        const std::string told = LangString(cannotOpen);
        OpenOrShowFile(target, m_parent(), {told, told, LangString(kCaptionInformation)});
        return true;
    }

    std::function<QWidget*()> m_parent;
};

bool EndsWithNoCase(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<ptrdiff_t>(suffix.size()), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

// A ".." component, with either separator.
bool HasParentStep(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string ReplaceToken(std::string text, std::string_view token, const std::string& value)
{
    if (const size_t at = text.find(token); at != std::string::npos)
        text.replace(at, token.size(), value);
    return text;
}

// The translated text with each "%s" replaced by the next value, in order; a value never becomes
// a token itself.
std::string FormatText(const char* key, std::initializer_list<std::string> values)
{
    const std::string text = LangString(key);
    std::string out;
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        out.append(text, from, at - from).append(value);
        from = at + 2;
    }
    return out.append(text, from, std::string::npos);
}

constexpr UINT kMsgNavigateCoursePage = WM_USER + 0x5A1;

constexpr char kCannotWrite[] =
    "The file %s could not be received: it could not be written into %s (%s). Nothing of it was kept.";
constexpr char kCannotFetch[] = "The file %s could not be fetched from the file server (%s).";

} // namespace

// A file fetched from the file server into the receive folder.
struct CFileDistribution::Download
{
    uint32_t sender = 0;
    FileNotice notice;
    CConfinedFile file;
    std::string tempName; // what the bytes go into until the whole file is in
    std::string path;
    uint64_t written = 0;
    bool failed = false;
    std::string writeError; // why a write failed
};

CFileDistribution::CFileDistribution(CClientEnv* env)
    : m_env(env), m_services(std::make_unique<CClientReceivedFiles>(env)),
      m_opener(std::make_unique<CClientFileOpener>([this] { return m_parent; }))
{
}

CFileDistribution::~CFileDistribution()
{
    // The worker goes first: nothing it finishes reaches a distribution that is gone.
    m_unpacker.reset();
    ResetReceiveDialogs();
    m_network.reset();
}

CClientEnv& CFileDistribution::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CFileDistribution::SetSendDialog(CDlgSendFile* dialog)
{
    m_sendDialog = dialog;
}

void CFileDistribution::SetServices(std::unique_ptr<IReceivedFileServices> services)
{
    m_services = services ? std::move(services) : std::make_unique<CClientReceivedFiles>(m_env);
}

void CFileDistribution::SetOpener(std::unique_ptr<IFileOpener> opener)
{
    m_opener = opener ? std::move(opener) : std::make_unique<CClientFileOpener>([this] { return m_parent; });
}

void CFileDistribution::SendToServer(std::vector<uint8_t> packet)
{
    if (m_toServer) {
        m_toServer(std::move(packet));
        return;
    }
    g_netLink.m_sessionLink.Send(packet.data(), static_cast<int>(packet.size()), 1);
}

// ---- sending ----

void CFileDistribution::OnSendFile()
{
    if (!Env().IsSpeaker()) {
        LangMessageBox(m_parent, "You aren't the speaker!", kCaptionInformation, MB_OK | MB_ICONINFORMATION);
        return;
    }
    CDlgSendFile* dialog = m_sendDialog.data();
    if (!dialog)
        return;
    if (dialog->HasWindow() && dialog->isVisible())
        return;
    if (dialog->HasWindow())
        dialog->DestroyWindow();
    dialog->SetKind(DistributionPlainFile);
    dialog->Create(m_parent);
}

bool CFileDistribution::IsSendingFile() const
{
    const CDlgSendFile* dialog = m_sendDialog.data();
    return dialog && dialog->HasWindow() && dialog->isVisible();
}

bool CFileDistribution::SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName)
{
    CDlgSendFile* dialog = m_sendDialog.data();
    if (!dialog || IsSendingFile())
        return false;
    if (dialog->HasWindow())
        dialog->DestroyWindow();
    dialog->RunModal(m_parent, kind, path);
    if (!dialog->GetSendResult())
        return false;
    remoteName = dialog->RemoteName();
    return true;
}

// ---- receiving ----

bool CFileDistribution::IsDistributor(uint32_t sender) const
{
    const CClientEnv& env = Env();
    const UserPtr user = env.m_userList.FindUser(sender);
    if (!user)
        return false;
    return user->role == UserRoleTeacher || user->role == UserRoleAssistant || user->HasFlag(UserFlagSpeaker);
}

void CFileDistribution::OnFileDistribution(uint8_t subCode, std::span<const uint8_t> payload)
{
    if (subCode > kDistributionLastSubCode)
        return;
    const bool speaker = Env().IsSpeaker();
    ByteReader r(payload);
    switch (subCode) {
    case DistributionAnnounce:
        if (speaker) {
            if (m_sendDialog && m_sendDialog->HasWindow())
                m_sendDialog->OnServerReply(subCode, payload.data(), payload.size());
            return;
        }
        {
            const uint32_t sender = r.U32();
            if (r.Ok())
                OnAnnounce(sender, payload.subspan(4));
        }
        return;
    case DistributionBlock:
        // Blocks come from the server itself; the speaker sent them.
        if (!speaker) {
            std::lock_guard lock(m_listLock);
            OfferToDialogs(subCode, payload);
        }
        return;
    case DistributionEnd:
    case DistributionComplete:
        if (speaker) {
            if (m_sendDialog && m_sendDialog->HasWindow())
                m_sendDialog->OnServerReply(subCode, payload.data(), payload.size());
            return;
        }
        {
            const uint32_t sender = r.U32();
            if (r.Ok())
                OnEndOrComplete(subCode, sender, payload.subspan(4));
        }
        return;
    case DistributionStopped: {
        const uint32_t sender = r.U32();
        if (r.Ok())
            OnStopped(sender, payload.subspan(4));
        return;
    }
    case DistributionRemovedCourses: {
        const uint32_t sender = r.U32();
        if (r.Ok())
            OnRemovedCourses(sender, payload);
        return;
    }
    default:
        return;
    }
}

bool CFileDistribution::OfferToDialogs(uint8_t subCode, std::span<const uint8_t> data)
{
    for (const std::unique_ptr<CDlgRecvFile>& dialog : m_receivers)
        if (dialog->OnNetCommand(subCode, data))
            return true;
    return false;
}

void CFileDistribution::OnAnnounce(uint32_t sender, std::span<const uint8_t> notice)
{
    if (Env().ReceiveProtocol != 2 || !IsDistributor(sender))
        return;
    ByteReader r(notice);
    const uint32_t fileId = r.U32();
    if (!r.Ok())
        return;
    {
        std::lock_guard lock(m_listLock);
        // A file being received has its window: announced again, it makes no second one.
        if (m_announcer.contains(fileId) || OfferToDialogs(DistributionAnnounce, notice))
            return;
    }
    if (!HasRoomFor(sender))
        return;
    const std::weak_ptr<int> alive = m_lifetime;
    auto dialog = std::make_unique<CDlgRecvFile>(
        Env().m_recvDir, [this](std::vector<uint8_t> packet) { SendToServer(std::move(packet)); },
        [this, alive](CDlgRecvFile* finished) {
            if (!alive.expired())
                OnFileReceived(finished);
        },
        m_parent);
    // A dialog whose file cannot be made takes nothing and would report a file that never came.
    if (!dialog->OnNetCommand(DistributionAnnounce, notice)) {
        const std::string why = dialog->Receiver().RefusalReason();
        const std::optional<FileNotice> named = FileNotice::Read(notice, kMaxReceivedNameBytes);
        if (!why.empty() && named)
            Tell(FormatText(kCannotWrite, {named->name, Env().m_recvDir, why}));
        return;
    }
    dialog->show();
    std::lock_guard lock(m_listLock);
    m_announcer[fileId] = sender;
    m_receivers.push_back(std::move(dialog));
}

void CFileDistribution::OnEndOrComplete(uint8_t subCode, uint32_t sender, std::span<const uint8_t> rest)
{
    ByteReader r(rest);
    const uint32_t fileId = r.U32();
    if (!r.Ok())
        return;
    {
        std::lock_guard lock(m_listLock);
        const auto announcer = m_announcer.find(fileId);
        const bool ours = announcer != m_announcer.end();
        // The server ends an upload in its own name (sender 0 is never a member), the announcer
        // ends or completes it; an end in another member's name changes nothing (it would hurry
        // every receiver's requests for missing blocks).
        const bool fromServer = sender == 0 && subCode == DistributionEnd;
        if (ours && (announcer->second == sender || fromServer) && OfferToDialogs(subCode, rest))
            return;
        if (ours || m_handled.contains(fileId))
            return;
    }
    if (subCode != DistributionComplete || !IsDistributor(sender))
        return;
    // A member in multicast mode fetches only a file it never had announced (the server held it
    // already, or the announce was missed).
    const std::optional<FileNotice> notice = FileNotice::Read(rest, kMaxCompleteNameBytes);
    if (!notice)
        return;
    // A course page is only shown: the newest of a turn's, once.
    const bool page = notice->kind == DistributionCoursePage;
    if (!page && !HasRoomFor(sender))
        return;
    if (notice->fileId != 0)
        RememberHandled(notice->fileId);
    const std::string url = DownloadUrl(Env().m_fileServerUrl, notice->name);
    if (url.empty())
        return;
    if (page) {
        if (std::exchange(m_coursePageUrl, url).empty() && !PostMessage(kMsgNavigateCoursePage))
            m_coursePageUrl.clear();
        return;
    }
    if (notice->kind == DistributionPlainFile) {
        Box box;
        box.kind = Box::Kind::Fetch;
        box.sender = sender;
        box.notice = *notice;
        Show(std::move(box));
        return;
    }
    StartDownload(sender, *notice);
}

void CFileDistribution::OnStopped(uint32_t sender, std::span<const uint8_t> rest)
{
    ByteReader r(rest);
    const uint32_t fileId = r.U32();
    if (!r.Ok())
        return;
    std::lock_guard lock(m_listLock);
    const auto announcer = m_announcer.find(fileId);
    if (announcer == m_announcer.end() || announcer->second != sender)
        return;
    for (auto it = m_receivers.begin(); it != m_receivers.end(); ++it) {
        if ((*it)->Receiver().FileId() != fileId || (*it)->Receiver().IsFinished())
            continue;
        // The partly written file goes with the dialog (a file of that name already there stays).
        it->reset();
        m_receivers.erase(it);
        break;
    }
    m_announcer.erase(announcer);
}

void CFileDistribution::OnRemovedCourses(uint32_t sender, std::span<const uint8_t> payload)
{
    const UserPtr user = Env().m_userList.FindUser(sender);
    if (!user || (user->role != UserRoleTeacher && user->role != UserRoleAssistant))
        return;
    // The entries are the teacher's course paths (file-server addresses, local paths): the course
    // side looks for their tails below the receive folder and deletes nothing outside it.
    for (const std::string& entry : ReadRemovedCourses(payload)) {
        if (!entry.empty() && !HasParentStep(entry))
            m_services->DeletePackedCourseCopy(entry);
    }
}

void CFileDistribution::OnFileReceived(CDlgRecvFile* dialog)
{
    std::unique_ptr<CDlgRecvFile> owned;
    uint32_t sender = 0;
    {
        std::lock_guard lock(m_listLock);
        auto it = std::find_if(m_receivers.begin(), m_receivers.end(),
                               [&](const std::unique_ptr<CDlgRecvFile>& d) { return d.get() == dialog; });
        if (it == m_receivers.end())
            return;
        owned = std::move(*it);
        m_receivers.erase(it);
        const uint32_t fileId = owned->Receiver().FileId();
        RememberHandled(fileId);
        if (const auto announcer = m_announcer.find(fileId); announcer != m_announcer.end()) {
            sender = announcer->second;
            m_announcer.erase(announcer);
        }
    }
    const CFileReceiver& receiver = owned->Receiver();
    if (receiver.Failed()) {
        // Blocks and the completion notice of this file that still come are no new file.
        const std::string text =
            FormatText(kCannotWrite, {receiver.RemoteName(), Env().m_recvDir, receiver.FailureReason()});
        DropDialog(std::move(owned));
        Tell(text);
        return;
    }
    OpenReceivedFile(receiver.LocalPath(), receiver.Kind(), std::move(owned), sender);
}

void CFileDistribution::DropDialog(std::unique_ptr<CDlgRecvFile> dialog)
{
    if (!dialog)
        return;
    // It may be in its own message handler, which called us: it goes once that has returned.
    dialog->hide();
    dialog.release()->deleteLater();
}

void CFileDistribution::Tell(const std::string& text)
{
    const size_t waiting =
        size_t(std::count_if(m_boxes.begin(), m_boxes.end(), [](const Box& b) { return b.kind == Box::Kind::Notice; }));
    if (waiting >= kMaxWaitingNotices) {
        if (!std::exchange(m_noticesDropped, true))
            qWarning("File distribution: %zu notices wait to be shown; further ones are not shown until they are.",
                     waiting);
        return;
    }
    qWarning("%s", text.c_str());
    Box box;
    box.text = text;
    Show(std::move(box));
}

void CFileDistribution::Show(Box box)
{
    m_boxes.push_back(std::move(box));
    ShowBoxes();
}

void CFileDistribution::ShowBoxes()
{
    // A box shown runs an event loop of its own, in which more boxes may come: they wait for it.
    if (m_shown)
        return;
    const std::weak_ptr<int> alive = m_lifetime;
    while (!m_boxes.empty()) {
        m_shown = std::move(m_boxes.front());
        m_boxes.pop_front();
        const Box& box = *m_shown;
        int answer = IDOK;
        switch (box.kind) {
        case Box::Kind::Fetch: {
            std::string text =
                LangString("The teacher is distributing the file %s,size %d byte,\nWould you like to download?");
            text = ReplaceToken(ReplaceToken(std::move(text), "%s", box.notice.name), "%d",
                                std::to_string(box.notice.size));
            answer = ShowMessageBox(m_parent, text, LangString(kCaptionInformation), MB_YESNO | MB_ICONQUESTION);
            break;
        }
        case Box::Kind::Open:
            answer = LangMessageBox(m_parent, "The file received OK!Would you like to open it?", kCaptionInformation,
                                    MB_YESNO | MB_ICONQUESTION);
            break;
        case Box::Kind::Notice:
            ShowMessageBox(m_parent, box.text, LangString(kCaptionInformation), MB_OK | MB_ICONINFORMATION);
            break;
        }
        if (alive.expired())
            return;
        // What the answer starts may show a box of its own: the next one waits for it too.
        Answer(box, answer);
        if (alive.expired())
            return;
        m_shown.reset();
    }
    m_noticesDropped = false;
}

void CFileDistribution::Answer(const Box& box, int answer)
{
    switch (box.kind) {
    case Box::Kind::Fetch:
        if (answer == IDYES)
            StartDownload(box.sender, box.notice);
        return;
    case Box::Kind::Open:
        if (answer == IDYES)
            m_opener->OpenFile(box.path);
        else
            // The sender's folder in the receive folder: where the file is.
            m_opener->OpenFolder(GetDirOfPath(box.path));
        return;
    case Box::Kind::Notice:
        return;
    }
}

size_t CFileDistribution::FilesInFlight(uint32_t sender) const
{
    size_t n = 0;
    {
        std::lock_guard lock(m_listLock);
        for (const auto& [file, announcer] : m_announcer)
            n += announcer == sender ? 1 : 0;
    }
    if (const auto fetching = m_fetching.find(sender); fetching != m_fetching.end())
        n += fetching->second;
    return n;
}

size_t CFileDistribution::Questions(uint32_t sender) const
{
    size_t n = m_shown && m_shown->kind != Box::Kind::Notice && m_shown->sender == sender ? 1 : 0;
    for (const Box& box : m_boxes)
        n += box.kind != Box::Kind::Notice && box.sender == sender ? 1 : 0;
    return n;
}

bool CFileDistribution::HasRoomFor(uint32_t sender)
{
    const size_t inFlight = FilesInFlight(sender);
    const size_t questions = Questions(sender);
    if (inFlight < kMaxFilesInFlight && questions < kMaxQuestions)
        return true;
    if (m_refusedSenders.insert(sender).second)
        qWarning("File distribution: member %u has %zu files in flight and %zu asked about here; its further files "
                 "are refused until there is room.",
                 sender, inFlight, questions);
    return false;
}

void CFileDistribution::RememberHandled(uint32_t fileId)
{
    if (!m_handled.insert(fileId).second)
        return;
    m_handledOrder.push_back(fileId);
    if (m_handledOrder.size() > kMaxHandledFiles) {
        m_handled.erase(m_handledOrder.front());
        m_handledOrder.pop_front();
    }
}

void CFileDistribution::OpenReceivedFile(const std::string& path, uint8_t kind, std::unique_ptr<CDlgRecvFile> dialog,
                                         uint32_t sender)
{
    if (kind == DistributionCoursePackage && !path.empty() && EndsWithNoCase(path, kPackageSuffix)) {
        StartUnpack(path, std::move(dialog));
        return;
    }
    DropDialog(std::move(dialog));
    if (path.empty())
        return;
    switch (kind) {
    case DistributionCoursePage:
    case DistributionCoursePackage:
        return;
    case DistributionTestPaper:
        m_services->OpenTestPaper(path);
        return;
    default: {
        Box box;
        box.kind = Box::Kind::Open;
        box.sender = sender;
        box.path = path;
        Show(std::move(box));
        return;
    }
    }
}

void CFileDistribution::StartUnpack(const std::string& path, std::unique_ptr<CDlgRecvFile> dialog)
{
    if (!m_unpacker) {
        CPackageUnpacker::UnpackFunction unpack = m_unpackFunction;
        if (!unpack)
            unpack = [](const std::string& package, std::string* folder) {
                return UnpackCoursePackage(package, folder);
            };
        m_unpacker = std::make_unique<CPackageUnpacker>(
            std::move(unpack), [ref = MessageRef()](CPackageUnpacker::Result result) {
                ref.PostMessage(WM_PACKAGEUNPACKED, 0, 0, MakePayload(std::move(result)));
            });
    }
    if (dialog) {
        dialog->ShowUnpacking();
        dialog->show();
    }
    const uint64_t job = m_unpacker->Unpack(path);
    if (job == 0) {
        DropDialog(std::move(dialog));
        return;
    }
    m_unpacking[job] = std::move(dialog);
}

LRESULT CFileDistribution::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == kMsgNavigateCoursePage) {
        if (const std::string url = std::exchange(m_coursePageUrl, {}); !url.empty())
            m_services->NavigateCoursePage(url);
        return 0;
    }
    if (msg == WM_PACKAGEUNPACKED) {
        if (const auto* result = dynamic_cast<CPayloadOf<CPackageUnpacker::Result>*>(payload))
            OnPackageUnpacked(result->value);
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

void CFileDistribution::OnPackageUnpacked(const CPackageUnpacker::Result& result)
{
    const auto it = m_unpacking.find(result.job);
    // A job the class reset dropped is no one's any more.
    if (it == m_unpacking.end())
        return;
    DropDialog(std::move(it->second));
    m_unpacking.erase(it);
    // A refused package shows nothing: what it wrote is gone, the package stays where it came.
    if (!result.unpacked) {
        qWarning("The course package %s could not be unpacked; it stays in the receive folder.", result.path.c_str());
        return;
    }
    m_services->OpenCoursePackage(result.folder);
}

CDlgRecvFile* CFileDistribution::UnpackingDialog() const
{
    return m_unpacking.empty() ? nullptr : m_unpacking.begin()->second.get();
}

std::string CFileDistribution::DownloadUrl(const std::string& fileServerUrl, const std::string& remoteName)
{
    const auto parts = SplitConfinedName(remoteName, kMaxReceivedNameBytes);
    const QUrl base(QString::fromStdString(fileServerUrl));
    if (!parts || !base.isValid() ||
        (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")))
        return {};
    std::string url = fileServerUrl;
    if (url.empty() || url.back() != '/')
        url += '/';
    for (size_t i = 0; i < parts->size(); ++i) {
        if (i)
            url += '/';
        url += QUrl::toPercentEncoding(QString::fromStdString((*parts)[i])).toStdString();
    }
    return url;
}

void CFileDistribution::StartDownload(uint32_t sender, const FileNotice& notice)
{
    if (notice.size == 0 || notice.size > kMaxFileBytes)
        return;
    const std::string url = DownloadUrl(Env().m_fileServerUrl, notice.name);
    const CConfinedFolder folder(Env().m_recvDir);
    if (url.empty() || !folder.CreateRoot())
        return;
    auto download = std::make_shared<Download>();
    download->sender = sender;
    download->notice = notice;
    // A file of that name already in the folder stays as it is until the whole new one is in.
    errno = 0;
    download->file = folder.CreateTempFile(notice.name, &download->tempName);
    download->path = folder.PathOf(notice.name);
    if (!download->file.IsOpen()) {
        Tell(FormatText(kCannotWrite, {notice.name, Env().m_recvDir, SystemError(errno)}));
        return;
    }
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    ++m_downloads;
    ++m_fetching[sender];
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, download] {
        const QByteArray bytes = reply->readAll();
        if (download->failed)
            return;
        if (download->written + static_cast<uint64_t>(bytes.size()) > download->notice.size) {
            download->failed = true;
            reply->abort();
            return;
        }
        errno = 0;
        if (!download->file.Append(bytes.constData(), static_cast<size_t>(bytes.size()))) {
            download->failed = true;
            download->writeError = SystemError(errno);
            reply->abort();
            return;
        }
        download->written += static_cast<uint64_t>(bytes.size());
    });
    const std::weak_ptr<int> alive = m_lifetime;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, alive, reply, download, folder] {
        reply->deleteLater();
        if (alive.expired())
            return;
        --m_downloads;
        if (const auto fetching = m_fetching.find(download->sender);
            fetching != m_fetching.end() && --fetching->second == 0)
            m_fetching.erase(fetching);
        const FileNotice& notice = download->notice;
        bool ok = !download->failed && reply->error() == QNetworkReply::NoError && download->written == notice.size;
        errno = 0;
        if (ok && (!download->file.Close() || !folder.RenameFile(download->tempName, notice.name))) {
            ok = false;
            download->writeError = SystemError(errno);
        }
        if (ok) {
            OpenReceivedFile(download->path, notice.kind, nullptr, download->sender);
            return;
        }
        // Only what this fetch wrote goes.
        download->file.Close();
        folder.RemoveFile(download->tempName);
        if (!download->writeError.empty()) {
            Tell(FormatText(kCannotWrite, {notice.name, Env().m_recvDir, download->writeError}));
            return;
        }
        std::string why;
        if (download->failed)
            why = "it sent more than the " + std::to_string(notice.size) + " bytes announced";
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            return; // the class reset ended it
        else if (reply->error() != QNetworkReply::NoError)
            why = reply->errorString().toStdString();
        else
            why = "it sent " + std::to_string(download->written) + " of " + std::to_string(notice.size) + " bytes";
        Tell(FormatText(kCannotFetch, {notice.name, why}));
    });
}

void CFileDistribution::ResetReceiveDialogs()
{
    std::vector<std::unique_ptr<CDlgRecvFile>> dialogs;
    {
        std::lock_guard lock(m_listLock);
        dialogs = std::move(m_receivers);
        m_receivers.clear();
        m_announcer.clear();
    }
    // The boxes that wait go too; one shown stays until it is answered.
    m_boxes.clear();
    m_refusedSenders.clear();
    m_coursePageUrl.clear();
    for (auto& dialog : dialogs)
        dialog->hide();
    dialogs.clear();
    // Packages still being unpacked finish on disk; their windows go now and their results nowhere.
    if (m_unpacker)
        m_unpacker->Cancel();
    for (auto& [job, dialog] : m_unpacking)
        DropDialog(std::move(dialog));
    m_unpacking.clear();
    if (m_network) {
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
            reply->abort();
    }
}

size_t CFileDistribution::ReceiveDialogCount() const
{
    std::lock_guard lock(m_listLock);
    return m_receivers.size();
}

CDlgRecvFile* CFileDistribution::ReceiveDialog(size_t i) const
{
    std::lock_guard lock(m_listLock);
    return i < m_receivers.size() ? m_receivers[i].get() : nullptr;
}
