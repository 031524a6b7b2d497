/*
 * Plays the user's part on the sheets for parties, entries, receipts and cash, then checks both
 * what the sheet shows and what the ledger holds. A sheet is given its ledger first, then opened
 * for a party or entry, then changed and saved. Party and entry sheets save at once and return an
 * empty string on success or the message to show, so the ledger can be read directly afterwards.
 * The cash sheet returns a bool and its entry lands only when the event loop turns. Receipts
 * likewise follow ledger edits only after settle().
 */
#include "cash_book_model.h"
#include "cash_sheet_model.h"
#include "entry_receipt_model.h"
#include "entry_sheet_model.h"
#include "khata_fixture.h"
#include "khata_text.h"
#include "party_sheet_model.h"

#include <QSignalSpy>
#include <QTest>

class KhataSheetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void partySheet();
    void newEntryTypes_data();
    void newEntryTypes();
    void saveRefusesNoAmount_data();
    void saveRefusesNoAmount();
    void editEntry();
    void pickDates();
    void saveRefusedWhenPartyOrEntryWentMeanwhile();
    void deleteLastEntryTakesTheParty();
    void receiptCard();
    void receiptNotFound();
    void cashSheet();
};

void KhataSheetsTest::partySheet()
{
    KhataFixture f;
    PartySheetModel sheet;
    sheet.setLedger(&f.ledger);
    // Blanks alone do not count as a name. The refusal names the field at fault and must leave the
    // ledger untouched.
    QCOMPARE(sheet.save("   ", "", "", ""), "Name likhein");
    QCOMPARE(sheet.problemField(), "name");
    QVERIFY(f.ledger.state().parties.isEmpty());
    // A phone that cannot be a number is refused, and the sheet says which field.
    QCOMPARE(sheet.save("Zaid", "abc-12x", "", ""), PartySheetModel::phoneProblem());
    QCOMPARE(sheet.problemField(), "phone");
    QVERIFY(f.ledger.state().parties.isEmpty());

    sheet.setType("party");
    QCOMPARE(sheet.bothTabsNote(), "Party appears in both Customers and Suppliers.");
    // The name is trimmed, and optional fields that are empty or blank are stored as no value, not
    // as empty strings.
    QCOMPARE(sheet.save("  Zaid  ", "  ", "", " "), "");
    const Party saved = f.ledger.state().parties.first();
    QCOMPARE(saved.name, "Zaid");
    QCOMPARE(saved.type, PartyType::party);
    QCOMPARE(saved.phone, std::nullopt);
    QCOMPARE(saved.city, std::nullopt);
    QCOMPARE(saved.imagePath, std::nullopt);
    QCOMPARE(sheet.lastPartyId(), saved.id);

    sheet.setType("supplier");
    QCOMPARE(sheet.bothTabsNote(), "");
    QCOMPARE(sheet.save("Karim", " 0300 1234567 ", "Lahore", ""), "");
    // Only the outer blanks go; the one inside the number is kept as typed.
    QCOMPARE(f.ledger.state().parties.first().phone, std::optional<QString>("0300 1234567"));
    QCOMPARE(f.ledger.state().parties.first().city, std::optional<QString>("Lahore"));
    QCOMPARE(PartySheetModel::cities().size(), 66);
    QCOMPARE(PartySheetModel::cities().last(), "Other");
}

void KhataSheetsTest::newEntryTypes_data()
{
    // An empty "forced" stands for opening the sheet without a fixed type. The type is then
    // unlocked, has no locked label and starts from the kind of party.
    QTest::addColumn<PartyType>("partyType");
    QTest::addColumn<QString>("forced");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("label");
    QTest::newRow("customer Liya button") << PartyType::customer << "paymentReceived" << true << "paymentReceived"
                                          << "Liya (Kam karna)";
    QTest::newRow("supplier Diya button") << PartyType::supplier << "supplierBill" << true << "supplierBill"
                                          << "Diya (Kam karna)";
    QTest::newRow("new supplier entry starts on Diya") << PartyType::supplier << "" << false << "supplierBill"
                                                       << "";
    QTest::newRow("new customer entry starts on Diya") << PartyType::customer << "" << false << "creditGiven"
                                                       << "";
    // A party of both kinds starts on creditGiven, the same type as a customer.
    QTest::newRow("new party entry starts on Liya") << PartyType::party << "" << false << "creditGiven"
                                                    << "";
}

void KhataSheetsTest::newEntryTypes()
{
    QFETCH(PartyType, partyType);
    QFETCH(QString, forced);
    QFETCH(bool, locked);
    QFETCH(QString, type);
    QFETCH(QString, label);
    KhataFixture f;
    const Party party = f.party("P", partyType);
    EntrySheetModel sheet;
    sheet.setLedger(&f.ledger);
    // A non-empty second argument both chooses the type and locks it.
    sheet.open(party.id, forced);
    QCOMPARE(sheet.typeLocked(), locked);
    QCOMPARE(sheet.type(), type);
    QCOMPARE(sheet.lockedLabel(), label);
    // The title names what will be recorded; the party's name goes under it.
    QCOMPARE(sheet.title(), KhataText::entryTitle(*txTypeFromName(type), partyType));
    QCOMPARE(sheet.subtitle(), "P");
    QCOMPARE(sheet.saveLabel(), "Save entry");
    QVERIFY(sheet.padOpen());
    QCOMPARE(sheet.dateText(), "05 Mar 2024, 2:07 PM");
    QCOMPARE(sheet.recoveryText(), "Not set");
    // A fixed type cannot be changed from the page.
    sheet.setType("openingBalance");
    if (locked)
        QCOMPARE(sheet.type(), type);

    // Gives an unlocked sheet a type that is on offer before saving. On a locked sheet this call
    // must change nothing either, which the saved type confirms below.
    sheet.setType(sheet.typeChoices().at(0).toMap().value("type").toString());
    sheet.amount()->handleKey("5");
    QCOMPARE(sheet.save("  note "), "");
    const LedgerEntry saved = f.ledger.state().entries.first();
    QCOMPARE(txTypeName(saved.type), locked ? type : sheet.typeChoices().at(0).toMap().value("type").toString());
    // The key "5" means five rupees, stored as 500 paisas.
    QCOMPARE(saved.amountPaisas, 500);
    QCOMPARE(saved.note, std::optional<QString>("note"));
    QCOMPARE(saved.partyId, party.id);
}

void KhataSheetsTest::saveRefusesNoAmount_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("nothing typed") << QStringList{};
    QTest::newRow("zero") << QStringList{"0"};
    // 1 - 5 = -4: a finished sum that is not above zero counts as no amount.
    QTest::newRow("negative result") << QStringList{"1", "-", "5", "="};
    QTest::newRow("only a point") << QStringList{"."};
}

void KhataSheetsTest::saveRefusesNoAmount()
{
    QFETCH(QStringList, keys);
    KhataFixture f;
    const Party party = f.party("P", PartyType::customer);
    EntrySheetModel sheet;
    sheet.setLedger(&f.ledger);
    sheet.open(party.id);
    for (const QString &key : keys)
        sheet.amount()->handleKey(key);
    QCOMPARE(sheet.save(""), "Amount enter karein");
    QVERIFY(f.ledger.state().entries.isEmpty());

    CashSheetModel cash;
    cash.setLedger(&f.ledger);
    for (const QString &key : keys)
        cash.amount()->handleKey(key);
    // The same keys are tried on the cash sheet, which answers with false where the entry sheet
    // returns a message.
    QVERIFY(!cash.save("Misc")); // refused without a word
    // Cash entries are added from the event loop, so without this turn the list would be empty
    // even if a save had been accepted.
    settle();
    QVERIFY(f.ledger.state().cash.isEmpty());
}

void KhataSheetsTest::editEntry()
{
    KhataFixture f;
    const Party party = f.party("Ali", PartyType::customer);
    const QString id = f.entry(party, TxType::openingBalance, 150050, f.at(2, 9, 15), f.at(9), " old ");
    EntrySheetModel sheet;
    sheet.setLedger(&f.ledger);
    // With an entry id the sheet edits that entry: its values are loaded, the type stays free and
    // the number pad starts closed because there is already an amount.
    sheet.open(party.id, "", id);
    QVERIFY(sheet.editing());
    QVERIFY(!sheet.typeLocked());
    QVERIFY(!sheet.padOpen());
    QCOMPARE(sheet.title(), "Edit entry: Wasooli");
    QCOMPARE(sheet.subtitle(), "Ali");
    QCOMPARE(sheet.saveLabel(), "Update entry");
    QCOMPARE(sheet.amount()->displayText(), "1500.50");
    // The sheet therefore opens with a type other than the stored one, and saving without touching
    // it turns the opening balance into a payment received, as checked below.
    QCOMPARE(sheet.type(), "paymentReceived"); // an opening balance is not offered: the first choice is
    QCOMPARE(sheet.initialNote(), "old");
    QCOMPARE(sheet.recoveryText(), "09 Mar 2024, 10:00 AM");

    sheet.clearRecovery();
    QCOMPARE(sheet.recoveryText(), "Not set");
    // The text passed here replaces the old note, so an empty one removes "old".
    QCOMPARE(sheet.save(""), "");
    const LedgerEntry saved = f.ledger.state().entries.first();
    // Same id and same date: the entry was updated, not deleted and added again.
    QCOMPARE(saved.id, id);
    QCOMPARE(saved.type, TxType::paymentReceived);
    QCOMPARE(saved.amountPaisas, 150050);
    QCOMPARE(saved.recoveryAt, std::nullopt);
    QCOMPARE(saved.note, std::nullopt);
    QCOMPARE(saved.date, f.at(2, 9, 15));
}

void KhataSheetsTest::pickDates()
{
    KhataFixture f;
    const Party party = f.party("Ali", PartyType::customer);
    EntrySheetModel sheet;
    sheet.setLedger(&f.ledger);
    sheet.open(party.id);
    QCOMPARE(sheet.firstDay(), QDate(2000, 1, 1));
    // One year after the clock's day, 5 March 2024.
    QCOMPARE(sheet.lastDay(), QDate(2025, 3, 5));
    // 3650 days after 5 March 2024, not ten calendar years: the leap days of 2028 and 2032 bring
    // it back from 5 to 3 March.
    QCOMPARE(sheet.recoveryLastDay(), QDate(2034, 3, 3));

    // Dismissing the time picker keeps the old time of day on the new date; seconds are dropped.
    sheet.pickDateTime(QDate(2024, 2, 1), -1, -1);
    QVERIFY(!sheet.padOpen());
    QCOMPARE(sheet.entryDate(), DateTime::fromParts(2024, 2, 1, 14, 7));
    sheet.pickDateTime(QDate(2024, 2, 2), 9, 5);
    QCOMPARE(sheet.dateText(), "02 Feb 2024, 9:05 AM");
    // Days beyond the picker's range are brought into it.
    sheet.pickDateTime(QDate(1990, 1, 1), 8, 0);
    QCOMPARE(sheet.entryDate(), DateTime::fromParts(2000, 1, 1, 8, 0));
    // Only the day is limited, here from 2030 to the last day allowed; the 8:00 that was picked
    // stays.
    sheet.pickDateTime(QDate(2030, 1, 1), 8, 0);
    QCOMPARE(sheet.entryDate(), DateTime::fromParts(2025, 3, 5, 8, 0));
    // The recovery picker starts from the entry date when none is set.
    sheet.pickRecoveryDateTime(QDate(2024, 4, 1), -1, -1);
    QCOMPARE(sheet.recoveryAt(), std::optional<DateTime>(DateTime::fromParts(2024, 4, 1, 8, 0)));
    QVERIFY(sheet.hasRecovery());
}

void KhataSheetsTest::saveRefusedWhenPartyOrEntryWentMeanwhile()
{
    KhataFixture f;
    const Party party = f.party("Ali", PartyType::customer);
    const QString id = f.entry(party, TxType::creditGiven, 100, f.at(1));
    EntrySheetModel edit;
    edit.setLedger(&f.ledger);
    edit.open(party.id, "", id);
    EntrySheetModel add;
    add.setLedger(&f.ledger);
    add.open(party.id, "creditGiven");
    // Gives the new entry a valid amount, so the refusal below can only come from the missing
    // party.
    add.amount()->handleKey("7");
    // Both sheets were opened while the party and entry existed, so each save has to look them up
    // again instead of relying on what it found on opening.
    f.ledger.deleteEntry(id); // the party goes with its last entry
    // Entry and party are both gone by now; an edit reports the entry, a new entry reports the
    // party.
    QCOMPARE(edit.save(""), "This entry was deleted, so the change was not saved.");
    QCOMPARE(add.save(""), "This party was deleted, so the entry was not saved.");
    QVERIFY(f.ledger.state().entries.isEmpty());
}

void KhataSheetsTest::deleteLastEntryTakesTheParty()
{
    KhataFixture f;
    const Party party = f.party("Ali", PartyType::customer);
    const QString id = f.entry(party, TxType::creditGiven, 100, f.at(1));
    EntrySheetModel sheet;
    sheet.setLedger(&f.ledger);
    sheet.open(party.id, "", id);
    // Takes effect within the call: the ledger is read next without settle(), and the party has
    // gone with its only entry.
    sheet.deleteEntry();
    QVERIFY(f.ledger.state().entries.isEmpty());
    QVERIFY(f.ledger.state().parties.isEmpty());
}

void KhataSheetsTest::receiptCard()
{
    KhataFixture f;
    const Party party = f.party("A. B & Co", PartyType::customer);
    const QString payment = f.entry(party, TxType::paymentReceived, 50000, f.at(5, 14, 7));
    EntryReceiptModel receipt;
    receipt.setLedger(&f.ledger);
    receipt.setPartyId(party.id);
    receipt.setEntryId(payment);
    QVERIFY(receipt.found());
    QCOMPARE(receipt.pageTitle(), "Wasooli");
    QCOMPARE(receipt.partyName(), "A. B & Co");
    // Each run of other characters becomes a single hyphen: ". " and " & " both shrink to "-".
    QCOMPARE(receipt.fileName(), "receipt-A-B-Co.png");
    // Calls rows() afresh each time, so the same helper shows the new values after the edit below.
    const auto row = [&](int i) { return receipt.rows().at(i).toMap(); };
    QCOMPARE(row(0).value("label").toString(), "Amount");
    QCOMPARE(row(0).value("value").toString(), "Rs +500");
    QCOMPARE(row(0).value("tone").toString(), "positive");
    QCOMPARE(row(1).value("value").toString(), "05 Mar 2024, 2:07 PM");
    // Row 2 is the note and row 3 the recovery date. Both rows stay when there is no value and
    // show a dash, so the row numbers hold for every entry.
    QCOMPARE(row(2).value("value").toString(), "—");
    QCOMPARE(row(2).value("tone").toString(), "muted");
    QCOMPARE(row(3).value("label").toString(), "Recovery");
    QCOMPARE(row(3).value("value").toString(), "—");

    // Editing the entry shows on the card after the event loop turns.
    f.ledger.updateEntry(payment, TxType::creditGiven, 50000, f.at(5, 14, 7), f.at(9), " chai ");
    settle();
    QCOMPARE(receipt.pageTitle(), "Udhaar diye");
    QCOMPARE(row(0).value("value").toString(), "Rs -500");
    QCOMPARE(row(0).value("tone").toString(), "negative");
    QCOMPARE(row(2).value("value").toString(), "chai");
    QCOMPARE(row(3).value("value").toString(), "09 Mar 2024, 10:00 AM");

    // One share at a time.
    QVERIFY(receipt.beginShare());
    QCOMPARE(receipt.shareLabel(), "Preparing…");
    // The first beginShare() holds the share until endShare(), so a second one in between is
    // refused.
    QVERIFY(!receipt.beginShare());
    receipt.endShare();
    QCOMPARE(receipt.shareLabel(), "Share receipt");

    receipt.deleteEntry();
    settle();
    QVERIFY(!receipt.found());
    // Without an entry the title falls back to a general word instead of keeping "Udhaar diye".
    QCOMPARE(receipt.pageTitle(), "Entry");
    QVERIFY(f.ledger.state().parties.isEmpty());
}

void KhataSheetsTest::receiptNotFound()
{
    KhataFixture f;
    const Party ali = f.party("Ali", PartyType::customer);
    const Party bilal = f.party("Bilal", PartyType::customer);
    const QString entry = f.entry(ali, TxType::creditGiven, 100, f.at(1));
    EntryReceiptModel receipt;
    receipt.setLedger(&f.ledger);
    // Both ids are valid on their own, but the receipt is found only if the entry belongs to the
    // party that was set. Otherwise it has no rows and cannot be shared.
    receipt.setPartyId(bilal.id); // the entry belongs to another party
    receipt.setEntryId(entry);
    QVERIFY(!receipt.found());
    QCOMPARE(receipt.notFoundText(), "Entry not found");
    QVERIFY(receipt.rows().isEmpty());
    QVERIFY(!receipt.beginShare());
    receipt.deleteEntry(); // nothing to delete on this page
    // Ali's entry is still there: deleting from a page that found nothing must not reach the entry
    // by its id alone.
    QCOMPARE(f.ledger.state().entries.size(), 1);
}

void KhataSheetsTest::cashSheet()
{
    KhataFixture f;
    CashBookModel book;
    book.setLedger(&f.ledger);
    // Held by pointer so that the test can destroy the sheet between saving and the turn of the
    // event loop.
    auto sheet = std::make_unique<CashSheetModel>();
    sheet->setLedger(&f.ledger);
    QVERIFY(sheet->padOpen());
    QCOMPARE(sheet->defaultCategory(), "Misc");
    QCOMPARE(sheet->title(), "Cash In");
    sheet->setIsIn(false);
    QCOMPARE(sheet->title(), "Cash Out");
    for (const char *key : {"2", "0", "0"})
        sheet->amount()->handleKey(QString::fromLatin1(key));
    // True means accepted, not yet added. The blank category falls back to "Misc".
    QVERIFY(sheet->save("   "));
    sheet.reset(); // the sheet has closed; the entry still lands
    // Shows that the entry is still pending, so it is really added after the sheet is gone and
    // must not depend on it.
    QVERIFY(f.ledger.state().cash.isEmpty());
    settle();
    QCOMPARE(f.ledger.state().cash.size(), 1);
    const CashEntry saved = f.ledger.state().cash.first();
    QCOMPARE(saved.category, "Misc");
    QVERIFY(!saved.isIn);
    QCOMPARE(saved.amountPaisas, 20000);
    QCOMPARE(saved.note, std::nullopt);
    // The cash book shares the ledger and catches up in the same settle(): 200 rupees out, dated
    // today by the clock.
    QCOMPARE(book.todayText(), "Rs -200");
}

QTEST_GUILESS_MAIN(KhataSheetsTest)
#include "test_khata_sheets.moc"
