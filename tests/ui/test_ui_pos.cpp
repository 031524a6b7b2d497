#include "app_container.h"
#include "app_database.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "desktop_share_service.h"
#include "dev_server.h"
#include "escpos_receipt.h"
#include "fake_clock.h"
#include "json.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "module_access_controller.h"
#include "network_thermal_printer.h"
#include "pos_controller.h"
#include "pos_images.h"
#include "pos_receipt_store.h"
#include "receipt_layout.h"
#include "receipt_png.h"
#include "shop_ads_controller.h"
#include "sync_worker.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "accessibility_walk.h"
#include "loopback_printer.h"
#include "quick_items.h"
#include "shop_steps.h"
#include "test_support.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

// The POS screens in the real window, signed in against the in-process development server: a catalog
// made through its sheets, a whole sale rung up and printed on a loopback network printer, the preview's
// copy text and picture, the sales hub's figures. Screenshots go to "screenshots" in the build folder.
class UiPosTest : public QObject, public ShopSteps {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void catalogAndWholeSalePrinted();
    void previewCopiesAndSharesTheReceipt();
    void keyboardRingsUpASale();
    void discountIsClampedAndANothingBillIsSaid();
    void itemSheetRefusesWhatItCannotSave();
    void counterControlsAllHaveNames();
    void screenshotsOfEachScreen();
    void salesHubCountsSalesOfTwoDays();
    void rokarHubRemembersItsTab();
    void rokarHubExportsSalesOfChosenDays();
    void catalogChangesReachTheOutbox();
    void adsShowOnTheCounter();

private:
    void openCounter();
    void stockShop();
    void ringUp(const QString &tile);
    void openRokarHub();
    void setAccess(ModuleAccessController::ModuleAccess access);
    void checkHubTab(const QString &chip, int page, int chips);
    QString exportsFolder() const { return QDir(m_appDir->path()).filePath(QStringLiteral("exports")); }

    std::unique_ptr<QTemporaryDir> m_adsServerDir;
    std::unique_ptr<DevServer> m_adsServer;
    std::unique_ptr<PrinterOnLoopback> m_printer;
    int m_phone = 0;
    FakeClock *m_clock = nullptr; // the container's clock, in the tests that move it
};

void UiPosTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    startServer();
    shotPrefix = QStringLiteral("pos-");
    // A second server that serves an ad for each of the counter's places.
    m_adsServerDir = std::make_unique<QTemporaryDir>();
    QImage picture(480, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x2F7BFF));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString image = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    QStringList ads;
    for (const char *position : {"above_heading", "header", "beside_customers", "middle", "bottom"})
        ads << QStringLiteral(R"({"id":"%1","image_url":"%2","placements":["pos"],"position":"%1"})")
                   .arg(QLatin1String(position), image);
    QFile file(m_adsServerDir->filePath(QStringLiteral("ads.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"ads":[%1]})").arg(ads.join(u',')).toUtf8());
    file.close();
    DevServer::Options options = serverOptions();
    options.dataDir = m_adsServerDir->path();
    options.adsFile = file.fileName();
    m_adsServer = std::make_unique<DevServer>(options);
    m_adsServer->start(0);
}

void UiPosTest::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    // The machine has no Bluetooth here: the loopback printer is offered as a configured network printer.
    m_printer = std::make_unique<PrinterOnLoopback>();
    qputenv(NetworkThermalPrinter::kSettingName, m_printer->address().toUtf8());
    AppContainer::Overrides overrides;
    m_clock = nullptr;
    const QByteArrayView test(QTest::currentTestFunction());
    if (test == "salesHubCountsSalesOfTwoDays" || test == "rokarHubExportsSalesOfChosenDays") {
        overrides.clock = [this] {
            // A Wednesday, a minute before midnight.
            auto clock = std::make_unique<FakeClock>(DateTime::fromParts(2024, 3, 13, 23, 59, 0));
            m_clock = clock.get();
            return clock;
        };
    }
    openApp(overrides, test == "adsShowOnTheCounter" ? m_adsServer->baseUrl() : QString());
    m_app->shareService().setFolder(QDir(m_appDir->path()).filePath(QStringLiteral("shared")));
    // Exports are offered in the folder of the last one, remembered beside the books.
    QDir().mkpath(exportsFolder());
    QSettings(QDir(m_appDir->path()).filePath(QStringLiteral("exports.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("exports/folder"), exportsFolder());
    resize(1280, 800);
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    signIn(QStringLiteral("+92300555%1").arg(++m_phone, 4, 10, QLatin1Char('0')));
    continueSetup();
    QTRY_VERIFY(m_app->pos().state().hydrated);
    await(m_app->businessProfile().whenLoaded());
}

void UiPosTest::cleanup()
{
    closeApp();
    m_printer.reset();
}

void UiPosTest::openCounter()
{
    click(QStringLiteral("tab_sales"));
    click(QStringLiteral("openCounterButton"));
    QTRY_VERIFY(item(QStringLiteral("finishButton")));
}

// One sale of one tile from the hub, the print question skipped; back on the hub.
void UiPosTest::ringUp(const QString &tile)
{
    click(QStringLiteral("openCounterButton"));
    click(QStringLiteral("itemTile_") + tile);
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("1 line"));
    QTest::keyClick(window, Qt::Key_F9);
    QTRY_VERIFY(item(QStringLiteral("printQuestion")));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("printQuestion")));
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QString());
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
    QTRY_VERIFY(!item(QStringLiteral("posScreenPage")));
}

void UiPosTest::openRokarHub()
{
    click(QStringLiteral("manageItemsRow"));
    QTRY_VERIFY(item(QStringLiteral("rokarHubPage")));
    QTRY_VERIFY(idle());
}

// Chosen on the Account tab, as the user does, then back to the POS tab.
void UiPosTest::setAccess(ModuleAccessController::ModuleAccess access)
{
    click(QStringLiteral("tab_account"));
    await(m_app->moduleAccess().setMode(access));
    click(QStringLiteral("tab_sales"));
    QTRY_VERIFY(item(QStringLiteral("salesHome")));
}

// The hub shows `chips` chips with `chip` selected, and its pager on `page`.
void UiPosTest::checkHubTab(const QString &chip, int page, int chips)
{
    QTRY_VERIFY(item(QStringLiteral("rokarChips")));
    QTRY_COMPARE(item(QStringLiteral("rokarChips"))->property("count").toInt(), chips);
    QTRY_VERIFY(item(QStringLiteral("rokarChip_") + chip));
    QTRY_VERIFY(item(QStringLiteral("rokarChip_") + chip)->property("checked").toBool());
    QTRY_COMPARE(item(QStringLiteral("rokarPager"))->property("currentIndex").toInt(), page);
}

// A catalog made through the store, for the tests that are about the counter and the hub.
void UiPosTest::stockShop()
{
    // Asked after each sale; no printer chosen.
    BusinessProfile profile = m_app->businessProfile().state();
    profile.name = QStringLiteral("Rukka Kiryana");
    profile.autoPrint = false;
    await(m_app->businessProfile().save(profile));
    PosController &pos = m_app->pos();
    const PosCategory grocery = pos.addCategory(QStringLiteral("Grocery"));
    const PosCategory dairy = pos.addCategory(QStringLiteral("Dairy"));
    pos.addItem(grocery.id, QStringLiteral("Sugar"), std::nullopt, 24000, QStringLiteral("kg"));
    pos.addItem(grocery.id, QStringLiteral("Tapal"), std::nullopt, 25100, QStringLiteral("pcs"));
    pos.addItem(grocery.id, QStringLiteral("Basmati rice"), std::nullopt, 42000, QStringLiteral("kg"));
    pos.addItem(dairy.id, QStringLiteral("Milk"), std::nullopt, 22000, QStringLiteral("L"));
    pos.addItem(dairy.id, QStringLiteral("Yogurt"), std::nullopt, 9000, QStringLiteral("pcs"));
}

void UiPosTest::catalogAndWholeSalePrinted()
{
    PrinterOnLoopback &shop = *m_printer;
    BusinessProfile profile = m_app->businessProfile().state();
    profile.name = QStringLiteral("Rukka Kiryana");
    profile.printerMac = shop.address();
    profile.autoPrint = true;
    await(m_app->businessProfile().save(profile));

    // The catalog, through the rokar hub's sheets.
    click(QStringLiteral("tab_sales"));
    click(QStringLiteral("manageItemsRow"));
    QTRY_VERIFY(item(QStringLiteral("rokarHubPage")));
    QTRY_VERIFY(item(QStringLiteral("addFirstCategory")));
    click(QStringLiteral("addFirstCategory"));
    type(QStringLiteral("categoryNameField"), QStringLiteral("Grocery"));
    click(QStringLiteral("categorySave"));
    QTRY_COMPARE(m_app->pos().state().categories.size(), 1);
    click(QStringLiteral("rokarChip_Items"));
    QTRY_VERIFY(idle());
    QTRY_VERIFY(item(QStringLiteral("addItemButton")));
    for (const auto &[name, price, unit] : {std::tuple{"Sugar", "240", "kg"}, std::tuple{"Tapal", "251", ""}}) {
        fillItemSheet(QString::fromLatin1(name), QString::fromLatin1(price), QString::fromLatin1(unit),
                      QStringLiteral("Kg (kg)"));
        click(QStringLiteral("itemSave"));
        QTRY_VERIFY(item(QStringLiteral("itemRow_") + QString::fromLatin1(name)));
    }
    QCOMPARE(m_app->pos().state().items.at(0).unit(), QStringLiteral("kg"));
    QCOMPARE(m_app->pos().state().items.at(1).salePricePaisas(), 25100);
    click(QStringLiteral("backButton"));

    // The sale: two items, a quantity typed in its sheet, a discount and the amount paid.
    click(QStringLiteral("openCounterButton"));
    click(QStringLiteral("itemTile_Sugar"));
    click(QStringLiteral("itemTile_Tapal"));
    click(QStringLiteral("plus_1"));
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("2 lines"));
    click(QStringLiteral("qty_0"));
    QTRY_VERIFY(item(QStringLiteral("quantityField")) && item(QStringLiteral("quantityField"))->hasActiveFocus());
    keys(QStringLiteral("2..5")); // the second "." is refused
    QCOMPARE(text(QStringLiteral("quantityField")), QStringLiteral("2.5"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("quantitySheet")));
    QTRY_COMPARE(text(QStringLiteral("billAmountText")), QStringLiteral("Rs 1,102"));
    click(QStringLiteral("discountField"));
    keys(QStringLiteral("1x0")); // letters are dropped
    click(QStringLiteral("paidField"));
    keys(QStringLiteral("1000"));
    QTRY_COMPARE(text(QStringLiteral("discountAmountText")), QStringLiteral("-Rs 110.20"));
    QTRY_COMPARE(text(QStringLiteral("returnText")), QStringLiteral("Rs 8.20"));
    QCOMPARE(text(QStringLiteral("finishButton")), QStringLiteral("Finish - Rs 991.80"));
    shot(QStringLiteral("counter-bill"));
    click(QStringLiteral("finishButton"));

    // Printed at once, the counter ready for the next customer, and counted in the hub.
    QTRY_COMPARE(m_app->ledger().state().cash.size(), qsizetype(1));
    const QString saleId = m_app->ledger().state().cash.at(0).id;
    std::optional<SaleReceipt> stored;
    QTRY_VERIFY((stored = await(m_app->receipts().getReceipt(saleId, m_app->businessProfile().state()))).has_value());
    QCOMPARE(stored->netPaisas, 99180);
    QCOMPARE(stored->paidPaisas, 100000);
    const QByteArray expected = buildEscPosBytes(*stored, std::nullopt);
    QTRY_COMPARE(shop.received.size(), expected.size());
    QCOMPARE(shop.received, expected);
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Receipt print ho gayi · Rs 991.80"));
    QCOMPARE(stored->billNumber, 1);
    QTRY_VERIFY(item(QStringLiteral("itemSearchField"))->hasActiveFocus());
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
    QTRY_VERIFY(item(QStringLiteral("saleRow_0")));
    QTRY_COMPARE(text(QStringLiteral("saleBill_0")), QStringLiteral("Bill #1"));
    QCOMPARE(
        item(QStringLiteral("totalCard"))->findChild<QQuickItem *>(QStringLiteral("summaryValue"))->property("text"),
        QStringLiteral("Rs 991.80"));
    QCOMPARE(
        item(QStringLiteral("ordersCard"))->findChild<QQuickItem *>(QStringLiteral("summaryValue"))->property("text"),
        QStringLiteral("1"));
    QVERIFY(!item(QStringLiteral("noSalesCard")));
    shot(QStringLiteral("hub-after-sale"));
}

void UiPosTest::previewCopiesAndSharesTheReceipt()
{
    stockShop();
    openCounter();
    click(QStringLiteral("itemTile_Sugar"));
    click(QStringLiteral("finishButton"));
    // No printer chosen: the question, then the notice and the preview.
    QTRY_VERIFY(item(QStringLiteral("printYes")));
    shot(QStringLiteral("print-question"));
    click(QStringLiteral("printYes"));
    QTRY_VERIFY(item(QStringLiteral("receiptPreviewSheet")));
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Setup mein thermal printer select karein"));
    shot(QStringLiteral("preview"));
    const QString saleId = m_app->ledger().state().cash.at(0).id;
    std::optional<SaleReceipt> stored;
    QTRY_VERIFY((stored = await(m_app->receipts().getReceipt(saleId, m_app->businessProfile().state()))).has_value());

    click(QStringLiteral("copyReceiptButton"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), buildPlainReceiptText(*stored));
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Receipt copied!"));

    click(QStringLiteral("shareReceiptButton"));
    const QString path = QDir(m_app->shareService().folder()).filePath(receiptPngFileName(*stored));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
    QTRY_COMPARE(text(QStringLiteral("shareReceiptButton")), QStringLiteral("WhatsApp"));
    QCOMPARE(QImage(path).width(), 280 * 3 + 2 * 72);

    click(QStringLiteral("previewOkButton"));
    QTRY_VERIFY(!item(QStringLiteral("receiptPreviewSheet")));
    // The counter stays for the next customer.
    QTRY_VERIFY(item(QStringLiteral("itemSearchField"))->hasActiveFocus());
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));

    // Sharing from the hub draws the card out of sight.
    QVERIFY(QFile::remove(path));
    click(QStringLiteral("shareSale_0"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
    QCOMPARE(QImage(path).width(), 280 * 3 + 2 * 72);
}

// A whole sale without the mouse: the search puts lines on the bill, Tab walks the bill, the discount,
// the amount paid, the customer and Finish, and after the sale the counter waits for the next customer.
void UiPosTest::keyboardRingsUpASale()
{
    stockShop();
    openCounter();
    QQuickItem *search = item(QStringLiteral("itemSearchField"));
    QTRY_VERIFY(search->hasActiveFocus());
    keys(QStringLiteral("mil"));
    QTRY_VERIFY(item(QStringLiteral("itemTile_Milk")));
    QVERIFY(!item(QStringLiteral("itemTile_Sugar")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("1 line"));
    QCOMPARE(search->property("text").toString(), QString()); // ready for the next name
    QTest::keyClick(window, Qt::Key_Plus);
    QTest::keyClick(window, Qt::Key_Plus);
    QTest::keyClick(window, Qt::Key_Minus);
    QTRY_COMPARE(m_app->pos().state().cart.at(0).qty, 2.0);
    keys(QStringLiteral("sug"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("2 lines")); // Rs 440 + Rs 240

    // Tab: the bill (Up and + act on a line there), the discount, the paid amount, the customer, Finish.
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(item(QStringLiteral("billLines"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Plus);
    QTRY_COMPARE(m_app->pos().state().cart.at(0).qty, 3.0); // milk: Rs 660 + Rs 240 = Rs 900
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(item(QStringLiteral("discountFieldInput"))->hasActiveFocus());
    keys(QStringLiteral("10"));
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(item(QStringLiteral("paidFieldInput"))->hasActiveFocus());
    keys(QStringLiteral("1000"));
    QTRY_COMPARE(text(QStringLiteral("returnText")), QStringLiteral("Rs 190"));
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(item(QStringLiteral("customerButton"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Tab);
    QTRY_VERIFY(item(QStringLiteral("finishButton"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Backtab);
    QTest::keyClick(window, Qt::Key_Backtab);
    QTRY_VERIFY(item(QStringLiteral("paidFieldInput"))->hasActiveFocus());
    // F3 and F4 reach the entries from anywhere.
    QTest::keyClick(window, Qt::Key_F3);
    QTRY_VERIFY(item(QStringLiteral("discountFieldInput"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_F4);
    QTRY_VERIFY(item(QStringLiteral("paidFieldInput"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return); // Enter in the paid amount goes to Finish
    QTRY_VERIFY(item(QStringLiteral("finishButton"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("printQuestion")));
    QTest::keyClick(window, Qt::Key_Escape); // closing the question is Skip

    // Recorded with the paid amount and its change; the counter is empty and waits in its search.
    QTRY_COMPARE(m_app->ledger().state().cash.size(), qsizetype(1));
    QCOMPARE(m_app->ledger().state().cash.at(0).amountPaisas, 81000);
    std::optional<SaleReceipt> stored;
    QTRY_VERIFY((stored = await(m_app->receipts().getReceipt(m_app->ledger().state().cash.at(0).id,
                                                             m_app->businessProfile().state())))
                    .has_value());
    QCOMPARE(stored->paidPaisas, 100000);
    QCOMPARE(stored->changePaisas(), 19000);
    QVERIFY(item(QStringLiteral("posScreenPage")));
    QTRY_VERIFY(search->hasActiveFocus());
    QCOMPARE(search->property("text").toString(), QString());
    QCOMPARE(text(QStringLiteral("lineCountText")), QString());
    QCOMPARE(text(QStringLiteral("discountFieldInput")), QString());
    QCOMPARE(text(QStringLiteral("paidFieldInput")), QString());
    keys(QStringLiteral("yog"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("1 line"));
}

// A discount above 100 shows as 100 while it is typed; a bill that then nets to nothing says so beside
// Finish and when finished. The discount and paid boxes stay where they were when the discount row shows.
void UiPosTest::discountIsClampedAndANothingBillIsSaid()
{
    stockShop();
    openCounter();
    click(QStringLiteral("itemTile_Sugar"));
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("1 line"));
    QQuickItem *discount = item(QStringLiteral("discountField"));
    QQuickItem *paid = item(QStringLiteral("paidField"));
    const QPointF discountAt = discount->mapToScene(QPointF(0, 0));
    const QPointF paidAt = paid->mapToScene(QPointF(0, 0));
    QVERIFY(item(QStringLiteral("counterKeysHint")));

    click(QStringLiteral("discountField"));
    keys(QStringLiteral("1300"));
    QTRY_COMPARE(text(QStringLiteral("discountFieldInput")), QStringLiteral("100"));
    QCOMPARE(m_app->pos().state().discountPercent, 100.0);
    QTRY_VERIFY(item(QStringLiteral("nothingToPayText")));
    QCOMPARE(discount->mapToScene(QPointF(0, 0)), discountAt);
    QCOMPARE(paid->mapToScene(QPointF(0, 0)), paidAt);
    QTest::keyClick(window, Qt::Key_F9);
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Bill amount must be greater than zero"));
    QVERIFY(m_app->ledger().state().cash.isEmpty());

    // Back below 100: the message goes and the row of the discount shows, the boxes still in place.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    keys(QStringLiteral("12.5"));
    QTRY_COMPARE(text(QStringLiteral("discountAmountText")), QStringLiteral("-Rs 30"));
    QTRY_VERIFY(item(QStringLiteral("counterKeysHint")));
    QCOMPARE(discount->mapToScene(QPointF(0, 0)), discountAt);
    QCOMPARE(paid->mapToScene(QPointF(0, 0)), paidAt);
}

// What the item sheet cannot save stays in the open sheet, said under its field; Save and Enter then go to
// that field. Nothing reaches the catalog until the price reads.
void UiPosTest::itemSheetRefusesWhatItCannotSave()
{
    stockShop();
    click(QStringLiteral("tab_sales"));
    click(QStringLiteral("onlyItemsRow"));
    QTRY_VERIFY(item(QStringLiteral("addItemButton")));
    QTRY_VERIFY(idle());
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(item(QStringLiteral("itemNameField")) && item(QStringLiteral("itemNameField"))->hasActiveFocus());
    keys(QStringLiteral("green tea"));
    QTRY_COMPARE(text(QStringLiteral("itemNameField")), QStringLiteral("Green Tea")); // word capitals
    const qsizetype before = m_app->pos().state().items.size();
    for (const char *price : {".", ",", "abc-1.2.3e5", "-5", ""}) {
        type(QStringLiteral("itemPriceField"), QString::fromLatin1(price));
        item(QStringLiteral("itemNameField"))->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY2(item(QStringLiteral("itemPriceError")), price);
        QVERIFY2(item(QStringLiteral("itemSheet")), price);
        QTRY_VERIFY2(item(QStringLiteral("itemPriceField"))->hasActiveFocus(), price);
    }
    QCOMPARE(text(QStringLiteral("itemPriceError")),
             QStringLiteral("Enter the price, like 150 or 150.50 (0 when it is free)"));
    shot(QStringLiteral("item-sheet-refused"));
    QCOMPARE(m_app->pos().state().items.size(), before);

    // A blank name is said too, and Save goes to it before the price.
    type(QStringLiteral("itemNameField"), QStringLiteral(" "));
    click(QStringLiteral("itemSave"));
    QTRY_VERIFY(item(QStringLiteral("itemNameError")));
    QTRY_VERIFY(item(QStringLiteral("itemNameField"))->hasActiveFocus());

    type(QStringLiteral("itemNameField"), QStringLiteral("green tea"));
    type(QStringLiteral("itemPriceField"), QStringLiteral("1,250.5"));
    QTRY_VERIFY(!item(QStringLiteral("itemPriceError")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("itemSheet")));
    QTRY_COMPARE(m_app->pos().state().items.size(), before + 1);
    QCOMPARE(m_app->pos().state().items.last().name(), QStringLiteral("Green Tea"));
    QCOMPARE(m_app->pos().state().items.last().salePricePaisas(), 125050);
}

// The counter through a screen reader's eyes: every button, field and line has a role and a name.
void UiPosTest::counterControlsAllHaveNames()
{
    QAccessible::setActive(true);
    stockShop();
    openCounter();
    click(QStringLiteral("itemTile_Sugar"));
    click(QStringLiteral("itemTile_Milk"));
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("2 lines"));
    const QString iconFamily = AccessibilityWalk::iconFontFamily(item(QStringLiteral("posScreenPage")));
    QVERIFY(!iconFamily.isEmpty());
    for (const QSize size : {QSize(1366, 768), QSize(800, 600)}) {
        resize(size.width(), size.height());
        QQuickItem *page = item(QStringLiteral("posScreenPage"));
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(page);
        QVERIFY(root);
        QStringList names;
        QStringList unnamed = AccessibilityWalk::problems(window, iconFamily, page, &names);
        // A name that looks like an icon's glyph ("person", "arrow_back") is no name to a listener either.
        static const QRegularExpression glyph(QStringLiteral("^[a-z0-9_]+$"));
        for (const QString &name : std::as_const(names))
            if (glyph.match(name).hasMatch())
                unnamed << QStringLiteral("glyph name: ") + name;
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
        // The walk did reach the controls.
        int buttons = 0;
        std::function<void(QAccessibleInterface *)> count = [&](QAccessibleInterface *node) {
            if (node->role() == QAccessible::Button || node->role() == QAccessible::EditableText)
                ++buttons;
            for (int i = 0; i < node->childCount(); ++i)
                count(node->child(i));
        };
        count(root);
        QVERIFY2(buttons >= 10, qPrintable(QString::number(buttons)));
    }
}

void UiPosTest::screenshotsOfEachScreen()
{
    stockShop();
    for (const QSize size : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
        resize(size.width(), size.height());
        click(QStringLiteral("tab_sales"));
        shot(QStringLiteral("hub"));
        click(QStringLiteral("openCounterButton"));
        click(QStringLiteral("itemTile_Sugar"));
        click(QStringLiteral("itemTile_Milk"));
        shot(QStringLiteral("counter"));
        click(QStringLiteral("qty_0"));
        shot(QStringLiteral("quantity-sheet"));
        QTest::keyClick(window, Qt::Key_Escape);
        click(QStringLiteral("customerButton"));
        shot(QStringLiteral("customer-dialog"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!barrierOver(window->contentItem())); // a closing dialog still takes the shortcut
        QTest::keyClick(window, Qt::Key_F9);
        QTRY_VERIFY(item(QStringLiteral("printQuestion")));
        shot(QStringLiteral("print-question"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("printQuestion")));
        click(QStringLiteral("backButton"));
        QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
        shot(QStringLiteral("hub-with-sales"));
        click(QStringLiteral("printSale_0"));
        QTRY_VERIFY(item(QStringLiteral("receiptPreviewSheet")));
        shot(QStringLiteral("preview"));
        click(QStringLiteral("previewOkButton"));
        QTRY_VERIFY(!item(QStringLiteral("receiptPreviewSheet")));
        click(QStringLiteral("manageItemsRow"));
        click(QStringLiteral("rokarChip_Categories")); // the hub remembers the tab of the last round
        shot(QStringLiteral("rokar-categories"));
        // Ctrl+N adds a category on its tab; a blank name is said under the field.
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(item(QStringLiteral("categoryNameField")) &&
                    item(QStringLiteral("categoryNameField"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("categoryNameError")));
        QVERIFY(item(QStringLiteral("categorySheet")));
        shot(QStringLiteral("category-sheet-refused"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("categorySheet")));
        click(QStringLiteral("categoryRow_Grocery"));
        shot(QStringLiteral("category-sheet"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("categorySheet")));
        click(QStringLiteral("rokarChip_Items"));
        shot(QStringLiteral("rokar-items"));
        click(QStringLiteral("itemRow_Sugar"));
        shot(QStringLiteral("item-sheet"));
        click(QStringLiteral("itemUnitBox"));
        shot(QStringLiteral("unit-picker"));
        click(QStringLiteral("unitPickerClose"));
        QTRY_VERIFY(!item(QStringLiteral("unitPickerSheet")));
        QTRY_VERIFY(idle());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("itemSheet")));
        click(QStringLiteral("rokarChip_POS"));
        shot(QStringLiteral("rokar-counter"));
        click(QStringLiteral("rokarChip_Cashbook"));
        QTRY_VERIFY(idle());
        QTRY_VERIFY(item(QStringLiteral("cashInHandCard")));
        shot(QStringLiteral("rokar-cashbook"));
        click(QStringLiteral("backButton"));
        click(QStringLiteral("onlyItemsRow"));
        shot(QStringLiteral("items-page"));
        click(QStringLiteral("backButton"));
    }
}

void UiPosTest::salesHubCountsSalesOfTwoDays()
{
    QVERIFY(m_clock);
    stockShop();
    click(QStringLiteral("tab_sales"));
    // Wednesday 13 March, 23:59, and Thursday 14 March just after midnight.
    ringUp(QStringLiteral("Sugar")); // Rs 240
    m_clock->set(DateTime::fromParts(2024, 3, 14, 0, 0, 30));
    ringUp(QStringLiteral("Milk")); // Rs 220
    QTRY_COMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 460"));
    QCOMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("2"));
    QCOMPARE(item(QStringLiteral("saleRow_0"))->property("subtitle").toString(),
             QStringLiteral("14 Mar, 12:00 AM · POS checkout"));
    QCOMPARE(item(QStringLiteral("saleRow_1"))->property("subtitle").toString(),
             QStringLiteral("13 Mar, 11:59 PM · POS checkout"));

    // The next Wednesday: the rolling week starts on Thursday, so Wednesday's late sale has left it;
    // the month still holds both.
    m_clock->set(DateTime::fromParts(2024, 3, 20, 10, 0, 0));
    click(QStringLiteral("monthChip"));
    QTRY_COMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 460"));
    QCOMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("2"));
    click(QStringLiteral("weekChip"));
    QTRY_COMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 220"));
    QCOMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("1"));
    QVERIFY(item(QStringLiteral("saleRow_0")));
    QVERIFY(!item(QStringLiteral("saleRow_1")));

    // April: nothing in either period, and the actions still work.
    m_clock->set(DateTime::fromParts(2024, 4, 1, 9, 0, 0));
    click(QStringLiteral("monthChip"));
    QTRY_COMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("0"));
    QCOMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 0"));
    QTRY_VERIFY(item(QStringLiteral("noSalesCard")));

    // A busy day: 25 sales counted, the 20 newest listed.
    for (int i = 1; i <= 25; ++i) {
        m_clock->advanceSeconds(60);
        m_app->ledger().addCash(i * 10000, QStringLiteral("POS Sale"), true, QStringLiteral("POS checkout"));
    }
    QTRY_COMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("25"));
    QCOMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 32,500"));
    QCOMPARE(item(QStringLiteral("recentSales"))->property("count").toInt(), 20);
    QCOMPARE(item(QStringLiteral("saleRow_0"))->property("amountText").toString(), QStringLiteral("Rs 2,500"));

    // Scrolled to the end, the actions stay at the top of the view and still answer.
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
        resize(size.width(), size.height());
        auto *body = qobject_cast<QQuickItem *>(item(QStringLiteral("pageContentColumn"))->parentItem()->parentItem());
        QVERIFY(body && body->inherits("QQuickFlickable"));
        QTRY_VERIFY(body->property("contentHeight").toReal() > body->height() + 200);
        body->setProperty("contentY", body->property("contentHeight").toReal() - body->height());
        QQuickItem *actions = item(QStringLiteral("pinnedActions"));
        QTRY_COMPARE(actions->mapToScene(QPointF(0, 0)).y(), body->mapToScene(QPointF(0, 0)).y());
        // The first receipts have gone under the actions.
        const QQuickItem *firstRow = item(QStringLiteral("saleRow_0"));
        QVERIFY(firstRow->mapToScene(QPointF(0, firstRow->height())).y() <
                actions->mapToScene(QPointF(0, actions->height())).y());
        shot(QStringLiteral("hub-scrolled"));
        click(QStringLiteral("openCounterButton"));
        QTRY_VERIFY(item(QStringLiteral("finishButton")));
        click(QStringLiteral("backButton"));
        QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
        body->setProperty("contentY", 0);
    }
}

void UiPosTest::rokarHubRemembersItsTab()
{
    click(QStringLiteral("tab_sales"));
    // The first opening of the run: "Categories", with the cash book before it.
    openRokarHub();
    checkHubTab(QStringLiteral("Categories"), 1, 4);
    click(QStringLiteral("rokarChip_Items"));
    checkHubTab(QStringLiteral("Items"), 2, 4);
    click(QStringLiteral("backButton"));
    openRokarHub();
    checkHubTab(QStringLiteral("Items"), 2, 4);

    // The cash book goes while the hub is open (behind the Account tab): the page stays on "Items".
    setAccess(ModuleAccessController::ModuleAccess::salesOnly);
    checkHubTab(QStringLiteral("Items"), 1, 3);
    QVERIFY(!item(QStringLiteral("rokarChip_Cashbook")));
    click(QStringLiteral("rokarChip_POS"));
    checkHubTab(QStringLiteral("POS"), 2, 3);
    click(QStringLiteral("backButton"));

    // It comes back: "POS" is page 3 of 4 now.
    setAccess(ModuleAccessController::ModuleAccess::both);
    openRokarHub();
    checkHubTab(QStringLiteral("POS"), 3, 4);
    click(QStringLiteral("rokarChip_Cashbook"));
    checkHubTab(QStringLiteral("Cashbook"), 0, 4);
    click(QStringLiteral("backButton"));

    // A remembered cash book that can no longer be shown opens on "Categories".
    setAccess(ModuleAccessController::ModuleAccess::salesOnly);
    openRokarHub();
    checkHubTab(QStringLiteral("Categories"), 0, 3);
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
        resize(size.width(), size.height());
        shot(QStringLiteral("rokar-sales-only"));
    }
}

void UiPosTest::catalogChangesReachTheOutbox()
{
    // No pushes, so that every row stays queued to be read back.
    m_app->syncWorker().dispose();
    QVERIFY(await(m_app->syncWorker().whenIdle(std::chrono::seconds(10))));
    const QString tenant = m_app->auth().session()->tenantId;
    const auto catalogRows = [this] {
        QList<SyncOutboxData> rows = await(m_app->database().pendingOutbox());
        rows.removeIf([](const SyncOutboxData &r) { return !r.entityType.startsWith(QLatin1String("pos_")); });
        return rows;
    };
    QVERIFY(catalogRows().isEmpty());

    click(QStringLiteral("tab_sales"));
    openRokarHub();
    click(QStringLiteral("addFirstCategory"));
    type(QStringLiteral("categoryNameField"), QStringLiteral("Grocery"));
    click(QStringLiteral("categorySave"));
    QTRY_VERIFY(item(QStringLiteral("categoryRow_Grocery")));
    click(QStringLiteral("categoryRow_Grocery"));
    type(QStringLiteral("categoryNameField"), QStringLiteral("Grocery Store"));
    click(QStringLiteral("categorySave"));
    QTRY_VERIFY(item(QStringLiteral("categoryRow_Grocery Store")));

    click(QStringLiteral("rokarChip_Items"));
    click(QStringLiteral("addItemButton"));
    // Typed once the sheet has opened and put focus on the name.
    QTRY_VERIFY(item(QStringLiteral("itemNameField")) && item(QStringLiteral("itemNameField"))->hasActiveFocus());
    type(QStringLiteral("itemNameField"), QStringLiteral("Sugar"));
    type(QStringLiteral("itemPriceField"), QStringLiteral("240"));
    click(QStringLiteral("itemSave"));
    QTRY_VERIFY(item(QStringLiteral("itemRow_Sugar")));
    click(QStringLiteral("itemRow_Sugar"));
    type(QStringLiteral("itemPriceField"), QStringLiteral("250.50"));
    click(QStringLiteral("itemSave"));
    QTRY_COMPARE(m_app->pos().state().items.value(0).salePricePaisas(), 25050);
    click(QStringLiteral("itemRow_Sugar"));
    click(QStringLiteral("itemDelete"));
    QTRY_VERIFY(m_app->pos().state().items.isEmpty());

    click(QStringLiteral("rokarChip_Categories"));
    click(QStringLiteral("categoryMenu_Grocery Store"));
    click(QStringLiteral("deleteCategory"));
    QTRY_VERIFY(m_app->pos().state().categories.isEmpty());

    // Six rows, in the order the changes were made, each naming the business.
    QList<SyncOutboxData> rows;
    QTRY_COMPARE((rows = catalogRows()).size(), 6);
    struct Expected {
        const char *entity;
        const char *operation;
        const char *field;
        json::value value;
    };
    const QList<Expected> expected = {
        {"pos_category", "UPSERT", "name", "Grocery"},    {"pos_category", "UPSERT", "name", "Grocery Store"},
        {"pos_item", "UPSERT", "salePricePaisas", 24000}, {"pos_item", "UPSERT", "salePricePaisas", 25050},
        {"pos_item", "DELETE", nullptr, nullptr},         {"pos_category", "DELETE", nullptr, nullptr},
    };
    QString categoryId;
    QString itemId;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SyncOutboxData &row = rows.at(i);
        QCOMPARE(row.entityType, QString::fromLatin1(expected[i].entity));
        QCOMPARE(row.operation, QString::fromLatin1(expected[i].operation));
        const std::optional<json::value> parsed = Json::parse(Json::view(row.payloadJson.toUtf8()));
        QVERIFY(parsed && parsed->is_object());
        const json::object &payload = parsed->get_object();
        QCOMPARE(Json::toQString(payload.at("tenantId").as_string()), tenant);
        if (expected[i].field)
            QCOMPARE(payload.at(expected[i].field), expected[i].value);
        QString &id = row.entityType == QLatin1String("pos_item") ? itemId : categoryId;
        if (id.isEmpty())
            id = Json::toQString(payload.at("id").as_string());
        QCOMPARE(Json::toQString(payload.at("id").as_string()), id); // one record throughout
    }
    const json::object firstItem = Json::parse(Json::view(rows.at(2).payloadJson.toUtf8()))->as_object();
    QCOMPARE(Json::toQString(firstItem.at("categoryId").as_string()), categoryId);
    QCOMPARE(Json::toQString(firstItem.at("name").as_string()), QStringLiteral("Sugar"));
}

// The hub's sales export: this month so far by the books' clock, the last day moved back on the calendar,
// and only the sales of those days in the file.
void UiPosTest::rokarHubExportsSalesOfChosenDays()
{
    QVERIFY(m_clock);
    stockShop();
    click(QStringLiteral("tab_sales"));
    ringUp(QStringLiteral("Sugar")); // Wednesday 13 March, 23:59, Rs 240
    m_clock->set(DateTime::fromParts(2024, 3, 14, 0, 0, 30));
    ringUp(QStringLiteral("Milk")); // Thursday, Rs 220
    openRokarHub();
    click(QStringLiteral("exportSalesButton"));
    QTRY_VERIFY(item(QStringLiteral("salesRangeDialog")));
    QCOMPARE(text(QStringLiteral("exportFromFieldText")), QStringLiteral("01 Mar 2024"));
    QCOMPARE(text(QStringLiteral("exportToFieldText")), QStringLiteral("14 Mar 2024"));
    click(QStringLiteral("exportToField"));
    QTRY_VERIFY(item(QStringLiteral("dateTimePicker")));
    // Days after today cannot be chosen.
    QVERIFY(!item(QStringLiteral("pickerDay_15"))->isEnabled());
    click(QStringLiteral("pickerDay_13"));
    QCOMPARE(text(QStringLiteral("pickerNext")), QStringLiteral("OK"));
    click(QStringLiteral("pickerNext"));
    QTRY_VERIFY(!item(QStringLiteral("dateTimePicker")));
    QCOMPARE(text(QStringLiteral("exportToFieldText")), QStringLiteral("13 Mar 2024"));
    click(QStringLiteral("exportSaveButton"));
    QObject *fileDialog =
        item(QStringLiteral("salesRangeDialog"))->findChild<QObject *>(QStringLiteral("exportFileDialog"));
    QVERIFY(fileDialog);
    QTRY_VERIFY(fileDialog->property("visible").toBool());
    const QString file = exportsFolder() + QStringLiteral("/sales-2024-03-01-2024-03-13.csv");
    QCOMPARE(fileDialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(file));
    QMetaObject::invokeMethod(fileDialog, "accept");
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Saved to ") + file);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = written.readAll().split('\n');
    QCOMPARE(rows.size(), 3); // the header, Wednesday's sale and the last line's end
    QVERIFY2(rows.at(1).startsWith("2024-03-13,23:59,") && rows.at(1).contains(",1,240.00,0.00,240.00,"),
             rows.at(1).constData());
}

// The ads the server has for the counter show in their five places on it, and only there.
void UiPosTest::adsShowOnTheCounter()
{
    stockShop();
    QTRY_VERIFY(m_app->ads().loaded());
    QCOMPARE(m_app->ads().ads().size(), 5);
    click(QStringLiteral("tab_sales"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
    QVERIFY(!item(QStringLiteral("adSlot_pos_above_heading")));
    click(QStringLiteral("openCounterButton"));
    QTRY_VERIFY(item(QStringLiteral("finishButton")));
    for (const char *position : {"above_heading", "header", "beside_customers", "middle", "bottom"}) {
        const QString name = QStringLiteral("adSlot_pos_") + QLatin1String(position);
        QQuickItem *slot = nullptr;
        QTRY_VERIFY2((slot = item(name)) != nullptr && slot->height() > 0 && slot->width() > 0, qPrintable(name));
        QQuickItem *picture = findVisible(slot, QStringLiteral("adPicture"));
        QVERIFY2(picture && picture->height() > 0, qPrintable(name));
    }
    // The top bar's ad sits beside the title at its compact size.
    QCOMPARE(item(QStringLiteral("adSlot_pos_beside_customers"))->width(), 120.0);
    const auto onScreen = [](QQuickItem *shown) {
        return shown ? shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())) : QRectF();
    };
    for (const QSize size : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
        resize(size.width(), size.height());
        // The sync status rides in the counter's top bar, clear of the ad above it.
        QQuickItem *topBar = item(QStringLiteral("posTopBar"));
        QVERIFY(topBar && item(QStringLiteral("counterSyncStatus")));
        QVERIFY(!item(QStringLiteral("syncStatus")));
        QVERIFY(onScreen(topBar).contains(onScreen(item(QStringLiteral("counterSyncStatus")))));
        QTRY_VERIFY(onScreen(item(QStringLiteral("adSlot_pos_above_heading"))).bottom() <=
                        onScreen(topBar).top() + 0.5 ||
                    onScreen(topBar).top() == 0.0);
        // However many ads, the search, the bill and Finish are on screen, under the top bar and above the
        // navigation, without the cashier scrolling.
        const QRectF room(0, onScreen(topBar).bottom(), size.width(),
                          onScreen(item(QStringLiteral("bottomNavigation"))).top() - onScreen(topBar).bottom());
        for (const char *name : {"itemSearchField", "finishButton", "billPanel"})
            QTRY_VERIFY2(room.contains(onScreen(item(QLatin1String(name)))), name);
        // Keys that reach the ads' side of the page still keep the focused box in view.
        QTest::keyClick(window, Qt::Key_F4);
        QTRY_VERIFY(room.contains(onScreen(window->activeFocusItem())));
        shot(QStringLiteral("counter-with-ads"));
    }
}

QTEST_MAIN(UiPosTest)
#include "test_ui_pos.moc"
