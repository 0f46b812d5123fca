#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The kinds of file distribution the courseware hands files to the class with.
constexpr uint8_t kDistributeCoursePage = 1;
constexpr uint8_t kDistributeCoursePackage = 3;

// What the course tree and the course dialogs ask of the rest of the client: the main frame, the
// course page view, the lesson player, the file distribution and the session link. Tests give a fake.
// UI thread only.
class ICourseHost
{
public:
    virtual ~ICourseHost() = default;

    // ---- the work area ----
    virtual bool IsPageViewVisible() = 0;
    // Command 32777: the main pane shows the course page view.
    virtual void ShowCourseware() = 0;
    // CVExplorer::NavigateFile on the course page view.
    virtual void NavigateCourse(const std::string& address) = 0;
    // Command 32861 to the main window: its find dialog.
    virtual void PostFind() = 0;

    // ---- lesson playback ----
    // Command 32812 (stop playback), then the lesson at path plays.
    virtual void PlayLesson(const std::string& path) = 0;

    // ---- file distribution ----
    // The distribution dialog is shown: another file is being sent.
    virtual bool IsSendingFile() = 0;
    // Sends path to the class as a distribution of that kind, modally; true when the file server
    // holds it, with the name it is stored under there.
    virtual bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) = 0;

    // ---- session ----
    virtual void SendSession(const std::vector<uint8_t>& bytes) = 0;

    // ---- file choice ----
    // An existing file to open or a file to save, from folder; filter as "Text (*.x)|*.x||". Empty
    // when cancelled.
    virtual std::string ChooseOpenFile(QWidget* parent, const std::string& folder, const std::string& filter,
                                       const std::string& defaultExt) = 0;
    virtual std::string ChooseSaveFile(QWidget* parent, const std::string& folder, const std::string& filter,
                                       const std::string& defaultExt) = 0;
};

// The host of the running client (the main frame, its work area, the classroom subsystem's file
// distribution and the session link).
std::unique_ptr<ICourseHost> MakeClientCourseHost();

// Qt's name filters from a filter text of the form "Text (*.a;*.b)|*.a;*.b|...||".
std::vector<std::string> NameFiltersOf(const std::string& filter);
