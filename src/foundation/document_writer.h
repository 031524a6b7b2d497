#pragma once

#include "change_notifier.h"
#include "clock.h"
#include "preference_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

// The keys one document is written under: primary first, then the backup (which may be empty).
struct DocumentKeys {
    QString primary;
    QString backup;
    friend bool operator==(const DocumentKeys &, const DocumentKeys &) = default;
};

// A document that could not be written (or, for a store, read); what() is the reason.
struct DocumentStorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The one chain of whole-document writes of a store. Writes land in the order they were queued, each
// with the text of its own snapshot. A queued write that has not started is skipped when a newer one
// for the same keys is queued behind it, so a burst of commits costs a handful of writes. Encoding runs
// on a pool thread.
//
// A write that fails stays queued with its text and is tried again after a back-off (or at once when
// another write is queued or flush() is called); until one lands, problem() says why.
class DocumentWriter : public QObject {
    Q_OBJECT
public:
    // Awaited before each write; a failure counts as a failed write (see OutboxWriter::landed).
    using BeforeWrite = std::function<QCoro::Task<void>()>;

    DocumentWriter(PreferenceStore &prefs, const Clock &clock);
    ~DocumentWriter() override;

    void setBeforeWrite(BeforeWrite beforeWrite) { m_beforeWrite = std::move(beforeWrite); }
    // With a journal, a whole write of a document and its backup is a checkpoint: it also empties the
    // journal the appends below filled.
    void setJournaled(bool journaled) { m_journaled = journaled; }

    // A whole write. It supersedes every queued, not yet started write and append for the same keys:
    // its snapshot holds their changes.
    void enqueue(DocumentKeys keys, std::function<QByteArray()> encode);
    // One change record appended to the journal of `keys.primary`. Records queued back to back for the
    // same keys land in one transaction, in order.
    void enqueueAppend(DocumentKeys keys, std::function<QByteArray()> record);
    // Whether a whole write for `keys` is queued and not started yet.
    bool hasQueuedWhole(const DocumentKeys &keys) const;
    // Bytes of records in the journal of `primaryKey` since its last checkpoint, as far as this writer
    // knows (a load tells it what it found).
    qint64 journalBytes(const QString &primaryKey) const { return m_journalBytes.value(primaryKey); }
    void setJournalBytes(const QString &primaryKey, qint64 bytes) { m_journalBytes.insert(primaryKey, bytes); }
    // Drops the queued, not yet started write for `keys`, if any. A store calls this right before it
    // changes its state (a newer write for the same keys follows), so the dropped snapshot no longer
    // shares the state's lists and the change does not have to copy them.
    void dropQueued(const DocumentKeys &keys);
    // A stored text that could not be read is copied to "<key>_unreadable_<UTC time>" before the first
    // write that would replace it.
    void keepAsideBeforeOverwrite(const QString &key, const QByteArray &text);
    bool isIdle() const { return !m_running && m_queue.isEmpty(); }
    // Completes when every write queued so far has landed. Pending writes are tried once more at once;
    // throws DocumentStorageError when one of them fails (it stays queued and is retried).
    QCoro::Task<void> flush();

    // Why the last write failed, empty when the last write landed (or none failed).
    QString problem() const { return m_problem; }

    int writesStarted() const { return m_writesStarted; }
    int writesSkipped() const { return m_writesSkipped; }
    int writesFailed() const { return m_writesFailed; }

    static QString unreadableKey(const QString &key, const DateTime &utcNow);

Q_SIGNALS:
    void idle();
    void problemChanged();

private:
    struct Job {
        DocumentKeys keys;
        std::function<QByteArray()> encode;
        std::optional<QByteArray> text; // kept after a failed attempt, so a retry does not encode again
        // An append: its records, and those of them encoded already.
        bool append = false;
        QList<std::function<QByteArray()>> records;
        QList<QByteArray> encoded;
    };

    void start();
    QCoro::Task<void> drain();
    QCoro::Task<void> writeText(QString key, QByteArray text);
    QCoro::Task<void> writeJob(Job &job);
    void setProblem(const QString &problem);

    PreferenceStore &m_prefs;
    const Clock &m_clock;
    BeforeWrite m_beforeWrite;
    bool m_journaled = false;
    QHash<QString, qint64> m_journalBytes;
    QList<Job> m_queue;
    QHash<QString, QByteArray> m_keepAside;
    bool m_running = false;
    // Cleared when the writer goes, so a write still awaiting storage touches nothing of it afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ChangeNotifier m_change{this};
    QTimer m_retry;
    int m_backoffMs = 0;
    QString m_problem;
    int m_writesStarted = 0;
    int m_writesSkipped = 0;
    int m_writesFailed = 0;
};
