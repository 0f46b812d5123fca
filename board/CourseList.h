#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class ByteReader;
class ByteWriter;

// Kinds of a course list record.
enum CourseKind : uint32_t {
    CourseKindDirectory = 1,
    CourseKindCourse = 2,
};

// What a course opens as.
enum CourseType : uint32_t {
    CourseTypeWebSite = 0,    // a remote web site (a URL, or "%" for the classroom server)
    CourseTypeLocalFile = 1,  // a local file: a recorded lesson, or a file distributed first
    CourseTypeWhiteboard = 2, // a whiteboard file
    CourseTypeOnlineTest = 3, // an online test
};

// One directory or course: 308 bytes in the file, little-endian.
//   u32 id, u32 kind, u32 parent id, u32 tree item, u32 course type, char[32] name, char[256] path
struct CourseRecord
{
    static constexpr size_t kSize = 308;
    static constexpr size_t kNameField = 32;
    static constexpr size_t kPathField = 256;

    uint32_t id = 0;
    uint32_t kind = 0;
    uint32_t parentId = 0; // 0: the top level
    // Meaningless outside a running tree and ignored on loading; kept so that a list saves as read.
    uint32_t treeItem = 0;
    uint32_t courseType = 0;
    std::string name; // at most kNameField - 1 bytes
    std::string path; // at most kPathField - 1 bytes

    bool IsDirectory() const { return kind == CourseKindDirectory; }
    bool IsCourse() const { return kind == CourseKindCourse; }

    // Sets the texts cut to their fields on a character boundary.
    void SetName(std::string_view text);
    void SetPath(std::string_view text);

    void Write(ByteWriter& w) const;
    // False when fewer than kSize bytes remain. A text without a terminator in its field is cut at
    // the field's last byte.
    bool Read(ByteReader& r);
};

// The course list file (".cwf"): u32 magic 0x55AA88FF, u32 next id, u32 record count, then the
// records in list order. A parent precedes its children only because it was made first.
class CCourseList
{
public:
    static constexpr uint32_t kMagic = 0x55AA88FF;
    static constexpr size_t kHeaderSize = 12;
    // More records than a course list ever holds are not read.
    static constexpr size_t kMaxRecords = 65536;

    CCourseList() = default;
    CCourseList(const CCourseList&) = delete;
    CCourseList& operator=(const CCourseList&) = delete;

    // Replaces the list by the file's. A file that cannot be read: false, the list unchanged. A wrong
    // magic: false with the list emptied and the path set. A file that ends early keeps the records
    // read whole and answers true.
    bool Load(const std::string& path);
    // The same from bytes already read.
    bool LoadBytes(std::span<const uint8_t> bytes);
    // Writes the list to path (which becomes its path), or with an empty path to its current path;
    // written beside and renamed, so a failed save leaves the old file. False when it cannot be
    // written; the list in memory stays as it is.
    bool Save(const std::string& path = {});
    std::vector<uint8_t> Bytes() const;

    // The next id, then counts it up. Ids are never reused.
    uint32_t NextId();
    uint32_t PeekNextId() const { return m_nextId; }
    // Deletes the first record with that id.
    void Remove(uint32_t id);
    // Deletes every record (the next id stays).
    void Clear();
    void Append(std::unique_ptr<CourseRecord> record);

    CourseRecord* Find(uint32_t id);
    const CourseRecord* Find(uint32_t id) const;
    size_t Count() const { return m_records.size(); }
    CourseRecord& At(size_t index) { return *m_records[index]; }
    const CourseRecord& At(size_t index) const { return *m_records[index]; }
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }

private:
    friend void DeleteSubtree(uint32_t id, CCourseList& list, std::vector<std::string>& paths);

    std::string m_path;
    std::vector<std::unique_ptr<CourseRecord>> m_records;
    uint32_t m_nextId = 1;
    uint32_t m_magic = kMagic;
};

// Appends the index of every record below parentId, depth first: each record whose parent is
// parentId in list order, and right after a directory the records below it. A directory met a second
// time (a parent-id cycle, a repeated id) is neither listed nor entered again.
void CollectSubtree(uint32_t parentId, const CCourseList& list, std::vector<size_t>& indices);

// Deletes every record below id (not id itself) and appends the non-empty paths of the deleted
// courses.
void DeleteSubtree(uint32_t id, CCourseList& list, std::vector<std::string>& paths);
