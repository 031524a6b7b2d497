#include "fuzz_support.h"
#include "json_read.h"
#include "ledger_codec.h"
#include "ledger_journal.h"
#include "pos_receipt_store.h"
#include "preference_store.h"
#include "receipts_document.h"

// The journal records as a load reads them back: the ledger's change records and the receipts' sale
// records. Each reader refuses what it cannot read with its own error and nothing else; a ledger record
// that reads writes back to itself and changes the books the same way whether the replay's indexes are
// kept from record to record or built afresh; a receipt record that reads leaves a document that reads,
// holding that receipt.
namespace {

// Small books whose ids the seeds' records use, so that updates and deletes find what they change.
LedgerState books()
{
    const DateTime at = DateTime::fromParts(2024, 3, 5, 9, 30);
    LedgerState s;
    s.parties.append(Party{"p-1", PartyType::customer, "Asif Traders", "03001234567", std::nullopt, std::nullopt, at});
    s.parties.append(Party{"p-2", PartyType::supplier, "Noor Mills", std::nullopt, std::nullopt, std::nullopt, at});
    s.entries.append(LedgerEntry{"e-1", "p-1", 150050, TxType::creditGiven, at, std::nullopt, "flour"});
    s.entries.append(LedgerEntry{"e-2", "p-2", 90000, TxType::supplierPaid, at, std::nullopt, std::nullopt});
    s.cash.append(CashEntry{"c-1", 90000, false, "Supplier", at, std::nullopt, "e-2"});
    s.hydrated = true;
    return s;
}

void ledgerRecord(const json::value &record)
{
    LedgerChange change;
    try {
        change = LedgerJournal::decode(record);
    } catch (const JsonRead::DecodeError &) {
        return;
    }
    const QByteArray text = LedgerJournal::encode(change);
    const std::optional<json::value> written = Json::parse(Json::view(text));
    Fuzz::check(written.has_value(), "a ledger record writes text that is not JSON");
    Fuzz::check(LedgerJournal::encode(LedgerJournal::decode(*written)) == text, "a ledger record reads back different");

    // Twice in a row: the replayer's indexes then stand for lists the first record changed.
    LedgerState replayed = books();
    LedgerJournal::Replayer replayer;
    replayer(replayed, record);
    replayer(replayed, record);
    LedgerState fresh = books();
    for (int i = 0; i < 2; ++i) {
        RecordIndex<Party> parties;
        RecordIndex<LedgerEntry> entries;
        RecordIndex<CashEntry> cash;
        LedgerJournal::apply(fresh, change, LedgerJournal::Indexes{parties, entries, cash});
    }
    Fuzz::check(replayed == fresh, "the replay's indexes give other books than fresh ones");
    const QByteArray document = LedgerCodec::encodeDocument(replayed);
    const std::optional<json::value> reread = Json::parse(Json::view(document));
    Fuzz::check(reread && reread->is_object(), "the changed books write a text that is not an object");
    Fuzz::check(LedgerCodec::stateFromJson(reread->get_object()) == replayed, "the changed books read back different");
}

void receiptRecord(const QByteArray &record)
{
    ReceiptsDocument document;
    document.set(QStringLiteral("sale-1"), R"({"billNumber":1,"netPaisas":100})");
    try {
        PosReceiptStore::applyRecord(document, record);
    } catch (const PreferenceStoreError &) {
        return;
    }
    const std::optional<json::value> parsed = Json::parse(Json::view(record));
    Fuzz::check(parsed && parsed->is_object(), "a receipt record that is no object was applied");
    const QString sale = Json::toQString(parsed->get_object().at("sale").get_string());
    const std::optional<ReceiptsDocument> reread = ReceiptsDocument::read(document.text());
    Fuzz::check(reread.has_value(), "a receipt record leaves a document that does not read");
    const std::optional<json::value> stored = reread->entry(sale);
    Fuzz::check(stored && *stored == parsed->get_object().at("receipt"), "the document holds another receipt");
    Fuzz::check(reread->size() == (sale == QLatin1String("sale-1") ? 1 : 2), "a receipt record changed another sale");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray record = Fuzz::bytes(data, size);
    receiptRecord(record);
    const std::optional<json::value> parsed = Json::parse(Fuzz::view(data, size));
    if (parsed)
        ledgerRecord(*parsed);
    return 0;
}
