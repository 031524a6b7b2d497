#pragma once

#include "clock.h"
#include "document_writer.h"
#include "json.h"
#include "logging.h"
#include "mutation.h"
#include "preference_store.h"
#include "tenant_keys.h"

#include <QCoroFuture>
#include <QList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <boost/json/monotonic_resource.hpp>
#include <functional>
#include <memory>

// What a document store needs from the rest of the application.
struct DocumentStoreServices {
    PreferenceStore &prefs;
    const TenantContext &tenant;
    const Clock &clock;
    OutboxWriter *outbox = nullptr; // no outbox: mutations are dropped
};

// Where a store's load stands, so that a screen can tell "the books could not be read" from "no books
// yet".
enum class DocumentLoadStatus {
    Unloaded, // nothing asked for yet
    Loading,
    Loaded,
    Failed, // the storage could not be read; tried again in the background
};

// A store that keeps its whole state in memory as one immutable value and stores it as one JSON
// document per business, under a primary and a backup key.
//
// - hydrate() loads the current business's document (falling back to the backup, taking over the older
//   unscoped keys on the origin business) into the state.
// - commit() makes a new state current, queues the write of the whole document and hands the mutations
//   to the outbox. Changes committed before the load has finished are applied again on top of the loaded
//   document, never instead of it.
// - A stored text that cannot be read is kept aside under another key before anything replaces it.
// - A storage read that fails is not an empty document: the store stays unloaded (changes made meanwhile
//   are kept as early changes), tries again after a back-off and on the next commit or flush, and writes
//   neither key until a read has succeeded.
// - Each document write waits until the outbox holds the mutations of the changes it contains, and a
//   load applies again the queued mutations that the stored books lack (a crash between the two).
//
// State must be a value type with a public `bool hydrated`.
template <class State>
class DocumentStore {
public:
    using Change = std::function<State(State)>;

    struct Definition {
        QString baseKey;       // e.g. "rukkabooks_ledger_v1"
        QString backupBaseKey; // e.g. "rukkabooks_ledger_v1_backup"
        State emptyState;      // hydrated false
        // Reads a document object; throws on any failure. Runs on a pool thread.
        std::function<State(const json::object &)> decode;
        // Compact JSON text of a state. Runs on a pool thread.
        std::function<QByteArray(const State &)> encode;
        // Applies again, on a loaded state, the queued mutations of its tenant that it lacks (oldest
        // first; mutations of other stores are among them). True when it changed the state. A record it
        // had to make up for (a queue that a crash left incomplete) goes into `restored`, to be queued.
        std::function<bool(State &, const QList<Mutation> &, QList<Mutation> &restored)> replayQueued = {};
        // Gives a function that applies journal records (a commit's own record of what it changed) to a
        // state, one after the other in order, and throws for one it cannot read. With it, on a
        // preference store that keeps journals, a commit appends its record and the whole document is
        // written only at a checkpoint. Runs on a pool thread.
        std::function<std::function<void(State &, const json::value &)>()> journalReplayer = {};
        struct JournalLimits {
            qsizetype records = 2000;       // a checkpoint once the journal holds this many
            qint64 bytes = 2 * 1024 * 1024; // or this many bytes
            int idleMs = 10 * 60 * 1000;    // or once no change came for this long
        } journalLimits = {};
        // Reads a document straight from its text (throws on any failure); when given, used instead of
        // parsing a JSON value for `decode`, and must read and refuse as that does. Runs on a pool thread.
        std::function<State(const QByteArray &)> decodeText = {};
    };

    DocumentStore(Definition definition, DocumentStoreServices services, std::function<void()> onStateChanged,
                  std::function<void()> onLoadStatusChanged = {})
        : m_def(std::move(definition))
        , m_services(services)
        , m_writer(services.prefs, services.clock)
        , m_onStateChanged(std::move(onStateChanged))
        , m_onLoadStatusChanged(std::move(onLoadStatusChanged))
        , m_state(m_def.emptyState)
        , m_pending(std::make_shared<PendingChanges>())
    {
        m_state.hydrated = false;
        if (OutboxWriter *outbox = m_services.outbox)
            m_writer.setBeforeWrite([outbox] { return outbox->landed(); });
        m_writer.setJournaled(m_journaled);
        m_loadRetry.setSingleShot(true);
        QObject::connect(&m_loadRetry, &QTimer::timeout, &m_writer, [this] { retryLoad(); });
        m_idleCheckpoint.setSingleShot(true);
        m_idleCheckpoint.setInterval(m_def.journalLimits.idleMs);
        QObject::connect(&m_idleCheckpoint, &QTimer::timeout, &m_writer, [this] { startCheckpoint(); });
    }
    ~DocumentStore() { *m_alive = false; }
    DocumentStore(const DocumentStore &) = delete;
    DocumentStore &operator=(const DocumentStore &) = delete;

    const State &state() const { return m_state; }
    bool hydrated() const { return m_state.hydrated; }
    DocumentLoadStatus loadStatus() const { return m_loadStatus; }
    // Why the last load failed; empty unless the status is Failed.
    QString loadError() const { return m_loadError; }
    quint64 generation() const { return m_generation; }
    DocumentWriter &writer() { return m_writer; }
    const DocumentWriter &writer() const { return m_writer; }

    QString storageKey() const { return tenantScopedKey(m_def.baseKey, m_services.tenant.currentTenantId()); }
    QString backupStorageKey() const
    {
        return tenantScopedKey(m_def.backupBaseKey, m_services.tenant.currentTenantId());
    }

    // Whether commits append records to a journal instead of writing the whole document.
    bool journaled() const { return m_journaled; }
    // Records appended since the document was last written whole.
    qsizetype journalRecords() const { return m_journalRecords; }
    // A checkpoint once the journal would hold this many records (tests make it small).
    void setJournalRecordLimit(qsizetype records) { m_def.journalLimits.records = records; }

    // Makes `change(state)` the current state, queues its write and hands `mutations` to the outbox
    // (unless they came from the server). `record` gives the change's journal record (see journalReplayer);
    // without one the whole document is written. Returns at once.
    void commit(Change change, const QList<Mutation> &mutations = {}, bool fromRemote = false,
                std::function<QByteArray()> record = {})
    {
        // Handed over first: the document write that holds this change waits until these are stored.
        if (!fromRemote && m_services.outbox && !mutations.isEmpty())
            m_services.outbox->enqueueAll(mutations);
        if (!m_state.hydrated) {
            // Not loaded yet: show the change now, apply it again on top of the loaded document later.
            rememberWhere(*m_pending);
            m_pending->changes.append(change);
            m_state = change(std::move(m_state));
            m_state.hydrated = false;
            if (m_loadStatus == DocumentLoadStatus::Failed && std::exchange(m_retryOnCommit, false))
                retryLoad();
        } else {
            ++m_generation;
            // The books in memory are the ones loaded for these keys: they go back there even if the
            // session has moved on and the owner has not reloaded yet.
            const DocumentKeys keys = m_loadedKeys.value_or(currentKeys());
            // A whole write still queued takes this change too rather than a record behind it.
            const bool append = m_journaled && record && !m_writer.hasQueuedWhole(keys) && !journalFull(keys);
            // The queued write of the previous state is superseded by the one below; dropping it first
            // lets the change modify the lists in place instead of copying them.
            if (!append)
                m_writer.dropQueued(keys);
            m_state = change(std::move(m_state));
            m_state.hydrated = true;
            if (append) {
                m_writer.enqueueAppend(keys, std::move(record));
                ++m_journalRecords;
                m_idleCheckpoint.start();
            } else {
                enqueuePersist(m_state, keys);
            }
        }
        notify();
    }

    // Writes the whole document now if the journal holds anything (before a backup, at exit), and waits
    // for it like flush().
    QCoro::Task<void> checkpoint()
    {
        startCheckpoint();
        co_await flush();
    }

    // One attempt to load the current business's document. When the storage cannot be read the store
    // stays unloaded and tries again by itself.
    QCoro::Task<void> hydrate()
    {
        const std::shared_ptr<bool> alive = m_alive;
        const quint64 generation = m_generation;
        const std::shared_ptr<PendingChanges> pending = m_pending;
        const DocumentKeys keys = currentKeys();
        const QString tenantId = m_services.tenant.currentTenantId();
        const bool legacyAllowed = m_services.tenant.legacyKeysAllowed();
        PreferenceStore &prefs = m_services.prefs;
        OutboxBacklog *backlog = m_def.replayQueued && m_services.outbox ? m_services.outbox->backlog() : nullptr;
        rememberWhere(*pending);
        adoptOrphans(keys);
        ++m_loadsRunning;
        m_loadRetry.stop();
        setLoadStatus(DocumentLoadStatus::Loading, QString());

        PreferenceStore::StoredDocument stored;
        QList<Mutation> queued;
        QString readError;
        try {
            stored = co_await readStored(prefs, keys, m_def.baseKey, m_def.backupBaseKey, legacyAllowed);
            // Read after the documents: every change they hold has its rows in the outbox by then.
            if (backlog)
                queued = co_await backlog->queuedFor(tenantId);
        } catch (const std::exception &e) {
            readError = QString::fromUtf8(e.what());
        } catch (...) {
            readError = QStringLiteral("unknown error");
        }
        if (!*alive)
            co_return;
        if (!readError.isEmpty()) {
            // Not an empty document: nothing is written, early changes stay pending, and the load is
            // tried again.
            --m_loadsRunning;
            if (isCurrent(generation, pending))
                loadFailed(readError);
            else
                settleStatusAfterStaleLoad();
            m_loadChange.notify();
            co_return;
        }

        const std::optional<QByteArray> &primary = stored.primary;
        const std::optional<QByteArray> &backup = stored.backup;
        const bool hasPrimary = primary && !primary->isEmpty();
        const bool hasBackup = backup && !backup->isEmpty();
        // Named before awaiting: g++ 12 destroys the captures of a lambda temporary inside co_await twice.
        const auto decodeBoth = [def = m_def, stored]() { return decodeWithJournal(def, stored); };
        QFuture<Decoded> decoding = QtConcurrent::run(decodeBoth);
        const Decoded decoded = co_await decoding;
        if (!*alive)
            co_return;
        --m_loadsRunning;
        m_loadChange.notify();

        if (!decoded.journalError.isEmpty()) {
            // A journal record that cannot be read is refused, never skipped: the books stay unloaded and
            // nothing is written over them.
            if (isCurrent(generation, pending))
                loadFailed(decoded.journalError);
            else
                settleStatusAfterStaleLoad();
            co_return;
        }
        const bool current = isCurrent(generation, pending);
        if (!current)
            settleStatusAfterStaleLoad();
        if (!current && pending->changes.isEmpty())
            co_return; // a newer change or load owns the state

        if (decoded.primaryUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.primary, *primary);
        if (decoded.backupUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.backup, *backup);

        State base = decoded.state ? *decoded.state : m_def.emptyState;
        // Changes a crash left in the outbox only; they are stored, not queued again.
        QList<Mutation> restored;
        const bool replayed = !queued.isEmpty() && m_def.replayQueued(base, queued, restored);
        if (!restored.isEmpty() && m_services.outbox)
            m_services.outbox->enqueueAll(restored);
        const State merged = replay(*pending, std::move(base));
        const bool nothingStored = !hasPrimary && !hasBackup;
        const bool hadPending = !pending->changes.isEmpty();
        pending->changes.clear();
        if (current) {
            finishLoad(merged, pending, keys);
            m_journalRecords = stored.journal.size();
            qint64 journalBytes = 0;
            for (const QByteArray &record : stored.journal)
                journalBytes += record.size();
            m_writer.setJournalBytes(keys.primary, journalBytes);
        }
        if (decoded.source == Source::Backup) {
            // Repair the primary from the backup (after keeping the unreadable primary aside).
            const QByteArray text = *backup;
            m_writer.enqueue(DocumentKeys{keys.primary, QString()}, [text] { return text; });
        }
        if (hadPending || nothingStored || replayed)
            enqueuePersist(merged, keys);
        if (decoded.source == Source::Backup) {
            try {
                co_await m_writer.flush();
            } catch (const DocumentStorageError &) {
                // Stays queued and is retried; the writer reports the problem.
            }
        }
    }

    QCoro::Task<void> reloadForCurrentTenant()
    {
        unload();
        co_await hydrate();
    }

    // Empties the state and forgets what it was loaded for: the books leave memory (the session ended).
    // A load still running for them applies nothing.
    void unload()
    {
        // Books leaving memory are written whole: a backup copies the documents, not their journals.
        startCheckpoint();
        ++m_generation;
        // Changes made on books that never finished loading leave with them, but are not forgotten: they
        // are written to their own documents as soon as those can be read (see settleOrphans).
        if (!m_pending->changes.isEmpty() && m_pending->keys)
            m_orphans.append(m_pending);
        m_pending = std::make_shared<PendingChanges>();
        m_loadedKeys.reset();
        m_journalRecords = 0;
        m_idleCheckpoint.stop();
        m_state = m_def.emptyState;
        m_state.hydrated = false;
        // A failed load of the previous books is not tried again for them.
        m_loadRetry.stop();
        m_loadBackoffMs = 0;
        m_retryOnCommit = false;
        if (m_loadsRunning == 0)
            setLoadStatus(DocumentLoadStatus::Unloaded, QString());
        notify();
    }

    // Drops the writes still waiting for a business's documents and waits for one under way to end, so
    // that removing the documents afterwards is final.
    QCoro::Task<void> forgetTenant(QString tenantId)
    {
        const DocumentKeys keys{tenantScopedKey(m_def.baseKey, tenantId),
                                tenantScopedKey(m_def.backupBaseKey, tenantId)};
        m_writer.dropQueued(keys);
        try {
            co_await m_writer.flush();
        } catch (const DocumentStorageError &) {
            // Writes of other documents that fail stay queued; none of this business's is left.
        }
    }

    // Completes when a running load has ended and every write queued up to then has landed. Throws
    // DocumentStorageError when changes cannot be stored: a write fails (it stays queued and is tried
    // again), or the books could not be read and changes wait for them.
    QCoro::Task<void> flush()
    {
        const std::shared_ptr<bool> alive = m_alive;
        while (m_loadsRunning > 0) {
            co_await m_loadChange.wait();
            if (!*alive)
                co_return;
        }
        if (m_loadStatus == DocumentLoadStatus::Failed && !m_pending->changes.isEmpty()) {
            co_await hydrate(); // once more now, rather than at the end of the back-off
            if (!*alive)
                co_return;
            if (m_loadStatus == DocumentLoadStatus::Failed && !m_pending->changes.isEmpty())
                throw DocumentStorageError("the stored books could not be read: " + m_loadError.toStdString());
        }
        co_await settleOrphans();
        if (!*alive)
            co_return;
        co_await m_writer.flush();
    }

    // The businesses whose early changes (made while their books could not be read, then left) are not
    // in their documents yet. Their queued rows must not leave the outbox before they are: the outbox
    // is where a later load finds them again.
    QStringList unsettledTenants() const
    {
        QStringList tenants;
        for (const std::shared_ptr<PendingChanges> &orphan : m_orphans) {
            if (!orphan->changes.isEmpty())
                tenants.append(orphan->tenantId);
        }
        tenants.removeDuplicates();
        return tenants;
    }

    // Writes the early changes left by an unload into their own documents: each is read (with the
    // changes still queued for it), the changes applied again and the result written, without touching
    // the books in memory. One that still cannot be read stays for the next try.
    QCoro::Task<void> settleOrphans()
    {
        const std::shared_ptr<bool> alive = m_alive;
        const QList<std::shared_ptr<PendingChanges>> orphans = m_orphans;
        for (const std::shared_ptr<PendingChanges> &orphan : orphans) {
            if (orphan->changes.isEmpty() || orphan->settling)
                continue;
            orphan->settling = true;
            QString error;
            try {
                co_await settleOrphan(orphan);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            if (!*alive)
                co_return;
            orphan->settling = false;
            if (!error.isEmpty())
                warnUnsettled(orphan->keys->primary, error);
        }
        m_orphans.removeIf([](const std::shared_ptr<PendingChanges> &o) { return o->changes.isEmpty(); });
    }

private:
    struct PendingChanges {
        QList<Change> changes;
        // The books the changes were made on.
        std::optional<DocumentKeys> keys;
        QString tenantId;
        bool legacyAllowed = false;
        bool settling = false;
    };
    enum class Source { None, Primary, Backup };
    struct Decoded {
        std::optional<State> state;
        Source source = Source::None;
        bool primaryUnreadable = false;
        bool backupUnreadable = false;
        QString journalError;
    };

    // The stored document with its journal replayed on it, in order. A record that cannot be read
    // stops the replay with journalError set.
    static Decoded decodeWithJournal(const Definition &def, const PreferenceStore::StoredDocument &stored)
    {
        Decoded d = decodeStored(def, stored.primary, stored.backup);
        if (stored.journal.isEmpty())
            return d;
        if (!def.journalReplayer) {
            d.journalError = QStringLiteral("the books have a journal of changes and this store reads none");
            return d;
        }
        State state = d.state ? std::move(*d.state) : def.emptyState;
        const std::function<void(State &, const json::value &)> applyRecord = def.journalReplayer();
        for (qsizetype i = 0; i < stored.journal.size(); ++i) {
            QString why;
            try {
                json::monotonic_resource memory;
                const std::optional<json::value> record = Json::parse(Json::view(stored.journal.at(i)), &memory);
                if (!record)
                    why = QStringLiteral("it is not JSON");
                else
                    applyRecord(state, *record);
            } catch (const std::exception &e) {
                why = QString::fromUtf8(e.what());
            } catch (...) {
                why = QStringLiteral("unknown error");
            }
            if (!why.isEmpty()) {
                d.journalError = QStringLiteral("change %1 of %2 in the journal of %3 cannot be read (%4); the "
                                                "changes are kept as they are")
                                     .arg(i + 1)
                                     .arg(stored.journal.size())
                                     .arg(def.baseKey, why);
                return d;
            }
        }
        state.hydrated = true;
        d.state = std::move(state);
        return d;
    }

    // Early changes belong to the business of the session they were made in; without a session they
    // belong to no books and leave with the unload.
    void rememberWhere(PendingChanges &pending) const
    {
        if (pending.keys || !m_services.tenant.sessionTenantId())
            return;
        pending.keys = currentKeys();
        pending.tenantId = m_services.tenant.currentTenantId();
        pending.legacyAllowed = m_services.tenant.legacyKeysAllowed();
    }

    // A load of books that an unload left changes on takes those changes over, oldest first.
    void adoptOrphans(const DocumentKeys &keys)
    {
        QList<Change> adopted;
        for (const std::shared_ptr<PendingChanges> &orphan : std::as_const(m_orphans)) {
            if (orphan->keys && *orphan->keys == keys && !orphan->settling) {
                adopted.append(orphan->changes);
                orphan->changes.clear();
            }
        }
        if (adopted.isEmpty())
            return;
        m_pending->changes = adopted + m_pending->changes;
        m_orphans.removeIf([](const std::shared_ptr<PendingChanges> &o) { return o->changes.isEmpty(); });
    }

    QCoro::Task<void> settleOrphan(std::shared_ptr<PendingChanges> orphan)
    {
        const std::shared_ptr<bool> alive = m_alive;
        const DocumentKeys keys = *orphan->keys;
        PreferenceStore &prefs = m_services.prefs;
        OutboxBacklog *backlog = m_def.replayQueued && m_services.outbox ? m_services.outbox->backlog() : nullptr;
        const PreferenceStore::StoredDocument stored =
            co_await readStored(prefs, keys, m_def.baseKey, m_def.backupBaseKey, orphan->legacyAllowed);
        const std::optional<QByteArray> &primary = stored.primary;
        const std::optional<QByteArray> &backup = stored.backup;
        QList<Mutation> queued;
        if (backlog)
            queued = co_await backlog->queuedFor(orphan->tenantId);
        const auto decodeBoth = [def = m_def, stored]() { return decodeWithJournal(def, stored); };
        QFuture<Decoded> decoding = QtConcurrent::run(decodeBoth);
        const Decoded decoded = co_await decoding;
        if (!*alive || orphan->changes.isEmpty())
            co_return; // a load of the same books took the changes over meanwhile
        if (!decoded.journalError.isEmpty())
            throw DocumentStorageError(decoded.journalError.toStdString());
        if (decoded.primaryUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.primary, *primary);
        if (decoded.backupUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.backup, *backup);
        State base = decoded.state ? *decoded.state : m_def.emptyState;
        QList<Mutation> restored;
        if (!queued.isEmpty())
            m_def.replayQueued(base, queued, restored);
        if (!restored.isEmpty() && m_services.outbox)
            m_services.outbox->enqueueAll(restored);
        State merged = replay(*orphan, std::move(base));
        merged.hydrated = true;
        orphan->changes.clear();
        enqueuePersist(merged, keys);
    }

    static Decoded decodeStored(const Definition &def, const std::optional<QByteArray> &primary,
                                const std::optional<QByteArray> &backup)
    {
        const bool hasPrimary = primary && !primary->isEmpty();
        const bool hasBackup = backup && !backup->isEmpty();
        Decoded d;
        if (hasPrimary)
            d.state = tryDecode(def, *primary);
        if (d.state) {
            d.source = Source::Primary;
            // A backup that differs from a good primary is checked, so that an unreadable one is kept
            // aside before the next write replaces it.
            const bool sameText = hasBackup && (backup->constData() == primary->constData() || *backup == *primary);
            d.backupUnreadable = hasBackup && !sameText && !tryDecode(def, *backup);
            return d;
        }
        d.primaryUnreadable = hasPrimary;
        if (hasBackup)
            d.state = tryDecode(def, *backup);
        if (d.state)
            d.source = Source::Backup;
        else
            d.backupUnreadable = hasBackup;
        return d;
    }

    static std::optional<State> tryDecode(const Definition &def, const QByteArray &text)
    {
        try {
            if (def.decodeText) {
                State state = def.decodeText(text);
                state.hydrated = true;
                return state;
            }
            const std::function<State(const json::object &)> &decode = def.decode;
            json::monotonic_resource memory;
            const std::optional<json::value> value = Json::parse(Json::view(text), &memory);
            if (!value || !value->is_object())
                return std::nullopt;
            State state = decode(value->get_object());
            state.hydrated = true;
            return state;
        } catch (...) {
            return std::nullopt;
        }
    }

    DocumentKeys currentKeys() const { return DocumentKeys{storageKey(), backupStorageKey()}; }

    bool isCurrent(quint64 generation, const std::shared_ptr<PendingChanges> &pending) const
    {
        return generation == m_generation && pending == m_pending;
    }

    void setLoadStatus(DocumentLoadStatus status, const QString &error)
    {
        if (status == m_loadStatus && error == m_loadError)
            return;
        m_loadStatus = status;
        m_loadError = error;
        if (m_onLoadStatusChanged)
            m_onLoadStatusChanged();
    }

    // Not in a coroutine: g++ 12 cannot keep a logging category's local in a coroutine frame.
    static void warnUnsettled(const QString &key, const QString &error)
    {
        qCWarning(lcStorage, "Changes made on %s wait for it to be read: %s", qUtf8Printable(key),
                  qUtf8Printable(error));
    }

    void loadFailed(const QString &error)
    {
        qCWarning(lcStorage, "Could not read %s, trying again in %d ms: %s", qUtf8Printable(storageKey()),
                  nextLoadBackoff(), qUtf8Printable(error));
        m_retryOnCommit = true;
        m_loadRetry.start(m_loadBackoffMs);
        setLoadStatus(DocumentLoadStatus::Failed, error);
    }

    int nextLoadBackoff()
    {
        m_loadBackoffMs = std::min(m_loadBackoffMs ? m_loadBackoffMs * 2 : 500, 30'000);
        return m_loadBackoffMs;
    }

    // A load overtaken by a commit or a newer load: the status follows whatever owns the state now.
    void settleStatusAfterStaleLoad()
    {
        if (m_loadsRunning == 0 && m_loadStatus == DocumentLoadStatus::Loading)
            setLoadStatus(m_state.hydrated ? DocumentLoadStatus::Loaded : DocumentLoadStatus::Unloaded, QString());
    }

    void retryLoad()
    {
        if (m_loadStatus == DocumentLoadStatus::Failed && m_loadsRunning == 0)
            hydrate();
    }

    static State replay(const PendingChanges &pending, State base)
    {
        for (const Change &change : pending.changes)
            base = change(std::move(base));
        return base;
    }

    void finishLoad(State state, const std::shared_ptr<PendingChanges> &pending, const DocumentKeys &keys)
    {
        m_loadedKeys = keys;
        // From here on changes are committed the ordinary way.
        if (pending == m_pending)
            m_pending = std::make_shared<PendingChanges>();
        ++m_generation;
        m_state = std::move(state);
        m_state.hydrated = true;
        m_loadBackoffMs = 0;
        m_retryOnCommit = false;
        setLoadStatus(DocumentLoadStatus::Loaded, QString());
        notify();
    }

    // Static: the store may be gone when a read comes back.
    static QCoro::Task<PreferenceStore::StoredDocument>
    readStored(PreferenceStore &prefs, DocumentKeys keys, QString legacyKey, QString legacyBackupKey, bool allowed)
    {
        PreferenceStore::StoredDocument stored = co_await prefs.readDocument(keys.primary, keys.backup);
        stored.primary = co_await migrateLegacy(prefs, keys.primary, legacyKey, allowed, stored.primary);
        stored.backup = co_await migrateLegacy(prefs, keys.backup, legacyBackupKey, allowed, stored.backup);
        co_return stored;
    }

    static QCoro::Task<std::optional<QByteArray>> migrateLegacy(PreferenceStore &prefs, QString key, QString legacyKey,
                                                                bool allowed, std::optional<QByteArray> text)
    {
        if ((!text || text->isEmpty()) && allowed) {
            std::optional<QByteArray> legacy = co_await prefs.getUtf8(legacyKey);
            if (legacy && !legacy->isEmpty()) {
                try {
                    co_await prefs.setUtf8(key, *legacy);
                } catch (...) {
                    // The text is still under the legacy key; the next start copies it again.
                }
                co_return legacy;
            }
        }
        co_return text;
    }

    bool journalFull(const DocumentKeys &keys) const
    {
        // The change at hand would make the journal reach the limit: it goes into a whole write instead.
        return m_journalRecords + 1 >= m_def.journalLimits.records ||
               m_writer.journalBytes(keys.primary) >= m_def.journalLimits.bytes;
    }

    // Queues the whole write of the loaded books when their journal holds anything.
    void startCheckpoint()
    {
        m_idleCheckpoint.stop();
        if (!m_journaled || !m_state.hydrated || !m_loadedKeys || m_journalRecords == 0)
            return;
        m_writer.dropQueued(*m_loadedKeys);
        enqueuePersist(m_state, *m_loadedKeys);
    }

    void enqueuePersist(const State &state, const DocumentKeys &keys)
    {
        // A whole write of the loaded books takes in their journal.
        if (m_loadedKeys && keys == *m_loadedKeys)
            m_journalRecords = 0;
        m_writer.enqueue(keys, [encode = m_def.encode, state] { return encode(state); });
    }

    void notify()
    {
        if (m_onStateChanged)
            m_onStateChanged();
    }

    Definition m_def;
    DocumentStoreServices m_services;
    DocumentWriter m_writer;
    bool m_journaled = m_def.journalReplayer && m_services.prefs.keepsJournals();
    qsizetype m_journalRecords = 0;
    QTimer m_idleCheckpoint;
    std::function<void()> m_onStateChanged;
    std::function<void()> m_onLoadStatusChanged;
    State m_state;
    quint64 m_generation = 0;
    std::shared_ptr<PendingChanges> m_pending;
    // The keys of the business whose books the state holds; none until a load has finished.
    std::optional<DocumentKeys> m_loadedKeys;
    // Early changes of books that were left before they could be read.
    QList<std::shared_ptr<PendingChanges>> m_orphans;
    DocumentLoadStatus m_loadStatus = DocumentLoadStatus::Unloaded;
    QString m_loadError;
    int m_loadsRunning = 0;
    int m_loadBackoffMs = 0;
    bool m_retryOnCommit = false;
    QTimer m_loadRetry;
    ChangeNotifier m_loadChange{&m_writer};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
