#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// A one-line account of the sync worker for the home shell: whether the books are up to date with the
// server, a pass is running, or the server cannot be reached with changes waiting, and when the last
// good pass ended. The number of waiting changes is read from the outbox after every pass and every
// few seconds, as the stores add to it without telling anyone.
class SyncStatusModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    // "synced", "syncing" or "offline".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(qint64 pending READ pending NOTIFY changed)
    // "14:05" (local time) of the last good pass; empty before the first.
    Q_PROPERTY(QString lastSync READ lastSync NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit SyncStatusModel(QObject *parent = nullptr);

    AppContainer *container() const;
    void setContainer(AppContainer *container);
    QString state() const;
    qint64 pending() const { return m_pending; }
    QString lastSync() const;
    QString text() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> countPending();

    QPointer<AppContainer> m_container;
    qint64 m_pending = 0;
    bool m_counting = false;
    QTimer m_poll;
};
