#pragma once

#include <QCoroTask>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Stores the pull cursor only once the documents holding the changes it covers are written, without
// holding up the pull: the latest cursor handed over waits for the stores' queued writes and then goes
// to the database; cursors handed over meanwhile are folded into the next one. A crash can then cost a
// page pulled again, never a change lost.
class CursorSaver : public QObject {
    Q_OBJECT
public:
    using WaitForBooks = std::function<QCoro::Task<void>()>;
    using Store = std::function<QCoro::Task<void>(qint64 cursor)>;

    static std::shared_ptr<CursorSaver> create(WaitForBooks waitForBooks, Store store);

    // Returns at once; this cursor (or a later one) is stored once the books are written.
    void save(qint64 cursor);
    // Completes when no cursor is waiting; throws the failure of a store made since the last call.
    QCoro::Task<void> settled();
    bool isIdle() const { return !m_running && !m_pending; }

Q_SIGNALS:
    void idle();

private:
    CursorSaver(WaitForBooks waitForBooks, Store store);
    // Holds the saver while it runs, so that it never outlives what it works on.
    static QCoro::Task<void> drain(std::shared_ptr<CursorSaver> self);

    WaitForBooks m_waitForBooks;
    Store m_store;
    std::weak_ptr<CursorSaver> m_self;
    std::optional<qint64> m_pending;
    bool m_running = false;
    std::exception_ptr m_error;
};
