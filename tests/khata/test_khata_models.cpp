/*
 * Drives the parties, party detail and cash book models against a real ledger and compares their
 * rows and figures with literal expected text. A test changes the ledger, lets the models catch
 * up, then reads roles by name. Attaching a ledger or choosing a party fills a model at once,
 * while later ledger changes reach it only when the event loop turns, so checks after a change
 * need settle() or an explicit refresh first. Signal spies watch how rows change, since a full
 * reset could give the right rows and still be wrong. Amounts are in paisas, 100 to the rupee.
 */
#include "cash_book_model.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "khata_fixture.h"
#include "ledger_codec.h"
#include "parties_view_model.h"
#include "party_detail_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <random>

namespace {

// Reads one role from top to bottom as text, so a whole column compares in one line and a failure
// shows order and content together. Booleans come out as "true" and "false". A role name the model
// lacks turns into role -1 instead of stopping the test.
QStringList column(const QAbstractItemModel &model, const QByteArray &role)
{
    const int r = model.roleNames().key(role, -1);
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i, 0).data(r).toString();
    return out;
}

// Models are created empty, with a tester attached, before they see any ledger.
template <class M>
struct Tested {
    // Declared before the tester, which holds a pointer to it: members are built in this order and
    // destroyed in reverse, so the tester never outlives its model.
    M model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

} // namespace

class KhataModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void partiesSearch_data();
    void partiesSearch();
    void partiesTabsRowsAndCards();
    void partiesLoadingAndCoalescedRefresh();
    void partiesKeepRowsOnChange();
    void detailHeaderRowsAndOrder();
    void detailClosesWhenThePartyGoes();
    void cashBookCardsAndRows();
    void cashBookFollowsRandomChanges();
};

void KhataModelsTest::partiesSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("customers");
    QTest::addColumn<QStringList>("suppliers");
    // Newest party first, the reverse of the order in which partiesSearch() adds them. A party of
    // type "party" is listed on both sides.
    QTest::newRow("empty lists all") << "" << QStringList{"Zaid Party", "Bilal", "Ali"}
                                     << QStringList{"Zaid Party", "Karim Traders"};
    QTest::newRow("part of a city") << "ltan" << QStringList{"Ali"} << QStringList{};
    // Both numbers hold 4455 in the middle: 0321-4455667 and 0300 1144556. One is a customer and
    // one a supplier, so a single search must filter both lists.
    QTest::newRow("digits of a phone") << "4455" << QStringList{"Bilal"} << QStringList{"Karim Traders"};
    // Blanks around the text are dropped and case is ignored, so this still finds "Karim Traders".
    QTest::newRow("case and blanks") << "  kARIM " << QStringList{} << QStringList{"Karim Traders"};
    QTest::newRow("party in both") << "zaid" << QStringList{"Zaid Party"} << QStringList{"Zaid Party"};
    QTest::newRow("nothing matches") << "xyz" << QStringList{} << QStringList{};
}

void KhataModelsTest::partiesSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, customers);
    QFETCH(QStringList, suppliers);
    KhataFixture f;
    PartiesViewModel vm;
    QAbstractItemModelTester t1(vm.customers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(vm.suppliers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.party("Ali", PartyType::customer, std::nullopt, "Multan");
    f.party("Karim Traders", PartyType::supplier, "0321-4455667");
    f.party("Bilal", PartyType::customer, "0300 1144556");
    f.party("Zaid Party", PartyType::party);
    vm.setLedger(&f.ledger);
    // No settle() follows, so the lists have to be filtered by the time this call returns.
    vm.setSearchText(search);
    QCOMPARE(column(*vm.customers(), "name"), customers);
    QCOMPARE(column(*vm.suppliers(), "name"), suppliers);
    QCOMPARE(vm.customers()->isEmpty(), customers.isEmpty());
    // Clearing the search brings every party back.
    vm.setSearchText("");
    QCOMPARE(vm.customers()->count(), 3);
    QCOMPARE(vm.suppliers()->count(), 2);
}

void KhataModelsTest::partiesTabsRowsAndCards()
{
    KhataFixture f;
    PartiesViewModel vm;
    QAbstractItemModelTester t1(vm.customers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(vm.suppliers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setLedger(&f.ledger);
    const Party both = f.party("Zaid", PartyType::party);
    f.entry(both, TxType::creditGiven, 500, f.at(1));
    const Party ahead = f.party("ali", PartyType::customer);
    f.entry(ahead, TxType::paymentReceived, 120000, f.at(2));
    const Party supplier = f.party("Karim", PartyType::supplier);
    f.entry(supplier, TxType::openingBalance, 100000, f.at(2));
    // The ledger was attached while empty, so the parties added since are still waiting for the
    // event loop. This brings the lists and cards up to date at once.
    vm.refresh();

    QCOMPARE(column(*vm.customers(), "name"), (QStringList{"ali", "Zaid"})); // newest first
    // 120000 paisas received from a customer who owed nothing leaves a balance of -1,200 rupees.
    // The 500 paisas of credit given to Zaid make 5 rupees in our favour.
    QCOMPARE(column(*vm.customers(), "balanceText"), (QStringList{"Rs -1,200", "Rs 5"}));
    QCOMPARE(column(*vm.customers(), "balanceTone"), (QStringList{"negative", "positive"}));
    QCOMPARE(column(*vm.customers(), "typeWord"), (QStringList{"Customer", "Party"}));
    // The letter is upper case even though the name is stored as "ali".
    QCOMPARE(column(*vm.customers(), "avatarLetter"), (QStringList{"A", "Z"}));
    QCOMPARE(column(*vm.suppliers(), "name"), (QStringList{"Karim", "Zaid"}));
    // The party of both kinds counts once as receivable; the customer paid ahead counts as payable.
    QCOMPARE(vm.receivableText(), "Rs 5");
    // 1,200 paid ahead by ali plus Karim's opening balance of 1,000. The customer's minus sign is
    // not netted against Zaid's 5.
    QCOMPARE(vm.payableText(), "Rs 2,200");
    QCOMPARE(vm.customers()->emptyButtonLabel(), "Customer add karein…");
    QCOMPARE(vm.suppliers()->emptyHeading(), "Abhi koi supplier nahi");
    QCOMPARE(PartiesViewModel::addTypeForTab(1), "supplier");
    QCOMPARE(PartiesViewModel::addTypeForTab(0), "customer");
    // A name of blanks only falls back to the default title, and a real name is trimmed.
    QCOMPARE(PartiesViewModel::businessTitle("  "), "My Business");
    QCOMPARE(PartiesViewModel::businessTitle(" Hamza Store "), "Hamza Store");
}

void KhataModelsTest::partiesLoadingAndCoalescedRefresh()
{
    MemoryPreferenceStore prefs;
    NoSessionTenantContext tenant;
    FakeClock clock;
    FakeUuidSource uuids;
    // Built by hand because KhataFixture hydrates in its constructor, and this test has to see the
    // view model while the ledger is not yet loaded.
    LedgerController ledger(prefs, tenant, clock, uuids, nullptr);
    PartiesViewModel vm;
    QAbstractItemModelTester t(vm.customers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setLedger(&ledger);
    QVERIFY(!vm.hydrated()); // the page shows only its progress indicator
    await(ledger.hydrate());
    // The end of loading also reaches the view model through the event loop, so hydrated() is
    // checked only after this. It also keeps that refresh out of the counts of the spies created
    // below.
    settle();
    QVERIFY(vm.hydrated());
    QVERIFY(!vm.loadFailed());

    // A burst of changes within one turn of the event loop is one refresh.
    QSignalSpy figures(&vm, &PartiesViewModel::figuresChanged);
    QSignalSpy inserted(vm.customers(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 50; ++i)
        ledger.addParty(QStringLiteral("C%1").arg(i), PartyType::customer);
    // Still zero after 50 additions: the refresh is pending and has not run inside addParty().
    // Without this check the single signals below would not show that the work was put off.
    QCOMPARE(vm.customers()->count(), 0);
    settle();
    QCOMPARE(figures.count(), 1);
    // The 50 rows arrive as one inserted range, not one signal per row.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(vm.customers()->count(), 50);
    // Needed here because no KhataFixture destructor does it for this ledger.
    await(ledger.flush());
}

void KhataModelsTest::partiesKeepRowsOnChange()
{
    KhataFixture f;
    PartiesViewModel vm;
    QAbstractItemModelTester t(vm.customers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 5; ++i)
        f.party(QStringLiteral("C%1").arg(i), PartyType::customer);
    vm.setLedger(&f.ledger);
    // Parties stand newest first as C4, C3, C2, C1, C0, so index 3 is C1. It is taken by value, so
    // later changes to the ledger's list do not touch it.
    const Party older = f.ledger.state().parties.at(3);

    // The spies start after the rows are loaded, so they count only what the changes below cause.
    QSignalSpy reset(vm.customers(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(vm.customers(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(vm.customers(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(vm.customers(), &QAbstractItemModel::dataChanged);
    // A balance change is a data change of the rows, not new rows.
    f.entry(older, TxType::creditGiven, 700, f.at(1));
    settle();
    QCOMPARE(inserted.count(), 0);
    QVERIFY(changed.count() > 0);
    // 700 paisas on C1, still in row 3: a new entry does not move its party up the list.
    QCOMPARE(vm.customers()->index(3).data(PartyListModel::BalanceTextRole).toString(), "Rs 7");
    // A new party is one row in front; deleting the last entry of a party removes its row only.
    f.party("New", PartyType::customer);
    settle();
    QCOMPARE(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row; argument 0 is the parent index.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    // The newest entry is C1's only one, so deleting it takes the party away too. C0, C2, C3 and
    // C4 have no entries either but stay: it is the deletion of a last entry that removes a party,
    // not merely having none.
    f.ledger.deleteEntry(f.ledger.state().entries.first().id);
    settle();
    QCOMPARE(removed.count(), 1);
    // C1 was in row 3 and moved to row 4 when "New" went in front.
    QCOMPARE(removed.first().at(1).toInt(), 4);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(column(*vm.customers(), "name"), (QStringList{"New", "C4", "C3", "C2", "C0"}));
}

void KhataModelsTest::detailHeaderRowsAndOrder()
{
    KhataFixture f;
    Tested<PartyDetailModel> detail;
    detail.model.setLedger(&f.ledger);
    // With a ledger but no party chosen the model reports that nothing exists.
    QVERIFY(!detail.model.exists());

    const Party supplier = f.party("Karim", PartyType::supplier, std::nullopt, "Lahore");
    f.entry(supplier, TxType::supplierBill, 20000, f.at(3));
    f.entry(supplier, TxType::supplierPaid, 5000, f.at(4), f.at(20), "  cash ");
    f.entry(supplier, TxType::supplierBill, 35000, f.at(1)); // added last, dated earliest
    const Party other = f.party("Other", PartyType::customer);
    // Belongs to another party, so its 999 paisas must show up neither in the rows nor in the net
    // amount below.
    f.entry(other, TxType::creditGiven, 999, f.at(5));
    detail.model.setPartyId(supplier.id);

    QVERIFY(detail.model.exists());
    QCOMPARE(detail.model.contactLine(), "No phone · Lahore");
    QCOMPARE(detail.model.typeWord(), "Supplier");
    QCOMPARE(detail.model.netLabel(), "Mainey Diya");
    // Bills of 200 and 350 less the 50 paid leave 500 owed to the supplier, shown as negative.
    QCOMPARE(detail.model.netAmountText(), "Rs -500");
    QCOMPARE(detail.model.netTone(), "negative");
    QCOMPARE(detail.model.diyaType(), "supplierBill");
    QCOMPARE(detail.model.liyaType(), "supplierPaid");
    // Each button says what it records: a supplier's "Mainey Liya" is a payment out, not goods in.
    QCOMPARE(detail.model.diyaCaption(), "Samaan aaya");
    QCOMPARE(detail.model.liyaCaption(), "Raqam di");
    QCOMPARE(detail.model.bothTabsNote(), "");
    // Rows go by entry date, newest first: 4, 3 and 1 March. By order of adding, the bill of 1
    // March would be on top.
    QCOMPARE(column(detail.model, "title"), (QStringList{"Raqam di", "Samaan aaya", "Samaan aaya"}));
    // Each entry fills one of the two amount columns and leaves the other empty: bills go under
    // diyeText, payments under liyeText.
    QCOMPARE(column(detail.model, "diyeText"), (QStringList{"", "Rs -200", "Rs -350"}));
    QCOMPARE(column(detail.model, "liyeText"), (QStringList{"Rs +50", "", ""}));
    // The recovery date and the note get a line of their own only when they are set, and the note
    // is trimmed.
    QCOMPARE(column(detail.model, "subtitle"), (QStringList{"04 Mar, 10:00 AM\nRecovery: 20 Mar, 10:00 AM\ncash",
                                                            "03 Mar, 10:00 AM", "01 Mar, 10:00 AM"}));
    QCOMPARE(column(detail.model, "opensReceipt"), (QStringList{"false", "false", "false"}));
    QVERIFY(detail.model.ledgerText().startsWith("Karim ka Khata\nBalance: Mainey Diya Rs -500\nCity: Lahore\n"));
    // The shared text is percent-encoded, with a blank as %20 and a line break as %0A.
    QVERIFY(detail.model.whatsAppUrl().startsWith("https://wa.me/?text=Karim%20ka%20Khata%0A"));

    // An entry added for the party lands in its date's place as one inserted row.
    QSignalSpy inserted(&detail.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&detail.model, &QAbstractItemModel::modelReset);
    f.entry(supplier, TxType::supplierPaid, 100, f.at(2));
    settle();
    QCOMPARE(inserted.count(), 1);
    // 2 March belongs after the rows of 4 and 3 March and before 1 March, hence row 2. The payment
    // of 100 paisas brings the net from -500 to -499.
    QCOMPARE(inserted.first().at(1).toInt(), 2);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(detail.model.netAmountText(), "Rs -499");
}

void KhataModelsTest::detailClosesWhenThePartyGoes()
{
    KhataFixture f;
    Tested<PartyDetailModel> detail;
    const Party customer = f.party("Ali", PartyType::customer, "0300");
    const QString id = f.entry(customer, TxType::creditGiven, 150000, f.at(1));
    detail.model.setLedger(&f.ledger);
    detail.model.setPartyId(customer.id);
    QCOMPARE(detail.model.netLabel(), "Mainey lene hain");
    QCOMPARE(detail.model.netAmountText(), "Rs 1,500");
    QCOMPARE(column(detail.model, "opensReceipt"), QStringList{"true"});
    QCOMPARE(detail.model.entryIdAt(0), id);
    // There is one row, so index 1 is out of range and gives an empty id.
    QCOMPARE(detail.model.entryIdAt(1), "");

    QSignalSpy gone(&detail.model, &PartyDetailModel::partyGone);
    // This is the party's only entry, so the party goes as well. The model has to empty itself and
    // announce it exactly once.
    f.ledger.deleteEntry(id);
    settle();
    QCOMPARE(gone.count(), 1);
    QVERIFY(!detail.model.exists());
    QCOMPARE(detail.model.count(), 0);
}

void KhataModelsTest::cashBookCardsAndRows()
{
    KhataFixture f;
    Tested<CashBookModel> book;
    book.model.setLedger(&f.ledger);
    QVERIFY(book.model.isEmpty());
    QCOMPARE(book.model.cashInHandText(), "Rs 0");
    QCOMPARE(book.model.todayText(), "Rs +0");

    // Cash in of 50 yesterday (as an applied entry with its own date), cash out of 200 today.
    CashEntry yesterday;
    yesterday.id = "00000000-0000-4000-8000-00000000aaaa";
    yesterday.amountPaisas = 5000;
    yesterday.isIn = true;
    yesterday.category = "Sale";
    yesterday.date = f.at(4, 18, 30);
    // addCash() takes no date and stamps the entry with the clock's time, so an entry of yesterday
    // has to come in by this route.
    f.ledger.applyRemoteCash(LedgerCodec::toJson(yesterday));
    f.ledger.addCash(20000, "Chai", false);
    const Party customer = f.party("Ali", PartyType::customer);
    f.entry(customer, TxType::paymentReceived, 1000, f.at(4, 20)); // a linked "Wasooli" of yesterday
    settle();

    // 5000 in, 20000 out and 1000 in make -14000 paisas. Today's figure counts only the 20000 out,
    // because the other two are dated 4 March.
    QCOMPARE(book.model.cashInHandText(), "Rs -140");
    QCOMPARE(book.model.todayText(), "Rs -200");
    // Sorted by date, not by order of adding: Wasooli at 8:00 PM comes before Sale at 6:30 PM
    // though both are of the same day.
    QCOMPARE(column(book.model, "category"), (QStringList{"Chai", "Wasooli", "Sale"}));
    QCOMPARE(column(book.model, "amountText"), (QStringList{"Rs -200", "Rs +10", "Rs +50"}));
    QCOMPARE(column(book.model, "isIn"), (QStringList{"false", "true", "true"}));
    QCOMPARE(column(book.model, "dateText"), (QStringList{"05 Mar, 2:07 PM", "04 Mar, 8:00 PM", "04 Mar, 6:30 PM"}));
    QCOMPARE(column(book.model, "linked"), (QStringList{"false", "true", "false"}));
}

// Whatever the ledger does, the rows are always every cash entry sorted newest first (ties in the
// ledger's order), whether the model got there by moving rows or by sorting afresh.
void KhataModelsTest::cashBookFollowsRandomChanges()
{
    KhataFixture f;
    Tested<CashBookModel> book;
    book.model.setLedger(&f.ledger);
    const Party customer = f.party("Ali", PartyType::customer);
    const Party supplier = f.party("Karim", PartyType::supplier);
    // The fixed seed repeats the same steps on every run of one build, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    // Days 1 to 5 at 0, 8 or 16 hours give only 15 different times, so equal dates soon appear and
    // the tie rule is exercised.
    const auto someDate = [&] { return f.at(1 + int(random() % 5), int(random() % 3) * 8); }; // many ties
    for (int step = 0; step < 400; ++step) {
        const auto &entries = f.ledger.state().entries;
        switch (random() % 6) {
        case 0:
            f.ledger.addCash(qint64(random() % 1000), "Misc", random() % 2);
            break;
        case 1:
        case 2:
            f.entry(random() % 2 ? customer : supplier, random() % 2 ? TxType::paymentReceived : TxType::supplierPaid,
                    qint64(random() % 1000), someDate());
            break;
        case 3:
            if (!entries.isEmpty()) {
                // Copied, because the call below changes the list this entry comes from.
                const LedgerEntry e = entries.at(qsizetype(random() % quint64(entries.size())));
                f.ledger.updateEntry(e.id, random() % 3 ? TxType::paymentReceived : TxType::creditGiven,
                                     e.amountPaisas + 1, someDate(), std::nullopt, "");
            }
            break;
        case 4:
            // A deletion here leaves at least two entries.
            if (entries.size() > 2)
                f.ledger.deleteEntry(entries.at(qsizetype(random() % quint64(entries.size()))).id);
            break;
        case 5: {
            // A pulled cash entry replacing one in place.
            const auto &cash = f.ledger.state().cash;
            if (!cash.isEmpty()) {
                // The copy keeps its id, which is what makes it a replacement. The new date may
                // send its row elsewhere, while its place in the ledger's list, which decides
                // ties, stays.
                CashEntry c = cash.at(qsizetype(random() % quint64(cash.size())));
                c.amountPaisas += 5;
                c.date = someDate();
                f.ledger.applyRemoteCash(LedgerCodec::toJson(c));
            }
            break;
        }
        }
        // Settling only now and then lets a varying number of changes pile up, so one refresh has
        // to deal with a single change as well as with many.
        if (random() % 3 == 0)
            settle();
        if (step % 25 == 0) {
            settle();
            QList<CashEntry> expected = f.ledger.state().cash.toList();
            // The sort must be stable and the comparison strict: equal dates then keep the
            // ledger's order, which is the order the model promises for ties.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const CashEntry &a, const CashEntry &b) { return a.date.micros() > b.date.micros(); });
            QCOMPARE(book.model.count(), expected.size());
            for (int i = 0; i < expected.size(); ++i)
                QCOMPARE(book.model.entryAt(i), expected.at(i));
        }
    }
}

// No window is created, so an application object without a GUI is enough. The .moc include is
// needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(KhataModelsTest)
#include "test_khata_models.moc"
