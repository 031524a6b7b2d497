/*
 * Turns ledger entries, party types and signed paisa amounts into the labels, texts and links of
 * the khata. The functions hold no state beyond constant tables and mostly choose by party type,
 * so titles, columns, buttons and offered types must be changed together to keep agreeing.
 * `ledgerText` assembles a whole khata from `netHeading`, `shortDate` and `entryTitle`, and
 * `whatsAppUrl` puts a text into a link. A phone has to pass `phoneAcceptable` before
 * `whatsAppNumber` reshapes it.
 */
#include "khata_text.h"

#include "money.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace KhataText {

namespace {

DateTime localTime(const DateTime &date)
{
    // A date not marked UTC is taken to be local wall-clock time already and passes through
    // unchanged.
    return date.isUtc() ? DateTime::fromQDateTime(date.toQDateTime().toLocalTime()) : date;
}

QString formatDate(const DateTime &date, bool withYear)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime local = localTime(date);
    // Hours 0 and 12 both read as 12: 00:05 gives 12:05 AM, 12:05 gives 12:05 PM and 13:05 gives
    // 1:05 PM.
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    const char *const ampm = local.hour() < 12 ? "AM" : "PM";
    // The clamp keeps the index inside the table for a month out of range: 0 would read as Jan, 13
    // as Dec.
    const char *const month = months[qBound(1, local.month(), 12) - 1];
    if (withYear)
        return QString::asprintf("%02d %s %04d, %d:%02d %s", local.day(), month, local.year(), hour12, local.minute(),
                                 ampm);
    return QString::asprintf("%02d %s, %d:%02d %s", local.day(), month, hour12, local.minute(), ampm);
}

QString trimmedNote(const LedgerEntry &entry)
{
    // A missing note and one of blanks alone both come back empty, so callers need a single test.
    return entry.note ? entry.note->trimmed() : QString();
}

} // namespace

QString shortDate(const DateTime &date)
{
    return formatDate(date, false);
}

QString longDate(const DateTime &date)
{
    return formatDate(date, true);
}

qint64 sortKey(const DateTime &date)
{
    // On a machine five hours ahead of UTC, a UTC 10:00 gets the same key as a local 15:00 of that
    // day. The keys therefore depend on the machine's time zone.
    return date.isUtc() ? localTime(date).micros() : date.micros();
}

QString typeWord(PartyType type)
{
    switch (type) {
    case PartyType::customer:
        return QStringLiteral("Customer");
    case PartyType::supplier:
        return QStringLiteral("Supplier");
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added type.
    case PartyType::party:
        break;
    }
    return QStringLiteral("Party");
}

QString balanceTone(qint64 paisas)
{
    return paisas > 0 ? QStringLiteral("positive") : paisas < 0 ? QStringLiteral("negative") : QStringLiteral("zero");
}

QString entryTitle(TxType type, PartyType partyType)
{
    // Credit and payment swap their words with the party: creditGiven is "Udhaar diye" for a
    // customer but "Wasooli" for a supplier or a plain party. The supplier types and the opening
    // balance read the same for everyone.
    const bool customer = partyType == PartyType::customer;
    switch (type) {
    case TxType::creditGiven:
        return customer ? QStringLiteral("Udhaar diye") : QStringLiteral("Wasooli");
    case TxType::paymentReceived:
        return customer ? QStringLiteral("Wasooli") : QStringLiteral("Udhaar diye");
    case TxType::supplierBill:
        return QStringLiteral("Samaan aaya");
    case TxType::supplierPaid:
        return QStringLiteral("Raqam di");
    case TxType::openingBalance:
        break;
    }
    return QStringLiteral("Opening balance");
}

bool inLiyeColumn(const LedgerEntry &entry, PartyType partyType)
{
    // An opening balance has no direction in its type, so the sign of its amount decides; zero
    // counts as Liye.
    if (entry.type == TxType::openingBalance)
        return entry.amountPaisas >= 0;
    // For a customer every type left here except a received payment stands in Diye.
    if (partyType == PartyType::customer)
        return entry.type == TxType::paymentReceived;
    // For a supplier or a plain party, paymentReceived and supplierBill are the ones left for
    // Diye.
    return entry.type == TxType::creditGiven || entry.type == TxType::supplierPaid;
}

bool opensReceipt(TxType type, PartyType partyType)
{
    return partyType == PartyType::customer && (type == TxType::paymentReceived || type == TxType::creditGiven);
}

QString entrySubtitle(const LedgerEntry &entry, PartyType partyType)
{
    const QString date = shortDate(entry.date);
    // Entries that open as a receipt show their date alone, even when they have a recovery date or
    // a note.
    if (opensReceipt(entry.type, partyType))
        return date;
    QStringList lines{date};
    if (entry.recoveryAt)
        lines << QStringLiteral("Recovery: ") + shortDate(*entry.recoveryAt);
    if (const QString note = trimmedNote(entry); !note.isEmpty())
        lines << note;
    return lines.join(QLatin1Char('\n'));
}

NetHeading netHeading(qint64 balance, PartyType partyType)
{
    if (partyType == PartyType::customer) {
        // formatPaisasSigned with an empty sign is the magnitude, also of the most negative amount.
        const QString magnitude = Money::formatPaisasSigned(balance, QString());
        // The label tells the direction here, so the amount carries no sign. A zero balance falls
        // through to "Mainey lene hain" and stays positive.
        if (balance < 0)
            return {QStringLiteral("Mainey dene hain"), magnitude, false};
        return {QStringLiteral("Mainey lene hain"), magnitude, true};
    }
    if (balance < 0)
        return {QStringLiteral("Mainey Diya"), Money::formatPaisasSigned(balance, QStringLiteral("-")), false};
    // Zero takes no sign, yet keeps the Liya label and the positive colour.
    if (balance == 0)
        return {QStringLiteral("Mainey Liya"), Money::formatPaisas(0), true};
    return {QStringLiteral("Mainey Liya"), Money::formatPaisasSigned(balance, QStringLiteral("+")), true};
}

ActionTypes actionTypes(PartyType partyType)
{
    // Each pair is in the struct's order, diya then liya, which is the reverse of `offeredTypes`.
    // A plain party uses the customer's two types with their roles exchanged.
    switch (partyType) {
    case PartyType::customer:
        return {TxType::creditGiven, TxType::paymentReceived};
    case PartyType::supplier:
        return {TxType::supplierBill, TxType::supplierPaid};
    case PartyType::party:
        break;
    }
    return {TxType::paymentReceived, TxType::creditGiven};
}

std::array<TxType, 2> offeredTypes(PartyType partyType)
{
    // The first of each pair is the type that `inLiyeColumn` puts under Liye for that party, and
    // `coerceType` falls back on it, so the order matters.
    switch (partyType) {
    case PartyType::customer:
        return {TxType::paymentReceived, TxType::creditGiven};
    case PartyType::supplier:
        return {TxType::supplierPaid, TxType::supplierBill};
    case PartyType::party:
        break;
    }
    return {TxType::creditGiven, TxType::paymentReceived};
}

TxType coerceType(TxType type, PartyType partyType)
{
    const auto offered = offeredTypes(partyType);
    // A supplierBill on a customer becomes paymentReceived. openingBalance is in no pair, so it
    // would be replaced for every party type; callers that must keep one should not pass it
    // through here.
    return type == offered[0] || type == offered[1] ? type : offered[0];
}

QString lockedTypeLabel(PartyType partyType, TxType type)
{
    // The word in brackets flips with the party: Liya lowers a customer's balance ("Kam karna")
    // but raises that of a supplier or a plain party ("Barhana").
    if (partyType == PartyType::customer)
        return type == TxType::paymentReceived ? QStringLiteral("Liya (Kam karna)") : QStringLiteral("Diya (Barhana)");
    if (type == TxType::creditGiven || type == TxType::supplierPaid)
        return QStringLiteral("Liya (Barhana)");
    return QStringLiteral("Diya (Kam karna)");
}

QString ledgerText(const Party &party, qint64 balance, const QList<LedgerEntry> &entries)
{
    const NetHeading net = netHeading(balance, party.type);
    QString out;
    // Every line ends with a newline, the last one too, and an empty text gives the blank line
    // before the entries.
    const auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };
    line(party.name + QStringLiteral(" ka Khata"));
    line(QStringLiteral("Balance: ") + net.label + QLatin1Char(' ') + net.amountText);
    if (const QString phone = party.phone.value_or(QString()).trimmed(); !phone.isEmpty())
        line(QStringLiteral("Phone: ") + phone);
    if (const QString city = party.city.value_or(QString()).trimmed(); !city.isEmpty())
        line(QStringLiteral("City: ") + city);
    line(QString());
    line(QStringLiteral("Entries:"));
    if (entries.isEmpty())
        line(QStringLiteral("- No entries yet"));
    // Entries are written in the order they are passed, without sorting, and the balance above is
    // the caller's figure rather than a sum of these amounts.
    for (const LedgerEntry &entry : entries) {
        QString text = QStringLiteral("- ") + shortDate(entry.date) + QStringLiteral(" | ") +
                       entryTitle(entry.type, party.type) + QStringLiteral(" | ") +
                       Money::formatPaisas(entry.amountPaisas);
        if (entry.recoveryAt)
            text += QStringLiteral(" | Recovery: ") + shortDate(*entry.recoveryAt);
        if (const QString note = trimmedNote(entry); !note.isEmpty())
            text += QStringLiteral(" | ") + note;
        line(text);
    }
    return out;
}

QString whatsAppUrl(const QString &text, const QString &phone)
{
    // A URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is percent-encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()"));
    // When `whatsAppNumber` returns nothing, the query follows the slash directly, which is the
    // form of the link that names no recipient.
    return QStringLiteral("https://wa.me/") + whatsAppNumber(phone) + QStringLiteral("?text=") +
           QString::fromLatin1(encoded);
}

bool phoneAcceptable(const QString &phone)
{
    // After an optional plus the first character must be a digit, so "(021) 1234567" is refused
    // while "021 (123) 4567" matches.
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9][0-9 ()\\-]*$"));
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (!shape.match(trimmed).hasMatch())
        return false;
    // Separators do not count towards the limits: "021-123 4567" has 12 characters but 10 digits.
    // The pattern has already limited the digits to 0 to 9, so `isDigit` meets no others.
    const qsizetype digits = std::count_if(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isDigit(); });
    return digits >= 7 && digits <= 15;
}

QString whatsAppNumber(const QString &phone)
{
    // A blank phone is acceptable as "none", so it needs its own test here.
    if (phone.trimmed().isEmpty() || !phoneAcceptable(phone))
        return {};
    const QString trimmed = phone.trimmed();
    QString digits;
    for (const QChar c : trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // Numbers written for dialling abroad from here ("0092…") or in full ("+92…") are already
    // international; a local one starts with a single 0 and is taken as Pakistani.
    if (digits.startsWith(QLatin1String("00")))
        return digits.mid(2);
    // The plus was dropped along with the separators, so the trimmed text is asked, not `digits`.
    if (trimmed.startsWith(QLatin1Char('+')))
        return digits;
    // This must come after the test for "00"; otherwise "0092300…" would lose one zero and become
    // "92092300…".
    if (digits.startsWith(QLatin1Char('0')))
        return QStringLiteral("92") + digits.mid(1);
    // A mobile number without its leading 0.
    if (digits.size() == 10 && digits.startsWith(QLatin1Char('3')))
        return QStringLiteral("92") + digits;
    // Whatever is left goes out as its bare digits, such as a number typed with 92 in front but no
    // plus.
    return digits;
}

QString receiptFileName(const QString &partyName)
{
    // Letters and digits of any script stay, so a name written in Urdu keeps a name of its own.
    static const QRegularExpression others(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString name = partyName.trimmed();
    // A whole run of other characters becomes one dash, and slashes and dots are among them, so
    // the result stays a single path component. A trailing run leaves its dash: "Ali & Co." gives
    // "receipt-Ali-Co-.png", and a blank name gives "receipt-.png".
    name.replace(others, QStringLiteral("-"));
    return QStringLiteral("receipt-") + name + QStringLiteral(".png");
}

QString receiptTitle(TxType type)
{
    // No party type is needed: `opensReceipt` admits only a customer's entries, and these two
    // words match what `entryTitle` gives for a customer.
    if (type == TxType::paymentReceived)
        return QStringLiteral("Wasooli");
    if (type == TxType::creditGiven)
        return QStringLiteral("Udhaar diye");
    return txTypeName(type);
}

QString businessTitle(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("My Business") : trimmed;
}

const QStringList &cities()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The order is not alphabetical, and "Other" closes the list as the choice for a
    // city not named.
    static const QStringList list = {
        QStringLiteral("Karachi"),      QStringLiteral("Lahore"),          QStringLiteral("Islamabad"),
        QStringLiteral("Rawalpindi"),   QStringLiteral("Faisalabad"),      QStringLiteral("Multan"),
        QStringLiteral("Peshawar"),     QStringLiteral("Quetta"),          QStringLiteral("Hyderabad"),
        QStringLiteral("Sialkot"),      QStringLiteral("Gujranwala"),      QStringLiteral("Sargodha"),
        QStringLiteral("Bahawalpur"),   QStringLiteral("Sukkur"),          QStringLiteral("Larkana"),
        QStringLiteral("Sheikhupura"),  QStringLiteral("Jhang"),           QStringLiteral("Rahim Yar Khan"),
        QStringLiteral("Gujrat"),       QStringLiteral("Kasur"),           QStringLiteral("Mardan"),
        QStringLiteral("Mingora"),      QStringLiteral("Nawabshah"),       QStringLiteral("Sahiwal"),
        QStringLiteral("Okara"),        QStringLiteral("Mirpur Khas"),     QStringLiteral("Chiniot"),
        QStringLiteral("Kamoke"),       QStringLiteral("Sadiqabad"),       QStringLiteral("Burewala"),
        QStringLiteral("Jacobabad"),    QStringLiteral("Muzaffargarh"),    QStringLiteral("Muridke"),
        QStringLiteral("Jhelum"),       QStringLiteral("Khanewal"),        QStringLiteral("Hafizabad"),
        QStringLiteral("Kohat"),        QStringLiteral("Dera Ghazi Khan"), QStringLiteral("Dera Ismail Khan"),
        QStringLiteral("Abbottabad"),   QStringLiteral("Mandi Bahauddin"), QStringLiteral("Pakpattan"),
        QStringLiteral("Tando Adam"),   QStringLiteral("Khairpur"),        QStringLiteral("Chishtian"),
        QStringLiteral("Daska"),        QStringLiteral("Gojra"),           QStringLiteral("Kamalia"),
        QStringLiteral("Bahawalnagar"), QStringLiteral("Haripur"),         QStringLiteral("Shahdadkot"),
        QStringLiteral("Vehari"),       QStringLiteral("Nowshera"),        QStringLiteral("Charsadda"),
        QStringLiteral("Swabi"),        QStringLiteral("Mansehra"),        QStringLiteral("Attock"),
        QStringLiteral("Taxila"),       QStringLiteral("Wah Cantonment"),  QStringLiteral("Gwadar"),
        QStringLiteral("Turbat"),       QStringLiteral("Gilgit"),          QStringLiteral("Skardu"),
        QStringLiteral("Muzaffarabad"), QStringLiteral("Mirpur"),          QStringLiteral("Other")};
    return list;
}

} // namespace KhataText
