#pragma once

#include "network_thermal_printer.h"
#include "thermal_printer.h"

// The printer the application talks to: addresses "tcp://..." go to the network printer, every other
// address to Bluetooth. Configured network printers are offered next to the paired Bluetooth ones.
class RoutingThermalPrinter final : public ThermalPrinter {
public:
    RoutingThermalPrinter(ThermalPrinter &bluetooth, NetworkThermalPrinter &network);

    // Bluetooth is usable, or a network printer is configured (a shop printing over the network must not
    // be stopped for want of Bluetooth).
    QCoro::Task<bool> permissionGranted() override;
    // Paired Bluetooth printers (when Bluetooth is usable), then the configured network printers.
    QCoro::Task<QList<PrinterDevice>> pairedDevices() override;
    QCoro::Task<bool> isConnected(QString address) override;
    QCoro::Task<bool> connect(QString address) override;
    QCoro::Task<bool> writeBytes(QString address, QByteArray bytes) override;

private:
    ThermalPrinter &route(const QString &address);

    ThermalPrinter &m_bluetooth;
    NetworkThermalPrinter &m_network;
};
