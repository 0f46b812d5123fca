#include "board/LocalPageGuard.h"

#include "board/PageSync.h"

#include <QString>
#include <QUrl>

#include <filesystem>

namespace {

// Sender folder and course folder: the levels below the receive folder that belong to one course.
constexpr size_t kCourseLevels = 2;

} // namespace

void CLocalPageGuard::SetReceiveDir(const std::string& dir)
{
    std::lock_guard lock(m_lock);
    m_receiveDir = dir;
}

bool CLocalPageGuard::IsFile(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

std::string CLocalPageGuard::WithoutFragment(const std::string& url)
{
    return url.substr(0, url.find('#'));
}

std::string CLocalPageGuard::LocalPath(const std::string& url)
{
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || !u.isLocalFile() || !u.host().isEmpty())
        return {};
    return u.toLocalFile().toStdString();
}

std::string CLocalPageGuard::CourseFolder(const std::string& receiveDir, const std::string& path)
{
    if (!IsBelowFolder(path, receiveDir))
        return {};
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(receiveDir, ec);
    const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return {};
    const std::filesystem::path relative = file.lexically_relative(base);
    std::filesystem::path folder = base;
    size_t levels = 0;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        // The last part is the file itself.
        if (std::next(part) == relative.end() || levels == kCourseLevels)
            break;
        folder /= *part;
        ++levels;
    }
    return folder.string();
}

bool CLocalPageGuard::IsReceived(const std::string& path) const
{
    return !path.empty() && IsBelowFolder(path, m_receiveDir);
}

bool CLocalPageGuard::InAllowedFolder(const std::string& path, const std::string& page) const
{
    if (IsBelowFolder(path, CourseFolder(m_receiveDir, page)))
        return true;
    for (const std::string& folder : m_frameFolders)
        if (IsBelowFolder(path, folder))
            return true;
    return false;
}

void CLocalPageGuard::ExpectHistoryStep(const std::string& url)
{
    std::lock_guard lock(m_lock);
    m_historyStep = url;
}

bool CLocalPageGuard::AcceptWindowNavigation(const std::string& url, const std::string& current, Origin origin)
{
    std::lock_guard lock(m_lock);
    bool asked = origin == Origin::Client;
    if (asked) {
        // A new page: a history command still expected belongs to the one before.
        m_historyStep.clear();
    } else if (origin == Origin::History && !m_historyStep.empty() && url == m_historyStep) {
        m_historyStep.clear();
        asked = true;
    }
    const std::string target = LocalPath(url);
    const std::string page = LocalPath(current);
    // A received page moves the window only within its course: not to the web (a link, a script, a
    // form posting out), whatever the browser itself would let a local page do.
    if (!asked && IsReceived(page) && (target.empty() || !InAllowedFolder(target, page)))
        return false;
    m_frameFolders.clear();
    m_windowUrl = WithoutFragment(url);
    return true;
}

void CLocalPageGuard::AllowFrameDocument(const std::string& url)
{
    std::lock_guard lock(m_lock);
    const std::string path = LocalPath(url);
    if (!IsReceived(path))
        return;
    const std::string folder = CourseFolder(m_receiveDir, path);
    if (!folder.empty())
        m_frameFolders.push_back(folder);
}

bool CLocalPageGuard::AllowsRequest(const std::string& url, const std::string& firstParty, bool mainFrame) const
{
    std::lock_guard lock(m_lock);
    const std::string page = LocalPath(firstParty);
    const std::string target = LocalPath(url);
    if (mainFrame) {
        // The navigation the window was let begin; anything else for the window out of a received
        // page (a redirect, a post the browser did not announce) stays within its course.
        if (!m_windowUrl.empty() && WithoutFragment(url) == m_windowUrl)
            return true;
        const std::string window = LocalPath(m_windowUrl);
        const std::string& source = IsReceived(page) ? page : window;
        if (!IsReceived(source))
            return true;
        return !target.empty() && InAllowedFolder(target, source);
    }
    if (!IsReceived(page))
        return !IsFile(url) || (!page.empty() && !target.empty()); // no web page reads local files
    // A received copy: files of its course, nothing else.
    return !target.empty() && InAllowedFolder(target, page);
}
