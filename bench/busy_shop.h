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
// Gives the party `partyId` 5,000 more entries, newest first, the same on every call: the one big
// party the screen figures open.
void addBigParty(LedgerState &state, const QString &partyId);

} // namespace BusyShop
