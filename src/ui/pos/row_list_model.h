#pragma once

#include <QAbstractListModel>
#include <QList>

// A list model over a list of row values. Replacing the rows emits the smallest change the usual edits
// need (rows changed in place, one row appended, one row removed) and a reset for anything else, so a
// view keeps its scroll position and its delegates when a bill line's quantity moves.
//
// `Row` has `key()`, naming the record it shows, and `==`.
template <class Row>
class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row> &rows() const { return m_rows; }
    const Row &rowAt(int row) const { return m_rows.at(row); }

protected:
    void replaceRows(QList<Row> next)
    {
        const qsizetype oldSize = m_rows.size();
        const qsizetype newSize = next.size();
        if (oldSize == newSize && sameKeys(next, 0, 0, oldSize)) {
            const auto [first, last] = changedRange(next, 0, oldSize);
            m_rows = std::move(next);
            announce(first, last);
            return;
        }
        if (newSize == oldSize + 1 && sameKeys(next, 0, 0, oldSize)) {
            const auto [first, last] = changedRange(next, 0, oldSize);
            beginInsertRows(QModelIndex(), int(oldSize), int(oldSize));
            m_rows = std::move(next);
            endInsertRows();
            announce(first, last);
            return;
        }
        if (newSize + 1 == oldSize) {
            qsizetype gone = 0;
            while (gone < newSize && m_rows.at(gone).key() == next.at(gone).key())
                ++gone;
            if (sameKeys(next, gone + 1, gone, newSize - gone)) {
                const auto [first, last] = changedRange(next, 0, gone);
                beginRemoveRows(QModelIndex(), int(gone), int(gone));
                m_rows.removeAt(gone);
                endRemoveRows();
                m_rows = std::move(next);
                announce(first, last);
                // The rows after the removed one show a new position.
                announce(gone, newSize - 1);
                return;
            }
        }
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    }

private:
    // Keys of the current rows from `from` equal those of `next` from `nextFrom`, for `count` rows.
    bool sameKeys(const QList<Row> &next, qsizetype from, qsizetype nextFrom, qsizetype count) const
    {
        for (qsizetype i = 0; i < count; ++i)
            if (!(m_rows.at(from + i).key() == next.at(nextFrom + i).key()))
                return false;
        return true;
    }
    // First and last of the rows below `end` whose value differs; -1 when none does.
    std::pair<qsizetype, qsizetype> changedRange(const QList<Row> &next, qsizetype begin, qsizetype end) const
    {
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = begin; i < end; ++i) {
            if (!(m_rows.at(i) == next.at(i))) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        return {first, last};
    }
    void announce(qsizetype first, qsizetype last)
    {
        if (first >= 0 && last >= first)
            Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }

    QList<Row> m_rows;
};
