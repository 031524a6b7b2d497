/*
 * Tests the API client against loopback servers, and the functions for back-off, run settings and
 * server addresses by calling them directly. A typical client test sets a canned reply, waits for
 * one call, then compares the decoded result or the request the server recorded. Table-driven
 * tests take their rows from the slot of the same name ending in _data. Environment variables
 * belong to the whole process, so the tests that set them also unset them before they end.
 */
#include "api_base_url.h"
#include "api_client.h"
#include "api_exception.h"
#include "run_settings.h"
#include "transport_error.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "canned_http_server.h"
#include "test_support.h"

namespace {

QString jsonText(const json::object &o)
{
    return QString::fromStdString(Json::write(o));
}

// Our five headers as they went out, in order, with their values.
QList<QByteArray> clientHeaders(const CannedHttpServer::Request &request)
{
    // Kept in lower case because names are lowered for the lookup; the output keeps the case that
    // was sent. Headers that the network library adds itself, such as Host, are filtered out this
    // way.
    static const QList<QByteArray> ours = {"content-type", "authorization", "x-device-id", "x-client-platform",
                                           "x-app-version"};
    QList<QByteArray> out;
    for (const auto &[name, value] : request.headers)
        if (ours.contains(name.toLower()))
            out.append(name + ": " + value);
    return out;
}

} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots through the meta-object and runs them in the order declared.
    void decodesReplies_data();
    void decodesReplies();
    void sendsHeadersInOrder();
    void sendsEachOperation_data();
    void sendsEachOperation();
    void takesOverTokensOnlyBelow400();
    void signInGivesUpOnASilentServerSooner();
    void passesTransportFailuresOn();
    void backoffStaysInBounds_data();
    void backoffStaysInBounds();
    void resolvesRunSettings();
    void checksServerAddresses_data();
    void checksServerAddresses();
    void serverAddressComesFromFlagEnvOrDataFolder();
};

void ApiClientTest::decodesReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // the object's JSON text, or the exception's text form

    const QByteArray json = "application/json";
    QTest::newRow("500 with error") << 500 << json << QByteArray(R"({"error":"Server down"})")
                                    << "ApiException(500): Server down";
    // Without an "error" key the "message" supplies the text.
    QTest::newRow("422 with message") << 422 << json << QByteArray(R"({"message":"Phone is invalid"})")
                                      << "ApiException(422): Phone is invalid";
    // A JSON null counts as no error given, so the message is used.
    QTest::newRow("null error gives message")
        << 400 << json << QByteArray(R"({"error":null,"message":"M"})") << "ApiException(400): M";
    // A body that is not JSON becomes the message whole, tags included.
    QTest::newRow("404 with HTML") << 404 << QByteArray("text/html") << QByteArray("<html><b>Not here</b></html>")
                                   << "ApiException(404): <html><b>Not here</b></html>";
    // An empty string is not treated like null: the message key is passed over and the whole body
    // is shown.
    QTest::newRow("401 with empty error") << 401 << json << QByteArray(R"({"error":"","message":"M"})")
                                          << R"(ApiException(401): {"error":"","message":"M"})";
    // An error that is not a string is written out as JSON text, here an object and in the next
    // row a number.
    QTest::newRow("nested error object") << 409 << json << QByteArray(R"({"error":{"code":7}})")
                                         << R"(ApiException(409): {"code":7})";
    QTest::newRow("number as error") << 400 << json << QByteArray(R"({"error":42})") << "ApiException(400): 42";
    // A list has no keys to look in, so its text is the message.
    QTest::newRow("error list body") << 503 << json << QByteArray("[1]") << "ApiException(503): [1]";
    // Below 400 no body is an error: an empty one, a list or plain text each give an empty object,
    // so callers can always look up keys in the result.
    QTest::newRow("200 empty body") << 200 << json << QByteArray() << "{}";
    QTest::newRow("200 list") << 200 << json << QByteArray("[1,2]") << "{}";
    QTest::newRow("200 not JSON") << 200 << QByteArray("text/plain") << QByteArray("hello") << "{}";
    QTest::newRow("200 object") << 200 << json << QByteArray(R"({"a":1,"b":[true]})") << R"({"a":1,"b":[true]})";
    // The empty content type makes the canned server leave that header out altogether.
    QTest::newRow("204") << 204 << QByteArray() << QByteArray() << "{}";
    // The single byte E9 is é in Latin-1 but is not valid UTF-8 on its own, so a wrong default
    // charset would show here.
    QTest::newRow("text without charset is Latin-1")
        << 400 << QByteArray("text/plain") << QByteArray("Caf\xe9") << "ApiException(400): Caf\u00e9";
    // The opposite default for JSON: C3 A9 is one é in UTF-8 and would come out as two characters
    // in Latin-1.
    QTest::newRow("JSON without charset is UTF-8")
        << 400 << json << QByteArray("{\"error\":\"Caf\xc3\xa9\"}") << "ApiException(400): Caf\u00e9";
    // A declared charset overrides the JSON default, so the lone byte E9 is read as é.
    QTest::newRow("declared charset") << 400 << QByteArray("application/json; charset=ISO-8859-1")
                                      << QByteArray("{\"error\":\"Caf\xe9\"}") << "ApiException(400): Caf\u00e9";
    // The quotes around the charset name are legal and have to be removed before the name is
    // looked up.
    QTest::newRow("quoted UTF-8 charset on text") << 400 << QByteArray("text/plain; charset=\"utf-8\"")
                                                  << QByteArray("Caf\xc3\xa9") << "ApiException(400): Caf\u00e9";
}

void ApiClientTest::decodesReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    CannedHttpServer server;
    server.reply({status, contentType, body});
    ApiClient client(server.baseUrl());
    // Both paths compare with the same expected text, so a row that takes the wrong one fails: an
    // error reply that did not throw would give JSON text instead of "ApiException(...)", and a
    // good reply that threw would give the reverse.
    try {
        const json::object reply = await(client.listPublicAds());
        QCOMPARE(jsonText(reply), expected);
    } catch (const ApiException &e) {
        QCOMPARE(e.statusCode(), status);
        QCOMPARE(e.toString(), expected);
        // what() has to carry the same text as UTF-8 bytes, which matters for the rows with é.
        QCOMPARE(QString::fromUtf8(e.what()), expected);
    }
}

void ApiClientTest::sendsHeadersInOrder()
{
    // No reply is set: the server's default, 200 with an empty body, is enough for the calls to
    // succeed.
    CannedHttpServer server;
    ApiClient client(server.baseUrl());

    // Before sign-in the token and device headers must be absent, not sent empty.
    await(client.getTenantProfile());
    QCOMPARE(clientHeaders(server.last()), (QList<QByteArray>{"Content-Type: application/json",
                                                              "X-Client-Platform: windows", "X-App-Version: 0.1.1"}));

    // Once set, the two values go between the content type and the platform, and the comparison of
    // whole lists fixes that order.
    client.setAccessToken(QStringLiteral("tok-1"));
    client.setDeviceId(QStringLiteral("dev-1"));
    await(client.pullSync(false, 3));
    QCOMPARE(clientHeaders(server.last()),
             (QList<QByteArray>{"Content-Type: application/json", "Authorization: Bearer tok-1", "X-Device-ID: dev-1",
                                "X-Client-Platform: windows", "X-App-Version: 0.1.1"}));
}

void ApiClientTest::sendsEachOperation_data()
{
    // The operation is a key for the if-chain in the test, not always a method name:
    // "verifyOtpNamed" and "pullSync57" are calls with other arguments. Bodies are compared byte
    // for byte, so the order of the JSON keys is part of the expectation.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    // The blank inside the phone number is sent as typed.
    QTest::newRow("requestOtp") << "requestOtp" << QByteArray("POST") << QByteArray("/api/v1/auth/otp/request")
                                << QByteArray(R"({"phone":"0300 1234567"})");
    QTest::newRow("verifyOtp") << "verifyOtp" << QByteArray("POST") << QByteArray("/api/v1/auth/otp/verify")
                               << QByteArray(
                                      R"({"phone":"0300","code":"123456","hardware_uuid":"hw","platform":"windows"})");
    // The test passes " Ali Store " with blanks around it, and the body must hold the trimmed
    // name. The row above gives no name, and there the key is missing altogether.
    QTest::newRow("verifyOtp with a business name")
        << "verifyOtpNamed" << QByteArray("POST") << QByteArray("/api/v1/auth/otp/verify")
        << QByteArray(R"({"phone":"0300","code":"123456","hardware_uuid":"hw","platform":"windows",)"
                      R"("business_name":"Ali Store"})");
    QTest::newRow("refreshToken") << "refreshToken" << QByteArray("POST") << QByteArray("/api/v1/auth/token/refresh")
                                  << QByteArray(R"({"refresh_token":"r-1"})");
    QTest::newRow("getTenantProfile") << "getTenantProfile" << QByteArray("GET") << QByteArray("/api/v1/tenant/profile")
                                      << QByteArray();
    // The quotes in the name must be escaped in the JSON. The call takes the address first, while
    // the body has it last, so mixed-up arguments would show.
    QTest::newRow("updateTenantProfile")
        << "updateTenantProfile" << QByteArray("PATCH") << QByteArray("/api/v1/tenant/profile")
        << QByteArray(
               R"({"business_name":"Ali \"Bhai\" Store","business_type":"kiryana","phone":"0300","address":"Main Bazar"})");
    QTest::newRow("listPublicAds") << "listPublicAds" << QByteArray("GET") << QByteArray("/api/v1/ads") << QByteArray();
    // The test passes only the bootstrap flag and the cursor; the limit of 200 is added by the
    // client.
    QTest::newRow("pullSync bootstrap") << "pullSync0" << QByteArray("POST") << QByteArray("/api/v1/sync/pull")
                                        << QByteArray(R"({"cursor":0,"limit":200,"bootstrap":true})");
    QTest::newRow("pullSync cursor") << "pullSync57" << QByteArray("POST") << QByteArray("/api/v1/sync/pull")
                                     << QByteArray(R"({"cursor":57,"limit":200,"bootstrap":false})");
    // With z before a, and 1.0 rather than 1, this row shows that the payload is passed on without
    // sorting its keys or rewriting its numbers.
    QTest::newRow("pushSync") << "pushSync" << QByteArray("POST") << QByteArray("/api/v1/sync/push")
                              << QByteArray(R"({"batch_id":"b","mutations":[{"payload":{"z":1,"a":1.0}}]})");
}

void ApiClientTest::sendsEachOperation()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    CannedHttpServer server;
    ApiClient client(server.baseUrl());
    // A row whose key matches no branch sends nothing and fails at the request count below.
    if (operation == u"requestOtp")
        await(client.requestOtp(QStringLiteral("0300 1234567")));
    else if (operation == u"verifyOtp")
        await(client.verifyOtp(QStringLiteral("123456"), QStringLiteral("hw"), QStringLiteral("0300")));
    else if (operation == u"verifyOtpNamed")
        await(client.verifyOtp(QStringLiteral("123456"), QStringLiteral("hw"), QStringLiteral("0300"),
                               QStringLiteral(" Ali Store ")));
    else if (operation == u"refreshToken")
        await(client.refreshToken(QStringLiteral("r-1")));
    else if (operation == u"getTenantProfile")
        await(client.getTenantProfile());
    else if (operation == u"updateTenantProfile")
        await(client.updateTenantProfile(QStringLiteral("Main Bazar"), QStringLiteral("Ali \"Bhai\" Store"),
                                         QStringLiteral("kiryana"), QStringLiteral("0300")));
    else if (operation == u"listPublicAds")
        await(client.listPublicAds());
    else if (operation == u"pullSync0")
        await(client.pullSync(true, 0));
    else if (operation == u"pullSync57")
        await(client.pullSync(false, 57));
    else if (operation == u"pushSync")
        await(
            client.pushSync(Json::parse(R"({"batch_id":"b","mutations":[{"payload":{"z":1,"a":1.0}}]})")->as_object()));

    // Exactly one request also rules out a silent retry or an extra call.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.last().method, method);
    QCOMPARE(server.last().path, path);
    QCOMPARE(server.last().body, body);
}

void ApiClientTest::takesOverTokensOnlyBelow400()
{
    CannedHttpServer server;
    ApiClient client(server.baseUrl());

    // A successful sign-in sets both the token and the device id in the client.
    server.reply({200, "application/json", R"({"access_token":"a-1","device_id":"d-1"})"});
    await(client.verifyOtp(QStringLiteral("1"), QStringLiteral("hw"), QStringLiteral("0300")));
    QCOMPARE(client.accessToken(), std::optional<QString>(QStringLiteral("a-1")));
    QCOMPARE(client.deviceId(), std::optional<QString>(QStringLiteral("d-1")));

    // The error reply carries a token and a device id as well, so taking them over by mistake
    // would turn a-1 and d-1 into x and y.
    server.reply({401, "application/json", R"({"error":"Wrong code","access_token":"x","device_id":"y"})"});
    QVERIFY_THROWS_EXCEPTION(
        ApiException, await(client.verifyOtp(QStringLiteral("1"), QStringLiteral("hw"), QStringLiteral("0300"))));
    // The server repeats its last reply, so the refresh gets the same 401.
    QVERIFY_THROWS_EXCEPTION(ApiException, await(client.refreshToken(QStringLiteral("r"))));
    QCOMPARE(client.accessToken(), std::optional<QString>(QStringLiteral("a-1")));
    QCOMPARE(client.deviceId(), std::optional<QString>(QStringLiteral("d-1")));

    // A refresh replaces the token only; the device id from the sign-in stays.
    server.reply({200, "application/json", R"({"access_token":"a-2"})"});
    await(client.refreshToken(QStringLiteral("r")));
    QCOMPARE(client.accessToken(), std::optional<QString>(QStringLiteral("a-2")));
    QCOMPARE(client.deviceId(), std::optional<QString>(QStringLiteral("d-1")));

    // A refresh reply without a token leaves the client without one: no Authorization goes out.
    server.reply({200, "application/json", R"({"expires_in":60})"});
    await(client.refreshToken(QStringLiteral("r")));
    QCOMPARE(client.accessToken(), std::nullopt);
    await(client.getTenantProfile());
    // The token is gone but the device id is still sent, so the two are held apart.
    QCOMPARE(server.last().header("Authorization"), std::nullopt);
    QCOMPARE(server.last().header("X-Device-ID"), std::optional<QByteArray>("d-1"));

    // Unlike a refresh, a sign-in reply without a device id clears the old one: d-1 must not
    // outlive a new sign-in.
    server.reply({200, "application/json", R"({"access_token":"a-3"})"});
    await(client.verifyOtp(QStringLiteral("1"), QStringLiteral("hw"), QStringLiteral("0300")));
    QCOMPARE(client.deviceId(), std::nullopt);
}

void ApiClientTest::signInGivesUpOnASilentServerSooner()
{
    // Accepts connections and never answers.
    QTcpServer silent;
    // The system completes the connection for a listening socket, so the client connects, sends
    // its request and then waits for a reply.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ApiClient client(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(silent.serverPort()));
    // The default limits are checked before they are shortened to keep the test quick.
    QCOMPARE(client.signInTimeout(), std::chrono::milliseconds(15000));
    QCOMPARE(client.transferTimeout(), std::chrono::milliseconds(60000));
    client.setSignInTimeout(std::chrono::milliseconds(200));
    client.setTransferTimeout(std::chrono::milliseconds(5000));

    const QString hw = QStringLiteral("hw");
    const QString phone = QStringLiteral("0300");
    // Both sign-in calls are tried, as each has to apply the shorter limit.
    for (const bool verify : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(TransportError, verify ? await(client.verifyOtp(QStringLiteral("1"), hw, phone))
                                                        : await(client.requestOtp(phone)));
        // 2500 ms lies well above the 200 ms sign-in limit, to allow for a slow machine, and well
        // below the 5000 ms general one, so it tells which limit was used.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }
    // Sync requests keep the longer limit (Qt's timer for it is coarse: a few percent early is fine).
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(TransportError, await(client.pullSync(true, 0)));
    // A pull that used the sign-in limit would end after about 200 ms, far below this bound.
    QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));
}

void ApiClientTest::passesTransportFailuresOn()
{
    // A port that was free a moment ago: the connection is refused.
    QTcpServer probe;
    // Listening on port 0 yields a free port number, and closing the probe leaves nobody behind
    // it.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    ApiClient client(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port));
    // A normal return and an ApiException each fail with their own message, since callers tell a
    // server that answered with an error from one that was not reached by the exception type.
    try {
        await(client.requestOtp(QStringLiteral("0300")));
        QFAIL("expected a transport failure");
    } catch (const ApiException &) {
        QFAIL("a transport failure must not become an ApiException");
    } catch (const TransportError &e) {
        QCOMPARE(e.code(), QNetworkReply::ConnectionRefusedError);
    }
}

void ApiClientTest::backoffStaysInBounds_data()
{
    QTest::addColumn<int>("failures");
    // The base is 2000 ms doubled for each further failure: the fifth gives 2000 * 16 = 32000. The
    // sixth would give 64000 and is held at 60000.
    QTest::addColumn<qint64>("baseMs");
    QTest::newRow("1") << 1 << qint64(2000);
    QTest::newRow("2") << 2 << qint64(4000);
    QTest::newRow("3") << 3 << qint64(8000);
    QTest::newRow("4") << 4 << qint64(16000);
    QTest::newRow("5") << 5 << qint64(32000);
    QTest::newRow("6") << 6 << qint64(60000);
    // Doubling this often would overflow an integer, so these two rows check that large counts
    // stay at the cap.
    QTest::newRow("40") << 40 << qint64(60000);
    QTest::newRow("int max") << std::numeric_limits<int>::max() << qint64(60000);
}

void ApiClientTest::backoffStaysInBounds()
{
    QFETCH(int, failures);
    QFETCH(qint64, baseMs);
    int asked = 0;
    // Stands in for the random source: it notes the bound it was asked for and returns the lowest
    // value, so the result is the bare base.
    const RandomBelow lowest = [&](int bound) {
        asked = bound;
        return 0;
    };
    // The highest value a source may return is one below its bound, here 249.
    const RandomBelow highest = [](int bound) { return bound - 1; };
    QCOMPARE(syncBackoff(failures, lowest).count(), baseMs);
    QCOMPARE(asked, 250);
    // The random part is added after the cap: 60000 becomes 60249, not 60000.
    QCOMPARE(syncBackoff(failures, highest).count(), baseMs + 249);
    // These calls use the function's own random source, so only the range can be checked.
    for (int i = 0; i < 200; ++i) {
        const qint64 ms = syncBackoff(failures).count();
        QVERIFY2(ms >= baseMs && ms <= baseMs + 249, qPrintable(QString::number(ms)));
    }
}

void ApiClientTest::resolvesRunSettings()
{
    // The first entry stands for the program name, as in a real argument list.
    const QStringList none = {QStringLiteral("rukkabooks")};
    // Ends in a slash on purpose: the resolved address must come back without it.
    const QStringList given = {QStringLiteral("rukkabooks"), QStringLiteral("--api-base-url"),
                               QStringLiteral("http://10.0.0.5:9000/api/v1/")};
    // Cleared first, or a value set on the machine running the test would hide the build default.
    qunsetenv("RUKKA_API_BASE_URL");
    QCOMPARE(resolveApiBaseUrl(none), QStringLiteral(RUKKA_DEFAULT_API_BASE_URL));
    qputenv("RUKKA_API_BASE_URL", "http://127.0.0.1:9999/api/v1");
    // The variable wins over the build default, and in the next check the flag wins over the
    // variable.
    QCOMPARE(resolveApiBaseUrl(none), QStringLiteral("http://127.0.0.1:9999/api/v1"));
    QCOMPARE(resolveApiBaseUrl(given), QStringLiteral("http://10.0.0.5:9000/api/v1"));
    // The flag is accepted with an equals sign as well as with its value in the next argument.
    QCOMPARE(resolveApiBaseUrl({QStringLiteral("x"), QStringLiteral("--api-base-url=http://h/api/v1")}),
             QStringLiteral("http://h/api/v1"));
    qunsetenv("RUKKA_API_BASE_URL");

    qputenv("RUKKA_DATA_DIR", "from-env");
    QCOMPARE(RunSettings::resolveDataDir(none), QStringLiteral("from-env"));
    QCOMPARE(RunSettings::resolveDataDir({QStringLiteral("x"), QStringLiteral("--data-dir"), QStringLiteral("here")}),
             QStringLiteral("here"));
    // A blank value counts as not set. The folder used instead differs between machines, so the
    // test asks only that it is not blank.
    qputenv("RUKKA_DATA_DIR", "  ");
    QVERIFY(!RunSettings::resolveDataDir(none).trimmed().isEmpty()); // the platform's folder
    qunsetenv("RUKKA_DATA_DIR");
}

// Supplies main() with a core application and no GUI, which is enough for the event loop that the
// network calls need.
QTEST_GUILESS_MAIN(ApiClientTest)
void ApiClientTest::checksServerAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url"); // empty: refused
    // Blanks around the address and the closing slash go, and the API path is added.
    QTest::newRow("https host only") << " https://books.example.pk/ "
                                     << "https://books.example.pk/api/v1";
    QTest::newRow("no scheme means https") << "books.example.pk"
                                           << "https://books.example.pk/api/v1";
    // A path that already ends in /api/v1 is not given a second one, and the port is kept.
    QTest::newRow("path kept") << "https://h.pk:8443/api/v1/"
                               << "https://h.pk:8443/api/v1";
    // The scheme is matched without regard to case and comes out in lower case.
    QTest::newRow("scheme case") << "HTTPS://h.pk"
                                 << "https://h.pk/api/v1";
    // Plain http is accepted for this machine only: the next rows cover another 127.x.x.x address,
    // localhost and IPv6 loopback.
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8787/api/v1"
                                      << "http://127.0.0.1:8787/api/v1";
    QTest::newRow("http loopback range") << "http://127.1.2.3:80"
                                         << "http://127.1.2.3:80/api/v1";
    QTest::newRow("http localhost") << "http://localhost:8787"
                                    << "http://localhost:8787/api/v1";
    QTest::newRow("http loopback v6") << "http://[::1]:8787"
                                      << "http://[::1]:8787/api/v1";
    QTest::newRow("http elsewhere") << "http://books.example.pk"
                                    << "";
    // A private network address is still another machine, so plain http is refused there too.
    QTest::newRow("http on the network") << "http://192.168.1.5:8787"
                                         << "";
    // The whole host has to be a loopback address. This one merely begins like one and is an
    // ordinary DNS name, which a prefix test would let through.
    QTest::newRow("http host that starts like loopback") << "http://127.0.0.1.evil.pk"
                                                         << "";
    QTest::newRow("other scheme") << "ftp://h.pk"
                                  << "";
    QTest::newRow("empty") << "   "
                           << "";
    QTest::newRow("no host") << "https://"
                             << "";
    // An address with a query, or with a user name and password as in the next row, is refused
    // rather than stripped of it.
    QTest::newRow("query") << "https://h.pk/?x=1"
                           << "";
    QTest::newRow("user info") << "https://me:pw@h.pk"
                               << "";
}

void ApiClientTest::checksServerAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    const ServerAddress::Checked checked = ServerAddress::check(typed);
    QCOMPARE(checked.url, url);
    // Exactly one of the two is filled: a refused address must come with a problem to show, and an
    // accepted one with none.
    QCOMPARE(checked.problem.isEmpty(), !url.isEmpty());
}

void ApiClientTest::serverAddressComesFromFlagEnvOrDataFolder()
{
    QTemporaryDir dir;
    // This subfolder does not exist yet, so the first write also covers a data folder that still
    // has to be made.
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QStringList none = {QStringLiteral("rukkabooks")};
    qunsetenv("RUKKA_API_BASE_URL");
    // Nothing kept and no build default in a packaged build: ask (no problem to report yet).
    if (QStringLiteral(RUKKA_DEFAULT_API_BASE_URL).isEmpty())
        QVERIFY(ServerAddress::resolve(none, folder).url.isEmpty());

    // From here the sources are added one by one, each on top of the last, so every check shows
    // that the newer one wins: kept address, then environment, then flag.
    QVERIFY(ServerAddress::writeStored(folder, QStringLiteral("https://kept.pk/api/v1")));
    QCOMPARE(ServerAddress::readStored(folder), QStringLiteral("https://kept.pk/api/v1"));
    QCOMPARE(ServerAddress::resolve(none, folder).url, QStringLiteral("https://kept.pk/api/v1"));

    // The value lacks the API path and is completed, so addresses from the environment go through
    // the same check as typed ones.
    qputenv("RUKKA_API_BASE_URL", "https://env.pk");
    QCOMPARE(ServerAddress::resolve(none, folder).url, QStringLiteral("https://env.pk/api/v1"));
    const QStringList flag = {QStringLiteral("rukkabooks"), QStringLiteral("--api-base-url=http://127.0.0.1:9/api/v1")};
    QCOMPARE(ServerAddress::resolve(flag, folder).url, QStringLiteral("http://127.0.0.1:9/api/v1"));

    // A clear-text address to another machine is refused wherever it comes from; the user is asked.
    qputenv("RUKKA_API_BASE_URL", "http://books.example.pk");
    // The https address written earlier is still in the folder. A refused variable must not fall
    // back to it silently, so the url stays empty.
    const ServerAddress::Choice refused = ServerAddress::resolve(none, folder);
    QVERIFY(refused.url.isEmpty());
    // The problem names the refused address, so the user can see which setting is meant.
    QVERIFY(refused.problem.contains(QStringLiteral("http://books.example.pk")));
    // The variable has to go first, as it would otherwise be looked at before the kept address.
    qunsetenv("RUKKA_API_BASE_URL");
    // Writing does not check the address, so a refused one can be in the folder; the check is made
    // when it is resolved.
    QVERIFY(ServerAddress::writeStored(folder, QStringLiteral("http://10.0.0.5/api/v1")));
    QVERIFY(ServerAddress::resolve(none, folder).url.isEmpty());
}

#include "test_api_client.moc"
