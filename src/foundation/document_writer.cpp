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
    m_queue.append(Job{std::move(keys), std::move(encode), std::nullopt});
    start();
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

QCoro::Task<void> DocumentWriter::drain()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    while (!m_queue.isEmpty()) {
        Job job = m_queue.takeFirst();
        ++m_writesStarted;
        QString failure;
        try {
            if (!job.text) {
                QFuture<QByteArray> encoding = QtConcurrent::run(job.encode);
                job.text = co_await encoding;
                // Release the snapshot before the (slow) writes, so that changes made meanwhile need
                // not copy the lists it shares with the current state.
                job.encode = nullptr;
            }
            if (*alive && m_beforeWrite)
                co_await m_beforeWrite();
            if (*alive)
                co_await writeText(job.keys.primary, *job.text);
            if (*alive && !job.keys.backup.isEmpty())
                co_await writeText(job.keys.backup, *job.text);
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
        // Kept for the next attempt unless a newer state for the same keys is already queued.
        const bool superseded =
            std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const Job &queued) { return queued.keys == job.keys; });
        if (!superseded)
            m_queue.prepend(std::move(job));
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
