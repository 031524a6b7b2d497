#include "session_books.h"

#include "auth_controller.h"
#include "ledger_controller.h"
#include "pos_controller.h"

#include <QPointer>
#include <optional>

SessionBooks::SessionBooks(AuthController &auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
}

void SessionBooks::attach(LedgerController &ledger)
{
    m_ledger = &ledger;
    // Without a session there are no books to show; the next sign-in loads them.
    if (m_auth.session())
        m_ledger->hydrate();
}

void SessionBooks::attach(PosController &pos)
{
    m_pos = &pos;
    if (m_auth.session())
        m_pos->hydrate();
}

void SessionBooks::follow()
{
    // A session being restored is not yet anybody's.
    if (m_auth.state().status == AuthState::Status::Loading)
        return;
    const QString scope = sessionScope(m_auth.session());
    if (m_scope == scope)
        return;
    m_scope = scope;
    const quint64 turn = ++m_turn;
    load(turn, !scope.isEmpty());
}

QCoro::Task<void> SessionBooks::followed()
{
    follow();
    while (m_settledTurn != m_turn)
        co_await m_change.wait();
}

QCoro::Task<void> SessionBooks::reload()
{
    const quint64 turn = ++m_turn;
    co_await load(turn, m_auth.session().has_value());
}

void SessionBooks::unload()
{
    if (m_ledger)
        m_ledger->unload();
    if (m_pos)
        m_pos->unload();
}

QCoro::Task<void> SessionBooks::forget(QString tenantId)
{
    if (m_ledger)
        co_await m_ledger->forgetTenant(tenantId);
    if (m_pos)
        co_await m_pos->forgetTenant(tenantId);
}

QCoro::Task<void> SessionBooks::load(quint64 turn, bool signedIn)
{
    // Both stores drop the previous books at once (before the first wait), so that nothing of them is
    // shown or written for the new session; queued writes of the previous books still land under their
    // own keys.
    QPointer<SessionBooks> self(this);
    if (signedIn) {
        std::optional<QCoro::Task<void>> ledgerLoad;
        std::optional<QCoro::Task<void>> posLoad;
        if (m_ledger)
            ledgerLoad.emplace(m_ledger->reloadForCurrentTenant());
        if (m_pos)
            posLoad.emplace(m_pos->reloadForCurrentTenant());
        if (ledgerLoad)
            co_await *ledgerLoad;
        if (self && posLoad)
            co_await *posLoad;
    } else {
        unload();
    }
    if (self && turn == m_turn) {
        m_settledTurn = turn;
        m_change.notify();
    }
}
