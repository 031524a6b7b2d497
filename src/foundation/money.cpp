#include "money.h"

#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The magnitude of any signed amount, including the most negative one.
quint64 magnitudeOf(qint64 value)
{
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

// Decimal number as typed: optional sign, digits with an optional point (leading or trailing allowed),
// optional exponent. Anything else ("NaN", "Infinity", hex) is not an amount.
bool isDecimalNumber(const QByteArray &s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// For a decimal number that from_chars found out of range: whether it is tiny (it underflowed) rather
// than huge. Looks only at the power of ten of the first non-zero digit, which is far from zero either way.
bool underflows(const char *begin, const char *end)
{
    const char *p = begin;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    qint64 power = 0;
    bool seen = false;
    qint64 integerDigits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (seen || *p != '0') {
            seen = true;
            ++integerDigits;
        }
    }
    if (seen) {
        power = integerDigits - 1;
    } else if (p < end && *p == '.') {
        for (++p; p < end && *p == '0'; ++p)
            --power;
        --power;
    }
    while (p < end && *p != 'e' && *p != 'E')
        ++p;
    if (p < end) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        qint64 exponent = 0;
        // Saturates: past a billion the answer no longer changes.
        for (; p < end; ++p)
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1'000'000'000);
        power += negative ? -exponent : exponent;
    }
    return power < 0;
}

} // namespace

QString Money::formatPaisas(qint64 paisas)
{
    return format(magnitudeOf(paisas), paisas < 0 ? QStringLiteral("-") : QString());
}

QString Money::formatPaisasSigned(qint64 paisas, const QString &sign)
{
    return format(magnitudeOf(paisas), sign);
}

QString Money::format(quint64 magnitude, const QString &sign)
{
    const quint64 rupees = magnitude / 100;
    const quint64 paisa = magnitude % 100;
    QString text = QStringLiteral("Rs ") + sign + groupWithCommas(rupees);
    if (paisa != 0)
        text += QLatin1Char('.') + QString::number(paisa).rightJustified(2, QLatin1Char('0'));
    return text;
}

QString Money::groupWithCommas(quint64 rupees)
{
    const QString digits = QString::number(rupees);
    if (digits.size() <= 3)
        return digits;
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    const qsizetype lead = digits.size() % 3;
    if (lead != 0)
        grouped += digits.left(lead);
    for (qsizetype i = lead; i < digits.size(); i += 3) {
        if (!grouped.isEmpty())
            grouped += QLatin1Char(',');
        grouped += digits.mid(i, 3);
    }
    return grouped;
}

std::optional<qint64> Money::parseToPaisas(const QString &text)
{
    QString cleaned = text.trimmed();
    cleaned.remove(QLatin1Char(','));
    if (cleaned.isEmpty())
        return std::nullopt;
    const QByteArray ascii = cleaned.toLatin1();
    if (!isDecimalNumber(ascii))
        return std::nullopt;

    // from_chars gives the nearest double and knows no leading '+'.
    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    if (*begin == '+')
        ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ptr != end)
        return std::nullopt;
    // The nearest double to a number too small for one is zero (of either sign, and minus zero is zero).
    if (ec == std::errc::result_out_of_range && underflows(begin, end))
        return 0;
    if (ec != std::errc())
        return std::nullopt;
    if (value < 0)
        return std::nullopt;
    // The product is taken in double precision on purpose: 1.005 gives 100, 12.345 gives 1235.
    return Numbers::roundToInt64(value * 100.0);
}
