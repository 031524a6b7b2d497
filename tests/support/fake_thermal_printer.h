#pragma once

#include "thermal_printer.h"

#include <optional>

// A printer for tests: answers as set up and records what it was asked.
class FakeThermalPrinter final : public ThermalPrinter {
public:
    struct Write {
        QString address;
        QByteArray bytes;
    };

    bool permission = true;
    QList<PrinterDevice> devices;
    bool connectSucceeds = true;
    bool writeSucceeds = true;
    std::optional<QString> connectError; // connect throws PrinterError with this text

    std::optional<QString> connectedAddress;
    QStringList connectCalls;
    QList<Write> writes;

    QCoro::Task<bool> permissionGranted() override;
    QCoro::Task<QList<PrinterDevice>> pairedDevices() override;
    QCoro::Task<bool> isConnected(QString address) override;
    QCoro::Task<bool> connect(QString address) override;
    QCoro::Task<bool> writeBytes(QString address, QByteArray bytes) override;
};
