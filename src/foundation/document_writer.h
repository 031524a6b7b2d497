#pragma once

#include "change_notifier.h"
#include "clock.h"
#include "preference_store.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

// The keys one document is written under: primary first, then the backup (which may be empty).
struct DocumentKeys {
    QString primary;
    QString backup;
    friend bool operator==(const DocumentKeys &, const DocumentKeys &) = default;
};

// The one chain of whole-document writes of a store. Writes land in the order they were queued, each
// with the text of its own snapshot. A queued write that has not started is skipped when a newer one
// for the same keys is queued behind it, so a burst of commits costs a handful of writes. Encoding runs
// on a pool thread; failures are dropped and the next write carries the full document again.
class DocumentWriter : public QObject {
    Q_OBJECT
public:
    DocumentWriter(PreferenceStore &prefs, const Clock &clock);

    void enqueue(DocumentKeys keys, std::function<QByteArray()> encode);
    // Drops the queued, not yet started write for `keys`, if any. A store calls this right before it
    // changes its state (a newer write for the same keys follows), so the dropped snapshot no longer
    // shares the state's lists and the change does not have to copy them.
    void dropQueued(const DocumentKeys &keys);
    // A stored text that could not be read is copied to "<key>_unreadable_<UTC time>" before the first
    // write that would replace it.
    void keepAsideBeforeOverwrite(const QString &key, const QByteArray &text);
    bool isIdle() const { return !m_running && m_queue.isEmpty(); }
    // Completes when every write queued so far has finished.
    QCoro::Task<void> flush();

    int writesStarted() const { return m_writesStarted; }
    int writesSkipped() const { return m_writesSkipped; }

    static QString unreadableKey(const QString &key, const DateTime &utcNow);

Q_SIGNALS:
    void idle();

private:
    struct Job {
        DocumentKeys keys;
        std::function<QByteArray()> encode;
    };

    QCoro::Task<void> drain();
    QCoro::Task<void> writeText(QString key, QByteArray text);

    PreferenceStore &m_prefs;
    const Clock &m_clock;
    QList<Job> m_queue;
    QHash<QString, QByteArray> m_keepAside;
    bool m_running = false;
    ChangeNotifier m_idleChange{this};
    int m_writesStarted = 0;
    int m_writesSkipped = 0;
};
