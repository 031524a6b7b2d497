#include "app_container.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "dev_server.h"
#include "fake_thermal_printer.h"
#include "karobar_registry_controller.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "network_thermal_printer.h"
#include "pos_images.h"
#include "routing_thermal_printer.h"
#include "shop_ads_controller.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "quick_items.h"
#include "test_support.h"
#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {
// Paired Bluetooth printers from a fake, network printers for real (so a loopback listener gets the bytes).
class TestPrinter final : public ThermalPrinter {
public:
    FakeThermalPrinter bluetooth;
    NetworkThermalPrinter network;
    RoutingThermalPrinter routing{bluetooth, network};

    QCoro::Task<bool> permissionGranted() override { return routing.permissionGranted(); }
    QCoro::Task<QList<PrinterDevice>> pairedDevices() override { return routing.pairedDevices(); }
    QCoro::Task<bool> isConnected(QString address) override { return routing.isConnected(address); }
    QCoro::Task<bool> connect(QString address) override { return routing.connect(address); }
    QCoro::Task<bool> writeBytes(QString address, QByteArray bytes) override
    {
        return routing.writeBytes(address, bytes);
    }
};

QString pngDataUrl(const QColor &colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
} // namespace

// The account screens in the real window against the in-process development server: the business
// switcher, business setup with its checks and printers, the account card, and the shop ads in their
// slots. Screenshots go to "screenshots" in the test's build folder.
class UiAccountTest : public QObject, public WindowFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void createSwitchAndSwitchBack();
    void deleteAsksFirstAndMovesToTheRest();
    void setupSaveChecksNameAndType();
    void printerChoiceAndTestPage();
    void adsShowInTheirSlots();
    void invalidAdReplyLeavesSlotsEmpty();
    void backUpAndRestoreFromTheAccountTab();
    void exportDialogRoundTrip();
    void screenshots();

private:
    void signIn();
    void openAccount();
    void openSetup();

    QTemporaryDir m_adsDir;
    QTemporaryDir m_badServerDir;
    std::unique_ptr<DevServer> m_badAdsServer;
    TestPrinter *m_printer = nullptr;
    int m_phone = 0;
};

void UiAccountTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    const QString ads = m_adsDir.filePath(QStringLiteral("ads.json"));
    const QByteArray good = QStringLiteral(R"({"ads":[
          {"id":"a1","image_url":"%1","placements":["account"],"position":"above_heading","size":"large"},
          {"id":"a2","image_url":"%2","placements":["account","khata"],"position":"middle"},
          {"id":"a3","image_url":"%2","placements":["account"],"position":"beside_customers"},
          {"id":"a4","image_url":"%1","placements":["account"],"position":"middle","active":false},
          {"id":"a5","image_url":"data:image/png;base64,@@not-base64@@","placements":["account"],"position":"bottom"}]})")
                                .arg(pngDataUrl(QColor(0x2F7BFF), 600, 200), pngDataUrl(QColor(0xF59E0B), 240, 96))
                                .toUtf8();
    writeFile(ads, good);
    const QString badAds = m_badServerDir.filePath(QStringLiteral("ads.json"));
    // An id given as a number: the whole list is refused.
    writeFile(badAds, QStringLiteral(
                          R"({"ads":[{"id":7,"image_url":"%1","placements":["account"],"position":"above_heading"}]})")
                          .arg(pngDataUrl(Qt::red, 100, 50))
                          .toUtf8());
    DevServer::Options options = serverOptions();
    options.adsFile = ads;
    startServer(options);
    DevServer::Options badOptions;
    badOptions.dataDir = m_badServerDir.path();
    badOptions.adsFile = badAds;
    m_badAdsServer = std::make_unique<DevServer>(badOptions);
    m_badAdsServer->start(0);
}

void UiAccountTest::init()
{
    const bool badAds = QByteArray(QTest::currentTestFunction()) == "invalidAdReplyLeavesSlotsEmpty";
    AppContainer::Overrides overrides;
    overrides.printer = [this] {
        auto printer = std::make_unique<TestPrinter>();
        m_printer = printer.get();
        return printer;
    };
    openApp(overrides, badAds ? m_badAdsServer->baseUrl() : QString());
    resize(1280, 800);
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
}

void UiAccountTest::cleanup()
{
    m_printer = nullptr;
    closeApp();
}

void UiAccountTest::signIn()
{
    const QString phone = QStringLiteral("+9230055%1").arg(++m_phone, 5, 10, QLatin1Char('0'));
    WindowFixture::signIn(phone, QStringLiteral("First Shop"));
    continueSetup();
    QTRY_VERIFY(m_app->registry().state().loaded);
    await(m_app->booksFollowed());
}

void UiAccountTest::openAccount()
{
    click(QStringLiteral("tab_account"));
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
}

void UiAccountTest::openSetup()
{
    openAccount();
    click(QStringLiteral("businessSetupRow"));
    QTRY_VERIFY(item(QStringLiteral("businessSetupScreen")));
}

// The two rows through their dialogs: a backup written where the save dialog says, and a restore of it
// (after asking) that brings back the books as they were, with the change made since kept (it has not
// reached the server yet, and a restore never throws away what is unsent).
void UiAccountTest::backUpAndRestoreFromTheAccountTab()
{
    signIn();
    m_app->ledger().addParty(QStringLiteral("Aslam"), PartyType::customer);
    openAccount();
    QObject *page = item(QStringLiteral("accountHome"));
    QObject *backupController = page->property("backup").value<QObject *>();
    QVERIFY(backupController);

    click(QStringLiteral("backUpRow"));
    QObject *saveDialog = page->findChild<QObject *>(QStringLiteral("backupSaveDialog"));
    QVERIFY(saveDialog);
    QTRY_VERIFY(saveDialog->property("visible").toBool());
    // The dialog offers a file in the data folder's backups; the backup goes where it says.
    QMetaObject::invokeMethod(saveDialog, "accept");
    const QString file = saveDialog->property("selectedFile").toUrl().toLocalFile();
    QVERIFY(file.endsWith(QStringLiteral(".rukkabackup")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file) && !backupController->property("busy").toBool(), 20000);
    // The notice fades in, so it is read once shown.
    QTRY_COMPARE(
        toast(),
        QStringLiteral("Backup saved: %1 (1 business, 1 party, 0 entries).").arg(QDir::toNativeSeparators(file)));

    m_app->ledger().addParty(QStringLiteral("Bilal"), PartyType::customer);
    QCOMPARE(m_app->ledger().state().parties.size(), 2);
    // The notice may lie over the row on a small window.
    QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("toastText")), 10000);
    click(QStringLiteral("restoreRow"));
    QObject *openDialog = page->findChild<QObject *>(QStringLiteral("backupOpenDialog"));
    QVERIFY(openDialog);
    QTRY_VERIFY(openDialog->property("visible").toBool());
    // Picking in the file list is the toolkit's part; nothing picked asks nothing.
    QMetaObject::invokeMethod(openDialog, "accept");
    // The frames drawn after it show no question.
    QVERIFY(frames(2));
    QVERIFY(!item(QStringLiteral("restoreDialog")));
    // What a pick leads to: the question, then the restore.
    auto *question = page->findChild<QObject *>(QStringLiteral("restoreDialog"));
    QVERIFY(question);
    question->setProperty("file", QUrl::fromLocalFile(file));
    QMetaObject::invokeMethod(question, "open");
    QTRY_VERIFY(item(QStringLiteral("restoreDialog")));
    shot(QStringLiteral("account-restore-question"));
    QMetaObject::invokeMethod(question, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(!backupController->property("busy").toBool() && m_app->ledger().hydrated(), 20000);
    const auto names = [this] {
        QStringList out;
        for (const Party &p : m_app->ledger().state().parties)
            out << p.name;
        out.sort();
        return out;
    };
    QTRY_COMPARE(names(), (QStringList{"Aslam", "Bilal"}));
    QVERIFY2(backupController->property("message").toString().startsWith(QStringLiteral("Books restored")),
             qPrintable(backupController->property("message").toString()));
}

void UiAccountTest::createSwitchAndSwitchBack()
{
    signIn();
    const QString first = m_app->auth().session()->tenantId;
    m_app->ledger().addParty(QStringLiteral("Aslam"), PartyType::customer);
    openAccount();
    // The cash book shortcut opens the cash book itself, and Escape brings the Account tab back.
    click(QStringLiteral("cashbookRow"));
    QTRY_VERIFY(item(QStringLiteral("cashInHandCard")));
    QTRY_VERIFY(idle());
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("cashBookPage")));
    click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    QVERIFY(item(QStringLiteral("karobarRow_First Shop")));
    // A single business offers no delete.
    QVERIFY(!item(QStringLiteral("deleteKarobar_First Shop")));
    click(QStringLiteral("addKarobarButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Business name likhein"));
    QVERIFY(item(QStringLiteral("karobarSwitcherSheet")));
    type(QStringLiteral("newKarobarField"), QStringLiteral("Second Shop"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_app->registry().state().profiles.size(), 2);
    QTRY_VERIFY(m_app->auth().session()->tenantId != first);
    await(m_app->booksFollowed());
    // The new business has empty books, and the card shows it at once.
    QVERIFY(m_app->ledger().state().parties.isEmpty());
    QTRY_COMPARE(item(QStringLiteral("accountBusiness"))->property("text").toString(), QStringLiteral("Second Shop"));

    click(QStringLiteral("switchBusinessRow"));
    QTRY_VERIFY(item(QStringLiteral("karobarRow_Second Shop")));
    QVERIFY(item(QStringLiteral("karobarRow_Second Shop"))
                ->findChild<QQuickItem *>(QStringLiteral("currentMark"))
                ->isVisible());
    click(QStringLiteral("karobarRow_First Shop"));
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_app->auth().session()->tenantId, first);
    await(m_app->booksFollowed());
    QCOMPARE(m_app->ledger().state().parties.size(), 1);
    QTRY_COMPARE(item(QStringLiteral("accountBusiness"))->property("text").toString(), QStringLiteral("First Shop"));

    // Tapping the current business only closes the sheet.
    click(QStringLiteral("switchBusinessRow"));
    click(QStringLiteral("karobarRow_First Shop"));
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QCOMPARE(m_app->auth().session()->tenantId, first);
}

void UiAccountTest::deleteAsksFirstAndMovesToTheRest()
{
    signIn();
    const QString first = m_app->auth().session()->tenantId;
    await(m_app->registry().createKarobar(QStringLiteral("Second Shop")));
    const QString second = m_app->auth().session()->tenantId;
    QVERIFY(second != first);
    openAccount();
    click(QStringLiteral("switchBusinessRow"));
    click(QStringLiteral("deleteKarobar_Second Shop"));
    QTRY_VERIFY(item(QStringLiteral("confirmDeleteYes")));
    shot(QStringLiteral("switcher-confirm-delete"));
    // "No" puts the row back.
    click(QStringLiteral("confirmDeleteNo"));
    QTRY_VERIFY(!item(QStringLiteral("confirmDeleteYes")));
    click(QStringLiteral("deleteKarobar_Second Shop"));
    click(QStringLiteral("confirmDeleteYes"));
    QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
    QTRY_COMPARE(m_app->registry().state().profiles.size(), 1);
    QTRY_COMPARE(m_app->auth().session()->tenantId, first);
    const std::optional<QString> gone =
        await(m_app->prefs().getString(BusinessProfileController::storageBaseKey + QLatin1Char('_') + second));
    QVERIFY(!gone);
}

void UiAccountTest::setupSaveChecksNameAndType()
{
    signIn();
    openSetup();
    type(QStringLiteral("setupNameFieldInput"), QStringLiteral("   "));
    click(QStringLiteral("saveBusinessButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Business name zaroori hai"));
    type(QStringLiteral("setupNameFieldInput"), QStringLiteral("Noor Kiryana"));
    click(QStringLiteral("saveBusinessButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Business type select karein"));
    // Nothing was stored by either refusal.
    QCOMPARE(m_app->businessProfile().state().name, QStringLiteral("First Shop"));

    QQuickItem *typeBox = item(QStringLiteral("setupTypeBox"));
    typeBox->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down); // the first type
    QTRY_COMPARE(typeBox->property("currentIndex").toInt(), 0);
    type(QStringLiteral("setupContactFieldInput"), QStringLiteral("03001234567"));
    click(QStringLiteral("paper80"));
    click(QStringLiteral("autoPrintSwitch"));
    click(QStringLiteral("receiptAsPictureSwitch"));
    // The choices wait for a save.
    QVERIFY(m_app->businessProfile().state().paperMm58);
    shot(QStringLiteral("setup-filled"));
    click(QStringLiteral("saveBusinessButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Business info save ho gayi"));
    const BusinessProfile saved = m_app->businessProfile().state();
    QCOMPARE(saved.name, QStringLiteral("Noor Kiryana"));
    QCOMPARE(saved.businessType, QStringLiteral("kiryana"));
    QCOMPARE(saved.contact, QStringLiteral("03001234567"));
    QVERIFY(!saved.paperMm58);
    QVERIFY(!saved.autoPrint);
    QVERIFY(saved.receiptAsPicture);
    // The session follows the name, and the card shows the profile.
    QTRY_COMPARE(m_app->auth().session()->businessName, QStringLiteral("Noor Kiryana"));
    click(QStringLiteral("setupBackButton"));
    QTRY_VERIFY(!item(QStringLiteral("businessSetupScreen")));
    QTRY_COMPARE(item(QStringLiteral("accountType"))->property("text").toString(),
                 QStringLiteral("Kiryana / General store"));
}

void UiAccountTest::printerChoiceAndTestPage()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection())
            connect(socket, &QTcpSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
    });

    signIn();
    openSetup();
    m_app->printer();
    QVERIFY(m_printer);
    // No paired printers: the message, and the button is usable again.
    click(QStringLiteral("loadPrintersButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Koi paired printer nahi. Pehle phone settings se printer pair karein."));
    QTRY_VERIFY(item(QStringLiteral("loadPrintersButton"))->isEnabled());

    m_printer->bluetooth.devices = {PrinterDevice{QStringLiteral("Shop Printer"), QStringLiteral("AA:BB:CC:00:11:22")},
                                    PrinterDevice{QStringLiteral(" "), QStringLiteral("AA:BB:CC:00:11:33")}};
    click(QStringLiteral("loadPrintersButton"));
    QTRY_VERIFY(item(QStringLiteral("printerOption_1")));
    click(QStringLiteral("printerOption_0"));
    QTRY_COMPARE(toast(), QStringLiteral("Printer set: Shop Printer"));
    QCOMPARE(m_app->businessProfile().state().printerMac, QStringLiteral("AA:BB:CC:00:11:22"));
    QTRY_COMPARE(item(QStringLiteral("printerTitle"))->property("text").toString(), QStringLiteral("Shop Printer"));
    shot(QStringLiteral("setup-printers"));

    // Bluetooth refused: the message, nothing listed anew.
    m_printer->bluetooth.permission = false;
    click(QStringLiteral("loadPrintersButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Bluetooth permission chahiye"));
    m_printer->bluetooth.permission = true;

    click(QStringLiteral("clearPrinterButton"));
    QTRY_COMPARE(m_app->businessProfile().state().printerMac, QString());
    QTRY_COMPARE(item(QStringLiteral("printerTitle"))->property("text").toString(),
                 QStringLiteral("Printer select karein"));
    click(QStringLiteral("printTestPageButton"));
    QTRY_COMPARE(toast(), QStringLiteral("Setup mein thermal printer select karein"));

    // A network printer by address: a wrong one is explained, a right one is chosen and prints.
    type(QStringLiteral("networkPrinterField"), QStringLiteral("192.168.1.50"));
    click(QStringLiteral("addNetworkPrinterButton"));
    QTRY_VERIFY(item(QStringLiteral("networkPrinterError")));
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(listener.serverPort());
    type(QStringLiteral("networkPrinterField"), address);
    click(QStringLiteral("addNetworkPrinterButton"));
    QTRY_COMPARE(m_app->businessProfile().state().printerMac, address);
    QVERIFY(!item(QStringLiteral("networkPrinterError")));
    click(QStringLiteral("printTestPageButton"));
    QTRY_COMPARE_WITH_TIMEOUT(toast(), QStringLiteral("Test page print ho gayi"), 10000);
    QTRY_VERIFY(received.contains("Printer test page"));
    QVERIFY(received.contains("First Shop"));
    QVERIFY(received.startsWith("\x1b@"));
    QVERIFY(m_printer->bluetooth.writes.isEmpty());
}

void UiAccountTest::adsShowInTheirSlots()
{
    signIn();
    openAccount();
    QTRY_VERIFY(m_app->ads().loaded());
    QCOMPARE(m_app->ads().ads().size(), 4); // the inactive one dropped
    QQuickItem *above = nullptr;
    QTRY_VERIFY((above = item(QStringLiteral("adSlot_account_above_heading"))) != nullptr);
    // Large: 200 high, then 8 of space and the slot's 4 below.
    QTRY_COMPARE(above->height(), 212.0);
    QQuickItem *header = item(QStringLiteral("accountHeader"));
    QCOMPARE(header->mapToScene(QPointF(0, 0)).y(), above->mapToScene(QPointF(0, 0)).y() + 212);
    QQuickItem *beside = nullptr;
    QTRY_VERIFY((beside = item(QStringLiteral("adSlot_account_beside_customers"))) != nullptr);
    QCOMPARE(beside->width(), 120.0);
    QTRY_VERIFY(item(QStringLiteral("adSlot_account_middle")));
    QTRY_COMPARE(item(QStringLiteral("adSlot_account_middle"))->height(), 96.0 + 8 + 8);
    // A picture that is not Base64 takes no space; a slot with nothing for it is not there.
    QVERIFY(!item(QStringLiteral("adSlot_account_bottom")));
    QVERIFY(!item(QStringLiteral("adSlot_account_header")));
    shot(QStringLiteral("account-with-ads"));
    // The khata page shows its one ad under its header.
    click(QStringLiteral("tab_khata"));
    QTRY_VERIFY(item(QStringLiteral("adSlot_khata_middle")) == nullptr);
    QVERIFY(!item(QStringLiteral("adSlot_khata_above_heading")));
}

void UiAccountTest::invalidAdReplyLeavesSlotsEmpty()
{
    signIn();
    openAccount();
    QTRY_VERIFY(m_app->ads().loaded());
    QVERIFY(m_app->ads().ads().isEmpty());
    // The frames drawn after the answer show no slot.
    QVERIFY(frames(2));
    QVERIFY(!item(QStringLiteral("adSlot_account_above_heading")));
    // Nothing is said about it.
    QCOMPARE(toast(), QString());
    QCOMPARE(item(QStringLiteral("accountHeader"))->mapToScene(QPointF(0, 0)).y(), 0.0);
}

// The cash book's export through the window and the shared save dialog: a whole path typed as the name
// is saved there; only a folder a file was saved to is offered next time; a folder that has gone gives
// way to Documents.
void UiAccountTest::exportDialogRoundTrip()
{
    signIn();
    m_app->ledger().addCash(30000, QStringLiteral("Tea"), false);
    QTemporaryDir place;
    const QString kept = place.filePath(QStringLiteral("kept"));
    const QString other = place.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(kept) && QDir().mkpath(other));
    openAccount();
    click(QStringLiteral("cashbookRow"));
    QTRY_VERIFY(item(QStringLiteral("cashBookPage")));
    const auto openChooser = [&]() -> QObject * {
        click(QStringLiteral("exportCashBookButton"));
        [&] { QTRY_VERIFY(item(QStringLiteral("exportRangeDialog"))); }();
        click(QStringLiteral("exportSaveButton"));
        // The dialog is a popup: found among the page's objects, the one open.
        QObject *chooser = nullptr;
        const auto open = [&] {
            const QList<QObject *> found =
                item(QStringLiteral("cashBookPage"))->findChildren<QObject *>(QStringLiteral("exportFileDialog"));
            // Opened in full: it selects the offered name then, which would take in keys typed before.
            for (QObject *o : found)
                if (o->property("opened").toBool())
                    chooser = o;
            return chooser != nullptr;
        };
        [&] { QTRY_VERIFY(open()); }();
        [&] { QTRY_VERIFY(item(QStringLiteral("fileNameTextField"))); }();
        return chooser;
    };
    const auto saveAs = [&](const QString &typed) {
        type(QStringLiteral("fileNameTextField"), typed);
        QTest::keyClick(window, Qt::Key_Return);
    };

    const auto cancel = [&] {
        click(QStringLiteral("fileChooserCancel"));
        QTRY_VERIFY(!item(QStringLiteral("fileNameTextField")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("exportRangeDialog")));
    };

    QObject *exports = m_engine->singletonInstance<QObject *>(qmlTypeId("RukkaBooks", 1, 0, "ExportActions"));
    QVERIFY(exports);
    QSignalSpy said(exports, SIGNAL(finished(QString)));
    const auto lastSaid = [&] { return said.isEmpty() ? QString() : said.last().at(0).toString(); };

    // A whole path typed into the name field: saved there, and that folder is offered next.
    QObject *chooser = openChooser();
    const QString typed = kept + QStringLiteral("/typed-path.csv");
    saveAs(typed);
    QTRY_COMPARE(said.count(), 1);
    QCOMPARE(lastSaid(), QStringLiteral("Saved to ") + typed);
    QVERIFY(QFileInfo::exists(typed));
    QTRY_VERIFY(!item(QStringLiteral("exportRangeDialog")));

    // A folder that is not there is said in the dialog, which stays open for another choice.
    chooser = openChooser();
    QCOMPARE(chooser->property("currentFolder").toUrl(), QUrl::fromLocalFile(kept));
    saveAs(place.filePath(QStringLiteral("missing/x.csv")));
    QTRY_VERIFY(item(QStringLiteral("fileChooserProblem")));
    QVERIFY(item(QStringLiteral("fileChooserProblem"))
                ->property("text")
                .toString()
                .contains(QStringLiteral("does not exist")));
    // A save that fails (a name longer than any file system takes) is not remembered.
    saveAs(other + u'/' + QString(300, u'x') + QStringLiteral(".csv"));
    QTRY_COMPARE(said.count(), 2);
    QVERIFY2(lastSaid().startsWith(QStringLiteral("Could not save the file")), qPrintable(lastSaid()));
    QTRY_VERIFY(!item(QStringLiteral("exportRangeDialog")));
    chooser = openChooser();
    QCOMPARE(chooser->property("currentFolder").toUrl(), QUrl::fromLocalFile(kept));
    cancel();

    // The remembered folder goes (a drive taken out): the dialog opens in Documents.
    QVERIFY(QDir(kept).removeRecursively());
    chooser = openChooser();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected = QDir(documents).exists() ? documents : QDir::homePath();
    QCOMPARE(chooser->property("currentFolder").toUrl(), QUrl::fromLocalFile(expected));
    shot(QStringLiteral("export-save-dialog"));
    cancel();
}

void UiAccountTest::screenshots()
{
    signIn();
    const QList<QSize> sizes{QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)};
    for (const QSize &size : sizes) {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        openAccount();
        shot(QStringLiteral("account"));
        click(QStringLiteral("switchBusinessRow"));
        QTRY_VERIFY(item(QStringLiteral("karobarSwitcherSheet")));
        shot(QStringLiteral("switcher"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("karobarSwitcherSheet")));
        click(QStringLiteral("businessSetupRow"));
        QTRY_VERIFY(item(QStringLiteral("businessSetupScreen")));
        shot(QStringLiteral("setup"));
        QQuickItem *page = item(QStringLiteral("businessSetupScreen"));
        QObject *body = nullptr;
        for (QQuickItem *child : page->findChildren<QQuickItem *>())
            if (child->inherits("QQuickFlickable") && child->property("scrolled").isValid())
                body = child;
        if (body) {
            body->setProperty("contentY", std::max(0.0, body->property("contentHeight").toReal() -
                                                            qobject_cast<QQuickItem *>(body)->height()));
            shot(QStringLiteral("setup-bottom"));
        }
        click(QStringLiteral("setupBackButton"));
        QTRY_VERIFY(!item(QStringLiteral("businessSetupScreen")));
        click(QStringLiteral("modulesRow"));
        QTRY_VERIFY(item(QStringLiteral("moduleAccessSheet")));
        shot(QStringLiteral("module-sheet"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("moduleAccessSheet")));
        click(QStringLiteral("languageRow"));
        QTRY_VERIFY(item(QStringLiteral("languageSheet")));
        shot(QStringLiteral("language-sheet"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("languageSheet")));
        click(QStringLiteral("tab_khata"));
        shot(QStringLiteral("khata-with-ads"));
    }
}

QTEST_MAIN(UiAccountTest)
#include "test_ui_account.moc"
