#pragma once

#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

// A list value for states that hold hundreds of thousands of records. Copies share fixed-size chunks, and a
// change copies only the chunk it touches, so putting one entry in front of a 100,000-entry ledger whose
// previous state is still being written costs a few hundred element copies, not 100,000.
//
// It reads like a const QList (size, at, iteration, ==) and changes through prepend/append/insert/
// replace/removeAt/removeIf. Chunks are only ever changed while this list is their single owner, so copies
// may be read on other threads.
template <class T>
class ChunkedList {
    using Chunk = std::vector<T>;
    using ChunkPtr = std::shared_ptr<Chunk>;

public:
    static constexpr qsizetype kMaxChunk = 512;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const T &operator*() const { return (*m_chunks)[m_chunk]->at(m_index); }
        const T *operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (++m_index >= qsizetype((*m_chunks)[m_chunk]->size())) {
                m_index = 0;
                ++m_chunk;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Also from end(): lists can be walked from the back without locating every element.
        const_iterator &operator--()
        {
            if (m_index == 0) {
                --m_chunk;
                m_index = qsizetype((*m_chunks)[m_chunk]->size()) - 1;
            } else {
                --m_index;
            }
            return *this;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_chunk == b.m_chunk && a.m_index == b.m_index;
        }

    private:
        friend class ChunkedList;
        const_iterator(const std::vector<ChunkPtr> *chunks, size_t chunk, qsizetype index)
            : m_chunks(chunks)
            , m_chunk(chunk)
            , m_index(index)
        {
        }
        const std::vector<ChunkPtr> *m_chunks = nullptr;
        size_t m_chunk = 0;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = T;

    ChunkedList() = default;
    ChunkedList(std::initializer_list<T> items)
    {
        for (const T &item : items)
            append(item);
    }
    explicit ChunkedList(const QList<T> &items)
    {
        for (const T &item : items)
            append(item);
    }

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    const T &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_size);
        const auto [chunk, offset] = locate(i);
        return m_chunks[chunk]->at(size_t(offset));
    }
    const T &operator[](qsizetype i) const { return at(i); }
    const T &first() const { return at(0); }
    const T &last() const { return at(m_size - 1); }
    const T &front() const { return first(); }

    // Changes when the list is replaced by another one; the same for copies that share their first chunk.
    const void *identity() const { return m_chunks.empty() ? nullptr : m_chunks.front().get(); }

    const_iterator begin() const { return const_iterator(&m_chunks, 0, 0); }
    const_iterator end() const { return const_iterator(&m_chunks, m_chunks.size(), 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void reserve(qsizetype) {}
    void clear()
    {
        m_chunks.clear();
        m_starts.clear();
        m_size = 0;
    }

    void prepend(const T &value) { insert(0, value); }
    void append(const T &value)
    {
        // Fast path for building a list front to back (decoding a document): no reindexing.
        if (!m_chunks.empty() && qsizetype(m_chunks.back()->size()) < kMaxChunk) {
            writable(m_chunks.size() - 1).push_back(value);
            ++m_size;
            return;
        }
        insert(m_size, value);
    }
    void push_front(const T &value) { prepend(value); }
    void push_back(const T &value) { append(value); }

    void insert(qsizetype i, const T &value)
    {
        Q_ASSERT(i >= 0 && i <= m_size);
        if (m_chunks.empty()) {
            m_chunks.push_back(std::make_shared<Chunk>(Chunk{value}));
        } else {
            // Insert at the end of the previous chunk rather than at 0 of the next, so appends fill up.
            auto [chunk, offset] = i == m_size ? std::pair<size_t, qsizetype>{m_chunks.size() - 1, 0} : locate(i);
            if (i == m_size)
                offset = qsizetype(m_chunks[chunk]->size());
            Chunk &c = writable(chunk);
            if (qsizetype(c.size()) >= kMaxChunk) {
                // Full: a new chunk in front or behind, else split in halves.
                if (offset == 0) {
                    m_chunks.insert(m_chunks.begin() + qptrdiff(chunk), std::make_shared<Chunk>(Chunk{value}));
                } else if (offset == qsizetype(c.size())) {
                    m_chunks.insert(m_chunks.begin() + qptrdiff(chunk) + 1, std::make_shared<Chunk>(Chunk{value}));
                } else {
                    auto tail = std::make_shared<Chunk>(c.begin() + qptrdiff(c.size() / 2), c.end());
                    c.erase(c.begin() + qptrdiff(c.size() / 2), c.end());
                    m_chunks.insert(m_chunks.begin() + qptrdiff(chunk) + 1, tail);
                    reindex();
                    insert(i, value);
                    return;
                }
            } else {
                c.insert(c.begin() + offset, value);
            }
        }
        ++m_size;
        reindex();
    }

    void replace(qsizetype i, const T &value)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        const auto [chunk, offset] = locate(i);
        writable(chunk)[size_t(offset)] = value;
    }

    // Writable access to one element; copies its chunk first when the chunk is shared.
    T &operator[](qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        const auto [chunk, offset] = locate(i);
        return writable(chunk)[size_t(offset)];
    }

    void removeAt(qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        const auto [chunk, offset] = locate(i);
        Chunk &c = writable(chunk);
        c.erase(c.begin() + offset);
        if (c.empty())
            m_chunks.erase(m_chunks.begin() + qptrdiff(chunk));
        --m_size;
        reindex();
    }
    void removeFirst() { removeAt(0); }

    // Removes every element for which `pred` is true; chunks without such elements stay shared.
    template <class Pred>
    qsizetype removeIf(Pred pred)
    {
        qsizetype removed = 0;
        for (size_t k = 0; k < m_chunks.size();) {
            const Chunk &shared = *m_chunks[k];
            if (std::none_of(shared.begin(), shared.end(), pred)) {
                ++k;
                continue;
            }
            Chunk &c = writable(k);
            const auto newEnd = std::remove_if(c.begin(), c.end(), pred);
            removed += qsizetype(c.end() - newEnd);
            c.erase(newEnd, c.end());
            if (c.empty())
                m_chunks.erase(m_chunks.begin() + qptrdiff(k));
            else
                ++k;
        }
        m_size -= removed;
        reindex();
        return removed;
    }

    // Index of the first element for which `pred` is true, or -1.
    template <class Pred>
    qsizetype indexOf(Pred pred) const
    {
        qsizetype index = 0;
        for (const ChunkPtr &chunk : m_chunks) {
            for (const T &item : *chunk) {
                if (pred(item))
                    return index;
                ++index;
            }
        }
        return -1;
    }

    QList<T> toList() const
    {
        QList<T> out;
        out.reserve(m_size);
        for (const ChunkPtr &chunk : m_chunks)
            for (const T &item : *chunk)
                out.append(item);
        return out;
    }

    friend bool operator==(const ChunkedList &a, const ChunkedList &b)
    {
        return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    // Chunk index and offset of element i.
    std::pair<size_t, qsizetype> locate(qsizetype i) const
    {
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
        const size_t chunk = size_t(it - m_starts.begin()) - 1;
        return {chunk, i - m_starts[chunk]};
    }

    Chunk &writable(size_t chunk)
    {
        ChunkPtr &ptr = m_chunks[chunk];
        if (ptr.use_count() > 1)
            ptr = std::make_shared<Chunk>(*ptr);
        return *ptr;
    }

    void reindex()
    {
        m_starts.resize(m_chunks.size());
        qsizetype start = 0;
        for (size_t k = 0; k < m_chunks.size(); ++k) {
            m_starts[k] = start;
            start += qsizetype(m_chunks[k]->size());
        }
    }

    std::vector<ChunkPtr> m_chunks;
    std::vector<qsizetype> m_starts; // index of each chunk's first element
    qsizetype m_size = 0;
};
