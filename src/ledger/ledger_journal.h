#pragma once

#include "json.h"
#include "ledger_records.h"
#include "record_index.h"

#include <QByteArray>
#include <QList>
#include <optional>

// One change of the ledger's lists as the journal keeps it. Every operation of the ledger store, local
// or pulled, is one of these, and `apply` is the one place the lists change: the same function runs at
// the commit and when the journal is replayed on the stored document, so both give the same books.
struct LedgerChange {
    enum class Kind {
        PutParty,    // party put by id (replaced in place, else added at the front)
        PutEntry,    // entry put by id, with its linked cash entry put by id when there is one
        PutCash,     // cash entry put by id
        UpdateEntry, // an entry that is there replaced, its linked cash entries replaced by `cash`
        DeleteEntry, // entry `id`, its linked cash entries, and its party when it was the last entry
        DeleteParty, // party `id` and its entries
        Restore,     // what a delete took away, back in its places
    };
    Kind kind = Kind::PutParty;
    QString id;
    std::optional<Party> party;
    qsizetype partyAt = 0;
    std::optional<LedgerEntry> entry;
    qsizetype entryAt = 0;
    std::optional<CashEntry> cash;
    QList<CashEntry> restoredCash; // with their places, ascending
    QList<qsizetype> restoredCashAt;
};

namespace LedgerJournal {

struct Indexes {
    RecordIndex<Party> &parties;
    RecordIndex<LedgerEntry> &entries;
    RecordIndex<CashEntry> &cash;
};

void apply(LedgerState &s, const LedgerChange &change, Indexes indexes);

// The record's text: the change's kind and its records in the document's own form.
QByteArray encode(const LedgerChange &change);
// Throws JsonRead::DecodeError for anything that is not such a record.
LedgerChange decode(const json::value &record);
// Applies records one after the other, with indexes of its own kept between them: what a load runs
// over the journal.
class Replayer {
public:
    void operator()(LedgerState &s, const json::value &record);

private:
    RecordIndex<Party> m_parties;
    RecordIndex<LedgerEntry> m_entries;
    RecordIndex<CashEntry> m_cash;
};

} // namespace LedgerJournal
