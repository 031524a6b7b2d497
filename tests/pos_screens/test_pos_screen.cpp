/*
 * Drives the POS counter from a tapped item to the stored sale, the kept receipt and the printed
 * bytes. Each model test builds its own Counter, hands its services to a PosScreenModel, and then
 * compares the model's texts with the stores behind it. Catalogue changes reach the models after
 * settle(), while a finish flow is followed through await() on finishing() or by polling until its
 * question arrives. PageSpy takes the place of the page and has to be connected before finish() is
 * pressed. Receipt delivery and the desktop share service are also run on their own, without the
 * view model.
 */
#include "desktop_share_service.h"
#include "escpos_receipt.h"
#include "network_thermal_printer.h"
#include "pos_codec.h"
#include "pos_screen_model.h"
#include "receipt_layout.h"
#include "routing_thermal_printer.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include "counter_fixture.h"
#include "loopback_printer.h"

namespace {

// Everything a page would be told, in order.
struct PageSpy {
    QStringList notices;
    // Title and text are joined with " | ", so one string compare covers both.
    QStringList questions;
    QList<ReceiptPreview *> previews;
    int done = 0; // finish flows run to their end

    // Previews are closed as soon as they are shown unless `keepPreviews`.
    void watch(PosScreenModel &model, bool keepPreviews = false)
    {
        // The lambdas write into this very spy and stay connected as long as the model lives, so
        // the spy must not be copied or go out of scope while the model can still emit.
        QObject::connect(&model, &PosScreenModel::notice, [this](const QString &t) { notices << t; });
        QObject::connect(&model, &PosScreenModel::askToPrint,
                         [this](const QString &title, const QString &text) { questions << title + " | " + text; });
        QObject::connect(&model, &PosScreenModel::finishDone, [this] { ++done; });
        QObject::connect(&model, &PosScreenModel::previewRequested, [this, keepPreviews](ReceiptPreview *p) {
            // The delivery flow waits until its preview is closed. With `keepPreviews` the test
            // has to call close() itself, or awaiting the flow would never end.
            previews << p;
            if (!keepPreviews)
                p->close();
        });
    }
};

} // namespace

// The POS counter's view model against the real stores: models, bill figures and entries, the quantity
// sheet, the finish flow with its notices and printing, receipt delivery, and a whole sale printed on a
// network printer.
class PosScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared. Each one builds its own stores, so
    // none relies on what an earlier test left behind.
    void modelsFollowTheCatalogAndTheBill();
    void billFiguresAndEntries();
    void storedDiscountShowsWhileItsFieldIsEmpty();
    void linesStepAndTheQuantitySheet();
    void searchFindsItemsOfEveryCategory();
    // Qt Test pairs a `_data` slot with the test of the same name and runs that test once for each
    // row.
    void finishRefuses_data();
    void finishRefuses();
    void finishRecordsTheSaleThenAsksToPrint();
    void blankBusinessNameTakesTheSessions();
    void unsavedReceiptIsReportedAndStillPrinted();
    void printMessages_data();
    void printMessages();
    void previewCopiesAndSharesTheCard();
    void desktopShareKeepsEveryPicture();
    void wholeSalePrintsOnANetworkPrinter();
};

void PosScreenTest::modelsFollowTheCatalogAndTheBill()
{
    Counter c;
    PosScreenModel model(c.services(), true);
    // The testers check the item model contract at every change signal. They are attached while
    // the models are still empty, so that the first filling is checked as well.
    QAbstractItemModelTester categoriesTester(model.categories());
    QAbstractItemModelTester itemsTester(model.items());
    QAbstractItemModelTester billTester(model.billLines());
    QCOMPARE(model.categories()->rowCount(), 0);
    QVERIFY(model.itemsEmpty());

    c.stock();
    settle(); // one refresh per turn of the event loop
    QCOMPARE(model.categories()->rowCount(), 2);
    QCOMPARE(model.categories()->index(0).data(PosCategoriesModel::NameRole).toString(), "Grocery");
    QCOMPARE(model.items()->rowCount(), 3); // no category chosen: every active item
    // Rows follow the store's order: Sugar is row 0 and Rice is row 1. The later rename of
    // items.at(0) relies on the same order.
    const QModelIndex rice = model.items()->index(1);
    QCOMPARE(rice.data(PosItemsModel::PriceTextRole).toString(), "Rs 300 / kg");
    // The role can carry a whole data URI rather than a file path, so its value must not be
    // treated as a file name.
    QCOMPARE(rice.data(PosItemsModel::ImagePathRole).toString(), "data:image/png;base64,AAAA");

    // Row 1 is Tea, which holds one item, Tapal. It stays selected until the category is deleted
    // at the end of this test.
    model.selectCategory(model.categories()->idAt(1));
    QCOMPARE(model.items()->rowCount(), 1);
    QVERIFY(model.categories()->index(1).data(PosCategoriesModel::SelectedRole).toBool());
    QVERIFY(!model.categories()->index(0).data(PosCategoriesModel::SelectedRole).toBool());

    // A tap puts one on the bill; a second tap raises the same line, announced as a change of that row.
    QSignalSpy inserted(model.billLines(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model.billLines(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.billLines(), &QAbstractItemModel::modelReset);
    model.tapItem(c.itemId("Tapal"));
    model.tapItem(c.itemId("Tapal"));
    model.tapItem(c.itemId("Sugar")); // not shown, but tapping it by id still works
    // Three taps give two new rows, Tapal and Sugar, and one change for the second Tapal. A reset
    // would also show the right figures, but it makes a view rebuild every row, so none may occur.
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(reset.size(), 0);
    // The selection follows the last tap: Sugar was added as row 1.
    QCOMPARE(model.selectedLine(), 1);
    const QModelIndex tapal = model.billLines()->index(0);
    QCOMPARE(tapal.data(BillLinesModel::TitleRole).toString(), "1. Tapal");
    // Paisas are shown when there are some and dropped when there are none: 12550 reads "125.50",
    // while 2 × 12550 = 25100 reads "251".
    QCOMPARE(tapal.data(BillLinesModel::RateTextRole).toString(), "2 pkt × Rs 125.50");
    QCOMPARE(tapal.data(BillLinesModel::TotalTextRole).toString(), "Rs 251");

    // Removing the first line renumbers the one after it.
    model.removeLine(c.itemId("Tapal"));
    QCOMPARE(model.billLines()->index(0).data(BillLinesModel::TitleRole).toString(), "1. Sugar");
    QVERIFY(model.saveQuantity(c.itemId("Sugar"), "2.5"));
    QCOMPARE(model.billLines()->index(0).data(BillLinesModel::RateTextRole).toString(), "2.5 kg × Rs 240");
    QCOMPARE(model.billLines()->index(0).data(BillLinesModel::TotalTextRole).toString(), "Rs 600");

    // A renamed item reaches its tile; the bill keeps the name it was rung up with.
    c.pos->updateItem(c.pos->state().items.at(0).copyWith(PosItem::Changes{.name = QStringLiteral("Cheeni")}));
    // items.at(0) is Sugar. A cart line carries its own copy of the name, so the rename must
    // change the tile and leave the bill alone.
    settle();
    QCOMPARE(model.billLines()->index(0).data(BillLinesModel::NameRole).toString(), "Sugar");
    // Deleting the chosen category must not leave its id selected. The choice falls back to none,
    // which lists every category again, so row 0 is the renamed Sugar.
    c.pos->deleteCategory(model.selectedCategoryId());
    settle();
    QCOMPARE(model.selectedCategoryId(), QString());
    QCOMPARE(model.items()->index(0).data(PosItemsModel::NameRole).toString(), "Cheeni");
}

void PosScreenTest::billFiguresAndEntries()
{
    Counter c;
    c.stock();
    PosScreenModel model(c.services(), true);
    // An empty bill has no count text at all, not "0 lines", while the finish button still shows a
    // figure.
    QCOMPARE(model.lineCountText(), QString());
    QCOMPARE(model.finishText(), "Finish - Rs 0");
    model.tapItem(c.itemId("Tapal"));
    QCOMPARE(model.lineCountText(), "1 line");
    model.tapItem(c.itemId("Tapal"));
    model.tapItem(c.itemId("Rice"));
    QCOMPARE(model.lineCountText(), "2 lines");
    // 2 × 12550 + 30000 = 55100 paisas. The discount and return figures below all start from this
    // total.
    QCOMPARE(model.billText(), "Rs 551");

    model.setDiscountText("12.5");
    QCOMPARE(model.discountText(), "12.5");
    QVERIFY(model.discountRowVisible());
    QCOMPARE(model.discountLabel(), "Discount (12.5%)");
    QCOMPARE(model.discountAmountText(), "-Rs 68.88"); // 55100 × 12.5 ÷ 100 = 6887.5, halves away from zero
    // 55100 − 6888 = 48212 paisas. The net is taken from the rounded discount, so the two figures
    // shown add up to the bill.
    QCOMPARE(model.finishText(), "Finish - Rs 482.12");

    model.setDiscountText("1x5y0%"); // letters cannot be typed: they are dropped; above 100 shows as 100
    QCOMPARE(model.discountText(), "100");
    // The digits left are 150. The store has to hold the limited 100 too, since the net is worked
    // out from it: 55100 − 55100 = 0.
    QCOMPARE(c.pos->state().discountPercent, 100.0);
    QCOMPARE(model.finishText(), "Finish - Rs 0");
    // Emptying the field by hand removes the stored discount, so the bill is back at 55100 for the
    // steps below.
    model.setDiscountText(QString());
    QVERIFY(!model.discountRowVisible());

    // The comma is dropped, not read as a decimal sign: "1000" is 100000 paisas, and 100000 −
    // 55100 = 44900 is returned.
    model.setPaidText("1,000");
    QCOMPARE(model.paidText(), "1000");
    QCOMPARE(model.returnText(), "Rs 449");

    QVERIFY(!model.customerEntered());
    QCOMPARE(model.customerTooltip(), "Customer details");
    // Blanks around the entries are trimmed before they are kept, and the tooltip then shows the
    // name in place of the general wording.
    model.setCustomer("  Bilal ", " 0301 ");
    QCOMPARE(model.customerName(), "Bilal");
    QCOMPARE(model.customerTooltip(), "Bilal");
    QVERIFY(model.customerEntered());

    // Clearing has to reach the store as well as the fields. A paid figure left behind would be
    // set against the next customer's bill.
    model.clear();
    QCOMPARE(model.billLines()->rowCount(), 0);
    QCOMPARE(model.paidText(), QString());
    QVERIFY(!model.customerEntered());
    QCOMPARE(c.pos->state().paidPaisas, 0);
}

// The field text comes from typing alone, while the row, its label and the net come from the
// stored percent. A discount restored from storage therefore counts although its field is blank:
// 10000 − 1000 = 9000 paisas.
void PosScreenTest::storedDiscountShowsWhileItsFieldIsEmpty()
{
    PosState stored;
    stored.categories = {PosCategory{"c1", "Tea", 0, std::nullopt}};
    stored.items = {PosItem("i1", "c1", "Tapal", 10000, "pkt")};
    stored.cart = {CartLine{"i1", "Tapal", 10000, 1.0, "pkt"}};
    stored.discountPercent = 10;
    // The encoded document seeds the store, so the model is hydrated as soon as it is built and no
    // settle() is needed.
    Counter c(shopProfile(), PosCodec::encodeDocument(stored));
    PosScreenModel model(c.services(), true);
    QVERIFY(model.hydrated());
    QVERIFY(model.discountRowVisible());
    QCOMPARE(model.discountLabel(), "Discount (10%)");
    QCOMPARE(model.discountText(), QString());
    QCOMPARE(model.finishText(), "Finish - Rs 90");
}

void PosScreenTest::linesStepAndTheQuantitySheet()
{
    Counter c;
    c.stock();
    PosScreenModel model(c.services(), true);
    const QString sugar = c.itemId("Sugar");
    model.tapItem(sugar);
    model.increment(sugar);
    QCOMPARE(c.pos->state().cart.at(0).qty, 2.0);

    // The sheet refuses what is no positive number and leaves the line alone.
    for (const QString &text : {QString(), QStringLiteral("0"), QStringLiteral("."), QStringLiteral("abc")})
        QVERIFY2(!model.saveQuantity(sugar, text), qPrintable(text));
    // Four refusals later the line still has the 2 from the tap and the increment. A refused text
    // must neither remove the line nor set it to zero.
    QCOMPARE(c.pos->state().cart.at(0).qty, 2.0);
    // Blanks around the number are ignored, and quantities below one are allowed because goods are
    // sold by weight.
    QVERIFY(model.saveQuantity(sugar, " 0.5 "));
    QCOMPARE(c.pos->state().cart.at(0).qty, 0.5);
    QCOMPARE(model.billLines()->index(0).data(BillLinesModel::QtyTextRole).toString(), "0.5");

    // Minus on 0.5 removes the line.
    model.decrement(sugar);
    QVERIFY(c.pos->state().cart.isEmpty());
    // With the last line gone no row can be selected, which the model reports as -1.
    QCOMPARE(model.selectedLine(), -1);

    // The keyboard's + and − act on the selected line.
    model.tapItem(sugar);
    model.tapItem(c.itemId("Rice"));
    // Tapping Rice has selected row 1, so row 0 is chosen by hand here. Sugar then goes 1, 2, 3,
    // 2, and Rice has to stay at 1.
    model.setSelectedLine(0);
    model.incrementSelected();
    model.incrementSelected();
    model.decrementSelected();
    QCOMPARE(c.pos->state().cart.at(0).qty, 2.0);
    QCOMPARE(c.pos->state().cart.at(1).qty, 1.0);
    // An index past the end is held at the last row: 7 becomes 1 on a bill of two lines.
    model.setSelectedLine(7);
    QCOMPARE(model.selectedLine(), 1);
}

void PosScreenTest::searchFindsItemsOfEveryCategory()
{
    Counter c;
    c.stock();
    PosScreenModel model(c.services(), true);
    QAbstractItemModelTester tester(model.items());
    // Tea does not contain Rice, so finding Rice below shows that a search looks past the chosen
    // category.
    model.selectCategory(c.pos->state().categories.at(1).id); // Tea
    // The blanks are trimmed and case is ignored, so "ri" finds "Rice" just as "SU" finds "Sugar"
    // further down.
    model.setSearchText("  ri ");
    QCOMPARE(model.items()->rowCount(), 1);
    QCOMPARE(model.items()->idAt(0), c.itemId("Rice"));
    // Adds the first row of the current result to the bill. The return value tells whether there
    // was one, and a search with no result gives false.
    QVERIFY(model.addFirstMatch());
    QCOMPARE(c.pos->state().cart.at(0).itemId, c.itemId("Rice"));

    model.setSearchText("SU");
    QCOMPARE(model.items()->idAt(0), c.itemId("Sugar"));
    model.setSearchText("zzz");
    QVERIFY(model.itemsEmpty());
    QVERIFY(!model.addFirstMatch());
    model.setSearchText(QString());
    QCOMPARE(model.items()->rowCount(), 1); // the chosen category again
}

void PosScreenTest::finishRefuses_data()
{
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<bool>("withItems");
    QTest::addColumn<QString>("notice");
    QTest::newRow("empty bill") << ""
                                << "" << false << "Add items to the bill first";
    // A 100 percent discount turns the Rs 480 bill into a net of 0, which is refused although
    // there are items on it.
    QTest::newRow("net of zero") << "100"
                                 << "" << true << "Bill amount must be greater than zero";
    // 450 is less than the 480 on the bill. An empty paid field, by contrast, counts as exact
    // payment and would pass.
    QTest::newRow("paid less") << ""
                               << "450" << true << "Paid amount is less than bill";
}

// Each refusal must give one notice and leave cart, entries and cash book as they were, so that
// the cashier can correct the bill and press again.
void PosScreenTest::finishRefuses()
{
    QFETCH(QString, discount);
    QFETCH(QString, paid);
    QFETCH(bool, withItems);
    QFETCH(QString, notice);
    Counter c;
    c.stock();
    PosScreenModel model(c.services(), false);
    PageSpy page;
    page.watch(model);
    if (withItems) {
        model.tapItem(c.itemId("Sugar"));
        model.tapItem(c.itemId("Sugar")); // Rs 480
    }
    model.setDiscountText(discount);
    model.setPaidText(paid);
    // Taken after the entries are made, so any difference found later comes from finish() itself.
    const PosState before = c.pos->state();
    model.finish();
    await(model.finishing());
    QCOMPARE(page.notices, QStringList{notice});
    QCOMPARE(c.pos->state().cart, before.cart);
    QCOMPARE(model.paidText(), paid);
    QVERIFY(c.sales().isEmpty());
    // A refused finish does not count as a finished flow, so a page waiting for finishDone stays
    // where it is.
    QCOMPARE(page.done, 0);
}

void PosScreenTest::finishRecordsTheSaleThenAsksToPrint()
{
    Counter c; // automatic printing off
    c.stock();
    PosScreenModel model(c.services(), false);
    PageSpy page;
    page.watch(model);
    model.tapItem(c.itemId("Sugar"));
    model.saveQuantity(c.itemId("Sugar"), "2.5"); // Rs 600
    model.setCustomer("Bilal", "");

    model.finish();
    // Everything up to the cash entry happened at once: a second press finds the bill empty.
    QCOMPARE(c.sales().size(), 1);
    model.finish();
    // The flow now rests until answerPrint() is called. Awaiting finishing() at this point would
    // not end, so the test polls for the question instead.
    QTRY_COMPARE(page.questions, QStringList{"Receipt print? | Sale Rs 600 save ho gayi."});
    QCOMPARE(page.notices.size(), 2);
    // Both presses have left a notice. Which of them comes first is not part of the rule, so the
    // list is searched, not compared in order.
    QVERIFY(page.notices.contains("Add items to the bill first"));
    QVERIFY(page.notices.contains("Sale saved · Rs 600"));
    QCOMPARE(c.sales().size(), 1);
    // The customer is cleared while the print question is still open, so the next bill cannot
    // inherit the name.
    QVERIFY(!model.customerEntered());

    const CashEntry sale = c.sales().at(0);
    QCOMPARE(sale.amountPaisas, 60000);
    QVERIFY(sale.isIn);
    QCOMPARE(sale.category, "POS Sale");
    QCOMPARE(sale.note, QStringLiteral("POS checkout"));
    // The receipt is kept under the id of the cash entry, which is how a sale in the cash book
    // leads back to its receipt.
    const std::optional<SaleReceipt> receipt = await(c.receipts->getReceipt(sale.id, c.shop.profile->state()));
    QVERIFY(receipt);
    QCOMPARE(receipt->paidPaisas, 60000); // nothing typed in "Paid": exact payment, no "Return" line
    QCOMPARE(receipt->customerName, "Bilal");
    QCOMPARE(receipt->lines.size(), 1);
    QVERIFY(!buildReceiptLines(*receipt).join('\n').contains("Return"));

    QCOMPARE(receipt->billNumber, 1); // the business's first bill

    // "Skip": nothing printed; the counter is ready for the next customer.
    QCOMPARE(page.done, 0);
    // The answer lets the resting flow run on. finishDone comes after it, not after the sale was
    // saved, hence the 0 just above and the 1 below.
    model.answerPrint(false);
    await(model.finishing());
    QCOMPARE(page.done, 1);
    QVERIFY(c.printer.writes.isEmpty());
    QVERIFY(page.previews.isEmpty());

    // "Print" without a chosen printer: the notice and the preview; the hub's counter stays open.
    PosScreenModel hub(c.services(), true);
    // This second model shares the stores of the first, so its sale gets the next bill number
    // although the model itself is new.
    PageSpy hubPage;
    hubPage.watch(hub);
    hub.tapItem(c.itemId("Rice"));
    hub.finish();
    QTRY_COMPARE(hubPage.questions.size(), 1);
    hub.answerPrint(true);
    await(hub.finishing());
    QCOMPARE(hubPage.notices, (QStringList{"Sale saved · Rs 300", "Setup mein thermal printer select karein"}));
    QCOMPARE(hubPage.previews.size(), 1);
    QCOMPARE(hubPage.done, 1);
    // The newest sale comes first in the list, so index 0 is now the Rice sale with bill number 2.
    const std::optional<SaleReceipt> next = await(c.receipts->getReceipt(c.sales().at(0).id, c.shop.profile->state()));
    QCOMPARE(next->billNumber, 2);
}

void PosScreenTest::blankBusinessNameTakesTheSessions()
{
    BusinessProfile profile = shopProfile();
    // The name is blank but not empty, so it takes trimming to notice that the fallback is needed.
    // The contact is emptied for the same reason.
    profile.name = QStringLiteral("  ");
    profile.contact.clear();
    // With automatic printing on and a printer set, finish() prints without asking, so finishing()
    // can be awaited with no answerPrint().
    profile.autoPrint = true;
    profile.printerMac = QStringLiteral("AA:BB");
    Counter c(profile);
    c.stock();
    PosScreenModel model(c.services(), true);
    model.tapItem(c.itemId("Rice"));
    model.finish();
    await(model.finishing());
    QCOMPARE(c.printer.writes.size(), 1);
    const QByteArray printed = c.printer.writes.at(0).bytes;
    QVERIFY(printed.contains("Ali Store"));   // the session's business name
    QVERIFY(printed.contains("03001234567")); // and its phone as the contact
    // The session's name is filled in for the receipt alone. The stored profile must keep what the
    // user entered, blanks included.
    QCOMPARE(c.shop.profile->state().name, "  ");
}

void PosScreenTest::unsavedReceiptIsReportedAndStillPrinted()
{
    BusinessProfile profile = shopProfile();
    profile.autoPrint = true;
    profile.printerMac = QStringLiteral("AA:BB");
    Counter c(profile);
    c.stock();
    // Writes fail just for keys that start with the receipt prefix. The cash entry can still be
    // saved, which separates a lost receipt from a lost sale.
    c.shop.prefs.setFailWritesForPrefix(PosReceiptStore::kStorageKey);
    PosScreenModel model(c.services(), true);
    PageSpy page;
    page.watch(model);
    model.tapItem(c.itemId("Rice"));
    model.setPaidText("500");
    model.finish();
    await(model.finishing());
    QCOMPARE(c.sales().size(), 1);
    // The order matters here: the sale is confirmed first, then the receipt problem is reported,
    // and the print result comes last.
    QCOMPARE(page.notices.size(), 3);
    QCOMPARE(page.notices.at(0), "Sale saved · Rs 300");
    QVERIFY2(page.notices.at(1).startsWith("Receipt could not be kept for reprinting: "),
             qPrintable(page.notices.at(1)));
    QCOMPARE(page.notices.at(2), "Receipt print ho gayi · Rs 300");
    QCOMPARE(model.paidText(), QString()); // the sale is done; its entries go with it
    QCOMPARE(c.printer.writes.size(), 1);
}

void PosScreenTest::printMessages_data()
{
    QTest::addColumn<QString>("printerMac");
    QTest::addColumn<bool>("permission");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("connectError");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("writes");
    QTest::newRow("printed") << "AA:BB" << true << true << ""
                             << "Tapal"
                             << "Receipt print ho gayi · Rs 251" << false << 1;
    // An address made up of blanks counts as no printer chosen.
    QTest::newRow("no printer") << " " << true << true << ""
                                << "Tapal"
                                << "Setup mein thermal printer select karein" << true << 0;
    // The one failure without a preview: the notice appears alone and nothing is printed.
    QTest::newRow("no permission") << "AA:BB" << false << true << ""
                                   << "Tapal"
                                   << "Bluetooth permission nahi mili" << false << 0;
    QTest::newRow("printer off") << "AA:BB" << true << false << ""
                                 << "Tapal"
                                 << "Print fail — printer on/paired check karein" << true << 0;
    // `connects` is true in this row, so the adapter error has to win over a connection that would
    // have succeeded.
    QTest::newRow("no adapter") << "AA:BB" << true << true << "No Bluetooth adapter found on this computer"
                                << "Tapal"
                                << "Print error: No Bluetooth adapter found on this computer" << true << 0;
    // The rest of this message is left open, which is why the test compares the start of a notice,
    // not the whole.
    QTest::newRow("text not printable") << "AA:BB" << true << true << ""
                                        << "چائے"
                                        << "Print error: " << true << 0;
}

void PosScreenTest::printMessages()
{
    QFETCH(QString, printerMac);
    QFETCH(bool, permission);
    QFETCH(bool, connects);
    QFETCH(QString, connectError);
    QFETCH(QString, itemName);
    QFETCH(QString, notice);
    QFETCH(bool, preview);
    QFETCH(int, writes);
    Counter c;
    c.printer.permission = permission;
    c.printer.connectSucceeds = connects;
    if (!connectError.isEmpty())
        c.printer.connectError = connectError;
    SaleReceipt receipt = buildSaleReceiptFromPos(
        PosSale{shopProfile(), {}, {}, 0, {CartLine{"i1", itemName, 12550, 2.0, "pkt"}}, 25100, 25100, 25100},
        c.shop.clock);
    // The delivery takes the printer from the business copy inside the receipt, so the address is
    // set there and not in the stored profile.
    receipt.business.printerMac = printerMac;

    ReceiptDelivery delivery(c.services().delivery);
    QStringList notices;
    QList<ReceiptPreview *> previews;
    connect(&delivery, &ReceiptDelivery::notice, [&](const QString &t) { notices << t; });
    // Closing the preview at once lets the awaited print flow end.
    connect(&delivery, &ReceiptDelivery::previewRequested, [&](ReceiptPreview *p) {
        previews << p;
        p->close();
    });
    await(delivery.printSaleReceipt(receipt));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).startsWith(notice), qPrintable(notices.at(0)));
    QCOMPARE(previews.size(), preview ? 1 : 0);
    QCOMPARE(c.printer.writes.size(), writes);
    // The first six lines are name, contact, rule, title, date and rule, so index 6 is the first
    // bill line, which carries the item name.
    if (preview) // the preview shows the name correctly, whatever the printer could do
        QVERIFY(previews.at(0)->lines().at(6).toMap().value("text").toString() == itemName);
}

void PosScreenTest::previewCopiesAndSharesTheCard()
{
    Counter c;
    // The picture's file name is built from the receipt's time, so the clock is fixed: 5 March
    // 2025, 15:07 becomes "20250305-1507".
    c.shop.clock.set(DateTime::fromParts(2025, 3, 5, 15, 7, 0));
    const SaleReceipt receipt = buildSaleReceiptFromPos(
        PosSale{shopProfile(), {}, {}, 0, {CartLine{"i1", "Tapal", 12550, 2.0, "pkt"}}, 25100, 30000, 25100},
        c.shop.clock);
    ReceiptDelivery delivery(c.services().delivery);
    QStringList notices;
    ReceiptPreview *shown = nullptr;
    connect(&delivery, &ReceiptDelivery::notice, [&](const QString &t) { notices << t; });
    connect(&delivery, &ReceiptDelivery::previewRequested, [&](ReceiptPreview *p) { shown = p; });
    // The coroutine runs at once up to its first wait, so the preview is there when the call
    // returns. The task is held because it does not finish until the preview is closed.
    QCoro::Task<void> flow = delivery.showPreview(receipt);
    QVERIFY(shown);
    QCOMPARE(shown->title(), "Receipt Preview");
    QCOMPARE(shown->lines().at(0).toMap().value("text").toString(), "Ali Traders");
    QVERIFY(shown->lines().at(5).toMap().value("rule").toBool()); // name, contact, rule, title, date, rule
    QCOMPARE(shown->lines().size(), buildReceiptLines(receipt).size());

    shown->copy();
    QCOMPARE(c.clipboard.text, buildPlainReceiptText(receipt));
    // The blanks before the title belong to the layout and must survive copying, or the title
    // would lose its centring.
    QVERIFY(c.clipboard.text.contains("\n          Sale Receipt\n"));
    QCOMPARE(notices, QStringList{"Receipt copied!"});

    // "WhatsApp": "Preparing…" while the picture is made; a second press meanwhile is ignored.
    QObject card;
    // The slow picture keeps the preview in its preparing state long enough to be seen, and to let
    // the second press fall into it.
    c.pictures.slow = true;
    QSignalSpy preparing(shown, &ReceiptPreview::preparingChanged);
    shown->share(&card);
    QVERIFY(shown->preparing());
    QCOMPARE(shown->shareText(), "Preparing…");
    shown->share(&card);
    QTRY_VERIFY(!shown->preparing());
    QCOMPARE(shown->shareText(), "WhatsApp");
    QCOMPARE(c.pictures.calls, 1);
    QVERIFY(c.pictures.withShownCard);
    QCOMPARE(c.share.files.size(), 1);
    const SharedFile file = c.share.files.at(0);
    QCOMPARE(file.fileName, "pos-receipt-20250305-1507.png");
    QCOMPARE(file.subject, "Sale Receipt");
    QCOMPARE(file.mimeType, "image/png");
    QCOMPARE(QImage::fromData(file.bytes).width(), 984); // 280 × 3 + 2 × 72
    QCOMPARE(notices.last(), "Receipt picture saved to /shared/receipt.png and copied to the clipboard");

    // A picture that cannot be made and a share that does not succeed end in the same notice. Both
    // must also leave the preparing state, or the button would ignore each later press.
    c.pictures.fail = true;
    shown->share(&card);
    QTRY_VERIFY(!shown->preparing());
    QCOMPARE(notices.last(), "Receipt share nahi ho saki");
    c.pictures.fail = false;
    // An outcome with nothing set means the file was not shared.
    c.share.answer = ShareOutcome{};
    shown->share(&card);
    QTRY_VERIFY(!shown->preparing());
    QCOMPARE(notices.last(), "Receipt share nahi ho saki");

    shown->close();
    await(std::move(flow));
}

void PosScreenTest::desktopShareKeepsEveryPicture()
{
    QTemporaryDir dir;
    FakeClipboard clipboard;
    // The "receipts" folder does not exist in the fresh temporary directory, so the first share
    // has to create it.
    DesktopShareService share(clipboard, dir.filePath("receipts"));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Encoding adds a margin of 72 pixels on each side, so these bytes hold a picture of 174 ×
    // 164, not 30 × 20.
    const QByteArray png = ReceiptPng::encode(picture);

    const ShareOutcome first =
        await(share.shareFile(SharedFile{"pos-receipt-20250305-1507.png", png, "image/png", "Sale Receipt"}));
    QVERIFY(first.shared);
    QVERIFY(first.copiedToClipboard);
    // The service reports the path with the platform's own separators. Without the conversion the
    // compare would fail on Windows.
    QCOMPARE(QDir::fromNativeSeparators(first.savedPath), dir.filePath("receipts/pos-receipt-20250305-1507.png"));
    QCOMPARE(clipboard.image.size(), QSize(30 + 144, 20 + 144)); // the picture as shared, margin included
    // A second receipt of the same minute does not replace the first picture.
    const ShareOutcome second =
        await(share.shareFile(SharedFile{"pos-receipt-20250305-1507.png", png, "image/png", "Sale Receipt"}));
    QCOMPARE(QDir::fromNativeSeparators(second.savedPath), dir.filePath("receipts/pos-receipt-20250305-1507 (2).png"));
    // The numbered name alone does not prove that the first picture survived, so its bytes are
    // read back.
    QFile kept(dir.filePath("receipts/pos-receipt-20250305-1507.png"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), png);
    // A name cannot lead the file out of the folder.
    const ShareOutcome escaped = await(share.shareFile(SharedFile{"../../x.png", png, "image/png", "Sale Receipt"}));
    QCOMPARE(QDir::fromNativeSeparators(escaped.savedPath), dir.filePath("receipts/x.png"));

    // A folder that cannot be made is no share.
    QFile blocker(dir.filePath("file"));
    // A plain file now stands where "file/sub" needs a folder, so creating that folder has to fail
    // on every platform.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    share.setFolder(dir.filePath("file/sub"));
    QVERIFY(!await(share.shareFile(SharedFile{"a.png", png, "image/png", "Sale Receipt"})).shared);
}

void PosScreenTest::wholeSalePrintsOnANetworkPrinter()
{
    PrinterOnLoopback shop;
    BusinessProfile profile = shopProfile();
    profile.autoPrint = true;
    // The field may hold a network address as well as a Bluetooth one. This one leads to the
    // loopback printer.
    profile.printerMac = shop.address();
    profile.address = QStringLiteral("Shop 4, Main Bazar");
    Counter c(profile);
    c.stock();
    NetworkThermalPrinter network;
    // Wraps both printers and picks one by the address. The bytes must arrive at the loopback
    // socket and not at the counter's fake printer.
    RoutingThermalPrinter printer(c.printer, network);
    PosScreenModel model(c.services(&printer), false);
    PageSpy page;
    page.watch(model);

    model.tapItem(c.itemId("Sugar"));
    model.tapItem(c.itemId("Tapal"));
    model.tapItem(c.itemId("Tapal"));
    // In paisas: 60000 + 25100 = 85100, less 8510 discount leaves 76590. The 80000 paid covers
    // that, so finish() is not refused.
    QVERIFY(model.saveQuantity(c.itemId("Sugar"), "2.5")); // 600 + 251 = 851
    model.setDiscountText("10");                           // 85.10
    model.setPaidText("800");
    model.setCustomer("Bilal", "0301-7654321");
    QCOMPARE(model.finishText(), "Finish - Rs 765.90");
    model.finish();
    await(model.finishing());

    QCOMPARE(page.notices, (QStringList{"Sale saved · Rs 765.90", "Receipt print ho gayi · Rs 765.90"}));
    QCOMPARE(page.done, 1);
    QVERIFY(c.pos->state().cart.isEmpty());
    QCOMPARE(c.sales().size(), 1);
    QCOMPARE(c.sales().at(0).amountPaisas, 76590);
    const std::optional<SaleReceipt> stored =
        await(c.receipts->getReceipt(c.sales().at(0).id, c.shop.profile->state()));
    QVERIFY(stored);
    QCOMPARE(stored->paidPaisas, 80000);
    QCOMPARE(stored->discountPaisas, 8510);
    QCOMPARE(stored->customerPhone, "0301-7654321");
    // The expected bytes are built from the stored receipt, so a match also shows that a later
    // reprint would give the same slip as the sale did.
    const QByteArray expected = buildEscPosBytes(*stored, std::nullopt);
    // The socket delivers its data through the event loop, perhaps in pieces. The test waits for
    // the full length first and then compares the content.
    QTRY_COMPARE(shop.received.size(), expected.size());
    QCOMPARE(shop.received, expected);
}

// No GUI application is created, so nothing in these tests may need a screen or the system
// clipboard.
QTEST_GUILESS_MAIN(PosScreenTest)
#include "test_pos_screen.moc"
