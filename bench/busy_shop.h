#pragma once

#include "ledger_records.h"

#include <QByteArray>

// The "busy shop after three years" workload: 2,000 parties, 100,000 ledger entries and 150,000 cash
// entries (about 48 MB of JSON), generated deterministically from a seed.
namespace BusyShop {

struct Size {
    int parties = 2000;
    int entries = 100000;
    int cash = 150000;
};

LedgerState ledger(Size size = {}, quint64 seed = 20240305);
QByteArray ledgerDocument(Size size = {}, quint64 seed = 20240305);
// A fresh random id in canonical version-4 form.
QString id(quint64 &state);

} // namespace BusyShop
