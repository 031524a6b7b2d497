/*
 * Builds receipts from a finished bill or from stored JSON, and writes them back to JSON. Amounts
 * are copied as they come and not recomputed from the lines, so a stored receipt keeps the figures
 * it was sold with. The business is left out when writing and has to be supplied again when
 * reading.
 */
#include "sale_receipt.h"

#include "json_read.h"
#include "pos_codec.h"
#include "text_caps.h"

#include <algorithm>
#include <boost/json/array.hpp>

qint64 SaleReceipt::changePaisas() const
{
    qint64 change = 0;
    // A hand-made receipt with extreme amounts must not overflow; such a difference is no change to give.
    if (__builtin_sub_overflow(paidPaisas, netPaisas, &change))
        return 0;
    // Paid 100000 against net 87500 gives 12500; an underpaid bill gives 0 instead of a negative
    // amount.
    return change > 0 ? change : 0;
}

json::object SaleReceipt::toJson() const
{
    json::array jsonLines;
    jsonLines.reserve(size_t(lines.size()));
    for (const SaleReceiptLine &line : lines)
        jsonLines.emplace_back(line.toJson());
    json::object o;
    // Eight fixed keys and the optional bill number.
    o.reserve(9);
    o.emplace("lines", std::move(jsonLines));
    o.emplace("subtotalPaisas", subtotalPaisas);
    o.emplace("discountPaisas", discountPaisas);
    o.emplace("netPaisas", netPaisas);
    o.emplace("paidPaisas", paidPaisas);
    o.emplace("soldAt", JsonRead::fromDateTime(soldAt));
    o.emplace("customerName", Json::fromQString(customerName));
    o.emplace("customerPhone", Json::fromQString(customerPhone));
    if (billNumber > 0)
        o.emplace("billNumber", billNumber);
    return o;
}

SaleReceipt SaleReceipt::fromJsonWithBusiness(const json::object &o, const BusinessProfile &business,
                                              const Clock &clock)
{
    SaleReceipt r;
    r.business = business;
    // Missing or null lines give a receipt without lines, while any other value that is not a list
    // is refused. Entries in the list that are not objects are skipped, and the rest keep their
    // order.
    if (const json::value *lines = JsonRead::find(o, "lines"); lines && !lines->is_null()) {
        if (!lines->is_array())
            JsonRead::fail("lines", "must be a list");
        for (const json::value &line : lines->get_array())
            if (line.is_object())
                r.lines.append(SaleReceiptLine::fromJson(line.get_object()));
    }
    r.subtotalPaisas = PosCodec::lenientInteger(o, "subtotalPaisas");
    r.discountPaisas = PosCodec::lenientInteger(o, "discountPaisas");
    r.netPaisas = PosCodec::lenientInteger(o, "netPaisas");
    r.paidPaisas = PosCodec::lenientInteger(o, "paidPaisas");
    std::optional<DateTime> soldAt;
    if (const json::value *v = JsonRead::find(o, "soldAt"); v && v->is_string())
        soldAt = DateTime::parse(std::string_view(v->get_string()));
    // Covers a missing time, one that is not a string and one that does not parse.
    r.soldAt = soldAt.value_or(clock.now());
    r.customerName = TextCaps::cut(PosCodec::lenientText(o, "customerName"), TextCaps::kName);
    r.customerPhone = TextCaps::cut(PosCodec::lenientText(o, "customerPhone"), TextCaps::kPhone);
    // A negative number becomes 0, the mark for no number, so toJson() leaves the key out again.
    r.billNumber = std::max<qint64>(0, PosCodec::lenientInteger(o, "billNumber"));
    return r;
}

SaleReceipt buildSaleReceiptFromPos(const PosSale &sale, const Clock &clock)
{
    SaleReceipt r;
    r.business = sale.business;
    r.lines.reserve(sale.lines.size());
    for (const CartLine &line : sale.lines)
        r.lines.append(SaleReceiptLine::fromCart(line));
    r.subtotalPaisas = sale.subtotalPaisas;
    r.discountPaisas = sale.discountPaisas;
    r.netPaisas = sale.netPaisas;
    r.paidPaisas = sale.paidPaisas;
    // The time comes from the clock passed in, not from the sale. billNumber keeps its default of
    // 0 here, since a number is given only when the receipt is kept.
    r.soldAt = clock.now();
    r.customerName = sale.customerName.trimmed();
    r.customerPhone = sale.customerPhone.trimmed();
    return r;
}
