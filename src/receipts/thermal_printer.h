#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <stdexcept>

// A printer the machine knows: its name as the system reports it (may be blank) and its address.
struct PrinterDevice {
    QString name;
    QString address;
    friend bool operator==(const PrinterDevice &, const PrinterDevice &) = default;
};

// A printer that cannot be used at all (no Bluetooth adapter, say); the message is for the user.
struct PrinterError : std::runtime_error {
    explicit PrinterError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The receipt printer as the application uses it. A connection, once open, stays open for the next print.
//
// Connection status and writing name the printer's address, so that bytes for one printer never go down
// a connection still open to another (after the business or its chosen printer changed).
class ThermalPrinter {
public:
    virtual ~ThermalPrinter() = default;

    // Whether printers of this kind can be used here.
    virtual QCoro::Task<bool> permissionGranted() = 0;
    // The printers that can be chosen; may take several seconds.
    virtual QCoro::Task<QList<PrinterDevice>> pairedDevices() = 0;
    // Whether a connection to the printer at `address` is already open.
    virtual QCoro::Task<bool> isConnected(QString address) = 0;
    // Opens a connection to the printer at `address` (closing one to another printer); true when it is
    // ready to take bytes.
    virtual QCoro::Task<bool> connect(QString address) = 0;
    // True when every byte was handed to the printer at `address`; false on any failure.
    virtual QCoro::Task<bool> writeBytes(QString address, QByteArray bytes) = 0;
};
