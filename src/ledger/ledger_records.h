#pragma once

#include "chunked_list.h"
#include "date_time.h"

#include <QList>
#include <QString>
#include <optional>

enum class PartyType { customer, supplier, party };

// In this order: the balance rules depend on it.
enum class TxType { creditGiven, paymentReceived, supplierBill, supplierPaid, openingBalance };

QString partyTypeName(PartyType type);
std::optional<PartyType> partyTypeFromName(QStringView name);
QString txTypeName(TxType type);
std::optional<TxType> txTypeFromName(QStringView name);

// A customer, supplier or other party of the shop. Never changed after creation: a change replaces it.
struct Party {
    QString id;
    PartyType type = PartyType::customer;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> city;
    std::optional<QString> imagePath;
    std::optional<DateTime> createdAt;

    friend bool operator==(const Party &, const Party &) = default;
};

// An amount given to or received from a party.
struct LedgerEntry {
    QString id;
    QString partyId;
    qint64 amountPaisas = 0;
    TxType type = TxType::creditGiven;
    DateTime date;
    std::optional<DateTime> recoveryAt;
    std::optional<QString> note;

    // Fields to change; a field left empty keeps its value, a clear flag empties its field.
    struct Changes {
        std::optional<qint64> amountPaisas;
        std::optional<TxType> type;
        std::optional<DateTime> date;
        std::optional<DateTime> recoveryAt;
        std::optional<QString> note;
        bool clearRecoveryAt = false;
        bool clearNote = false;
    };
    LedgerEntry copyWith(const Changes &changes) const;

    friend bool operator==(const LedgerEntry &, const LedgerEntry &) = default;
};

// A line of the cash book. Entries made by the ledger carry the id of their ledger entry.
struct CashEntry {
    QString id;
    qint64 amountPaisas = 0;
    bool isIn = true;
    QString category;
    DateTime date;
    std::optional<QString> note;
    std::optional<QString> linkedTxId;

    friend bool operator==(const CashEntry &, const CashEntry &) = default;
};

using PartyList = ChunkedList<Party>;
using LedgerEntryList = ChunkedList<LedgerEntry>;
using CashEntryList = ChunkedList<CashEntry>;

// The whole ledger of one business, newest first in each list. The lists are chunked so that a
// change copies a few hundred records, not the whole ledger.
struct LedgerState {
    PartyList parties;
    LedgerEntryList entries;
    CashEntryList cash;
    bool hydrated = false; // never stored

    struct Changes {
        std::optional<PartyList> parties;
        std::optional<LedgerEntryList> entries;
        std::optional<CashEntryList> cash;
        std::optional<bool> hydrated;
    };
    LedgerState copyWith(Changes changes) const;

    friend bool operator==(const LedgerState &, const LedgerState &) = default;
};
