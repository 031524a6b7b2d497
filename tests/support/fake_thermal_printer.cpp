/*
 * Plays the printer from preset fields, with one remembered address as the connection state.
 * connect sets or clears that address, and writeBytes accepts and logs bytes for that address
 * alone.
 */
#include "fake_thermal_printer.h"

QCoro::Task<bool> FakeThermalPrinter::permissionGranted()
{
    co_return bool(permission);
}

QCoro::Task<QList<PrinterDevice>> FakeThermalPrinter::pairedDevices()
{
    co_return QList<PrinterDevice>(devices);
}

QCoro::Task<bool> FakeThermalPrinter::isConnected(QString address)
{
    co_return connectedAddress.has_value() && *connectedAddress == address;
}

QCoro::Task<bool> FakeThermalPrinter::connect(QString address)
{
    connectCalls.append(address);
    if (connectError)
        throw PrinterError(*connectError);
    // A refused attempt drops an earlier connection too, while the throw above leaves it standing.
    connectedAddress.reset();
    if (connectSucceeds)
        connectedAddress = address;
    co_return bool(connectSucceeds);
}

QCoro::Task<bool> FakeThermalPrinter::writeBytes(QString address, QByteArray bytes)
{
    if (!connectedAddress || *connectedAddress != address || !writeSucceeds)
        co_return false;
    writes.append(Write{address, bytes});
    co_return true;
}
