#pragma once

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>
#include <vector>

class QStandardItemModel;

// Role of a list row's first item that holds the row's user id (uint32); a row without it has no
// user record (the "All member" row, for example).
constexpr int kListUserIdRole = Qt::UserRole;

// The rows that stay on top whatever the direction, after the rows without a user record: the
// teacher's row, then the own row, each found by its user id.
struct ListSortPins
{
    std::optional<uint32_t> teacherId;
    std::optional<uint32_t> ownId;
};

// What the comparison sees of one row: its text in the sort column and its user id.
class CListSortItem
{
public:
    virtual ~CListSortItem() = default;

    QString m_strText;
    std::optional<uint32_t> m_userId;
    int m_nRow = 0; // row before the sort
};

// Sorts the rows of a list once by one column, with the pinned rows first. The rows move in the
// model itself (items, their data and the views' selection go with them), so a later insertion is
// not sorted in. UI thread only.
//
// Column kinds: 0, 1 and 4 text without regard to case, 2 a number (as atoi reads it), 3 a date and
// time "year-month-day hour:minute"; other columns leave every pair equal. Equal rows keep their
// order.
class CListSorter
{
public:
    CListSorter(QStandardItemModel* list, int column, ListSortPins pins);
    virtual ~CListSorter();
    CListSorter(const CListSorter&) = delete;
    CListSorter& operator=(const CListSorter&) = delete;

    // False without a list.
    bool Sort(bool ascending);

    // Negative when a goes first.
    static int CompareListRows(const CListSortItem& a, const CListSortItem& b, bool ascending, int column,
                               const ListSortPins& pins);
    static void ParseDateTime(const QString& text, int* year, int* month, int* day, int* hour, int* minute);

private:
    void CollectRows();

    QStandardItemModel* m_pList; // borrowed
    int m_nColumn;
    ListSortPins m_pins;
    std::vector<CListSortItem> m_items;
};
