/*
 * Words amounts, quantities and percents for the sales pages and reads typed text back into
 * numbers. Typed text is first filtered or checked by keepAmountCharacters() or
 * acceptsQuantityText(); the parsing functions then settle what empty, unreadable or out-of-range
 * text counts as. Amounts are whole paisas, 100 to the rupee.
 */
#include "pos_screen_text.h"

#include "money.h"
#include "pos_decimal.h"
#include "pos_units.h"
#include "receipt_layout.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace PosScreenText {

QString lineRateLabel(double qty, const QString &unit, qint64 unitPricePaisas)
{
    return fmtQty(qty) + QLatin1Char(' ') + unit + QStringLiteral(" × ") + Money::formatPaisas(unitPricePaisas);
}

QString lineCount(qsizetype lines)
{
    if (lines <= 0)
        return QString();
    return QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
}

QString moneyForButton(qint64 paisas)
{
    // Matches a "." followed by exactly three digits: "1.250" becomes "1,250", while "12.50" keeps
    // its decimals.
    static const QRegularExpression thousands(QStringLiteral("(\\d)\\.(\\d{3})(?!\\d)"));
    QString text = Money::formatPaisas(paisas);
    text.replace(thousands, QStringLiteral("\\1,\\2"));
    return text;
}

QString finishButton(qint64 netPaisas)
{
    return QStringLiteral("Finish - ") + moneyForButton(netPaisas);
}

QString discountPercent(double percent)
{
    // The size limit keeps the cast to qint64 within range.
    if (std::isfinite(percent) && std::abs(percent) < 1e15 && percent == std::trunc(percent))
        return QString::number(qint64(percent)) + QLatin1Char('%');
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

double parseDiscountPercent(const QString &text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char('%'));
    const std::optional<double> value = PosDecimal::parse(t);
    // NaN needs its own test, since it is neither below 0 nor above 100 and would pass through.
    if (!value || std::isnan(*value) || *value < 0)
        return 0.0;
    return *value > 100.0 ? 100.0 : *value;
}

qint64 parsePaidPaisas(const QString &text)
{
    const QString t = text.trimmed();
    return Money::parseToPaisas(t.isEmpty() ? QStringLiteral("0") : t).value_or(0);
}

QString keepAmountCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    // "1,250.50" gives "1250.50" and "-5" gives "5"; repeated dots stay, so the result need not be
    // a number.
    for (const QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            kept.append(c);
    return kept;
}

double amountFieldWidth(double textWidth, double rowWidth)
{
    // The floor of 14 keeps the clamp bounds in order on a narrow row: 20 wide gives 9.2, raised
    // to 14. A row of 300 allows up to 138.
    const double widest = std::max(14.0, 0.46 * rowWidth);
    return std::clamp(textWidth + 14.0, 14.0, widest);
}

bool acceptsQuantityText(const QString &text)
{
    // ASCII digits only: a digit of another script would pass the filter and then not read as a number.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
    // "." and "5." pass too, so a decimal can be typed one character at a time; readQuantity()
    // decides on the final text.
    return text.isEmpty() || decimal.match(text).hasMatch();
}

std::optional<double> readQuantity(const QString &text)
{
    const std::optional<double> value = PosDecimal::parse(text.trimmed());
    // Written as a negation so that NaN is turned away along with 0 and negatives.
    if (!value || !(*value > 0))
        return std::nullopt;
    return value;
}

QString quantityHint(const QString &unit)
{
    return QStringLiteral("Enter qty (") + unit + QStringLiteral(") — e.g. 1, 1.2, 5.85");
}

QString customerTooltip(const QString &name, const QString &phone)
{
    const QString n = name.trimmed();
    const QString p = phone.trimmed();
    // Tests the untrimmed texts, so entries made only of spaces fall through to "Customer".
    if (name.isEmpty() && phone.isEmpty())
        return QStringLiteral("Customer details");
    if (!n.isEmpty())
        return n;
    if (!p.isEmpty())
        return p;
    return QStringLiteral("Customer");
}

QString itemTilePrice(qint64 paisas, const QString &unit)
{
    return Money::formatPaisas(paisas) + QStringLiteral(" / ") + unit;
}

QString catalogItemLine(qint64 paisas, const QString &unit)
{
    return Money::formatPaisas(paisas) + QStringLiteral(" · per ") + PosUnits::normalize(unit);
}

QString priceFieldText(qint64 paisas)
{
    // The magnitude without overflow, even for the most negative amount a stored item may carry.
    const bool negative = paisas < 0;
    // Unsigned subtraction wraps by definition, so -15005 gives 15005, shown as "-150.05" with the
    // paisas padded to two digits.
    const quint64 magnitude = negative ? quint64(0) - quint64(paisas) : quint64(paisas);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude % 100 == 0)
        return sign + QString::number(magnitude / 100);
    return sign + QString::number(magnitude / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace PosScreenText

QString PosScreenText::clampDiscountText(const QString &text)
{
    QString number = text.trimmed();
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = number.toDouble(&ok);
    // Text at or below 100 is returned untouched, so "5." or "12.50" isn't rewritten during
    // typing; "100.5" becomes "100".
    return ok && percent > 100 ? QStringLiteral("100") : text;
}
