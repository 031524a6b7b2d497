#include "fuzz_support.h"
#include "json_read.h"
#include "pos_codec.h"

#include <algorithm>

// The stored POS document. The reader repairs what it can; what it gives must write back to a text that
// reads as the same state, and the bill figures must come out whatever it holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<json::value> parsed = Json::parse(Fuzz::view(data, size));
    if (!parsed || !parsed->is_object())
        return 0;
    PosState state;
    try {
        state = PosCodec::stateFromJson(parsed->get_object());
    } catch (const JsonRead::DecodeError &) {
        return 0;
    }
    // A stored cart may hold negative prices; such a bill counts as nothing to pay.
    const qint64 bill = std::max<qint64>(state.billPaisas(), 0);
    Fuzz::check(state.discountPaisas() >= 0 && state.discountPaisas() <= bill, "a discount outside the bill");
    Fuzz::check(state.netPaisas() >= 0 && state.netPaisas() <= bill, "an amount due outside the bill");
    Fuzz::check(state.returnPaisas() >= 0, "negative change");
    state.itemsForSelectedCategory();

    const QByteArray text = PosCodec::encodeDocument(state);
    const std::optional<json::value> written = Json::parse(Json::view(text));
    Fuzz::check(written && written->is_object(), "the written POS document is not a JSON object");
    const PosState back = PosCodec::stateFromJson(written->get_object());
    Fuzz::check(back == state, "the written POS document reads back different");
    Fuzz::check(PosCodec::encodeDocument(back) == text, "the POS document writes differently the second time");
    return 0;
}
