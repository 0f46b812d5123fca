#include "board/VExplorer.h"

#include "board/CourseMoviePane.h"

#include "core/services/FrameCommands.h"
#include "core/services/FrameServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/Protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

constexpr char kScriptName[] = "orvanta-frames";
// Tries to find a named frame that is still being built, every 200 ms for five seconds.
constexpr int kFrameTries = 25;
constexpr int kFrameRetryMs = 200;

// Command 0x06: the page announcement, to the whole class or to one member.
constexpr uint32_t kCmdCoursePage = 0x01240600;
// "WEBR", the lesson chunk of a page.
constexpr uint32_t kChunkWebPage = 0x52424557;

QString JsString(const std::string& text)
{
    // A JSON string literal is a JavaScript string literal.
    const QJsonDocument doc(QJsonObject{{QStringLiteral("v"), QString::fromStdString(text)}});
    const QByteArray json = doc.toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(5, json.size() - 6));
}

QUrl AddressToUrl(const std::string& address)
{
    const QString a = QString::fromStdString(address);
    const QUrl url(a);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    if (QFileInfo::exists(a))
        return QUrl::fromLocalFile(QFileInfo(a).absoluteFilePath());
    return QUrl::fromUserInput(a);
}

// The browser draws through Qt Quick's software renderer. A view drawn through GL turns its whole
// top-level window to GL composition for the rest of the run, after which every small repaint
// there (the camera preview) composes the whole window again. Qt's own variables still choose.
QWidget* DrawnInSoftware(QWidget* parent)
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)chosen;
    return parent;
}

// The page sync host of a client: its environment's session state, its session link, the button
// bar's address box and the lesson recorder. Without an environment, the running client's.
class CClientPageSyncHost : public IPageSyncHost
{
public:
    CClientPageSyncHost(CClientEnv* env, CNetLinkWnd& link) : m_env(env), m_link(link) {}

    PageSyncContext Context() const override
    {
        PageSyncContext c;
        const CClientEnv* env = Env();
        if (!env)
            return c;
        c.speaker = env->IsSpeaker();
        c.role = env->m_self.role;
        c.teacherPresent = env->m_teacher.id != 0;
        c.assistantPresent = env->m_assistant.id != 0;
        c.assistantPowers = env->m_assistantPowers.load();
        c.masterMode = env->m_masterMode.load() != 0;
        c.loginName = env->m_self.loginName;
        c.fileServerUrl = env->m_fileServerUrl;
        c.receiveDir = env->m_recvDir;
        c.homePage = env->m_homePage;
        return c;
    }
    void SendToClass(const std::vector<uint8_t>& payload) override
    {
        ByteWriter w;
        m_link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(kCmdCoursePage));
        w.Bytes(payload.data(), payload.size());
        m_link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
    }
    void SendToUser(uint32_t userId, const std::vector<uint8_t>& payload) override
    {
        ByteWriter w;
        m_link.BuildUserHeader(w, userId, CommandWord(kCmdCoursePage));
        w.Bytes(payload.data(), payload.size());
        m_link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
    }
    void RecordPage(const std::vector<uint8_t>& payload) override
    {
        const CClientEnv* env = Env();
        if (env && env->m_recorder && env->m_recorder->IsRecording())
            env->m_recorder->WriteChunk(kChunkWebPage, payload.data(), uint32_t(payload.size()));
    }
    void ShowAddress(const std::string& location) override { FrameServices().SetAddressText(location); }
    std::string AddressText() const override { return FrameServices().AddressText(); }
    void Schedule(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        QTimer::singleShot(delay, &m_timers, std::move(fn));
    }

private:
    const CClientEnv* Env() const { return m_env ? m_env : g_env; }

    CClientEnv* m_env;
    CNetLinkWnd& m_link;
    // The work scheduled calls back into the page sync that owns this host: it goes with the host.
    QObject m_timers;
};

} // namespace

// Every request of the view's page passes the guard first.
class CVExplorer::CInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    CInterceptor(const CLocalPageGuard& guard, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_guard(guard)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (!m_guard.AllowsRequest(info.requestUrl().toString(QUrl::FullyEncoded).toStdString(),
                                   info.firstPartyUrl().toString(QUrl::FullyEncoded).toStdString(), mainFrame))
            info.block(true);
    }

private:
    const CLocalPageGuard& m_guard;
};

// The page of the view: its navigation requests and the frames' reports reach page sync here.
class CVExplorer::CPage : public QWebEnginePage
{
public:
    CPage(QWebEngineProfile* profile, CVExplorer* view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame) {
            // Loads come from this client; links and scripts from the page; a step through the
            // history or a reload from either (a page's script may call history.back()).
            const CLocalPageGuard::Origin origin = type == NavigationTypeTyped ? CLocalPageGuard::Origin::Client
                                                   : type == NavigationTypeReload || type == NavigationTypeBackForward
                                                       ? CLocalPageGuard::Origin::History
                                                       : CLocalPageGuard::Origin::Page;
            m_view->m_guard.SetReceiveDir(m_view->m_host->Context().receiveDir);
            if (!m_view->m_guard.AcceptWindowNavigation(url.toString(QUrl::FullyEncoded).toStdString(),
                                                        m_view->Location(), origin))
                return false;
            if (CCourseMoviePane::IsMovieAddress(url.toString(QUrl::FullyEncoded).toStdString())) {
                // The browser has no player for it: the view's own pane plays it, after this call.
                QPointer<CVExplorer> view(m_view);
                QTimer::singleShot(0, m_view, [view, url] {
                    if (view)
                        view->ShowMovie(url);
                });
                return false;
            }
            m_view->StopMovie();
            m_view->m_mainNavigation = true;
            m_view->m_sync->OnBeforeNavigate(url.toString(QUrl::FullyEncoded).toStdString(), std::string());
        } else if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) {
            m_view->m_sync->OnFrameNavigatedByPage();
        }
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString& sourceId) override
    {
        // Only this view's own script, in its own world, knows the token.
        if (sourceId == QStringLiteral("userscript:") + QLatin1String(kScriptName) &&
            message.startsWith(m_view->m_token))
            m_view->OnFrameReport(message.mid(m_view->m_token.size()));
    }

private:
    CVExplorer* m_view;
};

CVExplorer::CVExplorer(QWidget* parent, std::unique_ptr<IPageSyncHost> host)
    : QWebEngineView(DrawnInSoftware(parent)),
      m_host(host ? std::move(host) : MakeClientPageSyncHost(nullptr, g_netLink))
{
    setObjectName(QStringLiteral("VExplorer"));
    setProperty("controlId", kControlId);
    m_sync = std::make_unique<CPageSync>(*this, *m_host);

    m_token = QStringLiteral("orvanta-frame-") + QString::number(QRandomGenerator::system()->generate64(), 16) + ':';
    m_profile = new QWebEngineProfile(this); // off the record: nothing of the courseware stays on disk
    // A page opens no program for a scheme the browser does not know, no window, and downloads
    // nothing but the movies this view fetches to play.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &CVExplorer::OnDownloadRequested);
    m_movie = new CCourseMoviePane(this);
    m_page = new CPage(m_profile, this);
    // Local course pages need their frames and pictures; what a received copy may read is the
    // guard's to say (board/LocalPageGuard.h).
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    m_page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_page->setUrlRequestInterceptor(new CInterceptor(m_guard, m_page));
    m_guard.SetReceiveDir(m_host->Context().receiveDir);

    QWebEngineScript frames;
    frames.setName(QString::fromLatin1(kScriptName));
    frames.setWorldId(QWebEngineScript::ApplicationWorld);
    frames.setInjectionPoint(QWebEngineScript::DocumentCreation);
    frames.setRunsOnSubFrames(true);
    frames.setSourceCode(QStringLiteral("console.log(") + JsString(m_token.toStdString()) +
                         QStringLiteral(" + JSON.stringify({name: window.name, href: location.href, "
                                        "top: window === window.top}));"));
    m_page->scripts().insert(frames);
    setPage(m_page);

    connect(m_page, &QWebEnginePage::loadFinished, this, &CVExplorer::OnLoadFinished);
}

CVExplorer::~CVExplorer()
{
    m_movie->Stop();
    // The page goes before its profile.
    setPage(nullptr);
    delete m_page;
    delete m_profile;
}

void CVExplorer::OnFrameReport(const QString& json)
{
    const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
    const bool top = report.value(QStringLiteral("top")).toBool();
    const QString href = report.value(QStringLiteral("href")).toString();
    const QString name = top ? QString() : report.value(QStringLiteral("name")).toString();
    // The empty document every new window starts with is no page.
    if (top && href == QLatin1String("about:blank") && m_page->url().isEmpty())
        return;
    if (top)
        m_mainNavigation = false;
    m_sync->OnNavigateComplete(href.toStdString(), name.toStdString());
    emit DocumentReceived(href, name);
}

void CVExplorer::OnLoadFinished(bool)
{
    // Documents without scripts (the browser's error page, a picture) still count as loaded.
    if (!m_mainNavigation)
        return;
    m_mainNavigation = false;
    const QString location = QString::fromStdString(Location());
    m_sync->OnNavigateComplete(location.toStdString(), std::string());
    emit DocumentReceived(location, QString());
}

// ---- movie courses ----

void CVExplorer::ShowMovie(const QUrl& url)
{
    if (!IsShown())
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    // The movie already shown (a repeated announcement) goes on where it is.
    if (address == m_movieAddress) {
        m_sync->OnNavigateComplete(address.toStdString(), std::string());
        return;
    }
    StopMovie();
    m_movieAddress = address;
    m_sync->OnBeforeNavigate(address.toStdString(), std::string());
    if (url.isLocalFile()) {
        PlayMovieFile(address, url.toLocalFile());
        return;
    }
    // From the web: a copy of its own first, through the page's own network and guard.
    m_page->download(url, QFileInfo(url.path()).fileName());
}

void CVExplorer::OnDownloadRequested(QWebEngineDownloadRequest* download)
{
    const QString address = download->url().toString(QUrl::FullyEncoded);
    if (m_movieAddress.isEmpty() || address != m_movieAddress || !m_movieCopies.isValid() ||
        download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    // Each fetch has a folder of its own: an earlier copy of that name may still be open.
    const QString folder = m_movieCopies.path() + QStringLiteral("/") + QString::number(++m_movieFetches);
    QDir().mkpath(folder);
    QString name = QFileInfo(download->url().path()).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("movie") + name;
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(name);
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, address, folder, name](QWebEngineDownloadRequest::DownloadState state) {
                const bool ended = state == QWebEngineDownloadRequest::DownloadCompleted ||
                                   state == QWebEngineDownloadRequest::DownloadInterrupted;
                if (!ended || address != m_movieAddress)
                    return;
                if (!IsShown()) {
                    StopMovie();
                    return;
                }
                // A movie the file server no longer has (its server ran earlier) plays nothing.
                PlayMovieFile(address, state == QWebEngineDownloadRequest::DownloadCompleted
                                           ? folder + QStringLiteral("/") + name
                                           : QString());
            });
    download->accept();
}

void CVExplorer::PlayMovieFile(const QString& address, const QString& path)
{
    m_movie->setGeometry(rect());
    // A movie that cannot be had says so where it would play, at the teacher and at the class alike.
    if (path.isEmpty() || !m_movie->Play(path.toStdString()))
        m_movie->ShowNotice(LangQString("The movie cannot be opened.") + QStringLiteral("\n") + address);
    // The movie is the window's document now, for the class too.
    m_sync->OnNavigateComplete(address.toStdString(), std::string());
    emit DocumentReceived(address, QString());
}

void CVExplorer::StopMovie()
{
    const bool hadMovie = !m_movieAddress.isEmpty();
    m_movieAddress.clear();
    m_movie->Stop();
    // The address box shows the page again, not the movie that was over it.
    if (hadMovie)
        m_host->ShowAddress(Location());
}

void CVExplorer::OnPaneShown(bool shown)
{
    if (shown)
        m_sync->OnShown();
    else
        StopMovie();
}

void CVExplorer::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    m_movie->setGeometry(rect());
}

// ---- IVExplorer ----

void CVExplorer::FollowRemotePage(const uint8_t* data, size_t len)
{
    m_sync->FollowRemotePage(data, len);
}

void CVExplorer::NavigateFile(const std::string& address, const std::string& targetFrame)
{
    m_sync->NavigateFile(address, targetFrame);
}

void CVExplorer::SendCurrentPageTo(uint32_t userId)
{
    m_sync->SendCurrentPageTo(userId);
}

// ---- ICoursePageView ----

std::string CVExplorer::Location() const
{
    if (!m_movieAddress.isEmpty())
        return m_movieAddress.toStdString();
    const QUrl url = m_page->url();
    return url.isEmpty() ? std::string() : url.toString(QUrl::FullyEncoded).toStdString();
}

void CVExplorer::Navigate(const std::string& url, const std::string& frame)
{
    if (frame.empty()) {
        m_page->load(AddressToUrl(url));
        return;
    }
    m_guard.SetReceiveDir(m_host->Context().receiveDir);
    m_guard.AllowFrameDocument(AddressToUrl(url).toString(QUrl::FullyEncoded).toStdString());
    // The frame by its name, in this document or a frame below it that the script may look into;
    // else the browser finds the named frame itself. A frame set still being built is waited for.
    const QString script =
        QStringLiteral("(function(u, n) {"
                       "  function find(w) {"
                       "    for (var i = 0; i < w.frames.length; i++) {"
                       "      var f = w.frames[i], name = null;"
                       "      try { name = f.name; } catch (e) {}"
                       "      if (name === n) return f;"
                       "      var r = null; try { r = find(f); } catch (e) {}"
                       "      if (r) return r;"
                       "    }"
                       "    return null;"
                       "  }"
                       "  var tries = 0;"
                       "  (function go() {"
                       "    var f = find(window);"
                       "    if (f) { f.location.href = u; return; }"
                       "    if (++tries < %1) { setTimeout(go, %2); return; }"
                       "    window.open(u, n);"
                       "  })();"
                       "})(%3, %4);")
            .arg(kFrameTries)
            .arg(kFrameRetryMs)
            .arg(JsString(AddressToUrl(url).toString(QUrl::FullyEncoded).toStdString()), JsString(frame));
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

bool CVExplorer::IsShown() const
{
    return isVisibleTo(window());
}

void CVExplorer::Stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

// The history commands are this client's own (the main frame's buttons and menu): the step each
// takes is marked as the client's before the browser takes it.
void CVExplorer::GoBack()
{
    if (m_page->history()->canGoBack())
        m_guard.ExpectHistoryStep(m_page->history()->backItem().url().toString(QUrl::FullyEncoded).toStdString());
    m_page->triggerAction(QWebEnginePage::Back);
}

void CVExplorer::GoForward()
{
    if (m_page->history()->canGoForward())
        m_guard.ExpectHistoryStep(m_page->history()->forwardItem().url().toString(QUrl::FullyEncoded).toStdString());
    m_page->triggerAction(QWebEnginePage::Forward);
}

void CVExplorer::Reload()
{
    m_guard.ExpectHistoryStep(m_page->url().toString(QUrl::FullyEncoded).toStdString());
    m_page->triggerAction(QWebEnginePage::Reload);
}

bool CVExplorer::OnBrowserCommand(unsigned id)
{
    switch (id) {
    case SkinCommand::BrowserBack:
        m_sync->GoBack();
        return true;
    case SkinCommand::BrowserForward:
        m_sync->GoForward();
        return true;
    case SkinCommand::BrowserStop:
        Stop();
        // The movie is over: the view is its page again, and the movie's next announcement plays it anew.
        StopMovie();
        return true;
    case SkinCommand::BrowserRefresh:
        Reload();
        return true;
    case SkinCommand::BrowserHome:
        m_sync->NavigateFile(m_host->Context().homePage);
        return true;
    case SkinCommand::BrowserGo:
        m_sync->Go(m_host->AddressText());
        return true;
    default:
        return false;
    }
}

std::unique_ptr<IPageSyncHost> MakeClientPageSyncHost(CClientEnv* env, CNetLinkWnd& link)
{
    return std::make_unique<CClientPageSyncHost>(env, link);
}
