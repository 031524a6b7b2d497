// Two machines of one shop, each with its own data folder, signed in with the same phone on one
// development server: what one records, the other shows after a sync.
#include "ledger_records.h"
#include "pos_records.h"

#include "book_figures.h"
#include "sync_device.h"

namespace {

// Both machines sign in with this one number, and the test relies on that giving them the same
// tenant; with different tenants the second pull would have nothing of the first to show.
const QString kPhone = QStringLiteral("03211234567");

// A moment in March 2025 at half past the hour. Different days or hours keep the entries in a
// known order: day(3) is 10:30 and day(3, 12) is 12:30 on the same day.
DateTime day(int d, int hour = 10)
{
    return DateTime::fromParts(2025, 3, d, hour, 30);
}

using BookFigures::cashBook;
using BookFigures::catalog;
using BookFigures::figures;

} // namespace

class TwoDevicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondMachineShowsTheSameBooks();
};

void TwoDevicesTest::secondMachineShowsTheSameBooks()
{
    TestServer server;
    Device shop(server.baseUrl());
    shop.signIn(kPhone);

    LedgerController &books = *shop.ledger;
    const Party bilal = books.addParty(QStringLiteral("Bilal"), PartyType::customer, QStringLiteral("0300-1111111"),
                                       QStringLiteral("Lahore"));
    const Party karim = books.addParty(QStringLiteral("Karim Traders"), PartyType::supplier);
    const Party sana = books.addParty(QStringLiteral("Sana"), PartyType::customer);
    // Bilal ends at 25000 + 150000 - 50000 = 125000 owed to the shop, Karim at 300000 - 100000 =
    // 200000 owed by it, and Sana's advance makes 7500 more to pay.
    books.addEntry(bilal.id, TxType::openingBalance, 25000, day(1), std::nullopt, QString());
    books.addEntry(bilal.id, TxType::creditGiven, 150000, day(2), day(20), QStringLiteral("Atta 2 bori"));
    books.addEntry(bilal.id, TxType::paymentReceived, 50000, day(3), std::nullopt, QStringLiteral("cash"));
    books.addEntry(karim.id, TxType::supplierBill, 300000, day(3, 12), std::nullopt, QString());
    books.addEntry(karim.id, TxType::supplierPaid, 100000, day(4), std::nullopt, QStringLiteral("part"));
    books.addEntry(sana.id, TxType::paymentReceived, 7500, day(5), std::nullopt, QStringLiteral("advance"));
    // Payments move cash too: 20000 - 3500 + 50000 + 7500 - 100000 = -26000, the cash figure
    // expected below.
    books.addCash(20000, QStringLiteral("Sale"), true);
    books.addCash(3500, QStringLiteral("Chai"), false, QStringLiteral("staff"));

    PosController &counter = *shop.pos;
    const PosCategory drinks = counter.addCategory(QStringLiteral("Drinks"));
    const PosCategory grocery = counter.addCategory(QStringLiteral("Grocery"));
    counter.addItem(drinks.id, QStringLiteral("Cola 1.5L"), std::nullopt, 22000, QStringLiteral("pcs"));
    const PosItem rice = counter.addItem(grocery.id, QStringLiteral("Rice"), std::nullopt, 34000, QStringLiteral("kg"));
    // Editing the price and the category's name before the first sync means the second machine
    // must end with the last values, 36000 and "Kiryana", not those first recorded.
    counter.updateItem(rice.copyWith({.salePricePaisas = 36000}));
    counter.updateCategory(grocery.id, QStringLiteral("Kiryana"), false);
    shop.settle();
    shop.sync();
    QCOMPARE(shop.worker->failureCount(), 0);
    QVERIFY(shop.pending().isEmpty());

    Device other(server.baseUrl());
    other.signIn(kPhone);
    QCOMPARE(other.auth->session()->tenantId, shop.auth->session()->tenantId);
    other.sync();
    QCOMPARE(other.worker->failureCount(), 0);

    QCOMPARE(figures(*other.ledger), figures(books));
    // Equal figures alone could be equally wrong, so the first machine's are also held against
    // sums worked out by hand.
    QCOMPARE(figures(books), QStringList({"Sana: -7500", "Karim Traders: -200000", "Bilal: 125000", "receivable 125000",
                                          "payable 207500", "cash -26000"}));
    QCOMPARE(cashBook(other.ledger->state()), cashBook(books.state()));
    QCOMPARE(catalog(other.pos->state()), catalog(counter.state()));
    QCOMPARE(catalog(counter.state()), QStringList({"Drinks", "Kiryana", "Cola 1.5L 22000 pcs", "Rice 36000 kg"}));
    // Record for record, dates, notes and links included.
    QVERIFY(other.ledger->state() == books.state());
    QVERIFY(other.pos->state().categories == counter.state().categories);
    QVERIFY(other.pos->state().items == counter.state().items);
    // Nothing pulled goes back out.
    QVERIFY(other.pending().isEmpty());

    // A change made on the second machine reaches the first.
    other.ledger->addEntry(bilal.id, TxType::paymentReceived, 25000, day(6), std::nullopt, QString());
    other.settle();
    // The order matters: the second machine has to push before the first one pulls.
    other.sync();
    shop.sync();
    QCOMPARE(figures(books), figures(*other.ledger));
    // 125000 less the new payment of 25000.
    QCOMPARE(books.partyBalancePaisas(bilal.id), qint64(100000));

    // The second machine's books are on its disk: a restart shows the same.
    Device restarted(server.baseUrl(), other.dataDir, &other.secrets);
    // The session comes from the folder and secrets passed in, with no new sign-in; no sync runs
    // before the comparison either.
    QVERIFY(restarted.auth->session().has_value());
    restarted.openBooks();
    QVERIFY(restarted.ledger->state() == other.ledger->state());
    QCOMPARE(catalog(restarted.pos->state()), catalog(counter.state()));
}

QTEST_GUILESS_MAIN(TwoDevicesTest)
#include "test_two_devices.moc"
