/*
 * Lists printers, checks permission and sends finished bytes through a ThermalPrinter. Each
 * coroutine keeps the printer by reference across its awaits, so the printer must outlive the
 * returned task. printEscPos does not check permission itself.
 */
#include "receipt_print.h"

#include "network_thermal_printer.h"

QCoro::Task<QList<PairedPrinter>> listPairedPrinters(ThermalPrinter &printer)
{
    const QList<PrinterDevice> devices = co_await printer.pairedDevices();
    QList<PairedPrinter> printers;
    printers.reserve(devices.size());
    for (const PrinterDevice &device : devices) {
        const QString name = device.name.trimmed();
        // Trimming only decides whether the name is blank; any other name is listed as the device
        // gave it.
        printers.append(PairedPrinter{name.isEmpty() ? device.address : device.name, device.address});
    }
    co_return printers;
}

QCoro::Task<bool> ensureBluetoothPermissions(ThermalPrinter &printer)
{
    co_return co_await printer.permissionGranted();
}

QCoro::Task<bool> ensurePrinterPermissions(ThermalPrinter &printer, QString address)
{
    if (NetworkThermalPrinter::isNetworkAddress(address.trimmed()))
        co_return true;
    co_return co_await printer.permissionGranted();
}

QCoro::Task<bool> printEscPos(ThermalPrinter &printer, QByteArray bytes, QString mac)
{
    if (mac.trimmed().isEmpty() || bytes.isEmpty())
        co_return false;
    // One await per statement: g++ 12 miscompiles awaits inside && and ||.
    const bool connected = co_await printer.isConnected(mac);
    if (!connected) {
        const bool opened = co_await printer.connect(mac);
        if (!opened)
            co_return false;
    }
    // Nothing here closes the connection afterwards, so the next call asks isConnected again.
    co_return co_await printer.writeBytes(mac, bytes);
}
