#include "board/PageSync.h"

#include "core/wire/PathHelpers.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The same page whatever the case and the percent-encoding of its address.
bool SameAddress(const std::string& a, const std::string& b)
{
    const QString ua = QUrl(QString::fromStdString(a)).toString(QUrl::FullyEncoded);
    const QString ub = QUrl(QString::fromStdString(b)).toString(QUrl::FullyEncoded);
    return ua.compare(ub, Qt::CaseInsensitive) == 0;
}

std::string Field(ByteReader& r)
{
    std::string text = r.FixedText(PageSyncPayload::kTextField);
    return text.substr(0, Utf8PrefixLength(text, PageSyncPayload::kTextField - 1));
}

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// A ".." component anywhere in the address, also percent-encoded.
bool ClimbsUp(const std::string& address)
{
    const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(address)).toStdString();
    size_t start = 0;
    while (start <= decoded.size()) {
        const size_t end = std::min(decoded.find_first_of("/\\?#", start), decoded.size());
        if (decoded.compare(start, end - start, "..") == 0)
            return true;
        if (end < decoded.size() && (decoded[end] == '?' || decoded[end] == '#'))
            return false;
        start = end + 1;
    }
    return false;
}

} // namespace

bool IsBelowFolder(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q)
        if (q == p.end() || *q != *b)
            return false;
    return q != p.end();
}

std::string FindReceivedCopy(const std::string& receiveDir, const std::string& address)
{
    if (address.empty() || receiveDir.empty())
        return {};
    // From "scheme://host/path" only "/host/path" counts; query and fragment are no part of a file.
    std::string rest = ToNativePath(address);
    const size_t slashes = rest.find("//");
    if (slashes != std::string::npos)
        rest = rest.substr(slashes + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::string decoded = QUrl::fromPercentEncoding(QByteArray::fromStdString(rest)).toStdString();

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= decoded.size()) {
        const size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string part = decoded.substr(start, end - start);
        if (part == "..")
            return {};
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }

    // Ever shorter tails of the path under the receive folder: server/Tempdir/t/page.htm, then
    // Tempdir/t/page.htm, ... page.htm.
    for (size_t from = 0; from < parts.size(); ++from) {
        std::string relative;
        for (size_t i = from; i < parts.size(); ++i)
            relative += (relative.empty() ? "" : "/") + parts[i];
        const std::string candidate = ConfinePath(receiveDir, relative);
        std::error_code ec;
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, ec) &&
            IsBelowFolder(candidate, receiveDir))
            return candidate;
    }
    return {};
}

// ---- PageSyncPayload ----

void PageSyncPayload::Write(ByteWriter& w) const
{
    w.U8(kind);
    w.FixedText(top, kTextField);
    w.FixedText(frame, kTextField);
    w.FixedText(frameName, kTextField);
}

std::vector<uint8_t> PageSyncPayload::Bytes() const
{
    ByteWriter w(kSize);
    Write(w);
    return w.Take();
}

bool PageSyncPayload::Read(ByteReader& r)
{
    if (!r.Has(kSize))
        return false;
    kind = r.U8();
    top = Field(r);
    frame = Field(r);
    frameName = Field(r);
    return r.Ok();
}

// ---- CPageSync ----

bool CPageSync::IsPresentationFrame(const std::string& name)
{
    const std::string n = Lower(name);
    return n == "pptnav" || n == "pptnts" || n == "pptotl";
}

void CPageSync::NavigateFile(const std::string& address, const std::string& frame)
{
    if (address.empty() && frame.empty())
        return;
    m_following = false;
    m_followedNavigationDue = false;
    m_view.Stop();
    std::string target = address;
    std::string local;
    if (LocateLocalFile(address, local))
        target = local;
    m_view.Navigate(target, frame);
    ++m_backCount;
    m_forwardCount = 0;
}

void CPageSync::OnBeforeNavigate(const std::string&, const std::string& frame)
{
    if (m_followedNavigationDue)
        m_followedNavigationDue = false;
    else
        m_following = false;
    m_previousLocation = m_view.Location();
    m_targetFrame = frame;
}

void CPageSync::OnNavigateComplete(const std::string& address, const std::string& frame)
{
    m_targetFrame = frame;
    const std::string location = m_view.Location();
    const PageSyncContext ctx = m_host.Context();
    if (ctx.speaker && m_view.IsShown()) {
        SendPageToClass(location, address, frame);
    } else if (ctx.speaker) {
        m_heldBack = true;
        m_heldAddress = address;
        m_heldFrame = frame;
    }
    m_host.ShowAddress(location);

    if (ctx.role == UserRoleStudent && m_pending && !m_pendingAddress.empty() && !m_pendingName.empty() &&
        !m_targetFrame.empty()) {
        // The new top page's frames are coming in: the announced frame follows once they settled.
        const uint64_t generation = m_pendingGeneration;
        const std::string pendingAddress = m_pendingAddress;
        const std::string pendingName = m_pendingName;
        m_pending = false;
        m_pendingAddress.clear();
        m_pendingName.clear();
        m_host.Schedule(kFrameDelay, [this, generation, pendingAddress, pendingName] {
            // A newer top page overrides the frame that was waiting for the old one.
            if (generation == m_pendingGeneration)
                m_view.Navigate(pendingAddress, pendingName);
        });
    }
}

void CPageSync::OnShown()
{
    if (!m_heldBack)
        return;
    m_heldBack = false;
    if (m_host.Context().speaker)
        SendPageToClass(m_view.Location(), m_heldAddress, m_heldFrame);
}

void CPageSync::SendPageToClass(const std::string& top, const std::string& frameAddress, const std::string& frameName)
{
    const PageSyncContext ctx = m_host.Context();
    const bool assistantDrives = (ctx.assistantPowers & AssistantPowerCourse) != 0;
    if (ctx.role == UserRoleTeacher && ctx.assistantPresent && assistantDrives)
        return;
    if (ctx.role == UserRoleAssistant && ctx.teacherPresent && !assistantDrives)
        return;
    if (IsPresentationFrame(frameName))
        return;

    PageSyncPayload page;
    page.top = MapToFileServerUrl(top);
    page.frame = MapToFileServerUrl(frameAddress);
    page.frameName = frameName;
    // Internal pages of the browser and local pages that have no copy on the file server mean
    // nothing to the class, and would tell it the teacher's own paths.
    if (!IsWebAddress(QUrl(QString::fromStdString(page.top))) ||
        !IsWebAddress(QUrl(QString::fromStdString(page.frame))))
        return;
    m_lastTop = page.top;
    m_lastFrame = page.frame;
    m_lastName = page.frameName;
    const std::vector<uint8_t> bytes = page.Bytes();
    m_host.SendToClass(bytes);
    if (!m_following)
        m_host.RecordPage(bytes);
}

void CPageSync::FollowRemotePage(const uint8_t* data, size_t len)
{
    ByteReader r(data, len);
    PageSyncPayload page;
    if (!page.Read(r) || page.kind != 0 || page.top.empty())
        return;

    if (!IsFollowable(page.top) || (!page.frame.empty() && !IsFollowable(page.frame)))
        return;

    // The received copies lie below the receive folder by construction.
    std::string top = page.top;
    std::string frame = page.frame;
    std::string localTop;
    std::string localFrame;
    if (LocateLocalFile(top, localTop) && LocateLocalFile(frame, localFrame)) {
        top = localTop;
        frame = localFrame;
    }
    m_lastTop = page.top;
    m_lastFrame = page.frame;
    m_lastName = page.frameName;

    if (!SameAddress(m_view.Location(), top)) {
        NavigateFile(top);
        m_pending = true;
        m_pendingAddress = frame;
        m_pendingName = page.frameName;
        ++m_pendingGeneration;
        m_followedNavigationDue = true;
    } else if (!frame.empty()) {
        NavigateFile(frame, page.frameName);
    }
    m_following = true;
}

void CPageSync::SendCurrentPageTo(uint32_t userId)
{
    const std::string top = MapToFileServerUrl(m_view.Location());
    if (!IsWebAddress(QUrl(QString::fromStdString(top))))
        return;
    PageSyncPayload page;
    page.top = top;
    if (!m_lastTop.empty() && SameAddress(m_lastTop, top)) {
        page.frame = m_lastFrame;
        page.frameName = IsPresentationFrame(m_lastName) ? std::string() : m_lastName;
    } else {
        page.frame = top;
    }
    m_host.SendToUser(userId, page.Bytes());
}

void CPageSync::OnFrameNavigatedByPage()
{
    m_following = false;
}

void CPageSync::GoBack()
{
    if (!CanGoBack())
        return;
    m_following = false;
    m_followedNavigationDue = false;
    m_view.GoBack();
    --m_backCount;
    ++m_forwardCount;
}

void CPageSync::GoForward()
{
    if (!CanGoForward())
        return;
    m_following = false;
    m_followedNavigationDue = false;
    m_view.GoForward();
    ++m_backCount;
    --m_forwardCount;
}

void CPageSync::Go(const std::string& address)
{
    const PageSyncContext ctx = m_host.Context();
    if (ctx.role == UserRoleStudent && !ctx.speaker && ctx.masterMode)
        return;
    if (!address.empty())
        NavigateFile(address);
}

bool CPageSync::LocateLocalFile(const std::string& address, std::string& out) const
{
    out.clear();
    const std::string found = FindReceivedCopy(m_host.Context().receiveDir, address);
    if (found.empty())
        return false;
    out = QUrl::fromLocalFile(QString::fromStdString(found)).toString(QUrl::FullyEncoded).toStdString();
    return true;
}

std::string CPageSync::MapToFileServerUrl(const std::string& address) const
{
    if (address.size() < 5 || Lower(address.substr(0, 4)) == "http")
        return address;
    const PageSyncContext ctx = m_host.Context();
    std::string a = ToNativePath(address);
    const std::string key = "/" + Lower(MakeShortFileName(ctx.loginName)) + "/";
    const size_t at = Lower(a).find(key);
    if (at == std::string::npos || ctx.fileServerUrl.empty())
        return a;
    return ctx.fileServerUrl + a.substr(at + 1);
}

bool CPageSync::IsFollowable(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return IsWebAddress(url) && !ClimbsUp(address);
}
