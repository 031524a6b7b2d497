#include "cursor_saver.h"

#include <QCoroSignal>

CursorSaver::CursorSaver(WaitForBooks waitForBooks, Store store)
    : m_waitForBooks(std::move(waitForBooks))
    , m_store(std::move(store))
{
}

std::shared_ptr<CursorSaver> CursorSaver::create(WaitForBooks waitForBooks, Store store)
{
    std::shared_ptr<CursorSaver> saver(new CursorSaver(std::move(waitForBooks), std::move(store)));
    saver->m_self = saver;
    return saver;
}

void CursorSaver::save(qint64 cursor)
{
    m_pending = cursor;
    if (!m_running)
        drain(m_self.lock());
}

QCoro::Task<void> CursorSaver::drain(std::shared_ptr<CursorSaver> self)
{
    self->m_running = true;
    while (self->m_pending) {
        const qint64 cursor = *self->m_pending;
        self->m_pending.reset();
        try {
            co_await self->m_waitForBooks();
            co_await self->m_store(cursor);
        } catch (...) {
            // The stored cursor stays behind: pages are pulled again, nothing is lost.
            self->m_error = std::current_exception();
        }
    }
    self->m_running = false;
    Q_EMIT self->idle();
}

QCoro::Task<void> CursorSaver::settled()
{
    while (!isIdle())
        co_await qCoro(this, &CursorSaver::idle);
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}
