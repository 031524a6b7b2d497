#include "document_writer.h"

#include <QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kFirstBackoffMs = 250;
constexpr int kLongestBackoffMs = 30'000;

} // namespace

DocumentWriter::DocumentWriter(PreferenceStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DocumentWriter::start);
}

DocumentWriter::~DocumentWriter()
{
    *m_alive = false;
    for (const Job &job : std::as_const(m_queue))
        qWarning("Document %s not written: %s", qUtf8Printable(job.keys.primary),
                 m_problem.isEmpty() ? "still queued" : qUtf8Printable(m_problem));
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
    m_queue.append(Job{std::move(keys), std::move(encode), std::nullopt, false, {}, {}});
    start();
}

void DocumentWriter::enqueueAppend(DocumentKeys keys, std::function<QByteArray()> record)
{
    if (!m_queue.isEmpty() && m_queue.last().append && m_queue.last().keys == keys) {
        m_queue.last().records.append(std::move(record));
    } else {
        Job job{std::move(keys), nullptr, std::nullopt, true, {}, {}};
        job.records.append(std::move(record));
        m_queue.append(std::move(job));
    }
    start();
}

bool DocumentWriter::hasQueuedWhole(const DocumentKeys &keys) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [&](const Job &job) { return !job.append && job.keys == keys; });
}

void DocumentWriter::dropQueued(const DocumentKeys &keys)
{
    m_writesSkipped += int(m_queue.removeIf([&](const Job &job) { return job.keys == keys; }));
}

void DocumentWriter::keepAsideBeforeOverwrite(const QString &key, const QByteArray &text)
{
    m_keepAside.insert(key, text);
}

void DocumentWriter::start()
{
    // A new write, a flush or the end of the back-off: pending writes are tried now.
    m_retry.stop();
    if (!m_running && !m_queue.isEmpty())
        drain();
}

QCoro::Task<void> DocumentWriter::flush()
{
    if (isIdle())
        co_return;
    const int failedBefore = m_writesFailed;
    start();
    while (!isIdle()) {
        if (m_writesFailed > failedBefore)
            throw DocumentStorageError(m_problem.toStdString());
        co_await m_change.wait();
    }
}

void DocumentWriter::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

QCoro::Task<void> DocumentWriter::writeText(QString key, QByteArray text)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto aside = m_keepAside.constFind(key);
    if (aside != m_keepAside.cend()) {
        const QByteArray unreadable = *aside;
        const QString asideKey = unreadableKey(key, m_clock.nowUtc());
        // If this fails the write below does not happen either: the unreadable text stays in place.
        co_await m_prefs.setUtf8(asideKey, unreadable);
        if (!*alive)
            co_return;
        m_keepAside.remove(key);
    }
    co_await m_prefs.setUtf8(key, text);
}

QCoro::Task<void> DocumentWriter::writeJob(Job &job)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (job.append) {
        if (job.encoded.size() < job.records.size()) {
            const QList<std::function<QByteArray()>> pending = job.records.mid(job.encoded.size());
            const auto encodeAll = [pending] {
                QList<QByteArray> texts;
                texts.reserve(pending.size());
                for (const std::function<QByteArray()> &record : pending)
                    texts.append(record());
                return texts;
            };
            QFuture<QList<QByteArray>> encoding = QtConcurrent::run(encodeAll);
            job.encoded += co_await encoding;
        }
        if (*alive && m_beforeWrite)
            co_await m_beforeWrite();
        if (!*alive)
            co_return;
        co_await m_prefs.appendJournal(job.keys.primary, job.encoded);
        if (!*alive)
            co_return;
        qint64 bytes = 0;
        for (const QByteArray &text : std::as_const(job.encoded))
            bytes += text.size();
        m_journalBytes[job.keys.primary] += bytes;
        co_return;
    }
    if (!job.text) {
        QFuture<QByteArray> encoding = QtConcurrent::run(job.encode);
        job.text = co_await encoding;
        // Release the snapshot before the (slow) writes, so that changes made meanwhile need
        // not copy the lists it shares with the current state.
        job.encode = nullptr;
    }
    if (*alive && m_beforeWrite)
        co_await m_beforeWrite();
    if (!*alive)
        co_return;
    if (m_journaled && !job.keys.backup.isEmpty()) {
        // Both texts and the end of the journal in one transaction; an unreadable text is kept aside in
        // the same one, right before it is replaced.
        QList<std::pair<QString, QByteArray>> texts;
        QStringList keptAside;
        for (const QString &key : {job.keys.primary, job.keys.backup}) {
            const auto aside = m_keepAside.constFind(key);
            if (aside != m_keepAside.cend()) {
                texts.append({unreadableKey(key, m_clock.nowUtc()), *aside});
                keptAside.append(key);
            }
        }
        texts.append({job.keys.primary, *job.text});
        texts.append({job.keys.backup, *job.text});
        co_await m_prefs.writeCheckpoint(job.keys.primary, texts);
        if (!*alive)
            co_return;
        for (const QString &key : std::as_const(keptAside))
            m_keepAside.remove(key);
        m_journalBytes.remove(job.keys.primary);
        co_return;
    }
    co_await writeText(job.keys.primary, *job.text);
    if (*alive && !job.keys.backup.isEmpty())
        co_await writeText(job.keys.backup, *job.text);
}

QCoro::Task<void> DocumentWriter::drain()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    while (!m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        ++m_writesStarted;
        QString failure;
        try {
            co_await writeJob(job);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (!*alive)
            co_return;
        if (failure.isEmpty()) {
            m_backoffMs = 0;
            setProblem(QString());
            continue;
        }
        ++m_writesFailed;
        // Kept for the next attempt unless a newer state for the same keys is already queued. Records of
        // a failed append go first again, ahead of those queued behind them.
        const bool superseded = std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const Job &queued) {
            return !queued.append && queued.keys == job.keys;
        });
        if (!superseded && job.append && !m_queue.isEmpty() && m_queue.first().append &&
            m_queue.first().keys == job.keys) {
            Job &next = m_queue.first();
            // Encoded texts stay only while they are the records' whole prefix.
            const bool whole = job.encoded.size() == job.records.size();
            next.encoded = whole ? job.encoded + next.encoded : QList<QByteArray>{};
            next.records = job.records + next.records;
        } else if (!superseded) {
            m_queue.prepend(std::move(job));
        }
        m_backoffMs = std::min(m_backoffMs ? m_backoffMs * 2 : kFirstBackoffMs, kLongestBackoffMs);
        qWarning("Document write failed, trying again in %d ms: %s", m_backoffMs, qUtf8Printable(failure));
        m_running = false;
        m_retry.start(m_backoffMs);
        setProblem(failure.isEmpty() ? QStringLiteral("unknown error") : failure);
        m_change.notify();
        co_return;
    }
    m_running = false;
    m_change.notify();
    Q_EMIT idle();
}
