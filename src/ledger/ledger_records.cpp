/*
 * Maps party and transaction types to text names and back, and builds changed copies of ledger
 * records. A copy starts as the whole record and takes over only the fields the change holds.
 */
#include "ledger_records.h"

#include <array>

namespace {
// Indexed by enum value, so both tables must keep the order and length of their enums.
const std::array<QString, 3> kPartyTypeNames = {QStringLiteral("customer"), QStringLiteral("supplier"),
                                                QStringLiteral("party")};
const std::array<QString, 5> kTxTypeNames = {QStringLiteral("creditGiven"), QStringLiteral("paymentReceived"),
                                             QStringLiteral("supplierBill"), QStringLiteral("supplierPaid"),
                                             QStringLiteral("openingBalance")};
} // namespace

QString partyTypeName(PartyType type)
{
    return kPartyTypeNames[size_t(type)];
}

// The match is exact, case included: "Customer" gives no value.
std::optional<PartyType> partyTypeFromName(QStringView name)
{
    for (size_t i = 0; i < kPartyTypeNames.size(); ++i)
        if (name == kPartyTypeNames[i])
            return PartyType(i);
    return std::nullopt;
}

QString txTypeName(TxType type)
{
    return kTxTypeNames[size_t(type)];
}

std::optional<TxType> txTypeFromName(QStringView name)
{
    for (size_t i = 0; i < kTxTypeNames.size(); ++i)
        if (name == kTxTypeNames[i])
            return TxType(i);
    return std::nullopt;
}

LedgerEntry LedgerEntry::copyWith(const Changes &c) const
{
    // `id` and `partyId` cannot be changed this way.
    LedgerEntry e = *this;
    if (c.amountPaisas)
        e.amountPaisas = *c.amountPaisas;
    if (c.type)
        e.type = *c.type;
    if (c.date)
        e.date = *c.date;
    // The clear flag wins when a new value is given too.
    if (c.clearRecoveryAt)
        e.recoveryAt.reset();
    else if (c.recoveryAt)
        e.recoveryAt = c.recoveryAt;
    if (c.clearNote)
        e.note.reset();
    else if (c.note)
        e.note = c.note;
    return e;
}

LedgerState LedgerState::copyWith(Changes c) const
{
    LedgerState s = *this;
    if (c.parties)
        s.parties = std::move(*c.parties);
    if (c.entries)
        s.entries = std::move(*c.entries);
    if (c.cash)
        s.cash = std::move(*c.cash);
    // Tests whether a value was given, not the value itself, so `false` can be set too.
    if (c.hydrated)
        s.hydrated = *c.hydrated;
    return s;
}
