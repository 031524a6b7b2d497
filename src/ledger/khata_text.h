#pragma once

#include "ledger_records.h"

#include <QString>
#include <QStringList>
#include <array>

// The words, labels and shared texts of the khata screens, in one place so that the screen, the shared
// ledger text and the receipt always agree.
namespace KhataText {

// "05 Mar, 2:07 PM" and "05 Mar 2024, 2:07 PM", English month names whatever the system locale.
// A date stored in UTC (from another client) is shown in the machine's local time.
QString shortDate(const DateTime &date);
QString longDate(const DateTime &date);
// Orders dates by the moment they stand for: local wall-clock microseconds, UTC dates converted.
qint64 sortKey(const DateTime &date);

QString typeWord(PartyType type); // "Customer", "Supplier", "Party"
// "positive", "negative" or "zero": the colour key of a balance.
QString balanceTone(qint64 paisas);

// Title of an entry on the party's ledger and in its shared text.
QString entryTitle(TxType type, PartyType partyType);
// Whether an entry stands in the "Liye" column (green, "+"); otherwise it is in "Diye".
bool inLiyeColumn(const LedgerEntry &entry, PartyType partyType);
// The grey lines under an entry's title.
QString entrySubtitle(const LedgerEntry &entry, PartyType partyType);
// A customer's credit and payments open as a receipt; every other entry opens in the edit sheet.
bool opensReceipt(TxType type, PartyType partyType);

struct NetHeading {
    QString label;
    QString amountText;
    bool positive = true; // green, else red
};
NetHeading netHeading(qint64 balance, PartyType partyType);

// The types the "Mainey Diya" and "Mainey Liya" buttons fix the entry sheet to.
struct ActionTypes {
    TxType diya;
    TxType liya;
};
ActionTypes actionTypes(PartyType partyType);

// The two types the entry sheet offers, "Liya" first; the first is the default replacement.
std::array<TxType, 2> offeredTypes(PartyType partyType);
TxType coerceType(TxType type, PartyType partyType);
QString lockedTypeLabel(PartyType partyType, TxType type);

// The text shared on WhatsApp; `entries` are the party's, newest first.
QString ledgerText(const Party &party, qint64 balance, const QList<LedgerEntry> &entries);
// WhatsApp's click-to-chat link with `text` as a URI component, addressed to `phone` when it reads as
// a number (see whatsAppNumber), else to no one.
QString whatsAppUrl(const QString &text, const QString &phone = QString());
// A phone as the link wants it: digits only, in the international form, a local "03XX…" number as
// "923XX…". Empty when the phone does not read as a number.
QString whatsAppNumber(const QString &phone);
// Whether a typed phone can be stored: digits with an optional leading "+" and blanks, dashes or
// brackets between them, 7 to 15 digits. A blank phone is fine (none).
bool phoneAcceptable(const QString &phone);
// "receipt-A-B-Co.png" for "A. B & Co", "receipt-علی.png" for "علی": letters and digits of any script.
QString receiptFileName(const QString &partyName);
// The receipt screen's entry title: "Wasooli", "Udhaar diye", else the type's value name.
QString receiptTitle(TxType type);

// The session's business name, or "My Business" when there is none.
QString businessTitle(const QString &name);
const QStringList &cities();

} // namespace KhataText
