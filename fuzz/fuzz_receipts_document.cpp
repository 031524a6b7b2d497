#include "fake_fuzz_clock.h"
#include "fuzz_support.h"
#include "json_read.h"
#include "receipts_document.h"
#include "sale_receipt.h"

#include <boost/json/object.hpp>

// The stored receipts. The index the document keeps must give what a full parse gives for every sale,
// a receipt spliced in must leave a valid document with the others untouched, and every stored receipt
// must read into a receipt that writes back as itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = Fuzz::bytes(data, size);
    std::optional<ReceiptsDocument> document = ReceiptsDocument::read(text);
    const std::optional<json::value> parsed = Json::parse(Json::view(text));
    Fuzz::check(document.has_value() == (parsed && parsed->is_object()), "the index disagrees on what reads");
    if (!document)
        return 0;
    const json::object &all = parsed->get_object();

    QHash<QString, json::value> expected; // the last value of each key, as a full parse sees it
    for (const json::key_value_pair &member : all)
        expected.insert(Json::toQString(json::string(member.key())), member.value());
    Fuzz::check(document->size() == expected.size(), "the index holds another number of sales");

    const FixedFuzzClock clock;
    const BusinessProfile business;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const std::optional<json::value> entry = document->entry(it.key());
        Fuzz::check(entry && *entry == it.value(), "the index gives another value than the full parse");
        if (!entry->is_object())
            continue;
        try {
            const SaleReceipt receipt = SaleReceipt::fromJsonWithBusiness(entry->get_object(), business, clock);
            const SaleReceipt back = SaleReceipt::fromJsonWithBusiness(receipt.toJson(), business, clock);
            Fuzz::check(back == receipt, "a stored receipt reads back different");
        } catch (const JsonRead::DecodeError &) {
        } catch (const Json::WriteError &) {
        }
    }

    // Replace the first sale (when there is one) and add a new one.
    const std::string receipt = R"({"lines":[],"subtotalPaisas":1,"discountPaisas":0,"netPaisas":1,"paidPaisas":1})";
    if (!expected.isEmpty()) {
        const QString first = expected.cbegin().key();
        document->set(first, receipt);
        expected[first] = *Json::parse(receipt);
    }
    const QString added = QStringLiteral("sale \"new\"");
    if (!expected.contains(added)) {
        document->set(added, receipt);
        expected.insert(added, *Json::parse(receipt));
    }
    const std::optional<ReceiptsDocument> reread = ReceiptsDocument::read(document->text());
    Fuzz::check(reread.has_value(), "a spliced document no longer reads");
    Fuzz::check(reread->size() == expected.size(), "a spliced document holds another number of sales");
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const std::optional<json::value> entry = reread->entry(it.key());
        Fuzz::check(entry && *entry == it.value(), "a splice changed another sale");
    }
    return 0;
}
