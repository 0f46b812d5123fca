#include "core/wire/UserList.h"

#include <algorithm>

UserPtr CUserList::Roster::GetUserAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_users[static_cast<size_t>(index)];
}

int CUserList::Roster::IndexOfUser(uint32_t id) const
{
    for (size_t i = 0; i < m_users.size(); ++i)
        if (m_users[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

UserPtr CUserList::Roster::FindUser(uint32_t id) const
{
    return GetUserAt(IndexOfUser(id));
}

bool CUserList::Roster::IsTeacherId(uint32_t id) const
{
    if (id == kCastComputerId)
        return true;
    const UserPtr user = FindUser(id);
    return user && user->IsTeacherRole();
}

bool CUserList::Roster::IsSpeakerId(uint32_t id) const
{
    const UserPtr user = FindUser(id);
    return user && user->HasFlag(UserFlagSpeaker);
}

CUserList::CUserList() : m_roster(std::make_shared<const Roster>()) {}

CUserList::~CUserList() = default;

std::shared_ptr<const CUserList::Roster> CUserList::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_roster;
}

int CUserList::GetCount() const
{
    return Snapshot()->GetCount();
}

UserPtr CUserList::GetUserAt(int index) const
{
    return Snapshot()->GetUserAt(index);
}

int CUserList::IndexOfUser(uint32_t id) const
{
    return Snapshot()->IndexOfUser(id);
}

UserPtr CUserList::FindUser(uint32_t id) const
{
    return Snapshot()->FindUser(id);
}

bool CUserList::IsTeacherId(uint32_t id) const
{
    return Snapshot()->IsTeacherId(id);
}

bool CUserList::IsSpeakerId(uint32_t id) const
{
    return Snapshot()->IsSpeakerId(id);
}

void CUserList::PublishLocked(std::vector<UserPtr> users)
{
    auto roster = std::make_shared<Roster>();
    roster->m_users = std::move(users);
    m_roster = std::move(roster);
}

UserPtr CUserList::AddUser(UserRecord record)
{
    auto user = std::make_shared<const UserRecord>(std::move(record));
    std::lock_guard lock(m_mutex);
    std::vector<UserPtr> users = m_roster->m_users;
    users.push_back(user);
    PublishLocked(std::move(users));
    return user;
}

bool CUserList::RemoveAt(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_roster->GetCount())
        return false;
    std::vector<UserPtr> users = m_roster->m_users;
    users.erase(users.begin() + index);
    PublishLocked(std::move(users));
    return true;
}

UserPtr CUserList::RemoveUser(uint32_t id)
{
    std::lock_guard lock(m_mutex);
    const int index = m_roster->IndexOfUser(id);
    if (index < 0)
        return nullptr;
    std::vector<UserPtr> users = m_roster->m_users;
    UserPtr removed = users[static_cast<size_t>(index)];
    users.erase(users.begin() + index);
    PublishLocked(std::move(users));
    return removed;
}

void CUserList::DeleteAll()
{
    std::lock_guard lock(m_mutex);
    PublishLocked({});
}

void CUserList::ReplaceAll(std::vector<UserRecord> records)
{
    std::vector<UserPtr> users;
    users.reserve(records.size());
    for (auto& rec : records)
        users.push_back(std::make_shared<const UserRecord>(std::move(rec)));
    std::lock_guard lock(m_mutex);
    PublishLocked(std::move(users));
}

bool CUserList::UpdateUser(uint32_t id, const std::function<void(UserRecord&)>& change)
{
    const uint32_t ids[] = {id};
    return UpdateUsers(ids, change) > 0;
}

int CUserList::UpdateUsers(std::span<const uint32_t> ids, const std::function<void(UserRecord&)>& change)
{
    std::lock_guard lock(m_mutex);
    std::vector<UserPtr> users = m_roster->m_users;
    int changed = 0;
    for (const uint32_t id : ids) {
        // The first record with the id, as every look-up finds it.
        auto it = std::find_if(users.begin(), users.end(), [id](const UserPtr& u) { return u->id == id; });
        if (it == users.end())
            continue;
        auto copy = std::make_shared<UserRecord>(**it);
        change(*copy);
        *it = std::move(copy);
        ++changed;
    }
    if (changed > 0)
        PublishLocked(std::move(users));
    return changed;
}

UserPtr CUserList::JoinUser(UserRecord record, uint32_t classroomOwner, bool teacherKnown)
{
    std::lock_guard lock(m_mutex);
    if (m_roster->IndexOfUser(record.id) >= 0)
        return nullptr;
    // Only the classroom's owner may hold the teacher role, and only one teacher at a time; any
    // other teacher-role member joins as an assistant.
    if (record.role == UserRoleTeacher && (record.id != classroomOwner || teacherKnown))
        record.role = UserRoleAssistant;
    auto user = std::make_shared<const UserRecord>(std::move(record));
    std::vector<UserPtr> users = m_roster->m_users;
    users.push_back(user);
    PublishLocked(std::move(users));
    return user;
}

void CUserList::TakeUserList(std::vector<UserRecord> records, uint32_t ownRole, uint32_t classroomOwner)
{
    if (ownRole == UserRoleTeacher || ownRole == UserRoleAssistant) {
        for (auto& rec : records)
            if (rec.IsTeacherRole())
                rec.role = rec.id == classroomOwner ? UserRoleTeacher : UserRoleAssistant;
    }
    ReplaceAll(std::move(records));
}
