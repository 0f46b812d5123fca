#pragma once

#include "core/wire/ClassroomRecord.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using ClassroomPtr = std::shared_ptr<const ClassroomRecord>;

// The list of classrooms on the server. Published as immutable snapshots like the roster: every
// change swaps in a new snapshot under m_mutex, readers take one and read it without a lock, and a
// record a reader holds stays valid and unchanged.
class CClassroomList
{
public:
    // One immutable state of the list.
    class Rooms
    {
    public:
        int GetCount() const { return static_cast<int>(m_rooms.size()); }
        // The record at index, or none when out of range.
        ClassroomPtr GetClassroomAt(int index) const;
        int IndexOfClassroom(uint32_t id) const;
        ClassroomPtr FindClassroom(uint32_t id) const;
        const std::vector<ClassroomPtr>& Classrooms() const { return m_rooms; }

    private:
        friend class CClassroomList;
        std::vector<ClassroomPtr> m_rooms;
    };

    CClassroomList();
    ~CClassroomList();
    CClassroomList(const CClassroomList&) = delete;
    CClassroomList& operator=(const CClassroomList&) = delete;

    std::shared_ptr<const Rooms> Snapshot() const;

    int GetCount() const;
    ClassroomPtr GetClassroomAt(int index) const;
    int IndexOfClassroom(uint32_t id) const;
    ClassroomPtr FindClassroom(uint32_t id) const;

    ClassroomPtr AddClassroom(ClassroomRecord record);
    bool RemoveAt(int index);
    void DeleteAll();
    // Replaces the whole list in one step.
    void ReplaceAll(std::vector<ClassroomRecord> records);
    // Copies record over the listed record with the same id; returns the new stored record, or none
    // (and changes nothing) when the id is not listed.
    ClassroomPtr UpdateClassroom(const ClassroomRecord& record);

private:
    void PublishLocked(std::vector<ClassroomPtr> rooms);

    mutable std::mutex m_mutex; // guards m_list and serialises writers
    std::shared_ptr<const Rooms> m_list;
};
