/*
 * Converts a single receipt line from a cart line and to and from JSON. The total is calculated
 * once, from the cart, and afterwards only carried along.
 */
#include "sale_receipt_line.h"

#include "json_read.h"
#include "pos_codec.h"
#include "pos_decimal.h"
#include "text_caps.h"

SaleReceiptLine SaleReceiptLine::fromCart(const CartLine &line)
{
    // The values are matched to the fields by position. The last two are both qint64, so
    // reordering them in the struct would swap price and total without a compile error.
    return SaleReceiptLine{line.name, line.qty, line.unit, line.unitPricePaisas, line.lineTotalPaisas()};
}

SaleReceiptLine SaleReceiptLine::fromJson(const json::object &o)
{
    SaleReceiptLine line;
    line.name = TextCaps::cut(PosCodec::lenientText(o, "name"), TextCaps::kName);
    if (const json::value *qty = JsonRead::find(o, "qty")) {
        // Stays empty for a value that is neither number nor text, or that cannot be read; the
        // quantity is then 0.
        std::optional<double> value;
        if (qty->is_number())
            value = PosCodec::finiteNumber(*qty);
        else if (qty->is_string())
            value = PosDecimal::parse(Json::toQString(qty->get_string()));
        line.qty = value.value_or(0.0);
    }
    line.unit = PosCodec::textOrNull(o, "unit").value_or(QStringLiteral("pcs"));
    line.unitPricePaisas = PosCodec::lenientInteger(o, "unitPricePaisas");
    line.lineTotalPaisas = PosCodec::lenientInteger(o, "lineTotalPaisas");
    return line;
}

json::object SaleReceiptLine::toJson() const
{
    json::object o;
    o.reserve(5);
    o.emplace("name", Json::fromQString(name));
    o.emplace("qty", qty);
    o.emplace("unit", Json::fromQString(unit));
    o.emplace("unitPricePaisas", unitPricePaisas);
    o.emplace("lineTotalPaisas", lineTotalPaisas);
    return o;
}
