/*
 * Drives a receipt printer over a plain TCP socket and offers the configured addresses for choice.
 * parseAddress() is the one gate: the setting, the device list, connecting and the canonical form
 * all go through it. startConnection() returns while the connection is still being made, and the
 * socket's signals report progress through socketChanged(), with linkState() telling how far it
 * has come.
 */
#include "network_thermal_printer.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

NetworkThermalPrinter::NetworkThermalPrinter(QStringList configured, QObject *parent)
    // A network printer buffers and TCP paces the stream, so it goes out whole.
    : SocketThermalPrinter(
          Timing{std::chrono::milliseconds(5000), std::chrono::milliseconds(10000), 0, std::chrono::milliseconds(0)},
          parent)
    , m_configured(std::move(configured))
{
}

bool NetworkThermalPrinter::isNetworkAddress(const QString &address)
{
    return address.trimmed().startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

std::optional<NetworkThermalPrinter::Endpoint> NetworkThermalPrinter::parseAddress(const QString &address)
{
    if (!isNetworkAddress(address))
        return std::nullopt;
    // Strict mode refuses a malformed address instead of repairing it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // An endpoint has room for host and port alone, so other URL parts are refused rather than
    // dropped; a lone trailing slash is allowed.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const int port = url.port(kDefaultPort);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return Endpoint{url.host(), quint16(port)};
}

QStringList NetworkThermalPrinter::addressesFromSetting(const QString &text)
{
    QStringList addresses;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // Parts that are no valid address are left out without an error, so one mistyped entry does
    // not cost the others.
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts))
        if (parseAddress(part) && !addresses.contains(part))
            addresses.append(part);
    return addresses;
}

QStringList NetworkThermalPrinter::configuredAddresses()
{
    return addressesFromSetting(qEnvironmentVariable(kSettingName));
}

QCoro::Task<bool> NetworkThermalPrinter::permissionGranted()
{
    co_return true;
}

QCoro::Task<QList<PrinterDevice>> NetworkThermalPrinter::pairedDevices()
{
    QList<PrinterDevice> devices;
    for (const QString &address : m_configured) {
        // The constructor takes its list unchecked, so entries are parsed here and unusable ones
        // skipped.
        const std::optional<Endpoint> endpoint = parseAddress(address);
        if (endpoint)
            devices.append(PrinterDevice{
                QStringLiteral("Network printer %1:%2").arg(endpoint->host).arg(endpoint->port), address});
    }
    co_return devices;
}

QIODevice *NetworkThermalPrinter::startConnection(const QString &address)
{
    const std::optional<Endpoint> endpoint = parseAddress(address);
    if (!endpoint)
        return nullptr;
    // Owned by this object as its parent. The signals are connected before connectToHost() so that
    // no early change is missed.
    auto *socket = new QTcpSocket(this);
    QObject::connect(socket, &QAbstractSocket::stateChanged, this, [this] { socketChanged(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this] { socketChanged(); });
    QObject::connect(socket, &QIODevice::bytesWritten, this, [this] { socketChanged(); });
    socket->connectToHost(endpoint->host, endpoint->port);
    return socket;
}

SocketThermalPrinter::LinkState NetworkThermalPrinter::linkState(QIODevice *socket) const
{
    switch (static_cast<QTcpSocket *>(socket)->state()) {
    case QAbstractSocket::ConnectedState:
        return LinkState::Connected;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return LinkState::Connecting;
    default:
        return LinkState::Closed;
    }
}

void NetworkThermalPrinter::closeSocket(QIODevice *socket)
{
    // Cut first, or the state change from abort() would call socketChanged() for a link being
    // given up.
    QObject::disconnect(socket, nullptr, this, nullptr);
    static_cast<QTcpSocket *>(socket)->abort();
}

QString NetworkThermalPrinter::canonicalAddress(const QString &address) const
{
    const std::optional<Endpoint> endpoint = parseAddress(address);
    if (!endpoint)
        return address.trimmed();
    const QString host = endpoint->host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + endpoint->host + QLatin1Char(']')
                             : endpoint->host.toLower();
    return QStringLiteral("tcp://%1:%2").arg(host).arg(endpoint->port);
}
