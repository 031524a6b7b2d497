/*
 * Runs a real server inside the test process and checks it from outside, through HTTP, bare
 * sockets and TLS, with a few looks into its store. A fixture gives the server a folder, a clock
 * that the test moves and a client; production tests add a fake message gateway that catches the
 * codes. Server, gateway and clients share one thread, so waiting has to keep the event loop
 * running, or nobody would answer. Expiry and rate limits follow the test clock, while connection
 * timeouts run in real time.
 */
#include "dev_server.h"
#include "dev_server_store.h"
#include "fake_clock.h"
#include "server_config.h"
#include "server_database.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "devserver_http.h"
#include "postgres_cluster.h"
#include "test_support.h"

using namespace DevServerHttp;

namespace {

// With RUKKA_TEST_DATABASE=postgresql every server of these tests keeps its data in a database of its own
// on a throwaway cluster; otherwise in a SQLite file.
PostgresCluster *cluster = nullptr;

// A server in its own temporary folder (and database), with a clock the test moves.
struct Fixture {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // client goes before the server, and the server before the clock it points to and the folder
    // it writes in.
    QTemporaryDir dir;
    FakeClock clock;
    DevServer::Options options;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<Http> http;

    explicit Fixture(qint64 maxRequestBytes = 32 * 1024 * 1024)
    {
        options.maxRequestBytes = maxRequestBytes;
        start();
    }
    // The data folder and the clock in the given options are overwritten by start(); other
    // settings are used as they are, except that an empty database may be filled in.
    explicit Fixture(const DevServer::Options &custom)
        : options(custom)
    {
        start();
    }
    void start()
    {
        // Also serves as a restart. The old server has to be gone before a new one opens the same
        // data, and its client goes first because it points at the old address.
        http.reset();
        server.reset();
        options.dataDir = dir.path();
        options.clock = &clock;
        // A restart finds the name from the first start and keeps it, so the data is still there.
        // Creating a database each time would make the restart tests look at an empty one.
        if (cluster && options.database.isEmpty()) {
            options.database = cluster->createDatabase();
            if (options.database.isEmpty())
                qFatal("cannot create a database: %s", qPrintable(cluster->reason()));
        }
        server = std::make_unique<DevServer>(options);
        // Port 0 lets the system pick a free port. The address is therefore known only after this
        // call, and a client made before a restart would hold the old one.
        server->start(0);
        http = std::make_unique<Http>(server->baseUrl());
    }
};

QList<qint64> changeCursors(const Reply &reply)
{
    QList<qint64> out;
    for (const json::value &c : reply.body.at("changes").as_array())
        out.append(c.at("cursor").as_int64());
    return out;
}

// A connection that sends what the test gives it, byte for byte, and collects what comes back.
struct RawConnection {
    QTcpSocket socket;
    QByteArray received;

    // Waiting without the event loop works here although the server shares the thread: the system
    // completes a TCP connection to a listening port before the server accepts it. The server
    // takes notice once events run again.
    explicit RawConnection(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }
    // Sends and lets both ends run until the bytes have left.
    void send(const QByteArray &bytes)
    {
        // Writing only queues the bytes; the loop below has to run for them to leave. The extra 50
        // milliseconds give the server time to read what arrived.
        socket.write(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(socket.bytesToWrite(), 0, 10000);
        settle(50);
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// The length is stated apart from the body, so a test can promise more bytes than it sends and
// leave the server waiting for the rest.
QByteArray requestHead(qint64 contentLength)
{
    return "POST /api/v1/auth/otp/request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(contentLength) + "\r\n\r\n";
}

// A code request for "0300" whose body is `size` bytes long, blanks first.
QByteArray paddedBody(qsizetype size)
{
    // JSON allows leading blanks, so the request stays valid at any size from 16 bytes, the length
    // of this text, upwards. A size of 550,000 gives 549,984 blanks before it.
    const QByteArray json = R"({"phone":"0300"})";
    return QByteArray(size - json.size(), ' ') + json;
}

// Ali's two devices push and page through pulls in rounds, while Sana's shop is busy or quiet. Gives
// every pull reply of Ali's counter as it came, and the keys Ali's shop pushed.
std::pair<QList<QByteArray>, QStringList> aliPullsWhileSanaIs(bool busy)
{
    Fixture f;
    Http &http = *f.http;
    const Login shop = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-shop"));
    const Login counter = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-counter"));
    const Login sana = http.signIn(QStringLiteral("0311"), QStringLiteral("hw-s"));
    // The count is part of the key because Sana pushes twice a round. Without it the five keys of
    // the small push would repeat the first five of the large one and be deduplicated, and the
    // second push would add nothing.
    const auto sanaPushes = [&](int round, int count) {
        json::array mutations;
        for (int i = 0; i < count; ++i)
            mutations.emplace_back(mutation(QStringLiteral("s%1-%2-%3").arg(round).arg(count).arg(i)));
        http.post(QStringLiteral("/sync/push"), pushBody(mutations), bearer(sana));
    };
    QList<QByteArray> replies;
    QStringList pushed;
    qint64 cursor = 0;
    for (int round = 0; round < 4; ++round) {
        // Grows from 37 to 148 changes over the four rounds. If Sana's changes leaked into Ali's
        // cursors, the replies would differ from those of the quiet run.
        if (busy)
            sanaPushes(round, 37 * (round + 1));
        json::array mutations;
        for (int i = 0; i < 3; ++i) {
            pushed.append(QStringLiteral("a%1-%2").arg(round).arg(i));
            mutations.emplace_back(mutation(pushed.constLast()));
        }
        http.post(QStringLiteral("/sync/push"), pushBody(mutations), bearer(shop));
        if (busy)
            sanaPushes(round, 5);
        // Three new changes at two a page take two pulls, one with two changes and one with the
        // last. The cursor is kept between rounds, so a later round sees only what came after.
        bool more = true;
        while (more) {
            const Reply page =
                http.post(QStringLiteral("/sync/pull"), pullBody(cursor, 2, cursor == 0), bearer(counter));
            replies.append(page.raw);
            cursor = page.body.at("next_cursor").as_int64();
            more = page.body.at("has_more").as_bool();
        }
    }
    return {replies, pushed};
}

} // namespace

// An SMS gateway on loopback that keeps what it is sent.
struct FakeGateway {
    struct Message {
        QByteArray authorization;
        QString to;
        QString text;
    };
    QHttpServer http;
    QList<Message> received;
    quint16 port = 0;

    FakeGateway()
    {
        // The handler keeps a pointer to this object, so a gateway must stay where it was built
        // for as long as it listens.
        http.route("/send", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest &request) {
            const json::object body = DevServerStore::bodyObject(request.body());
            received.append({request.value("Authorization"), Json::toQString(body.at("to").as_string()),
                             Json::toQString(body.at("message").as_string())});
            return QHttpServerResponse(QByteArray("application/json"), QByteArray("{}"));
        });
        port = http.listen(QHostAddress::LocalHost, 0);
    }
    CodeSender::Gateway gateway() const
    {
        // The address contains the port, so the gateway has to be listening before the server's
        // options are made from it. The server puts the code where {code} stands.
        return {QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(port)), QStringLiteral("gw-secret"),
                QStringLiteral("Rukka Books code {code}. Do not share it.")};
    }
    // The code in the last message sent to `phone`.
    QString lastCodeFor(const QString &phone) const
    {
        // Searches from the newest message back, since an earlier code for the same phone no
        // longer works. Split at blanks, "Rukka Books code 123456. Do not share it." has "123456."
        // as its field 3, and chopping one character removes the full stop. Changing the text in
        // gateway() means changing this too.
        for (auto it = received.crbegin(); it != received.crend(); ++it)
            if (it->to == phone)
                return it->text.section(QLatin1Char(' '), 3, 3).chopped(1);
        return {};
    }
};

// The gateway has to outlive the server made with these options, so the tests declare it before
// their fixture.
DevServer::Options productionOptions(const FakeGateway &gateway)
{
    DevServer::Options o;
    o.production = true;
    o.codeGateway = gateway.gateway();
    return o;
}

// Lets the event loop run until `done` holds, for at most ten seconds.
template <class F>
bool waitFor(F done)
{
    // The condition is tested once more after the loop, so one that came true just as the time ran
    // out still counts.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Signs in with the code the gateway received.
Login signInThroughGateway(Http &http, const FakeGateway &gateway, const QString &phone, const QString &hardwareUuid)
{
    // Counted before the request, so the wait below ends on the new message and not on one from an
    // earlier sign-in.
    const qsizetype before = gateway.received.size();
    const Reply requested = http.post(QStringLiteral("/auth/otp/request"), {{"phone", Json::fromQString(phone)}});
    if (requested.status != 200)
        qFatal("code request failed: %s", requested.raw.constData());
    // The server answers the request without waiting for the gateway, so the code may still be on
    // its way when the reply is in.
    if (!waitFor([&] { return gateway.received.size() > before; }))
        qFatal("the gateway received no code");
    const Reply verified =
        http.post(QStringLiteral("/auth/otp/verify"), {{"phone", Json::fromQString(phone)},
                                                       {"code", Json::fromQString(gateway.lastCodeFor(phone))},
                                                       {"hardware_uuid", Json::fromQString(hardwareUuid)}});
    if (verified.status != 200)
        qFatal("sign-in failed: %s", verified.raw.constData());
    // The user, tenant and business name stay empty; tests that sign in this way use just the
    // tokens and the device.
    return Login{verified.text("access_token"), verified.text("refresh_token"), verified.text("device_id"), {}, {}, {}};
}

// Messages logged while it lives.
struct LogCapture {
    // Static because a message handler is a plain function and cannot reach an object. Two
    // captures at once would therefore share and clear the same list.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        lines.clear();
        // While the capture lives, messages go into the list and are not passed on, so they do not
        // show in the test output.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { lines << m; });
    }
    // Puts back the handler found at the start, which under Qt Test is the test framework's own.
    ~LogCapture() { qInstallMessageHandler(previous); }
};

// Every text the server has stored: its files, or every row of its PostgreSQL database.
QByteArray storedBytes(const Fixture &f)
{
    QByteArray out;
    for (const QFileInfo &file : QDir(f.dir.path()).entryInfoList(QDir::Files)) {
        QFile in(file.filePath());
        if (in.open(QIODevice::ReadOnly))
            out += in.readAll();
    }
    // On PostgreSQL the data is not in the folder, so it is read through a second connection. The
    // host taken from the URL is the cluster's socket folder.
    if (f.options.database.startsWith(QLatin1String("postgresql:"))) {
        const QString name = QStringLiteral("stored_rows");
        {
            const DatabaseUrl url = DatabaseUrl::parse(f.options.database);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(url.host);
            db.setUserName(url.user);
            db.setDatabaseName(url.database);
            if (!db.open())
                qFatal("cannot read the database back: %s", qPrintable(db.lastError().text()));
            // Casting the whole row to text turns it into one value such as (1,abc), so a column
            // added later is searched as well, without being named here.
            for (const QString &table : db.tables()) {
                QSqlQuery q(db);
                // Table names come from the database itself.
                if (!q.exec(QStringLiteral("SELECT t::text FROM %1 t").arg(table)))
                    qFatal("cannot read %s", qPrintable(table));
                while (q.next())
                    out += q.value(0).toString().toUtf8() + '\n';
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    return out;
}

// Test slots build what they need themselves, so they can run alone or in another order. A slot
// ending in _data supplies rows, and Qt Test runs the slot of the same name once for each row.
class DevServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void oneTimeCodesFollowTheirRules();
    void signInCreatesUserBusinessAndDeviceOnce();
    void protectedEndpointsNeedAValidToken_data();
    void protectedEndpointsNeedAValidToken();
    void refreshGivesNewAccessTokensAndNoSecretIsStored();
    void pushAppliesEachChangeOnce();
    void pullPagesThroughTheOtherDevicesChanges();
    void pullRefusesMalformedRequests_data();
    void pullRefusesMalformedRequests();
    void keepsTenantsApart();
    void updatesTheTenantProfile();
    void boundsRequestSizes();
    void cutsOffStalledConnections_data();
    void cutsOffStalledConnections();
    void capsRequestDataOverAllConnections();
    void limitsCodeRequestsPerPhone();
    void cursorsTellNothingOfOtherTenants();
    void keepsCursorsOfAnOlderDataFolder();
    void keepsItsDataAcrossRestarts();
    void refusesABrokenAdsFile();
    void productionSendsCodesThroughTheGatewayOnly();
    void productionRotatesExpiresAndRevokesRefreshTokens();
    void productionLimitsCodeRequestsPerAddress();
    void capsConnections();
    void servesTls();
    void productionRefusesDevelopmentSettings_data();
    void productionRefusesDevelopmentSettings();
};

void DevServerTest::initTestCase()
{
    // An unset variable reads as empty, which leaves the cluster pointer null and the tests on
    // SQLite.
    if (qEnvironmentVariable("RUKKA_TEST_DATABASE") != u"postgresql")
        return;
    // Static so that the pointer kept for the other tests stays valid after this function returns.
    // The start happens once, as initTestCase() runs before the other slots.
    static PostgresCluster instance;
    // Skipping or failing here applies to the whole run. A machine without PostgreSQL skips, while
    // a cluster that should have started but did not is a failure, so a broken setup does not pass
    // for a missing one.
    if (!instance.start()) {
        if (instance.unavailable())
            QSKIP(qPrintable(QStringLiteral("PostgreSQL cannot run here: ") + instance.reason()));
        QFAIL(qPrintable(QStringLiteral("the PostgreSQL cluster did not start: ") + instance.reason()));
    }
    cluster = &instance;
}

void DevServerTest::cleanupTestCase()
{
    // Stopping now runs pg_ctl while the application object still exists. The static instance is
    // destroyed after main() has ended and then has nothing left to stop.
    if (cluster)
        cluster->stop();
    cluster = nullptr;
}

void DevServerTest::oneTimeCodesFollowTheirRules()
{
    Fixture f;
    Http &http = *f.http;
    const auto verify = [&](const QString &code) {
        return http.post(QStringLiteral("/auth/otp/verify"),
                         {{"phone", "0300"}, {"code", Json::fromQString(code)}, {"hardware_uuid", "hw"}});
    };
    // The blanks around the number are deliberate: verify() sends it without them, so the code is
    // found only if the server trims the phone before storing it.
    const auto request = [&] { return http.post(QStringLiteral("/auth/otp/request"), {{"phone", " 0300 "}}); };

    Reply r = http.post(QStringLiteral("/auth/otp/request"), {{"phone", "  "}});
    QCOMPARE(r.status, 400);
    QCOMPARE(r.error(), QStringLiteral("Phone is required"));
    QCOMPARE(http.call("POST", QStringLiteral("/auth/otp/request"), "not json").status, 400);

    // Five wrong tries spend the code: even the right one fails afterwards.
    QString code = request().text("dev_code");
    QCOMPARE(code.size(), 6);
    // Picks a code that differs from the real one for certain: for "000000" it takes "111111",
    // otherwise "000000".
    const QString wrong = code == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
    for (int i = 0; i < 4; ++i)
        QCOMPARE(verify(wrong).error(), QStringLiteral("Invalid code"));
    // The fifth wrong try is the one that gets 429. The right code then gets 400 because no live
    // code is left for the phone.
    QCOMPARE(verify(wrong).status, 429);
    QCOMPARE(verify(code).status, 400);

    // Valid for five minutes.
    code = request().text("dev_code");
    // One second past the 300 that the production reply announces as expires_in.
    f.clock.advanceSeconds(301);
    QCOMPARE(verify(code).status, 400);

    // Used once.
    code = request().text("dev_code");
    QCOMPARE(verify(code).status, 200);
    QCOMPARE(verify(code).status, 400);

    // A new request replaces the earlier code.
    const QString first = request().text("dev_code");
    // The fifth code request for this phone, all within 301 seconds on the test clock. Five in ten
    // minutes is the limit, so one more request in this test would be refused with 429 unless the
    // clock is moved further.
    const QString second = request().text("dev_code");
    // Codes are random, so two in a row can be equal. In that case the first would rightly be
    // accepted and would spend the second.
    if (first != second)
        QCOMPARE(verify(first).status, 400);
    QCOMPARE(verify(second).status, 200);
}

void DevServerTest::signInCreatesUserBusinessAndDeviceOnce()
{
    Fixture f;
    const Login first = f.http->signIn(QStringLiteral("03001234567"), QStringLiteral("hw-1"));
    QCOMPARE(first.businessName, QStringLiteral("My Business"));
    const Login again = f.http->signIn(QStringLiteral("03001234567"), QStringLiteral("hw-1"));
    QCOMPARE(again.userId, first.userId);
    QCOMPARE(again.tenantId, first.tenantId);
    QCOMPARE(again.deviceId, first.deviceId);
    QVERIFY(again.accessToken != first.accessToken);
    // Another machine of the same user joins the existing business and becomes a second device in
    // it.
    const Login otherMachine = f.http->signIn(QStringLiteral("03001234567"), QStringLiteral("hw-2"));
    QCOMPARE(otherMachine.tenantId, first.tenantId);
    QVERIFY(otherMachine.deviceId != first.deviceId);
    // The same hardware under another phone is a device of its own: a device is known by its user
    // together with the hardware, not by the hardware alone.
    const Login otherUser = f.http->signIn(QStringLiteral("03111234567"), QStringLiteral("hw-1"));
    QVERIFY(otherUser.userId != first.userId);
    QVERIFY(otherUser.tenantId != first.tenantId);
    QVERIFY(otherUser.deviceId != first.deviceId);
}

void DevServerTest::protectedEndpointsNeedAValidToken_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // The bodies are valid on purpose. With a good token these calls must give 200, so a 401 can
    // only come from the authorization.
    QTest::newRow("profile") << QByteArray("GET") << "/tenant/profile" << QByteArray();
    QTest::newRow("profile update") << QByteArray("PATCH") << "/tenant/profile"
                                    << QByteArray(R"({"business_name":"X"})");
    QTest::newRow("push") << QByteArray("POST") << "/sync/push" << Json::writeBytes(pushBody({mutation("k1")}));
    QTest::newRow("pull") << QByteArray("POST") << "/sync/pull" << Json::writeBytes(pullBody(0));
}

void DevServerTest::protectedEndpointsNeedAValidToken()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    Fixture f;
    const Login login = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw"));
    // From nothing at all to near misses: no header, the scheme without a token, an unknown token,
    // the right token under the wrong scheme, and a refresh token used as an access token.
    const QList<Headers> refused = {
        {},
        {{"Authorization", "Bearer"}},
        {{"Authorization", "Bearer made-up-token"}},
        {{"Authorization", "Basic " + login.accessToken.toUtf8()}},
        {{"Authorization", "Bearer " + login.refreshToken.toUtf8()}},
    };
    for (const Headers &headers : refused) {
        const Reply r = f.http->call(method, path, body, headers);
        QCOMPARE(r.status, 401);
        QVERIFY(!r.error().isEmpty());
    }
    // The same call with the proper header succeeds, which shows that the refusals above were due
    // to the header.
    QCOMPARE(f.http->call(method, path, body, bearer(login)).status, 200);
    // An access token lives for 3600 seconds and is already refused at exactly that age, not just
    // after it.
    f.clock.advanceSeconds(3600);
    const Reply expired = f.http->call(method, path, body, bearer(login));
    QCOMPARE(expired.status, 401);
    QCOMPARE(expired.error(), QStringLiteral("Invalid or expired access token"));

    // The public endpoints need none.
    QCOMPARE(f.http->call("GET", QStringLiteral("/ads")).raw, QByteArray(R"({"ads":[]})"));
}

void DevServerTest::refreshGivesNewAccessTokensAndNoSecretIsStored()
{
    Fixture f;
    Http &http = *f.http;
    // Requested separately so that the test knows a code to search for later. The sign-in on the
    // next line asks for its own, which replaces this one.
    const Reply otp = http.post(QStringLiteral("/auth/otp/request"), {{"phone", "0300"}});
    const Login login = http.signIn(QStringLiteral("0300"), QStringLiteral("hw"));

    // The first token is 3000 seconds old at the refresh. With the 601 added further down it
    // reaches 3601, past its hour, while the new one is 601 seconds old.
    f.clock.advanceSeconds(3000);
    const Reply refreshed =
        http.post(QStringLiteral("/auth/token/refresh"), {{"refresh_token", Json::fromQString(login.refreshToken)}});
    QCOMPARE(refreshed.status, 200);
    Login renewed = login;
    renewed.accessToken = refreshed.text("access_token");
    QVERIFY(renewed.accessToken != login.accessToken);
    f.clock.advanceSeconds(601); // the first token has expired, the new one has not
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(login)).status, 401);
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(renewed)).status, 200);

    const Reply unknown = http.post(QStringLiteral("/auth/token/refresh"), {{"refresh_token", "nope"}});
    QCOMPARE(unknown.status, 401);
    QCOMPARE(unknown.error(), QStringLiteral("Invalid refresh token"));

    // Tokens and codes are kept only as hashes: none of them appears in what the server stored.
    f.server.reset();
    // The server is closed before this, so its files are complete and are not being written while
    // they are read.
    const QByteArray stored = storedBytes(f);
    QVERIFY(stored.contains(login.userId.toUtf8())); // the read reached the data
    for (const QString &secret : {login.accessToken, login.refreshToken, renewed.accessToken, otp.text("dev_code")})
        QVERIFY(!stored.contains(secret.toUtf8()));
}

void DevServerTest::pushAppliesEachChangeOnce()
{
    Fixture f;
    const Login login = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw"));
    // One batch covers the outcomes in order: a new key, the same key again, an unknown entity
    // type, a list as payload, an entry that is no object, one without a key, and a second valid
    // change. Results come back by position, so the expected list below follows this order.
    const json::object batch =
        pushBody({mutation("k1"), mutation("k1"), mutation("k2", "unknown"), mutation("k3", "party", json::array{1, 2}),
                  json::value("not a change"), json::object{{"entity_type", "party"}, {"payload", json::object{}}},
                  mutation("k4", "pos_item", json::object{{"price", 1.0}, {"a", nullptr}})});
    const Reply first = f.http->post(QStringLiteral("/sync/push"), batch, bearer(login));
    QCOMPARE(first.status, 200);
    QCOMPARE(statuses(first),
             (QStringList{"APPLIED", "DEDUPLICATED", "REJECTED", "REJECTED", "REJECTED", "REJECTED", "APPLIED"}));
    const json::array &results = first.body.at("results").as_array();
    QCOMPARE(Json::write(results.at(2)),
             std::string(R"({"idempotency_key":"k2","status":"REJECTED","reason":"unknown entity type"})"));
    QCOMPARE(Json::write(results.at(3)),
             std::string(R"({"idempotency_key":"k3","status":"REJECTED","reason":"payload must be an object"})"));
    // An entry that is plain text has no key to report, and its result says so with null instead
    // of being left out. Dropping it would shift the results after it.
    QVERIFY(results.at(4).at("idempotency_key").is_null());

    // Sending the batch again tells the two groups apart. Accepted keys are remembered and now
    // count as duplicates; rejected entries are not remembered and are judged afresh.
    const Reply again = f.http->post(QStringLiteral("/sync/push"), batch, bearer(login));
    QCOMPARE(statuses(again), (QStringList{"DEDUPLICATED", "DEDUPLICATED", "REJECTED", "REJECTED", "REJECTED",
                                           "REJECTED", "DEDUPLICATED"}));
    // Just k1 and k4 were stored, and repeating the batch added nothing.
    QCOMPARE(f.server->store().changeCount(), 2);

    // The payload comes back exactly as it was pushed.
    const Reply page = f.http->post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(login, "elsewhere"));
    // Entry 1 is k4, the second stored change. The number stays 1.0 instead of becoming 1, the
    // null is kept, and so is the order of the keys. The pull names another device because a
    // device does not receive its own changes.
    QCOMPARE(Json::write(page.body.at("changes").as_array().at(1).at("payload")),
             std::string(R"({"price":1.0,"a":null})"));

    QCOMPARE(f.http->post(QStringLiteral("/sync/push"), {{"mutations", 5}}, bearer(login)).status, 400);
    // The loop runs to the limit inclusive and so makes one change too many. The batch is refused
    // as a whole: the count further down is still 2, so not even the changes within the limit were
    // stored.
    json::array tooMany;
    for (int i = 0; i <= DevServerStore::maxMutationsPerPush; ++i)
        tooMany.emplace_back(mutation(QStringLiteral("m%1").arg(i)));
    QCOMPARE(f.http->post(QStringLiteral("/sync/push"), pushBody(tooMany), bearer(login)).status, 413);
    QCOMPARE(f.server->store().changeCount(), 2);

    // Keys are kept as they came: one with a leading U+FEFF is another key than without.
    const QString marked = QChar(0xFEFF) + QStringLiteral("k1");
    QCOMPARE(statuses(f.http->post(QStringLiteral("/sync/push"), pushBody({mutation(marked)}), bearer(login))),
             QStringList{"APPLIED"});
    // Cursor 2 lies just behind k1 and k4, so only the marked key is left to pull. This also shows
    // that rejected and repeated entries took no cursor numbers.
    QCOMPARE(changeKeys(f.http->post(QStringLiteral("/sync/pull"), pullBody(2), bearer(login, "elsewhere"))),
             QStringList{marked});
}

void DevServerTest::pullPagesThroughTheOtherDevicesChanges()
{
    Fixture f;
    Http &http = *f.http;
    const Login shop = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-shop"));
    const Login home = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-home"));
    QStringList pushed;
    // Three pushes of 150 make 450 changes, so the pages of 200 below do not line up with the
    // batches.
    for (int b = 0; b < 3; ++b) {
        json::array mutations;
        for (int i = 0; i < 150; ++i) {
            pushed.append(QStringLiteral("k%1").arg(b * 150 + i));
            mutations.emplace_back(mutation(pushed.constLast()));
        }
        QCOMPARE(http.post(QStringLiteral("/sync/push"), pushBody(mutations), bearer(shop)).status, 200);
    }

    // The other device pages through all 450, in push order.
    QStringList pulled;
    QList<bool> more;
    qint64 cursor = 0;
    // 450 changes at 200 a page come as 200, 200 and 50, hence the flags true, true, false. Like a
    // real client, the loop asks for a bootstrap on its first pull only.
    do {
        const Reply page = http.post(QStringLiteral("/sync/pull"), pullBody(cursor, 200, cursor == 0), bearer(home));
        QCOMPARE(page.status, 200);
        pulled += changeKeys(page);
        more.append(page.body.at("has_more").as_bool());
        const qint64 next = page.body.at("next_cursor").as_int64();
        // Guards the loop as well as the server: a cursor that stood still while more was promised
        // would make this test run for ever.
        QVERIFY(next > cursor);
        cursor = next;
    } while (more.constLast());
    QCOMPARE(pulled, pushed);
    QCOMPARE(more, (QList<bool>{true, true, false}));
    // At the end of the list a pull gives nothing and returns the same cursor, so a client can
    // keep asking with it.
    const Reply done = http.post(QStringLiteral("/sync/pull"), pullBody(cursor), bearer(home));
    QCOMPARE(changeKeys(done), QStringList());
    QCOMPARE(done.body.at("next_cursor").as_int64(), cursor);

    // The pushing device gets none of its own changes, and its cursor moves past them.
    const Reply own = http.post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(shop));
    QCOMPARE(changeKeys(own), QStringList());
    QCOMPARE(own.body.at("has_more"), json::value(false));
    // Though the page is empty, the cursor moves to the newest change. Otherwise the pushing
    // device would go over its own 450 changes again at each pull.
    QCOMPARE(own.body.at("next_cursor").as_int64(), cursor);
    // X-Device-ID names the device; without it the token's device is used.
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 5), bearer(shop, home.deviceId))).size(),
             5);

    // "bootstrap" starts from the beginning whatever the cursor; the limit is held within bounds.
    const Reply bootstrap = http.post(QStringLiteral("/sync/pull"), pullBody(300, 2, true), bearer(home));
    // The cursor of 300 is ignored: the page starts with the very first changes.
    QCOMPARE(changeKeys(bootstrap), (QStringList{"k0", "k1"}));
    // A limit of 0 is raised to 1, so a page can always make progress. A huge limit is accepted
    // without an error, and a body without a limit gets 200.
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 0), bearer(home))).size(), 1);
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 100000), bearer(home))).size(), 450);
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), json::object{}, bearer(home))).size(), 200);
    // A cursor beyond the newest change (a reset server) is brought back to it.
    const Reply beyond = http.post(QStringLiteral("/sync/pull"), pullBody(100000), bearer(home));
    // The server answers with its newest cursor, here 450. A client that kept 100000 would
    // otherwise miss the changes to come until the numbers had passed it.
    QCOMPARE(beyond.body.at("next_cursor").as_int64(), cursor);
}

void DevServerTest::pullRefusesMalformedRequests_data()
{
    // Values of the wrong type are refused and not converted: the text "5" is no cursor and the
    // text "true" is no flag. A quiet conversion could make a client start from the wrong place.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("negative cursor") << QByteArray(R"({"cursor":-1})");
    QTest::newRow("cursor with a fraction") << QByteArray(R"({"cursor":1.5})");
    QTest::newRow("cursor as text") << QByteArray(R"({"cursor":"5"})");
    QTest::newRow("limit as text") << QByteArray(R"({"cursor":0,"limit":"200"})");
    QTest::newRow("bootstrap as text") << QByteArray(R"({"cursor":0,"bootstrap":"true"})");
    QTest::newRow("list body") << QByteArray(R"([1])");
    QTest::newRow("not JSON") << QByteArray(R"({"cursor":)");
}

void DevServerTest::pullRefusesMalformedRequests()
{
    QFETCH(QByteArray, body);
    Fixture f;
    const Login login = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw"));
    // Uses call() with raw bytes, because post() takes a JSON object and could express neither the
    // list nor the broken text.
    const Reply r = f.http->call("POST", QStringLiteral("/sync/pull"), body, bearer(login));
    QCOMPARE(r.status, 400);
    QVERIFY(!r.error().isEmpty());
}

void DevServerTest::keepsTenantsApart()
{
    Fixture f;
    Http &http = *f.http;
    const Login ali = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-a"));
    const Login aliCounter = http.signIn(QStringLiteral("0300"), QStringLiteral("hw-a2"));
    const Login sana = http.signIn(QStringLiteral("0311"), QStringLiteral("hw-s"));

    // Builds a change whose payload names a tenant, in contrast to mutation(), whose default
    // payload names none.
    const auto withTenant = [](const QString &key, const QString &tenantId) {
        return mutation(key, "ledger_tx",
                        json::object{{"id", Json::fromQString(key)}, {"tenantId", Json::fromQString(tenantId)}});
    };
    const Reply pushed =
        http.post(QStringLiteral("/sync/push"),
                  pushBody({mutation("k1"), withTenant("own", ali.tenantId), withTenant("aimed-at-sana", sana.tenantId),
                            withTenant("other-business", QStringLiteral("local-business-2"))}),
                  bearer(ali));
    // Pushing accepts all four, including those that name another tenant. The difference shows on
    // pulling, where the last two are withheld.
    QCOMPARE(statuses(pushed), (QStringList{"APPLIED", "APPLIED", "APPLIED", "APPLIED"}));

    // Only changes of the token's tenant, with no tenant or that tenant in the payload, come back.
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(aliCounter))),
             (QStringList{"k1", "own"}));
    // The change aimed at Sana does not reach her either: it is filed under the tenant of the
    // token that pushed it, whatever the payload says.
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(sana))), QStringList());

    // Idempotency keys are per tenant: another tenant's "k1" is a change of its own.
    QCOMPARE(statuses(http.post(QStringLiteral("/sync/push"), pushBody({mutation("k1")}), bearer(sana))),
             QStringList{"APPLIED"});
    // Sana's k1 has neither replaced Ali's nor appeared beside it.
    QCOMPARE(changeKeys(http.post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(aliCounter))),
             (QStringList{"k1", "own"}));

    // The request names no tenant. Which profile changes follows from the token, so Ali's business
    // keeps its name.
    http.call("PATCH", QStringLiteral("/tenant/profile"), R"({"business_name":"Sana Boutique"})", bearer(sana));
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(ali)).text("business_name"),
             QStringLiteral("My Business"));
}

void DevServerTest::updatesTheTenantProfile()
{
    Fixture f;
    Http &http = *f.http;
    const Login login = http.signIn(QStringLiteral("0300"), QStringLiteral("hw"));
    // Compared as raw bytes, so the field names, their order and the empty texts for unset fields
    // are all part of what is checked.
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(login)).raw,
             QByteArray(R"({"business_name":"My Business","business_type":"","phone":"0300","address":""})"));

    // Fields that are absent keep their value, as business_type does here, while an empty text is
    // a value of its own and clears the phone.
    const Reply patched =
        http.call("PATCH", QStringLiteral("/tenant/profile"),
                  R"({"business_name":"Ali Kiryana","address":"Shop 4, Anarkali","phone":""})", bearer(login));
    QCOMPARE(
        patched.raw,
        QByteArray(R"({"business_name":"Ali Kiryana","business_type":"","phone":"","address":"Shop 4, Anarkali"})"));
    QCOMPARE(http.call("PATCH", QStringLiteral("/tenant/profile"), R"({"business_type":7})", bearer(login)).status,
             400);
    // 501 characters are too many for an address. The read after it still gives the earlier one,
    // so a refused update changes nothing.
    const QByteArray tooLong = R"({"address":")" + QByteArray(501, 'x') + R"("})";
    QCOMPARE(http.call("PATCH", QStringLiteral("/tenant/profile"), tooLong, bearer(login)).status, 400);
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(login)).text("address"),
             QStringLiteral("Shop 4, Anarkali"));

    // A leading U+FEFF is kept as part of the text.
    QCOMPARE(http.call("PATCH", QStringLiteral("/tenant/profile"),
                       "{\"address\":\"\xEF\xBB\xBF"
                       "Anarkali\"}",
                       bearer(login))
                 .status,
             200);
    // Checked in the raw bytes, so that no text conversion on the client's side can hide or add
    // the mark. The literal is split because a hex escape takes in the hex digits that follow, and
    // the A of Anarkali is one.
    QVERIFY(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(login))
                .raw.contains("\"address\":\"\xEF\xBB\xBF"
                              "Anarkali\""));

    // The next sign-in names the business as it is now known.
    QCOMPARE(http.signIn(QStringLiteral("0300"), QStringLiteral("hw")).businessName, QStringLiteral("Ali Kiryana"));
}

void DevServerTest::boundsRequestSizes()
{
    // The limit is 64 KiB and the body below is 256 KiB, four times as much.
    Fixture f(64 * 1024);
    Http &http = *f.http;
    // The server may close while the client is still sending. The client then sees no HTTP status,
    // which Reply reports as 0, so both outcomes count as refused.
    const Reply big = http.call("POST", QStringLiteral("/auth/otp/request"), QByteArray(256 * 1024, ' '));
    QVERIFY(big.status == 413 || big.status == 0); // refused, or cut off while still sending
    QCOMPARE(http.post(QStringLiteral("/auth/otp/request"), {{"phone", "0300"}}).status, 200);

    const Reply missing = http.call("GET", QStringLiteral("/nothing/here"));
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.error(), QStringLiteral("Not found"));
    // A known path with a method it does not support gets 404 as well, even without a token.
    QCOMPARE(http.call("DELETE", QStringLiteral("/tenant/profile")).status, 404);
}

void DevServerTest::cutsOffStalledConnections_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<QByteArray>("answer"); // the reply's status line, or nothing
    const QByteArray body = R"({"phone":"0300"})";
    // The rows stop at different points of a request: in the headers, before the body, inside the
    // body. Once a request has begun, the server says 408 before it closes.
    QTest::newRow("request line only") << QByteArray("POST /api/v1/auth/otp/request HTTP/1.1\r\n") << false
                                       << QByteArray("HTTP/1.1 408");
    QTest::newRow("headers without the body") << requestHead(body.size()) << false << QByteArray("HTTP/1.1 408");
    QTest::newRow("part of the body") << requestHead(body.size()) + body.left(5) << false << QByteArray("HTTP/1.1 408");
    QTest::newRow("trickled a byte at a time") << requestHead(body.size()) << true << QByteArray("HTTP/1.1 408");
    // No request has begun here, so there is nothing to answer and the connection is closed in
    // silence.
    QTest::newRow("nothing at all") << QByteArray() << false << QByteArray();
    // The request is complete and gets its 200. What ends the connection is the idle time
    // afterwards, not the request timeout.
    QTest::newRow("idle after an answer") << requestHead(body.size()) + body << false << QByteArray("HTTP/1.1 200");
}

void DevServerTest::cutsOffStalledConnections()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickle);
    QFETCH(QByteArray, answer);
    DevServer::Options options;
    // Real milliseconds: moving the fixture's clock does not shorten them. A begun request has
    // 300, a connection without one 600.
    options.requestTimeout = std::chrono::milliseconds(300);
    options.idleTimeout = std::chrono::milliseconds(600);
    Fixture f(options);

    RawConnection connection(f.server->port());
    if (trickle) {
        // Bytes that keep coming do not keep a request alive past its time.
        for (qsizetype i = 0; i < sent.size() && !connection.closed(); ++i) {
            connection.send(sent.mid(i, 1));
            // With the 50 milliseconds in send(), about 90 pass for each byte. The gaps stay well
            // below the 300 allowed, so a timer restarted by each byte would never fire, while one
            // for the whole request fires after a few bytes.
            settle(40);
        }
    } else if (!sent.isEmpty()) {
        connection.send(sent);
    }
    // The ten seconds only bound a failing run; with the timeouts above, the close is due in under
    // a second.
    QTRY_VERIFY_WITH_TIMEOUT(connection.closed(), 10000);
    if (answer.isEmpty())
        QCOMPARE(connection.received, QByteArray());
    else
        QVERIFY2(connection.received.startsWith(answer), connection.received.constData());

    // The server still answers new connections.
    QCOMPARE(f.http->post(QStringLiteral("/auth/otp/request"), {{"phone", "0311"}}).status, 200);
}

void DevServerTest::capsRequestDataOverAllConnections()
{
    DevServer::Options options;
    // With these numbers 550,000 bytes pass the limit for one request. Two connections that have
    // each sent 500,000 add up to 1,000,000, past the 900,000 for all of them together.
    options.maxRequestBytes = 600'000;
    options.maxBufferedRequestBytes = 900'000;
    Fixture f(options);
    const QByteArray body = paddedBody(550'000);

    // One connection holds most of the allowance with a body still arriving; a second one that would
    // take the total past it is turned away, while each alone is within the per-request limit.
    RawConnection first(f.server->port());
    first.send(requestHead(body.size()) + body.left(500'000));
    RawConnection second(f.server->port());
    // Written to the socket directly, because send() waits until the bytes have left, and the
    // server may close this connection before that happens.
    second.socket.write(requestHead(body.size()) + body.left(500'000));
    QTRY_VERIFY_WITH_TIMEOUT(second.closed(), 10000);
    // Refused with 503, unless the close overtook the answer while the request was still being sent.
    QVERIFY2(second.received.isEmpty() || second.received.startsWith("HTTP/1.1 503"), second.received.constData());

    // The first request is not disturbed, and what it held is given back once it is answered.
    first.send(body.mid(500'000));
    // Found in the answer's body, so the request was read to its end and not merely accepted.
    QTRY_VERIFY_WITH_TIMEOUT(first.received.contains("dev_code"), 10000);
    QVERIFY(first.received.startsWith("HTTP/1.1 200"));
    RawConnection third(f.server->port());
    // Fits only if the first request's share was given back: 550,000 still held and 550,000 more
    // would exceed the 900,000.
    third.send(requestHead(body.size()) + body);
    QTRY_VERIFY_WITH_TIMEOUT(third.received.contains("dev_code"), 10000);
}

void DevServerTest::limitsCodeRequestsPerPhone()
{
    Fixture f;
    Http &http = *f.http;
    const auto request = [&](const char *phone) {
        return http.post(QStringLiteral("/auth/otp/request"), {{"phone", phone}});
    };
    QString code;
    // Five requests are allowed, all at the same moment of the test clock. The code kept is that
    // of the last one, which replaced the others.
    for (int i = 0; i < 5; ++i) {
        const Reply r = request("0300");
        QCOMPARE(r.status, 200);
        code = r.text("dev_code");
    }
    // The blanks do not make it another phone: the request counts against the same limit.
    const Reply refused = request(" 0300 ");
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.error(), QStringLiteral("Too many code requests for this phone; try again in 10 minutes"));
    QVERIFY(refused.text("dev_code").isEmpty());
    QCOMPARE(request("0311").status, 200); // other phones are not held back
    // A refused request leaves the code already sent as it was.
    QCOMPARE(http.post(QStringLiteral("/auth/otp/verify"),
                       {{"phone", "0300"}, {"code", Json::fromQString(code)}, {"hardware_uuid", "hw"}})
                 .status,
             200);

    // 540 of the 600 seconds have passed, so 60 are left and the message speaks of a minute. The
    // 61 seconds after that bring it to 601, and the earlier requests no longer count.
    f.clock.advanceSeconds(540);
    QCOMPARE(request("0300").error(), QStringLiteral("Too many code requests for this phone; try again in a minute"));
    f.clock.advanceSeconds(61);
    QCOMPARE(request("0300").status, 200);
}

void DevServerTest::cursorsTellNothingOfOtherTenants()
{
    // Ali's counter sees the very same replies, cursors included, whether Sana's shop is busy or not,
    // and by sending back each cursor it was given it receives every change of Ali's shop once.
    const auto [busy, pushed] = aliPullsWhileSanaIs(true);
    // Each run has a server of its own, so the two start from the same empty state and differ only
    // in what Sana does.
    const auto [quiet, pushedQuietly] = aliPullsWhileSanaIs(false);
    // Whole replies are compared byte for byte, so a cursor, a flag or a page boundary that
    // depended on Sana would show.
    QCOMPARE(busy, quiet);
    QStringList pulled;
    for (const QByteArray &raw : busy) {
        Reply page;
        // The pages were kept as raw bytes, and changeKeys() reads a parsed body, so each is put
        // back into a Reply with nothing else set.
        page.body = Json::parse(Json::view(raw))->as_object();
        pulled += changeKeys(page);
    }
    QCOMPARE(pulled, pushed);
    // Four rounds of three changes make 12. The cursor counts Ali's changes alone, although Sana
    // pushed hundreds in between.
    QVERIFY2(busy.constLast().contains(R"("next_cursor":12)"), busy.constLast().constData());
}

void DevServerTest::keepsCursorsOfAnOlderDataFolder()
{
    if (cluster)
        QSKIP("older data folders are SQLite files");
    Fixture f;
    const Login shop = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw-shop"));
    const Login counter = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw-counter"));
    const Login sana = f.http->signIn(QStringLiteral("0311"), QStringLiteral("hw-s"));
    const Login sanaHome = f.http->signIn(QStringLiteral("0311"), QStringLiteral("hw-s2"));
    f.http.reset();
    f.server.reset();
    {
        // The file as the older server left it: one sequence over every tenant's changes, the cursor.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        // The server has been closed by now, so this connection has the file to itself while it
        // changes the tables.
        db.setDatabaseName(f.dir.filePath(DevServer::databaseFileName()));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The order matters: SQLite refuses to drop a column that an index still uses, so the
        // index goes before the column.
        for (const char *sql : {"DROP INDEX changes_by_tenant_cursor", "ALTER TABLE changes DROP COLUMN tenant_seq",
                                "DROP TABLE server_state", "DROP TABLE tenant_cursors", "DROP TABLE schema_version",
                                "CREATE INDEX changes_by_tenant ON changes (tenant_id, seq)"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), sql);
        // The two shops alternate, so the shared sequence gives Ali's changes 1, 3 and 5 and
        // Sana's 2, 4 and 6.
        const QList<std::pair<Login, QString>> rows = {{shop, "k1"}, {sana, "s1"}, {shop, "k2"},
                                                       {sana, "s2"}, {shop, "k3"}, {sana, "s3"}};
        for (const auto &[login, key] : rows) {
            // The sequence number is not given, so SQLite assigns it. The numbers expected below
            // hold because nothing was pushed before and the table is empty.
            QVERIFY(q.prepare(QStringLiteral(
                "INSERT INTO changes (tenant_id, device_id, idempotency_key, entity_type, operation, occurred_at, "
                "received_at, payload_json) VALUES (?, ?, ?, 'party', 'UPSERT', '', 0, '{}')")));
            q.addBindValue(login.tenantId);
            q.addBindValue(login.deviceId);
            q.addBindValue(key);
            QVERIFY(q.exec());
        }
        // Lets go of the last statement before the connection is closed, since an open query would
        // keep the connection in use.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    // Opens the same folder again, and the server has to bring the older tables up to date by
    // itself.
    f.start();
    Http &http = *f.http;
    const auto pull = [&](const Login &login, qint64 cursor) {
        return http.post(QStringLiteral("/sync/pull"), pullBody(cursor), bearer(login));
    };

    // Cursors handed out before keep their meaning.
    const Reply rest = pull(counter, 3);
    // Cursor 3 covers k1 and k2, so k3 at 5 remains. The next cursor is 6, the end of the old
    // shared sequence, not the 5 of Ali's last change.
    QCOMPARE(changeKeys(rest), QStringList{"k3"});
    QCOMPARE(rest.body.at("next_cursor").as_int64(), 6);
    // A new change lands after every cursor the older server could have handed out (6 was its newest).
    http.post(QStringLiteral("/sync/push"), pushBody({mutation("k4")}), bearer(shop));
    // The new change gets 7. Had the count gone on from Ali's own three changes, it would have got
    // 4 and been missed by a client already at 6.
    const Reply next = pull(counter, 6);
    QCOMPARE(changeKeys(next), QStringList{"k4"});
    QCOMPARE(next.body.at("next_cursor").as_int64(), 7);
    // Old changes keep their numbers, gaps included; 2, 4 and 6 belonged to Sana.
    QCOMPARE(changeCursors(pull(counter, 0)), (QList<qint64>{1, 3, 5, 7}));
    // Each tenant counts on from there by itself.
    http.post(QStringLiteral("/sync/push"), pushBody({mutation("s4")}), bearer(sana));
    const Reply sanaNext = pull(sanaHome, 6);
    QCOMPARE(changeKeys(sanaNext), QStringList{"s4"});
    // Ali's k4 has 7 too. From here on the same number can stand in both shops, since each counts
    // for itself.
    QCOMPARE(sanaNext.body.at("next_cursor").as_int64(), 7);
}

void DevServerTest::keepsItsDataAcrossRestarts()
{
    Fixture f;
    const Login login = f.http->signIn(QStringLiteral("0300"), QStringLiteral("hw"));
    f.http->post(QStringLiteral("/sync/push"), pushBody({mutation("k1")}), bearer(login));
    // Restarts on the same folder and database. The sign-in from before is used again below, so
    // the tokens have to survive as well as the changes.
    f.start();
    QCOMPARE(changeKeys(f.http->post(QStringLiteral("/sync/pull"), pullBody(0, 200, true), bearer(login, "other"))),
             QStringList{"k1"});
    // The key is recognized after the restart, so a client that repeats a push because it missed
    // the answer does not store the change twice.
    QCOMPARE(statuses(f.http->post(QStringLiteral("/sync/push"), pushBody({mutation("k1")}), bearer(login))),
             QStringList{"DEDUPLICATED"});
}

void DevServerTest::refusesABrokenAdsFile()
{
    QTemporaryDir dir;
    QFile ads(dir.filePath(QStringLiteral("ads.json")));
    QVERIFY(ads.open(QIODevice::WriteOnly));
    // Valid JSON of the wrong shape: "ads" is an object where the server's own answers have a
    // list.
    ads.write(R"({"ads":{}})");
    ads.close();
    DevServer::Options options;
    options.dataDir = dir.path();
    options.adsFile = ads.fileName();
    DevServer server(options);
    // Building the server does not fail; start() does, so a bad file is noticed before any client
    // is served. No fixture is used because it would start the server in its constructor.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, server.start(0));
    options.adsFile = dir.filePath(QStringLiteral("missing.json"));
    DevServer other(options);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, other.start(0));
}

void DevServerTest::productionSendsCodesThroughTheGatewayOnly()
{
    FakeGateway gateway;
    Fixture f(productionOptions(gateway));
    QCOMPARE(f.http->call("GET", QStringLiteral("/health")).raw, QByteArray(R"({"status":"ok"})"));

    LogCapture log;
    const Reply requested = f.http->post(QStringLiteral("/auth/otp/request"), {{"phone", "03001234567"}});
    QCOMPARE(requested.status, 200);
    // Compared as a whole, which shows that the production reply carries no dev_code. The only way
    // to the code is the gateway's message.
    QCOMPARE(requested.raw, QByteArray(R"({"sent":true,"expires_in":300})"));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.received.size(), 1, 10000);
    // A reference into the gateway's list. It holds because no further code is requested in this
    // test; another message could move the list's contents.
    const FakeGateway::Message &sent = gateway.received.constFirst();
    QCOMPARE(sent.authorization, QByteArray("Bearer gw-secret"));
    QCOMPARE(sent.to, QStringLiteral("03001234567"));
    const QString code = gateway.lastCodeFor(sent.to);
    QVERIFY2(code.size() == 6 && code.toInt() >= 0, qPrintable(sent.text));

    const Reply verified =
        f.http->post(QStringLiteral("/auth/otp/verify"),
                     {{"phone", "03001234567"}, {"code", Json::fromQString(code)}, {"hardware_uuid", "hw"}});
    QCOMPARE(verified.status, 200);
    // Neither the code nor the gateway's secret is logged.
    const QString logged = LogCapture::lines.join(u'\n');
    // Proves that the capture was working. On an empty log the two checks after it would pass
    // without meaning anything.
    QVERIFY(logged.contains(QLatin1String("event=code_sent")));
    QVERIFY(!logged.contains(code));
    QVERIFY(!logged.contains(QLatin1String("gw-secret")));
}

void DevServerTest::productionRotatesExpiresAndRevokesRefreshTokens()
{
    FakeGateway gateway;
    Fixture f(productionOptions(gateway));
    Http &http = *f.http;
    const auto refresh = [&](const QString &token) {
        return http.post(QStringLiteral("/auth/token/refresh"), {{"refresh_token", Json::fromQString(token)}});
    };
    const Login login = signInThroughGateway(http, gateway, QStringLiteral("0300"), QStringLiteral("hw"));

    // Each refresh spends the token it was given and hands out the next one.
    const Reply first = refresh(login.refreshToken);
    QCOMPARE(first.status, 200);
    const QString next = first.text("refresh_token");
    QVERIFY(!next.isEmpty() && next != login.refreshToken);
    // The spent token gets the same answer as an unknown one, so the reply does not reveal that it
    // was once valid.
    const Reply reused = refresh(login.refreshToken);
    QCOMPARE(reused.status, 401);
    QCOMPARE(reused.error(), QStringLiteral("Invalid refresh token"));
    Login renewed = login;
    renewed.accessToken = first.text("access_token");
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(renewed)).status, 200);

    // Valid for 90 days from when it was given.
    f.clock.advanceSeconds(90 * 24 * 3600 - 60);
    // One minute before the 90 days are over. The token handed out now starts a period of its own,
    // which the next step passes by one second.
    const Reply late = refresh(next);
    QCOMPARE(late.status, 200);
    f.clock.advanceSeconds(90 * 24 * 3600 + 1);
    QCOMPARE(refresh(late.text("refresh_token")).status, 401);

    // Revoking a device ends its sign-in; the user's other devices stay signed in.
    const Login laptop = signInThroughGateway(http, gateway, QStringLiteral("0300"), QStringLiteral("laptop"));
    const Login counter = signInThroughGateway(http, gateway, QStringLiteral("0300"), QStringLiteral("counter"));
    // The laptop holds two tokens, one for access and one for refreshing, and the call reports 2.
    // The access token is refused from then on, although its hour has barely begun.
    QCOMPARE(f.server->store().revokeDevice(laptop.deviceId), 2);
    QCOMPARE(refresh(laptop.refreshToken).status, 401);
    QCOMPARE(http.call("GET", QStringLiteral("/tenant/profile"), {}, bearer(laptop)).status, 401);
    QCOMPARE(refresh(counter.refreshToken).status, 200);
}

void DevServerTest::productionLimitsCodeRequestsPerAddress()
{
    FakeGateway gateway;
    DevServer::Options options = productionOptions(gateway);
    // Lower than the five allowed for one phone, and the requests use different phones, so only
    // the limit for the address can be what refuses.
    options.codeRequestsPerAddress = 3;
    options.trustProxy = true;
    Fixture f(options);
    const auto request = [&](const char *phone, const Headers &headers = {}) {
        return f.http->post(QStringLiteral("/auth/otp/request"), {{"phone", phone}}, headers);
    };
    for (const char *phone : {"0300", "0301", "0302"})
        QCOMPARE(request(phone).status, 200);
    // Without the forwarding header the requests count for the loopback address they come from,
    // and this is its fourth.
    const Reply refused = request("0303");
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.error(), QStringLiteral("Too many code requests from this address; try again in 10 minutes"));
    // Behind a proxy on loopback, each client counts by the address the proxy saw.
    QCOMPARE(request("0303", {{"X-Forwarded-For", "203.0.113.9"}}).status, 200);
    QCOMPARE(request("0304", {{"X-Forwarded-For", "198.51.100.1, 203.0.113.9"}}).status, 200);
    f.clock.advanceSeconds(601);
    QCOMPARE(request("0305").status, 200);
    // Three, then two with the forwarding header, then one after the wait make six. The refused
    // request sent no message.
    QTRY_COMPARE_WITH_TIMEOUT(gateway.received.size(), 6, 10000);
}

void DevServerTest::capsConnections()
{
    DevServer::Options options;
    options.maxConnections = 2;
    // The fixture's own client has sent nothing yet and so holds no connection; a request made
    // here would use up one of the two places.
    Fixture f(options);
    // Kept by pointer so that it can be ended halfway through the test while the second stays
    // open.
    auto first = std::make_unique<RawConnection>(f.server->port());
    RawConnection second(f.server->port());
    QTRY_VERIFY_WITH_TIMEOUT(first->socket.state() == QAbstractSocket::ConnectedState, 10000);
    // A client counts as connected before the server has accepted it. This pause lets the server
    // take in both, so that the third is the one over the limit.
    settle(100);
    RawConnection third(f.server->port());
    QTRY_VERIFY_WITH_TIMEOUT(third.closed(), 10000);
    QVERIFY2(third.received.startsWith("HTTP/1.1 503"), third.received.constData());
    QVERIFY(third.received.contains("Too many connections"));

    // A connection that ends makes room for the next.
    first.reset();
    // The server learns of the freed place only when its events run, so the first tries may still
    // be refused. The macro repeats the whole request until one gets through.
    QTRY_COMPARE_WITH_TIMEOUT(f.http->post(QStringLiteral("/auth/otp/request"), {{"phone", "0300"}}).status, 200,
                              10000);
}

void DevServerTest::servesTls()
{
    QTemporaryDir keys;
    QProcess openssl;
    // Makes a self-signed certificate with a key that has no passphrase, as the server is given
    // just the two file names. The files vanish with the folder at the end of the test.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                   keys.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   keys.filePath(QStringLiteral("cert.pem"))});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");
    ServerConfig config = ServerConfig::defaults(false);
    config.tlsCertificate = keys.filePath(QStringLiteral("cert.pem"));
    config.tlsPrivateKey = keys.filePath(QStringLiteral("key.pem"));
    Fixture f(config.options());
    QVERIFY(f.server->baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));

    QSslSocket socket;
    // Nobody vouches for a self-signed certificate, so checking it would fail the handshake. The
    // last line of the test compares its common name instead, to see that the configured one was
    // served.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), f.server->port());
    // The server runs on this thread: wait with the event loop running, not in waitForEncrypted().
    QTRY_VERIFY2_WITH_TIMEOUT(socket.isEncrypted(), qPrintable(socket.errorString()), 10000);
    // Written by hand because the usual client would refuse this certificate.
    socket.write("GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(received.contains(R"({"status":"ok"})"), 10000);
    QVERIFY(received.startsWith("HTTP/1.1 200"));
    QCOMPARE(socket.peerCertificate().subjectInfo(QSslCertificate::CommonName), QStringList{"127.0.0.1"});
}

void DevServerTest::productionRefusesDevelopmentSettings_data()
{
    QTest::addColumn<QString>("file");    // settings, one a line
    QTest::addColumn<int>("mode");        // of the file: 0644 or 0600
    QTest::addColumn<QString>("problem"); // part of the one problem found, or nothing
    // A complete production setup with no problems. Most rows add one line to it, and the others
    // are written out to leave something out, so that one problem at a time is left to find.
    const QString ok = QStringLiteral("mode = production\ndatabase = postgresql://rukka@/books?host=/run/postgresql\n"
                                      "sms_gateway_url = https://sms.example/send\n");
    QTest::newRow("ready") << ok << 0644 << QString();
    QTest::newRow("with a secret, private") << ok + "sms_gateway_secret = s\n" << 0600 << QString();
    // The same text as the row above, with only the file's mode changed: a file that others can
    // read may not hold a secret.
    QTest::newRow("with a secret, readable by others") << ok + "sms_gateway_secret = s\n"
                                                       << 0644 << QStringLiteral("chmod 600");
    QTest::newRow("development data folder") << ok + "data_dir = /tmp/x\n" << 0600 << QStringLiteral("--data-dir");
    // Gives a command for sending codes, so the missing database is the one thing wrong here.
    QTest::newRow("no database") << QStringLiteral("mode = production\ncode_command = /bin/true\n") << 0600
                                 << QStringLiteral("needs a database");
    QTest::newRow("no way to send codes") << QStringLiteral("mode = production\ndatabase = sqlite:/tmp/x.sqlite\n")
                                          << 0600 << QStringLiteral("deliver codes");
    QTest::newRow("plain HTTP to the world") << ok + "listen = 0.0.0.0\n" << 0600 << QStringLiteral("loopback only");
    QTest::newRow("half of TLS") << ok + "tls_certificate = /etc/ssl/x.pem\n"
                                 << 0600 << QStringLiteral("both tls_certificate");
    QTest::newRow("gateway in the clear")
        << QStringLiteral("mode = production\ndatabase = sqlite:/tmp/x.sqlite\nsms_gateway_url = http://sms.example/\n")
        << 0600 << QStringLiteral("use https");
    // Names no mode, so the defaults apply, and those are for development.
    QTest::newRow("development beyond loopback")
        << QStringLiteral("listen = 0.0.0.0\n") << 0600 << QStringLiteral("development mode listens on loopback only");
}

void DevServerTest::productionRefusesDevelopmentSettings()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("server.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(file.toUtf8());
    config.close();
    // Any mode other than 0600 is treated as 0644, so a row with a third value would need a case
    // here.
    QVERIFY(config.setPermissions(mode == 0600 ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // No server is started: reading the file and asking for its problems is enough, and the paths
    // and hosts named in the rows are not used by this test.
    ServerConfig c = ServerConfig::defaults(false);
    c.readFile(config.fileName());
    const QStringList problems = c.problems();
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    } else {
        // Exactly one, so a check that also fires on a sound setting fails the test even when the
        // expected text is found.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.constFirst().contains(problem), qPrintable(problems.constFirst()));
    }
}

// Provides main() with an application object that needs no display. The include after it is
// required because the test class is declared in a source file, and its generated code has to be
// compiled along with it.
QTEST_GUILESS_MAIN(DevServerTest)
#include "test_devserver.moc"
