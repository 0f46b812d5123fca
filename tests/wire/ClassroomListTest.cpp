#include "core/wire/ClassroomList.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void Put(std::vector<uint8_t>& buf, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        buf[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An 85-byte wire record built at the documented offsets, independent of the packer.
std::vector<uint8_t> HandMadeClassroomRecord()
{
    std::vector<uint8_t> b(85, 0);
    Put(b, 0, 7, 4);
    std::memcpy(&b[4], "Physics", 7);
    Put(b, 36, 0x01020304, 4);
    std::memcpy(&b[40], "Room B", 6);
    b[72] = 1;
    Put(b, 73, 12, 4);
    Put(b, 77, 40, 4);
    Put(b, 81, 0xCAFEBABE, 4);
    return b;
}

ClassroomRecord MakeRoom(uint32_t id, uint32_t online = 0)
{
    ClassroomRecord r;
    r.id = id;
    r.name = "Room " + std::to_string(id);
    r.owner = 100 + id;
    r.onlineCount = online;
    r.capacity = 30;
    return r;
}

} // namespace

TEST(ClassroomRecordWire, ReadsEveryFieldAtItsOffset)
{
    const auto bytes = HandMadeClassroomRecord();
    ClassroomRecord rec;
    size_t offset = 0;
    ASSERT_TRUE(ParseClassroomRecord(bytes.data(), bytes.size(), offset, rec));
    EXPECT_EQ(offset, 85u);
    EXPECT_EQ(rec.id, 7u);
    EXPECT_EQ(rec.name, "Physics");
    EXPECT_EQ(rec.owner, 0x01020304u);
    EXPECT_EQ(rec.name2, "Room B");
    EXPECT_EQ(rec.teacherOnline, 1u);
    EXPECT_EQ(rec.onlineCount, 12u);
    EXPECT_EQ(rec.capacity, 40u);
    EXPECT_EQ(rec.lastValue, 0xCAFEBABEu);

    ByteWriter w;
    PackClassroomRecord(w, rec);
    EXPECT_EQ(w.Buffer(), bytes);
}

TEST(ClassroomRecordWire, UnterminatedNamesAndShortInput)
{
    auto bytes = HandMadeClassroomRecord();
    std::memset(&bytes[4], 'n', 32);
    std::memset(&bytes[40], 'm', 32);
    ClassroomRecord rec;
    size_t offset = 0;
    ASSERT_TRUE(ParseClassroomRecord(bytes.data(), bytes.size(), offset, rec));
    EXPECT_EQ(rec.name, std::string(31, 'n'));
    EXPECT_EQ(rec.name2, std::string(31, 'm'));
    EXPECT_EQ(rec.owner, 0x01020304u);

    for (size_t len : {size_t{0}, size_t{4}, size_t{84}}) {
        ClassroomRecord out = MakeRoom(3);
        size_t off = 0;
        EXPECT_FALSE(ParseClassroomRecord(bytes.data(), len, off, out)) << len;
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(out, MakeRoom(3));
    }
}

TEST(ClassroomRecordWire, ListCountsTable)
{
    ByteWriter w;
    for (uint32_t id = 1; id <= 2; ++id)
        PackClassroomRecord(w, MakeRoom(id));
    struct Case
    {
        uint32_t count;
        bool ok;
    };
    const Case cases[] = {{0, true}, {2, true}, {3, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        ByteReader r(w.Buffer().data(), w.Size());
        std::vector<ClassroomRecord> out{MakeRoom(50)};
        EXPECT_EQ(ParseClassroomRecords(r, c.count, out), c.ok) << c.count;
        if (c.ok) {
            ASSERT_EQ(out.size(), c.count);
            for (uint32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(out[i], MakeRoom(i + 1));
        } else {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].id, 50u);
        }
    }
}

TEST(ClassroomList, FindReplaceAndUpdate)
{
    CClassroomList list;
    list.AddClassroom(MakeRoom(1));
    list.AddClassroom(MakeRoom(2));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.FindClassroom(2)->name, "Room 2");
    EXPECT_FALSE(list.FindClassroom(kNoClassroomId));
    EXPECT_FALSE(list.GetClassroomAt(2));

    ClassroomPtr held = list.FindClassroom(2);
    ClassroomRecord changed = MakeRoom(2, 17);
    changed.teacherOnline = 1;
    ClassroomPtr updated = list.UpdateClassroom(changed);
    ASSERT_TRUE(updated);
    EXPECT_EQ(*list.FindClassroom(2), changed);
    EXPECT_EQ(list.IndexOfClassroom(2), 1) << "an update keeps the record's place";
    EXPECT_EQ(held->onlineCount, 0u) << "a reader's record never changes under it";

    auto before = list.Snapshot();
    EXPECT_FALSE(list.UpdateClassroom(MakeRoom(9, 5))) << "an unlisted id is ignored";
    EXPECT_EQ(list.Snapshot(), before);
    EXPECT_EQ(list.GetCount(), 2);

    list.ReplaceAll({MakeRoom(5), MakeRoom(6), MakeRoom(7)});
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.FindClassroom(1));
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_FALSE(list.RemoveAt(5));
    EXPECT_EQ(list.GetClassroomAt(0)->id, 6u);
    list.DeleteAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(held->name, "Room 2");
}
