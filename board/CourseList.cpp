#include "board/CourseList.h"

#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace {

// A field's text up to its terminator; without one, all but the last byte. Never ends inside a
// character.
std::string FieldText(ByteReader& r, size_t width)
{
    const uint8_t* at = r.Current();
    if (!r.Has(width))
        return {};
    const char* s = reinterpret_cast<const char*>(at);
    size_t n = 0;
    while (n < width && s[n] != '\0')
        ++n;
    r.Skip(width);
    return std::string(s, Utf8PrefixLength(std::string_view(s, n), width - 1));
}

// Reads the whole file; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// ---- CourseRecord ----

void CourseRecord::SetName(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    name = std::string(text.substr(0, Utf8PrefixLength(text, kNameField - 1)));
}

void CourseRecord::SetPath(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    path = std::string(text.substr(0, Utf8PrefixLength(text, kPathField - 1)));
}

void CourseRecord::Write(ByteWriter& w) const
{
    w.U32(id).U32(kind).U32(parentId).U32(treeItem).U32(courseType);
    w.FixedText(name, kNameField);
    w.FixedText(path, kPathField);
}

bool CourseRecord::Read(ByteReader& r)
{
    if (!r.Has(kSize))
        return false;
    id = r.U32();
    kind = r.U32();
    parentId = r.U32();
    treeItem = r.U32();
    courseType = r.U32();
    name = FieldText(r, kNameField);
    path = FieldText(r, kPathField);
    return r.Ok();
}

// ---- CCourseList ----

bool CCourseList::Load(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes))
        return false;
    m_path = path;
    return LoadBytes(bytes);
}

bool CCourseList::LoadBytes(std::span<const uint8_t> bytes)
{
    Clear();
    ByteReader r(bytes);
    if (r.U32() != m_magic || !r.Ok())
        return false;
    uint32_t nextId = r.U32();
    const uint32_t count = r.U32();
    if (!r.Ok())
        return true;
    const size_t wanted = std::min<size_t>({count, kMaxRecords, r.Remaining() / CourseRecord::kSize});
    m_records.reserve(wanted);
    uint32_t highest = 0;
    for (size_t i = 0; i < wanted; ++i) {
        auto record = std::make_unique<CourseRecord>();
        if (!record->Read(r))
            break;
        highest = std::max(highest, record->id);
        m_records.push_back(std::move(record));
    }
    // A stored next id that an existing record already holds would hand out that id again.
    if (highest >= nextId && highest != UINT32_MAX)
        nextId = highest + 1;
    m_nextId = nextId;
    return true;
}

std::vector<uint8_t> CCourseList::Bytes() const
{
    ByteWriter w(kHeaderSize + m_records.size() * CourseRecord::kSize);
    w.U32(m_magic).U32(m_nextId).U32(static_cast<uint32_t>(m_records.size()));
    for (const auto& record : m_records)
        record->Write(w);
    return w.Take();
}

bool CCourseList::Save(const std::string& path)
{
    if (!path.empty())
        m_path = path;
    if (m_path.empty())
        return false;
    const std::vector<uint8_t> bytes = Bytes();
    const std::string temp = m_path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), m_path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

uint32_t CCourseList::NextId()
{
    return m_nextId++;
}

void CCourseList::Remove(uint32_t id)
{
    auto it = std::find_if(m_records.begin(), m_records.end(), [id](const auto& r) { return r && r->id == id; });
    if (it != m_records.end())
        m_records.erase(it);
}

void CCourseList::Clear()
{
    m_records.clear();
}

void CCourseList::Append(std::unique_ptr<CourseRecord> record)
{
    if (record)
        m_records.push_back(std::move(record));
}

CourseRecord* CCourseList::Find(uint32_t id)
{
    for (auto& r : m_records)
        if (r && r->id == id)
            return r.get();
    return nullptr;
}

const CourseRecord* CCourseList::Find(uint32_t id) const
{
    return const_cast<CCourseList*>(this)->Find(id);
}

// ---- subtrees ----

void CollectSubtree(uint32_t parentId, const CCourseList& list, std::vector<size_t>& indices)
{
    // Children by parent, in list order, so that a deep or wide list costs one pass.
    std::unordered_map<uint32_t, std::vector<size_t>> children;
    for (size_t i = 0; i < list.Count(); ++i)
        children[list.At(i).parentId].push_back(i);

    std::unordered_set<uint32_t> entered{parentId};
    struct Level
    {
        const std::vector<size_t>* items;
        size_t next;
    };
    std::vector<Level> stack;
    auto enter = [&](uint32_t id) {
        auto it = children.find(id);
        if (it != children.end())
            stack.push_back({&it->second, 0});
    };
    enter(parentId);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.items->size()) {
            stack.pop_back();
            continue;
        }
        const size_t index = (*level.items)[level.next++];
        const CourseRecord& record = list.At(index);
        if (record.IsDirectory()) {
            if (!entered.insert(record.id).second)
                continue;
            indices.push_back(index);
            enter(record.id);
        } else {
            indices.push_back(index);
        }
    }
}

void DeleteSubtree(uint32_t id, CCourseList& list, std::vector<std::string>& paths)
{
    std::vector<size_t> indices;
    CollectSubtree(id, list, indices);
    for (size_t index : indices) {
        std::unique_ptr<CourseRecord>& slot = list.m_records[index];
        if (!slot)
            continue;
        if (slot->IsCourse() && !slot->path.empty())
            paths.push_back(slot->path);
        slot.reset();
    }
    list.m_records.erase(std::remove(list.m_records.begin(), list.m_records.end(), nullptr), list.m_records.end());
}
