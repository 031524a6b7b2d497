#pragma once

#include "socket_thermal_printer.h"

#include <QBluetoothSocket>

// A classic Bluetooth thermal printer, reached through its serial-port service over RFCOMM. Printers are
// the devices paired with this machine that a device search reports.
class BluetoothThermalPrinter final : public SocketThermalPrinter {
    Q_OBJECT
public:
    static const QString kSerialPortServiceUuid; // "00001101-0000-1000-8000-00805F9B34FB"

    // Cheap thermal printers have an input buffer of a few kilobytes and no working flow control over
    // the serial link; a whole stream sent at once (a logo alone is 2.5 to 4 KB) overruns it and the
    // printer drops bytes, which prints as garbage. 256 bytes every 30 ms (about 8 KB/s) stays below
    // what such a printer prints of a picture band.
    static constexpr qsizetype kChunkBytes = 256;
    static constexpr std::chrono::milliseconds kPause{30};
    // A device search ends by itself after some seconds; this bounds it when the adapter never says so.
    static constexpr std::chrono::milliseconds kSearchTimeout{15000};

    explicit BluetoothThermalPrinter(QObject *parent = nullptr);

    // True when this machine has a Bluetooth adapter that is switched on. (Desktop systems ask no
    // permission of their own.)
    QCoro::Task<bool> permissionGranted() override;
    // Paired devices found by a search, in the order found; empty without a usable adapter.
    QCoro::Task<QList<PrinterDevice>> pairedDevices() override;

    // Why Bluetooth cannot be used here, or empty when it can.
    static QString unavailableReason();

protected:
    QIODevice *startConnection(const QString &address) override;
    LinkState linkState(QIODevice *socket) const override;
    void closeSocket(QIODevice *socket) override;
    QString canonicalAddress(const QString &address) const override;
};
