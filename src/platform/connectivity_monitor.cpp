/*
 * Turns the platform's network state into a list with one connection type and emits it. Two change
 * signals lead to `report`, which reads the current state afresh. The constructor itself emits
 * nothing, so the state before the first change is not reported.
 */
#include "connectivity_monitor.h"

#include <QNetworkInformation>

bool ConnectivityMonitor::hasConnection(const QStringList &types)
{
    // An empty list counts as no connection.
    return std::any_of(types.cbegin(), types.cend(), [](const QString &t) { return t != QLatin1String("none"); });
}

SystemConnectivityMonitor::SystemConnectivityMonitor(QObject *parent)
    : ConnectivityMonitor(parent)
{
    // Without a loaded backend no signal is connected, so `report` never runs.
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivityMonitor::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivityMonitor::report);
}

void SystemConnectivityMonitor::report()
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    // Checked before the medium, so a lost connection is not reported as "wifi".
    if (!info || info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        Q_EMIT changed({QStringLiteral("none")});
        return;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        Q_EMIT changed({QStringLiteral("wifi")});
        break;
    case QNetworkInformation::TransportMedium::Ethernet:
        Q_EMIT changed({QStringLiteral("ethernet")});
        break;
    case QNetworkInformation::TransportMedium::Cellular:
        Q_EMIT changed({QStringLiteral("mobile")});
        break;
    // An unknown medium still counts as a connection, since it is not "none".
    default:
        Q_EMIT changed({QStringLiteral("other")});
        break;
    }
}
