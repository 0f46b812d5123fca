#pragma once

#include "board/CourseHost.h"
#include "board/CourseList.h"
#include "core/services/BoardServices.h"

#include <QIcon>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CClientEnv;
class QMenu;

// The course tree on the "Course" tab of the classroom pane: the directories and courses of the
// current course list file under one root item. Its context menu makes a new list, loads one, saves it
// under another name, makes directories and courses, edits and deletes them (the courses' copies on the
// file server and at the students too) and finds a course; a double click opens one: a web page into
// the course page view, a recorded lesson into playback, a local file by distributing it first. Every
// change saves the list file at once. The tree paints itself over the pane's picture.
//
// Items hold record ids, never record pointers. UI thread only.
class CCourseTreeCtrl : public QTreeWidget, public ICourseTreeCtrl
{
    Q_OBJECT

public:
    static constexpr unsigned kControlId = 0xFFFF;
    // Context menu commands.
    static constexpr unsigned kCmdNewList = 32807;
    static constexpr unsigned kCmdLoadList = 32806;
    static constexpr unsigned kCmdSaveListAs = 32808;
    static constexpr unsigned kCmdOpenCourse = 33117;
    static constexpr unsigned kCmdFindCourse = 32830;
    static constexpr unsigned kCmdNewCourse = 33114;
    static constexpr unsigned kCmdNewDirectory = 33113;
    static constexpr unsigned kCmdEdit = 33116;
    static constexpr unsigned kCmdDelete = 33115;
    // The session command that tells the file server which course copies went, and the same body
    // to the class behind a group header.
    static constexpr uint32_t kCmdRemovedCourses = 0x01211607;
    static constexpr uint32_t kCmdRemovedCoursesToClass = 0x01311607;
    static constexpr size_t kAnnouncementBuffer = 10240;
    static constexpr size_t kMaxAskedPaths = 1000;

    // host: none uses the running client's.
    CCourseTreeCtrl(CClientEnv& env, QWidget* parent = nullptr, std::unique_ptr<ICourseHost> host = nullptr);
    ~CCourseTreeCtrl() override;

    // ---- ICourseTreeCtrl ----
    QWidget* Widget() override { return this; }
    // Selects the next course or directory whose name holds text (without regard to case).
    bool FindNext(const std::string& text) override;

    // Loads the list of the CourseName setting, else the program folder's Courseware/default.cwf.
    void LoadInitialList();
    // The context menu's commands; false for another id.
    bool OnCommand(unsigned id);
    // The menu as it would show for the selected item.
    std::unique_ptr<QMenu> BuildMenu();
    // F3: the search goes on while one is active.
    void FindAgain();

    CCourseList& List() { return m_list; }
    QTreeWidgetItem* Root() const { return m_root; }
    // The item of a record; none when it is not shown.
    QTreeWidgetItem* ItemOf(uint32_t id) const;
    // The record of an item; none for the root.
    CourseRecord* RecordOf(QTreeWidgetItem* item);
    ICourseHost& Host() { return *m_host; }
    // The address a web-site course opens ("%" standing for the classroom server).
    std::string CourseAddress(const std::string& path) const;

    // The delete announcements for these paths, each within its buffer: the body u16 count, then per
    // path u16 length and its bytes.
    static std::vector<std::vector<uint8_t>> RemovedCoursesBodies(const std::vector<std::string>& paths);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void OnNewList();
    void OnLoadList();
    void OnSaveListAs();
    void OnNewDirectory();
    void OnNewCourse();
    void OnEdit();
    void OnDelete();
    void OnOpenCourse();

    // Builds the root and, below it, every record reachable from the top level.
    void ShowList(const std::string& fileName);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const CourseRecord& record);
    // Gives the new record its id and parent, shows it at the end of the holder, and saves.
    void InsertBelow(QTreeWidgetItem* holderItem, std::unique_ptr<CourseRecord> record);
    void SetItemLook(QTreeWidgetItem* item, const CourseRecord& record);
    void SetRootText(const std::string& fileName);
    std::string CourseFolder() const;
    // Tells the server and the class which copies went, then deletes the own copies.
    void AnnounceRemoved(const std::vector<std::string>& paths);
    QTreeWidgetItem* FindFrom(QTreeWidgetItem* item);
    void PaintBackground();

    CClientEnv& m_env;
    std::unique_ptr<ICourseHost> m_host;
    CCourseList m_list;
    QTreeWidgetItem* m_root = nullptr;
    std::array<QIcon, 8> m_icons;
    std::string m_searchText;
    bool m_searchActive = false;
    std::set<QTreeWidgetItem*> m_found;
};

// Deletes the received copy of a course (its folder below the receive folder) and the packed file
// beside it. The path is the course's address or path; the first of its ever shorter tails that names
// a file below the receive folder decides the folder. Nothing outside the receive folder, nor the
// receive folder itself, is ever deleted; a path with a ".." is refused. True when a copy went.
bool DeletePackedCourseCopy(const std::string& receiveDir, const std::string& path);
