#pragma once

#include "core/wire/UserRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

using UserPtr = std::shared_ptr<const UserRecord>;

// The roster of the classroom's members.
//
// Threads: the receive thread reads the roster while the UI thread changes it, so the list is
// published as immutable snapshots. Every change builds a new snapshot (records are copied on
// write, never changed in place) and swaps it in under m_mutex; a reader takes the current
// snapshot under the same mutex and then reads it without any lock. A record a reader holds stays
// valid, unchanged, after it has left the roster, so nothing is ever read after being freed.
// Use Snapshot() when several look-ups must see the same roster (index walks especially).
class CUserList
{
public:
    // One immutable state of the roster.
    class Roster
    {
    public:
        int GetCount() const { return static_cast<int>(m_users.size()); }
        // The record at index, or none when the index is out of range.
        UserPtr GetUserAt(int index) const;
        // Index of the first record with that id, or -1.
        int IndexOfUser(uint32_t id) const;
        UserPtr FindUser(uint32_t id) const;
        // True for the cast computer (-1) and for a roster member of role 1 or 3.
        bool IsTeacherId(uint32_t id) const;
        // True for a roster member with the speaker flag.
        bool IsSpeakerId(uint32_t id) const;
        const std::vector<UserPtr>& Users() const { return m_users; }

    private:
        friend class CUserList;
        std::vector<UserPtr> m_users;
    };

    CUserList();
    ~CUserList();
    CUserList(const CUserList&) = delete;
    CUserList& operator=(const CUserList&) = delete;

    std::shared_ptr<const Roster> Snapshot() const;

    // Look-ups on the current snapshot.
    int GetCount() const;
    UserPtr GetUserAt(int index) const;
    int IndexOfUser(uint32_t id) const;
    UserPtr FindUser(uint32_t id) const;
    bool IsTeacherId(uint32_t id) const;
    bool IsSpeakerId(uint32_t id) const;

    // Appends a record; returns the stored record.
    UserPtr AddUser(UserRecord record);
    // Removes the record at index; out of range does nothing and returns false.
    bool RemoveAt(int index);
    // Removes the first record with that id; returns the removed record, or none.
    UserPtr RemoveUser(uint32_t id);
    void DeleteAll();
    // Replaces the whole roster in one step, so readers never see it half-built.
    void ReplaceAll(std::vector<UserRecord> records);

    // Changes the first record with that id (copy on write); false when the id is not listed.
    // change runs under the list's mutex and must not call back into the list.
    bool UpdateUser(uint32_t id, const std::function<void(UserRecord&)>& change);
    // Changes every listed record whose id is in ids; returns how many were changed.
    int UpdateUsers(std::span<const uint32_t> ids, const std::function<void(UserRecord&)>& change);

    // A member joined: a record whose id is already listed is discarded and none is returned.
    // Otherwise a role-1 record becomes role 3 unless it owns the classroom and no teacher is known
    // yet; the record is appended and the stored record returned.
    UserPtr JoinUser(UserRecord record, uint32_t classroomOwner, bool teacherKnown);
    // The whole roster arrived: replaces the list. Only when the own role is 1 or 3 are the roles of
    // teacher-role records settled: 1 for the classroom's owner, 3 for anyone else.
    void TakeUserList(std::vector<UserRecord> records, uint32_t ownRole, uint32_t classroomOwner);

private:
    void PublishLocked(std::vector<UserPtr> users);

    mutable std::mutex m_mutex; // guards m_roster and serialises writers
    std::shared_ptr<const Roster> m_roster;
};
