#include "controls/ListSorter.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <climits>
#include <numeric>

namespace {

// Holds each row's place in the sorted order for the time of one sort.
constexpr int kSortRankRole = Qt::UserRole + 0x7F5A;

// Leading blanks, an optional sign, decimal digits; no digits give 0. Values out of range
// saturate rather than wrap.
int Atoi(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int Sign(long long v)
{
    return (v > 0) - (v < 0);
}

// 0 for a row without a user record, 1 the teacher, 2 the own row, 3 every other row.
int PinRank(const CListSortItem& row, const ListSortPins& pins)
{
    if (!row.m_userId)
        return 0;
    if (pins.teacherId && *row.m_userId == *pins.teacherId)
        return 1;
    if (pins.ownId && *row.m_userId == *pins.ownId)
        return 2;
    return 3;
}

} // namespace

CListSorter::CListSorter(QStandardItemModel* list, int column, ListSortPins pins)
    : m_pList(list), m_nColumn(column), m_pins(pins)
{
    CollectRows();
}

CListSorter::~CListSorter() = default;

void CListSorter::CollectRows()
{
    m_items.clear();
    if (!m_pList)
        return;
    const int rows = m_pList->rowCount();
    m_items.resize(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        CListSortItem& item = m_items[static_cast<size_t>(row)];
        item.m_nRow = row;
        if (QStandardItem* cell = m_pList->item(row, m_nColumn))
            item.m_strText = cell->text();
        if (QStandardItem* first = m_pList->item(row, 0)) {
            bool ok = false;
            const QVariant id = first->data(kListUserIdRole);
            const uint32_t value = id.toUInt(&ok);
            if (id.isValid() && ok)
                item.m_userId = value;
        }
    }
}

bool CListSorter::Sort(bool ascending)
{
    if (!m_pList)
        return false;
    // Rows may have changed since construction; sort what the list holds now.
    CollectRows();
    std::vector<size_t> order(m_items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return CompareListRows(m_items[x], m_items[y], ascending, m_nColumn, m_pins) < 0;
    });

    // The model moves its rows by a role; giving each row its rank there keeps items, their data
    // and the views' selection together while the rows move.
    for (size_t rank = 0; rank < order.size(); ++rank) {
        const int row = m_items[order[rank]].m_nRow;
        QStandardItem* first = m_pList->item(row, 0);
        if (!first) {
            first = new QStandardItem;
            m_pList->setItem(row, 0, first);
        }
        first->setData(static_cast<int>(rank), kSortRankRole);
    }
    const int previousRole = m_pList->sortRole();
    m_pList->setSortRole(kSortRankRole);
    m_pList->sort(0, Qt::AscendingOrder);
    m_pList->setSortRole(previousRole);
    for (int row = 0; row < m_pList->rowCount(); ++row) {
        if (QStandardItem* first = m_pList->item(row, 0))
            first->setData(QVariant(), kSortRankRole);
    }
    CollectRows();
    return true;
}

int CListSorter::CompareListRows(const CListSortItem& a, const CListSortItem& b, bool ascending, int column,
                                 const ListSortPins& pins)
{
    // Pinned rows come first in either direction. Two rows of the same pinned kind are equal, so
    // the order stays consistent and they keep their places.
    const int rankA = PinRank(a, pins);
    const int rankB = PinRank(b, pins);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    if (rankA != 3)
        return 0;

    int result = 0;
    switch (column) {
    case 0:
    case 1:
    case 4:
        result = Sign(QString::compare(a.m_strText, b.m_strText, Qt::CaseInsensitive));
        break;
    case 2:
        result = Sign(static_cast<long long>(Atoi(a.m_strText)) - Atoi(b.m_strText));
        break;
    case 3: {
        int da[5] = {};
        int db[5] = {};
        ParseDateTime(a.m_strText, &da[0], &da[1], &da[2], &da[3], &da[4]);
        ParseDateTime(b.m_strText, &db[0], &db[1], &db[2], &db[3], &db[4]);
        for (int i = 0; i < 5 && result == 0; ++i)
            result = Sign(static_cast<long long>(da[i]) - db[i]);
        break;
    }
    default:
        result = 0;
        break;
    }
    return ascending ? result : -result;
}

void CListSorter::ParseDateTime(const QString& text, int* year, int* month, int* day, int* hour, int* minute)
{
    QStringView rest(text);
    bool ended = false;
    // The text up to the next separator; once a separator is missing, the remaining parts are empty.
    auto next = [&](QChar separator) -> QStringView {
        if (ended)
            return {};
        const qsizetype end = rest.indexOf(separator);
        if (end < 0) {
            ended = true;
            return rest;
        }
        QStringView part = rest.left(end);
        rest = rest.mid(end + 1);
        return part;
    };
    *year = Atoi(next(u'-'));
    *month = Atoi(next(u'-'));
    *day = Atoi(next(u' '));
    *hour = Atoi(next(u':'));
    *minute = ended ? 0 : Atoi(rest);
}
