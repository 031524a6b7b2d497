#include "app_container.h"
#include "app_database.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "desktop_share_service.h"
#include "dev_server.h"
#include "export_actions.h"
#include "export_books.h"
#include "json.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "party_detail_model.h"
#include "party_sheet_model.h"
#include "pos_controller.h"
#include "pos_images.h"
#include "pos_views.h"
#include "preference_store.h"
#include "sync_worker.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

#include "accessibility_walk.h"
#include "quick_items.h"
#include "shop_steps.h"
#include "test_support.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

// The khata pages in the real window, signed in against the in-process development server: parties,
// entries given and taken, editing and deleting, the receipt picture, the cash book, search and the
// calculator. Screenshots go to "screenshots" in the test's build folder.
class UiKhataTest : public QObject, public ShopSteps {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void addsPartiesAndKeepsTheirKhata();
    void urduNameIsTypedIntoTheSheet();
    void editsAndDeletesEntries();
    void receiptIsSharedAsPicture();
    void ledgerTextIsCopiedWhenNoLinkOpens();
    void cashBookShowsLinkedAndTypedCash();
    void searchFindsByNamePhoneAndCity_data();
    void searchFindsByNamePhoneAndCity();
    void calculatorByPadAndKeyboard_data();
    void calculatorByPadAndKeyboard();
    void keyboardOnlyCreditEntry();
    void enterAndSpacePressTheFocusedButton_data();
    void enterAndSpacePressTheFocusedButton();
    void deletesAreUndoneAndSentAgain();
    void leavingTheTimeStepKeepsTheDay();
    void fieldsRefuseWhatTheyCannotUse();
    void everyControlHasAName();
    void wideWindowShowsListAndLedgerTogether();
    void searchStaysWithItsBusiness();
    void screenshotsOfEachScreen();
    void exportsThroughTheirDialogs();
    void exportsRefuseBooksThatCouldNotBeRead();

private:
    void pad(const QString &keys);
    void openParty(const QString &name);
    QString exportsFolder() const { return QDir(m_appDir->path()).filePath(QStringLiteral("exports")); }

    std::unique_ptr<QTemporaryDir> m_shareDir;
    int m_phone = 0;
};

void UiKhataTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    startServer();
    shotPrefix = QStringLiteral("khata-");
}

void UiKhataTest::cleanupTestCase()
{
    releaseLinks();
}

void UiKhataTest::init()
{
    catchLinks();
    clearCaughtLinks();
    m_appDir = std::make_unique<QTemporaryDir>();
    m_shareDir = std::make_unique<QTemporaryDir>();
    // Exports are offered in the folder of the last one, remembered beside the books.
    QDir().mkpath(exportsFolder());
    QSettings(QDir(m_appDir->path()).filePath(QStringLiteral("exports.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("exports/folder"), exportsFolder());
    openApp({}, QString(), m_shareDir->path());
    resize(1280, 800);
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    // Signed in without typing, and past the first-launch sheet: every test starts on the tab.
    skipFirstLaunch();
    signIn(QStringLiteral("+9230055%1").arg(++m_phone, 5, 10, QLatin1Char('0')), QStringLiteral("Bilal Traders"),
           SignIn::ByApi);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("partySearchField")), 10000);
}

void UiKhataTest::cleanup()
{
    closeApp();
    m_shareDir.reset();
}

// Presses the calculator's keys on screen, one character a key ("b" backspace, "C" clear).
void UiKhataTest::pad(const QString &keys)
{
    static const QHash<QChar, QString> names = {
        {QLatin1Char('+'), QStringLiteral("plus")},   {QLatin1Char('-'), QStringLiteral("minus")},
        {QLatin1Char('*'), QStringLiteral("times")},  {QLatin1Char('/'), QStringLiteral("divide")},
        {QLatin1Char('='), QStringLiteral("equals")}, {QLatin1Char('.'), QStringLiteral("dot")},
        {QLatin1Char('b'), QStringLiteral("back")}};
    for (const QChar c : keys) {
        const QString name = QStringLiteral("padKey_") + names.value(c, QString(c));
        QQuickItem *key = nullptr;
        QTRY_VERIFY2((key = item(name)) != nullptr && idle(key) && atRest(key), qPrintable(name));
        clickAt(key);
    }
}

void UiKhataTest::openParty(const QString &name)
{
    click(QStringLiteral("partyRow_") + name);
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
}

void UiKhataTest::addsPartiesAndKeepsTheirKhata()
{
    QCOMPARE(text(QStringLiteral("businessName")), QStringLiteral("Bilal Traders"));
    QVERIFY(item(QStringLiteral("partiesEmpty")));
    // A blank name is refused with its message and adds nothing.
    click(QStringLiteral("emptyAddButton"));
    QTRY_VERIFY(item(QStringLiteral("partySheet")));
    click(QStringLiteral("savePartyButton"));
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Name likhein"));
    QVERIFY(item(QStringLiteral("partySheet")));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("partySheet")));
    QCOMPARE(m_app->ledger().state().parties.size(), 0);

    addParty(QStringLiteral("Asad"), QStringLiteral("03001234567"), false);
    addParty(QStringLiteral("Zubair"), QString(), true);
    // Each tab lists its own kind.
    QVERIFY(!item(QStringLiteral("partyRow_Asad")));
    click(QStringLiteral("customersTab"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Asad")));
    QVERIFY(!item(QStringLiteral("partyRow_Zubair")));

    // Credit given, then part of it taken back: the pad and the keyboard both type.
    openParty(QStringLiteral("Asad"));
    click(QStringLiteral("maineyDiyaButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QCOMPARE(text(QStringLiteral("lockedTypeLabel")), QStringLiteral("Diya (Barhana)"));
    pad(QStringLiteral("1500"));
    QCOMPARE(text(QStringLiteral("amountText")), QStringLiteral("1500"));
    click(QStringLiteral("saveEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    addEntry(QStringLiteral("maineyLiyaButton"), QStringLiteral("500"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(text(QStringLiteral("netLabel")), QStringLiteral("Mainey lene hain"));
    QTRY_VERIFY(item(QStringLiteral("entryRow1")));
    // A zero amount is refused.
    click(QStringLiteral("maineyLiyaButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    click(QStringLiteral("saveEntryButton"));
    QTRY_COMPARE(text(QStringLiteral("toastText")), QStringLiteral("Amount enter karein"));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));

    // The ledger goes to WhatsApp as the model writes it.
    click(QStringLiteral("shareLedgerButton"));
    QTRY_COMPARE(caughtLinks().size(), 1);
    // Addressed to the customer's own chat, in the international form the link needs.
    QCOMPARE(caughtLinks().first().path(), QStringLiteral("/923001234567"));
    const QString shared = QUrlQuery(caughtLinks().first()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    QVERIFY2(
        shared.startsWith(QStringLiteral("Asad ka Khata\nBalance: Mainey lene hain Rs 1,000\nPhone: 03001234567\n\n"
                                         "Entries:\n- ")),
        qPrintable(shared));

    back();
    QTRY_VERIFY(item(QStringLiteral("partiesScreen")) && !item(QStringLiteral("partyDetailPage")));
    QTRY_COMPARE(text(QStringLiteral("receivableAmount")), QStringLiteral("Rs 1,000"));
    QCOMPARE(text(QStringLiteral("payableAmount")), QStringLiteral("Rs 0"));

    // The supplier: a bill is what the shop owes.
    click(QStringLiteral("suppliersTab"));
    openParty(QStringLiteral("Zubair"));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("200"), QStringLiteral("Cement"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -200"));
    QCOMPARE(text(QStringLiteral("netLabel")), QStringLiteral("Mainey Diya"));
    back();
    QTRY_COMPARE(text(QStringLiteral("payableAmount")), QStringLiteral("Rs 200"));
}

// A name in Urdu script typed key by key, as a shopkeeper with an Urdu keyboard does.
void UiKhataTest::urduNameIsTypedIntoTheSheet()
{
    const QString name = QStringLiteral("عبد الرحمٰن");
    addParty(name, QStringLiteral("03001234567"), false);
    QCOMPARE(m_app->ledger().state().parties.size(), 1);
    QCOMPARE(m_app->ledger().state().parties.first().name, name);
}

void UiKhataTest::editsAndDeletesEntries()
{
    addParty(QStringLiteral("Karim"), QString(), true);
    openParty(QStringLiteral("Karim"));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("300"));
    addEntry(QStringLiteral("maineyLiyaButton"), QStringLiteral("100"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -200"));

    // A supplier's entry opens in the edit sheet, pad closed, with its amount.
    click(QStringLiteral("entryRow0"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QCOMPARE(text(QStringLiteral("saveEntryButton")), QStringLiteral("Update entry"));
    QCOMPARE(text(QStringLiteral("amountText")), QStringLiteral("100"));
    QVERIFY(!item(QStringLiteral("amountPad")));
    click(QStringLiteral("entryAmountField"));
    QTRY_VERIFY(item(QStringLiteral("amountPad")));
    pad(QStringLiteral("bbb250"));
    click(QStringLiteral("saveEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -50"));

    // Deleting asks nothing; the notice after it offers to undo.
    click(QStringLiteral("entryRow0"));
    click(QStringLiteral("deleteEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -300"));
    QTRY_VERIFY(!item(QStringLiteral("entryRow1")));
    QTRY_COMPARE(toast(), QStringLiteral("Entry deleted"));
    click(QStringLiteral("toastUndoButton"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -50"));
    QTRY_VERIFY(!item(QStringLiteral("toastUndoButton")));
    click(QStringLiteral("entryRow0"));
    click(QStringLiteral("deleteEntryButton"));
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs -300"));

    // The party goes with its last entry, and its page closes by itself.
    click(QStringLiteral("entryRow0"));
    click(QStringLiteral("deleteEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("partyDetailPage")));
    QTRY_VERIFY(item(QStringLiteral("partiesScreen")));
    QVERIFY(!item(QStringLiteral("partyRow_Karim")));
    QTRY_VERIFY(item(QStringLiteral("partiesEmpty")));
    QTRY_COMPARE(toast(), QStringLiteral("Entry and its party deleted"));
}

void UiKhataTest::receiptIsSharedAsPicture()
{
    addParty(QStringLiteral("A. B & Co"), QString(), false);
    openParty(QStringLiteral("A. B & Co"));
    addEntry(QStringLiteral("maineyDiyaButton"), QStringLiteral("500"));
    // A customer's credit opens as a receipt.
    click(QStringLiteral("entryRow0"));
    QTRY_VERIFY(item(QStringLiteral("entryReceiptPage")));
    QCOMPARE(text(QStringLiteral("receiptTitle")), QStringLiteral("Udhaar diye"));
    QCOMPARE(text(QStringLiteral("receiptValue0")), QStringLiteral("Rs -500"));

    click(QStringLiteral("shareReceiptButton"));
    QTRY_VERIFY(!m_app->shareService().lastFile().isEmpty());
    QCOMPARE(QFileInfo(m_app->shareService().lastFile()).fileName(), QStringLiteral("receipt-A-B-Co.png"));
    QCOMPARE(QFileInfo(m_app->shareService().lastFile()).absolutePath(),
             QFileInfo(m_shareDir->path()).absoluteFilePath());
    QTRY_VERIFY(text(QStringLiteral("toastText")).startsWith(QStringLiteral("Saved receipt-A-B-Co.png in ")));
    const QImage picture(m_app->shareService().lastFile());
    QQuickItem *card = item(QStringLiteral("receiptCard"));
    QCOMPARE(picture.size(), QSize(int(std::ceil(card->width() * 3)) + 144, int(std::ceil(card->height() * 3)) + 144));
    QCOMPARE(picture.pixelColor(10, 10), QColor(Qt::white));
    // The shop's name heads the card, and so the picture: its line is drawn, not blank.
    QQuickItem *shopName = item(QStringLiteral("receiptShopName"));
    QVERIFY(shopName && card->isAncestorOf(shopName));
    QCOMPARE(shopName->property("text").toString(), QStringLiteral("Bilal Traders"));
    const QRectF line = shopName->mapRectToItem(card, shopName->boundingRect());
    const QRect drawn(72 + int(line.x() * 3), 72 + int(line.y() * 3), int(line.width() * 3), int(line.height() * 3));
    int inked = 0;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y)
        for (int x = drawn.left(); x <= drawn.right(); ++x)
            inked += picture.pixelColor(x, y).lightness() < 160;
    QVERIFY2(inked > 200, qPrintable(QString::number(inked)));
    QTRY_VERIFY(item(QStringLiteral("shareReceiptButton"))->isEnabled());

    // Editing from the receipt updates the card.
    click(QStringLiteral("editEntryButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    click(QStringLiteral("entryAmountField"));
    pad(QStringLiteral("C750"));
    click(QStringLiteral("saveEntryButton"));
    QTRY_COMPARE(text(QStringLiteral("receiptValue0")), QStringLiteral("Rs -750"));

    // Deleting the only entry from the receipt takes the customer and both pages with it.
    click(QStringLiteral("deleteReceiptEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("entryReceiptPage")));
    QTRY_VERIFY(!item(QStringLiteral("partyDetailPage")));
    QTRY_VERIFY(item(QStringLiteral("partiesEmpty")));
}

// With nothing to open the WhatsApp link, the ledger's text is offered for copying and goes to the
// clipboard.
void UiKhataTest::ledgerTextIsCopiedWhenNoLinkOpens()
{
    refuseLinks();
    auto &ledger = m_app->ledger();
    const Party asad = ledger.addParty(QStringLiteral("Asad"), PartyType::customer, QStringLiteral("03001234567"));
    ledger.addEntry(asad.id, TxType::creditGiven, 50000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QString());
    openParty(QStringLiteral("Asad"));
    QGuiApplication::clipboard()->clear();
    click(QStringLiteral("shareLedgerButton"));
    QTRY_VERIFY(item(QStringLiteral("copyLedgerDialog")));
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    click(QStringLiteral("copyLedgerButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Khata ka text copy ho gaya"));
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.startsWith(QStringLiteral("Asad ka Khata\nBalance: Mainey lene hain Rs 500\nPhone: 03001234567\n\n"
                                              "Entries:\n- ")),
             qPrintable(copied));
    QTRY_VERIFY(!item(QStringLiteral("copyLedgerDialog")));
}

void UiKhataTest::cashBookShowsLinkedAndTypedCash()
{
    click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("cashBookPage")));
    QVERIFY(item(QStringLiteral("cashEmpty")));
    QCOMPARE(text(QStringLiteral("cashInHandAmount")), QStringLiteral("Rs 0"));
    QCOMPARE(text(QStringLiteral("todayAmount")), QStringLiteral("Rs +0"));

    // Cash out with the category cleared is "Misc"; an empty amount saves nothing.
    click(QStringLiteral("cashOutButton"));
    QTRY_VERIFY(item(QStringLiteral("cashSheet")));
    QCOMPARE(text(QStringLiteral("cashSheetTitle")), QStringLiteral("Cash Out"));
    QTRY_VERIFY(item(QStringLiteral("cashAmountField"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    // Nothing saved: the frames drawn after the key still show the sheet open.
    QVERIFY(frames(2));
    QVERIFY(item(QStringLiteral("cashSheet")));
    QVERIFY(item(QStringLiteral("cashSheet"))->parent()->property("opened").toBool());
    QCOMPARE(m_app->ledger().state().cash.size(), 0);
    keys(QStringLiteral("200"));
    type(QStringLiteral("cashCategoryField"), QStringLiteral("   "));
    QTRY_VERIFY(!item(QStringLiteral("amountPad")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("cashSheet")));
    QTRY_VERIFY(item(QStringLiteral("cashRow0")));
    QCOMPARE(m_app->ledger().state().cash.size(), 1);
    QCOMPARE(m_app->ledger().state().cash.at(0).category, QStringLiteral("Misc"));
    QTRY_COMPARE(text(QStringLiteral("cashInHandAmount")), QStringLiteral("Rs -200"));
    QCOMPARE(text(QStringLiteral("todayAmount")), QStringLiteral("Rs -200"));

    // Switching the choice changes the title.
    click(QStringLiteral("cashOutButton"));
    QTRY_VERIFY(item(QStringLiteral("cashSheet")));
    click(QStringLiteral("cashInChoice"));
    QTRY_COMPARE(text(QStringLiteral("cashSheetTitle")), QStringLiteral("Cash In"));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("cashSheet")));
    back();
    QTRY_VERIFY(!item(QStringLiteral("cashBookPage")));

    // A payment received from a customer brings its own row.
    addParty(QStringLiteral("Nadia"), QString(), false);
    openParty(QStringLiteral("Nadia"));
    addEntry(QStringLiteral("maineyLiyaButton"), QStringLiteral("350"));
    back();
    click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("cashRow1")));
    QQuickItem *row = item(QStringLiteral("cashRow0"));
    QCOMPARE(row->property("category").toString(), QStringLiteral("Wasooli"));
    QVERIFY(row->property("isIn").toBool());
    QCOMPARE(row->property("amountText").toString(), QStringLiteral("Rs +350"));
    QTRY_COMPARE(text(QStringLiteral("cashInHandAmount")), QStringLiteral("Rs 150"));
}

void UiKhataTest::searchFindsByNamePhoneAndCity_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("part of a name, any case") << QStringLiteral("  sHAH ") << QStringList{QStringLiteral("Shahid")};
    QTest::newRow("phone digits") << QStringLiteral("4455") << QStringList{QStringLiteral("Imran")};
    QTest::newRow("part of a city") << QStringLiteral("lah") << QStringList{QStringLiteral("Imran")};
    QTest::newRow("nothing matches") << QStringLiteral("xyz") << QStringList{};
}

void UiKhataTest::searchFindsByNamePhoneAndCity()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    m_app->ledger().addParty(QStringLiteral("Shahid"), PartyType::customer);
    m_app->ledger().addParty(QStringLiteral("Imran"), PartyType::customer, QStringLiteral("03114455667"),
                             QStringLiteral("Lahore"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Imran")));
    type(QStringLiteral("partySearchField"), search);
    for (const QString &name : {QStringLiteral("Shahid"), QStringLiteral("Imran")})
        QTRY_COMPARE(item(QStringLiteral("partyRow_") + name) != nullptr, shown.contains(name));
    QCOMPARE(item(QStringLiteral("partiesEmpty")) != nullptr, shown.isEmpty());
    if (shown.isEmpty()) {
        QVERIFY(item(QStringLiteral("emptyAddButton")));
        // Parties there are: the search found none, which is not "no customers yet".
        QCOMPARE(text(QStringLiteral("emptyHeading")), QStringLiteral("Koi match nahi mila"));
    }
    // Escape clears the search.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Shahid")) && item(QStringLiteral("partyRow_Imran")));
}

void UiKhataTest::calculatorByPadAndKeyboard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<qint64>("paisas");
    QTest::newRow("left to right") << QStringLiteral("2+3*4=") << QStringLiteral("20") << qint64(2000);
    QTest::newRow("pending sum resolves")
        << QStringLiteral("1200+350") << QStringLiteral("1200 + 350") << qint64(155000);
    QTest::newRow("operator taken back") << QStringLiteral("1200+b") << QStringLiteral("1200") << qint64(120000);
    QTest::newRow("division keeps two decimals") << QStringLiteral("1/3=") << QStringLiteral("0.33") << qint64(33);
    QTest::newRow("second point ignored") << QStringLiteral("1.5.") << QStringLiteral("1.5") << qint64(150);
}

void UiKhataTest::calculatorByPadAndKeyboard()
{
    QFETCH(QString, keys);
    QFETCH(QString, display);
    QFETCH(qint64, paisas);
    click(QStringLiteral("openCashBookButton"));
    for (const bool onScreen : {true, false}) {
        click(QStringLiteral("cashInButton"));
        QTRY_VERIFY(item(QStringLiteral("cashAmountField")));
        QTRY_VERIFY(item(QStringLiteral("cashAmountField"))->hasActiveFocus());
        if (onScreen) {
            pad(keys);
        } else {
            for (const QChar c : keys) {
                if (c == QLatin1Char('b'))
                    QTest::keyClick(window, Qt::Key_Backspace);
                else
                    QTest::keyClick(window, c.toLatin1());
            }
        }
        QCOMPARE(text(QStringLiteral("amountText")), display);
        // Enter works out a pending sum first, and saves once nothing is pending. A second Enter goes only
        // to a sheet still open: once it has closed, Enter would press the button that opened it.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(frames(1));
        if (QQuickItem *sheet = item(QStringLiteral("cashSheet"));
            sheet && sheet->parent()->property("opened").toBool())
            QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!item(QStringLiteral("cashSheet")));
        QTRY_COMPARE(m_app->ledger().state().cash.size(), onScreen ? 1 : 2);
        QCOMPARE(m_app->ledger().state().cash.at(0).amountPaisas, paisas);
    }
}

void UiKhataTest::keyboardOnlyCreditEntry()
{
    m_app->ledger().addParty(QStringLiteral("Kashif"), PartyType::customer);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Kashif")));
    // The page opens with the search box ready; the list and its rows take Enter.
    QTRY_COMPARE(focused(), QStringLiteral("partySearchField"));
    keys(QStringLiteral("kash"));
    QTest::keyClick(window, Qt::Key_Down);
    QTRY_COMPARE(focused(), QStringLiteral("partyRow_Kashif")); // the list's current row
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    // On the ledger the keyboard starts on the first action.
    QTRY_COMPARE(focused(), QStringLiteral("maineyDiyaButton"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QCOMPARE(text(QStringLiteral("entrySheetTitle")), QStringLiteral("Udhaar diye"));
    QTRY_COMPARE(focused(), QStringLiteral("entryAmountField"));
    keys(QStringLiteral("1250"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    QTRY_COMPARE(m_app->ledger().state().entries.size(), 1);
    const LedgerEntry saved = m_app->ledger().state().entries.first();
    QCOMPARE(saved.type, TxType::creditGiven);
    QCOMPARE(saved.amountPaisas, 125000);
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs 1,250"));
}

void UiKhataTest::enterAndSpacePressTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    // A supplier's buttons, each saying what it records; Enter must never open the row under the list's
    // highlight instead.
    QTest::newRow("Enter on Mainey Liya") << int(Qt::Key_Return) << "maineyLiyaButton"
                                          << "Raqam di";
    QTest::newRow("Space on Mainey Liya") << int(Qt::Key_Space) << "maineyLiyaButton"
                                          << "Raqam di";
    QTest::newRow("Enter on Mainey Diya") << int(Qt::Key_Return) << "maineyDiyaButton"
                                          << "Samaan aaya";
    QTest::newRow("Space on Mainey Diya") << int(Qt::Key_Space) << "maineyDiyaButton"
                                          << "Samaan aaya";
}

void UiKhataTest::enterAndSpacePressTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(QString, title);
    auto &ledger = m_app->ledger();
    const Party rashid = ledger.addParty(QStringLiteral("Rashid"), PartyType::supplier);
    ledger.addEntry(rashid.id, TxType::supplierBill, 20000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QString());
    click(QStringLiteral("suppliersTab"));
    openParty(QStringLiteral("Rashid"));
    QCOMPARE(text(QStringLiteral("maineyLiyaButtonCaption")), QStringLiteral("Raqam di"));
    QCOMPARE(text(QStringLiteral("maineyDiyaButtonCaption")), QStringLiteral("Samaan aaya"));
    // The keyboard starts on the first action, with the list's first row current under it.
    QTRY_COMPARE(focused(), QStringLiteral("maineyDiyaButton"));
    QCOMPARE(item(QStringLiteral("entryList"))->property("currentIndex").toInt(), 0);
    tabTo(button);
    QTest::keyClick(window, Qt::Key(key));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QVERIFY(!item(QStringLiteral("entryReceiptPage")));
    QCOMPARE(text(QStringLiteral("entrySheetTitle")), title);

    // In the sheet, Enter on the focused "Delete entry" deletes rather than saving.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    click(QStringLiteral("entryRow0"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    tabTo(QStringLiteral("deleteEntryButton"));
    QTest::keyClick(window, Qt::Key(key));
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    QTRY_VERIFY(ledger.state().entries.isEmpty());
}

void UiKhataTest::deletesAreUndoneAndSentAgain()
{
    // No pushes, so that every row stays queued to be read back.
    m_app->syncWorker().dispose();
    QVERIFY(await(m_app->syncWorker().whenIdle(std::chrono::seconds(10))));
    auto &ledger = m_app->ledger();
    const Party nadia = ledger.addParty(QStringLiteral("Nadia"), PartyType::customer, QStringLiteral("03331234567"));
    ledger.addEntry(nadia.id, TxType::paymentReceived, 70000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QStringLiteral("half"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Nadia")));
    const QByteArray before = LedgerCodec::encodeDocument(ledger.state());
    const LedgerEntry payment = ledger.state().entries.first();
    const CashEntry linked = ledger.state().cash.first();
    QCOMPARE(linked.linkedTxId, payment.id);

    // The payment, its cash and (with its last entry) the customer go at one click on the receipt...
    openParty(QStringLiteral("Nadia"));
    click(QStringLiteral("entryRow0"));
    QTRY_VERIFY(item(QStringLiteral("entryReceiptPage")));
    click(QStringLiteral("deleteReceiptEntryButton"));
    QTRY_VERIFY(item(QStringLiteral("partiesEmpty")));
    QVERIFY(ledger.state().cash.isEmpty());
    QTRY_COMPARE(toast(), QStringLiteral("Entry and its party deleted"));
    // ... and come back whole with Ctrl+Z while the notice shows.
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Nadia")));
    QCOMPARE(LedgerCodec::encodeDocument(ledger.state()), before);
    QTRY_VERIFY(!item(QStringLiteral("toastUndoButton")));

    // The outbox holds the restore after the delete, under the same ids, so other devices get it back.
    QStringList rows;
    const auto readRows = [&] {
        rows.clear();
        for (const SyncOutboxData &r : await(m_app->database().pendingOutbox())) {
            const json::object payload = Json::parse(r.payloadJson.toStdString())->as_object();
            rows << r.entityType + ' ' + r.operation + ' ' +
                        QString::fromStdString(std::string(payload.at("id").as_string()));
        }
        return rows.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(readRows() >= 8, 10000);
    QCOMPARE(rows.mid(rows.size() - 5),
             (QStringList{"ledger_tx DELETE " + payment.id, "party SOFT_DELETE " + nadia.id, "party UPSERT " + nadia.id,
                          "ledger_tx UPSERT " + payment.id, "cash_entry UPSERT " + linked.id}));

    // A category and an item of the counter are put back the same way.
    auto &pos = m_app->pos();
    const PosCategory tea = pos.addCategory(QStringLiteral("Tea"));
    const PosItem tapal = pos.addItem(tea.id, QStringLiteral("Tapal"), std::nullopt, 12550, QStringLiteral("pkt"));
    const PosState shelf = pos.state();
    PosViews views(m_engine.get(), m_app.get());
    pos.deleteItem(tapal.id());
    QVERIFY(views.undoCatalogDelete(tapal.id()));
    pos.deleteCategory(tea.id);
    QVERIFY(pos.state().items.isEmpty());
    QVERIFY(views.undoCatalogDelete(tea.id));
    QCOMPARE(pos.state().categories, shelf.categories);
    QCOMPARE(pos.state().items, shelf.items);
}

void UiKhataTest::leavingTheTimeStepKeepsTheDay()
{
    const Party party = m_app->ledger().addParty(QStringLiteral("Umar"), PartyType::customer);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Umar")));
    openParty(QStringLiteral("Umar"));
    click(QStringLiteral("maineyDiyaButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    const QString before = text(QStringLiteral("entryDateField"));
    // Leaving the time step by Escape, or by a click beside the picker, keeps the day just chosen.
    for (const bool byClick : {false, true}) {
        click(QStringLiteral("entryDateField"));
        QTRY_VERIFY(item(QStringLiteral("pickerGrid")));
        QTRY_VERIFY(item(QStringLiteral("pickerGrid"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(item(QStringLiteral("hourTumbler")));
        if (byClick)
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("dateTimePicker")));
    }
    QVERIFY(item(QStringLiteral("entrySheet")));
    const QString after = text(QStringLiteral("entryDateField"));
    QVERIFY2(after != before, qPrintable(after));
    // The same time of day, two days earlier.
    QCOMPARE(after.section(QLatin1Char(','), 1), before.section(QLatin1Char(','), 1));
    Q_UNUSED(party);
}

void UiKhataTest::fieldsRefuseWhatTheyCannotUse()
{
    // Letters never reach the phone; a number too short is refused next to the field, which gets focus.
    click(QStringLiteral("addPartyButton"));
    QTRY_VERIFY(item(QStringLiteral("partySheet")));
    keys(QStringLiteral("Saleem"));
    type(QStringLiteral("partyPhoneField"), QStringLiteral("abc-12x"));
    QCOMPARE(text(QStringLiteral("partyPhoneField")), QStringLiteral("-12"));
    type(QStringLiteral("partyNameField"), QStringLiteral("Saleem"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("partyPhoneError")));
    QCOMPARE(text(QStringLiteral("partyPhoneError")), PartySheetModel::phoneProblem());
    QTRY_COMPARE(focused(), QStringLiteral("partyPhoneField"));
    QVERIFY(m_app->ledger().state().parties.isEmpty());
    type(QStringLiteral("partyPhoneField"), QStringLiteral("0300 1234567"));
    QVERIFY(!item(QStringLiteral("partyPhoneError")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("partySheet")));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Saleem")));

    // The calculator's overflow is an error said under the field, shown above the sheet, and the next
    // digit starts afresh.
    openParty(QStringLiteral("Saleem"));
    click(QStringLiteral("maineyDiyaButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QTRY_COMPARE(focused(), QStringLiteral("entryAmountField"));
    keys(QStringLiteral("999999999999*99999999="));
    QCOMPARE(text(QStringLiteral("amountText")), QStringLiteral("Error"));
    QTRY_VERIFY(item(QStringLiteral("amountError")));
    keys(QStringLiteral("7"));
    QCOMPARE(text(QStringLiteral("amountText")), QStringLiteral("7"));
    QVERIFY(!item(QStringLiteral("amountError")));
    // Enter with nothing to save: the message sits under the amount and over the sheet, focus stays.
    QTest::keyClick(window, Qt::Key_Backspace);
    click(QStringLiteral("entryNoteField"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE(text(QStringLiteral("amountError")), QStringLiteral("Amount enter karein"));
    QTRY_COMPARE(focused(), QStringLiteral("entryAmountField"));
    QTRY_COMPARE(toast(), QStringLiteral("Amount enter karein"));
    // Both sit in the window's overlay, and the notice is stacked over the sheet.
    QQuickItem *notice = item(QStringLiteral("toast"));
    QQuickItem *sheet = item(QStringLiteral("entrySheet"));
    QVERIFY(notice && sheet);
    QCOMPARE(notice->parentItem(), sheet->parentItem());
    QVERIFY(notice->z() > sheet->z());
}

void UiKhataTest::everyControlHasAName()
{
    auto &ledger = m_app->ledger();
    const Party asad = ledger.addParty(QStringLiteral("Asad"), PartyType::customer, QStringLiteral("03001234567"));
    ledger.addEntry(asad.id, TxType::creditGiven, 50000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QString());
    QTRY_VERIFY(item(QStringLiteral("partyRow_Asad")));
    QString iconFamily;
    for (QQuickItem *child : item(QStringLiteral("partySearchField"))->findChildren<QQuickItem *>()) {
        if (child->property("text").toString() == QLatin1String("search"))
            iconFamily = child->property("font").value<QFont>().family();
    }
    QVERIFY(!iconFamily.isEmpty());
    waitForStill();
    QStringList controls;
    QStringList problems =
        AccessibilityWalk::problems(window, iconFamily, item(QStringLiteral("partiesScreen")), &controls);
    // The walk reached the rows and the search box, named as a reader says them.
    QVERIFY2(controls.contains(QStringLiteral("Asad, Customer, Rs 500")), qPrintable(controls.join(" | ")));
    QVERIFY2(controls.contains(QStringLiteral("Search name or phone")), qPrintable(controls.join(" | ")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    openParty(QStringLiteral("Asad"));
    waitForStill();
    problems = AccessibilityWalk::problems(window, iconFamily, item(QStringLiteral("partyDetailPage")));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // A row reads as what it is.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(item(QStringLiteral("entryRow0")));
    QVERIFY(row);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Udhaar diye, Diye Rs -500"));
}

void UiKhataTest::wideWindowShowsListAndLedgerTogether()
{
    resize(1920, 1080);
    // No party yet: the pane asks for one.
    QTRY_VERIFY(item(QStringLiteral("noPartyChosen")));
    QVERIFY(!item(QStringLiteral("partyDetailPage")));
    auto &ledger = m_app->ledger();
    const Party wasim = ledger.addParty(QStringLiteral("Wasim"), PartyType::customer);
    const Party tariq = ledger.addParty(QStringLiteral("Tariq"), PartyType::customer);
    ledger.addEntry(tariq.id, TxType::creditGiven, 30000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QString());
    // Before any choice the pane shows the first party listed (the newest).
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    QTRY_COMPARE(item(QStringLiteral("partyDetailPage"))->property("partyId").toString(), tariq.id);
    QVERIFY(!item(QStringLiteral("noPartyChosen")));
    click(QStringLiteral("partyRow_Wasim"));
    QTRY_COMPARE(item(QStringLiteral("partyDetailPage"))->property("partyId").toString(), wasim.id);
    click(QStringLiteral("partyRow_Tariq"));
    QTRY_COMPARE(item(QStringLiteral("partyDetailPage"))->property("partyId").toString(), tariq.id);
    // Beside the list, not over it: the list stays, and the ledger takes the width the list leaves.
    QVERIFY(item(QStringLiteral("partyRow_Wasim")));
    QQuickItem *list = item(QStringLiteral("customerList"));
    QQuickItem *detail = item(QStringLiteral("partyDetailPage"));
    QVERIFY(detail->mapToScene(QPointF(0, 0)).x() > list->mapToScene(QPointF(list->width(), 0)).x());
    QVERIFY(list->width() + detail->width() > 1200);
    QTRY_COMPARE(text(QStringLiteral("netAmount")), QStringLiteral("Rs 300"));
    // Its last entry deleted, the party gives the pane back to the first party left.
    click(QStringLiteral("entryRow0"));
    QTRY_VERIFY(item(QStringLiteral("entryReceiptPage")));
    click(QStringLiteral("deleteReceiptEntryButton"));
    QTRY_VERIFY(!item(QStringLiteral("partyRow_Tariq")));
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    QTRY_COMPARE(item(QStringLiteral("partyDetailPage"))->property("partyId").toString(), wasim.id);
    QVERIFY(!item(QStringLiteral("noPartyChosen")));
    resize(1280, 800);
}

// A search typed for one business is cleared on a switch to another, whose own parties are listed.
void UiKhataTest::searchStaysWithItsBusiness()
{
    m_app->ledger().addParty(QStringLiteral("Shahid"), PartyType::customer);
    m_app->ledger().addParty(QStringLiteral("Imran"), PartyType::customer);
    type(QStringLiteral("partySearchField"), QStringLiteral("sha"));
    QTRY_VERIFY(item(QStringLiteral("partyRow_Shahid")));
    QTRY_VERIFY(!item(QStringLiteral("partyRow_Imran")));
    const QString first = m_app->auth().session()->tenantId;
    click(QStringLiteral("changeBusinessButton"));
    QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    type(QStringLiteral("newKarobarField"), QStringLiteral("Second Shop"));
    key(Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_VERIFY(m_app->auth().session()->tenantId != first);
    await(m_app->booksFollowed());
    // A party of the new business that the old search would hide.
    m_app->ledger().addParty(QStringLiteral("Bashir"), PartyType::customer);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Bashir")));
    QCOMPARE(text(QStringLiteral("partySearchField")), QString());
    QVERIFY(!item(QStringLiteral("partyRow_Shahid")));
    QVERIFY(!item(QStringLiteral("partyRow_Imran")));
    QTRY_COMPARE(text(QStringLiteral("businessName")), QStringLiteral("Second Shop"));
}

void UiKhataTest::screenshotsOfEachScreen()
{
    shots(QStringLiteral("parties-empty"));
    click(QStringLiteral("changeBusinessButton"));
    QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    shots(QStringLiteral("business-switcher"));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));

    auto &ledger = m_app->ledger();
    const Party asad = ledger.addParty(QStringLiteral("Asad Ali"), PartyType::customer, QStringLiteral("03001234567"),
                                       QStringLiteral("Lahore"));
    const Party zubair = ledger.addParty(QStringLiteral("Zubair Steel"), PartyType::supplier);
    const Party both = ledger.addParty(QStringLiteral("Hamid & Sons"), PartyType::party, QStringLiteral("03214567890"));
    const DateTime now = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(-3600));
    ledger.addEntry(asad.id, TxType::creditGiven, 250000, now, std::nullopt, QString());
    ledger.addEntry(asad.id, TxType::paymentReceived, 100000, now, now, QStringLiteral("Half now"));
    ledger.addEntry(zubair.id, TxType::supplierBill, 1250000, now, std::nullopt, QStringLiteral("Steel rods"));
    ledger.addEntry(both.id, TxType::creditGiven, 50000, now, std::nullopt, QString());
    ledger.addCash(30000, QStringLiteral("Tea"), false);
    QTRY_VERIFY(item(QStringLiteral("partyRow_Asad Ali")));
    shots(QStringLiteral("parties"));
    // Wide windows keep the chosen party's ledger beside the list.
    resize(1920, 1080);
    click(QStringLiteral("partyRow_Asad Ali"));
    QTRY_VERIFY(item(QStringLiteral("partyDetailPage")));
    shot(QStringLiteral("parties-with-ledger"));
    resize(1366, 768);
    shot(QStringLiteral("parties-with-ledger"));
    resize(1280, 800);
    QTRY_VERIFY(!item(QStringLiteral("partyDetailPage")));
    click(QStringLiteral("addPartyButton"));
    QTRY_VERIFY(item(QStringLiteral("partySheet")));
    shots(QStringLiteral("party-sheet"));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("partySheet")));

    openParty(QStringLiteral("Asad Ali"));
    shots(QStringLiteral("party-detail"));
    click(QStringLiteral("maineyDiyaButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    QTRY_VERIFY(item(QStringLiteral("entryAmountField"))->hasActiveFocus());
    keys(QStringLiteral("1200+350"));
    shots(QStringLiteral("entry-sheet"));
    click(QStringLiteral("entryDateField"));
    QTRY_VERIFY(item(QStringLiteral("dateTimePicker")));
    shots(QStringLiteral("date-picker"));
    click(QStringLiteral("pickerNext"));
    shots(QStringLiteral("time-picker"));
    click(QStringLiteral("pickerDone"));
    QTRY_VERIFY(!item(QStringLiteral("dateTimePicker")));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    click(QStringLiteral("entryRow1"));
    QTRY_VERIFY(item(QStringLiteral("entryReceiptPage")));
    shots(QStringLiteral("receipt"));
    click(QStringLiteral("editEntryButton"));
    QTRY_VERIFY(item(QStringLiteral("entrySheet")));
    shots(QStringLiteral("entry-sheet-edit"));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    back();
    back();
    QTRY_VERIFY(item(QStringLiteral("partiesScreen")) && !item(QStringLiteral("partyDetailPage")));
    click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("cashBookPage")));
    shots(QStringLiteral("cash-book"));
    click(QStringLiteral("cashInButton"));
    QTRY_VERIFY(item(QStringLiteral("cashSheet")));
    shots(QStringLiteral("cash-sheet"));
}

// The statement (both forms) and the cash book saved through their dialogs into the remembered folder,
// the cash book's first day moved on the calendar by keyboard.
void UiKhataTest::exportsThroughTheirDialogs()
{
    auto &ledger = m_app->ledger();
    const Party asad = ledger.addParty(QStringLiteral("Asad Ali"), PartyType::customer);
    ledger.addEntry(asad.id, TxType::creditGiven, 250000, DateTime::fromQDateTime(QDateTime::currentDateTime()),
                    std::nullopt, QString());
    ledger.addCash(30000, QStringLiteral("Tea"), false);
    openParty(QStringLiteral("Asad Ali"));
    QObject *page = item(QStringLiteral("partyDetailPage"));
    QObject *saveDialog = page->findChild<QObject *>(QStringLiteral("statementSaveDialog"));
    QVERIFY(saveDialog);
    for (const QString &format : {QStringLiteral("pdf"), QStringLiteral("csv")}) {
        click(QStringLiteral("exportButton"));
        click(format == QStringLiteral("pdf") ? QStringLiteral("exportPdfItem") : QStringLiteral("exportCsvItem"));
        QTRY_VERIFY(saveDialog->property("visible").toBool());
        QCOMPARE(saveDialog->property("selectedFile").toUrl(),
                 QUrl::fromLocalFile(exportsFolder() + QStringLiteral("/statement-Asad-Ali.") + format));
        QMetaObject::invokeMethod(saveDialog, "accept");
        const QString file = exportsFolder() + QStringLiteral("/statement-Asad-Ali.") + format;
        QTRY_COMPARE(toast(), QStringLiteral("Saved to ") + file);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        if (format == QStringLiteral("pdf"))
            QVERIFY(bytes.startsWith("%PDF"));
        else
            QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"
                                      "Asad Ali") &&
                         bytes.contains(",,Closing balance,,,,2500.00"),
                     bytes.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("toastText")), 10000);
    }
    back();
    QTRY_VERIFY(!item(QStringLiteral("partyDetailPage")));

    click(QStringLiteral("openCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("cashBookPage")));
    click(QStringLiteral("exportCashBookButton"));
    QTRY_VERIFY(item(QStringLiteral("exportRangeDialog")));
    const QDate today = QDate::currentDate();
    const QDate monthStart(today.year(), today.month(), 1);
    QCOMPARE(text(QStringLiteral("exportFromFieldText")),
             QLocale::c().toString(monthStart, QStringLiteral("dd MMM yyyy")));
    QCOMPARE(text(QStringLiteral("exportToFieldText")), QLocale::c().toString(today, QStringLiteral("dd MMM yyyy")));
    shots(QStringLiteral("export-range"));
    // Focus starts on the first day: Enter opens the calendar, Left goes to the month before, Enter takes it.
    QTRY_VERIFY(item(QStringLiteral("exportFromField"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("dateTimePicker")));
    shots(QStringLiteral("export-day-picker"));
    QTRY_VERIFY(item(QStringLiteral("pickerGrid")) && item(QStringLiteral("pickerGrid"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("dateTimePicker")));
    const QDate first = monthStart.addDays(-1);
    QCOMPARE(text(QStringLiteral("exportFromFieldText")), QLocale::c().toString(first, QStringLiteral("dd MMM yyyy")));
    QTRY_VERIFY(item(QStringLiteral("exportToField"))->hasActiveFocus());
    const QString other = exportsFolder() + QStringLiteral("/for accountant");
    QVERIFY(QDir().mkpath(other));
    click(QStringLiteral("exportSaveButton"));
    QObject *fileDialog =
        item(QStringLiteral("cashBookPage"))->findChild<QObject *>(QStringLiteral("exportFileDialog"));
    QVERIFY(fileDialog);
    QTRY_VERIFY(fileDialog->property("visible").toBool());
    const QString name =
        QStringLiteral("cash-book-%1-%2.csv").arg(first.toString(Qt::ISODate), today.toString(Qt::ISODate));
    QCOMPARE(fileDialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(exportsFolder() + u'/' + name));
    // Saved in another folder, which the next export offers: the user double-clicks it in the dialog's list.
    const QString file = other + QStringLiteral("/december.csv");
    // The list fills in the background and may make its rows anew, so a row is looked up just before use.
    const auto rowOf = [this](const QString &path) -> QQuickItem * {
        for (int row = 0;; ++row) {
            QQuickItem *found = item(QStringLiteral("fileDialogDelegate%1").arg(row));
            if (!found || found->property("file").toUrl() == QUrl::fromLocalFile(path))
                return found;
        }
    };
    // Listed in full: the folder and the statement (the filter shows CSV files only).
    QQuickItem *list = nullptr;
    QTRY_VERIFY((list = item(QStringLiteral("fileDialogListView"))) != nullptr);
    QTRY_COMPARE(list->property("count").toInt(), 2);
    QQuickItem *folderRow = nullptr;
    QTRY_VERIFY(idle());
    QTRY_VERIFY((folderRow = rowOf(other)) != nullptr && atRest(folderRow));
    QTest::mouseDClick(window, Qt::LeftButton, {},
                       folderRow->mapToScene(QPointF(folderRow->width() / 2, folderRow->height() / 2)).toPoint());
    QTRY_COMPARE(fileDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(other));
    // Going into a folder empties the name; the user types one and the dialog adds ".csv".
    type(QStringLiteral("fileNameTextField"), QStringLiteral("december"));
    QTest::keyClick(window, Qt::Key_Return);
    QMetaObject::invokeMethod(fileDialog, "accept");
    QTRY_VERIFY(!item(QStringLiteral("exportRangeDialog")));
    QTRY_COMPARE(toast(), QStringLiteral("Saved to ") + file);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = written.readAll().split('\n');
    QCOMPARE(rows.size(), 3); // the header, one row and the last line's end
    QVERIFY2(rows.at(1).contains(",Tea,,,,300.00"), rows.at(1).constData());
    QCOMPARE(QSettings(QDir(m_appDir->path()).filePath(QStringLiteral("exports.ini")), QSettings::IniFormat)
                 .value(QStringLiteral("exports/folder"))
                 .toString(),
             other);
}

// Books that could not be read are never exported as an empty or partial file said to be saved.
void UiKhataTest::exportsRefuseBooksThatCouldNotBeRead()
{
    LedgerController &ledger = m_app->ledger();
    const Party asad = ledger.addParty(QStringLiteral("Asad Ali"), PartyType::customer);
    ledger.addCash(30000, QStringLiteral("Tea"), false);
    // Written whole, so that leaving the books at the reload has nothing left to write over the damage.
    await(ledger.checkpoint());
    // Stored as the other kind, neither copy of the books can be read at the next load.
    await(m_app->prefs().setBool(ledger.storageKey(), true));
    await(m_app->prefs().setBool(ledger.backupStorageKey(), true));
    await(ledger.reloadForCurrentTenant());
    QTRY_COMPARE(ledger.loadStatus(), DocumentLoadStatus::Failed);

    ExportActions actions(m_app.get());
    QSignalSpy finished(&actions, &ExportActions::finished);
    const QString from = actions.monthStart();
    const QString to = actions.today();
    const QString cashFile = exportsFolder() + QStringLiteral("/cash-book.csv");
    const QString salesFile = exportsFolder() + QStringLiteral("/sales.csv");
    const QString statementFile = exportsFolder() + QStringLiteral("/statement.csv");
    actions.cashBook(from, to, QUrl::fromLocalFile(cashFile));
    actions.sales(from, to, QUrl::fromLocalFile(salesFile));
    actions.partyStatement(asad.id, QStringLiteral("csv"), QUrl::fromLocalFile(statementFile));
    QTRY_COMPARE(finished.size(), 3);
    for (const QList<QVariant> &message : finished)
        QCOMPARE(message.at(0).toString(), Exports::booksUnreadableMessage);
    QTRY_VERIFY(!actions.busy());
    QVERIFY(!QFile::exists(cashFile));
    QVERIFY(!QFile::exists(salesFile));
    QVERIFY(!QFile::exists(statementFile));
}

QTEST_MAIN(UiKhataTest)
#include "test_ui_khata.moc"
