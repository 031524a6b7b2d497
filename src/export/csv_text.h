#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text for spreadsheets: UTF-8 with a byte-order mark (so spreadsheet programs do not guess a code page),
// CRLF line ends and quoting where a field needs it.
namespace CsvText {

// Paisas as rupees with two decimals, exactly: "1234.50", "-0.05", "-92233720368547758.08".
QString amount(qint64 paisas);
// A text field: quoted when it holds a comma, quote, CR or LF (quotes doubled), and with a leading
// apostrophe when it starts like a formula (=, +, -, @, tab, CR), so opening the file runs nothing.
QString text(const QString &field);
// A field already safe as it is (amounts, dates): only quoted if it needs it.
QString plain(const QString &field);

// Collects rows; each row is a list of fields already made by the functions above.
class Writer {
public:
    Writer();
    void row(const QStringList &fields);
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace CsvText
