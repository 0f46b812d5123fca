#include "core/wire/ClassroomList.h"

namespace {

std::string ReadName(ByteReader& reader, size_t width)
{
    std::string text = reader.FixedText(width);
    text.resize(Utf8PrefixLength(text, width - 1));
    return text;
}

} // namespace

bool ParseClassroomRecord(ByteReader& reader, ClassroomRecord& out)
{
    if (!reader.Has(kClassroomRecordWireSize))
        return false;
    ClassroomRecord rec;
    rec.id = reader.U32();
    rec.name = ReadName(reader, kClassroomNameWidth);
    rec.owner = reader.U32();
    rec.name2 = ReadName(reader, kClassroomNameWidth);
    rec.teacherOnline = reader.U8();
    rec.onlineCount = reader.U32();
    rec.capacity = reader.U32();
    rec.lastValue = reader.U32();
    if (!reader.Ok())
        return false;
    out = std::move(rec);
    return true;
}

bool ParseClassroomRecord(const uint8_t* data, size_t len, size_t& offset, ClassroomRecord& out)
{
    return ParseFixedRecordAt(
        data, len, offset, kClassroomRecordWireSize,
        [](ByteReader& r, ClassroomRecord& rec) { return ParseClassroomRecord(r, rec); }, out);
}

bool ParseClassroomRecords(ByteReader& reader, uint32_t count, std::vector<ClassroomRecord>& out)
{
    return ParseFixedRecords(
        reader, count, kClassroomRecordWireSize,
        [](ByteReader& r, ClassroomRecord& rec) { return ParseClassroomRecord(r, rec); }, out);
}

void PackClassroomRecord(ByteWriter& writer, const ClassroomRecord& rec)
{
    writer.U32(rec.id)
        .FixedText(rec.name, kClassroomNameWidth)
        .U32(rec.owner)
        .FixedText(rec.name2, kClassroomNameWidth)
        .U8(static_cast<uint8_t>(rec.teacherOnline))
        .U32(rec.onlineCount)
        .U32(rec.capacity)
        .U32(rec.lastValue);
}

ClassroomPtr CClassroomList::Rooms::GetClassroomAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_rooms[static_cast<size_t>(index)];
}

int CClassroomList::Rooms::IndexOfClassroom(uint32_t id) const
{
    for (size_t i = 0; i < m_rooms.size(); ++i)
        if (m_rooms[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

ClassroomPtr CClassroomList::Rooms::FindClassroom(uint32_t id) const
{
    return GetClassroomAt(IndexOfClassroom(id));
}

CClassroomList::CClassroomList() : m_list(std::make_shared<const Rooms>()) {}

CClassroomList::~CClassroomList() = default;

std::shared_ptr<const CClassroomList::Rooms> CClassroomList::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_list;
}

int CClassroomList::GetCount() const
{
    return Snapshot()->GetCount();
}

ClassroomPtr CClassroomList::GetClassroomAt(int index) const
{
    return Snapshot()->GetClassroomAt(index);
}

int CClassroomList::IndexOfClassroom(uint32_t id) const
{
    return Snapshot()->IndexOfClassroom(id);
}

ClassroomPtr CClassroomList::FindClassroom(uint32_t id) const
{
    return Snapshot()->FindClassroom(id);
}

void CClassroomList::PublishLocked(std::vector<ClassroomPtr> rooms)
{
    auto list = std::make_shared<Rooms>();
    list->m_rooms = std::move(rooms);
    m_list = std::move(list);
}

ClassroomPtr CClassroomList::AddClassroom(ClassroomRecord record)
{
    auto room = std::make_shared<const ClassroomRecord>(std::move(record));
    std::lock_guard lock(m_mutex);
    std::vector<ClassroomPtr> rooms = m_list->m_rooms;
    rooms.push_back(room);
    PublishLocked(std::move(rooms));
    return room;
}

bool CClassroomList::RemoveAt(int index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_list->GetCount())
        return false;
    std::vector<ClassroomPtr> rooms = m_list->m_rooms;
    rooms.erase(rooms.begin() + index);
    PublishLocked(std::move(rooms));
    return true;
}

void CClassroomList::DeleteAll()
{
    std::lock_guard lock(m_mutex);
    PublishLocked({});
}

void CClassroomList::ReplaceAll(std::vector<ClassroomRecord> records)
{
    std::vector<ClassroomPtr> rooms;
    rooms.reserve(records.size());
    for (auto& rec : records)
        rooms.push_back(std::make_shared<const ClassroomRecord>(std::move(rec)));
    std::lock_guard lock(m_mutex);
    PublishLocked(std::move(rooms));
}

ClassroomPtr CClassroomList::UpdateClassroom(const ClassroomRecord& record)
{
    std::lock_guard lock(m_mutex);
    const int index = m_list->IndexOfClassroom(record.id);
    if (index < 0)
        return nullptr;
    auto room = std::make_shared<const ClassroomRecord>(record);
    std::vector<ClassroomPtr> rooms = m_list->m_rooms;
    rooms[static_cast<size_t>(index)] = room;
    PublishLocked(std::move(rooms));
    return room;
}
