/*
 * Suspends coroutines until a notification or a timeout, whichever comes first. wait() parks the
 * handle in a shared Waiter, which notify() and the timer both pass to resume() through the
 * context's event loop. The first to arrive wins.
 */
#include "change_notifier.h"

#include <QTimer>

class ChangeNotifier::Awaiter {
public:
    Awaiter(ChangeNotifier &notifier, std::chrono::milliseconds timeout)
        : m_notifier(notifier)
        , m_timeout(timeout)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto waiter = std::make_shared<Waiter>(Waiter{handle, false});
        // Waits ended by their timer are still listed; without this they would pile up until a
        // notify().
        m_notifier.m_waiters.removeIf([](const std::shared_ptr<Waiter> &w) { return w->resumed; });
        m_notifier.m_waiters.append(waiter);
        if (m_timeout.count() >= 0)
            QTimer::singleShot(m_timeout, m_notifier.m_context, [waiter] { resume(waiter); });
    }
    void await_resume() const noexcept {}

private:
    ChangeNotifier &m_notifier;
    std::chrono::milliseconds m_timeout;
};

ChangeNotifier::ChangeNotifier(QObject *context)
    : m_context(context)
{
}

void ChangeNotifier::resume(const std::shared_ptr<Waiter> &waiter)
{
    if (waiter->resumed)
        return;
    // Set before resuming: the coroutine may run to its end, leaving the handle dangling for the
    // later call.
    waiter->resumed = true;
    waiter->handle.resume();
}

void ChangeNotifier::notify()
{
    const QList<std::shared_ptr<Waiter>> waiters = std::exchange(m_waiters, {});
    for (const std::shared_ptr<Waiter> &waiter : waiters)
        QMetaObject::invokeMethod(
            m_context, [waiter] { resume(waiter); }, Qt::QueuedConnection);
}

QCoro::Task<void> ChangeNotifier::wait(std::chrono::milliseconds timeout)
{
    Awaiter awaiter(*this, timeout);
    co_await awaiter;
}
