#include "core/frame/StudentListCtrl.h"
#include "core/settings/ClientEnv.h"
#include "platform/framework/MessageTarget.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacherId = 1;
constexpr uint32_t kOwnId = 5;
constexpr uint32_t kBobId = 7;
constexpr uint32_t kAlId = 9;
constexpr uint32_t kAssistantId = 11;

UserRecord Member(uint32_t id, uint32_t role, const std::string& name, uint32_t flags = 0)
{
    UserRecord r;
    r.id = id;
    r.role = role;
    r.displayName = name;
    r.loginName = name;
    r.flags = flags;
    return r;
}

// Records the commands that reach it.
class CRecordingTarget : public CMessageTarget
{
public:
    std::vector<UINT> commands;

protected:
    bool OnCommand(UINT id) override
    {
        commands.push_back(id);
        return true;
    }
};

// A 24-bit bottom-up .bmp written field by field.
void WriteBmp24(const fs::path& path, int width, int height, const std::function<uint32_t(int x, int y)>& rgbAt)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> out;
    auto u16 = [&out](uint32_t v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((v >> (8 * i)) & 0xFF);
    };
    u16(0x4D42);
    u32(14 + 40 + imageBytes);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u16(1);
    u16(24);
    u32(0);
    u32(imageBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {
        int written = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = rgbAt(x, y);
            out.push_back(rgb & 0xFF);         // blue
            out.push_back((rgb >> 8) & 0xFF);  // green
            out.push_back((rgb >> 16) & 0xFF); // red
            written += 3;
        }
        for (; written < rowBytes; ++written)
            out.push_back(0);
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
}

class StudentListCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_programDir = m_root + "/prog/";
        fs::create_directories(m_programDir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    }

    void TearDown() override
    {
        m_list.reset();
        m_env.reset();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    // The own user Eve with role ownRole, and a roster of Tom, Eve and the students Bob and Al (in that
    // order).
    void MakeList(uint32_t ownRole = UserRoleTeacher, std::vector<UserRecord> extra = {})
    {
        m_env = std::make_unique<CClientEnv>(m_programDir);
        m_env->m_self = Member(kOwnId, ownRole, "Eve");
        // A teacher's own record is the roster's teacher; Tom is then the second teacher (role 3).
        const uint32_t tomRole = ownRole == UserRoleTeacher ? UserRoleAssistant : UserRoleTeacher;
        std::vector<UserRecord> roster = {Member(kTeacherId, tomRole, "Tom"), m_env->m_self,
                                          Member(kBobId, UserRoleStudent, "Bob"), Member(kAlId, UserRoleStudent, "Al")};
        for (UserRecord& r : extra)
            roster.push_back(std::move(r));
        m_env->m_userList.ReplaceAll(roster);
        m_list = std::make_unique<CStudentListCtrl>(*m_env);
        m_list->SetCommandTarget(&m_target);
    }

    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < m_list->Model()->rowCount(); ++row)
            names.push_back(m_list->Model()->item(row, 0)->text().toStdString());
        return names;
    }

    void Select(std::initializer_list<uint32_t> ids, bool withAll = false)
    {
        std::vector<int> rows;
        if (withAll)
            rows.push_back(0);
        for (uint32_t id : ids) {
            const int row = m_list->FindUserRow(id);
            ASSERT_GE(row, 0) << id;
            rows.push_back(row);
        }
        m_list->SelectRows(rows);
    }

    static std::vector<uint32_t> Ids(const std::vector<UserPtr>& users)
    {
        std::vector<uint32_t> ids;
        for (const UserPtr& u : users)
            ids.push_back(u->id);
        return ids;
    }

    std::string m_root;
    std::string m_programDir;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CStudentListCtrl> m_list;
    CRecordingTarget m_target;
};

// ---- pictures and state icons ----

TEST_F(StudentListCtrlTest, PictureAndStatusSlotsByRoleAndFlags)
{
    using L = CStudentListCtrl;
    struct Case
    {
        uint32_t role;
        uint32_t flags;
        uint32_t watching;
        int picture;     // report view
        uint32_t shown;  // status slots
        int iconPicture; // icon view
    };
    const Case cases[] = {
        {UserRoleTeacher, 0, 0, L::PictureTeacher, 0, L::PictureTeacher},
        {UserRoleTeacher, UserFlagSpeaker, 0, L::PictureTeacher, 0, L::PictureTeacher},
        {UserRoleAssistant, 0, 0, L::PictureStudent, 0, L::PictureStudent},
        {UserRoleAssistant, UserFlagSpeaker, 0, L::PictureSpeaker, 0, L::PictureSpeaker},
        {UserRoleStudent, 0, 0, L::PictureStudent, 0, L::PictureStudent},
        {UserRoleStudent, UserFlagSpeaker, 0, L::PictureSpeaker, 0, L::PictureSpeaker},
        {UserRoleStudent, UserFlagScreenCast, 0, L::PictureStudent, L::StatusScreenCast, 4 + 16 * 2 + 0},
        {UserRoleStudent, UserFlagVoice, 0, L::PictureStudent, L::StatusVoice, 4 + 16 * 2 + 1},
        {UserRoleStudent, UserFlagHandUp, 0, L::PictureStudent, L::StatusHandUp, 4 + 16 * 2 + 3},
        {UserRoleStudent, UserFlagVideo, 0, L::PictureStudent, L::StatusVideo, L::PictureStudent},
        {UserRoleStudent, 0, 1, L::PictureStudent, L::StatusVideo, L::PictureStudent},
        // Voice and hand: slots 1 and 2, slots 0 and 3 empty.
        {UserRoleStudent, 0x24, 0, L::PictureStudent, L::StatusVoice | L::StatusHandUp, 4 + 16 * 2 + 5},
        {UserRoleTeacher, UserFlagVoice | UserFlagVideo, 0, L::PictureTeacher, L::StatusVoice | L::StatusVideo,
         4 + 16 * 1 + 1},
        // A locked computer has no icon of its own.
        {UserRoleStudent, UserFlagLocked, 0, L::PictureStudent, 0, L::PictureStudent},
        {UserRoleStudent, UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord, 0, L::PictureStudent, 0,
         L::PictureStudent},
    };
    MakeList();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << " flags 0x" << std::hex << c.flags);
        UserRecord r = Member(kBobId, c.role, "Bob", c.flags);
        r.watching = c.watching;
        EXPECT_EQ(CStudentListCtrl::ReportPictureIndex(r), c.picture);
        EXPECT_EQ(CStudentListCtrl::StatusSlots(r), c.shown);
        EXPECT_EQ(CStudentListCtrl::IconPictureIndex(r), c.iconPicture);

        // What the row holds follows the view.
        const int row = m_list->FindUserRow(kBobId);
        m_list->SetReportView();
        m_list->SetUserIcon(row, r);
        QStandardItem* item = m_list->Model()->item(row, 0);
        EXPECT_EQ(item->data(CStudentListCtrl::kImageRole).toInt(), c.picture);
        EXPECT_EQ(item->data(CStudentListCtrl::kStatusRole).toUInt(), c.shown);
        m_list->SetIconView();
        m_list->SetUserIcon(row, r);
        EXPECT_EQ(item->data(CStudentListCtrl::kImageRole).toInt(), c.iconPicture);
        EXPECT_FALSE(m_list->LargePicture(c.iconPicture).isNull());
    }
}

TEST_F(StudentListCtrlTest, BuiltInPicturesHaveEveryCellWithTransparentMask)
{
    MakeList();
    for (int i = 0; i < CStudentListCtrl::PictureCount; ++i) {
        const QImage small = m_list->SmallPicture(i);
        const QImage large = m_list->LargePicture(i);
        ASSERT_EQ(small.size(), QSize(16, 16)) << i;
        ASSERT_EQ(large.size(), QSize(32, 32)) << i;
        EXPECT_EQ(qAlpha(small.pixel(15, 15)), 0) << "mask colour shows through";
    }
    for (int slot = 0; slot < CStudentListCtrl::kStatusSlotCount; ++slot)
        ASSERT_EQ(m_list->StatusPicture(slot).size(), QSize(16, 16)) << slot;
    EXPECT_TRUE(m_list->StatusPicture(4).isNull());
    EXPECT_TRUE(m_list->LargePicture(4 + 64).isNull());
}

TEST_F(StudentListCtrlTest, SkinPicturesReplaceTheBuiltInOnes)
{
    // Cell k of the status strip is a solid colour with a green (mask) top-left pixel; the folder
    // is "Skin" on disk while the name asks for "skin".
    const uint32_t colours[4] = {0xFF0000, 0x0000FF, 0x808080, 0xFFFF00};
    WriteBmp24(fs::path(m_programDir) / "Skin" / "StatusIcon.bmp", 64, 16, [&](int x, int y) {
        if (x % 16 == 0 && y == 0)
            return 0x00FF00u;
        return colours[x / 16];
    });
    // A large strip of only two cells: the lists hold what the picture has.
    WriteBmp24(fs::path(m_programDir) / "Skin" / "LargeIcon.bmp", 64, 32,
               [](int x, int) { return x < 32 ? 0x112233u : 0x445566u; });
    // A picture that cannot be read falls back to the built-in one.
    std::ofstream(fs::path(m_programDir) / "Skin" / "SmallIcon.bmp") << "not a bitmap";
    MakeList();
    for (int k = 0; k < 4; ++k) {
        const QImage cell = m_list->StatusPicture(k);
        ASSERT_EQ(cell.size(), QSize(16, 16));
        EXPECT_EQ(cell.pixel(8, 8) & 0xFFFFFF, colours[k]) << k;
        EXPECT_EQ(qAlpha(cell.pixel(0, 0)), 0) << k;
    }
    EXPECT_EQ(m_list->LargePicture(0).pixel(5, 5) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(m_list->LargePicture(1).pixel(5, 5) & 0xFFFFFF, 0x445566u);
    EXPECT_TRUE(m_list->LargePicture(2).isNull());
    EXPECT_FALSE(m_list->LargePicture(4 + 16 * 1).isNull()) << "composed pictures still exist";
    EXPECT_FALSE(m_list->SmallPicture(3).isNull());
}

// ---- rows ----

TEST_F(StudentListCtrlTest, FillPutsAllMemberThenTeacherThenRosterOrder)
{
    MakeList(UserRoleStudent, {Member(kAssistantId, UserRoleAssistant, "Ann")});
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"All member", "Tom", "Eve", "Bob", "Al", "Ann"}));
    EXPECT_FALSE(m_list->UserIdOfRow(0).has_value());
    EXPECT_EQ(m_list->UserIdOfRow(1), kTeacherId);
    EXPECT_EQ(m_env->m_teacher.id, kTeacherId);
    EXPECT_EQ(m_env->m_assistant.id, kAssistantId);
}

TEST_F(StudentListCtrlTest, TeacherJoiningRebuildsWithTeacherAtRowOne)
{
    m_env = std::make_unique<CClientEnv>(m_programDir);
    m_env->m_self = Member(kOwnId, UserRoleStudent, "Eve");
    m_env->m_userList.ReplaceAll({m_env->m_self, Member(kBobId, UserRoleStudent, "Bob")});
    m_list = std::make_unique<CStudentListCtrl>(*m_env);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"All member", "Eve", "Bob"}));

    const UserPtr tom = m_env->m_userList.AddUser(Member(kTeacherId, UserRoleTeacher, "Tom"));
    m_list->AddOrUpdateUser(*tom);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"All member", "Tom", "Eve", "Bob"}));

    // A known member is only renamed; a student is appended; removal by id.
    m_list->AddOrUpdateUser(Member(kBobId, UserRoleStudent, "Robert"));
    m_list->AddOrUpdateUser(Member(kAlId, UserRoleStudent, "Al"));
    m_list->RemoveUser(kOwnId);
    m_list->RemoveUser(12345); // no row: nothing
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"All member", "Tom", "Robert", "Al"}));
    m_list->RemoveAllUsers();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"All member"}));
}

TEST_F(StudentListCtrlTest, FlagChangeRefreshesOnlyThatRow)
{
    MakeList();
    std::set<int> changedRows;
    QObject::connect(m_list->Model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             changedRows.insert(row);
                     });
    m_env->m_userList.UpdateUser(kBobId, [](UserRecord& r) { r.flags |= UserFlagHandUp | UserFlagVoice; });
    const uint32_t ids[] = {kBobId, 4242};
    m_list->RefreshUserIds(ids);

    const int bobRow = m_list->FindUserRow(kBobId);
    EXPECT_EQ(changedRows, std::set<int>{bobRow});
    EXPECT_EQ(m_list->Model()->item(bobRow, 0)->data(CStudentListCtrl::kStatusRole).toUInt(),
              CStudentListCtrl::StatusHandUp | CStudentListCtrl::StatusVoice);
    for (int row = 1; row < m_list->Model()->rowCount(); ++row) {
        if (row != bobRow) {
            EXPECT_EQ(m_list->Model()->item(row, 0)->data(CStudentListCtrl::kStatusRole).toUInt(), 0u) << row;
        }
    }

    // Refreshing again with nothing new changes nothing.
    changedRows.clear();
    m_list->RefreshUsers({m_env->m_userList.FindUser(kBobId)});
    EXPECT_TRUE(changedRows.empty());
}

TEST_F(StudentListCtrlTest, SortPinsTeacherAndOwnRowThenAlternatesDirection)
{
    MakeList(UserRoleStudent, {Member(20, UserRoleStudent, "Cid"), Member(21, UserRoleStudent, "aby")});
    const bool firstAscending = CStudentListCtrl::SortAscending(0);
    const std::vector<std::string> ascending = {"All member", "Tom", "Eve", "aby", "Al", "Bob", "Cid"};
    const std::vector<std::string> descending = {"All member", "Tom", "Eve", "Cid", "Bob", "Al", "aby"};
    m_list->SortByName();
    EXPECT_EQ(RowNames(), firstAscending ? ascending : descending);
    EXPECT_NE(CStudentListCtrl::SortAscending(0), firstAscending);
    m_list->SortByName();
    EXPECT_EQ(RowNames(), firstAscending ? descending : ascending);
    // Ids travel with their rows.
    EXPECT_EQ(m_list->UserIdOfRow(m_list->FindUserRow(kBobId)), kBobId);
    EXPECT_EQ(m_list->Model()->item(m_list->FindUserRow(kBobId), 0)->text(), QStringLiteral("Bob"));
}

// ---- selection queries ----

TEST_F(StudentListCtrlTest, SelectionQueries)
{
    MakeList(UserRoleStudent);
    std::vector<UserPtr> users;
    std::vector<uint32_t> ids;

    EXPECT_FALSE(m_list->IsAllSelected());
    EXPECT_EQ(m_list->GetSelectedUsers(users), 0);
    EXPECT_TRUE(users.empty());
    ids = {99};
    EXPECT_EQ(m_list->GetSelectedUserIds(ids), 0);
    EXPECT_TRUE(ids.empty());

    // Al (row 4) and the teacher (row 1): row order, teacher first.
    Select({kAlId, kTeacherId});
    EXPECT_FALSE(m_list->IsAllSelected());
    m_list->GetSelectedUsers(users);
    EXPECT_EQ(Ids(users), (std::vector<uint32_t>{kTeacherId, kAlId}));

    // The own row is returned like any other.
    Select({kOwnId});
    m_list->GetSelectedUserIds(ids);
    EXPECT_EQ(ids, std::vector<uint32_t>{kOwnId});

    // "All member" with two students: the whole roster in roster order, own record included.
    Select({kBobId, kAlId}, true);
    EXPECT_TRUE(m_list->IsAllSelected());
    m_list->GetSelectedUserIds(ids);
    const std::vector<uint32_t> roster = {kTeacherId, kOwnId, kBobId, kAlId};
    EXPECT_EQ(ids, roster);
    m_list->GetAllUserIds(ids);
    EXPECT_EQ(ids, roster);
    EXPECT_EQ(m_list->GetAllUsers(users), 4);

    // A row whose member already left the roster gives no record.
    Select({kBobId});
    m_env->m_userList.RemoveUser(kBobId);
    EXPECT_EQ(m_list->GetSelectedUsers(users), 0);
}

// ---- painting ----

TEST_F(StudentListCtrlTest, OwnRowIsAGoldBandWithABlackFrame)
{
    MakeList();
    m_env->m_listRect = QRect(0, 0, 150, 200);
    m_list->resize(200, 200);
    const QImage shot = m_list->grab().toImage();
    const QRect own = m_list->visualRect(m_list->Model()->index(m_list->FindUserRow(kOwnId), 0));
    const QRect other = m_list->visualRect(m_list->Model()->index(m_list->FindUserRow(kBobId), 0));
    ASSERT_FALSE(own.isEmpty());
    const int y = own.center().y();
    EXPECT_EQ(shot.pixelColor(120, y), QColor(238, 194, 81));
    EXPECT_EQ(shot.pixelColor(149, y), QColor(Qt::black)) << "right edge of the frame";
    EXPECT_EQ(shot.pixelColor(120, own.top()), QColor(Qt::black)) << "top edge of the frame";
    EXPECT_NE(shot.pixelColor(170, y), QColor(238, 194, 81)) << "band is as wide as the pane's area";
    EXPECT_NE(shot.pixelColor(120, other.center().y()), QColor(238, 194, 81));
}

// ---- commands ----

std::set<UINT> MenuIds(QMenu* menu, bool* allEnabled)
{
    std::set<UINT> ids;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            const std::set<UINT> inner = MenuIds(sub, allEnabled);
            ids.insert(inner.begin(), inner.end());
        } else if (!action->isSeparator()) {
            ids.insert(action->data().toUInt());
            if (!action->isEnabled())
                *allEnabled = false;
        }
    }
    return ids;
}

const std::set<UINT> kSpeeds = {32878, 32879, 32880, 32881, 32882, 32883, 32884, 32885};
const std::set<UINT> kRemoteControlMany = {32836, 32838, 32859, 32840, 32839, 32841};
const std::set<UINT> kScores = {32827, 32829};
const std::set<UINT> kViews = {32831, 32832, 32833};

std::set<UINT> Join(std::initializer_list<std::set<UINT>> parts)
{
    std::set<UINT> out;
    for (const auto& p : parts)
        out.insert(p.begin(), p.end());
    return out;
}

TEST_F(StudentListCtrlTest, ContextMenuByRoleAndSelection)
{
    // 32886 "Allow screencast": the screen-cast right that "Remote tutor" asks of the student.
    const std::set<UINT> tsBase = {32803, 32877, 32805, 32886, 32848, 32849, 32827, 32829, 32804,
                                   32836, 32837, 32838, 32859, 32840, 32839, 32841, 32834, 32888};
    struct Case
    {
        const char* name;
        uint32_t ownRole;
        std::vector<uint32_t> selected; // 0 is "All member"
        int castKind;
        uint32_t assistantId; // 0: no assistant known
        uint32_t powers;
        bool hasMenu;
        std::set<UINT> ids;
    };
    const std::vector<Case> cases = {
        {"teacher, one student", UserRoleTeacher, {kBobId}, 0, 0, 0, true, Join({tsBase, kSpeeds})},
        {"teacher, one student, screen broadcast",
         UserRoleTeacher,
         {kBobId},
         2,
         0,
         0,
         true,
         Join({tsBase, {32826}, kSpeeds})},
        {"teacher, assistant holds control power", UserRoleTeacher, {kBobId}, 0, kAssistantId, 0x10, true, tsBase},
        {"teacher, assistant without control power",
         UserRoleTeacher,
         {kBobId},
         0,
         kAssistantId,
         0,
         true,
         Join({tsBase, kSpeeds})},
        {"teacher, the assistant",
         UserRoleTeacher,
         {kAssistantId},
         0,
         0,
         0,
         true,
         {32867, 32868, 32869, 32870, 32871, 32804}},
        {"teacher, two students",
         UserRoleTeacher,
         {kBobId, kAlId},
         0,
         0,
         0,
         true,
         Join({kScores, {32850, 32852, 32851, 32853, 32823}, kRemoteControlMany, kSpeeds})},
        {"teacher, All member",
         UserRoleTeacher,
         {0},
         0,
         0,
         0,
         true,
         Join({kScores, {32850, 32852, 32851, 32853, 32823}, kRemoteControlMany, kSpeeds})},
        {"teacher, two students, assistant holds control",
         UserRoleTeacher,
         {kBobId, kAlId},
         0,
         kAssistantId,
         0x10,
         true,
         Join({kScores, {32850, 32852, 32851, 32853, 32823}, kSpeeds})},
        {"teacher, nothing",
         UserRoleTeacher,
         {},
         0,
         0,
         0,
         true,
         Join({{32844, 32845, 32860, 32861, 32892, 32823}, kScores, kViews})},
        {"teacher, own row alone", UserRoleTeacher, {kOwnId}, 0, 0, 0, false, {}},
        {"assistant, the teacher",
         UserRoleAssistant,
         {kTeacherId},
         0,
         0,
         0,
         true,
         {32872, 32873, 32874, 32875, 32876, 32803, 32805, 32804}},
        {"assistant, the cast computer", UserRoleAssistant, {kCastComputerId}, 0, 0, 0, true, {32803, 32886, 32804}},
        {"assistant without control power, one student",
         UserRoleAssistant,
         {kBobId},
         0,
         0,
         0,
         true,
         Join({kScores,
               {32803, 32877, 32805, 32886, 32804, 32836, 32837, 32838, 32859, 32840, 32839, 32841, 32834, 32888}})},
        {"assistant with control power, one student",
         UserRoleAssistant,
         {kBobId},
         0,
         0,
         0x10,
         true,
         Join({tsBase, kSpeeds})},
        {"assistant without control power, two students",
         UserRoleAssistant,
         {kBobId, kAlId},
         0,
         0,
         0,
         true,
         Join({kScores, {32850, 32852, 32851, 32853, 32823}, kSpeeds})},
        {"student, the teacher", UserRoleStudent, {kTeacherId}, 0, 0, 0, true, {32793, 32804}},
        {"student, the teacher, screen broadcast", UserRoleStudent, {kTeacherId}, 2, 0, 0, true, {32793, 32804, 32826}},
        {"student, another student", UserRoleStudent, {kBobId}, 0, 0, 0, true, {32804}},
        {"student, two students", UserRoleStudent, {kBobId, kAlId}, 0, 0, 0, false, {}},
        {"student, own row and another", UserRoleStudent, {kOwnId, kBobId}, 0, 0, 0, false, {}},
        {"student, own row alone", UserRoleStudent, {kOwnId}, 0, 0, 0, false, {}},
        {"student, nothing", UserRoleStudent, {}, 0, 0, 0, true, Join({{32861, 32892}, kViews})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(c.ownRole,
                 {Member(kAssistantId, UserRoleAssistant, "Ann"), Member(kCastComputerId, UserRoleAssistant, "Cast")});
        // The selection of several members above excludes the two extra records.
        m_env->m_screenCastKind = c.castKind;
        m_env->m_assistant = UserRecord{};
        m_env->m_assistant.id = c.assistantId;
        m_env->m_assistantPowers = c.powers;
        std::vector<int> rows;
        for (uint32_t id : c.selected)
            rows.push_back(id == 0 ? 0 : m_list->FindUserRow(id));
        m_list->SelectRows(rows);
        std::unique_ptr<QMenu> menu = m_list->BuildContextMenu();
        ASSERT_EQ(menu != nullptr, c.hasMenu);
        if (!menu)
            continue;
        bool allEnabled = true;
        // Every menu about members ends with "Send message"; the one of nobody has "Find".
        std::set<UINT> expected = c.ids;
        if (!expected.contains(32861))
            expected.insert(32801);
        // One member, but never the cast computer: "Dialog" asks it for a private talk.
        if (c.selected.size() == 1 && c.selected[0] != 0 && c.selected[0] != kCastComputerId)
            expected.insert(32800);
        EXPECT_EQ(MenuIds(menu.get(), &allEnabled), expected);
        EXPECT_TRUE(allEnabled);
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_FALSE(menu->actions().front()->isSeparator());
    }
}

TEST_F(StudentListCtrlTest, RemoteTutorIsCheckedForTheTutorPartnerAndUpdaterRunsLast)
{
    MakeList();
    m_env->m_tutorPartner = static_cast<int32_t>(kBobId);
    std::vector<UINT> seen;
    m_list->SetMenuUpdater([&seen](QMenu& menu) { seen.push_back(menu.actions().size()); });
    auto findTutor = [](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions())
            if (QMenu* sub = a->menu())
                for (QAction* b : sub->actions())
                    if (b->data().toUInt() == 32837)
                        return b;
        return nullptr;
    };
    Select({kBobId});
    std::unique_ptr<QMenu> menu = m_list->BuildContextMenu();
    ASSERT_TRUE(menu);
    ASSERT_NE(findTutor(menu.get()), nullptr);
    EXPECT_TRUE(findTutor(menu.get())->isChecked());
    EXPECT_EQ(seen.size(), 1u);

    Select({kAlId});
    menu = m_list->BuildContextMenu();
    EXPECT_FALSE(findTutor(menu.get())->isChecked());
}

TEST_F(StudentListCtrlTest, DoubleClickMonitorsTheFirstSelectedOtherMember)
{
    MakeList();
    m_list->resize(200, 200);
    auto doubleClick = [this] {
        QMouseEvent ev(QEvent::MouseButtonDblClick, QPointF(190, 190), QPointF(190, 190), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_list->viewport(), &ev);
    };
    doubleClick();            // nothing selected
    Select({kOwnId, kBobId}); // the own row comes first
    doubleClick();
    EXPECT_TRUE(m_target.commands.empty());
    Select({kBobId, kAlId});
    doubleClick();
    EXPECT_EQ(m_target.commands, std::vector<UINT>{32804});
}

} // namespace
