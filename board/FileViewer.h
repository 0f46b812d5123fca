#pragma once

#include "platform/desktop/FileOpener.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QWebEngineView;

// The client's own viewer of a file that the desktop could not open: a window with one line that
// says why the file is shown here and where it is, above a browser view of the file. The browser
// shows web pages, pictures, plain text and PDF. The file came from outside, so its page runs no
// scripts, reads no other local file, loads nothing from the network and follows no link.
class CFileViewer : public IFileViewer
{
public:
    bool CanShow(const std::string& path) const override;
    // A new window over parent (none: a window of its own) each time; it goes when closed.
    void Show(const std::string& path, const std::string& note, QWidget* parent) override;

    // The window shown last, while it is open.
    QWidget* Window() const { return m_window.data(); }

private:
    QPointer<QWidget> m_window;
};

// The window itself: the note and the view of one file.
class CFileViewerWindow : public QWidget
{
    Q_OBJECT

public:
    CFileViewerWindow(const std::string& path, const std::string& note, QWidget* parent);
    ~CFileViewerWindow() override;

    QLabel* Note() const { return m_note; }
    QWebEngineView* View() const { return m_view; }

private:
    class CPage;
    class CInterceptor;

    QLabel* m_note = nullptr;
    QWebEngineView* m_view = nullptr;
    QObject* m_profile = nullptr; // the page's profile, which must outlive the page
    QObject* m_page = nullptr;
};
