/*
 * Turns the lists of a LedgerState into party balances, receivable and payable totals and cash
 * sums. Each entry gets its sign from addsToBalance() and each cash entry from isIn; the signed
 * amounts are added in 128 bits and clamped by saturate() once the sum is complete. balances()
 * covers the whole party list while partyBalancePaisas() scans for one party, and both go through
 * effect() so that they agree. sharePartyIds() may run beforehand: it changes which lookup in
 * balances() finds a party, not the figures. Nothing is kept between calls.
 */
#include "ledger_figures.h"

#include <algorithm>
#include <limits>

namespace LedgerFigures {

qint64 saturate(__int128 value)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    return value > max ? max : value < min ? min : qint64(value);
}

namespace {

using Wide = __int128;

// What one entry does to its party's balance.
Wide effect(const LedgerEntry &entry, PartyType partyType)
{
    // Widened before the sign is applied, because negating the smallest qint64 would overflow in
    // 64 bits.
    const Wide amount = entry.amountPaisas;
    return addsToBalance(entry.type, partyType) ? amount : -amount;
}

// A positive balance of any other type, suppliers included, enters neither total.
bool countsAsReceivable(PartyType type)
{
    return type == PartyType::customer || type == PartyType::party;
}

constexpr qint64 kMicrosPerDay = qint64(86'400) * 1'000'000;

// Division rounding down, where C++ rounds towards zero. One microsecond before the epoch is -1 /
// kMicrosPerDay, which gives 0 with a remainder, so the result is day -1 and not day 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

bool addsToBalance(TxType type, PartyType partyType)
{
    switch (type) {
    case TxType::creditGiven:
    case TxType::supplierPaid:
        return true;
    case TxType::paymentReceived:
    case TxType::supplierBill:
        return false;
    // A supplier's opening balance is what the shop already owes, so it counts like a bill; for
    // other types it counts like credit given.
    case TxType::openingBalance:
        return partyType != PartyType::supplier;
    }
    return true;
}

qint64 partyBalancePaisas(const LedgerState &state, const QString &partyId)
{
    const auto party =
        std::find_if(state.parties.cbegin(), state.parties.cend(), [&](const Party &p) { return p.id == partyId; });
    if (party == state.parties.cend())
        return 0;
    Wide sum = 0;
    for (const LedgerEntry &entry : state.entries) {
        if (entry.partyId == partyId)
            sum += effect(entry, party->type);
    }
    return saturate(sum);
}

Balances balances(const LedgerState &state)
{
    struct Slot {
        QString id;
        PartyType type;
        Wide sum = 0;
    };
    QList<Slot> sums;
    QHash<QString, qsizetype> byId;
    // Entries usually share their party's id text (see sharePartyIds), so most are matched by the
    // address of that text, without hashing or comparing it.
    QHash<const QChar *, qsizetype> byText;
    sums.reserve(state.parties.size());
    byId.reserve(state.parties.size());
    byText.reserve(state.parties.size());
    for (const Party &party : state.parties) {
        if (byId.contains(party.id)) // the first party with an id decides its type
            continue;
        byId.insert(party.id, sums.size());
        byText.insert(party.id.constData(), sums.size());
        sums.append(Slot{party.id, party.type});
    }
    for (const LedgerEntry &entry : state.entries) {
        qsizetype slot = byText.value(entry.partyId.constData(), -1);
        // An address hit is confirmed by comparing the ids. Otherwise the lookup falls back to the
        // id's content, so unshared text costs time but gives the same sums. An entry whose party
        // is not listed stays at -1 and is skipped.
        if (slot < 0 || sums[slot].id != entry.partyId)
            slot = byId.value(entry.partyId, -1);
        if (slot >= 0)
            sums[slot].sum += effect(entry, sums[slot].type);
    }

    Balances out;
    out.byParty.reserve(sums.size());
    for (const Slot &slot : sums)
        out.byParty.insert(slot.id, saturate(slot.sum));
    // Totals go through the party list, one term per listed party.
    Wide receivable = 0;
    // Parties are not netted against each other: customers at 500 and -200 give 500 receivable and
    // 200 payable.
    Wide payable = 0;
    for (const Party &party : state.parties) {
        const qint64 balance = out.byParty.value(party.id);
        if (balance > 0 && countsAsReceivable(party.type))
            receivable += balance;
        else if (balance < 0)
            payable -= Wide(balance);
    }
    out.totalReceivablePaisas = saturate(receivable);
    out.totalPayablePaisas = saturate(payable);
    return out;
}

void sharePartyIds(LedgerState &state)
{
    QHash<QString, QString> ids;
    ids.reserve(state.parties.size());
    for (const Party &party : state.parties)
        ids.insert(party.id, party.id);
    qsizetype i = 0;
    for (const LedgerEntry &entry : std::as_const(state.entries)) {
        const auto it = ids.constFind(entry.partyId);
        // Entries that already share the text are left unwritten, and entries of unlisted parties
        // keep their own id.
        if (it != ids.cend() && it->constData() != entry.partyId.constData())
            state.entries[i].partyId = *it;
        ++i;
    }
}

qint64 cashInHandPaisas(const LedgerState &state)
{
    Wide sum = 0;
    for (const CashEntry &cash : state.cash)
        sum += cash.isIn ? Wide(cash.amountPaisas) : -Wide(cash.amountPaisas);
    return saturate(sum);
}

qint64 todayCashNetPaisas(const LedgerState &state, const DateTime &localNow)
{
    // A date-time counts from midnight of its own zone, so its calendar day is a whole-day division.
    const qint64 today = floorDiv(localNow.micros(), kMicrosPerDay);
    Wide sum = 0;
    for (const CashEntry &cash : state.cash) {
        if (floorDiv(cash.date.micros(), kMicrosPerDay) == today)
            sum += cash.isIn ? Wide(cash.amountPaisas) : -Wide(cash.amountPaisas);
    }
    return saturate(sum);
}

} // namespace LedgerFigures
