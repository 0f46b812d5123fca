#pragma once

#include "core/services/FrameServices.h"
#include "core/wire/UserList.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/WindowMessages.h"

#include <QImage>
#include <QListView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class CClientEnv;
class CMessageTarget;
class QMenu;
class QStandardItemModel;

// The list of the classroom's members in the seat pane. Row 0, "All member", stands for the whole
// class; then the teacher; then every other member. Each member row shows the display name with a
// role picture and up to four state icons in fixed slots. The teacher picks the targets of a
// command here: the selection queries are what every command addressed to the selected members
// uses, and the context menu offers the commands that fit the own role and the selection.
//
// Rows hold user ids (kListUserIdRole on column 0), never records: the roster (CUserList) is
// looked up whenever a row's record is needed, so a row that outlives its record finds nothing
// rather than a freed record. UI thread only.
class CStudentListCtrl : public QListView, public IStudentList
{
    Q_OBJECT

public:
    // Picture indices of the small and large lists.
    enum Picture : int {
        PictureClass = 0,
        PictureTeacher = 1,
        PictureStudent = 2,
        PictureSpeaker = 3,
        PictureCount = 4,
    };
    // Status slots, bit k of a row's status word for slot k.
    enum StatusSlot : uint32_t {
        StatusScreenCast = 0x1, // a monitor
        StatusVoice = 0x2,      // a loudspeaker
        StatusHandUp = 0x4,     // a hand
        StatusVideo = 0x8,      // a film strip
    };
    static constexpr int kStatusSlotCount = 4;
    static constexpr int kSmallCell = 16;
    static constexpr int kLargeCell = 32;
    static constexpr int kColumnWidth = 80;
    // Composed icon-view pictures: 4 + 16 * picture + (overlay bits - 1).
    static constexpr int kComposedFirst = 4;
    static constexpr int kComposedCount = 64;

    // Item data of column 0 besides the user id.
    static constexpr int kImageRole = Qt::UserRole + 1;  // picture index the row shows
    static constexpr int kStatusRole = Qt::UserRole + 2; // status slot bits (StatusSlot)

    // Builds the three picture lists (skin files under the program folder, else the built-in
    // pictures) and fills the list from the roster.
    CStudentListCtrl(CClientEnv& env, QWidget* parent = nullptr);
    ~CStudentListCtrl() override;

    // ---- roster view ----
    // Rebuilds every row from the roster; copies the roster's teacher and assistant records into
    // the environment.
    void FillUsers();
    // Adds the member's row, or sets its name again when it has one. A new teacher rebuilds the
    // list so that the teacher is row 1.
    void AddOrUpdateUser(const UserRecord& user);
    // Deletes the member's row; nothing when it has none.
    void RemoveUser(const UserRecord& user);
    void RemoveUser(uint32_t userId);
    // Deletes every member row; "All member" stays.
    void RemoveAllUsers();
    // SetUserIcon of every given record that has a row; others are ignored.
    void RefreshUsers(const std::vector<UserPtr>& users) override;
    // The same for ids, each looked up in the roster.
    void RefreshUserIds(std::span<const uint32_t> ids) override;
    // Sets the row's picture and state icons from the record and redraws that row only.
    void SetUserIcon(int row, const UserRecord& user);

    // ---- selection queries ----
    // True when "All member" is among the selected rows.
    bool IsAllSelected() const override;
    // Every roster record in roster order, whatever its role, the own record too.
    int GetAllUsers(std::vector<UserPtr>& out) const;
    int GetAllUserIds(std::vector<uint32_t>& out) const override;
    // The whole roster when "All member" is selected; otherwise the records of the selected rows
    // in row order. Nothing is filtered by role or identity; no selection gives an empty result.
    int GetSelectedUsers(std::vector<UserPtr>& out) const override;
    int GetSelectedUserIds(std::vector<uint32_t>& out) const override;

    // ---- view and order ----
    void SetIconView();
    void SetReportView();
    bool IsReportView() const { return m_reportView; }
    // Sorts by name in the column's stored direction (teacher, then own row pinned after "All
    // member"), then flips the direction for the next sort.
    void SortByName();
    // Opens the colour dialog on the "SeatColor" option; OK stores the colour and repaints.
    void ChooseBackColor();
    // The direction the next sort of column uses (true = ascending); shared by every list.
    static bool SortAscending(int column);

    // ---- commands ----
    // Where menu commands and the double-click command go; without one they go to the main frame.
    void SetCommandTarget(CMessageTarget* target) { m_commandTarget = target; }
    // Adds an updater that runs on every context menu after it is built and translated, before it
    // shows (check marks and grey states of the main frame's commands). Several features each set
    // their own; they run in the order they were set.
    void SetMenuUpdater(std::function<void(QMenu&)> updater) { m_menuUpdaters.push_back(std::move(updater)); }
    // The context menu for the current role and selection; none when no menu is shown.
    std::unique_ptr<QMenu> BuildContextMenu();

    // ---- rows and pictures ----
    QStandardItemModel* Model() const { return m_model; }
    // Row of the member, or -1.
    int FindUserRow(uint32_t userId) const override;
    // The row's user id, or none for "All member".
    std::optional<uint32_t> UserIdOfRow(int row) const;
    void SelectRows(std::span<const int> rows) override;
    void ClearSelection() override { clearSelection(); }
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;
    // The cell of a list as drawn (green made transparent); a null image when the list has no such
    // cell.
    QImage SmallPicture(int index) const;
    QImage LargePicture(int index) const;
    QImage StatusPicture(int slot) const;

    // The picture of a member row in report view: the teacher (role 1) always, else the speaker
    // for the speaker flag, else the student.
    static int ReportPictureIndex(const UserRecord& user);
    // The status slots a member shows.
    static uint32_t StatusSlots(const UserRecord& user);
    // The picture of a member row in icon view: the report picture with the monitor, bell and hand
    // overlays of its states (composed pictures), or the bare picture when no overlay applies.
    static int IconPictureIndex(const UserRecord& user);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class CDelegate;

    void LoadPictures();
    int AppendRow(const UserRecord& user);
    void InsertAllMemberRow();
    void ApplyRowPicture(int row);
    void RefreshAllRows();
    void ApplyViewMode();
    CMessageTarget* CommandTarget() const;
    void PaintBackground(QPainter& painter);

    CClientEnv& m_env;
    std::vector<QImage> m_large;  // 32 x 32: four pictures, then the composed ones
    std::vector<QImage> m_small;  // 16 x 16
    std::vector<QImage> m_status; // 16 x 16, one per slot
    bool m_reportView = true;
    QStandardItemModel* m_model = nullptr;     // owned by this widget
    CMessageTarget* m_commandTarget = nullptr; // borrowed
    std::vector<std::function<void(QMenu&)>> m_menuUpdaters;
};
