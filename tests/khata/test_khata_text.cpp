/*
 * Checks the wording of a party's ledger: the shared text, its wa.me link, headings, entry titles
 * and subtitles, entry-type choices, dates and receipt names. Amounts go in as whole paisas, 100
 * to the rupee, and come out as finished strings that are compared character by character, so a
 * change of a blank or comma fails here. Most rules depend on the party type, so the tables repeat
 * the same entry type or balance for different kinds of party. The cases build their own records
 * and share no fixture; the one process-wide setting touched, the default locale, is put back by
 * the case that changes it.
 */
#include "entry_receipt_model.h"
#include "khata_text.h"
#include "receipt_layout.h"

#include <QTest>

// Qt Test calls the slots in the order declared. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row, so the two names must stay paired.
class KhataTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ledgerTextAndWhatsAppLink();
    void ledgerTextWithoutEntriesOrContact();
    void whatsAppLinkAddressesThePhone_data();
    void whatsAppLinkAddressesThePhone();
    void netHeading_data();
    void netHeading();
    void entryTitlesAndColumns_data();
    void entryTitlesAndColumns();
    void entrySubtitle();
    void sheetTypes_data();
    void sheetTypes();
    void receiptFileName_data();
    void receiptFileName();
    void datesInEnglishWhateverTheLocale();
    void receiptFooterMatchesPrintedReceipts();
};

void KhataTextTest::ledgerTextAndWhatsAppLink()
{
    // Blanks around the phone and the first note must be gone from the text, while those inside
    // stay. Seconds are dropped: 14:07:09 reads 2:07 PM, and 00:05 reads 12:05 AM.
    Party party;
    party.id = "p";
    party.name = "Ali & Sons";
    party.type = PartyType::customer;
    party.phone = " 0300 1234567 ";
    LedgerEntry payment;
    payment.type = TxType::paymentReceived;
    payment.amountPaisas = 50000;
    payment.date = DateTime::fromParts(2024, 3, 5, 14, 7, 9);
    payment.recoveryAt = DateTime::fromParts(2024, 3, 12, 10, 0);
    payment.note = "  chai/ 50% ";
    LedgerEntry credit;
    credit.type = TxType::creditGiven;
    credit.amountPaisas = 150050;
    credit.date = DateTime::fromParts(2024, 3, 1, 0, 5);
    credit.note = "   "; // blanks add nothing

    // The balance line comes from the argument, not from adding up the entries: these two net to
    // 150050 - 50000 = 100050 paisas, yet the line reads Rs 1,000. Entries appear in the order
    // passed.
    const QString text = KhataText::ledgerText(party, 100000, {payment, credit});
    QCOMPARE(text, "Ali & Sons ka Khata\n"
                   "Balance: Mainey lene hain Rs 1,000\n"
                   "Phone: 0300 1234567\n"
                   "\n"
                   "Entries:\n"
                   "- 05 Mar, 2:07 PM | Wasooli | Rs 500 | Recovery: 12 Mar, 10:00 AM | chai/ 50%\n"
                   "- 01 Mar, 12:05 AM | Udhaar diye | Rs 1,500.50\n");
    // With no phone given, nothing stands between "wa.me/" and the query. Line breaks must become
    // %0A, and the note's own "%" must become %25, or the receiver would decode it as the start of
    // an escape.
    QCOMPARE(
        KhataText::whatsAppUrl(text),
        "https://wa.me/?text=Ali%20%26%20Sons%20ka%20Khata%0ABalance%3A%20Mainey%20lene%20hain%20Rs%201%2C000%0A"
        "Phone%3A%200300%201234567%0A%0AEntries%3A%0A-%2005%20Mar%2C%202%3A07%20PM%20%7C%20Wasooli%20%7C%20Rs%20500"
        "%20%7C%20Recovery%3A%2012%20Mar%2C%2010%3A00%20AM%20%7C%20chai%2F%2050%25%0A-%2001%20Mar%2C%2012%3A05%20AM"
        "%20%7C%20Udhaar%20diye%20%7C%20Rs%201%2C500.50%0A");
    // Unreserved marks stay, other text is UTF-8 percent-encoded.
    QCOMPARE(KhataText::whatsAppUrl("a-_.!~*'()b ہ"), "https://wa.me/?text=a-_.!~*'()b%20%DB%81");
}

void KhataTextTest::whatsAppLinkAddressesThePhone_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number"); // empty: the link names no one
    // Kept apart from the number because an empty phone may be stored although it yields no
    // number. In the other rows an empty number goes with a refusal.
    QTest::addColumn<bool>("storable");
    // A leading 0 gives way to country code 92: 03001234567 becomes 923001234567.
    QTest::newRow("local mobile") << "03001234567"
                                  << "923001234567" << true;
    QTest::newRow("written with blanks and a dash") << " 0300 123-4567 "
                                                    << "923001234567" << true;
    QTest::newRow("already international") << "+92 300 1234567"
                                           << "923001234567" << true;
    // The 00 prefix counts as a plus sign, so it is dropped and no second 92 is added.
    QTest::newRow("dialled abroad") << "0092 300 1234567"
                                    << "923001234567" << true;
    QTest::newRow("mobile without its 0") << "3001234567"
                                          << "923001234567" << true;
    // A number with a plus keeps its own country code; 92 must not be put before 44.
    QTest::newRow("other country") << "+44 20 7946 0958"
                                   << "442079460958" << true;
    QTest::newRow("no phone") << ""
                              << "" << true;
    QTest::newRow("letters") << "abc-12x"
                             << "" << false;
    QTest::newRow("too short") << "12345"
                               << "" << false;
    // Sixteen digits after the plus are refused. The longest number accepted in this table has
    // twelve, so the exact limit is not pinned here.
    QTest::newRow("too long") << "+1234567890123456"
                              << "" << false;
    // A plus counts only at the start; inside the digits it makes the phone unacceptable instead
    // of being skipped like a blank or dash.
    QTest::newRow("plus inside") << "0300+1234567"
                                 << "" << false;
}

void KhataTextTest::whatsAppLinkAddressesThePhone()
{
    QFETCH(QString, phone);
    QFETCH(QString, number);
    QFETCH(bool, storable);
    QCOMPARE(KhataText::whatsAppNumber(phone), number);
    QCOMPARE(KhataText::phoneAcceptable(phone), storable);
    // A phone that gives no number still yields a working link, the same one as when no phone is
    // passed.
    QCOMPARE(KhataText::whatsAppUrl(QStringLiteral("Hi"), phone),
             QStringLiteral("https://wa.me/") + number + "?text=Hi");
}

void KhataTextTest::ledgerTextWithoutEntriesOrContact()
{
    // The blank phone leaves out its whole line, while the city is trimmed and printed. An empty
    // ledger gets a placeholder line under the heading, and a supplier's balance keeps its minus
    // sign.
    Party party;
    party.name = "Bilal";
    party.type = PartyType::supplier;
    party.phone = "  ";
    party.city = " Multan ";
    QCOMPARE(KhataText::ledgerText(party, -50000, {}), "Bilal ka Khata\n"
                                                       "Balance: Mainey Diya Rs -500\n"
                                                       "City: Multan\n"
                                                       "\n"
                                                       "Entries:\n"
                                                       "- No entries yet\n");
}

void KhataTextTest::netHeading_data()
{
    QTest::addColumn<PartyType>("type");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("positive");
    // For a customer the label tells the direction and the amount has no sign. Suppliers and
    // parties get a signed amount, with a plus above zero. Zero counts as positive and shows no
    // sign for the types tried.
    QTest::newRow("customer owes") << PartyType::customer << qint64(150000) << "Mainey lene hain"
                                   << "Rs 1,500" << true;
    QTest::newRow("customer paid ahead") << PartyType::customer << qint64(-150000) << "Mainey dene hain"
                                         << "Rs 1,500" << false;
    QTest::newRow("customer settled") << PartyType::customer << qint64(0) << "Mainey lene hain"
                                      << "Rs 0" << true;
    QTest::newRow("supplier owed") << PartyType::supplier << qint64(-50000) << "Mainey Diya"
                                   << "Rs -500" << false;
    QTest::newRow("supplier settled") << PartyType::supplier << qint64(0) << "Mainey Liya"
                                      << "Rs 0" << true;
    // Paisas appear with two digits when there are some: 250 gives 2.50, while 150000 above gives
    // 1,500.
    QTest::newRow("party owes") << PartyType::party << qint64(250) << "Mainey Liya"
                                << "Rs +2.50" << true;
    // This value has no positive counterpart in qint64, so plain negation would overflow. The
    // magnitude, 9223372036854775808 paisas, must still print in full.
    QTest::newRow("most negative customer")
        << PartyType::customer << std::numeric_limits<qint64>::min() << "Mainey dene hain"
        << "Rs 92,233,720,368,547,758.08" << false;
}

void KhataTextTest::netHeading()
{
    QFETCH(PartyType, type);
    QFETCH(qint64, balance);
    QFETCH(QString, label);
    QFETCH(QString, amount);
    QFETCH(bool, positive);
    const KhataText::NetHeading net = KhataText::netHeading(balance, type);
    QCOMPARE(net.label, label);
    QCOMPARE(net.amountText, amount);
    QCOMPARE(net.positive, positive);
}

void KhataTextTest::entryTitlesAndColumns_data()
{
    QTest::addColumn<PartyType>("partyType");
    QTest::addColumn<TxType>("type");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("liye");
    QTest::addColumn<bool>("receipt");
    using P = PartyType;
    using T = TxType;
    QTest::newRow("customer credit") << P::customer << T::creditGiven << qint64(100) << "Udhaar diye" << false << true;
    QTest::newRow("customer payment") << P::customer << T::paymentReceived << qint64(100) << "Wasooli" << true << true;
    // An opening balance has no direction of its own, so the sign of its amount picks the column:
    // 100 goes to liye, -100 in the next row does not.
    QTest::newRow("customer opening") << P::customer << T::openingBalance << qint64(100) << "Opening balance" << true
                                      << false;
    QTest::newRow("customer negative opening")
        << P::customer << T::openingBalance << qint64(-100) << "Opening balance" << false << false;
    QTest::newRow("supplier bill") << P::supplier << T::supplierBill << qint64(20000) << "Samaan aaya" << false
                                   << false;
    QTest::newRow("supplier paid") << P::supplier << T::supplierPaid << qint64(100) << "Raqam di" << true << false;
    // A party uses the customer's entry types with the meanings swapped: credit given is titled
    // and placed as a customer's payment would be, and the reverse. Neither opens a receipt.
    QTest::newRow("party credit") << P::party << T::creditGiven << qint64(100) << "Wasooli" << true << false;
    QTest::newRow("party payment") << P::party << T::paymentReceived << qint64(100) << "Udhaar diye" << false << false;
}

void KhataTextTest::entryTitlesAndColumns()
{
    QFETCH(PartyType, partyType);
    QFETCH(TxType, type);
    QFETCH(qint64, amount);
    QFETCH(QString, title);
    QFETCH(bool, liye);
    QFETCH(bool, receipt);
    LedgerEntry entry;
    entry.type = type;
    entry.amountPaisas = amount;
    // The title and the receipt rule see just the types, so an amount cannot change them. The
    // column check needs the whole entry for the sign of an opening balance.
    QCOMPARE(KhataText::entryTitle(type, partyType), title);
    QCOMPARE(KhataText::inLiyeColumn(entry, partyType), liye);
    QCOMPARE(KhataText::opensReceipt(type, partyType), receipt);
}

void KhataTextTest::entrySubtitle()
{
    LedgerEntry entry;
    entry.type = TxType::creditGiven;
    entry.date = DateTime::fromParts(2024, 3, 5, 12, 30);
    entry.recoveryAt = DateTime::fromParts(2024, 4, 1, 0, 0);
    entry.note = " bill 7 ";
    // A customer's credit and payments show only their date; other entries add recovery and note.
    QCOMPARE(KhataText::entrySubtitle(entry, PartyType::customer), "05 Mar, 12:30 PM");
    // The same entry gains a line for recovery and one for the trimmed note. Midnight reads 12:00
    // AM, noon hours 12 PM.
    QCOMPARE(KhataText::entrySubtitle(entry, PartyType::supplier),
             "05 Mar, 12:30 PM\nRecovery: 01 Apr, 12:00 AM\nbill 7");
    // Without a recovery date and with a blank note, no empty line or trailing break may remain.
    entry.recoveryAt.reset();
    entry.note = "  ";
    QCOMPARE(KhataText::entrySubtitle(entry, PartyType::party), "05 Mar, 12:30 PM");
}

void KhataTextTest::sheetTypes_data()
{
    QTest::addColumn<PartyType>("partyType");
    QTest::addColumn<TxType>("diya");
    QTest::addColumn<TxType>("liya");
    QTest::addColumn<QString>("diyaLabel");
    QTest::addColumn<QString>("liyaLabel");
    QTest::newRow("customer") << PartyType::customer << TxType::creditGiven << TxType::paymentReceived
                              << "Diya (Barhana)"
                              << "Liya (Kam karna)";
    QTest::newRow("supplier") << PartyType::supplier << TxType::supplierBill << TxType::supplierPaid
                              << "Diya (Kam karna)"
                              << "Liya (Barhana)";
    // Party and customer share two entry types but in opposite roles, in step with the swapped
    // titles tested above.
    QTest::newRow("party") << PartyType::party << TxType::paymentReceived << TxType::creditGiven << "Diya (Kam karna)"
                           << "Liya (Barhana)";
}

void KhataTextTest::sheetTypes()
{
    QFETCH(PartyType, partyType);
    QFETCH(TxType, diya);
    QFETCH(TxType, liya);
    QFETCH(QString, diyaLabel);
    QFETCH(QString, liyaLabel);
    // The detail page's buttons fix the same two types the sheet offers, "Liya" first.
    const KhataText::ActionTypes actions = KhataText::actionTypes(partyType);
    QCOMPARE(actions.diya, diya);
    QCOMPARE(actions.liya, liya);
    QCOMPARE(KhataText::offeredTypes(partyType)[0], liya);
    QCOMPARE(KhataText::offeredTypes(partyType)[1], diya);
    QCOMPARE(KhataText::lockedTypeLabel(partyType, diya), diyaLabel);
    QCOMPARE(KhataText::lockedTypeLabel(partyType, liya), liyaLabel);
    // A type on offer passes unchanged. An opening balance is not offered for these parties, so it
    // falls back to the first type on the sheet.
    QCOMPARE(KhataText::coerceType(diya, partyType), diya);
    QCOMPARE(KhataText::coerceType(TxType::openingBalance, partyType), liya);
}

void KhataTextTest::receiptFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // A run of marks and blanks collapses to one dash: ". " and " & " each give a single "-".
    QTest::newRow("marks and blanks") << "A. B & Co"
                                      << "receipt-A-B-Co.png";
    QTest::newRow("trimmed first") << "  Ali  "
                                   << "receipt-Ali.png";
    QTest::newRow("other script") << "علی"
                                  << "receipt-علی.png";
    // Combining vowel signs and non-Latin digits belong to the name and must not turn into dashes.
    QTest::newRow("other script, marks and digits") << "عَلی ٢ / Co"
                                                    << "receipt-عَلی-٢-Co.png";
    // Only outer blanks are trimmed. The leading "../" becomes a dash of its own, hence two in a
    // row, and no dot or slash from the name reaches the file name.
    QTest::newRow("path characters") << "../x/y"
                                     << "receipt--x-y.png";
    QTest::newRow("empty") << ""
                           << "receipt-.png";
}

void KhataTextTest::receiptFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(KhataText::receiptFileName(name), file);
}

void KhataTextTest::datesInEnglishWhateverTheLocale()
{
    // A default-constructed QLocale copies the current default, which is process-wide and has to
    // be restored for later cases.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Urdu, QLocale::Pakistan));
    QCOMPARE(KhataText::shortDate(DateTime::fromParts(2024, 12, 31, 23, 59)), "31 Dec, 11:59 PM");
    QCOMPARE(KhataText::longDate(DateTime::fromParts(2024, 1, 2, 12, 0)), "02 Jan 2024, 12:00 PM");
    QLocale::setDefault(before);
}

void KhataTextTest::receiptFooterMatchesPrintedReceipts()
{
    EntryReceiptModel model;
    // The model's address and footer must follow the shared constant, so a changed address cannot
    // leave one of them behind.
    QCOMPARE(model.webAddress(), kReceiptWebAddress);
    QCOMPARE(model.footerText(), "Rukka Books · " + kReceiptWebAddress);
}

// Needs no display, since only a core application is started. The .moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(KhataTextTest)
#include "test_khata_text.moc"
