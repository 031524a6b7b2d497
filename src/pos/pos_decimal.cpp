/*
 * Checks the text by hand while copying it into an ASCII buffer, then has std::from_chars turn the
 * buffer into a double, which keeps the result independent of the locale.
 */
#include "pos_decimal.h"

#include <charconv>
#include <cmath>
#include <string>

namespace PosDecimal {

std::optional<double> parse(QStringView text)
{
    const QStringView t = text.trimmed();
    // Sign, digits with at most one point (at least one digit), then an optional exponent. Nothing
    // else: no "inf", "nan", hexadecimal or grouping.
    std::string ascii;
    ascii.reserve(size_t(t.size()));
    qsizetype i = 0;
    // std::from_chars accepts no leading plus, so it is dropped: "+2.5" is passed on as "2.5".
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        if (t[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            ascii.push_back(char(c.unicode()));
            ++digits;
        } else if (c == u'.' && !point) {
            ascii.push_back('.');
            point = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or point, while ".5" and "5." pass.
    if (digits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ascii.push_back(char(t[i++].unicode()));
        int exponentDigits = 0;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++exponentDigits)
            ascii.push_back(char(t[i].unicode()));
        // "1e" must fail here as a whole and not be read as 1.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Leftover characters, as in "2.5kg" or "1.2.3", refuse the text.
    if (i != t.size())
        return std::nullopt;

    double value = 0;
    const char *end = ascii.data() + ascii.size();
    const auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
    // "1e400" is well formed but comes back as out of range.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace PosDecimal
