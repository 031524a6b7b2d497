#include "cursor_saver.h"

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

void CursorSaver::save(PullPosition position)
{
    if (m_disposed)
        return;
    m_pending = position;
    if (!m_running)
        drain(m_self.lock());
}

void CursorSaver::dispose()
{
    m_disposed = true;
    m_pending.reset();
    // The functions reach objects of the owner; a wait that is under way keeps its own frame.
    m_waitForBooks = nullptr;
    m_store = nullptr;
    m_idleChange.notify();
}

QCoro::Task<void> CursorSaver::drain(std::shared_ptr<CursorSaver> self)
{
    self->m_running = true;
    while (self->m_pending && !self->m_disposed) {
        const PullPosition cursor = *self->m_pending;
        self->m_pending.reset();
        try {
            // Copies: dispose() may clear the members while these run.
            const WaitForBooks waitForBooks = self->m_waitForBooks;
            co_await waitForBooks();
            if (self->m_disposed)
                break;
            const Store store = self->m_store;
            co_await store(cursor);
        } catch (...) {
            // The stored cursor stays behind: pages are pulled again, nothing is lost.
            self->m_error = std::current_exception();
        }
    }
    self->m_running = false;
    self->m_idleChange.notify();
}

QCoro::Task<void> CursorSaver::settled()
{
    while (!isIdle() && !m_disposed)
        co_await m_idleChange.wait();
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}
