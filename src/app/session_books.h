#pragma once

#include "change_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class AuthController;
class LedgerController;
class PosController;

// Whose books the ledger and the POS store hold follows the session's user and business (the "scope"):
// when it changes (sign-in, sign-out, another phone, a business switch) both stores drop what they hold
// at once, before anything waits, and load the new business's books; signed out they stay empty.
class SessionBooks : public QObject {
    Q_OBJECT
public:
    explicit SessionBooks(AuthController &auth, QObject *parent = nullptr);

    // The stores as they are made; each loads the session's books when there is a session.
    void attach(LedgerController &ledger);
    void attach(PosController &pos);

    // Looks at the session's scope and reloads the stores when it moved. Connected to the session's
    // changes before anything else, so nothing reacting to a new session sees the old books.
    void follow();
    // Completes once the stores hold the books of the session's current business (or none when signed out).
    QCoro::Task<void> followed();
    // Reads the current scope's books again (the files under them were replaced).
    QCoro::Task<void> reload();
    // Empties both stores, writing nothing.
    void unload();
    // Drops both stores' waiting writes for a deleted business.
    QCoro::Task<void> forget(QString tenantId);

private:
    QCoro::Task<void> load(quint64 turn, bool signedIn);

    AuthController &m_auth;
    LedgerController *m_ledger = nullptr;
    PosController *m_pos = nullptr;
    // The user and business whose books the stores hold (null before the session is known).
    QString m_scope;
    quint64 m_turn = 0;
    quint64 m_settledTurn = 0;
    ChangeNotifier m_change{this};
};
