/*
 * Turns a ledger's signals into refresh calls queued on the owner. setLedger() moves the
 * connections, schedule() posts a call, and cancel() makes posted calls stale by raising the
 * generation they carry.
 */
#include "ledger_watch.h"

LedgerWatch::LedgerWatch(QObject *owner, std::function<void()> refresh)
    : m_owner(owner)
    , m_refresh(std::move(refresh))
{
}

// The connections end with the ledger or the owner, not with this object, and their lambdas use
// `this`, so they are cut here.
LedgerWatch::~LedgerWatch()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
}

bool LedgerWatch::setLedger(LedgerController *ledger)
{
    if (m_ledger == ledger)
        return false;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    m_ledger = ledger;
    if (ledger) {
        m_connections << QObject::connect(ledger, &LedgerController::stateChanged, m_owner, [this] { schedule(); })
                      << QObject::connect(ledger, &LedgerController::loadStatusChanged, m_owner, [this] { schedule(); })
                      << QObject::connect(ledger, &QObject::destroyed, m_owner, [this] { schedule(); });
    }
    cancel();
    return true;
}

const LedgerState &LedgerWatch::state() const
{
    // Static, because a reference to it is returned.
    static const LedgerState empty;
    return m_ledger ? m_ledger->state() : empty;
}

void LedgerWatch::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    // A call posted at generation 4 finds 5 after a cancel() and skips the refresh.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        m_owner,
        [this, generation] {
            m_pending = false;
            if (generation == m_generation)
                m_refresh();
        },
        Qt::QueuedConnection);
}
