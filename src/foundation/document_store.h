#pragma once

#include "clock.h"
#include "document_writer.h"
#include "json.h"
#include "mutation.h"
#include "preference_store.h"
#include "tenant_keys.h"

#include <QCoroFuture>
#include <QList>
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

// A store that keeps its whole state in memory as one immutable value and stores it as one JSON
// document per business, under a primary and a backup key.
//
// - hydrate() loads the current business's document (falling back to the backup, taking over the older
//   unscoped keys on the origin business) into the state.
// - commit() makes a new state current, queues the write of the whole document and hands the mutations
//   to the outbox. Changes committed before the load has finished are applied again on top of the loaded
//   document, never instead of it.
// - A stored text that cannot be read is kept aside under another key before anything replaces it.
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
    };

    DocumentStore(Definition definition, DocumentStoreServices services, std::function<void()> onStateChanged)
        : m_def(std::move(definition))
        , m_services(services)
        , m_writer(services.prefs, services.clock)
        , m_onStateChanged(std::move(onStateChanged))
        , m_state(m_def.emptyState)
        , m_pending(std::make_shared<PendingChanges>())
    {
        m_state.hydrated = false;
    }

    const State &state() const { return m_state; }
    bool hydrated() const { return m_state.hydrated; }
    quint64 generation() const { return m_generation; }
    DocumentWriter &writer() { return m_writer; }

    QString storageKey() const { return tenantScopedKey(m_def.baseKey, m_services.tenant.currentTenantId()); }
    QString backupStorageKey() const
    {
        return tenantScopedKey(m_def.backupBaseKey, m_services.tenant.currentTenantId());
    }

    // Makes `change(state)` the current state, queues its write and hands `mutations` to the outbox
    // (unless they came from the server). Returns at once.
    void commit(Change change, const QList<Mutation> &mutations = {}, bool fromRemote = false)
    {
        if (!m_state.hydrated) {
            // Not loaded yet: show the change now, apply it again on top of the loaded document later.
            m_pending->changes.append(change);
            m_state = change(std::move(m_state));
            m_state.hydrated = false;
        } else {
            ++m_generation;
            // The books in memory are the ones loaded for these keys: they go back there even if the
            // session has moved on and the owner has not reloaded yet.
            const DocumentKeys keys = m_loadedKeys.value_or(currentKeys());
            // The queued write of the previous state is superseded by the one below; dropping it first
            // lets the change modify the lists in place instead of copying them.
            m_writer.dropQueued(keys);
            m_state = change(std::move(m_state));
            m_state.hydrated = true;
            enqueuePersist(m_state, keys);
        }
        notify();
        if (!fromRemote && m_services.outbox) {
            for (const Mutation &m : mutations)
                m_services.outbox->enqueue(m);
        }
    }

    QCoro::Task<void> hydrate()
    {
        const quint64 generation = m_generation;
        const std::shared_ptr<PendingChanges> pending = m_pending;
        const DocumentKeys keys = currentKeys();
        const bool legacyAllowed = m_services.tenant.legacyKeysAllowed();

        std::optional<QByteArray> primary;
        std::optional<QByteArray> backup;
        try {
            primary = co_await readWithLegacyMigration(keys.primary, m_def.baseKey, legacyAllowed);
            backup = co_await readWithLegacyMigration(keys.backup, m_def.backupBaseKey, legacyAllowed);
        } catch (...) {
            // The store cannot be read: work from what is in memory and write nothing.
            if (isCurrent(generation, pending)) {
                const State merged = replay(*pending, m_def.emptyState);
                pending->changes.clear();
                finishLoad(merged, pending, keys);
            }
            co_return;
        }

        const bool hasPrimary = primary && !primary->isEmpty();
        const bool hasBackup = backup && !backup->isEmpty();
        // Named before awaiting: g++ 12 destroys the captures of a lambda temporary inside co_await twice.
        const auto decodeBoth = [decode = m_def.decode, primary, backup, hasPrimary, hasBackup]() {
            Decoded d;
            if (hasPrimary)
                d.state = tryDecode(decode, *primary);
            if (d.state) {
                d.source = Source::Primary;
                // A backup that differs from a good primary is checked, so that an unreadable one is
                // kept aside before the next write replaces it.
                d.backupUnreadable = hasBackup && *backup != *primary && !tryDecode(decode, *backup);
                return d;
            }
            d.primaryUnreadable = hasPrimary;
            if (hasBackup)
                d.state = tryDecode(decode, *backup);
            if (d.state)
                d.source = Source::Backup;
            else
                d.backupUnreadable = hasBackup;
            return d;
        };
        QFuture<Decoded> decoding = QtConcurrent::run(decodeBoth);
        const Decoded decoded = co_await decoding;

        const bool current = isCurrent(generation, pending);
        if (!current && pending->changes.isEmpty())
            co_return; // a newer change or load owns the state

        if (decoded.primaryUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.primary, *primary);
        if (decoded.backupUnreadable)
            m_writer.keepAsideBeforeOverwrite(keys.backup, *backup);

        const State base = decoded.state ? *decoded.state : m_def.emptyState;
        const State merged = replay(*pending, base);
        const bool nothingStored = !hasPrimary && !hasBackup;
        const bool hadPending = !pending->changes.isEmpty();
        pending->changes.clear();
        if (current)
            finishLoad(merged, pending, keys);
        if (decoded.source == Source::Backup) {
            // Repair the primary from the backup (after keeping the unreadable primary aside).
            const QByteArray text = *backup;
            m_writer.enqueue(DocumentKeys{keys.primary, QString()}, [text] { return text; });
        }
        if (hadPending || nothingStored)
            enqueuePersist(merged, keys);
        if (decoded.source == Source::Backup)
            co_await m_writer.flush();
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
        ++m_generation;
        m_pending = std::make_shared<PendingChanges>();
        m_loadedKeys.reset();
        m_state = m_def.emptyState;
        m_state.hydrated = false;
        notify();
    }

    // Drops the writes still waiting for a business's documents and waits for one under way to end, so
    // that removing the documents afterwards is final.
    QCoro::Task<void> forgetTenant(QString tenantId)
    {
        const DocumentKeys keys{tenantScopedKey(m_def.baseKey, tenantId),
                                tenantScopedKey(m_def.backupBaseKey, tenantId)};
        m_writer.dropQueued(keys);
        co_await m_writer.flush();
    }

    // Completes when every queued write has landed.
    QCoro::Task<void> flush() { return m_writer.flush(); }

private:
    struct PendingChanges {
        QList<Change> changes;
    };
    enum class Source { None, Primary, Backup };
    struct Decoded {
        std::optional<State> state;
        Source source = Source::None;
        bool primaryUnreadable = false;
        bool backupUnreadable = false;
    };

    static std::optional<State> tryDecode(const std::function<State(const json::object &)> &decode,
                                          const QByteArray &text)
    {
        try {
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
        notify();
    }

    QCoro::Task<std::optional<QByteArray>> readWithLegacyMigration(QString key, QString legacyKey, bool allowed)
    {
        std::optional<QByteArray> text = co_await m_services.prefs.getUtf8(key);
        if ((!text || text->isEmpty()) && allowed) {
            std::optional<QByteArray> legacy = co_await m_services.prefs.getUtf8(legacyKey);
            if (legacy && !legacy->isEmpty()) {
                try {
                    co_await m_services.prefs.setUtf8(key, *legacy);
                } catch (...) {
                    // The text is still under the legacy key; the next start copies it again.
                }
                co_return legacy;
            }
        }
        co_return text;
    }

    void enqueuePersist(const State &state, const DocumentKeys &keys)
    {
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
    std::function<void()> m_onStateChanged;
    State m_state;
    quint64 m_generation = 0;
    std::shared_ptr<PendingChanges> m_pending;
    // The keys of the business whose books the state holds; none until a load has finished.
    std::optional<DocumentKeys> m_loadedKeys;
};
