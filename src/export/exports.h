#pragma once

#include "business_profile.h"
#include "clock.h"
#include "ledger_records.h"
#include "receipts_document.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

// Statements and books written out for a customer, an accountant or a spreadsheet. Everything here works
// on values (a snapshot of the ledger, a copy of the receipts document), so it runs on a pool thread.
namespace Exports {

// One line of a party's statement, oldest first. An entry's amount stands in the column the party's page
// shows it in: "Diye" (given) or "Liye"; the balance runs on from the line above.
struct StatementRow {
    DateTime date;
    QString description; // the entry's title on the party's page
    QString note;
    bool given = true; // which of the two columns holds the amount
    qint64 givenPaisas = 0;
    qint64 receivedPaisas = 0;
    qint64 balancePaisas = 0; // after this line; positive: the party owes the shop
};

struct PartyStatement {
    BusinessProfile shop;
    Party party;
    QList<StatementRow> rows;
    qint64 closingPaisas = 0;
    DateTime madeAt; // local wall-clock time
};

// The statement of the party's entries, given newest first as the party's page holds them. Sums are
// exact and saturate at the 64-bit range like the ledger's balances, so the closing balance is the
// balance the party's page shows.
PartyStatement partyStatement(const BusinessProfile &shop, const Party &party, const QList<LedgerEntry> &newestFirst,
                              const DateTime &madeAt);

// "Rs 1,234.50" style text with the sign the balance has, and the words the party's page uses for it.
QString closingLine(const PartyStatement &statement);

QByteArray statementCsv(const PartyStatement &statement);
// The statement as an A4 PDF: shop name, logo and address on top, the party, a table that repeats its
// header on every page, the closing balance at the end. Empty when it could not be drawn.
QByteArray statementPdf(const PartyStatement &statement);

// A moment's calendar day and time as the shop's clock showed them (UTC dates in the machine's zone).
QDate localDate(const DateTime &date);
QString isoDate(const DateTime &date); // "2024-03-05"
QString isoTime(const DateTime &date); // "14:07"

// Cash entries dated from `from` to `to` (both included), oldest first, with a running cash-in-hand of
// the rows shown.
// A payment's cash entry names the party of its entry.
QByteArray cashBookCsv(const LedgerState &ledger, QDate from, QDate to);

// The POS sales ("POS Sale" cash-in entries) of the range, oldest first, each with its kept receipt's
// figures when there is one; `receipts` may be missing or unreadable.
QByteArray salesCsv(const CashEntryList &cash, const std::optional<ReceiptsDocument> &receipts,
                    const BusinessProfile &shop, const Clock &clock, QDate from, QDate to);

// Writes through a temporary file in the same folder and renames it over `path`, so a failed export never
// leaves a half file. The error text, or empty when written.
QString writeFile(const QString &path, const QByteArray &bytes);

} // namespace Exports
