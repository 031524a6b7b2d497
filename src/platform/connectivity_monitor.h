#pragma once

#include <QObject>
#include <QStringList>

// Reports the machine's connection types on every change ("none", "wifi", "ethernet", "mobile", "other").
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether a report holds at least one connection type other than "none".
    static bool hasConnection(const QStringList &types);

Q_SIGNALS:
    void changed(const QStringList &types);
};

// Follows the platform's network information; silent where the platform offers none.
class SystemConnectivityMonitor final : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit SystemConnectivityMonitor(QObject *parent = nullptr);

private:
    void report();
};
