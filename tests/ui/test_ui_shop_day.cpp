#include "app_container.h"
#include "app_database.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "database_outbox_writer.h"
#include "desktop_share_service.h"
#include "dev_server.h"
#include "escpos_receipt.h"
#include "karobar_registry_controller.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "network_thermal_printer.h"
#include "pos_controller.h"
#include "pos_images.h"
#include "pos_receipt_store.h"
#include "sync_worker.h"

#include <QDesktopServices>
#include <QImage>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

#include "book_figures.h"
#include "test_support.h"
#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {

const QString kPhone = QStringLiteral("+923001234567");
const QString kShop = QStringLiteral("Rukka Kiryana");

// Catches the links the pages open, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// One shop's day through the real window, against the development server on loopback and a network
// printer on a loopback listener, in a fresh data folder: the steps run in order on one window and
// each leaves the books the next one starts from. Screenshots ("day-…") go to "screenshots".
class UiShopDayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signInAndFirstLaunch();
    void customerAndSupplierKhata();
    void ledgerIsShared();
    void catalogWithUnitsAndPicture();
    void saleIsPrintedAndCounted();
    void secondBusinessHasItsOwnBooks();
    void signOutAndBackIn();
    void secondDeviceShowsTheSameBooks();

private:
    void signIn();
    void addParty(const QString &name, const QString &phone, bool supplier);
    void addEntry(const QString &button, const QString &amount, const QString &note = QString());
    void back();
    void openTab(const QString &tab);
    void switchBusiness(const QString &name);
    void syncUntilSent(AppContainer &app);

    QTemporaryDir m_serverDir;
    QTemporaryDir m_appDir;
    QTemporaryDir m_otherDir;
    QTemporaryDir m_pictureDir;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<PrinterOnLoopback> m_printer;
    std::unique_ptr<AppContainer> m_app;
    std::unique_ptr<AppContainer> m_other;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    WindowDriver m_ui;
    UrlCatcher m_urls;
    QString m_firstTenant;
};

void UiShopDayTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    DevServer::Options options;
    options.dataDir = m_serverDir.path();
    options.codeRequestsPerWindow = 100;
    m_server = std::make_unique<DevServer>(options);
    m_server->start(0);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    // No Bluetooth here: the loopback printer is offered as a configured network printer.
    m_printer = std::make_unique<PrinterOnLoopback>();
    qputenv(NetworkThermalPrinter::kSettingName, m_printer->address().toUtf8());

    AppContainer::Overrides overrides;
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    m_app = std::make_unique<AppContainer>(AppContainer::Settings{m_appDir.path(), m_server->baseUrl()}, overrides);
    m_app->auth();
    m_app->shareService().setFolder(QDir(m_appDir.path()).filePath(QStringLiteral("shared")));
    m_engine = loadMainWindow(*m_app);
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_ui.window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    m_ui.shotPrefix = QStringLiteral("day-");
    QVERIFY(QTest::qWaitForWindowExposed(m_ui.window));
    m_ui.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_ui.window));
    m_ui.resize(800, 600);
}

void UiShopDayTest::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_engine.reset();
    // Loads begun by the last steps must land before their stores go.
    QTest::qWait(300);
    await(m_app->shutDown());
    m_app.reset();
    if (m_other)
        await(m_other->shutDown());
    m_other.reset();
}

void UiShopDayTest::signIn()
{
    QTRY_VERIFY(m_ui.item(QStringLiteral("phoneField")));
    QTest::qWait(300); // the page gives the keyboard to its first field once it is up
    m_ui.type(QStringLiteral("businessNameField"), kShop);
    m_ui.type(QStringLiteral("phoneField"), kPhone);
    m_ui.click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("devCodeLabel")));
    const QString code = m_ui.text(QStringLiteral("devCodeLabel")).mid(QStringLiteral("Dev OTP: ").size());
    QCOMPARE(code.size(), 6);
    m_ui.type(QStringLiteral("otpField"), code);
    m_ui.click(QStringLiteral("verifyOtpButton"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
    QTRY_VERIFY(m_ui.item(QStringLiteral("homeShell")));
}

void UiShopDayTest::addParty(const QString &name, const QString &phone, bool supplier)
{
    const QString tab = supplier ? QStringLiteral("suppliersTab") : QStringLiteral("customersTab");
    m_ui.click(tab);
    QTRY_VERIFY(m_ui.item(tab)->property("checked").toBool());
    m_ui.click(QStringLiteral("addPartyButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partySheet")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyNameField"))->hasActiveFocus());
    m_ui.keys(name);
    if (!phone.isEmpty())
        m_ui.type(QStringLiteral("partyPhoneField"), phone);
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(!m_ui.item(QStringLiteral("partySheet")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyRow_") + name));
}

// From a party's page: the entry sheet, the amount typed, saved with Enter.
void UiShopDayTest::addEntry(const QString &button, const QString &amount, const QString &note)
{
    m_ui.click(button);
    QTRY_VERIFY(m_ui.item(QStringLiteral("entrySheet")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("entryAmountField"))->hasActiveFocus());
    m_ui.keys(amount);
    if (!note.isEmpty()) {
        m_ui.type(QStringLiteral("entryNoteField"), note);
        QTRY_VERIFY(!m_ui.item(QStringLiteral("amountPad")));
    }
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(!m_ui.item(QStringLiteral("entrySheet")));
}

void UiShopDayTest::back()
{
    // Escape is lost while the page on top still slides in: wait for the stack, press again if needed.
    QQuickItem *stack = m_ui.item(QStringLiteral("khataHome"));
    QVERIFY(stack);
    const int depth = stack->property("depth").toInt();
    for (int attempt = 0; attempt < 3 && stack->property("depth").toInt() == depth; ++attempt) {
        QTRY_VERIFY(!stack->property("busy").toBool());
        QTest::qWait(50);
        m_ui.key(Qt::Key_Escape);
        QTest::qWait(400);
    }
}

void UiShopDayTest::openTab(const QString &tab)
{
    m_ui.click(QStringLiteral("tab_") + tab);
    QTRY_VERIFY(m_ui.item(tab + QStringLiteral("Home")));
}

void UiShopDayTest::switchBusiness(const QString &name)
{
    openTab(QStringLiteral("account"));
    m_ui.click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("karobarSwitcherSheet")));
    m_ui.click(QStringLiteral("karobarRow_") + name);
    QTRY_VERIFY(!m_ui.item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_ui.text(QStringLiteral("accountBusiness")), name);
    await(m_app->booksFollowed());
}

// Lets every change reach the outbox, then syncs until nothing is left to send.
void UiShopDayTest::syncUntilSent(AppContainer &app)
{
    await(app.ledger().flush());
    await(app.pos().flush());
    QTRY_COMPARE(app.outbox().inFlight(), 0);
    for (int pass = 0; pass < 5 && !await(app.database().pendingOutbox()).isEmpty(); ++pass) {
        QTRY_VERIFY_WITH_TIMEOUT(!app.syncWorker().inFlight(), 10000);
        await(app.syncWorker().tick());
    }
    QVERIFY(await(app.database().pendingOutbox()).isEmpty());
    QCOMPARE(app.syncWorker().failureCount(), 0);
}

void UiShopDayTest::signInAndFirstLaunch()
{
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    m_ui.shot(QStringLiteral("01-login"));
    signIn();
    m_firstTenant = m_app->auth().session()->tenantId;
    QCOMPARE(m_app->auth().session()->businessName, kShop);
    QTRY_VERIFY(m_ui.item(QStringLiteral("firstLaunchSheet")));
    m_ui.shot(QStringLiteral("02-first-launch"));
    m_ui.click(QStringLiteral("continueButton"));
    QTRY_VERIFY(!m_ui.item(QStringLiteral("firstLaunchSheet")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partiesEmpty")));
    QTRY_VERIFY(m_app->registry().state().loaded);
    await(m_app->booksFollowed());
    QCOMPARE(m_ui.text(QStringLiteral("businessName")), kShop);
}

void UiShopDayTest::customerAndSupplierKhata()
{
    addParty(QStringLiteral("Asad"), QStringLiteral("03001234567"), false);
    addParty(QStringLiteral("Zubair"), QString(), true);
    m_ui.shot(QStringLiteral("03-parties"));

    // The customer: credit given, then part of it paid back in cash.
    m_ui.click(QStringLiteral("customersTab"));
    m_ui.click(QStringLiteral("partyRow_Asad"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyDetailPage")));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("1500"));
    addEntry(QStringLiteral("maineyLiyaButton"), QStringLiteral("500"), QStringLiteral("cash"));
    QTRY_COMPARE(m_ui.text(QStringLiteral("netAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(m_ui.text(QStringLiteral("netLabel")), QStringLiteral("Mainey lene hain"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("entryRow1")));
    m_ui.shot(QStringLiteral("04-customer-khata"));
    back();

    // The supplier's bill is what the shop owes.
    m_ui.click(QStringLiteral("suppliersTab"));
    m_ui.click(QStringLiteral("partyRow_Zubair"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyDetailPage")));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("2000"), QStringLiteral("Cement"));
    QTRY_COMPARE(m_ui.text(QStringLiteral("netAmount")), QStringLiteral("Rs -2,000"));
    back();
    QTRY_COMPARE(m_ui.text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(m_ui.text(QStringLiteral("payableAmount")), QStringLiteral("Rs 2,000"));

    // The payment brought its own cash row, tied to the ledger entry.
    const LedgerState &books = m_app->ledger().state();
    QCOMPARE(books.cash.size(), 1);
    const auto payment = std::find_if(books.entries.cbegin(), books.entries.cend(),
                                      [](const LedgerEntry &e) { return e.type == TxType::paymentReceived; });
    QVERIFY(payment != books.entries.cend());
    QCOMPARE(books.cash.at(0).linkedTxId, std::optional<QString>(payment->id));
    m_ui.click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("cashBookPage")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("cashRow0")));
    QVERIFY(!m_ui.item(QStringLiteral("cashRow1")));
    QQuickItem *row = m_ui.item(QStringLiteral("cashRow0"));
    QCOMPARE(row->property("category").toString(), LedgerController::wasooliCategory());
    QVERIFY(row->property("isIn").toBool());
    QCOMPARE(row->property("amountText").toString(), QStringLiteral("Rs +500"));
    QCOMPARE(m_ui.text(QStringLiteral("cashInHandAmount")), QStringLiteral("Rs 500"));
    m_ui.shot(QStringLiteral("05-cash-book"));
    back();
    QTRY_VERIFY(!m_ui.item(QStringLiteral("cashBookPage")));
}

void UiShopDayTest::ledgerIsShared()
{
    m_ui.click(QStringLiteral("customersTab"));
    m_ui.click(QStringLiteral("partyRow_Asad"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyDetailPage")));
    m_urls.urls.clear();
    m_ui.click(QStringLiteral("shareLedgerButton"));
    QTRY_COMPARE(m_urls.urls.size(), 1);
    const QUrl link = m_urls.urls.first();
    QCOMPARE(link.host(), QStringLiteral("wa.me"));
    QCOMPARE(link.path(), QStringLiteral("/923001234567")); // the party's own chat
    const QString shared = QUrlQuery(link).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    QVERIFY2(shared.startsWith(QStringLiteral("Asad ka Khata\nBalance: Mainey lene hain Rs 1,000\n"
                                              "Phone: 03001234567\n\nEntries:\n- ")),
             qPrintable(shared));
    // Both entries, newest first.
    QCOMPARE(shared.count(QStringLiteral("\n- ")), 2);
    m_ui.shot(QStringLiteral("06-ledger-shared"));
    back();
    QTRY_VERIFY(!m_ui.item(QStringLiteral("partyDetailPage")));
}

void UiShopDayTest::catalogWithUnitsAndPicture()
{
    const QString picture = m_pictureDir.filePath(QStringLiteral("sugar.png"));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0xF59E0B));
    QVERIFY(image.save(picture));

    // From here on the window has the desktop size the counter and catalog are built around.
    m_ui.resize(1280, 800);
    openTab(QStringLiteral("sales"));
    m_ui.click(QStringLiteral("manageItemsRow"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("rokarHubPage")));
    m_ui.click(QStringLiteral("addFirstCategory"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("categoryNameField")) &&
                m_ui.item(QStringLiteral("categoryNameField"))->hasActiveFocus());
    m_ui.type(QStringLiteral("categoryNameField"), QStringLiteral("Grocery"));
    m_ui.click(QStringLiteral("categorySave"));
    QTRY_COMPARE(m_app->pos().state().categories.size(), 1);
    // With cash in the books the hub also offers the cash book, first.
    QVERIFY(m_ui.item(QStringLiteral("rokarChip_Cashbook")));
    m_ui.click(QStringLiteral("rokarChip_Items"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("rokarChip_Items"))->property("checked").toBool());
    QTest::qWait(450); // the pager slides
    QString reference;
    for (const auto &[name, price, unit] : {std::tuple{"Sugar", "240", "kg"}, std::tuple{"Tapal", "251", ""}}) {
        m_ui.click(QStringLiteral("addItemButton"));
        // The sheet puts focus on the name once it has opened; typing before that would be moved there.
        QTRY_VERIFY(m_ui.item(QStringLiteral("itemNameField")));
        QTRY_VERIFY(m_ui.item(QStringLiteral("itemNameField"))->hasActiveFocus());
        m_ui.type(QStringLiteral("itemNameField"), QString::fromLatin1(name));
        m_ui.type(QStringLiteral("itemPriceField"), QString::fromLatin1(price));
        if (*unit) {
            m_ui.click(QStringLiteral("itemUnitBox"));
            m_ui.type(QStringLiteral("unitSearchField"), QString::fromLatin1(unit));
            m_ui.click(QStringLiteral("unit_") + QString::fromLatin1(unit));
            QTRY_COMPARE(m_ui.text(QStringLiteral("itemUnitLabel")), QStringLiteral("Kg (kg)"));
            // The system's file dialog cannot be driven here: the file it would return is given to the
            // sheet the way its picker hands it over.
            QObject *sheet = nullptr;
            for (QQuickItem *up = m_ui.item(QStringLiteral("itemNameField")); up && !sheet; up = up->parentItem())
                if (up->parent() && up->parent()->inherits("QQuickPopup"))
                    sheet = up->parent();
            QVERIFY(sheet);
            QCOMPARE(sheet->objectName(), QStringLiteral("itemSheet"));
            // Stored as the picture itself, so the second machine has it too.
            reference = PosImages::referenceForPickedFile(QUrl::fromLocalFile(picture));
            QVERIFY(reference.startsWith(QStringLiteral("data:image/")));
            QVERIFY(sheet->setProperty("imagePath", reference));
            QTRY_COMPARE(m_ui.text(QStringLiteral("pickPhotoButton")), QStringLiteral("Change photo"));
            m_ui.shot(QStringLiteral("07-item-sheet"));
        }
        m_ui.click(QStringLiteral("itemSave"));
        QTRY_VERIFY(m_ui.item(QStringLiteral("itemRow_") + QString::fromLatin1(name)));
    }
    QTRY_COMPARE(m_app->pos().state().items.size(), 2);
    const PosItem &sugar = m_app->pos().state().items.at(0);
    QCOMPARE(sugar.name(), QStringLiteral("Sugar"));
    QCOMPARE(sugar.unit(), QStringLiteral("kg"));
    QCOMPARE(sugar.imagePath(), std::optional<QString>(reference));
    QCOMPARE(m_app->pos().state().items.at(1).unit(), QStringLiteral("pcs"));
    QCOMPARE(m_app->pos().state().items.at(1).salePricePaisas(), 25100);
    m_ui.shot(QStringLiteral("08-catalog"));
    m_ui.click(QStringLiteral("backButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("salesHubPage")));
}

void UiShopDayTest::saleIsPrintedAndCounted()
{
    // The shop's printer, printing each sale as it is finished.
    BusinessProfile profile = m_app->businessProfile().state();
    profile.printerMac = m_printer->address();
    profile.autoPrint = true;
    await(m_app->businessProfile().save(profile));

    m_ui.click(QStringLiteral("openCounterButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("finishButton")));
    m_ui.click(QStringLiteral("itemTile_Sugar"));
    m_ui.click(QStringLiteral("itemTile_Tapal"));
    m_ui.click(QStringLiteral("plus_1"));
    QTRY_COMPARE(m_ui.text(QStringLiteral("lineCountText")), QStringLiteral("2 lines"));
    m_ui.click(QStringLiteral("qty_0"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("quantityField")) &&
                m_ui.item(QStringLiteral("quantityField"))->hasActiveFocus());
    m_ui.keys(QStringLiteral("2.5"));
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(!m_ui.item(QStringLiteral("quantitySheet")));
    QTRY_COMPARE(m_ui.text(QStringLiteral("billAmountText")), QStringLiteral("Rs 1,102"));
    m_ui.click(QStringLiteral("discountField"));
    m_ui.keys(QStringLiteral("10"));
    m_ui.click(QStringLiteral("paidField"));
    m_ui.keys(QStringLiteral("1000"));
    QTRY_COMPARE(m_ui.text(QStringLiteral("discountAmountText")), QStringLiteral("-Rs 110.20"));
    QTRY_COMPARE(m_ui.text(QStringLiteral("returnText")), QStringLiteral("Rs 8.20"));
    QCOMPARE(m_ui.text(QStringLiteral("finishButton")), QStringLiteral("Finish - Rs 991.80"));
    m_ui.shot(QStringLiteral("09-counter-bill"));
    m_printer->received.clear();
    m_ui.click(QStringLiteral("finishButton"));

    // Kept, printed byte for byte as the stored receipt reads, and counted in the hub.
    QTRY_COMPARE(m_app->ledger().state().cash.size(), qsizetype(2));
    const CashEntry &sale = m_app->ledger().state().cash.at(0);
    QVERIFY(sale.isIn);
    QCOMPARE(sale.amountPaisas, 99180);
    std::optional<SaleReceipt> stored;
    QTRY_VERIFY((stored = await(m_app->receipts().getReceipt(sale.id, m_app->businessProfile().state()))).has_value());
    QCOMPARE(stored->netPaisas, 99180);
    QCOMPARE(stored->paidPaisas, 100000);
    const QByteArray expected = buildEscPosBytes(*stored, std::nullopt);
    QTRY_COMPARE(m_printer->received.size(), expected.size());
    QCOMPARE(m_printer->received, expected);
    QTRY_COMPARE(m_ui.text(QStringLiteral("toastText")), QStringLiteral("Receipt print ho gayi · Rs 991.80"));
    // The counter stays for the next customer; back to the hub.
    m_ui.click(QStringLiteral("backButton"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("salesHubPage")));
    QTRY_VERIFY(m_ui.item(QStringLiteral("saleRow_0")));
    QVERIFY(!m_ui.item(QStringLiteral("saleRow_1")));
    QCOMPARE(m_ui.cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 991.80"));
    QCOMPARE(m_ui.cardValue(QStringLiteral("ordersCard")), QStringLiteral("1"));
    m_ui.shot(QStringLiteral("10-sales-hub"));
}

void UiShopDayTest::secondBusinessHasItsOwnBooks()
{
    openTab(QStringLiteral("account"));
    m_ui.click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("karobarSwitcherSheet")));
    m_ui.type(QStringLiteral("newKarobarField"), QStringLiteral("Second Shop"));
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(!m_ui.item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_app->registry().state().profiles.size(), 2);
    QTRY_VERIFY(m_app->auth().session()->tenantId != m_firstTenant);
    await(m_app->booksFollowed());
    QTRY_COMPARE(m_ui.text(QStringLiteral("accountBusiness")), QStringLiteral("Second Shop"));

    // Empty books on every tab.
    openTab(QStringLiteral("khata"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partiesEmpty")));
    QCOMPARE(m_ui.text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 0"));
    m_ui.shot(QStringLiteral("11-second-business-khata"));
    openTab(QStringLiteral("sales"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("noSalesCard")));
    QVERIFY(m_app->pos().state().items.isEmpty());
    QVERIFY(m_app->ledger().state().cash.isEmpty());
    m_ui.shot(QStringLiteral("12-second-business-sales"));

    switchBusiness(kShop);
    QCOMPARE(m_app->auth().session()->tenantId, m_firstTenant);
    openTab(QStringLiteral("khata"));
    m_ui.click(QStringLiteral("customersTab"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyRow_Asad")));
    QTRY_COMPARE(m_ui.text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(m_app->pos().state().items.size(), 2);
    m_ui.shot(QStringLiteral("13-back-to-first"));
}

void UiShopDayTest::signOutAndBackIn()
{
    openTab(QStringLiteral("account"));
    m_ui.click(QStringLiteral("signOutButton"));
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    m_ui.shot(QStringLiteral("14-signed-out"));
    signIn();
    // Set up once on this machine: no sheet this time, and the same books.
    QTest::qWait(300);
    QVERIFY(!m_ui.item(QStringLiteral("firstLaunchSheet")));
    await(m_app->booksFollowed());
    QCOMPARE(m_app->auth().session()->tenantId, m_firstTenant);
    openTab(QStringLiteral("khata"));
    m_ui.click(QStringLiteral("customersTab"));
    QTRY_VERIFY(m_ui.item(QStringLiteral("partyRow_Asad")));
    QTRY_COMPARE(m_ui.text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(m_ui.text(QStringLiteral("payableAmount")), QStringLiteral("Rs 2,000"));
    m_ui.shot(QStringLiteral("15-signed-in-again"));
}

void UiShopDayTest::secondDeviceShowsTheSameBooks()
{
    syncUntilSent(*m_app);

    AppContainer::Overrides overrides;
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    m_other = std::make_unique<AppContainer>(AppContainer::Settings{m_otherDir.path(), m_server->baseUrl()}, overrides);
    AppContainer &other = *m_other;
    await(other.auth().whenRestored());
    const std::optional<QString> code = await(other.auth().requestOtp(kPhone));
    QVERIFY(code.has_value());
    await(other.auth().verifyOtp(*code, kPhone));
    QTRY_COMPARE_WITH_TIMEOUT(other.shellPage(), QStringLiteral("home"), 10000);
    QCOMPARE(other.auth().session()->tenantId, m_firstTenant);
    await(other.booksFollowed());
    QTRY_VERIFY_WITH_TIMEOUT(!other.syncWorker().inFlight(), 10000);
    await(other.syncWorker().tick());
    QCOMPARE(other.syncWorker().failureCount(), 0);

    const LedgerController &books = m_app->ledger();
    QCOMPARE(BookFigures::figures(other.ledger()), BookFigures::figures(books));
    QCOMPARE(BookFigures::figures(books),
             QStringList({"Zubair: -200000", "Asad: 100000", "receivable 100000", "payable 200000", "cash 149180"}));
    QCOMPARE(BookFigures::cashBook(other.ledger().state()), BookFigures::cashBook(books.state()));
    QCOMPARE(BookFigures::catalog(other.pos().state()), BookFigures::catalog(m_app->pos().state()));
    QCOMPARE(BookFigures::catalog(other.pos().state()), QStringList({"Grocery", "Sugar 24000 kg", "Tapal 25100 pcs"}));
    QVERIFY(other.ledger().state() == books.state());
    QVERIFY(other.pos().state().items == m_app->pos().state().items);
}

QTEST_MAIN(UiShopDayTest)
#include "test_ui_shop_day.moc"
