#pragma once

#include "chunked_list.h"

#include <QList>
#include <QMultiHash>
#include <QString>
#include <QVarLengthArray>
#include <algorithm>

// Where the records with a given id sit in one of the ledger's lists, so that replacing a record by id
// costs a hash lookup instead of a scan of 100,000 entries.
//
// The lists grow at the front, so positions are kept counted from the back: prepending leaves every
// known position valid. The index remembers which list buffer and size it describes and rebuilds itself
// when it is handed another list; every change of the list goes through it (or drops it), so it never
// describes a list it has not seen change. An owner drops it whenever the list is replaced from outside
// (a load). A position is checked against the record's id before it is used.
template <class T>
class RecordIndex {
public:
    using Positions = QVarLengthArray<qsizetype, 2>;

    // Front-based positions of the records with `id`, in no particular order.
    Positions find(const ChunkedList<T> &list, const QString &id)
    {
        bind(list);
        Positions found = lookup(list, id);
        if (!found.isEmpty() || !m_stale)
            return found;
        // A position did not hold its id: the index was out of step; rebuild and ask again.
        rebuild(list);
        return lookup(list, id);
    }

    // The first record with `id` in list order, or null.
    const T *first(const ChunkedList<T> &list, const QString &id)
    {
        const Positions found = find(list, id);
        if (found.isEmpty())
            return nullptr;
        return &list.at(*std::min_element(found.cbegin(), found.cend()));
    }

    void prepend(ChunkedList<T> &list, T record)
    {
        const bool bound = isBoundTo(list);
        list.prepend(std::move(record));
        if (bound) {
            m_fromBack.insert(list.first().id, m_size);
            remember(list);
        } else {
            drop();
        }
    }

    // Replaces every record with the record's id, each in its place. False when there was none.
    bool replaceAll(ChunkedList<T> &list, const T &record)
    {
        const Positions found = find(list, record.id);
        if (found.isEmpty())
            return false;
        for (const qsizetype i : found)
            list.replace(i, record);
        remember(list); // the ids did not move; the buffer may have been copied
        return true;
    }

    // Removes the records that match; the index is rebuilt at the next lookup when any went.
    template <class Pred>
    qsizetype removeIf(ChunkedList<T> &list, Pred pred)
    {
        // Look before touching: removeIf on a shared list copies it even when nothing matches.
        if (std::none_of(list.cbegin(), list.cend(), pred))
            return 0;
        const qsizetype removed = list.removeIf(pred);
        drop();
        return removed;
    }

    void drop()
    {
        m_valid = false;
        m_fromBack.clear();
    }

private:
    bool isBoundTo(const ChunkedList<T> &list) const
    {
        return m_valid && m_data == list.identity() && m_size == list.size();
    }

    void bind(const ChunkedList<T> &list)
    {
        if (!isBoundTo(list))
            rebuild(list);
    }

    void rebuild(const ChunkedList<T> &list)
    {
        m_fromBack.clear();
        m_fromBack.reserve(list.size());
        const qsizetype size = list.size();
        for (qsizetype i = 0; i < size; ++i)
            m_fromBack.insert(list.at(i).id, size - 1 - i);
        remember(list);
        m_stale = false;
    }

    void remember(const ChunkedList<T> &list)
    {
        m_valid = true;
        m_data = list.identity();
        m_size = list.size();
    }

    Positions lookup(const ChunkedList<T> &list, const QString &id)
    {
        Positions found;
        m_stale = false;
        for (auto it = m_fromBack.constFind(id); it != m_fromBack.cend() && it.key() == id; ++it) {
            const qsizetype i = m_size - 1 - it.value();
            if (i < 0 || i >= list.size() || list.at(i).id != id) {
                m_stale = true;
                return {};
            }
            found.append(i);
        }
        return found;
    }

    QMultiHash<QString, qsizetype> m_fromBack;
    const void *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_valid = false;
    bool m_stale = false;
};
