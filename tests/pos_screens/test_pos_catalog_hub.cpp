/*
 * Drives the sales hub and the catalog screens through their models, over a Counter with real
 * controllers. The hub tests add cash entries to the ledger at chosen clock times, then check what
 * the hub counts, lists, prints and shares. The catalog tests save and delete through
 * CatalogModel, then compare the POS state and the exact sequence of outbox rows. Each test builds
 * its own Counter, so nothing carries over. Because new entries are dated by the shop clock, the
 * clock must be set before an entry is added.
 */
#include "catalog_model.h"
#include "escpos_receipt.h"
#include "pos_screen_model.h"
#include "sales_hub_model.h"

#include <QAbstractItemModelTester>

#include "counter_fixture.h"

namespace {

// Reduces each mutation to a text such as "pos_item UPSERT", so one list comparison covers the
// number, kind and order of the changes.
QStringList outboxText(const RecordingOutbox &outbox)
{
    QStringList out;
    for (const Mutation &m : outbox.rows)
        out << m.entityType + ' ' + m.operation;
    return out;
}

} // namespace

// The sales hub (periods, totals, the newest sales, printing and sharing again) and the catalog screens
// (lists, filter, sheets, and their changes reaching the outbox).
class PosCatalogHubTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void salesOfThePeriod_data();
    void salesOfThePeriod();
    void totalsCountEverySaleAndListTheNewest();
    void printAgainAndShareFallBackToTheSale();
    void categoriesAddEditDelete();
    void itemsSheetsAndFilter();
    void itemPriceIsRefusedWithItsReason_data();
    void itemPriceIsRefusedWithItsReason();
};

// Each row gives the sale times, the moment the hub looks at them and how many should count. The
// week is seven calendar days, today included: on 6 March it starts on 29 February at 0:00. A
// window of 7 * 24 hours would start on 28 February at 10:00 and wrongly count the sale at
// 23:59:59, giving 3 instead of 2.
void PosCatalogHubTest::salesOfThePeriod_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<DateTime>("now");
    QTest::addColumn<QList<DateTime>>("saleTimes");
    QTest::addColumn<int>("counted");
    // A Wednesday: from the Thursday before, however early, not the Wednesday before, however late.
    QTest::newRow("rolling week") << int(SalesHubModel::Period::week) << DateTime::fromParts(2024, 3, 6, 10, 0)
                                  << QList<DateTime>{DateTime::fromParts(2024, 2, 28, 23, 59, 59),
                                                     DateTime::fromParts(2024, 2, 29, 0, 0),
                                                     DateTime::fromParts(2024, 3, 6, 9, 0)}
                                  << 2;
    // Ten hours separate the looking from the first sale, but the month starts on the 1st, so only
    // the sale of 1 March counts.
    QTest::newRow("first of the month") << int(SalesHubModel::Period::month) << DateTime::fromParts(2024, 3, 1, 9, 0)
                                        << QList<DateTime>{DateTime::fromParts(2024, 2, 29, 23, 0),
                                                           DateTime::fromParts(2024, 3, 1, 8, 0)}
                                        << 1;
    // The period has a start but no end: a sale of 2 April still counts when the clock says 10
    // March.
    QTest::newRow("a sale dated later counts")
        << int(SalesHubModel::Period::month) << DateTime::fromParts(2024, 3, 10, 9, 0)
        << QList<DateTime>{DateTime::fromParts(2024, 4, 2, 8, 0)} << 1;
}

void PosCatalogHubTest::salesOfThePeriod()
{
    QFETCH(int, period);
    QFETCH(DateTime, now);
    QFETCH(QList<DateTime>, saleTimes);
    QFETCH(int, counted);
    Counter c;
    for (const DateTime &when : saleTimes) {
        // The entry takes its date from the clock, so the clock moves before each sale.
        c.shop.clock.set(when);
        c.ledger->addCash(10000, PosScreenModel::saleCategory(), true, PosScreenModel::saleNote());
    }
    // Neither of these is a sale.
    c.ledger->addCash(500, QStringLiteral("pos sale"), true);
    // Both extra entries carry the time of the last sale, which lies inside the period in every
    // row. If either were taken for a sale, the count and the total would be off, by 500 or 700
    // paisas.
    c.ledger->addCash(700, PosScreenModel::saleCategory(), false);
    c.shop.clock.set(now);
    SalesHubModel hub(c.services());
    // The tester watches the model from here on and fails the test if its indexes or change
    // signals contradict each other, so it is attached before the period changes.
    QAbstractItemModelTester tester(hub.recent());
    hub.setPeriod(period);
    QCOMPARE(hub.orderCount(), counted);
    QCOMPARE(hub.totalPaisas(), 10000 * counted);
    QCOMPARE(hub.recent()->rowCount(), counted);
}

void PosCatalogHubTest::totalsCountEverySaleAndListTheNewest()
{
    Counter c;
    // The hub exists before the sales do, so this test checks that it follows the ledger, not just
    // that it reads it at the start. No period is chosen, so the default one has to cover both
    // days.
    SalesHubModel hub(c.services());
    QAbstractItemModelTester tester(hub.recent());
    QVERIFY(hub.empty());
    QCOMPARE(hub.totalText(), "Rs 0");

    // 25 sales over two days, added oldest first.
    c.shop.clock.set(DateTime::fromParts(2024, 3, 4, 9, 0));
    // Sales 0 to 11 fall on 4 March and 12 to 24 on 5 March, one minute apart. The amounts rise by
    // 1000 paisas, so an amount tells which sale a row shows.
    for (int i = 0; i < 25; ++i) {
        if (i == 12)
            c.shop.clock.set(DateTime::fromParts(2024, 3, 5, 16, 7));
        c.ledger->addCash(1000 * (i + 1), PosScreenModel::saleCategory(), true, PosScreenModel::saleNote());
        c.shop.clock.advanceSeconds(60);
    }
    settle(); // the hub follows the ledger once per turn of the event loop
    QCOMPARE(hub.orderCount(), 25);
    // 1000 * (1 + 2 + ... + 25) = 325000 paisas, or Rs 3,250. All 25 sales count in the totals
    // although the list stops at 20.
    QCOMPARE(hub.totalPaisas(), 1000 * 25 * 26 / 2);
    QCOMPARE(hub.totalText(), "Rs 3,250");
    QCOMPARE(hub.recent()->rowCount(), 20);
    const QModelIndex newest = hub.recent()->index(0);
    QCOMPARE(newest.data(RecentSalesModel::AmountTextRole).toString(), "Rs 250");
    // Sale 12 is at 16:07 and the last, sale 24, twelve minutes later at 16:19.
    QCOMPARE(newest.data(RecentSalesModel::SubtitleRole).toString(), "05 Mar, 4:19 PM · POS checkout");
    // Row 19 is the twentieth newest, sale 24 - 19 = 5, whose amount is 1000 * 6.
    QCOMPARE(hub.recent()->index(19).data(RecentSalesModel::AmountPaisasRole).toLongLong(), 6000);
    QCOMPARE(newest.data(RecentSalesModel::BillTextRole).toString(), QString()); // no receipt kept here

    // A sale whose receipt is kept here shows its bill number once the hub has read it.
    const CashEntry kept = c.ledger->addCash(500, PosScreenModel::saleCategory(), true, PosScreenModel::saleNote());
    SaleReceipt receipt;
    receipt.netPaisas = 500;
    QCOMPARE(await(c.receipts->saveReceipt(kept.id, receipt)), 1);
    // The receipt is read asynchronously, so the check repeats while the event loop runs. The new
    // sale is at 16:20, which puts it in row 0.
    QTRY_COMPARE(hub.recent()->index(0).data(RecentSalesModel::BillTextRole).toString(), "Bill #1");
    QCOMPARE(hub.recent()->index(0).data(RecentSalesModel::EntryIdRole).toString(), kept.id);
}

void PosCatalogHubTest::printAgainAndShareFallBackToTheSale()
{
    BusinessProfile profile = shopProfile();
    profile.printerMac = QStringLiteral("AA:BB");
    Counter c(profile);
    c.shop.clock.set(DateTime::fromParts(2024, 3, 5, 9, 5));
    // This sale gets no stored receipt, while the next one does; the two take different paths
    // through printAgain().
    const CashEntry synced = c.ledger->addCash(45000, PosScreenModel::saleCategory(), true, PosScreenModel::saleNote());
    c.shop.clock.set(DateTime::fromParts(2024, 3, 5, 15, 7));
    const CashEntry here = c.ledger->addCash(25100, PosScreenModel::saleCategory(), true, PosScreenModel::saleNote());
    // Two packets at 12550 make 25100, the amount of the cash entry this receipt belongs to.
    SaleReceipt stored = buildSaleReceiptFromPos(
        PosSale{profile, "Bilal", {}, 0, {CartLine{"i1", "Tapal", 12550, 2.0, "pkt"}}, 25100, 30000, 25100},
        c.shop.clock);
    // The store hands out the bill number, so it is copied into the expected receipt; without it
    // the printed bytes would not match.
    stored.billNumber = await(c.receipts->saveReceipt(here.id, stored));
    // The clock moves on to the next day, so a reprint or a file name that used the current time
    // instead of the sale's would fail below.
    c.shop.clock.set(DateTime::fromParts(2024, 3, 6, 10, 0));
    SalesHubModel hub(c.services());
    QStringList notices;
    connect(&hub, &SalesHubModel::notice, [&](const QString &t) { notices << t; });

    // A sale whose receipt is not on this machine prints as a receipt of its own figures, without lines.
    hub.printAgain(synced.id);
    // printAgain() and share() only start the work. Their results can be checked once lastAction()
    // has finished.
    await(hub.lastAction());
    SaleReceipt minimal;
    minimal.business = c.shop.profile->state();
    // With only the cash entry to go by, its 45000 paisas serve as subtotal, net and paid amount
    // alike, and the list of lines stays empty.
    minimal.subtotalPaisas = minimal.netPaisas = minimal.paidPaisas = 45000;
    minimal.soldAt = synced.date;
    QCOMPARE(c.printer.writes.size(), 1);
    QCOMPARE(c.printer.writes.at(0).bytes, buildEscPosBytes(minimal, std::nullopt));
    QCOMPARE(notices, QStringList{"Receipt print ho gayi · Rs 450"});

    // A stored receipt prints as stored.
    hub.printAgain(here.id);
    await(hub.lastAction());
    // The business details of the expected receipt come from the current profile state, as they do
    // for the minimal one.
    stored.business = c.shop.profile->state();
    QCOMPARE(c.printer.writes.at(1).bytes, buildEscPosBytes(stored, std::nullopt));

    hub.share(synced.id);
    await(hub.lastAction());
    QCOMPARE(c.share.files.size(), 1);
    // The file is named after the time of the sale, 5 March 9:05, not the time of sharing.
    QCOMPARE(c.share.files.at(0).fileName, "pos-receipt-20240305-0905.png");
    QVERIFY(!c.pictures.withShownCard); // drawn out of sight
}

void PosCatalogHubTest::categoriesAddEditDelete()
{
    Counter c;
    CatalogModel catalog(*c.pos);
    QAbstractItemModelTester categoriesTester(catalog.categories());
    QAbstractItemModelTester itemsTester(catalog.items());
    QCOMPARE(catalog.itemsBody(), CatalogModel::ItemsBody::NoCategories);
    QVERIFY(!catalog.canAddItem());
    // An empty id stands for a new entry, both when a sheet is opened and when it is saved.
    QCOMPARE(catalog.categorySheet("").value("title").toString(), "Add category");

    // The name is trimmed before it is judged, so blanks count as no name: the save returns false
    // and nothing reaches the outbox.
    QVERIFY(!catalog.saveCategory("", "   ", "", false));
    QVERIFY(c.outbox.rows.isEmpty());
    QVERIFY(catalog.saveCategory("", " Tea ", "/pictures/tea.png", false));
    QVERIFY(catalog.saveCategory("", "Grocery", "", false));
    QCOMPARE(catalog.categories()->rowCount(), 2);
    const QString tea = catalog.categories()->idAt(0);
    QCOMPARE(catalog.categorySheet(tea).value("title").toString(), "Edit category");
    QCOMPARE(catalog.categorySheet(tea).value("name").toString(), "Tea");

    // Editing without touching the picture keeps it; removing it stores none.
    QVERIFY(catalog.saveCategory(tea, "Chai", "/pictures/tea.png", false));
    QCOMPARE(c.pos->state().categories.at(0).imagePath, QStringLiteral("/pictures/tea.png"));
    // The last argument is what removes the picture; the stored path then becomes nullopt rather
    // than an empty string.
    QVERIFY(catalog.saveCategory(tea, "Chai", "", true));
    QCOMPARE(c.pos->state().categories.at(0).imagePath, std::nullopt);
    QCOMPARE(catalog.categories()->index(0).data(PosCategoriesModel::NameRole).toString(), "Chai");

    QVERIFY(catalog.saveItem("", tea, "Tapal", "150", "pkt", "", false));
    QCOMPARE(catalog.itemCountText(), "Catalog mein 1");
    catalog.deleteCategory(tea);
    QCOMPARE(catalog.categories()->rowCount(), 1);
    QCOMPARE(catalog.itemCount(), 0); // its items went with it
    // Two upserts add the categories and two come from the edits of Tea; the refused blank name
    // left none. Deleting the category queues a single row, with no separate DELETE for the item
    // that went with it.
    QCOMPARE(outboxText(c.outbox), (QStringList{"pos_category UPSERT", "pos_category UPSERT", "pos_category UPSERT",
                                                "pos_category UPSERT", "pos_item UPSERT", "pos_category DELETE"}));
    // Row 3 is the edit that removed the picture. Its payload must name imagePath with an explicit
    // null, not leave the key out.
    QCOMPARE(Json::writeBytes(c.outbox.rows.at(3).payload).contains("\"imagePath\":null"), true);
}

void PosCatalogHubTest::itemsSheetsAndFilter()
{
    Counter c;
    CatalogModel catalog(*c.pos);
    QAbstractItemModelTester itemsTester(catalog.items());
    catalog.saveCategory("", "Grocery", "", false);
    catalog.saveCategory("", "Tea", "", false);
    const QString grocery = catalog.categories()->idAt(0);
    const QString tea = catalog.categories()->idAt(1);
    QCOMPARE(catalog.itemsBody(), CatalogModel::ItemsBody::NoItems);
    // Drops the two category upserts of the setup, so the list at the end holds only what follows.
    c.outbox.rows.clear();

    // A price that does not read (or a blank name) leaves the sheet open and changes nothing.
    for (const QString &price : {QString(), QStringLiteral("abc"), QStringLiteral("-5")})
        QVERIFY(!catalog.saveItem("", tea, "Tapal", price, "pkt", "", false));
    QVERIFY(!catalog.saveItem("", tea, "  ", "150", "pkt", "", false));
    QVERIFY(c.outbox.rows.isEmpty());

    // Name, price and unit are all cleaned on saving: the blanks go, "2.5" becomes 250 paisas and
    // "Packets" becomes the code pkt.
    QVERIFY(catalog.saveItem("", tea, " Tapal ", "2.5", "Packets", "/p/tapal.png", false));
    // The comma is read as a thousands separator, so this is Rs 1,250, and "kilo" is stored as kg.
    QVERIFY(catalog.saveItem("", grocery, "Rice", "1,250", "kilo", "", false));
    QCOMPARE(c.pos->state().items.at(0).name(), "Tapal");
    QCOMPARE(c.pos->state().items.at(0).salePricePaisas(), 250);
    QCOMPARE(c.pos->state().items.at(0).unit(), "pkt");
    QCOMPARE(catalog.items()->index(1).data(CatalogItemsModel::SubtitleRole).toString(), "Rs 1,250 · per kg");

    // A new item proposes the first category by sortOrder, whatever the filter.
    catalog.setFilterCategoryId(tea);
    QCOMPARE(catalog.items()->rowCount(), 1);
    // The filter is on Tea at this point, so getting Grocery shows that the proposal does not
    // follow it.
    QCOMPARE(catalog.itemSheet("").value("categoryId").toString(), grocery);
    QCOMPARE(catalog.itemSheet("").value("unitLabel").toString(), "Piece (pcs)");
    QCOMPARE(catalog.itemSheet("").value("saveText").toString(), "Item save karein");

    const QString tapal = c.pos->state().items.at(0).id();
    const QString rice = c.pos->state().items.at(1).id();
    // The sheet's price is text to edit, so it has no thousands comma, and paisas appear only when
    // there are some: "1250" but "150.50".
    QCOMPARE(catalog.itemSheet(rice).value("priceText").toString(), "1250");
    QVERIFY(catalog.saveItem(rice, grocery, "Rice", "150.50", "kg", "", false));
    QCOMPARE(catalog.itemSheet(rice).value("priceText").toString(), "150.50");
    QCOMPARE(catalog.itemSheet(rice).value("title").toString(), "Item edit");

    // Removing the picture of an item that had one stores it without.
    QVERIFY(catalog.saveItem(tapal, tea, "Tapal Danedar", "3", "pkt", "", true));
    QCOMPARE(c.pos->state().items.at(0).imagePath(), std::nullopt);
    QCOMPARE(c.pos->state().items.at(0).isActive(), true);

    // Deleting an item takes its bill lines with it.
    c.pos->addItemToCart(c.pos->state().items.at(0));
    // Only Rice is left after this, and the Tea filter hides it: itemsBody() goes by the filtered
    // rows, not by the whole catalog.
    catalog.deleteItem(tapal);
    QVERIFY(c.pos->state().cart.isEmpty());
    QCOMPARE(catalog.itemsBody(), CatalogModel::ItemsBody::NoItems); // the filter shows none now

    // The filter's category deleted: no item passes until another chip is chosen.
    catalog.deleteCategory(tea);
    QCOMPARE(catalog.itemsBody(), CatalogModel::ItemsBody::NoItems);
    // An empty id lifts the filter, and Rice shows again.
    catalog.setFilterCategoryId("");
    QCOMPARE(catalog.itemsBody(), CatalogModel::ItemsBody::List);
    // Four upserts: Tapal and Rice added, then Rice and Tapal edited. Putting an item in the cart
    // queues nothing, and neither do the refused saves.
    QCOMPARE(outboxText(c.outbox), (QStringList{"pos_item UPSERT", "pos_item UPSERT", "pos_item UPSERT",
                                                "pos_item UPSERT", "pos_item DELETE", "pos_category DELETE"}));
}

// The item sheet's price: what cannot be saved is refused with the reason said under the field, and
// saveItem refuses the same texts. A blank price is an error only once Save was pressed.
void PosCatalogHubTest::itemPriceIsRefusedWithItsReason_data()
{
    // Each price has two expected messages, where an empty one means no problem. The two differ
    // only for blank prices, which stay silent during typing and are refused on saving.
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("typing"); // said while typing
    QTest::addColumn<QString>("saving"); // said once Save was pressed
    const QString digits = QStringLiteral("Type the price in digits, like 150 or 150.50");
    const QString blank = QStringLiteral("Enter the price, like 150 or 150.50 (0 when it is free)");
    QTest::newRow("dot") << "." << digits << digits;
    QTest::newRow("comma") << "," << digits << digits;
    QTest::newRow("letters and signs") << "abc-1.2.3e5" << digits << digits;
    QTest::newRow("two dots") << "1.2.3" << digits << digits;
    // A minus sign alone does not make a price negative: "-abc" is not a number and gets the
    // digits message, while "-5" reads as one and is told about the limit of 0.
    QTest::newRow("minus letters") << "-abc" << digits << digits;
    QTest::newRow("negative") << "-5"
                              << "The price cannot be below 0"
                              << "The price cannot be below 0";
    QTest::newRow("empty") << ""
                           << "" << blank;
    QTest::newRow("blanks") << "   "
                            << "" << blank;
    // Zero is a valid price, for an item that is free, and must not be treated like a blank.
    QTest::newRow("zero") << "0"
                          << ""
                          << "";
    QTest::newRow("decimal") << "2.5"
                             << ""
                             << "";
    // A comma is accepted between digits but not alone, as the "comma" row shows.
    QTest::newRow("thousands") << "1,250.50"
                               << ""
                               << "";
}

void PosCatalogHubTest::itemPriceIsRefusedWithItsReason()
{
    QFETCH(QString, price);
    QFETCH(QString, typing);
    QFETCH(QString, saving);
    QCOMPARE(CatalogModel::priceProblem(price, false), typing);
    QCOMPARE(CatalogModel::priceProblem(price, true), saving);

    Counter c;
    CatalogModel catalog(*c.pos);
    catalog.saveCategory("", "Tea", "", false);
    // Ties the message to the action: saveItem() has to succeed exactly when the message for
    // saving is empty, so the sheet cannot refuse a price without giving a reason.
    QCOMPARE(catalog.saveItem("", catalog.categories()->idAt(0), "Tapal", price, "pkt", "", false), saving.isEmpty());
    // A refused price must also leave no item behind, so the state is checked besides the return
    // value.
    QCOMPARE(c.pos->state().items.size(), saving.isEmpty() ? 1 : 0);
}

QTEST_GUILESS_MAIN(PosCatalogHubTest)
#include "test_pos_catalog_hub.moc"
