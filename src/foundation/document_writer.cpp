#include "document_writer.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

DocumentWriter::DocumentWriter(PreferenceStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{
}

QString DocumentWriter::unreadableKey(const QString &key, const DateTime &utcNow)
{
    return key + QStringLiteral("_unreadable_") + utcNow.toIsoString();
}

void DocumentWriter::enqueue(DocumentKeys keys, std::function<QByteArray()> encode)
{
    // A queued write that has not started is superseded by this one: dropped now, not at its turn, so
    // that a burst of commits never holds more than one waiting snapshot.
    dropQueued(keys);
    m_queue.append(Job{std::move(keys), std::move(encode)});
    if (!m_running)
        drain();
}

void DocumentWriter::dropQueued(const DocumentKeys &keys)
{
    m_writesSkipped += int(m_queue.removeIf([&](const Job &job) { return job.keys == keys; }));
}

void DocumentWriter::keepAsideBeforeOverwrite(const QString &key, const QByteArray &text)
{
    m_keepAside.insert(key, text);
}

QCoro::Task<void> DocumentWriter::flush()
{
    while (!isIdle())
        co_await m_idleChange.wait();
}

QCoro::Task<void> DocumentWriter::writeText(QString key, QByteArray text)
{
    const auto aside = m_keepAside.constFind(key);
    if (aside != m_keepAside.cend()) {
        const QByteArray unreadable = *aside;
        const QString asideKey = unreadableKey(key, m_clock.nowUtc());
        // If this fails the write below does not happen either: the unreadable text stays in place.
        co_await m_prefs.setUtf8(asideKey, unreadable);
        m_keepAside.remove(key);
    }
    co_await m_prefs.setUtf8(key, text);
}

QCoro::Task<void> DocumentWriter::drain()
{
    m_running = true;
    while (!m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        ++m_writesStarted;
        try {
            QFuture<QByteArray> encoding = QtConcurrent::run(job.encode);
            const QByteArray text = co_await encoding;
            // Release the snapshot before the (slow) writes, so that changes made meanwhile need not
            // copy the lists it shares with the current state.
            job.encode = nullptr;
            co_await writeText(job.keys.primary, text);
            if (!job.keys.backup.isEmpty())
                co_await writeText(job.keys.backup, text);
        } catch (...) {
            // Dropped: the next committed change writes the whole document again.
        }
    }
    m_running = false;
    m_idleChange.notify();
    Q_EMIT idle();
}
