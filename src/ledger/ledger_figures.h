#pragma once

#include "ledger_records.h"

#include <QHash>

// Balances and totals of a ledger, computed from its lists.
//
// Amounts can come from the server or an old document with any 64-bit value, so sums are taken exactly
// (in 128 bits) and then saturated to the 64-bit range: a balance or total beyond it shows as the
// largest (or smallest) amount instead of wrapping round to the opposite sign.
namespace LedgerFigures {

// Positive: the party owes the shop; negative: the shop owes the party. 0 for an id no party has, even
// when entries carry it. The first party with the id decides how an opening balance counts.
qint64 partyBalancePaisas(const LedgerState &state, const QString &partyId);

// Whether an entry of this type adds its amount to its party's balance (the shop gave) or takes it
// away (the shop received). Running balances of a statement follow the same rule as the balances here.
bool addsToBalance(TxType type, PartyType partyType);

// A sum kept wider than 64 bits, brought back into range the way every balance is: clamped at the ends.
qint64 saturate(__int128 value);

// Every party's balance, found in one pass over the entries, and the two totals built from them.
struct Balances {
    QHash<QString, qint64> byParty;   // the ids of the party list only
    qint64 totalReceivablePaisas = 0; // positive balances of customers and other parties
    qint64 totalPayablePaisas = 0;    // magnitudes of negative balances, whatever the type
};
Balances balances(const LedgerState &state);

// Makes every entry's party id share the text of its party's id (same content, one copy): less memory
// for a decoded document, and balances then match entries to parties by address.
void sharePartyIds(LedgerState &state);

// Cash in minus cash out, over the whole cash book.
qint64 cashInHandPaisas(const LedgerState &state);
// The same over the cash entries dated on the calendar day of `localNow`. Each entry's date counts in
// the zone it carries: a UTC date by its UTC calendar day.
qint64 todayCashNetPaisas(const LedgerState &state, const DateTime &localNow);

} // namespace LedgerFigures
