#include "app_container.h"
#include "auth_controller.h"
#include "sync_worker.h"
#include "dev_server.h"
#include "memory_secret_store.h"
#include "module_access_controller.h"
#include "pos_images.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "test_support.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)

// The real window against the in-process development server: sign-in, errors, the first-launch sheet,
// module access moving the tabs, sign-out. Each test leaves a screenshot of where it got to.
class UiShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signsInAndReachesHome();
    void refusesEmptyPhoneAndCode();
    void failedVerificationBringsAFreshLogin();
    void moduleAccessMovesTheSelectedTab();

private:
    QQuickItem *item(const QString &name);
    void click(const QString &name);
    void type(const QString &field, const QString &text);
    void signIn(const QString &phone);
    void shot(const QString &name);
    QString devCode();

    QTemporaryDir m_serverDir;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<AppContainer> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

void UiShellTest::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    m_server = std::make_unique<DevServer>(DevServer::Options{m_serverDir.path(), QString(), 3600});
    m_server->start(0);
}

void UiShellTest::init()
{
    m_appDir = std::make_unique<QTemporaryDir>();
    AppContainer::Overrides overrides;
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    m_app = std::make_unique<AppContainer>(AppContainer::Settings{m_appDir->path(), m_server->baseUrl()}, overrides);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
    m_engine->rootContext()->setContextProperty(QStringLiteral("app"), m_app.get());
    m_app->auth();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/Main.qml")));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_COMPARE(m_app->shellPage(), QStringLiteral("login"));
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
}

void UiShellTest::cleanup()
{
    m_engine.reset();
    m_window = nullptr;
    m_app->dispose();
    m_app.reset();
    m_appDir.reset();
}

namespace {
// Searches the visual tree: pages made by a StackView are not QObject children of the window.
QQuickItem *findVisible(QQuickItem *root, const QString &name)
{
    if (!root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}
} // namespace

QQuickItem *UiShellTest::item(const QString &name)
{
    // The overlay that holds sheets is a child of the content item too.
    return findVisible(m_window->contentItem(), name);
}

void UiShellTest::click(const QString &name)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY((target = item(name)) != nullptr);
    QTRY_VERIFY(target->isEnabled());
    // A page still sliding in takes no clicks.
    QObject *switcher = m_window->findChild<QObject *>(QStringLiteral("shellSwitcher"));
    QTRY_VERIFY(!switcher || !switcher->property("busy").toBool());
    // Layouts settle at the next frame; a position read before that can miss the button.
    QTest::qWait(100);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void UiShellTest::type(const QString &field, const QString &text)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY((target = item(field)) != nullptr);
    target->forceActiveFocus();
    target->setProperty("text", QString());
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

QString UiShellTest::devCode()
{
    QQuickItem *label = item(QStringLiteral("devCodeLabel"));
    return label ? label->property("text").toString().mid(QStringLiteral("Dev OTP: ").size()) : QString();
}

void UiShellTest::signIn(const QString &phone)
{
    type(QStringLiteral("phoneField"), phone);
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
    QCOMPARE(item(QStringLiteral("otpSentLabel"))->property("text").toString(), QStringLiteral("OTP sent to ") + phone);
    type(QStringLiteral("otpField"), devCode());
    click(QStringLiteral("verifyOtpButton"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
    QTRY_VERIFY(item(QStringLiteral("homeShell")));
}

void UiShellTest::shot(const QString &name)
{
    QTest::qWait(400); // let transitions finish
    const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    m_window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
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
    signIn(QStringLiteral("+923001111111"));
    QTest::qWait(300);
    QVERIFY(!item(QStringLiteral("continueButton")));
}

void UiShellTest::refusesEmptyPhoneAndCode()
{
    type(QStringLiteral("phoneField"), QStringLiteral("   "));
    click(QStringLiteral("sendOtpButton"));
    QTRY_COMPARE(item(QStringLiteral("loginError"))->property("text").toString(),
                 QStringLiteral("Enter your phone number"));
    QVERIFY(!item(QStringLiteral("otpField")));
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

void UiShellTest::failedVerificationBringsAFreshLogin()
{
    type(QStringLiteral("phoneField"), QStringLiteral("03003333333"));
    click(QStringLiteral("sendOtpButton"));
    QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
    const QString wrong = devCode() == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    type(QStringLiteral("otpField"), wrong);
    click(QStringLiteral("verifyOtpButton"));
    QTRY_VERIFY(m_app->shellPage().startsWith(QLatin1String("err-")));
    // A fresh login screen at its first step.
    QTRY_VERIFY(item(QStringLiteral("phoneField")));
    QCOMPARE(item(QStringLiteral("phoneField"))->property("text").toString(), QString());
    shot(QStringLiteral("login-after-failure"));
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

QTEST_MAIN(UiShellTest)
#include "test_ui_shell.moc"
