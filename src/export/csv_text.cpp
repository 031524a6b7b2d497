/*
 * Builds CSV content as bytes. Fields are prepared first by amount(), text() or plain(), and
 * Writer then joins them; row() adds no quoting, so a raw field holding a comma would shift the
 * columns after it.
 */
#include "csv_text.h"

namespace CsvText {

QString amount(qint64 paisas)
{
    // The magnitude in unsigned arithmetic: negating the smallest qint64 would overflow.
    const bool negative = paisas < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(paisas) : quint64(paisas);
    const quint64 rupees = magnitude / 100;
    const quint64 cents = magnitude % 100;
    QString out;
    if (negative)
        out += QLatin1Char('-');
    out += QString::number(rupees);
    out += QLatin1Char('.');
    // Writing both digits keeps the leading zero: 1205 gives 12, then 0 and 5, so "12.05".
    out += QLatin1Char(char('0' + cents / 10));
    out += QLatin1Char(char('0' + cents % 10));
    return out;
}

QString plain(const QString &field)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool needsQuotes = false;
    for (const QChar c : field) {
        if (special.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString text(const QString &field)
{
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the quoting and so ends up inside the quotes. An empty field
    // has no front() to look at.
    if (!field.isEmpty() && formulaStart.contains(field.front()))
        return plain(QLatin1Char('\'') + field);
    return plain(field);
}

Writer::Writer()
    : m_bytes(QByteArrayLiteral("\xEF\xBB\xBF"))
{
}

void Writer::row(const QStringList &fields)
{
    m_bytes += fields.join(QLatin1Char(',')).toUtf8();
    m_bytes += "\r\n";
}

} // namespace CsvText
