#pragma once

#include "change_notifier.h"
#include "sync_rows.h"

#include <QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Stores the pull cursor only once the documents holding the changes it covers are written, without
// holding up the pull: the latest cursor handed over waits for the stores' queued writes and then goes
// to the database; cursors handed over meanwhile are folded into the next one. A crash can then cost a
// page pulled again, never a change lost. When the books cannot be written, the cursor stays behind.
//
// The saver keeps itself alive while it works, but what its functions reach (stores, database, client)
// belongs to its owner: the owner calls dispose() before those go (or holds it through a Handle), and
// from then on the saver calls neither function again.
class CursorSaver : public QObject {
    Q_OBJECT
public:
    using WaitForBooks = std::function<QCoro::Task<void>()>;
    using Store = std::function<QCoro::Task<void>(PullPosition position)>;

    // Disposes of the saver when the last copy goes.
    class Handle {
    public:
        explicit Handle(std::shared_ptr<CursorSaver> saver)
            : m_saver(std::move(saver))
        {
        }
        ~Handle() { m_saver->dispose(); }
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        CursorSaver &operator*() const { return *m_saver; }
        CursorSaver *operator->() const { return m_saver.get(); }

    private:
        std::shared_ptr<CursorSaver> m_saver;
    };

    static std::shared_ptr<CursorSaver> create(WaitForBooks waitForBooks, Store store);

    // Returns at once; this position (or a later one) is stored once the books are written.
    void save(PullPosition position);
    // Completes when no cursor is waiting; throws the failure of a store made since the last call.
    QCoro::Task<void> settled();
    bool isIdle() const { return !m_running && !m_pending; }
    // Drops the waiting cursor and the functions; a store already under way is not followed up.
    void dispose();
    bool disposed() const { return m_disposed; }

private:
    CursorSaver(WaitForBooks waitForBooks, Store store);
    // Holds the saver while it runs; after each wait it checks that it was not disposed meanwhile.
    static QCoro::Task<void> drain(std::shared_ptr<CursorSaver> self);

    WaitForBooks m_waitForBooks;
    Store m_store;
    std::weak_ptr<CursorSaver> m_self;
    std::optional<PullPosition> m_pending;
    bool m_running = false;
    bool m_disposed = false;
    std::exception_ptr m_error;
    ChangeNotifier m_idleChange{this};
};
