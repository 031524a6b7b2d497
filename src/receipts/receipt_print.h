#pragma once

#include "paired_printer.h"
#include "thermal_printer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

// The printers to choose from, in the order the printer interface gives them; a device without a name
// is listed under its address.
QCoro::Task<QList<PairedPrinter>> listPairedPrinters(ThermalPrinter &printer);
// Whether printing may use Bluetooth here.
QCoro::Task<bool> ensureBluetoothPermissions(ThermalPrinter &printer);
// Whether printing to this address may go ahead: a network printer ("tcp://") needs no Bluetooth
// permission, so a shop without a Bluetooth adapter can still print to one.
QCoro::Task<bool> ensurePrinterPermissions(ThermalPrinter &printer, QString address);
// Sends a whole ESC/POS stream to the printer at `mac`, connecting first unless a connection to it is
// open. False for a blank address, no bytes, a failed connection or a failed write.
QCoro::Task<bool> printEscPos(ThermalPrinter &printer, QByteArray bytes, QString mac);
