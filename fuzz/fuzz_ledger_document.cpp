#include "fuzz_support.h"
#include "json_read.h"
#include "ledger_codec.h"
#include "ledger_figures.h"

// The stored ledger. A document that reads must write back to a text that reads as the same books, and
// its figures must come out whatever amounts it holds. The reader of the text itself (what a load uses)
// must read the same books and refuse the same texts as the parse into JSON values and the reader of those.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::optional<LedgerState> straight;
    try {
        straight = LedgerCodec::readDocument(Fuzz::view(data, size));
    } catch (const JsonRead::DecodeError &) {
    }
    const std::optional<json::value> parsed = Json::parse(Fuzz::view(data, size));
    if (!parsed || !parsed->is_object()) {
        Fuzz::check(!straight, "the text reader reads what is no JSON object");
        return 0;
    }
    LedgerState state;
    try {
        state = LedgerCodec::stateFromJson(parsed->get_object());
    } catch (const JsonRead::DecodeError &) {
        Fuzz::check(!straight, "the text reader reads a document the value reader refuses");
        return 0;
    }
    Fuzz::check(straight && *straight == state, "the text reader reads other books than the value reader");
    LedgerFigures::sharePartyIds(state);
    const LedgerFigures::Balances balances = LedgerFigures::balances(state);
    Fuzz::check(balances.totalReceivablePaisas >= 0 && balances.totalPayablePaisas >= 0, "a negative total");
    LedgerFigures::cashInHandPaisas(state);
    LedgerFigures::todayCashNetPaisas(state, DateTime::fromParts(2024, 3, 5, 12));

    const QByteArray text = LedgerCodec::encodeDocument(state);
    const std::optional<json::value> written = Json::parse(Json::view(text));
    Fuzz::check(written && written->is_object(), "the written ledger is not a JSON object");
    const LedgerState back = LedgerCodec::stateFromJson(written->get_object());
    Fuzz::check(back == state, "the written ledger reads back different");
    Fuzz::check(LedgerCodec::encodeDocument(back) == text, "the ledger writes differently the second time");
    return 0;
}
