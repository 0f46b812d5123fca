#pragma once

#include "board/LocalPageGuard.h"
#include "board/PageSync.h"
#include "core/services/BoardServices.h"

#include <QTemporaryDir>
#include <QWebEngineView>

#include <cstdint>
#include <memory>
#include <string>

class CClientEnv;
class CNetLinkWnd;
class CCourseMoviePane;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

// The course page view: web pages of the courseware inside the work area, kept in step with the
// class by page sync (board/PageSync.h). The browser control is QtWebEngine; a script of this view's
// own, run in a world of its own in every frame, reports each document the window or a frame
// receives, with the frame's name, which is what page sync needs of the control's navigation events.
// Named frames are navigated by a script as well. Browser errors never reach the caller.
//
// UI thread only.
class CVExplorer : public QWebEngineView, public IVExplorer, public ICoursePageView
{
    Q_OBJECT

public:
    static constexpr unsigned kControlId = 1166;

    // The host tells page sync about the session and carries its announcements; none uses the
    // running client's (the environment, the session link, the button bar and the recorder).
    explicit CVExplorer(QWidget* parent = nullptr, std::unique_ptr<IPageSyncHost> host = nullptr);
    ~CVExplorer() override;

    // ---- IVExplorer ----
    void FollowRemotePage(const uint8_t* data, size_t len) override;
    void NavigateFile(const std::string& address, const std::string& targetFrame) override;
    void SendCurrentPageTo(uint32_t userId) override;
    void StopMovie() override;

    // ---- ICoursePageView ----
    std::string Location() const override;
    void Navigate(const std::string& url, const std::string& frame) override;
    void Stop() override;
    void GoBack() override;
    void GoForward() override;
    void Reload() override;
    bool IsShown() const override;

    // The work area shows the course page, or another display: leaving the page ends its movie.
    void OnPaneShown(bool shown);

    // The main frame's browser commands (back, forward, stop, refresh, home, go); false for another id.
    bool OnBrowserCommand(unsigned id);

    CPageSync& Sync() { return *m_sync; }
    // The pane a movie or sound course plays in, over the page.
    CCourseMoviePane& MoviePane() { return *m_movie; }

signals:
    // A document arrived in the window (frame empty) or in the named frame.
    void DocumentReceived(const QString& address, const QString& frame);

private:
    class CPage;
    friend class CPage;
    class CInterceptor;

    void OnFrameReport(const QString& json);
    void OnLoadFinished(bool ok);
    // A movie address the window was to show: played in the movie pane, from the local file, or
    // from a copy fetched first; page sync sees it as the window's document. A movie plays only
    // while the page is shown: one asked for, or fetched, while another display shows is dropped.
    void ShowMovie(const QUrl& url);
    void OnDownloadRequested(QWebEngineDownloadRequest* download);
    void PlayMovieFile(const QString& address, const QString& path);
    void resizeEvent(QResizeEvent* event) override;

    CLocalPageGuard m_guard; // outlives the page and its interceptor
    QWebEngineProfile* m_profile = nullptr;
    CPage* m_page = nullptr;
    std::unique_ptr<IPageSyncHost> m_host;
    std::unique_ptr<CPageSync> m_sync;
    QString m_token;
    // A navigation of the window began and its document has not reported itself yet.
    bool m_mainNavigation = false;
    CCourseMoviePane* m_movie = nullptr; // a child of this view
    QTemporaryDir m_movieCopies;         // movies fetched from a web address, removed with the view
    QString m_movieAddress;              // the movie shown, or being fetched; empty for none
    unsigned m_movieFetches = 0;
};

// The page sync host of a client: its environment and session link (none: the running client's).
std::unique_ptr<IPageSyncHost> MakeClientPageSyncHost(CClientEnv* env, CNetLinkWnd& link);
