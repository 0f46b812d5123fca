#include "board/FileViewer.h"

#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <array>

namespace {

constexpr int kViewerWidth = 800;
constexpr int kViewerHeight = 700;
constexpr int kViewerMinWidth = 320;
constexpr int kGap = 8;
constexpr int kTitleAllowance = 32; // the window manager's title bar above the window

// Schemes a local file's page may load from: itself and what the browser makes of it (the PDF
// viewer is one of the browser's own extensions). Anything on the network is refused.
bool IsLocalScheme(const QString& scheme)
{
    static const std::array<QLatin1String, 6> kLocal = {QLatin1String("file"),   QLatin1String("data"),
                                                        QLatin1String("blob"),   QLatin1String("about"),
                                                        QLatin1String("chrome"), QLatin1String("chrome-extension")};
    for (const QLatin1String& local : kLocal)
        if (scheme == local)
            return true;
    return false;
}

} // namespace

class CFileViewerWindow::CInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!IsLocalScheme(info.requestUrl().scheme()))
            info.block(true);
    }
};

class CFileViewerWindow::CPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        // The file is shown; nothing leads away from it but a link within the page.
        if (type == NavigationTypeLinkClicked)
            return url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment);
        return IsLocalScheme(url.scheme()) && type != NavigationTypeFormSubmitted;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

bool CFileViewer::CanShow(const std::string& path) const
{
    const QFileInfo file(QString::fromStdString(path));
    if (!file.isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    static const std::array<QLatin1String, 9> kShown = {
        QLatin1String("text/plain"),      QLatin1String("application/xhtml+xml"),
        QLatin1String("application/pdf"), QLatin1String("image/png"),
        QLatin1String("image/jpeg"),      QLatin1String("image/gif"),
        QLatin1String("image/bmp"),       QLatin1String("image/webp"),
        QLatin1String("image/svg+xml")};
    for (const QLatin1String& shown : kShown)
        if (type.inherits(shown))
            return true;
    return false;
}

void CFileViewer::Show(const std::string& path, const std::string& note, QWidget* parent)
{
    auto* window = new CFileViewerWindow(path, note, parent);
    // Beside the window it belongs to, on the wider side, so that neither hides the other (an
    // answer sheet stays on top of everything).
    if (parent && parent->isVisible()) {
        const QRect owner = parent->frameGeometry();
        const QScreen* screen = parent->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const int left = owner.left() - room.left();
        const int right = room.right() - owner.right();
        const int width = std::min(kViewerWidth, std::max(left, right) - kGap * 2);
        if (room.isValid() && width >= kViewerMinWidth) {
            const int height = std::min(kViewerHeight, room.height() - kGap * 2);
            const int x = left >= right ? owner.left() - kGap - width : owner.right() + kGap;
            // The frame's corner: the title bar stays on the screen.
            window->resize(width, height - kTitleAllowance);
            window->move(x, room.top() + kGap);
        }
    }
    window->show();
    window->raise();
    m_window = window;
}

CFileViewerWindow::CFileViewerWindow(const std::string& path, const std::string& note, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FileViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString file = QString::fromStdString(path);
    setWindowTitle(QFileInfo(file).fileName());
    m_note = new QLabel(QString::fromStdString(note), this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->setMargin(6);
    m_view = new QWebEngineView(this);

    auto* profile = new QWebEngineProfile(this); // off the record: nothing of it stays on disk
    profile->setUrlRequestInterceptor(new CInterceptor(profile));
    auto* page = new CPage(profile, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    m_profile = profile;
    m_page = page;
    m_view->setPage(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_note);
    layout->addWidget(m_view, 1);
    resize(kViewerWidth, kViewerHeight);
    m_view->setUrl(QUrl::fromLocalFile(file));
}

CFileViewerWindow::~CFileViewerWindow()
{
    // The page goes before its profile.
    m_view->setPage(nullptr);
    delete m_page;
    delete m_profile;
}
