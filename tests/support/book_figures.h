#pragma once

#include "ledger_controller.h"
#include "pos_records.h"

#include <QStringList>

// What a shopkeeper reads off the screens, as text, so that two machines' books compare line by line.
namespace BookFigures {

// Each party's balance, then the receivable, payable and cash-in-hand totals.
inline QStringList figures(const LedgerController &ledger)
{
    QStringList out;
    for (const Party &p : ledger.state().parties)
        out << p.name + QStringLiteral(": ") + QString::number(ledger.partyBalancePaisas(p.id));
    out << QStringLiteral("receivable %1").arg(ledger.totalReceivablePaisas())
        << QStringLiteral("payable %1").arg(ledger.totalPayablePaisas())
        << QStringLiteral("cash %1").arg(ledger.cashInHandPaisas());
    return out;
}

// The cash book's rows with the ledger entry each one stands for.
inline QStringList cashBook(const LedgerState &state)
{
    QStringList out;
    for (const CashEntry &c : state.cash)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(c.category)
                   .arg(c.isIn ? '+' : '-')
                   .arg(c.amountPaisas)
                   .arg(c.linkedTxId.value_or(QStringLiteral("-")));
    return out;
}

// Category names, then each item's name, price and unit.
inline QStringList catalog(const PosState &state)
{
    QStringList out;
    for (const PosCategory &c : state.categories)
        out << c.name;
    for (const PosItem &i : state.items)
        out << QStringLiteral("%1 %2 %3").arg(i.name()).arg(i.salePricePaisas()).arg(i.unit());
    return out;
}

} // namespace BookFigures
