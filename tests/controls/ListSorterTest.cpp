#include "controls/ListSorter.h"

#include <QItemSelectionModel>
#include <QStandardItem>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 1;
constexpr uint32_t kOwn = 2;
constexpr int kColumns = 6;

struct Row
{
    std::optional<uint32_t> id;
    const char* key; // text in the sort column
};

// A list of kColumns columns; every row's column 0 carries its input index (so a row can be found
// after the sort) and its user id; the sort column carries the key.
std::unique_ptr<QStandardItemModel> MakeList(const std::vector<Row>& rows, int column)
{
    auto model = std::make_unique<QStandardItemModel>(0, kColumns);
    for (size_t i = 0; i < rows.size(); ++i) {
        QList<QStandardItem*> items;
        for (int c = 0; c < kColumns; ++c)
            items.append(new QStandardItem(c == column ? QString::fromUtf8(rows[i].key) : QString("x")));
        items[0]->setData(int(i), Qt::UserRole + 50);
        if (rows[i].id)
            items[0]->setData(*rows[i].id, kListUserIdRole);
        model->appendRow(items);
    }
    return model;
}

std::vector<int> Order(const QStandardItemModel& model)
{
    std::vector<int> order;
    for (int row = 0; row < model.rowCount(); ++row)
        order.push_back(model.item(row, 0)->data(Qt::UserRole + 50).toInt());
    return order;
}

struct SortCase
{
    const char* name;
    std::vector<Row> rows;
    int column;
    bool ascending;
    ListSortPins pins;
    std::vector<int> expected; // input indices in sorted order
};

class ListSorterCaseTest : public ::testing::TestWithParam<SortCase>
{
};

TEST_P(ListSorterCaseTest, SortsWithPinnedRowsFirst)
{
    const SortCase& c = GetParam();
    auto list = MakeList(c.rows, c.column);
    {
        CListSorter sorter(list.get(), c.column, c.pins);
        ASSERT_TRUE(sorter.Sort(c.ascending));
    }
    EXPECT_EQ(Order(*list), c.expected);
}

const ListSortPins kPins{kTeacher, kOwn};
const std::vector<Row> kPinnedFirst{{std::nullopt, "zed"}, {kTeacher, "yan"}, {kOwn, "xav"}, {5, "bob"}, {6, "Alice"}};
const std::vector<Row> kPinnedScattered{{5, "b"}, {kOwn, "a"}, {std::nullopt, "c"}, {kTeacher, "d"}, {6, "a"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSorterCaseTest,
    ::testing::Values(
        SortCase{"PinnedStayFirstAscending", kPinnedFirst, 0, true, kPins, {0, 1, 2, 4, 3}},
        SortCase{"PinnedStayFirstDescending", kPinnedFirst, 0, false, kPins, {0, 1, 2, 3, 4}},
        SortCase{"PinnedStayFirstByNumber", kPinnedFirst, 2, false, kPins, {0, 1, 2, 3, 4}},
        SortCase{"PinnedGatheredFromAnywhere", kPinnedScattered, 0, true, kPins, {2, 3, 1, 4, 0}},
        SortCase{"PinnedGatheredDescending", kPinnedScattered, 1, false, kPins, {2, 3, 1, 0, 4}},
        SortCase{"TextIgnoresCase", {{5, "Bob"}, {6, "alice"}}, 0, true, kPins, {1, 0}},
        SortCase{"TextIgnoresCaseDescending", {{5, "alice"}, {6, "Bob"}}, 4, false, kPins, {1, 0}},
        SortCase{"NumbersAscending", {{5, "10"}, {6, "9"}, {7, "abc"}, {8, "-3"}}, 2, true, kPins, {3, 2, 1, 0}},
        SortCase{"NumbersDescending", {{5, "10"}, {6, "9"}, {7, "abc"}, {8, "-3"}}, 2, false, kPins, {0, 1, 2, 3}},
        SortCase{
            "NumbersAtTheEndsOfTheRange", {{5, "2147483647"}, {6, "-2147483648"}, {7, "0"}}, 2, true, kPins, {1, 2, 0}},
        SortCase{"LeadingDigitsOnly", {{5, "12abc"}, {6, " 7 pupils"}}, 2, true, kPins, {1, 0}},
        SortCase{"DatesAscending",
                 {{5, "2005-3-7 10:00"}, {6, "2005-3-7 9:05"}, {7, "2004-12-31 23:59"}, {8, "2005-3-7 9:04"}},
                 3,
                 true,
                 kPins,
                 {2, 3, 1, 0}},
        SortCase{"DatesDescending", {{5, "2005-3-7 9:05"}, {6, "2005-3-7 10:00"}}, 3, false, kPins, {1, 0}},
        SortCase{"ColumnFiveLeavesRowsEqual", {{5, "b"}, {6, "a"}, {7, "c"}}, 5, true, kPins, {0, 1, 2}},
        SortCase{"ColumnFiveDescendingToo", {{5, "b"}, {6, "a"}, {7, "c"}}, 5, false, kPins, {0, 1, 2}},
        SortCase{"RowsWithoutRecordsKeepTheirOrder",
                 {{std::nullopt, "b"}, {std::nullopt, "a"}, {5, "c"}, {6, "a"}},
                 0,
                 false,
                 kPins,
                 {0, 1, 2, 3}},
        SortCase{"EqualKeysKeepTheirOrder", {{5, "same"}, {6, "SAME"}, {7, "Same"}}, 0, true, kPins, {0, 1, 2}},
        SortCase{"NoPinnedIdsKnown", {{kOwn, "b"}, {kTeacher, "c"}, {5, "a"}}, 0, true, ListSortPins{}, {2, 0, 1}},
        SortCase{
            "TeacherIsAlsoTheOwnUser", {{5, "a"}, {kTeacher, "z"}}, 0, true, ListSortPins{kTeacher, kTeacher}, {1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListSorterTest, RowsMoveWithTheirDataAndSelection)
{
    auto list = MakeList({{std::nullopt, "All member"}, {5, "carol"}, {6, "alice"}, {7, "bob"}}, 0);
    list->item(1, 3)->setText("carol's date");
    list->setSortRole(Qt::UserRole + 7);
    QItemSelectionModel selection(list.get());
    selection.select(list->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    std::map<int, QMap<int, QVariant>> before;
    for (int row = 0; row < list->rowCount(); ++row)
        before[row] = list->itemData(list->index(row, 0));

    CListSorter sorter(list.get(), 0, kPins);
    ASSERT_TRUE(sorter.Sort(true));

    EXPECT_EQ(Order(*list), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(list->item(3, 3)->text(), "carol's date");
    EXPECT_EQ(list->item(3, 0)->data(kListUserIdRole).toUInt(), 5u);
    EXPECT_FALSE(list->item(0, 0)->data(kListUserIdRole).isValid());
    const QModelIndexList selected = selection.selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(kListUserIdRole).toUInt(), 6u) << "the selection follows alice";
    // The list's own sort role is back, and no row keeps sorting data.
    EXPECT_EQ(list->sortRole(), Qt::UserRole + 7);
    for (int row = 0; row < list->rowCount(); ++row) {
        const int input = list->item(row, 0)->data(Qt::UserRole + 50).toInt();
        EXPECT_EQ(list->itemData(list->index(row, 0)), before[input]) << "row " << row;
    }
}

TEST(ListSorterTest, SortingTwiceFlipsAndMissingCellsCountAsEmpty)
{
    auto list = MakeList({{5, "bob"}, {6, "alice"}, {7, "carol"}}, 0);
    list->setItem(2, 1, nullptr); // carol has no text in column 1
    list->item(0, 1)->setText("b");
    list->item(1, 1)->setText("a");
    CListSorter(list.get(), 1, kPins).Sort(true);
    EXPECT_EQ(Order(*list), (std::vector<int>{2, 1, 0}));
    CListSorter(list.get(), 1, kPins).Sort(false);
    EXPECT_EQ(Order(*list), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(CListSorter(nullptr, 0, kPins).Sort(true));
}

struct DateCase
{
    const char* text;
    int year, month, day, hour, minute;
};

class ParseDateTimeTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(ParseDateTimeTest, ReadsEachPartLikeAtoi)
{
    const DateCase& c = GetParam();
    int y = -1, mo = -1, d = -1, h = -1, mi = -1;
    CListSorter::ParseDateTime(QString::fromUtf8(c.text), &y, &mo, &d, &h, &mi);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(mo, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(mi, c.minute);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseDateTimeTest,
                         ::testing::Values(DateCase{"2005-3-7 9:05", 2005, 3, 7, 9, 5},
                                           DateCase{"2005-03-07 10:00", 2005, 3, 7, 10, 0},
                                           DateCase{"2005-3-7", 2005, 3, 7, 0, 0}, DateCase{"2005", 2005, 0, 0, 0, 0},
                                           DateCase{"", 0, 0, 0, 0, 0}, DateCase{"x-y-z a:b", 0, 0, 0, 0, 0},
                                           DateCase{" 2005- 3- 7  9: 5", 2005, 3, 0, 7, 5}));

} // namespace
