/*
 * Presents two printers as one by choosing, from the form of the address, which of them gets each
 * connection check, connect or write. It keeps no connection state of its own; the address is
 * passed on unchanged and the chosen printer's answer is returned.
 */
#include "routing_thermal_printer.h"

RoutingThermalPrinter::RoutingThermalPrinter(ThermalPrinter &bluetooth, NetworkThermalPrinter &network)
    : m_bluetooth(bluetooth)
    , m_network(network)
{
}

ThermalPrinter &RoutingThermalPrinter::route(const QString &address)
{
    return NetworkThermalPrinter::isNetworkAddress(address) ? static_cast<ThermalPrinter &>(m_network) : m_bluetooth;
}

QCoro::Task<bool> RoutingThermalPrinter::permissionGranted()
{
    const bool bluetooth = co_await m_bluetooth.permissionGranted();
    // Bluetooth is asked first in either case; a configured network printer turns a refusal into
    // true.
    co_return bluetooth || !m_network.configured().isEmpty();
}

QCoro::Task<QList<PrinterDevice>> RoutingThermalPrinter::pairedDevices()
{
    QList<PrinterDevice> devices;
    // The Bluetooth list is requested only after permission is confirmed; without it the network
    // printers are still listed.
    const bool bluetooth = co_await m_bluetooth.permissionGranted();
    if (bluetooth)
        devices = co_await m_bluetooth.pairedDevices();
    devices += co_await m_network.pairedDevices();
    co_return devices;
}

QCoro::Task<bool> RoutingThermalPrinter::isConnected(QString address)
{
    co_return co_await route(address).isConnected(address);
}

QCoro::Task<bool> RoutingThermalPrinter::connect(QString address)
{
    co_return co_await route(address).connect(address);
}

QCoro::Task<bool> RoutingThermalPrinter::writeBytes(QString address, QByteArray bytes)
{
    co_return co_await route(address).writeBytes(address, bytes);
}
