/*
 * Drives the whole application through its window and checks each result twice: in the texts on
 * screen and in the controllers' state. Sign-in comes first and records the tenant that later
 * steps compare against. The ledger, catalog and sale steps then build up one set of books, and
 * the business-switch and sign-out steps prove that these books are kept apart and come back. The
 * last step pushes them to the server and reads them into a second container with its own folder.
 * Because figures carry over, a changed amount early on alters expectations further down.
 */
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

#include "book_figures.h"
#include "shop_steps.h"
#include "test_support.h"

// Statically linked QML plugins are dropped by the linker unless something refers to them; these
// imports keep both modules available to the engine.
Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {

// Both devices sign in with this number, which is how the second one arrives at the first one's
// business.
const QString kPhone = QStringLiteral("+923001234567");
// Used as the business name at sign-in, as the expected label text and as the suffix of the
// switcher row's object name, so all three must stay equal.
const QString kShop = QStringLiteral("Rukka Kiryana");

} // namespace

// One shop's day through the real window, against the development server on loopback and a network
// printer on a loopback listener, in a fresh data folder: the steps run in order on one window and
// each leaves the books the next one starts from. Screenshots ("day-…") go to "screenshots".
class UiShopDayTest : public QObject, public ShopSteps {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared, with the first and last wrapped
    // around the rest. Moving a line changes which books a step finds, and a step run alone lacks
    // the data that earlier ones leave.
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
    void openTab(const QString &tab);
    void switchBusiness(const QString &name);
    void syncUntilSent(AppContainer &app);

    // Declared before m_other, so it is destroyed after it: members go in reverse order, and the
    // folder is still there while the second container is being torn down.
    QTemporaryDir m_otherDir;
    QTemporaryDir m_pictureDir;
    std::unique_ptr<PrinterOnLoopback> m_printer;
    std::unique_ptr<AppContainer> m_other;
    // Set once in the first step; later steps compare the session's tenant with it to tell the
    // first business from the second.
    QString m_firstTenant;
};

void UiShopDayTest::initTestCase()
{
    // Qt Quick Controls takes its style when the controls are first loaded, so this has to come
    // before the window is opened.
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    startServer();
    catchLinks();
    // No Bluetooth here: the loopback printer is offered as a configured network printer.
    m_printer = std::make_unique<PrinterOnLoopback>();
    // Placed in the environment before the app opens, so the printer's address is already there
    // when the app starts.
    qputenv(NetworkThermalPrinter::kSettingName, m_printer->address().toUtf8());
    openApp();
    // Shared files go under the app's temporary folder, so nothing is left in the user's own
    // folders. The call needs m_app, hence its place after openApp().
    m_app->shareService().setFolder(QDir(m_appDir->path()).filePath(QStringLiteral("shared")));
    shotPrefix = QStringLiteral("day-");
    resize(800, 600);
}

void UiShopDayTest::cleanupTestCase()
{
    releaseLinks();
    closeApp();
    // Null when no second container was created, for instance because its step stopped early. Its
    // shutdown is awaited before the object is destroyed, so no work is pending on it by then.
    if (m_other)
        await(m_other->shutDown());
    m_other.reset();
}

void UiShopDayTest::signIn()
{
    // Qualified because the method without parameters hides the inherited one of the same name.
    WindowFixture::signIn(kPhone, kShop);
}

void UiShopDayTest::openTab(const QString &tab)
{
    // Tab and page share one stem: "sales" clicks "tab_sales" and then waits for "salesHome".
    click(QStringLiteral("tab_") + tab);
    QTRY_VERIFY(item(tab + QStringLiteral("Home")));
}

void UiShopDayTest::switchBusiness(const QString &name)
{
    openTab(QStringLiteral("account"));
    click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    click(QStringLiteral("karobarRow_") + name);
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(text(QStringLiteral("accountBusiness")), name);
    // The new name on the account page does not prove that the books have followed, so callers may
    // read ledger and catalog state only after this wait.
    await(m_app->booksFollowed());
}

// Lets every change reach the outbox, then syncs until nothing is left to send.
void UiShopDayTest::syncUntilSent(AppContainer &app)
{
    // Order matters: both controllers hand over their changes first, then the outbox finishes its
    // writes. Reading the pending list earlier could find it empty while changes are still on
    // their way.
    await(app.ledger().flush());
    await(app.pos().flush());
    QTRY_COMPARE(app.outbox().inFlight(), 0);
    // Runs up to five passes, ending early once nothing is pending. The bound turns an outbox that
    // never drains into a failed check below instead of an endless loop.
    for (int pass = 0; pass < 5 && !await(app.database().pendingOutbox()).isEmpty(); ++pass) {
        // A run already under way has to end first, so that the tick below starts a pass of its
        // own.
        QTRY_VERIFY_WITH_TIMEOUT(!app.syncWorker().inFlight(), 10000);
        await(app.syncWorker().tick());
    }
    QVERIFY(await(app.database().pendingOutbox()).isEmpty());
    QCOMPARE(app.syncWorker().failureCount(), 0);
}

void UiShopDayTest::signInAndFirstLaunch()
{
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    shot(QStringLiteral("01-login"));
    signIn();
    // Taken here, while only one business exists.
    m_firstTenant = m_app->auth().session()->tenantId;
    QCOMPARE(m_app->auth().session()->businessName, kShop);
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")));
    shot(QStringLiteral("02-first-launch"));
    click(QStringLiteral("continueButton"));
    QTRY_VERIFY(!item(QStringLiteral("firstLaunchSheet")));
    QTRY_VERIFY(item(QStringLiteral("partiesEmpty")));
    QTRY_VERIFY(m_app->registry().state().loaded);
    await(m_app->booksFollowed());
    QCOMPARE(text(QStringLiteral("businessName")), kShop);
}

void UiShopDayTest::customerAndSupplierKhata()
{
    // The last argument picks the side: false puts the party under customers, true under
    // suppliers. Zubair is given no phone number.
    addParty(QStringLiteral("Asad"), QStringLiteral("03001234567"), false);
    addParty(QStringLiteral("Zubair"), QString(), true);
    shot(QStringLiteral("03-parties"));

    // The customer: credit given, then part of it paid back in cash.
    click(QStringLiteral("customersTab"));
    click(QStringLiteral("partyRow_Asad"));
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("1500"));
    addEntry(QStringLiteral("maineyLiyaButton"), QStringLiteral("500"), QStringLiteral("cash"));
    // 1,500 given less 500 received leaves 1,000 for the shop to collect.
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(text(QStringLiteral("netLabel")), QStringLiteral("Mainey lene hain"));
    QTRY_VERIFY(item(QStringLiteral("entryRow1")));
    shot(QStringLiteral("04-customer-khata"));
    back();

    // The supplier's bill is what the shop owes.
    click(QStringLiteral("suppliersTab"));
    click(QStringLiteral("partyRow_Zubair"));
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    // The same button as for the customer, but on a supplier the amount counts against the shop,
    // so 2,000 shows as -2,000.
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("2000"), QStringLiteral("Cement"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -2,000"));
    back();
    // The two totals are kept side by side and not netted: 1,000 to receive and 2,000 to pay,
    // rather than one figure of -1,000.
    QTRY_COMPARE(text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(text(QStringLiteral("payableAmount")), QStringLiteral("Rs 2,000"));

    // The payment brought its own cash row, tied to the ledger entry.
    const LedgerState &books = m_app->ledger().state();
    // Three entries have been made but only the payment moved cash; the credit given and the
    // supplier's bill add no cash row.
    QCOMPARE(books.cash.size(), 1);
    const auto payment = std::find_if(books.entries.cbegin(), books.entries.cend(),
                                      [](const LedgerEntry &e) { return e.type == TxType::paymentReceived; });
    QVERIFY(payment != books.entries.cend());
    QCOMPARE(books.cash.at(0).linkedTxId, std::optional<QString>(payment->id));
    click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("cashBookPage")));
    QTRY_VERIFY(item(QStringLiteral("cashRow0")));
    QVERIFY(!item(QStringLiteral("cashRow1")));
    QQuickItem *row = item(QStringLiteral("cashRow0"));
    QCOMPARE(row->property("category").toString(), LedgerController::wasooliCategory());
    QVERIFY(row->property("isIn").toBool());
    QCOMPARE(row->property("amountText").toString(), QStringLiteral("Rs +500"));
    QCOMPARE(text(QStringLiteral("cashInHandAmount")), QStringLiteral("Rs 500"));
    shot(QStringLiteral("05-cash-book"));
    back();
    QTRY_VERIFY(!item(QStringLiteral("cashBookPage")));
}

void UiShopDayTest::ledgerIsShared()
{
    click(QStringLiteral("customersTab"));
    click(QStringLiteral("partyRow_Asad"));
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    // Emptied first, so that the single link expected below can only come from this click.
    clearCaughtLinks();
    click(QStringLiteral("shareLedgerButton"));
    QTRY_COMPARE(caughtLinks().size(), 1);
    const QUrl link = caughtLinks().first();
    // The link needs the number in international form without a plus sign, so the stored
    // 03001234567 becomes 923001234567: the leading 0 gives way to 92.
    QCOMPARE(link.host(), QStringLiteral("wa.me"));
    QCOMPARE(link.path(), QStringLiteral("/923001234567")); // the party's own chat
    // Full decoding turns the escaped line breaks and spaces back into characters, so the text can
    // be compared as the recipient would read it.
    const QString shared = QUrlQuery(link).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    QVERIFY2(shared.startsWith(QStringLiteral("Asad ka Khata\nBalance: Mainey lene hain Rs 1,000\n"
                                              "Phone: 03001234567\n\nEntries:\n- ")),
             qPrintable(shared));
    // Both entries, newest first.
    QCOMPARE(shared.count(QStringLiteral("\n- ")), 2);
    shot(QStringLiteral("06-ledger-shared"));
    back();
    QTRY_VERIFY(!item(QStringLiteral("partyDetailPage")));
}

void UiShopDayTest::catalogWithUnitsAndPicture()
{
    const QString picture = m_pictureDir.filePath(QStringLiteral("sugar.png"));
    QImage image(64, 64, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before being saved.
    image.fill(QColor(0xF59E0B));
    QVERIFY(image.save(picture));

    // From here on the window has the desktop size the counter and catalog are built around.
    resize(1280, 800);
    openTab(QStringLiteral("sales"));
    click(QStringLiteral("manageItemsRow"));
    QTRY_VERIFY(item(QStringLiteral("rokarHubPage")));
    click(QStringLiteral("addFirstCategory"));
    // Typing goes to whichever item has focus, so the field must be both present and focused
    // before the name is entered.
    QTRY_VERIFY(item(QStringLiteral("categoryNameField")) &&
                item(QStringLiteral("categoryNameField"))->hasActiveFocus());
    type(QStringLiteral("categoryNameField"), QStringLiteral("Grocery"));
    click(QStringLiteral("categorySave"));
    QTRY_COMPARE(m_app->pos().state().categories.size(), 1);
    // With cash in the books the hub also offers the cash book, first.
    QVERIFY(item(QStringLiteral("rokarChip_Cashbook")));
    click(QStringLiteral("rokarChip_Items"));
    QTRY_VERIFY(item(QStringLiteral("rokarChip_Items"))->property("checked").toBool());
    // Kept outside the loop because the stored item's picture is compared with it after both items
    // are saved.
    QString reference;
    // Sugar has a unit and gets a picture; Tapal has an empty unit and no picture, which exercises
    // the fallback to "pcs" checked below.
    for (const auto &[name, price, unit] : {std::tuple{"Sugar", "240", "kg"}, std::tuple{"Tapal", "251", ""}}) {
        fillItemSheet(QString::fromLatin1(name), QString::fromLatin1(price), QString::fromLatin1(unit),
                      QStringLiteral("Kg (kg)"));
        if (*unit) {
            // The system's file dialog cannot be driven here: the file it would return is given to the
            // sheet the way its picker hands it over.
            QObject *sheet = nullptr;
            // A popup is not an item, so it never appears in the chain of parentItem(). The walk
            // climbs from the field until it meets an item whose QObject parent is the popup,
            // tested by class name so that no private Qt header is needed.
            for (QQuickItem *up = item(QStringLiteral("itemNameField")); up && !sheet; up = up->parentItem())
                if (up->parent() && up->parent()->inherits("QQuickPopup"))
                    sheet = up->parent();
            QVERIFY(sheet);
            QCOMPARE(sheet->objectName(), QStringLiteral("itemSheet"));
            // Stored as the picture itself, so the second machine has it too.
            reference = PosImages::referenceForPickedFile(QUrl::fromLocalFile(picture));
            QVERIFY(reference.startsWith(QStringLiteral("data:image/")));
            // Returns false when the sheet declares no such property, so a renamed property fails
            // here. The button's changed label then shows that the sheet has reacted to the value.
            QVERIFY(sheet->setProperty("imagePath", reference));
            QTRY_COMPARE(text(QStringLiteral("pickPhotoButton")), QStringLiteral("Change photo"));
            shot(QStringLiteral("07-item-sheet"));
        }
        click(QStringLiteral("itemSave"));
        QTRY_VERIFY(item(QStringLiteral("itemRow_") + QString::fromLatin1(name)));
    }
    QTRY_COMPARE(m_app->pos().state().items.size(), 2);
    const PosItem &sugar = m_app->pos().state().items.at(0);
    QCOMPARE(sugar.name(), QStringLiteral("Sugar"));
    QCOMPARE(sugar.unit(), QStringLiteral("kg"));
    QCOMPARE(sugar.imagePath(), std::optional<QString>(reference));
    QCOMPARE(m_app->pos().state().items.at(1).unit(), QStringLiteral("pcs"));
    // Prices are kept in paisas, a hundred to the rupee: 251 becomes 25100.
    QCOMPARE(m_app->pos().state().items.at(1).salePricePaisas(), 25100);
    shot(QStringLiteral("08-catalog"));
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
}

void UiShopDayTest::saleIsPrintedAndCounted()
{
    // The shop's printer, printing each sale as it is finished.
    BusinessProfile profile = m_app->businessProfile().state();
    profile.printerMac = m_printer->address();
    profile.autoPrint = true;
    await(m_app->businessProfile().save(profile));

    click(QStringLiteral("openCounterButton"));
    QTRY_VERIFY(item(QStringLiteral("finishButton")));
    click(QStringLiteral("itemTile_Sugar"));
    click(QStringLiteral("itemTile_Tapal"));
    // Bill lines are numbered from 0 in the order they were added: this raises Tapal to 2, and
    // qty_0 below opens the quantity of Sugar.
    click(QStringLiteral("plus_1"));
    QTRY_COMPARE(text(QStringLiteral("lineCountText")), QStringLiteral("2 lines"));
    click(QStringLiteral("qty_0"));
    QTRY_VERIFY(item(QStringLiteral("quantityField")) && item(QStringLiteral("quantityField"))->hasActiveFocus());
    keys(QStringLiteral("2.5"));
    key(Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("quantitySheet")));
    // Sugar 2.5 × 240 = 600 and Tapal 2 × 251 = 502, together 1,102.
    QTRY_COMPARE(text(QStringLiteral("billAmountText")), QStringLiteral("Rs 1,102"));
    click(QStringLiteral("discountField"));
    keys(QStringLiteral("10"));
    click(QStringLiteral("paidField"));
    keys(QStringLiteral("1000"));
    // The 10 is a percentage: 10% of 1,102 is 110.20, leaving 991.80 to pay, and 1,000 handed over
    // gives 8.20 back.
    QTRY_COMPARE(text(QStringLiteral("discountAmountText")), QStringLiteral("-Rs 110.20"));
    QTRY_COMPARE(text(QStringLiteral("returnText")), QStringLiteral("Rs 8.20"));
    QCOMPARE(text(QStringLiteral("finishButton")), QStringLiteral("Finish - Rs 991.80"));
    shot(QStringLiteral("09-counter-bill"));
    // Only bytes that arrive after this point are compared with the receipt, so it must come
    // before the click that prints.
    m_printer->received.clear();
    click(QStringLiteral("finishButton"));

    // Kept, printed byte for byte as the stored receipt reads, and counted in the hub.
    QTRY_COMPARE(m_app->ledger().state().cash.size(), qsizetype(2));
    const CashEntry &sale = m_app->ledger().state().cash.at(0);
    // The newest cash row comes first, so the sale is at index 0 ahead of the earlier payment of
    // Rs 500.
    QVERIFY(sale.isIn);
    QCOMPARE(sale.amountPaisas, 99180);
    std::optional<SaleReceipt> stored;
    // The receipt is looked up by the cash entry's id. The lookup is repeated until it succeeds,
    // since the cash row can be visible before the receipt has been stored.
    QTRY_VERIFY((stored = await(m_app->receipts().getReceipt(sale.id, m_app->businessProfile().state()))).has_value());
    QCOMPARE(stored->netPaisas, 99180);
    QCOMPARE(stored->paidPaisas, 100000);
    const QByteArray expected = buildEscPosBytes(*stored, std::nullopt);
    // Bytes arrive over a socket, possibly in pieces, so the full length is awaited before the
    // contents are compared.
    QTRY_COMPARE(m_printer->received.size(), expected.size());
    QCOMPARE(m_printer->received, expected);
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Receipt print ho gayi · Rs 991.80"));
    // The counter stays for the next customer; back to the hub.
    click(QStringLiteral("backButton"));
    QTRY_VERIFY(item(QStringLiteral("salesHubPage")));
    QTRY_VERIFY(item(QStringLiteral("saleRow_0")));
    QVERIFY(!item(QStringLiteral("saleRow_1")));
    // The hub counts sales and not all cash received: the customer's Rs 500 is in the cash book
    // but in neither of these cards.
    QCOMPARE(cardValue(QStringLiteral("totalCard")), QStringLiteral("Rs 991.80"));
    QCOMPARE(cardValue(QStringLiteral("ordersCard")), QStringLiteral("1"));
    shot(QStringLiteral("10-sales-hub"));
}

void UiShopDayTest::secondBusinessHasItsOwnBooks()
{
    openTab(QStringLiteral("account"));
    click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    type(QStringLiteral("newKarobarField"), QStringLiteral("Second Shop"));
    // Return creates the business and also moves the session to it, which is why the tenant is
    // expected to differ without a further click.
    key(Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_app->registry().state().profiles.size(), 2);
    QTRY_VERIFY(m_app->auth().session()->tenantId != m_firstTenant);
    await(m_app->booksFollowed());
    QTRY_COMPARE(text(QStringLiteral("accountBusiness")), QStringLiteral("Second Shop"));

    // Empty books on every tab.
    openTab(QStringLiteral("khata"));
    QTRY_VERIFY(item(QStringLiteral("partiesEmpty")));
    QCOMPARE(text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 0"));
    shot(QStringLiteral("11-second-business-khata"));
    openTab(QStringLiteral("sales"));
    QTRY_VERIFY(item(QStringLiteral("noSalesCard")));
    // The state is checked as well as the page, so records of the first business cannot linger
    // unseen behind an empty view.
    QVERIFY(m_app->pos().state().items.isEmpty());
    QVERIFY(m_app->ledger().state().cash.isEmpty());
    shot(QStringLiteral("12-second-business-sales"));

    switchBusiness(kShop);
    QCOMPARE(m_app->auth().session()->tenantId, m_firstTenant);
    openTab(QStringLiteral("khata"));
    click(QStringLiteral("customersTab"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Asad")));
    QTRY_COMPARE(text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(m_app->pos().state().items.size(), 2);
    shot(QStringLiteral("13-back-to-first"));
}

void UiShopDayTest::signOutAndBackIn()
{
    openTab(QStringLiteral("account"));
    click(QStringLiteral("signOutButton"));
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    shot(QStringLiteral("14-signed-out"));
    // Attached before signing in, so that a request for the setup sheet made at any moment of the
    // sign-in is counted.
    QSignalSpy setupAsked(m_app.get(), &AppContainer::firstLaunchSetupNeeded);
    signIn();
    // Set up once on this machine: once the home has read so, the frames after show no sheet.
    preferenceReadsLanded();
    // Absence cannot be waited for: the sheet could still appear a moment later, so two frames are
    // let through before checking that it has not.
    QVERIFY(frames(2));
    QCOMPARE(setupAsked.size(), 0);
    QVERIFY(!item(QStringLiteral("firstLaunchSheet")));
    await(m_app->booksFollowed());
    QCOMPARE(m_app->auth().session()->tenantId, m_firstTenant);
    openTab(QStringLiteral("khata"));
    click(QStringLiteral("customersTab"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Asad")));
    QTRY_COMPARE(text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(text(QStringLiteral("payableAmount")), QStringLiteral("Rs 2,000"));
    shot(QStringLiteral("15-signed-in-again"));
}

void UiShopDayTest::secondDeviceShowsTheSameBooks()
{
    // The second device can read only what has reached the server, so the first one's outbox has
    // to be empty before the other signs in.
    syncUntilSent(*m_app);

    AppContainer::Overrides overrides;
    // Gives the second container a secret store of its own, so it does not share the first one's
    // sign-in and has to go through the code.
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    // A folder of its own and the same server address: whatever the two containers have in common
    // must have travelled through the server.
    m_other = std::make_unique<AppContainer>(AppContainer::Settings{m_otherDir.path(), m_server->baseUrl()}, overrides);
    AppContainer &other = *m_other;
    await(other.auth().whenRestored());
    const std::optional<QString> code = await(other.auth().requestOtp(kPhone));
    QVERIFY(code.has_value());
    await(other.auth().verifyOtp(*code, kPhone));
    // No shop name is entered here; the phone number alone has to lead to the existing tenant, as
    // the next check confirms.
    QTRY_COMPARE_WITH_TIMEOUT(other.shellPage(), QStringLiteral("home"), 10000);
    QCOMPARE(other.auth().session()->tenantId, m_firstTenant);
    await(other.booksFollowed());
    // A sync may already be running after sign-in. It is allowed to finish, and one more pass is
    // then awaited before the books are compared.
    QTRY_VERIFY_WITH_TIMEOUT(!other.syncWorker().inFlight(), 10000);
    await(other.syncWorker().tick());
    QCOMPARE(other.syncWorker().failureCount(), 0);

    const LedgerController &books = m_app->ledger();
    QCOMPARE(BookFigures::figures(other.ledger()), BookFigures::figures(books));
    // Written-out values guard against both devices agreeing on wrong books. Amounts are in
    // paisas: cash is the payment of 50000 plus the sale of 99180, which makes 149180.
    QCOMPARE(BookFigures::figures(books),
             QStringList({"Zubair: -200000", "Asad: 100000", "receivable 100000", "payable 200000", "cash 149180"}));
    QCOMPARE(BookFigures::cashBook(other.ledger().state()), BookFigures::cashBook(books.state()));
    QCOMPARE(BookFigures::catalog(other.pos().state()), BookFigures::catalog(m_app->pos().state()));
    QCOMPARE(BookFigures::catalog(other.pos().state()), QStringList({"Grocery", "Sugar 24000 kg", "Tapal 25100 pcs"}));
    // The figures above make a difference readable in the test log; these comparisons then take in
    // the ledger state and the items as whole values.
    QVERIFY(other.ledger().state() == books.state());
    QVERIFY(other.pos().state().items == m_app->pos().state().items);
}

// Supplies main() with the application object that the window needs. The class uses Q_OBJECT
// inside a .cpp file, so the moc file has to be included after it.
QTEST_MAIN(UiShopDayTest)
#include "test_ui_shop_day.moc"
