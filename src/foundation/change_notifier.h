#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <memory>

// Lets coroutines wait until something they watch may have changed, then look again.
//
// Waiting on a Qt signal with QCoro 0.8 is unsafe when the signal can fire twice before the waiter runs:
// its queued slot then runs again after the waiter is gone. Here every notification resumes each waiter at
// most once, from the event loop, and a timeout ends the wait without a notification.
class ChangeNotifier {
public:
    // Waiters are resumed through `context`'s event queue; once it is destroyed, nobody is resumed.
    explicit ChangeNotifier(QObject *context);

    // Resumes, from the event loop, every coroutine waiting now.
    void notify();
    // Completes after the next notify(), or after `timeout` (negative: never times out).
    QCoro::Task<void> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
    };
    class Awaiter;

    static void resume(const std::shared_ptr<Waiter> &waiter);

    QObject *m_context;
    QList<std::shared_ptr<Waiter>> m_waiters;
};
