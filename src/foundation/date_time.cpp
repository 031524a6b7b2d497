/*
 * Converts between a microsecond count, calendar fields and ISO text. fromParts() and parse() turn
 * fields into a count through daysFromCivil(); appendIso() and date() go back through
 * civilFromDays(). Divisions of the count round down, so that times before 1970 still give a time
 * of day from 00:00 upwards. A local value is a bare wall-clock count; toUtc() and toUnixSeconds()
 * go through QDateTime to apply the machine's zone.
 */
#include "date_time.h"

#include <QTimeZone>
#include <cstdio>

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
constexpr qint64 kMaxDays = 100'000'000;
// parse() limits days with kMaxDays and the final value with maxMicros, so the two must agree.
static_assert(kMaxDays * kMicrosPerDay == DateTime::maxMicros);

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds down for negative years: -1 gives era -1 and yoe 399, keeping yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Month lengths from March on follow 153 days per five months: March starts at 0, April at 31,
    // May at 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. On an era's last day, 146096 - 100 + 4 - 1 =
    // 145999 gives year 399, where a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the previous year, so they get one added back.
    return {y + (m <= 2), m, d};
}

// `month` must be 1 to 12, as it indexes the table.
int daysInMonth(qint64 year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

// Division rounding down, for positive `b`. One microsecond before 1970 is day -1, not day 0, and
// so reads as 1969-12-31T23:59:59.999999.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view s, size_t &pos, int count, qint64 &out)
{
    if (pos + count > s.size())
        return false;
    qint64 v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    // `pos` and `out` change on success alone.
    pos += count;
    out = v;
    return true;
}

bool isDigit(std::string_view s, size_t pos)
{
    return pos < s.size() && s[pos] >= '0' && s[pos] <= '9';
}

} // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second, int microsecond, bool utc)
{
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    // The time of day is simply summed, so hour 24 gives midnight of the next day.
    const qint64 micros =
        days * kMicrosPerDay + ((qint64(hour) * 60 + minute) * 60 + second) * kMicrosPerSecond + microsecond;
    return DateTime(micros, utc);
}

DateTime DateTime::fromQDateTime(const QDateTime &dt)
{
    const bool utc = dt.timeSpec() == Qt::UTC;
    const QDate d = dt.date();
    const QTime t = dt.time();
    return fromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec() * 1000, utc);
}

void DateTime::appendIso(std::string &out) const
{
    const qint64 days = floorDiv(m_micros, kMicrosPerDay);
    qint64 rest = m_micros - days * kMicrosPerDay;
    const Civil c = civilFromDays(days);
    const int hour = int(rest / (3600 * kMicrosPerSecond));
    rest %= 3600 * kMicrosPerSecond;
    const int minute = int(rest / (60 * kMicrosPerSecond));
    rest %= 60 * kMicrosPerSecond;
    const int second = int(rest / kMicrosPerSecond);
    const int micro = int(rest % kMicrosPerSecond);

    // Digits written by hand: documents hold hundreds of thousands of dates, and snprintf was most of
    // the time it took to write one.
    char buf[48];
    // At most 30 characters are written: a signed six-digit year, six fraction digits and the "Z".
    // No qint64 count reaches a seven-digit year.
    char *p = buf;
    // Fills from the last digit, padding with zeros: digits(7, 2) writes "07".
    const auto digits = [&p](qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = char('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    // parse() reads exactly four digits from an unsigned year, so other years need the sign: -5 is
    // written "-000005".
    if (c.year >= 0 && c.year <= 9999) {
        digits(c.year, 4);
    } else {
        *p++ = c.year < 0 ? '-' : '+';
        digits(c.year < 0 ? -c.year : c.year, 6);
    }
    *p++ = '-';
    digits(c.month, 2);
    *p++ = '-';
    digits(c.day, 2);
    *p++ = 'T';
    digits(hour, 2);
    *p++ = ':';
    digits(minute, 2);
    *p++ = ':';
    digits(second, 2);
    *p++ = '.';
    digits(micro / 1000, 3);
    // 123000 microseconds end as ".123" and 123456 as ".123456"; parse() pads the short form
    // again.
    if (micro % 1000 != 0)
        digits(micro % 1000, 3);
    if (m_utc)
        *p++ = 'Z';
    const int n = int(p - buf);
    out.append(buf, size_t(n));
}

QString DateTime::toIsoString() const
{
    std::string s;
    appendIso(s);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size())
        return std::nullopt;
    return parse(std::string_view(latin.constData(), size_t(latin.size())));
}

std::optional<DateTime> DateTime::parse(std::string_view s)
{
    size_t pos = 0;
    // Year: four digits, or a sign and four to six digits.
    qint64 year = 0;
    int yearSign = 1;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        yearSign = s[pos] == '-' ? -1 : 1;
        ++pos;
        const size_t start = pos;
        // Takes as many digits as it can, up to six: "+20240305" reads as year 202403, month 05,
        // and is refused for want of a day.
        while (isDigit(s, pos) && pos - start < 6)
            ++pos;
        if (pos - start < 4)
            return std::nullopt;
        size_t p = start;
        if (!readDigits(s, p, int(pos - start), year))
            return std::nullopt;
        // A six-digit year is only unambiguous when the month follows a dash.
    } else if (!readDigits(s, pos, 4, year)) {
        return std::nullopt;
    }
    year *= yearSign;

    qint64 month = 0, day = 0;
    // A dash after the year demands one before the day: "2024-03-05" and "20240305" pass,
    // "2024-0305" does not.
    const bool extended = pos < s.size() && s[pos] == '-';
    if (extended)
        ++pos;
    if (!readDigits(s, pos, 2, month))
        return std::nullopt;
    if (extended) {
        if (pos >= s.size() || s[pos] != '-')
            return std::nullopt;
        ++pos;
    }
    if (!readDigits(s, pos, 2, day))
        return std::nullopt;
    // The month is checked first, since daysInMonth() relies on it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, int(month)))
        return std::nullopt;

    qint64 hour = 0, minute = 0, second = 0, micro = 0;
    bool utc = false;
    qint64 offsetMinutes = 0;
    // A date alone skips this block and means local midnight; a zone is accepted only after a
    // time.
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
        ++pos;
        if (!readDigits(s, pos, 2, hour))
            return std::nullopt;
        const bool colon = pos < s.size() && s[pos] == ':';
        if (colon)
            ++pos;
        if (isDigit(s, pos)) {
            if (!readDigits(s, pos, 2, minute))
                return std::nullopt;
            // Colons go all the way or not at all: "14:0709" is refused here, "1407:09" by the
            // end-of-text check.
            if (pos < s.size() && s[pos] == ':' && colon)
                ++pos;
            else if (colon && isDigit(s, pos))
                return std::nullopt;
            if (isDigit(s, pos)) {
                if (!readDigits(s, pos, 2, second))
                    return std::nullopt;
                if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                    ++pos;
                    if (!isDigit(s, pos))
                        return std::nullopt;
                    int digits = 0;
                    while (isDigit(s, pos)) {
                        // Digits after the sixth are read but dropped, not rounded: ".1234567"
                        // gives 123456.
                        if (digits < 6) {
                            micro = micro * 10 + (s[pos] - '0');
                            ++digits;
                        }
                        ++pos;
                    }
                    // Scales a short fraction: ".5" becomes 500000.
                    for (; digits < 6; ++digits)
                        micro *= 10;
                }
            }
        } else if (colon) {
            return std::nullopt;
        }
        // Hour 24 is allowed as exact midnight, which the sum below carries into the next day.
        // Second 60 is refused.
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micro)))
            return std::nullopt;

        // Zone: "Z", or an offset "+05", "+05:00", "+0500"; a blank may come before it.
        if (pos < s.size() && s[pos] == ' ')
            ++pos;
        if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
            utc = true;
            ++pos;
        } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            const int sign = s[pos] == '-' ? -1 : 1;
            ++pos;
            qint64 oh = 0, om = 0;
            if (!readDigits(s, pos, 2, oh))
                return std::nullopt;
            if (pos < s.size() && s[pos] == ':')
                ++pos;
            if (isDigit(s, pos) && !readDigits(s, pos, 2, om))
                return std::nullopt;
            if (oh > 23 || om > 59)
                return std::nullopt;
            utc = true;
            // The sign covers hours and minutes alike: "-02:30" gives -150.
            offsetMinutes = sign * (oh * 60 + om);
        }
    }
    if (pos != s.size())
        return std::nullopt;

    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day));
    // Far-off days are refused before the sums, which could overflow for a six-digit year. The range itself
    // bounds the final instant: a day at the edge plus a time or an offset can fall outside it, and a value
    // accepted here but refused when read back would make its whole document unreadable.
    if (days > kMaxDays + 1 || days < -kMaxDays - 1)
        return std::nullopt;
    // The one-day margin above matters at the lower edge: day -kMaxDays - 1 at 23:30 with offset
    // -01:00 ends at 00:30 on day -kMaxDays, inside the range.
    qint64 micros = days * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond + micro;
    // An offset says how far the zone is ahead of UTC, so it is subtracted: 14:07+05:00 is 09:07
    // UTC.
    micros -= offsetMinutes * 60 * kMicrosPerSecond;
    const DateTime value(micros, utc);
    if (!value.isInRange())
        return std::nullopt;
    return value;
}

qint64 DateTime::toUnixSeconds() const
{
    if (m_utc)
        return floorDiv(m_micros, kMicrosPerSecond);
    // Rounds down like the UTC branch: -1 ms is second -1, not 0.
    return floorDiv(toQDateTime().toMSecsSinceEpoch(), 1000);
}

DateTime DateTime::toUtc() const
{
    if (m_utc)
        return *this;
    const qint64 msecs = toQDateTime().toMSecsSinceEpoch();
    // QDateTime holds milliseconds, so the last three digits are carried across separately: of
    // 123456 microseconds, 456. Rounding down keeps this between 0 and 999 before 1970 too.
    const qint64 subMilli = m_micros - floorDiv(m_micros, 1000) * 1000;
    return DateTime(msecs * 1000 + subMilli, true);
}

QDate DateTime::date() const
{
    const Civil c = civilFromDays(floorDiv(m_micros, kMicrosPerDay));
    return QDate(int(c.year), int(c.month), int(c.day));
}

// This, month() and day() each decode the whole date again; take date() once for several parts.
int DateTime::year() const
{
    return date().year();
}
int DateTime::month() const
{
    return date().month();
}
int DateTime::day() const
{
    return date().day();
}

int DateTime::hour() const
{
    const qint64 rest = m_micros - floorDiv(m_micros, kMicrosPerDay) * kMicrosPerDay;
    return int(rest / (3600 * kMicrosPerSecond));
}

int DateTime::minute() const
{
    // Cutting off whole hours is enough, with no need for the day. A count of -1 leaves
    // 3599999999, which is minute 59.
    const qint64 rest = m_micros - floorDiv(m_micros, 3600 * kMicrosPerSecond) * 3600 * kMicrosPerSecond;
    return int(rest / (60 * kMicrosPerSecond));
}

int DateTime::second() const
{
    const qint64 rest = m_micros - floorDiv(m_micros, 60 * kMicrosPerSecond) * 60 * kMicrosPerSecond;
    return int(rest / kMicrosPerSecond);
}

int DateTime::microsecond() const
{
    return int(m_micros - floorDiv(m_micros, kMicrosPerSecond) * kMicrosPerSecond);
}

QDateTime DateTime::toQDateTime() const
{
    // Drops what is finer than a millisecond; toUtc() adds it back.
    const QTime time(hour(), minute(), second(), microsecond() / 1000);
    // The fields are passed on unchanged; for a local value, the machine's zone decides which
    // instant they mean.
    return QDateTime(date(), time, m_utc ? Qt::UTC : Qt::LocalTime);
}
