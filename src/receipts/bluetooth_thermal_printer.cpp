/*
 * Talks to a classic Bluetooth printer over an RFCOMM socket and lists the paired devices a search
 * turns up. The signals of both the search and the socket end in socketChanged(), which is what
 * waitForSocketChange() waits for. startConnection() merely begins to connect; linkState() then
 * maps the socket's state to a LinkState, and closeSocket() ends the link. A missing or
 * switched-off adapter gives an empty device list, but a PrinterError when connecting.
 */
#include "bluetooth_thermal_printer.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QDeadlineTimer>
#include <memory>

const QString BluetoothThermalPrinter::kSerialPortServiceUuid = QStringLiteral("00001101-0000-1000-8000-00805F9B34FB");

BluetoothThermalPrinter::BluetoothThermalPrinter(QObject *parent)
    : SocketThermalPrinter(
          Timing{std::chrono::milliseconds(15000), std::chrono::milliseconds(10000), kChunkBytes, kPause}, parent)
{
}

QString BluetoothThermalPrinter::unavailableReason()
{
    const QBluetoothLocalDevice local;
    if (!local.isValid())
        return QStringLiteral("No Bluetooth adapter found on this computer");
    if (local.hostMode() == QBluetoothLocalDevice::HostPoweredOff)
        return QStringLiteral("Bluetooth is switched off");
    return {};
}

QCoro::Task<bool> BluetoothThermalPrinter::permissionGranted()
{
    co_return unavailableReason().isEmpty();
}

QCoro::Task<QList<PrinterDevice>> BluetoothThermalPrinter::pairedDevices()
{
    QList<PrinterDevice> devices;
    if (!unavailableReason().isEmpty())
        co_return devices;
    const QBluetoothLocalDevice local;
    const auto agent = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
    bool done = false;
    // Refers to a local of this coroutine, so the connections that use it must be cut before the
    // function ends.
    const auto finish = [this, &done] {
        done = true;
        socketChanged();
    };
    QObject::connect(agent.get(), &QBluetoothDeviceDiscoveryAgent::finished, this, finish);
    QObject::connect(agent.get(), &QBluetoothDeviceDiscoveryAgent::canceled, this, finish);
    QObject::connect(agent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, finish);
    agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    const QDeadlineTimer deadline(kSearchTimeout);
    // A wake-up can have another cause than the search, so each turn checks again and waits just
    // for the time left: woken after 4 s, it waits at most 11000 ms more.
    while (!done && agent->isActive()) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (remaining <= std::chrono::milliseconds(0))
            break;
        co_await waitForSocketChange(remaining);
    }
    // Cut before stop(), whose canceled signal would otherwise call finish again. After a timeout
    // the devices found so far are still listed.
    QObject::disconnect(agent.get(), nullptr, this, nullptr);
    agent->stop();
    for (const QBluetoothDeviceInfo &info : agent->discoveredDevices()) {
        if (local.pairingStatus(info.address()) == QBluetoothLocalDevice::Unpaired)
            continue;
        devices.append(PrinterDevice{info.name(), info.address().toString()});
    }
    co_return devices;
}

QIODevice *BluetoothThermalPrinter::startConnection(const QString &address)
{
    // Text that is no Bluetooth address parses to a null one and gives nullptr; an unusable
    // adapter throws instead.
    const QBluetoothAddress device(address.trimmed());
    if (device.isNull())
        return nullptr;
    if (const QString reason = unavailableReason(); !reason.isEmpty())
        throw PrinterError(reason);
    auto *socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this);
    QObject::connect(socket, &QBluetoothSocket::stateChanged, this, [this] { socketChanged(); });
    QObject::connect(socket, &QBluetoothSocket::errorOccurred, this, [this] { socketChanged(); });
    QObject::connect(socket, &QIODevice::bytesWritten, this, [this] { socketChanged(); });
    socket->connectToService(device, QBluetoothUuid(kSerialPortServiceUuid));
    return socket;
}

SocketThermalPrinter::LinkState BluetoothThermalPrinter::linkState(QIODevice *socket) const
{
    switch (static_cast<QBluetoothSocket *>(socket)->state()) {
    case QBluetoothSocket::SocketState::ConnectedState:
        return LinkState::Connected;
    case QBluetoothSocket::SocketState::ServiceLookupState:
    case QBluetoothSocket::SocketState::ConnectingState:
        return LinkState::Connecting;
    default:
        return LinkState::Closed;
    }
}

void BluetoothThermalPrinter::closeSocket(QIODevice *socket)
{
    // abort() changes the socket's state; with the connections cut first, closing does not report
    // back through socketChanged().
    QObject::disconnect(socket, nullptr, this, nullptr);
    static_cast<QBluetoothSocket *>(socket)->abort();
}

QString BluetoothThermalPrinter::canonicalAddress(const QString &address) const
{
    const QBluetoothAddress device(address.trimmed());
    // One spelling per device: lower-case hex digits come back in upper case with colons. Text
    // that does not parse is kept, trimmed.
    return device.isNull() ? address.trimmed() : device.toString();
}
