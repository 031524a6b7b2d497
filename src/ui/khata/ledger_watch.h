#pragma once

#include "ledger_controller.h"

#include <QPointer>
#include <functional>

// Follows one ledger store for a view model: every state or load-status change asks for one refresh,
// run at most once per event-loop turn, so a burst of commits or pulled changes rebuilds a model once.
class LedgerWatch {
public:
    // `refresh` runs from the event loop, through `owner`; never after the owner has gone.
    LedgerWatch(QObject *owner, std::function<void()> refresh);
    ~LedgerWatch();
    LedgerWatch(const LedgerWatch &) = delete;
    LedgerWatch &operator=(const LedgerWatch &) = delete;

    // Gives false when it is the ledger already watched. The caller refreshes at once after a change.
    bool setLedger(LedgerController *ledger);
    LedgerController *ledger() const { return m_ledger.data(); }
    // The watched store's state, or an empty, unhydrated one when there is none.
    const LedgerState &state() const;
    // Asks for a refresh on the next turn of the event loop, unless one is already asked for.
    void schedule();
    // A refresh that is still asked for is dropped (the caller just refreshed).
    void cancel()
    {
        ++m_generation;
        m_pending = false;
    }

private:
    QObject *m_owner;
    std::function<void()> m_refresh;
    QPointer<LedgerController> m_ledger;
    QList<QMetaObject::Connection> m_connections;
    bool m_pending = false;
    quint64 m_generation = 0;
};
