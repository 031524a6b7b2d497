/*
 * Turns the sync worker's state and the outbox count into the words of the status line. The state
 * and last sync time are worked out from the worker on each read, while the pending count is kept
 * in m_pending because reading it is asynchronous. A count is started by a new container, by the
 * worker's stateChanged and by a five-second timer, and changed() makes the bindings read again.
 */
#include "sync_status_model.h"

#include "app_container.h"
#include "app_database.h"
#include "logging.h"
#include "sync_worker.h"

#include <QDateTime>

SyncStatusModel::SyncStatusModel(QObject *parent)
    : QObject(parent)
{
    m_poll.setInterval(5000);
    connect(&m_poll, &QTimer::timeout, this, [this] { countPending(); });
}

AppContainer *SyncStatusModel::container() const
{
    return m_container;
}

void SyncStatusModel::setContainer(AppContainer *container)
{
    // The old worker is disconnected before the pointer moves on; otherwise its signals would
    // still reach this model, and setting the same container twice would connect it twice.
    if (m_container)
        disconnect(&m_container->syncWorker(), nullptr, this, nullptr);
    m_container = container;
    if (m_container) {
        connect(&m_container->syncWorker(), &SyncWorker::stateChanged, this, [this] {
            Q_EMIT changed();
            countPending();
        });
        m_poll.start();
        countPending();
    } else {
        m_poll.stop();
    }
    Q_EMIT changed();
}

QString SyncStatusModel::state() const
{
    if (!m_container)
        return QStringLiteral("synced");
    const SyncWorker &worker = m_container->syncWorker();
    // During a back-off wait the pass still counts as in flight: that is the offline case.
    if (worker.failureCount() > 0)
        return QStringLiteral("offline");
    if (worker.inFlight())
        return QStringLiteral("syncing");
    return QStringLiteral("synced");
}

QString SyncStatusModel::lastSync() const
{
    if (!m_container)
        return {};
    const std::optional<DateTime> last = m_container->syncWorker().lastSuccess();
    if (!last)
        return {};
    // The stored time is in microseconds and Qt wants milliseconds: 1500000 becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(last->micros() / 1000, Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("HH:mm"));
}

QString SyncStatusModel::text() const
{
    const QString s = state();
    const QString last = lastSync();
    const QString waiting =
        m_pending == 1 ? QStringLiteral("1 change waiting") : QStringLiteral("%1 changes waiting").arg(m_pending);
    // With 3 changes and a last pass at 14:05 this gives "Offline · 3 changes waiting · last
    // synced 14:05"; parts without a value are left out.
    if (s == QLatin1String("offline")) {
        QString line = QStringLiteral("Offline");
        if (m_pending > 0)
            line += QStringLiteral(" · ") + waiting;
        if (!last.isEmpty())
            line += QStringLiteral(" · last synced ") + last;
        return line;
    }
    if (s == QLatin1String("syncing"))
        return QStringLiteral("Syncing…");
    if (m_pending > 0)
        return waiting;
    return last.isEmpty() ? QStringLiteral("Synced") : QStringLiteral("Synced at ") + last;
}

QCoro::Task<void> SyncStatusModel::countPending()
{
    // One count runs at a time. A trigger that comes meanwhile is dropped, and the next tick
    // counts again.
    if (!m_container || m_counting)
        co_return;
    m_counting = true;
    QPointer<SyncStatusModel> self(this);
    QPointer<AppContainer> container(m_container);
    qint64 count = 0;
    bool read = false;
    try {
        count = co_await container->database().outboxCount();
        read = true;
    } catch (...) {
        // Shown again after the next pass.
        qCWarning(lcSync, "The queued changes could not be counted: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
    // The model may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // Reached after a failed read too, or no later count could start; m_pending then keeps its old
    // value.
    m_counting = false;
    if (read && count != m_pending) {
        m_pending = count;
        Q_EMIT changed();
    }
}
