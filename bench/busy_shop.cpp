/*
 * Builds a repeatable synthetic ledger for benchmarks. One 64-bit generator state, started from
 * the seed, passes by reference through each helper, so equal sizes and seeds give equal data.
 * Parties come first because entries pick their owners from them, then entries, then cash, which
 * mirrors some of the entries. The encoded document is the same ledger passed through the codec,
 * and a separate step can load one party with many more entries.
 */
#include "busy_shop.h"

#include "ledger_codec.h"

#include <random>

namespace BusyShop {

namespace {
quint64 next(quint64 &state)
{
    // splitmix64: fast, deterministic, good enough for test data.
    quint64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Draws a whole millisecond in the 1,095 days from 1 January 2022, so the latest possible moment
// falls on 30 December 2024, as 2024 is a leap year.
DateTime dateIn3Years(quint64 &state)
{
    const qint64 start = DateTime::fromParts(2022, 1, 1).micros();
    const qint64 span = qint64(3) * 365 * 86400 * 1'000'000;
    return DateTime(start + qint64(next(state) % quint64(span / 1000)) * 1000, false);
}
} // namespace

QString id(quint64 &state)
{
    // Two separate statements fix the order of the draws; inside one argument chain the order
    // would be harder to rely on.
    const quint64 a = next(state);
    const quint64 b = next(state);
    // The literal 4 is the version digit, and 0x8000 over 14 random bits makes the next group
    // start with 8, 9, a or b.
    return QStringLiteral("%1-%2-4%3-%4-%5")
        .arg(a >> 32, 8, 16, QLatin1Char('0'))
        .arg((a >> 16) & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(a & 0xFFF, 3, 16, QLatin1Char('0'))
        .arg(0x8000 | ((b >> 48) & 0x3FFF), 4, 16, QLatin1Char('0'))
        .arg(b & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
}

LedgerState ledger(Size size, quint64 seed)
{
    quint64 state = seed;
    LedgerState s;
    static const QStringList cities = {QStringLiteral("Lahore"), QStringLiteral("Karachi"), QStringLiteral("Multan"),
                                       QStringLiteral("Faisalabad")};
    static const QStringList categories = {QStringLiteral("Sale"), QStringLiteral("Kiraya"), QStringLiteral("Bijli"),
                                           QStringLiteral("Tankhwah"), QStringLiteral("POS Sale")};
    s.parties.reserve(size.parties);
    for (int i = 0; i < size.parties; ++i) {
        Party p;
        p.id = id(state);
        p.type = PartyType(next(state) % 3);
        p.name = QStringLiteral("Party %1").arg(i);
        // The number of draws depends on their results, so adding, removing or reordering one
        // changes all data generated after it.
        if (next(state) % 2)
            p.phone = QStringLiteral("0300%1").arg(next(state) % 10000000, 7, 10, QLatin1Char('0'));
        if (next(state) % 3 == 0)
            p.city = cities[int(next(state) % cities.size())];
        p.createdAt = dateIn3Years(state);
        s.parties.append(p);
    }
    s.entries.reserve(size.entries);
    QList<int> linkedEntries;
    for (int i = 0; i < size.entries; ++i) {
        LedgerEntry e;
        e.id = id(state);
        e.partyId = s.parties[int(next(state) % quint64(size.parties))].id;
        e.amountPaisas = qint64(next(state) % 5'000'000);
        e.type = TxType(next(state) % 5);
        e.date = dateIn3Years(state);
        if (next(state) % 4 == 0)
            e.recoveryAt = dateIn3Years(state);
        if (next(state) % 3 == 0)
            e.note = QStringLiteral("Note for bill %1").arg(i);
        // Remembers indexes of the entries that the cash loop below will mirror.
        if (e.type == TxType::paymentReceived || e.type == TxType::supplierPaid)
            linkedEntries.append(i);
        s.entries.append(e);
    }
    s.cash.reserve(size.cash);
    for (int i = 0; i < size.cash; ++i) {
        CashEntry c;
        c.id = id(state);
        // The first cash entries pair one to one with the remembered entries, copying amount, date
        // and note and linking by id. If size.cash is smaller than that list, the remaining
        // entries get no cash entry.
        if (i < linkedEntries.size()) {
            const LedgerEntry &e = s.entries[linkedEntries[i]];
            c.amountPaisas = e.amountPaisas;
            c.isIn = e.type == TxType::paymentReceived;
            c.category = c.isIn ? QStringLiteral("Wasooli") : QStringLiteral("Supplier Paid");
            c.date = e.date;
            c.note = e.note;
            c.linkedTxId = e.id;
        } else {
            c.amountPaisas = qint64(next(state) % 2'000'000);
            c.isIn = next(state) % 2;
            c.category = categories[int(next(state) % categories.size())];
            c.date = dateIn3Years(state);
            if (next(state) % 3 == 0)
                c.note = QStringLiteral("Cash note %1").arg(i);
        }
        s.cash.append(c);
    }
    s.hydrated = true;
    return s;
}

QByteArray ledgerDocument(Size size, quint64 seed)
{
    return LedgerCodec::encodeDocument(ledger(size, seed));
}

void addBigParty(LedgerState &state, const QString &partyId)
{
    quint64 seed = 77;
    for (int i = 0; i < 5000; ++i) {
        LedgerEntry e;
        e.id = id(seed);
        e.partyId = partyId;
        e.amountPaisas = 1000 + i;
        e.type = TxType(i % 5);
        // Days stop at 28, so each month is valid: i = 4999 gives 16 August 2023, 07:19.
        e.date = DateTime::fromParts(2023, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        if (i % 4 == 0)
            e.note = QStringLiteral("bill %1").arg(i);
        state.entries.prepend(e);
    }
}

} // namespace BusyShop
