#pragma once

#include <QString>
#include <optional>

// How the POS pages word their figures and read what the cashier types. Pure functions, so the rules are
// tested without a page.
namespace PosScreenText {

// "2.5 kg × Rs 240": a bill line's quantity, unit and unit price.
QString lineRateLabel(double qty, const QString &unit, qint64 unitPricePaisas);
// "1 line", "3 lines"; empty for an empty bill.
QString lineCount(qsizetype lines);
// The amount as written on the finish button: commas, never a "." between thousands.
QString moneyForButton(qint64 paisas);
// "Finish - Rs 1,250"
QString finishButton(qint64 netPaisas);
// "10%" for a whole percent, "12.5%" (one decimal) otherwise.
QString discountPercent(double percent);

// The discount typed in its entry: "%" signs ignored; empty, unreadable or negative is 0, above 100 is 100.
double parseDiscountPercent(const QString &text);
// The discount text as the field should show it: a number above 100 becomes "100", anything else stays.
QString clampDiscountText(const QString &text);
// The paid amount typed in its entry; 0 when empty or unreadable.
qint64 parsePaidPaisas(const QString &text);
// What the discount and paid entries keep of a text: the digits and ".", in order.
QString keepAmountCharacters(const QString &text);
// Width of a discount or paid field: its text's width (or that of "0" when empty) plus 14, at least 14 and
// at most 46 % of the row.
double amountFieldWidth(double textWidth, double rowWidth);

// Whether the quantity sheet takes this text: empty, or digits with at most one "." anywhere.
bool acceptsQuantityText(const QString &text);
// The quantity the sheet saves: the trimmed text as a number above 0 (and finite), else no value.
std::optional<double> readQuantity(const QString &text);
// "Enter qty (kg) — e.g. 1, 1.2, 5.85"
QString quantityHint(const QString &unit);

// The customer button's tooltip: "Customer details" while nothing is entered, else the name, the phone,
// or "Customer".
QString customerTooltip(const QString &name, const QString &phone);

// "Rs 120 / kg" under an item tile.
QString itemTilePrice(qint64 paisas, const QString &unit);
// "Rs 150 · per kg" on a catalog row.
QString catalogItemLine(qint64 paisas, const QString &unit);
// The price field of the item sheet: "150" for whole rupees, "150.50" otherwise.
QString priceFieldText(qint64 paisas);

} // namespace PosScreenText
