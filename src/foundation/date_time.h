#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// A calendar date-time as stored in documents: microseconds since 1970-01-01T00:00 of its own zone's
// wall clock, plus whether that zone is UTC. Local values keep the wall-clock time they were written
// with, so reading and writing a document back never shifts its dates. QDateTime is used only at the
// edges (display, the current time).
class DateTime {
public:
    constexpr DateTime() = default;
    constexpr DateTime(qint64 micros, bool utc)
        : m_micros(micros)
        , m_utc(utc)
    {
    }

    // The range every reader accepts: 100,000,000 days either side of 1970-01-01T00:00, as other clients
    // allow. It bounds the final value, after the time of day and any offset.
    static constexpr qint64 maxMicros = 100'000'000LL * 86'400 * 1'000'000;
    static constexpr qint64 minMicros = -maxMicros;
    bool isInRange() const { return m_micros >= minMicros && m_micros <= maxMicros; }

    static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int microsecond = 0, bool utc = false);
    static DateTime fromQDateTime(const QDateTime &dateTime);

    // "2024-03-05T14:07:09.123", three more digits when the microseconds are not zero, "Z" when UTC.
    QString toIsoString() const;
    void appendIso(std::string &out) const;
    // Any ISO-8601 form: date alone, 'T' or blank before the time, optional fraction, optional "Z" or
    // offset. An offset gives the equivalent UTC value. Invalid text, or a value outside the range, gives
    // no value.
    static std::optional<DateTime> parse(QStringView text);
    static std::optional<DateTime> parse(std::string_view text);

    qint64 micros() const { return m_micros; }
    bool isUtc() const { return m_utc; }
    // Whole seconds since the Unix epoch of the instant, floored (local values through the machine's zone).
    qint64 toUnixSeconds() const;
    DateTime toUtc() const;

    QDate date() const;
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const;
    QDateTime toQDateTime() const;

    friend constexpr bool operator==(const DateTime &, const DateTime &) = default;

private:
    qint64 m_micros = 0;
    bool m_utc = false;
};
