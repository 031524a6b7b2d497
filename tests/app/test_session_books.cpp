// The whole container on one machine: whoever is signed in sees their own books only, and nothing of one
// user or business is ever written over another's.
#include "app_container.h"
#include "app_database.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "database_outbox_writer.h"
#include "karobar_registry_controller.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"
#include "pos_controller.h"
#include "sync_worker.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "container_fixture.h"
#include "test_support.h"

namespace {

const QString kPhoneA = QStringLiteral("03001111111");
const QString kPhoneB = QStringLiteral("03002222222");

// One computer: a data folder, a preference store the test can look into, and the application's container.
struct Computer {
    QTemporaryDir dir;
    MemoryPreferenceStore *prefs = new MemoryPreferenceStore; // owned by the container
    std::unique_ptr<AppContainer> app;

    explicit Computer(const QString &baseUrl)
    {
        AppContainer::Overrides overrides = testOverrides();
        overrides.prefs = [this] { return std::unique_ptr<PreferenceStore>(prefs); };
        app = std::make_unique<AppContainer>(AppContainer::Settings{dir.path(), baseUrl}, overrides);
        await(app->auth().whenRestored());
    }

    ~Computer()
    {
        await(app->shutDown());
        app.reset();
    }

    void signIn(const QString &phone)
    {
        const std::optional<QString> code = await(app->auth().requestOtp(phone));
        QVERIFY(code.has_value());
        await(app->auth().verifyOtp(*code));
        await(app->afterSignIn());
        QTRY_VERIFY(app->ledger().hydrated());
        QTRY_VERIFY(app->pos().state().hydrated);
    }

    void signOut() { await(app->auth().signOut()); }

    // Every queued document write and outbox insert has landed.
    void settle()
    {
        await(app->ledger().flush());
        await(app->pos().flush());
        QTRY_COMPARE(app->outbox().inFlight(), 0);
    }

    // A pass of its own once no other pass runs.
    void sync()
    {
        QTRY_VERIFY(!app->syncWorker().inFlight());
        await(app->syncWorker().tick());
    }

    QStringList partyNames() const { return partyNamesOf(*app); }

    QString tenant() const { return app->auth().session()->tenantId; }

    // Every stored text whose key ends with the tenant id.
    QHash<QString, QByteArray> documentsOf(const QString &tenantId) const
    {
        QHash<QString, QByteArray> out;
        for (const QString &key : prefs->keys()) {
            if (key.endsWith(QLatin1Char('_') + tenantId))
                out.insert(key, prefs->peek(key).value_or(QByteArray()));
        }
        return out;
    }
};

} // namespace

class SessionBooksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signingInAgainShowsTheSignInBusinessBooks();
    void anotherPhoneNeverSeesTheFirstPhonesBooks();
    void deletingTheCurrentBusinessLeavesNothingBehind();
    void queuedChangesWaitForTheirOwnUser();
    void eachUserPullsFromTheirOwnCursor();
    void exitEndsASyncPassThatWaitsOnTheServer();
};

void SessionBooksTest::signingInAgainShowsTheSignInBusinessBooks()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    const QString home = pc.tenant();
    pc.app->ledger().addParty(QStringLiteral("Asif"), PartyType::customer);
    pc.app->pos().addCategory(QStringLiteral("Home drinks"));
    pc.settle();

    const std::optional<KarobarProfile> x = await(pc.app->registry().createKarobar(QStringLiteral("Second shop")));
    QVERIFY(x.has_value());
    QTRY_VERIFY(pc.app->ledger().hydrated());
    QCOMPARE(pc.partyNames(), QStringList());
    QVERIFY(pc.app->pos().state().categories.isEmpty());
    pc.app->ledger().addParty(QStringLiteral("Xavier"), PartyType::supplier);
    BusinessProfile profile = pc.app->businessProfile().state();
    profile.printerName = QStringLiteral("Second shop printer");
    await(pc.app->businessProfile().save(profile));
    pc.settle();
    const QHash<QString, QByteArray> secondShop = pc.documentsOf(x->id);

    pc.signOut();
    // The login screen holds nothing of the books.
    QCOMPARE(pc.partyNames(), QStringList());
    QVERIFY(!pc.app->ledger().hydrated());
    QVERIFY(pc.app->pos().state().categories.isEmpty());
    QCOMPARE(pc.app->businessProfile().state(), BusinessProfile());

    pc.signIn(kPhoneA);
    QCOMPARE(pc.tenant(), home);
    QCOMPARE(pc.partyNames(), QStringList({"Asif"}));
    QCOMPARE(pc.app->pos().state().categories.size(), 1);
    QTRY_COMPARE(pc.app->businessProfile().state().printerName, QString());
    pc.app->ledger().addParty(QStringLiteral("Bashir"), PartyType::customer);
    pc.app->pos().addCategory(QStringLiteral("Snacks"));
    pc.settle();
    QCOMPARE(pc.partyNames(), QStringList({"Asif", "Bashir"}));
    // The other business's documents are exactly as they were left.
    QCOMPARE(pc.documentsOf(x->id), secondShop);
}

void SessionBooksTest::anotherPhoneNeverSeesTheFirstPhonesBooks()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    const QString first = pc.tenant();
    pc.app->ledger().addParty(QStringLiteral("Asif"), PartyType::customer);
    pc.settle();
    pc.signOut();
    const QHash<QString, QByteArray> firstBooks = pc.documentsOf(first);
    QVERIFY(!firstBooks.isEmpty());

    pc.signIn(kPhoneB);
    QVERIFY(pc.tenant() != first);
    QCOMPARE(pc.partyNames(), QStringList());
    pc.app->ledger().addParty(QStringLiteral("Bilal"), PartyType::customer);
    pc.settle();
    QCOMPARE(pc.partyNames(), QStringList({"Bilal"}));
    QCOMPARE(pc.documentsOf(first), firstBooks);
}

void SessionBooksTest::deletingTheCurrentBusinessLeavesNothingBehind()
{
    Server server;
    Computer pc(server.server.baseUrl());
    pc.signIn(kPhoneA);
    const std::optional<KarobarProfile> x = await(pc.app->registry().createKarobar(QStringLiteral("Stall")));
    QTRY_VERIFY(pc.app->ledger().hydrated());
    // Slow writes: the change below is still queued when the business is deleted.
    pc.prefs->setDelayMs(30);
    pc.app->ledger().addParty(QStringLiteral("Late"), PartyType::customer);
    pc.app->pos().addCategory(QStringLiteral("Late"));
    QVERIFY(await(pc.app->registry().deleteKarobar(x->id)));
    pc.settle();
    QTest::qWait(100);
    QCOMPARE(pc.documentsOf(x->id).keys(), QStringList());
    QVERIFY(pc.tenant() != x->id);
    QCOMPARE(pc.partyNames(), QStringList());
}

void SessionBooksTest::queuedChangesWaitForTheirOwnUser()
{
    Server server;
    const QString url = server.server.baseUrl();
    Computer pc(url);
    pc.signIn(kPhoneA);
    const QString shopA = pc.tenant();
    pc.sync();
    // Made and not yet sent: it waits in the outbox.
    pc.app->ledger().addParty(QStringLiteral("Offline party"), PartyType::customer);
    pc.settle();
    pc.signOut();
    QCOMPARE(await(pc.app->database().pendingOutbox()).size(), 1);

    // Another user signs in on the same computer and syncs: the change is not theirs to send.
    pc.signIn(kPhoneB);
    pc.sync();
    QCOMPARE(pc.app->syncWorker().failureCount(), 0);
    QCOMPARE(await(pc.app->database().pendingOutbox()).size(), 1);
    pc.signOut();

    // Its own user signs in again: it goes out, under its own business.
    pc.signIn(kPhoneA);
    QCOMPARE(pc.tenant(), shopA);
    pc.sync();
    QTRY_VERIFY(await(pc.app->database().pendingOutbox()).isEmpty());

    Computer other(url);
    other.signIn(kPhoneA);
    other.sync();
    QCOMPARE(other.partyNames(), QStringList({"Offline party"}));

    Computer shopB(url);
    shopB.signIn(kPhoneB);
    shopB.sync();
    QCOMPARE(shopB.partyNames(), QStringList());
}

void SessionBooksTest::eachUserPullsFromTheirOwnCursor()
{
    // Two users share this computer; each also works on a computer of their own. A's business has
    // more changes than B's, so a position shared between them skips B's earlier changes.
    Server server;
    const QString url = server.server.baseUrl();
    Computer otherA(url);
    otherA.signIn(kPhoneA);
    Computer otherB(url);
    otherB.signIn(kPhoneB);
    const auto add = [](Computer &c, const QStringList &names) {
        for (const QString &name : names)
            c.app->ledger().addParty(name, PartyType::customer);
        c.settle();
        c.sync();
        QTRY_VERIFY(await(c.app->database().pendingOutbox()).isEmpty());
    };
    add(otherA, {"A1", "A2", "A3"});
    add(otherB, {"B1"});

    Computer pc(url);
    pc.signIn(kPhoneA);
    pc.sync();
    QCOMPARE(pc.partyNames(), QStringList({"A1", "A2", "A3"}));
    pc.signOut();
    pc.signIn(kPhoneB);
    pc.sync();
    QCOMPARE(pc.partyNames(), QStringList({"B1"}));
    pc.signOut();

    add(otherA, {"A4"});
    add(otherB, {"B2"});
    pc.signIn(kPhoneA);
    pc.sync();
    QCOMPARE(pc.partyNames(), QStringList({"A1", "A2", "A3", "A4"}));
    pc.signOut();
    pc.signIn(kPhoneB);
    pc.sync();
    QCOMPARE(pc.partyNames(), QStringList({"B1", "B2"}));
}

void SessionBooksTest::exitEndsASyncPassThatWaitsOnTheServer()
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(silent.serverPort());

    auto *prefs = new MemoryPreferenceStore;
    AuthSession session;
    session.accessToken = QStringLiteral("a1");
    session.refreshToken = QStringLiteral("r1");
    session.phone = kPhoneA;
    session.userId = QStringLiteral("u1");
    session.tenantId = QStringLiteral("t1");
    session.businessName = QStringLiteral("Shop");
    session.deviceId = QStringLiteral("d1");
    prefs->put(AuthController::sessionKey, Json::writeBytes(session.toJson()));
    QTemporaryDir dir;
    AppContainer::Overrides overrides;
    overrides.prefs = [prefs] { return std::unique_ptr<PreferenceStore>(prefs); };
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    overrides.connectivity = [] { return std::make_unique<ConnectivityMonitor>(); };
    auto app = std::make_unique<AppContainer>(AppContainer::Settings{dir.path(), url}, overrides);
    await(app->auth().whenRestored());
    QVERIFY(app->auth().session().has_value());
    QTRY_VERIFY(app->ledger().hydrated());
    app->ledger().addParty(QStringLiteral("Asif"), PartyType::customer);
    await(app->ledger().flush());
    app->syncWorker().tick();
    QTRY_VERIFY(!held.isEmpty());
    QVERIFY(app->syncWorker().inFlight());

    QElapsedTimer clock;
    clock.start();
    await(app->shutDown());
    app.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Nothing of the container is touched once it is gone.
    QTest::qWait(200);
}

QTEST_GUILESS_MAIN(SessionBooksTest)
#include "test_session_books.moc"
