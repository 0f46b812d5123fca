#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QImage;
class QWidget;
class IScreenWnd;
struct PacketInfo;

// What the core uses of the whiteboard and courseware subsystem. The core declares these
// interfaces and calls only them; that subsystem implements them and registers its IBoardServices
// at start-up (core/services/ServiceRegistry.h), so the core builds and is tested alone.

// Whiteboard canvas with its drawing-tool window (CDrawCanvasWnd).
class IDrawCanvasWnd
{
public:
    virtual ~IDrawCanvasWnd() = default;
    virtual void OnWhiteboardData(const uint8_t* data, size_t len, uint32_t senderId) = 0;
    virtual void Redraw() = 0;
    // 0 withdraws drawing: a stroke in progress ends with a synthetic button-up.
    virtual void SetDrawAllowed(int allowed) = 0;
    // Non-zero stretches the board to the window; 0 shows it at page size with scroll bars.
    virtual void SetStretch(int stretch) = 0;
    virtual void ShowWithTools(int show) = 0;
    // A classroom was entered: the pages drawn in another classroom are cleared (on this member's
    // board only); entering the same classroom again keeps them.
    virtual void OnClassroomEntered(uint32_t classroomId) = 0;
};

// Courseware page browser (CVExplorer).
class IVExplorer
{
public:
    virtual ~IVExplorer() = default;
    virtual void FollowRemotePage(const uint8_t* data, size_t len) = 0;
    // A path found on disk is navigated as a file address.
    virtual void NavigateFile(const std::string& pathOrUrl, const std::string& targetFrame) = 0;
    // Sends the page now shown to one user; nothing when no page is shown.
    virtual void SendCurrentPageTo(uint32_t userId) = 0;
    // Ends the movie or sound course the view plays, if any; the page under it stays.
    virtual void StopMovie() = 0;
};

// Work-area view (CLumivarentaView): pane (0, 0) of the main splitter. It creates the button bar
// when its window is created. Its displays are shown and hidden by the frame's work-mode switch.
class ILumivarentaView
{
public:
    virtual ~ILumivarentaView() = default;
    virtual QWidget* Widget() = 0;
    virtual void ApplySettings() = 0;
    // The displays; none while the view has not created them.
    virtual IDrawCanvasWnd* Canvas() = 0;
    virtual IVExplorer* Explorer() = 0;
    virtual IScreenWnd* ScreenWnd() = 0;
    virtual void ShowPageView(bool show) = 0;
    virtual void ShowPageTabs(bool show) = 0;
    virtual void ShowScreenView(bool show) = 0;
    // A command the main frame has no handler for reaches the view (the whiteboard's Refresh, Paste
    // and Open); true when the view handled it.
    virtual bool RouteCommand(unsigned int) { return false; }
};

// Course tree of the seat pane (CCourseTreeCtrl).
class ICourseTreeCtrl
{
public:
    virtual ~ICourseTreeCtrl() = default;
    virtual QWidget* Widget() = 0;
    // Selects the next course whose name contains text; true when one was found.
    virtual bool FindNext(const std::string& text) = 0;
};

// Course recorder (CCourseRecorder); its destructor stops a running recording. The same object is
// the lesson chunk writer (ICourseChunkWriter, core/wire/ClassCommands.h) that senders and the
// dispatcher write through.
class ICourseRecorder
{
public:
    virtual ~ICourseRecorder() = default;
    virtual bool IsRecording() const = 0;
    // Appends one chunk of that type to a running recording; nothing while none runs.
    virtual void WriteChunk(uint32_t type, const void* data, uint32_t length) = 0;
};

// Lesson player (CCoursePlayer); its destructor closes the player.
class ICoursePlayer
{
public:
    virtual ~ICoursePlayer() = default;
    virtual bool IsRunning() const = 0;
    // Stops the playback; safe when nothing plays.
    virtual void Close() = 0;
};

// Course playback position dialog (CDlgPlaySlider); built without a parent and without a window.
class IDlgPlaySlider
{
public:
    virtual ~IDlgPlaySlider() = default;
};

// "Recording course......" status dialog (CDlgRecording); its window is made on demand.
class IDlgRecording
{
public:
    virtual ~IDlgRecording() = default;
};

// The main frame's lesson commands: record (32790), open and play (57601), play (32811), pause
// (32815) and stop (32812). The frame holds the object while it lives. UI thread only.
class ILessonCommands
{
public:
    virtual ~ILessonCommands() = default;
    // False for an id that is not one of the lesson commands.
    virtual bool OnLessonCommand(unsigned int id) = 0;
};

// The packer of course packages (".vmz"): a new archive is opened, files are added under relative
// names, and closing writes it out. The environment builds and destroys the one the courseware uses.
class IZipArchive
{
public:
    virtual ~IZipArchive() = default;
    // Creates a new archive at path (an existing file is replaced); false when it cannot be made.
    virtual bool Open(const std::string& path) = 0;
    // Adds the file at sourcePath as entryName ('/' separators, relative); false when refused.
    virtual bool AddNewFile(const std::string& sourcePath, const std::string& entryName) = 0;
    // Writes the archive out; false when that fails (the file is then not left behind).
    virtual bool Close() = 0;
};

// Holder of the three office-document converters (COfficeConverter), loaded by name when built;
// a missing library leaves its document type unconvertible.
class IOfficeConverter
{
public:
    virtual ~IOfficeConverter() = default;
    virtual bool CanConvertDocument() const = 0;
    virtual bool CanConvertPresentation() const = 0;
    virtual bool CanConvertSheet() const = 0;
    // Writes the document source as the HTML page destination (its companion files beside it);
    // non-zero on success.
    virtual uint8_t Convert(const std::string& source, const std::string& destination) = 0;
};

// The full-screen annotation board (CBoardWnd). The broadcaster's board is a window over a frozen
// copy of the screen and reports every drawing step as a record; a viewer's board never gets a
// window and only replays received records over the picture it was given.
class IBoardWnd
{
public:
    // Takes one record the board emits; called on the UI thread before the step returns, so the
    // bytes are valid only during the call.
    using RecordSink = std::function<void(const uint8_t* record, size_t length)>;

    virtual ~IBoardWnd() = default;
    // Creates the window over the whole screen: interactive 1 freezes the screen and shows the tool
    // panel; host is the owner of the window. False when the window cannot be made.
    virtual bool Create(QWidget* host, int interactive, int childMode, RecordSink sink) = 0;
    virtual bool HasWindow() const = 0;
    virtual void Show(bool show) = 0;
    // A viewer's start: the images become copies of the top-left width x height of image.
    virtual void SetBackground(const QImage& image, int width, int height) = 0;
    // Replays one received record; malformed records are ignored.
    virtual void PlayRecord(const uint8_t* record, size_t length) = 0;
    // The picture the board shows (empty before it has images).
    virtual const QImage& CanvasImage() const = 0;
    virtual int OverlayActive() const = 0;
    virtual void SetOverlayActive(int active) = 0;
};

// Factory and frame-side operations of the whiteboard and courseware subsystem.
class IBoardServices
{
public:
    virtual ~IBoardServices() = default;

    // Engines of the environment, built in the environment's order.
    virtual std::unique_ptr<IDlgPlaySlider> CreateDlgPlaySlider() = 0;
    virtual std::unique_ptr<ICourseRecorder> CreateCourseRecorder() = 0;
    virtual std::unique_ptr<ICoursePlayer> CreateCoursePlayer() = 0;
    virtual std::unique_ptr<IZipArchive> CreateZipArchive() = 0;
    virtual std::unique_ptr<IOfficeConverter> CreateOfficeConverter() = 0;

    // Windows and dialogs of the main frame and its panes.
    virtual std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) = 0;
    virtual std::unique_ptr<ICourseTreeCtrl> CreateCourseTreeCtrl(QWidget* parent) = 0;
    virtual std::unique_ptr<IDlgRecording> CreateDlgRecording() = 0;
    virtual std::unique_ptr<ILessonCommands> CreateLessonCommands() = 0;
    // An annotation board without a window; none when this subsystem has no board.
    virtual std::unique_ptr<IBoardWnd> CreateBoardWnd() = 0;

    // Operations of the main frame that this subsystem carries out (CMainFrame::...), through the
    // frame's lesson commands; nothing while there are none.
    // Command 32790: stops a running recording (or starts one).
    virtual void OnRecordCourse() = 0;
    // Ends a running lesson playback (before a cast starts).
    virtual void OnCoursePlayStop() = 0;
    // Opens a recorded lesson for playback and prepares the class (the course tree's lessons);
    // false when it did not open.
    virtual bool StartCoursePlay(const std::string& path) = 0;
    // A course removed by the teacher: its received copy below receiveDir (the folder of its page
    // and that folder's package) goes (DeletePackedCourseCopy); false when there was none.
    virtual bool DeletePackedCourseCopy(const std::string& receiveDir, const std::string& path) = 0;
};
