#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QObject;
class QWidget;

// Opens local files, folders and web addresses with the desktop's opener (xdg-open), started from
// an argument vector, never through a shell. Opening fails when no opener is found, it cannot be
// started, or it ends with a failure within a few seconds: xdg-open tells by its exit code that no
// program handles the file's type, which a plain start-and-forget would never notice.
class CDesktopOpener
{
public:
    using Result = std::function<void(bool opened)>;

    // target: a local path or an address. done is called once on this (the UI) thread, at once when
    // nothing could be started, and dropped when context is gone by then.
    static void Open(const QString& target, QObject* context, Result done);
    // The opener program (tests, machines with another); empty: xdg-open from the search path, or,
    // without one, Qt's own handler of the platform.
    static void SetProgram(const QString& program);
    static QString Program();
};

// A window of the client's own that shows a file the desktop could not open: web pages, pictures,
// text and PDF. The library that has the web engine registers it at start-up; without one nothing is
// shown by the client itself.
class IFileViewer
{
public:
    virtual ~IFileViewer() = default;
    // By the file's type.
    virtual bool CanShow(const std::string& path) const = 0;
    // Shows the file with note, one line above it that says why it is shown here and where it is.
    virtual void Show(const std::string& path, const std::string& note, QWidget* parent) = 0;
};

// Start-up, on the UI thread; none takes the viewer away.
void RegisterFileViewer(std::unique_ptr<IFileViewer> viewer);
IFileViewer* RegisteredFileViewer();

// What the user reads when the desktop cannot open a file, each with "%s" for its path.
struct OpenFailureTexts
{
    std::string shownHere;  // the viewer's note
    std::string cannotOpen; // a message box's text, for a file the viewer cannot show
    std::string caption;
};

// Opens path with the desktop's opener; when that fails, the client's own viewer shows it (when it
// can) with texts.shownHere, or else a message box says texts.cannotOpen. Never silent.
void OpenOrShowFile(const std::string& path, QWidget* parent, OpenFailureTexts texts);
