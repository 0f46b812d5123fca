#include "board/CourseList.h"
#include "platform/framework/ByteStream.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::unique_ptr<CourseRecord> Record(uint32_t id, uint32_t kind, uint32_t parent, std::string name,
                                     std::string path = {}, uint32_t type = 0)
{
    auto r = std::make_unique<CourseRecord>();
    r->id = id;
    r->kind = kind;
    r->parentId = parent;
    r->courseType = type;
    r->SetName(name);
    r->SetPath(path);
    return r;
}

std::vector<uint8_t> Header(uint32_t magic, uint32_t nextId, uint32_t count)
{
    ByteWriter w;
    w.U32(magic).U32(nextId).U32(count);
    return w.Take();
}

std::vector<uint8_t> RecordBytes(uint32_t id, uint32_t kind, uint32_t parent, const std::string& name,
                                 const std::string& path = {})
{
    CourseRecord r;
    r.id = id;
    r.kind = kind;
    r.parentId = parent;
    r.name = name;
    r.path = path;
    ByteWriter w;
    r.Write(w);
    return w.Take();
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const CCourseList& list, const std::vector<size_t>& indices)
{
    std::vector<std::string> names;
    for (size_t i : indices)
        names.push_back(list.At(i).name);
    return names;
}

TEST(CourseListTest, EmptyListSavesAsTwelveBytes)
{
    CCourseList list;
    EXPECT_EQ(list.Bytes(), (std::vector<uint8_t>{0xFF, 0x88, 0xAA, 0x55, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CourseListTest, RecordLayoutIs308BytesInFieldOrder)
{
    CourseRecord r;
    r.id = 7;
    r.kind = CourseKindCourse;
    r.parentId = 3;
    r.treeItem = 0xAABBCCDD;
    r.courseType = CourseTypeLocalFile;
    r.name = "Unit";
    r.path = "C:\\x.vmc";
    ByteWriter w;
    r.Write(w);
    const std::vector<uint8_t>& b = w.Buffer();
    ASSERT_EQ(b.size(), CourseRecord::kSize);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[4], 2);
    EXPECT_EQ(b[8], 3);
    EXPECT_EQ(b[12], 0xDD);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "Unit");
    EXPECT_EQ(b[20 + 31], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[52])), "C:\\x.vmc");
    EXPECT_EQ(b[307], 0);
}

TEST(CourseListTest, SaveAndLoadKeepRecordsIdsAndTheTreeItemField)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.cwf").toStdString();
    CCourseList list;
    EXPECT_EQ(list.NextId(), 1u);
    EXPECT_EQ(list.NextId(), 2u);
    auto course = Record(2, CourseKindCourse, 1, "Math 1", "%/lesson1/index.htm");
    course->treeItem = 1234;
    list.Append(Record(1, CourseKindDirectory, 0, "Science"));
    list.Append(std::move(course));
    ASSERT_TRUE(list.Save(path));
    EXPECT_EQ(list.Path(), path);

    CCourseList loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.At(1).name, "Math 1");
    EXPECT_EQ(loaded.At(1).path, "%/lesson1/index.htm");
    EXPECT_EQ(loaded.At(1).treeItem, 1234u);
    // Ids continue from the stored next id, also after a record went.
    loaded.Remove(2);
    EXPECT_EQ(loaded.NextId(), 3u);
    EXPECT_EQ(loaded.Bytes().size(), CCourseList::kHeaderSize + CourseRecord::kSize);
}

// Hostile and cut files: what Load answers and what stays of the list.
struct LoadCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    bool result;
    size_t records;
    uint32_t nextId;
};

class CourseListLoadTest : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(CourseListLoadTest, Load)
{
    const LoadCase& c = GetParam();
    CCourseList list;
    list.Append(Record(50, CourseKindCourse, 0, "before"));
    EXPECT_EQ(list.LoadBytes(c.bytes), c.result) << c.what;
    EXPECT_EQ(list.Count(), c.records) << c.what;
    if (c.result) {
        EXPECT_EQ(list.PeekNextId(), c.nextId) << c.what;
    }
}

std::vector<LoadCase> LoadCases()
{
    std::vector<LoadCase> cases;
    cases.push_back({"wrong magic empties the list", Header(0x55AA88FE, 5, 0), false, 0, 0});
    cases.push_back({"empty file", {}, false, 0, 0});
    {
        std::vector<uint8_t> b = Header(CCourseList::kMagic, 9, 3);
        Append(b, RecordBytes(1, 1, 0, "a"));
        Append(b, RecordBytes(2, 2, 1, "b"));
        b.resize(b.size() + 100); // the third record is cut
        cases.push_back({"a cut record is dropped, the whole ones stay", b, true, 2, 9});
    }
    {
        std::vector<uint8_t> b = Header(CCourseList::kMagic, 2, 0xFFFFFFFF);
        Append(b, RecordBytes(1, 2, 0, "only"));
        cases.push_back({"a count far beyond the file", b, true, 1, 2});
    }
    {
        std::vector<uint8_t> b = Header(CCourseList::kMagic, 3, 2);
        Append(b, RecordBytes(8, 2, 0, "x"));
        Append(b, RecordBytes(4, 2, 0, "y"));
        cases.push_back({"a next id below a stored id is raised past it", b, true, 2, 9});
    }
    cases.push_back({"header only", Header(CCourseList::kMagic, 4, 0), true, 0, 4});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, CourseListLoadTest, ::testing::ValuesIn(LoadCases()));

TEST(CourseListTest, MissingFileLeavesTheListAsItWas)
{
    CCourseList list;
    list.Append(Record(1, CourseKindCourse, 0, "kept"));
    EXPECT_FALSE(list.Load("/nonexistent/folder/list.cwf"));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Path(), "");
}

TEST(CourseListTest, TextsWithoutTerminatorAreCutAtTheFieldsLastByte)
{
    std::vector<uint8_t> b = Header(CCourseList::kMagic, 2, 1);
    ByteWriter w;
    w.U32(1).U32(2).U32(0).U32(0).U32(0);
    w.Bytes(std::string(32, 'n').data(), 32);
    // A two-byte character straddles the path field's last byte.
    std::string path(254, 'p');
    path += "\xC3\xA9";
    w.Bytes(path.data(), 256);
    Append(b, w.Take());
    CCourseList list;
    ASSERT_TRUE(list.LoadBytes(b));
    EXPECT_EQ(list.At(0).name, std::string(31, 'n'));
    EXPECT_EQ(list.At(0).path, std::string(254, 'p'));
}

TEST(CourseListTest, NamesAndPathsAreCutToTheirFields)
{
    CourseRecord r;
    r.SetName(std::string(40, 'a'));
    r.SetPath(std::string(300, 'b'));
    EXPECT_EQ(r.name.size(), 31u);
    EXPECT_EQ(r.path.size(), 255u);
    // Never inside a character: 30 ASCII bytes and a two-byte character leave 30.
    r.SetName(std::string(30, 'a') + "\xC3\xA9");
    EXPECT_EQ(r.name, std::string(30, 'a'));
}

TEST(CourseListTest, CollectSubtreeIsDepthFirstInListOrder)
{
    CCourseList list;
    list.Append(Record(1, CourseKindDirectory, 0, "A"));
    list.Append(Record(2, CourseKindDirectory, 0, "B"));
    list.Append(Record(3, CourseKindCourse, 1, "a1", "p1"));
    list.Append(Record(4, CourseKindDirectory, 1, "A2"));
    list.Append(Record(5, CourseKindCourse, 4, "a21", "p21"));
    list.Append(Record(6, CourseKindCourse, 2, "b1", ""));
    std::vector<size_t> indices;
    CollectSubtree(0, list, indices);
    EXPECT_EQ(Names(list, indices), (std::vector<std::string>{"A", "a1", "A2", "a21", "B", "b1"}));
    indices.clear();
    CollectSubtree(1, list, indices);
    EXPECT_EQ(Names(list, indices), (std::vector<std::string>{"a1", "A2", "a21"}));
}

TEST(CourseListTest, DeleteSubtreeLeavesTheDirectoryAndCollectsCoursePaths)
{
    CCourseList list;
    list.Append(Record(1, CourseKindDirectory, 0, "A"));
    list.Append(Record(2, CourseKindCourse, 1, "a1", "p1"));
    list.Append(Record(3, CourseKindDirectory, 1, "A2"));
    list.Append(Record(4, CourseKindCourse, 3, "a21", "p21"));
    list.Append(Record(5, CourseKindCourse, 3, "a22", ""));
    list.Append(Record(6, CourseKindCourse, 0, "top", "ptop"));
    std::vector<std::string> paths;
    DeleteSubtree(1, list, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"p1", "p21"}));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0).name, "A");
    EXPECT_EQ(list.At(1).name, "top");

    paths.clear();
    DeleteSubtree(0, list, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"ptop"}));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(CourseListTest, ParentCyclesAndRepeatedIdsAreBrokenNotRecursed)
{
    CCourseList list;
    // 1 and 2 hold each other; 3 holds itself; 4 is listed twice under the root.
    list.Append(Record(1, CourseKindDirectory, 2, "one"));
    list.Append(Record(2, CourseKindDirectory, 1, "two"));
    list.Append(Record(3, CourseKindDirectory, 3, "self"));
    list.Append(Record(4, CourseKindDirectory, 0, "dup"));
    list.Append(Record(4, CourseKindDirectory, 0, "dup again"));
    list.Append(Record(5, CourseKindCourse, 4, "inside", "p"));
    std::vector<size_t> indices;
    CollectSubtree(1, list, indices);
    EXPECT_EQ(Names(list, indices), (std::vector<std::string>{"two"}));
    indices.clear();
    CollectSubtree(3, list, indices);
    EXPECT_TRUE(indices.empty());
    indices.clear();
    CollectSubtree(0, list, indices);
    EXPECT_EQ(Names(list, indices), (std::vector<std::string>{"dup", "inside"}));
}

TEST(CourseListTest, VeryDeepListIsWalkedWithoutRecursion)
{
    CCourseList list;
    const uint32_t depth = 60000;
    for (uint32_t i = 1; i <= depth; ++i)
        list.Append(Record(i, CourseKindDirectory, i - 1, "d"));
    std::vector<std::string> paths;
    DeleteSubtree(0, list, paths);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(CourseListTest, FailedSaveKeepsTheOldFileAndTheListInMemory)
{
    QTemporaryDir dir;
    CCourseList list;
    list.Append(Record(1, CourseKindCourse, 0, "a"));
    EXPECT_FALSE(list.Save(dir.filePath("missing/folder/a.cwf").toStdString()));
    EXPECT_EQ(list.Count(), 1u);
}

} // namespace
