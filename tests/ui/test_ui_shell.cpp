#include "api_base_url.h"
#include "app_container.h"
#include "app_database.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "database_outbox_writer.h"
#include "dev_server.h"
#include "language_preference_controller.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "module_access_controller.h"
#include "pos_images.h"
#include "sync_worker.h"
#include "window_placement.h"

#include <QAccessible>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <functional>

#include "quick_items.h"
#include "test_support.h"
#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

// The real window against the in-process development server: sign-in, errors, the keyboard, the window's
// placement and widths, the first-launch sheet, module access moving the tabs, sign-out. Screenshots go
// to "screenshots" in the test's build folder.
class UiShellTest : public QObject, public WindowFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signsInAndReachesHome();
    void refusesEmptyPhoneAndCode();
    void wrongCodeKeepsTheCodeStep();
    void keyboardDrivesTheLogin();
    void keyboardReachesTabsAndSheets();
    void shortcutsFocusTheTabsFirstControl_data();
    void shortcutsFocusTheTabsFirstControl();
    void signOutIsImmediate();
    void listsChangesTheServerRefused();
    void saysWhenNoKeyringKeepsTheSession();
    void booksOpenOfflineWithoutKeyring();
    void serverAddressAskedAtFirstStart();
    void controlsHaveAccessibleNames();
    void moduleAccessMovesTheSelectedTab();
    void windowPlacementIsRestored();
    void placementFitsTheScreen_data();
    void placementFitsTheScreen();
    void wideWindowKeepsContentWidth();
    void setupSheetScrollsWhenShort();
    void screenshotsOfEachScreen();

private:
    void startWithoutKeyring(const QString &serverUrl);
};

void UiShellTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    startServer();
}

void UiShellTest::init()
{
    openApp();
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    // The first field has the keyboard once the page is up.
    QTRY_VERIFY(hasFocus(QStringLiteral("businessNameField")));
}

void UiShellTest::cleanup()
{
    closeApp();
}

void UiShellTest::signsInAndReachesHome()
{
    shot(QStringLiteral("login-phone"));
    signIn(QStringLiteral("+923001111111"));
    QVERIFY(m_app->auth().session().has_value());
    // Reaching home starts sync: the timer runs and a pass completes without failure.
    QTRY_VERIFY(m_app->syncWorker().timerActive());
    QTRY_VERIFY(!m_app->syncWorker().inFlight());
    QCOMPARE(m_app->syncWorker().failureCount(), 0);
    // First start: the setup sheet shows until "Continue", and never again on this machine.
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")) || item(QStringLiteral("continueButton")));
    shot(QStringLiteral("home-first-launch"));
    click(QStringLiteral("continueButton"));
    QTRY_VERIFY(!item(QStringLiteral("continueButton")));
    QTRY_COMPARE(await(m_app->prefs().getBool(AppContainer::kFirstLaunchKey)), std::optional<bool>(true));
    shot(QStringLiteral("home"));

    click(QStringLiteral("tab_account"));
    click(QStringLiteral("signOutButton"));
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    QSignalSpy setupAsked(m_app.get(), &AppContainer::firstLaunchSetupNeeded);
    signIn(QStringLiteral("+923001111111"));
    // The home has read whether the machine was set up, and the frames after that show no sheet.
    preferenceReadsLanded();
    QVERIFY(frames(2));
    QCOMPARE(setupAsked.size(), 0);
    QVERIFY(!item(QStringLiteral("continueButton")));
}

void UiShellTest::listsChangesTheServerRefused()
{
    signIn(QStringLiteral("03004444444"));
    continueSetup();
    QVERIFY(!item(QStringLiteral("refusedChangesBanner")));
    // A kind of record the server does not know: it refuses it, and it leaves the queue.
    const json::object receipt{{"id", "r1"}, {"tenantId", Json::fromQString(m_app->auth().session()->tenantId)}};
    m_app->outbox().enqueue(Mutation{QStringLiteral("receipt"), QStringLiteral("UPSERT"), receipt});
    await(m_app->outbox().landed());
    QTRY_VERIFY(!m_app->syncWorker().inFlight());
    await(m_app->syncWorker().tick());
    QTRY_VERIFY(item(QStringLiteral("refusedChangesBanner")));
    QCOMPARE(item(QStringLiteral("refusedChangesText"))->property("text").toString(),
             QStringLiteral("1 change was refused by the server and was not sent."));
    QVERIFY(await(m_app->database().pendingOutbox()).isEmpty());
    shot(QStringLiteral("home-refused-changes"));

    click(QStringLiteral("reviewRefusedButton"));
    QTRY_VERIFY(item(QStringLiteral("refusedChangesDialog")));
    QTRY_VERIFY(item(QStringLiteral("dismissRefusedButton_0")));
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(1280, 800)}) {
        resize(size.width(), size.height());
        shot(QStringLiteral("refused-changes-list"));
    }
    // Sent again, refused again: still listed. Dismissed: gone, with the notice.
    click(QStringLiteral("sendAgainButton_0"));
    // Sending again moves the change to the queue and a refusal moves it back, each in one step; the list
    // on screen catches up a moment later, and a press on a row it showed before finds nothing to remove.
    // So: push, and press Dismiss, until the change is neither queued nor listed.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 if (!m_app->syncWorker().inFlight())
                                     await(m_app->syncWorker().tick());
                                 if (QQuickItem *dismiss = item(QStringLiteral("dismissRefusedButton_0")))
                                     QMetaObject::invokeMethod(dismiss, "clicked");
                                 return !m_app->syncWorker().inFlight() &&
                                        await(m_app->database().pendingOutbox()).isEmpty() &&
                                        await(m_app->database().refusedChanges()).isEmpty();
                             })(),
                             20000);
    QTRY_VERIFY(!item(QStringLiteral("refusedChangesBanner")));
    QTRY_VERIFY(!item(QStringLiteral("refusedChangesDialog")));
}

void UiShellTest::refusesEmptyPhoneAndCode()
{
    type(QStringLiteral("phoneField"), QStringLiteral("   "));
    click(QStringLiteral("sendOtpButton"));
    QTRY_COMPARE(item(QStringLiteral("loginError"))->property("text").toString(),
                 QStringLiteral("Enter your phone number"));
    QVERIFY(!item(QStringLiteral("otpField")));
    // What cannot be a phone number is refused next to the field, at once for letters and on sending for
    // a short number; Enter then puts the keyboard back in the phone field.
    type(QStringLiteral("phoneField"), QStringLiteral("0300 abc"));
    QTRY_VERIFY(item(QStringLiteral("phoneError")));
    QVERIFY2(item(QStringLiteral("phoneError"))->property("text").toString().contains(QStringLiteral("digits")),
             qPrintable(item(QStringLiteral("phoneError"))->property("text").toString()));
    type(QStringLiteral("phoneField"), QStringLiteral("0300 12"));
    QTRY_VERIFY(!item(QStringLiteral("phoneError")));
    click(QStringLiteral("businessNameField"));
    QTRY_VERIFY(hasFocus(QStringLiteral("businessNameField")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("phoneError")));
    QVERIFY(item(QStringLiteral("phoneError"))->property("text").toString().contains(QStringLiteral("too short")));
    QVERIFY(hasFocus(QStringLiteral("phoneField")));
    QVERIFY(!item(QStringLiteral("otpField")));
    shot(QStringLiteral("login-phone-error"));
    type(QStringLiteral("phoneField"), QStringLiteral("03002222222"));
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("otpField")));
    QVERIFY(!item(QStringLiteral("loginError")));
    click(QStringLiteral("verifyOtpButton"));
    QTRY_COMPARE(item(QStringLiteral("loginError"))->property("text").toString(), QStringLiteral("Enter the OTP code"));
    // At most six characters can be typed.
    type(QStringLiteral("otpField"), QStringLiteral("12345678"));
    QCOMPARE(item(QStringLiteral("otpField"))->property("text").toString(), QStringLiteral("123456"));
    shot(QStringLiteral("login-code-errors"));
    click(QStringLiteral("changePhoneButton"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    QCOMPARE(item(QStringLiteral("phoneField"))->property("text").toString(), QStringLiteral("03002222222"));
    QVERIFY(!item(QStringLiteral("loginError")));
}

void UiShellTest::wrongCodeKeepsTheCodeStep()
{
    type(QStringLiteral("businessNameField"), QStringLiteral("Sana Store"));
    type(QStringLiteral("phoneField"), QStringLiteral("03003333333"));
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
    const QString right = devCode();
    const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    type(QStringLiteral("otpField"), wrong);
    click(QStringLiteral("verifyOtpButton"));
    QTRY_VERIFY(m_app->shellPage().startsWith(QLatin1String("err-")));
    // The same screen, still at the code step, with the server's refusal under the field.
    QTRY_VERIFY(item(QStringLiteral("loginError")));
    QCOMPARE(item(QStringLiteral("loginError"))->property("text").toString(),
             QStringLiteral("That code is not right. Check the code you received and type it again."));
    QVERIFY(item(QStringLiteral("otpField")));
    QTRY_VERIFY(hasFocus(QStringLiteral("otpField")));
    QCOMPARE(item(QStringLiteral("otpSentLabel"))->property("text").toString(),
             QStringLiteral("OTP sent to 03003333333"));
    shot(QStringLiteral("login-wrong-code"));
    // The right code now signs in, and the business takes the typed name.
    type(QStringLiteral("otpField"), right);
    click(QStringLiteral("verifyOtpButton"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
    QCOMPARE(m_app->auth().session()->businessName, QStringLiteral("Sana Store"));
}

void UiShellTest::keyboardDrivesTheLogin()
{
    // Enter in the business name moves on to the empty phone field; Enter there sends the code.
    keys(QStringLiteral("ali shop"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(hasFocus(QStringLiteral("phoneField")));
    QCOMPARE(item(QStringLiteral("businessNameField"))->property("text").toString(), QStringLiteral("Ali Shop"));
    keys(QStringLiteral("03005555555"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
    // The code field has the keyboard at the code step; Enter verifies.
    QTRY_VERIFY(hasFocus(QStringLiteral("otpField")));
    keys(devCode());
    QTest::keyClick(window, Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
    QCOMPARE(m_app->auth().session()->businessName, QStringLiteral("Ali Shop"));
    // The setup sheet opens with a chip focused, and Enter is its "Continue".
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")));
    QTRY_VERIFY(hasFocus(QStringLiteral("setupModule2")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("firstLaunchSheet")));
    QTRY_COMPARE(await(m_app->prefs().getBool(AppContainer::kFirstLaunchKey)), std::optional<bool>(true));
}

void UiShellTest::keyboardReachesTabsAndSheets()
{
    signIn(QStringLiteral("+923006666666"));
    continueSetup();
    QTRY_VERIFY(item(QStringLiteral("khataHome")));
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    QTRY_VERIFY(item(QStringLiteral("salesHome")));
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    QTRY_VERIFY(item(QStringLiteral("khataHome")));

    // Tab reaches the navigation bar, and Enter on a destination opens it.
    QQuickItem *focused = nullptr;
    for (int i = 0; i < 12 && !(focused && focused->objectName() == QLatin1String("tab_account")); ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        focused = window->activeFocusItem();
    }
    QVERIFY(focused && focused->objectName() == QLatin1String("tab_account"));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(item(QStringLiteral("accountHome")));

    // A settings sheet opens with its current row focused; Escape closes it as a tap outside would.
    click(QStringLiteral("languageRow"));
    QTRY_VERIFY(item(QStringLiteral("languageSheet")));
    QTRY_VERIFY(hasFocus(QStringLiteral("languageOption0")));
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!item(QStringLiteral("languageSheet")));
    // Down and Enter choose another row.
    click(QStringLiteral("languageRow"));
    QTRY_VERIFY(hasFocus(QStringLiteral("languageOption0")));
    QTest::keyClick(window, Qt::Key_Down);
    QTRY_VERIFY(hasFocus(QStringLiteral("languageOption1")));
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!item(QStringLiteral("languageSheet")));
    QCOMPARE(m_app->language().language(), LanguagePreferenceController::AppLanguage::urdu);
}

void UiShellTest::shortcutsFocusTheTabsFirstControl_data()
{
    QTest::addColumn<int>("shortcut");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("control");
    QTest::newRow("Ctrl+1: the parties' search") << int(Qt::Key_1) << "tab_sales"
                                                 << "partiesScreen"
                                                 << "partySearchField";
    QTest::newRow("Ctrl+2: the sales hub's counter button") << int(Qt::Key_2) << "tab_khata"
                                                            << "salesHubPage"
                                                            << "openCounterButton";
    QTest::newRow("Ctrl+3: the account's first row") << int(Qt::Key_3) << "tab_khata"
                                                     << "accountHome"
                                                     << "businessSetupRow";
}

// A tab reached by its shortcut takes the keyboard from the navigation to its page's first control.
void UiShellTest::shortcutsFocusTheTabsFirstControl()
{
    QFETCH(int, shortcut);
    QFETCH(QString, from);
    QFETCH(QString, screen);
    QFETCH(QString, control);
    signIn(QStringLiteral("+923006767676"));
    continueSetup();
    click(from);
    item(from)->forceActiveFocus(Qt::TabFocusReason);
    QTRY_COMPARE(focused(), from);
    key(Qt::Key(shortcut), Qt::ControlModifier);
    QTRY_VERIFY(item(screen));
    QTRY_COMPARE(focused(), control);
}

void UiShellTest::signOutIsImmediate()
{
    signIn(QStringLiteral("+923007777777"));
    continueSetup();
    click(QStringLiteral("tab_account"));
    QTRY_COMPARE(item(QStringLiteral("accountPhone"))->property("text").toString(), QStringLiteral("+923007777777"));
    // The account screen names the server the books go to.
    QCOMPARE(item(QStringLiteral("serverAddressLabel"))->property("text").toString(), m_app->serverAddress());
    QVERIFY(m_server->baseUrl().startsWith(m_app->serverAddress()));
    // No second question: the books stay on the computer either way.
    click(QStringLiteral("signOutButton"));
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
}

void UiShellTest::saysWhenNoKeyringKeepsTheSession()
{
    // With a keyring nothing is said.
    QVERIFY(!item(QStringLiteral("noKeyringNotice")));
    // A machine without one: start again with a secret store that refuses everything.
    closeApp();
    AppContainer::Overrides overrides;
    overrides.secrets = noKeyring;
    openApp(overrides);
    QTRY_VERIFY(item(QStringLiteral("noKeyringNotice"))); // on the login card, before signing in
    shot(QStringLiteral("login-no-keyring"));
    signIn(QStringLiteral("+923002323232"));
    continueSetup();
    click(QStringLiteral("tab_account"));
    QTRY_VERIFY(item(QStringLiteral("noKeyringNotice")));
    QVERIFY(!m_app->auth().keepsSessionAcrossRuns());
    shot(QStringLiteral("account-no-keyring"));
}

// The same data folder started again on a machine without a keyring, against `serverUrl`.
void UiShellTest::startWithoutKeyring(const QString &serverUrl)
{
    closeApp(true);
    AppContainer::Overrides overrides;
    overrides.secrets = noKeyring;
    openApp(overrides, serverUrl);
}

// No keyring and the server down: the last user's books open anyway, changes wait in the outbox, and
// once the server answers the same phone is asked to sign in; then the waiting changes go out.
void UiShellTest::booksOpenOfflineWithoutKeyring()
{
    startWithoutKeyring(m_server->baseUrl());
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    const QString phone = QStringLiteral("+923003434343");
    signIn(phone);
    continueSetup();
    const QString tenant = m_app->auth().session()->tenantId;
    m_app->ledger().addParty(QStringLiteral("Before Restart"), PartyType::customer);
    await(m_app->saveEverything());

    // A port nothing listens on: the server is down.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString downUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closed.serverPort());
    closed.close();
    startWithoutKeyring(downUrl);
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("home"));
    QVERIFY(m_app->auth().needsSignIn());
    QTRY_VERIFY(m_app->ledger().state().hydrated);
    QCOMPARE(int(m_app->ledger().state().parties.size()), 1);
    QTRY_VERIFY(item(QStringLiteral("offlineBanner")));
    QVERIFY(item(QStringLiteral("offlineText"))
                ->property("text")
                .toString()
                .startsWith(QStringLiteral("Offline: sign in to sync")));
    const int queuedBefore = int(await(m_app->database().pendingOutboxFor({tenant})).size());
    m_app->ledger().addParty(QStringLiteral("Made Offline"), PartyType::customer);
    QTRY_COMPARE(int(await(m_app->database().pendingOutboxFor({tenant})).size()), queuedBefore + 1);
    shot(QStringLiteral("home-offline"));

    // The server is back: the sign-in is asked for, for the same phone only.
    startWithoutKeyring(m_server->baseUrl());
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("home"));
    QTRY_VERIFY(item(QStringLiteral("resumeSignInSheet")));
    QVERIFY(item(QStringLiteral("resumePhoneLabel"))->property("text").toString().contains(phone));
    QVERIFY(!item(QStringLiteral("phoneField")));
    // Nothing went without a sign-in.
    QCOMPARE(int(await(m_app->database().pendingOutboxFor({tenant})).size()), queuedBefore + 1);
    click(QStringLiteral("resumeSendButton"));
    QTRY_VERIFY(item(QStringLiteral("resumeDevCode")));
    const QString code =
        item(QStringLiteral("resumeDevCode"))->property("text").toString().mid(QStringLiteral("Dev OTP: ").size());
    shot(QStringLiteral("home-offline-sign-in"));
    type(QStringLiteral("resumeCodeField"), code);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!m_app->auth().needsSignIn());
    QCOMPARE(m_app->auth().session()->tenantId, tenant);
    QTRY_VERIFY(!item(QStringLiteral("resumeSignInSheet")));
    QTRY_VERIFY(!item(QStringLiteral("offlineBanner")));
    QTRY_VERIFY_WITH_TIMEOUT(await(m_app->database().pendingOutboxFor({tenant})).isEmpty(), 20000);
    QCOMPARE(int(m_app->ledger().state().parties.size()), 2);
}

// The question a packaged program asks when no server is configured: clear text to another machine and
// an address where nothing answers are refused with what to do; the answer is kept once the server
// answered, and the next start takes it (the command line still wins).
void UiShellTest::serverAddressAskedAtFirstStart()
{
    QTemporaryDir folder;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("dataDir"), folder.path()}});
    engine.load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/ServerAddressWindow.qml")));
    QVERIFY(!engine.rootObjects().isEmpty());
    auto *addressWindow = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(addressWindow));
    addressWindow->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(addressWindow));
    const auto find = [addressWindow](const char *name) {
        return findVisible(addressWindow->contentItem(), QLatin1String(name));
    };
    const auto submit = [&](const QString &typed) {
        QQuickItem *field = find("serverAddressField");
        QVERIFY(field);
        field->forceActiveFocus();
        field->setProperty("text", typed);
        QTest::keyClick(addressWindow, Qt::Key_Return);
    };
    const auto problem = [&] {
        QQuickItem *label = find("serverAddressProblem");
        return label ? label->property("text").toString() : QString();
    };
    QTRY_VERIFY(find("serverAddressField") && find("serverAddressField")->hasActiveFocus());

    submit(QStringLiteral("http://books.example.pk"));
    QTRY_VERIFY(problem().contains(QStringLiteral("https://")));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    submit(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QTRY_VERIFY_WITH_TIMEOUT(problem().contains(QStringLiteral("could not be reached")), 15000);
    QVERIFY(ServerAddress::readStored(folder.path()).isEmpty());
    const QString shots = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    addressWindow->grabWindow().save(QDir(shots).filePath(QStringLiteral("server-address-refused.png")));

    // The development server's address without its path: "/api/v1" is added, and the answer is kept.
    QString given = m_server->baseUrl();
    given.chop(QStringLiteral("/api/v1").size());
    submit(given);
    QTRY_COMPARE_WITH_TIMEOUT(addressWindow->property("accepted").toString(), m_server->baseUrl(), 15000);
    QTRY_VERIFY(!addressWindow->isVisible());
    QCOMPARE(ServerAddress::readStored(folder.path()), m_server->baseUrl());
    const QStringList none{QStringLiteral("rukkabooks")};
    const QString envBefore = qEnvironmentVariable("RUKKA_API_BASE_URL");
    qunsetenv("RUKKA_API_BASE_URL");
    QCOMPARE(ServerAddress::resolve(none, folder.path()).url, m_server->baseUrl());
    const QStringList flag{QStringLiteral("rukkabooks"), QStringLiteral("--api-base-url"),
                           QStringLiteral("https://other.example.pk")};
    QCOMPARE(ServerAddress::resolve(flag, folder.path()).url, QStringLiteral("https://other.example.pk/api/v1"));
    if (!envBefore.isEmpty())
        qputenv("RUKKA_API_BASE_URL", envBefore.toUtf8());
}

namespace {
// Buttons, fields and drop-downs shown under `root` that a screen reader could not name.
QStringList unnamedControls(QQuickItem *root)
{
    QStringList missing;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
                             item->inherits("QQuickTextEdit") || item->inherits("QQuickComboBox");
        if (control && item->isEnabled()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty() || face->role() == QAccessible::NoRole)
                missing << QStringLiteral("%1 (%2)").arg(item->objectName(),
                                                         QString::fromLatin1(item->metaObject()->className()));
        }
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            walk(child);
    };
    walk(root);
    return missing;
}
} // namespace

void UiShellTest::controlsHaveAccessibleNames()
{
    QQuickItem *card = item(QStringLiteral("loginCard"));
    QVERIFY(card);
    QVERIFY2(unnamedControls(card).isEmpty(), qPrintable(unnamedControls(card).join(u',')));
    type(QStringLiteral("phoneField"), QStringLiteral("03005656565"));
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("otpField")));
    QVERIFY2(unnamedControls(card).isEmpty(), qPrintable(unnamedControls(card).join(u',')));
    click(QStringLiteral("changePhoneButton"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    signIn(QStringLiteral("+923005656565"));
    continueSetup();
    click(QStringLiteral("tab_account"));
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
    const QStringList unnamed = unnamedControls(item(QStringLiteral("accountHome")));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
}

void UiShellTest::moduleAccessMovesTheSelectedTab()
{
    signIn(QStringLiteral("+923004444444"));
    QTRY_VERIFY(item(QStringLiteral("continueButton")));
    click(QStringLiteral("continueButton"));
    QTRY_VERIFY(!item(QStringLiteral("continueButton")));
    // With "sales" (second) selected, switching to Khata only shows "account", now second.
    click(QStringLiteral("tab_sales"));
    QTRY_VERIFY(item(QStringLiteral("salesHome")));
    await(m_app->moduleAccess().setMode(ModuleAccessController::ModuleAccess::khataOnly));
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
    QVERIFY(!item(QStringLiteral("tab_sales")));
    // Back to both with "account" (second) selected: "sales" is second again and shows.
    await(m_app->moduleAccess().setMode(ModuleAccessController::ModuleAccess::both));
    QTRY_VERIFY(item(QStringLiteral("salesHome")));
    // Khata + POS with "account" (third) selected, then Khata only: "account" stays selected.
    click(QStringLiteral("tab_account"));
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
    await(m_app->moduleAccess().setMode(ModuleAccessController::ModuleAccess::khataOnly));
    QTRY_VERIFY(item(QStringLiteral("accountHome")));
    shot(QStringLiteral("home-khata-only"));
}

void UiShellTest::windowPlacementIsRestored()
{
    // The first start: a desktop size, within the screen's free area.
    const QRect available = window->screen()->availableGeometry();
    QCOMPARE(window->size(), QSize(1280, 800).boundedTo(available.size()));
    window->setGeometry(QRect(60, 40, 900, 640));
    QTRY_COMPARE(window->geometry().size(), QSize(900, 640));
    const QRect placed = window->geometry();
    // The window system confirms the change a moment later; then it is written.
    const auto stored = [this](const QString &key) {
        return QSettings(QDir(m_appDir->path()).filePath(QStringLiteral("window.ini")), QSettings::IniFormat)
            .value(key);
    };
    QTRY_COMPARE(stored(QStringLiteral("window/geometry")).toRect(), placed);
    closeWindow();

    openWindow();
    QCOMPARE(window->geometry(), placed);
    QTRY_VERIFY(item(QStringLiteral("phoneField")));

    // A maximised window opens maximised again, over the size it had before.
    window->showMaximized();
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    QTRY_VERIFY(stored(QStringLiteral("window/maximised")).toBool());
    closeWindow();
    openWindow();
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    window->showNormal();
    QTRY_COMPARE(window->geometry().size(), placed.size());
}

void UiShellTest::placementFitsTheScreen_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    const QRect screen(0, 0, 1920, 1040);
    QTest::newRow("nothing stored: desktop size, centred") << QRect() << screen << QRect(320, 120, 1280, 800);
    QTest::newRow("small screen: the whole free area") << QRect() << QRect(0, 30, 1024, 700) << QRect(0, 30, 1024, 700);
    QTest::newRow("stored: as it was") << QRect(100, 50, 900, 700) << screen << QRect(100, 50, 900, 700);
    QTest::newRow("half off the right edge: moved on")
        << QRect(1500, 50, 900, 700) << screen << QRect(1020, 50, 900, 700);
    QTest::newRow("on a screen that is gone") << QRect(3000, 50, 900, 700) << screen << QRect(320, 120, 1280, 800);
    QTest::newRow("larger than the screen: shrunk") << QRect(0, 0, 2500, 1600) << screen << screen;
}

void UiShellTest::placementFitsTheScreen()
{
    QFETCH(QRect, stored);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(WindowPlacement::fit(stored, available, QSize(1280, 800), QSize(400, 320)), placed);
}

void UiShellTest::wideWindowKeepsContentWidth()
{
    resize(1920, 1080);
    QQuickItem *card = item(QStringLiteral("loginCard"));
    QVERIFY(card);
    QCOMPARE(card->width(), 420.0);
    QCOMPARE(card->mapToScene(QPointF(card->width() / 2, 0)).x(), 960.0);
    signIn(QStringLiteral("+923008888888"));
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")));
    QQuickItem *sheet = item(QStringLiteral("continueButton"));
    QVERIFY(sheet->width() <= 640);
    continueSetup();
    click(QStringLiteral("tab_account"));
    QQuickItem *column = nullptr;
    QTRY_VERIFY((column = item(QStringLiteral("pageContentColumn"))) != nullptr);
    QCOMPARE(column->width(), 720.0);
    QCOMPARE(column->mapToScene(QPointF(column->width() / 2, 0)).x(), 960.0);
    QVERIFY(item(QStringLiteral("signOutButton"))->width() <= 720);
    // Nothing is wrong with saving: no banner.
    QVERIFY(!item(QStringLiteral("saveProblemBanner")));
    click(QStringLiteral("modulesRow"));
    QQuickItem *option = nullptr;
    QTRY_VERIFY((option = item(QStringLiteral("moduleOption0"))) != nullptr);
    QVERIFY(option->width() <= 640);
    QCOMPARE(option->mapToScene(QPointF(option->width() / 2, 0)).x(), 960.0);
}

void UiShellTest::setupSheetScrollsWhenShort()
{
    signIn(QStringLiteral("+923009999999"));
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")));
    resize(420, 320);
    QQuickItem *scroller = nullptr;
    QTRY_VERIFY((scroller = item(QStringLiteral("sheetScroller"))) != nullptr);
    QTRY_VERIFY(scroller->property("contentHeight").toReal() > scroller->height());
    QVERIFY(scroller->mapToScene(QPointF(0, scroller->height())).y() <= window->height());
    shot(QStringLiteral("setup-sheet-short"));
    // Scrolled to its end, "Continue" is inside the window and takes the click.
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    QQuickItem *button = item(QStringLiteral("continueButton"));
    QTRY_VERIFY(button->mapToScene(QPointF(0, button->height())).y() <= window->height());
    shot(QStringLiteral("setup-sheet-short-scrolled"));
    click(QStringLiteral("continueButton"));
    QTRY_VERIFY(!item(QStringLiteral("firstLaunchSheet")));
}

void UiShellTest::screenshotsOfEachScreen()
{
    const QList<QSize> sizes = {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)};
    for (const QSize size : sizes)
        resize(size.width(), size.height()), shot(QStringLiteral("login-phone"));
    type(QStringLiteral("businessNameField"), QStringLiteral("Bilal Traders"));
    type(QStringLiteral("phoneField"), QStringLiteral("+923001212121"));
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
    const QString code = devCode();
    for (const QSize size : sizes)
        resize(size.width(), size.height()), shot(QStringLiteral("login-code"));
    type(QStringLiteral("otpField"), code);
    click(QStringLiteral("verifyOtpButton"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
    QTRY_VERIFY(item(QStringLiteral("firstLaunchSheet")));
    for (const QSize size : sizes)
        resize(size.width(), size.height()), shot(QStringLiteral("setup-sheet"));
    continueSetup();
    for (const QString &tab : {QStringLiteral("khata"), QStringLiteral("sales"), QStringLiteral("account")}) {
        click(QStringLiteral("tab_") + tab);
        for (const QSize size : sizes)
            resize(size.width(), size.height()), shot(QStringLiteral("home-") + tab);
    }
    click(QStringLiteral("modulesRow"));
    QTRY_VERIFY(item(QStringLiteral("moduleAccessSheet")));
    for (const QSize size : sizes)
        resize(size.width(), size.height()), shot(QStringLiteral("module-sheet"));
}

QTEST_MAIN(UiShellTest)
#include "test_ui_shell.moc"
