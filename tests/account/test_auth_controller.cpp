/*
 * Drives AuthController through sign-in, restoring, refreshing, business switching and sign-out,
 * and checks what three places hold afterwards: the session document in the preference store, the
 * tokens in the secret store, and the token and device id in ApiClient. Installation keeps the
 * stores, and its start makes a new controller over them, which is how a test plays a restart.
 * Server, a development server with a movable clock, serves the full flows; CannedHttpServer gives
 * replies that must be exact, odd or failing. Because tokens and document are stored apart, a run
 * can have a session without tokens, which needsSignIn reports.
 */
#include "api_client.h"
#include "api_exception.h"
#include "auth_controller.h"
#include "auth_exception.h"
#include "dev_server.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "keychain_secret_store.h"
#include "memory_preference_store.h"
#include "memory_secret_store.h"
#include "time_limited_secret_store.h"
#include "transport_error.h"
#include "uuid_source.h"

#include <QElapsedTimer>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "canned_http_server.h"
#include "dev_server_options.h"
#include "test_support.h"

namespace {

const QString kPhone = QStringLiteral("03001234567");

QByteArray bytes(const char *text)
{
    return QByteArray(text);
}

// The stores one installation keeps across runs, and the controller of the current run.
struct Installation {
    // The controller works on these stores themselves, not on copies, so an Installation has to
    // outlive the controllers it starts; the tests declare it first.
    MemoryPreferenceStore prefs;
    MemorySecretStore secrets;
    FakeUuidSource uuids;

    // Waits until the stored session has been looked up, so the caller does not see the loading
    // state. A second call with a new ApiClient plays the next run of the program.
    std::unique_ptr<AuthController> start(ApiClient &api)
    {
        auto auth = std::make_unique<AuthController>(api, prefs, secrets, uuids);
        await(auth->whenRestored());
        return auth;
    }

    // A session left by an earlier run: access token "a1", refresh token "r1".
    void storeSession()
    {
        // Call it before start. user_id is u1 in both places on purpose: tokens that name another
        // user are not used, and the session would come up without them.
        prefs.put(AuthController::sessionKey,
                  R"({"phone":"0300","user_id":"u1","tenant_id":"t1","business_name":"B","device_id":"d1"})");
        secrets.put(AuthController::tokensSecretKey, R"({"access_token":"a1","refresh_token":"r1","user_id":"u1"})");
    }
};

// A development server in a temporary folder with a clock the test moves.
struct Server {
    // The order matters: the server takes the folder's path and the clock's address when it is
    // made, and must be gone before either of them is destroyed.
    QTemporaryDir dir;
    FakeClock clock;
    DevServer server{devServerOptions(dir.path(), &clock)};
    // Port 0 lets the system choose a free port, so baseUrl is right only after this.
    Server() { server.start(0); }
};

// A keyring that takes requests and never answers them (a locked or hung Secret Service).
class SilentSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString) override
    {
        // Counted before the wait, so a test can tell how many requests got through to the keyring
        // even though none was answered.
        ++asked;
        co_await m_never.wait();
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QByteArray) override
    {
        ++asked;
        co_await m_never.wait();
    }
    QCoro::Task<void> remove(QString) override
    {
        ++asked;
        co_await m_never.wait();
    }
    int asked = 0;
    // Answers, much too late, whatever it was asked.
    void answerAtLast() { m_never.notify(); }

private:
    // Stands before m_never because m_never is given its address: built first, destroyed last.
    QObject m_context;
    ChangeNotifier m_never{&m_context};
};

// QVERIFY returns from this helper only, not from the calling test, and works here because the
// helper returns void. verifyOtp gets no phone and uses the one requestOtp left pending.
void signIn(AuthController &auth, const QString &phone = kPhone)
{
    const std::optional<QString> code = await(auth.requestOtp(phone));
    QVERIFY(code.has_value());
    await(auth.verifyOtp(*code));
}

} // namespace

// Qt Test runs each slot as a test; one whose name ends in _data fills the table for the slot it
// is named after, which then runs once per row.
class AuthControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signsInThroughTheServer();
    void restoresStoredSessions_data();
    void restoresStoredSessions();
    void failedVerificationPutsTheClientBack_data();
    void failedVerificationPutsTheClientBack();
    void takesLoginRepliesAsTheyCome();
    void requiresAPhone();
    void withoutSecretStoreTheBooksOpenOffline();
    void aKeyringThatNeverAnswersCountsAsNone();
    void failuresReadAsPlainSentences_data();
    void failuresReadAsPlainSentences();
    void switchesBusinessesAndKeepsTheOrigin();
    void refreshesAnExpiredToken();
    void failedRefreshLeavesTheSession();
    void keepsARotatedRefreshToken();
    void concurrentRefreshesShareOneRequest();
    void signOutKeepsTheInstallation();
    void platformStoreAnswersOrRefuses();
};

void AuthControllerTest::signsInThroughTheServer()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);
    QCOMPARE(auth->state().status, AuthState::Status::Data);
    QCOMPARE(auth->session(), std::nullopt);
    QCOMPARE(auth->currentTenantId(), QStringLiteral("default"));

    // The spy also covers requestOtp. Two signals at the end mean that asking for a code emits
    // none and the sign-in emits both.
    QSignalSpy changes(auth.get(), &AuthController::stateChanged);
    const std::optional<QString> code = await(auth->requestOtp(QStringLiteral("  ") + kPhone + QStringLiteral(" ")));
    QVERIFY(code && code->size() == 6);
    QCOMPARE(auth->pendingPhone(), std::optional<QString>(kPhone));
    await(auth->verifyOtp(QStringLiteral(" ") + *code, QString())); // the pending phone
    QCOMPARE(changes.size(), 2);                                    // loading, then data

    QVERIFY(auth->session().has_value());
    const AuthSession s = *auth->session();
    QCOMPARE(s.phone, kPhone);
    QCOMPARE(s.businessName, QStringLiteral("My Business"));
    // A fresh sign-in leaves the origin empty, and isOriginTenant counts an empty origin as being
    // in the user's own business.
    QCOMPARE(s.originTenantId, QString());
    QVERIFY(!s.userId.isEmpty() && !s.tenantId.isEmpty() && !s.deviceId.isEmpty());
    QVERIFY(s.deviceId != machine.uuids.newId()); // the server's id, not the hardware UUID
    QVERIFY(auth->isOriginTenant());
    QCOMPARE(auth->currentTenantId(), s.tenantId);
    QCOMPARE(api.accessToken(), std::optional<QString>(s.accessToken));
    QCOMPARE(api.deviceId(), std::optional<QString>(s.deviceId));
    QCOMPARE(machine.prefs.peek(AuthController::hardwareUuidKey),
             std::optional<QByteArray>("00000000-0000-4000-8000-000000000001"));

    // The document holds everything but the tokens, which sit in the secret store only.
    const QByteArray document = machine.prefs.peek(AuthController::sessionKey).value_or(QByteArray());
    // Compared as bytes, so a new field, another field order or a token that slipped in fails the
    // test.
    QCOMPARE(document, Json::writeBytes(json::object{{"phone", Json::fromQString(s.phone)},
                                                     {"user_id", Json::fromQString(s.userId)},
                                                     {"tenant_id", Json::fromQString(s.tenantId)},
                                                     {"business_name", "My Business"},
                                                     {"device_id", Json::fromQString(s.deviceId)},
                                                     {"origin_tenant_id", ""}}));
    // Looks through every key, not just the session's, so a token cannot hide in another entry.
    for (const QString &key : machine.prefs.keys()) {
        const QByteArray value = machine.prefs.peek(key).value_or(QByteArray());
        QVERIFY(!value.contains(s.accessToken.toUtf8()) && !value.contains(s.refreshToken.toUtf8()));
    }
    QVERIFY(machine.secrets.peek(AuthController::tokensSecretKey)->contains(s.refreshToken.toUtf8()));

    // The next run restores it; an empty origin reads back as the tenant itself.
    ApiClient nextApi(server.server.baseUrl());
    // The same stores with a fresh client: the token and the session can only come from what the
    // first run saved.
    auto next = machine.start(nextApi);
    AuthSession expected = s;
    expected.originTenantId = s.tenantId;
    QCOMPARE(next->session(), std::optional<AuthSession>(expected));
    QCOMPARE(nextApi.accessToken(), std::optional<QString>(s.accessToken));
    await(nextApi.getTenantProfile());
}

// Each row gives what an earlier run left behind, what this run makes of it, what is left of the
// document, and what a further run with a working secret store restores.
void AuthControllerTest::restoresStoredSessions_data()
{
    QTest::addColumn<QByteArray>("document"); // empty: nothing stored
    QTest::addColumn<QByteArray>("secret");   // empty: nothing stored
    QTest::addColumn<bool>("secretStoreUp");
    QTest::addColumn<QString>("restored");         // "full", "offline" (no tokens: sign-in asked) or "none"
    QTest::addColumn<QByteArray>("documentAfter"); // "=": unchanged, empty: removed
    QTest::addColumn<QString>("restoredNextRun");

    const QByteArray doc =
        R"({"phone":"0300","user_id":"u1","tenant_id":"t1","business_name":"Ali Store","device_id":"d1","origin_tenant_id":""})";
    const QByteArray tokens = R"({"access_token":"a1","refresh_token":"r1","user_id":"u1"})";
    // In the older layout the tokens stand inside the session document; olderWithout is the same
    // document after they have been taken out.
    const QByteArray older =
        R"({"access_token":"a1","refresh_token":"r1","phone":"0300","user_id":"u1","tenant_id":"t1","business_name":"Ali Store","device_id":"d1","origin_tenant_id":"t0"})";
    const QByteArray olderWithout =
        R"({"phone":"0300","user_id":"u1","tenant_id":"t1","business_name":"Ali Store","device_id":"d1","origin_tenant_id":"t0"})";
    const QString full = QStringLiteral("full"), offline = QStringLiteral("offline"), none = QStringLiteral("none");

    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << true << none << QByteArray() << none;
    QTest::newRow("complete") << doc << tokens << true << full << bytes("=") << full;
    // The rows down to "not JSON" damage the document in one way each. It then gives no session
    // but stays where it is, although the tokens beside it are good. replace changes its object in
    // place, hence the copy of doc.
    QTest::newRow("empty tenant id") << QByteArray(doc).replace(R"("tenant_id":"t1")", R"("tenant_id":"")") << tokens
                                     << true << none << bytes("=") << none;
    QTest::newRow("null business name") << QByteArray(doc).replace(R"("Ali Store")", "null") << tokens << true << none
                                        << bytes("=") << none;
    QTest::newRow("number as phone") << QByteArray(doc).replace(R"("0300")", "300") << tokens << true << none
                                     << bytes("=") << none;
    QTest::newRow("not JSON") << bytes("{\"phone\":") << tokens << true << none << bytes("=") << none;
    // Without the tokens the books still open, and the same phone is asked to sign in again.
    QTest::newRow("no secret") << doc << QByteArray() << true << offline << bytes("=") << offline;
    // An unreachable store loses nothing: the tokens are still in it, so the next run, with the
    // store back, restores the full session.
    QTest::newRow("secret store down") << doc << tokens << false << offline << bytes("=") << full;
    // The user_id in the secret, u2, does not match the document's u1, so the tokens are passed
    // over and the session opens offline.
    QTest::newRow("secret of another user")
        << doc << QByteArray(tokens).replace("u1", "u2") << true << offline << bytes("=") << offline;
    // An access token that begins with dev-local- makes the whole session unusable: the document
    // is removed and nothing is restored, now or in the next run.
    QTest::newRow("dev-local session") << doc << QByteArray(tokens).replace("a1", "dev-local-42") << true << none
                                       << QByteArray() << none;
    QTest::newRow("dev-local older layout")
        << QByteArray(older).replace("a1", "dev-local-42") << QByteArray() << true << none << QByteArray() << none;
    // The first run takes the tokens from the document and moves them to the secret store; the
    // second run reads them there, so both are full.
    QTest::newRow("older layout moves its tokens") << older << QByteArray() << true << full << olderWithout << full;
    // With no store to take them, the tokens still leave the document. They last for this run
    // only, so the next one is offline although the store is back.
    QTest::newRow("older layout without secret store")
        << older << QByteArray() << false << full << olderWithout << offline;
    // Even when the empty user id makes the session unusable, the tokens are taken out of the
    // document.
    QTest::newRow("older layout, incomplete")
        << QByteArray(older).replace(R"("user_id":"u1")", R"("user_id":"")") << QByteArray() << true << none
        << QByteArray(olderWithout).replace(R"("user_id":"u1")", R"("user_id":"")") << none;
}

void AuthControllerTest::restoresStoredSessions()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, secret);
    QFETCH(bool, secretStoreUp);
    QFETCH(QString, restored);
    QFETCH(QByteArray, documentAfter);
    QFETCH(QString, restoredNextRun);

    Installation machine;
    if (!document.isEmpty())
        machine.prefs.put(AuthController::sessionKey, document);
    if (!secret.isEmpty())
        machine.secrets.put(AuthController::tokensSecretKey, secret);
    machine.secrets.setUnavailable(!secretStoreUp);

    // The test starts no server at this address: restoring has to work from the stores alone.
    ApiClient api(QStringLiteral("http://127.0.0.1:9/api/v1"));
    auto auth = machine.start(api);
    QCOMPARE(auth->state().status, AuthState::Status::Data);
    // The missing session is checked first; needsSignIn then tells a session without tokens from a
    // complete one.
    const auto kind = [](const AuthController &a) {
        return !a.session()      ? QStringLiteral("none")
               : a.needsSignIn() ? QStringLiteral("offline")
                                 : QStringLiteral("full");
    };
    QCOMPARE(kind(*auth), restored);
    if (restored == QLatin1String("offline")) {
        // Nobody's token: the client goes without one, but names the device.
        QCOMPARE(auth->session()->tenantId, QStringLiteral("t1"));
        QCOMPARE(auth->session()->phone, QStringLiteral("0300"));
        QCOMPARE(api.accessToken(), std::nullopt);
        QCOMPARE(api.deviceId(), std::optional<QString>(QStringLiteral("d1")));
    } else if (restored == QLatin1String("full")) {
        QCOMPARE(auth->session()->accessToken, QStringLiteral("a1"));
        QCOMPARE(auth->session()->refreshToken, QStringLiteral("r1"));
        QCOMPARE(auth->session()->tenantId, QStringLiteral("t1"));
        QCOMPARE(api.accessToken(), std::optional<QString>(QStringLiteral("a1")));
        QCOMPARE(api.deviceId(), std::optional<QString>(QStringLiteral("d1")));
    } else {
        QCOMPARE(api.accessToken(), std::nullopt);
        QCOMPARE(api.deviceId(), std::nullopt);
    }
    const std::optional<QByteArray> stored = machine.prefs.peek(AuthController::sessionKey);
    // "=" asks for the very bytes that were stored, so even a rewrite with the same meaning fails
    // the row.
    if (documentAfter == "=")
        QCOMPARE(stored, document.isEmpty() ? std::nullopt : std::optional<QByteArray>(document));
    else if (documentAfter.isEmpty())
        QCOMPARE(stored, std::nullopt);
    else
        QCOMPARE(stored, std::optional<QByteArray>(documentAfter));
    if (document.contains("dev-local-"))
        QCOMPARE(machine.secrets.peek(AuthController::tokensSecretKey), std::nullopt);

    ApiClient nextApi(QStringLiteral("http://127.0.0.1:9/api/v1"));
    // The store works in the second run of every row, so the result depends only on what the first
    // run left in it and in the document.
    machine.secrets.setUnavailable(false);
    auto next = machine.start(nextApi);
    QCOMPARE(kind(*next), restoredNextRun);
}

// Lets std::exception_ptr serve as a column type in failuresReadAsPlainSentences_data. The macro
// has to stand outside any namespace, hence its place between the two.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {
const QString kUnreadable = QStringLiteral(
    "The server's answer could not be understood. Check the server address on this screen, or try again later.");
const QString kSomethingWrong =
    QStringLiteral("Something went wrong. Try again; if it keeps happening, contact support.");
const QString kWrongCode = QStringLiteral("That code is not right. Check the code you received and type it again.");
} // namespace

// Missing or empty parts of a login reply read as kUnreadable, values of the wrong JSON type as
// kSomethingWrong. For example, a reply without its refresh token gives the first, and the user id
// 7 instead of "u" gives the second.
void AuthControllerTest::failedVerificationPutsTheClientBack_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");

    const QByteArray good =
        R"({"access_token":"a","refresh_token":"r","device_id":"d","user":{"id":"u","phone":"p"},"tenants":[{"id":"t","business_name":"B"}]})";
    QTest::newRow("empty tenants") << 200 << QByteArray(good).replace(R"({"id":"t","business_name":"B"})", "")
                                   << kUnreadable;
    QTest::newRow("no tenants") << 200 << bytes(R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})")
                                << kUnreadable;
    QTest::newRow("no refresh token") << 200 << QByteArray(good).replace(R"("refresh_token":"r",)", "") << kUnreadable;
    // Empty is refused, whereas a reply with no device_id at all is accepted, with the hardware
    // UUID in its place; see takesLoginRepliesAsTheyCome.
    QTest::newRow("empty device id") << 200 << QByteArray(good).replace(R"("device_id":"d")", R"("device_id":"")")
                                     << kUnreadable;
    QTest::newRow("numeric user id") << 200 << QByteArray(good).replace(R"("id":"u")", R"("id":7)") << kSomethingWrong;
    QTest::newRow("tenant not an object")
        << 200 << QByteArray(good).replace(R"({"id":"t","business_name":"B"})", "5") << kSomethingWrong;
    QTest::newRow("wrong code") << 400 << bytes(R"({"error":"Invalid code"})") << kWrongCode;
}

void AuthControllerTest::failedVerificationPutsTheClientBack()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);

    CannedHttpServer server;
    server.reply({status, "application/json", reply});
    ApiClient api(server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);
    // Set after start so that restoring cannot overwrite it. A sign-in may change the client's
    // token and device id before it fails, and has to put back just these values, the missing
    // device id included.
    api.setAccessToken(QStringLiteral("before"));
    api.setDeviceId(std::nullopt);

    bool thrown = false;
    // The rows fail with different exception types, so any std::exception counts; the error text
    // tells them apart.
    try {
        await(auth->verifyOtp(QStringLiteral("123456"), kPhone));
    } catch (const std::exception &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(auth->state().status, AuthState::Status::Error);
    QCOMPARE(auth->state().errorText, error);
    QCOMPARE(auth->session(), std::nullopt);
    QCOMPARE(api.accessToken(), std::optional<QString>(QStringLiteral("before")));
    QCOMPARE(api.deviceId(), std::nullopt);
    QCOMPARE(machine.prefs.peek(AuthController::sessionKey), std::nullopt);
    QVERIFY(machine.secrets.isEmpty());

    // The next request goes out with what the client had before.
    try {
        await(api.listPublicAds());
    } catch (const ApiException &) {
        // the canned reply is the same failure again; only the headers matter here
    }
    QCOMPARE(server.last().header("Authorization"), std::optional<QByteArray>("Bearer before"));
    QCOMPARE(server.last().header("X-Device-ID"), std::nullopt);
}

void AuthControllerTest::takesLoginRepliesAsTheyCome()
{
    CannedHttpServer server;
    ApiClient api(server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);

    // No device id: the hardware UUID stands in, in the session and on the wire.
    server.reply({200, "application/json",
                  R"({"access_token":"a","refresh_token":"r","user":{"id":"u"},"tenants":[{"id":"t"}]})"});
    await(auth->verifyOtp(QStringLiteral("1"), kPhone));
    const QString hardwareUuid = QStringLiteral("00000000-0000-4000-8000-000000000001");
    QCOMPARE(auth->session()->deviceId, hardwareUuid);
    QCOMPARE(auth->session()->phone, kPhone); // no "phone" in "user": the phone sent
    QCOMPARE(auth->session()->businessName, QStringLiteral("My Business"));
    await(api.getTenantProfile());
    QCOMPARE(server.last().header("X-Device-ID"), std::optional<QByteArray>(hardwareUuid.toUtf8()));

    // A business name given as an empty text is kept, and such a session is not restored next time.
    server.reply(
        {200, "application/json",
         R"({"access_token":"a","refresh_token":"r","device_id":"d","user":{"id":"u","phone":"0311"},"tenants":[{"id":"t","business_name":""}]})"});
    await(auth->verifyOtp(QStringLiteral("1"), kPhone));
    QCOMPARE(auth->session()->businessName, QString());
    QCOMPARE(auth->session()->phone, QStringLiteral("0311"));
    QCOMPARE(machine.uuids.issued(), 1); // made once per installation
    ApiClient nextApi(server.baseUrl());
    QCOMPARE(machine.start(nextApi)->session(), std::nullopt);
    QVERIFY(machine.prefs.peek(AuthController::sessionKey).has_value());

    // A code sent as a number is shown as one; a number no text can hold is no code, not a failure.
    server.reply({200, "application/json", R"({"dev_code":123456})"});
    QCOMPARE(await(auth->requestOtp(kPhone)), std::optional<QString>(QStringLiteral("123456")));
    // 1e400 lies beyond the largest double, about 1.8e308, so there is no finite number to show as
    // a code.
    server.reply({200, "application/json", R"({"dev_code":1e400})"});
    QCOMPARE(await(auth->requestOtp(kPhone)), std::nullopt);
}

void AuthControllerTest::requiresAPhone()
{
    CannedHttpServer server;
    ApiClient api(server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);

    // Spaces alone count as no phone. QFAIL returns from the test if nothing is thrown, so the
    // test cannot pass by accident.
    try {
        await(auth->requestOtp(QStringLiteral("   ")));
        QFAIL("expected a failure");
    } catch (const AuthException &e) {
        QCOMPARE(e.toString(), QStringLiteral("Exception: Phone is required"));
    }
    // No phone is given and none is pending, since the request above failed before it could set
    // one.
    QVERIFY_THROWS_EXCEPTION(AuthException, await(auth->verifyOtp(QStringLiteral("1"), QString())));
    QCOMPARE(auth->state().errorText, QStringLiteral("Enter your phone number"));
    QVERIFY(server.requests().isEmpty());

    // A failed code request leaves the pending phone as it was.
    server.reply({200, "application/json", "{}"});
    // The reply holds no code, so there is none to return, yet the request succeeded and 0301
    // becomes the pending phone.
    QCOMPARE(await(auth->requestOtp(QStringLiteral("0301"))), std::nullopt);
    server.reply({500, "application/json", R"({"error":"SMS down"})"});
    QVERIFY_THROWS_EXCEPTION(ApiException, await(auth->requestOtp(QStringLiteral("0302"))));
    QCOMPARE(auth->pendingPhone(), std::optional<QString>(QStringLiteral("0301")));
}

// Walks one installation through three runs: a sign-in without a secret store, a start with no
// server, and a start with the server back. The secret store stays unavailable throughout.
void AuthControllerTest::withoutSecretStoreTheBooksOpenOffline()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    machine.prefs.put(AuthController::sessionKey, R"({"phone":"old"})"); // an unusable leftover
    machine.secrets.setUnavailable(true);
    auto auth = machine.start(api);
    QVERIFY(auth->secretStoreMissing()); // known before anyone signs in
    QCOMPARE(auth->session(), std::nullopt);
    signIn(*auth);

    QVERIFY(auth->session().has_value());
    // For this run the session is complete, tokens included; keepsSessionAcrossRuns says only that
    // they will be gone at the next start.
    QVERIFY(!auth->needsSignIn());
    QVERIFY(!auth->keepsSessionAcrossRuns());
    await(api.getTenantProfile());
    // The new name must reach the stored document too, since the next start reads it from there.
    await(auth->updateBusinessName(QStringLiteral("Renamed")));
    const AuthSession online = *auth->session();
    // Who and which business are kept for the next start; the tokens are not, anywhere.
    const std::optional<QByteArray> document = machine.prefs.peek(AuthController::sessionKey);
    QVERIFY(document.has_value());
    QVERIFY(!document->contains(online.accessToken.toUtf8()));
    QVERIFY(!document->contains(online.refreshToken.toUtf8()));
    QVERIFY(machine.secrets.isEmpty());

    // The next start opens the same books without the server, and asks for a sign-in.
    ApiClient offlineApi(QStringLiteral("http://127.0.0.1:9/api/v1"));
    auto offline = machine.start(offlineApi);
    QVERIFY(offline->needsSignIn());
    QCOMPARE(offline->session()->userId, online.userId);
    QCOMPARE(offline->session()->tenantId, online.tenantId);
    QCOMPARE(offline->session()->businessName, QStringLiteral("Renamed"));
    QCOMPARE(offlineApi.accessToken(), std::nullopt);
    // With no refresh token to send, it answers false instead of throwing.
    QVERIFY(!await(offline->refreshAccessToken()));

    // Back online: only the same phone's code brings the tokens back. A wrong code leaves the books open.
    ApiClient nextApi(server.server.baseUrl());
    auto next = machine.start(nextApi);
    QVERIFY(next->needsSignIn());
    const std::optional<QString> code = await(next->requestOtp(next->session()->phone));
    QVERIFY(code.has_value());
    // Picks a code that is certain to be wrong, even if the server's code happens to be 000000.
    const QString wrong = *code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Unlike at a first sign-in, there is an open session to protect: the refusal must leave its
    // tenant and its offline state as they were.
    QVERIFY_THROWS_EXCEPTION(ApiException, await(next->resumeSignIn(wrong)));
    QVERIFY(next->needsSignIn());
    QCOMPARE(next->session()->tenantId, online.tenantId);
    QCOMPARE(nextApi.accessToken(), std::nullopt);
    const std::optional<QString> again = await(next->requestOtp(next->session()->phone));
    await(next->resumeSignIn(*again));
    QVERIFY(!next->needsSignIn());
    QCOMPARE(next->session()->userId, online.userId);
    QCOMPARE(next->session()->tenantId, online.tenantId);
    QVERIFY(nextApi.accessToken().has_value());
    await(nextApi.getTenantProfile());
    QVERIFY(machine.secrets.isEmpty());
}

// Errors with the same status are told apart by the server's message: 400 leads to four different
// sentences here and 429 to two. Changing a message on the server can therefore change what the
// user reads.
void AuthControllerTest::failuresReadAsPlainSentences_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("text");
    const auto api = [](int status, const char *message) {
        return std::make_exception_ptr(ApiException(status, QString::fromUtf8(message)));
    };
    const auto transport = [](QNetworkReply::NetworkError code, const char *reason) {
        return std::make_exception_ptr(TransportError(code, QString::fromUtf8(reason)));
    };
    QTest::newRow("refused") << transport(QNetworkReply::ConnectionRefusedError, "Connection refused")
                             << "Cannot reach the server. Check the internet connection and try again.";
    // A request cut off by Qt's transfer timeout ends with OperationCanceledError, so this code
    // reads as no answer in time.
    QTest::newRow("timed out") << transport(QNetworkReply::OperationCanceledError, "Operation canceled")
                               << "The server did not answer in time. Check the internet connection and try again.";
    QTest::newRow("bad certificate") << transport(QNetworkReply::SslHandshakeFailedError, "SSL handshake failed")
                                     << "The server's certificate could not be trusted. Check the server address.";
    QTest::newRow("wrong code") << api(400, "Invalid code") << kWrongCode;
    QTest::newRow("spent code") << api(400, "No valid code for this phone; request a new one")
                                << "This code has expired or was already used. Go back and ask for a new code.";
    QTest::newRow("wrong codes") << api(429, "Too many wrong codes; request a new one")
                                 << "Too many wrong codes. Go back and ask for a new code.";
    // The waiting time is taken over from the server's message: 14 minutes in, 14 minutes out.
    QTest::newRow("code requests") << api(429, "Too many code requests for this phone; try again in 14 minutes")
                                   << "Too many codes were asked for. Try again in 14 minutes.";
    QTest::newRow("long phone") << api(400, "Phone is too long")
                                << "This phone number cannot be used. Type it like +923001234567.";
    QTest::newRow("token gone") << api(401, "Invalid refresh token") << "Your sign-in has ended. Please sign in again.";
    QTest::newRow("server down") << api(503, "<html>Bad gateway</html>")
                                 << "The server has a problem right now. Try again in a few minutes.";
    QTest::newRow("other refusal")
        << api(400, "The body must be a JSON object")
        << "The server did not accept this. Try again; if it keeps happening, contact support.";
    QTest::newRow("empty phone") << std::make_exception_ptr(AuthException(QStringLiteral("Phone is required")))
                                 << "Enter your phone number";
    QTest::newRow("odd reply") << std::make_exception_ptr(AuthException(QStringLiteral("Invalid login response")))
                               << kUnreadable;
    QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("tenants: must hold objects"))
                                   << kSomethingWrong;
}

void AuthControllerTest::failuresReadAsPlainSentences()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, text);
    // A plain sentence for the user; the technical text goes to the log only.
    QCOMPARE(failureText(error), text);
}

// Silence is harder to handle than a refusal, since nothing resumes the waiting call.
// TimeLimitedSecretStore has to turn it into a SecretStoreError, or the restore would not finish.
void AuthControllerTest::aKeyringThatNeverAnswersCountsAsNone()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    AuthSession stored;
    stored.phone = kPhone;
    stored.userId = QStringLiteral("u1");
    stored.tenantId = QStringLiteral("t1");
    stored.businessName = QStringLiteral("Shop");
    stored.deviceId = QStringLiteral("d1");
    json::object document = stored.toJson();
    // toJson also writes the token fields, which a stored document does not have.
    document.erase("access_token");
    document.erase("refresh_token");
    machine.prefs.put(AuthController::sessionKey, Json::writeBytes(document));
    auto silent = std::make_unique<SilentSecretStore>();
    // Taken before the move, because keyring owns the store afterwards; the reference holds as
    // long as keyring lives.
    SilentSecretStore &hung = *silent;
    TimeLimitedSecretStore keyring(std::move(silent), std::chrono::milliseconds(200));

    // Start-up ends (offline: the tokens cannot be had) instead of loading for ever.
    QElapsedTimer clock;
    clock.start();
    AuthController auth(api, machine.prefs, keyring, machine.uuids);
    await(auth.whenRestored());
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(auth.state().status, AuthState::Status::Data);
    QVERIFY(auth.needsSignIn());
    QCOMPARE(hung.asked, 1);

    // A sign-in works and its tokens last for this run; the keyring that did not answer is not asked
    // again (each wait would hold the sign-in up for the whole limit).
    signIn(auth);
    QVERIFY(auth.session().has_value());
    QVERIFY(!auth.needsSignIn());
    QVERIFY(!auth.keepsSessionAcrossRuns());
    // The wrapper now refuses by itself: the count below is still 1, so neither the sign-in nor
    // this read got through to the hung store.
    QVERIFY_THROWS_EXCEPTION(SecretStoreError, await(keyring.read(AuthController::tokensSecretKey)));
    QCOMPARE(hung.asked, 1);

    // Late answers are dropped; the session stays as it is.
    hung.answerAtLast();
    // Lets the event loop run after the start-up read has been answered, so that a late effect on
    // the session, if there were one, would show.
    settle(50);
    QVERIFY(auth.session().has_value());
    QVERIFY(!auth.keepsSessionAcrossRuns());
}

void AuthControllerTest::switchesBusinessesAndKeepsTheOrigin()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);
    signIn(*auth);
    const AuthSession signedIn = *auth->session();
    const QString origin = signedIn.tenantId;

    // The name comes first, the tenant id second, and the name is trimmed. The origin, empty until
    // now, becomes the tenant signed in to.
    await(auth->switchTenant(QStringLiteral("  Shop B "), QStringLiteral("t-b")));
    QCOMPARE(auth->session()->tenantId, QStringLiteral("t-b"));
    QCOMPARE(auth->session()->businessName, QStringLiteral("Shop B"));
    QCOMPARE(auth->session()->originTenantId, origin);
    QVERIFY(!auth->isOriginTenant());
    QCOMPARE(auth->currentTenantId(), QStringLiteral("t-b"));
    QVERIFY(!auth->legacyKeysAllowed());
    QCOMPARE(api.accessToken(), std::optional<QString>(signedIn.accessToken));

    // The second switch starts from t-b, yet the origin remains the first tenant and does not move
    // along.
    await(auth->switchTenant(QString(), QStringLiteral("t-c")));
    QCOMPARE(auth->session()->businessName, QStringLiteral("Shop B")); // an empty name keeps the old one
    QCOMPARE(auth->session()->originTenantId, origin);

    await(auth->switchTenant(QStringLiteral("My Business"), origin));
    QVERIFY(auth->isOriginTenant());
    QVERIFY(auth->legacyKeysAllowed());

    // The same tenant with another name only renames it.
    await(auth->switchTenant(QStringLiteral("Ali Store"), origin));
    QCOMPARE(auth->session()->tenantId, origin);
    QCOMPARE(auth->session()->businessName, QStringLiteral("Ali Store"));
    QCOMPARE(auth->session()->originTenantId, origin);

    // Without a tenant id the call changes nothing; the name X is not taken either.
    const AuthSession before = *auth->session();
    await(auth->switchTenant(QStringLiteral("X"), QString()));
    QCOMPARE(auth->session(), std::optional<AuthSession>(before));

    ApiClient nextApi(server.server.baseUrl());
    // The origin is filled in by now, so the restored session equals this one as it stands, with
    // no correction as in signsInThroughTheServer.
    QCOMPARE(machine.start(nextApi)->session(), std::optional<AuthSession>(before));
}

void AuthControllerTest::refreshesAnExpiredToken()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);
    signIn(*auth);
    const AuthSession before = *auth->session();

    // One second past an hour ends the life of the access token but not of the refresh token.
    server.clock.advanceSeconds(3601);
    try {
        await(api.getTenantProfile());
        QFAIL("expected the expired token to be refused");
    } catch (const ApiException &e) {
        QCOMPARE(e.statusCode(), 401);
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(await(auth->refreshAccessToken()));
    const json::object profile = await(api.getTenantProfile()); // the request, once more
    QCOMPARE(Json::toQString(profile.at("business_name").as_string()), QStringLiteral("My Business"));

    const AuthSession after = *auth->session();
    QVERIFY(after.accessToken != before.accessToken);
    QCOMPARE(after.refreshToken, before.refreshToken);
    QCOMPARE(api.accessToken(), std::optional<QString>(after.accessToken));
    // The new token must be stored as well, or the next run would start with the expired one.
    ApiClient nextApi(server.server.baseUrl());
    QCOMPARE(machine.start(nextApi)->session()->accessToken, after.accessToken);
}

void AuthControllerTest::failedRefreshLeavesTheSession()
{
    CannedHttpServer server;
    Installation machine;
    machine.storeSession();
    ApiClient api(server.baseUrl());
    auto auth = machine.start(api);
    const AuthSession before = *auth->session();

    // A refusal gives false, not an exception, and leaves both the session and the client with the
    // old token a1.
    server.reply({401, "application/json", R"({"error":"Invalid refresh token"})"});
    QVERIFY(!await(auth->refreshAccessToken()));
    QCOMPARE(auth->session(), std::optional<AuthSession>(before));
    QCOMPARE(api.accessToken(), std::optional<QString>(QStringLiteral("a1")));
    QCOMPARE(server.last().body, QByteArray(R"({"refresh_token":"r1"})"));

    // A reply without a token: no refresh, and the client goes on without a token.
    server.reply({200, "application/json", "{}"});
    QVERIFY(!await(auth->refreshAccessToken()));
    // Now the two differ: the session still holds a1 while the client has no token.
    QCOMPARE(auth->session(), std::optional<AuthSession>(before));
    QCOMPARE(api.accessToken(), std::nullopt);

    await(auth->signOut());
    // Signing out took the refresh token away, so there is nothing left to refresh with.
    QVERIFY(!await(auth->refreshAccessToken()));
}

void AuthControllerTest::keepsARotatedRefreshToken()
{
    // A server that rotates refresh tokens spends the old one on use: the new one is kept and stored.
    CannedHttpServer server;
    Installation machine;
    machine.storeSession();
    ApiClient api(server.baseUrl());
    auto auth = machine.start(api);
    server.reply({200, "application/json", R"({"access_token":"a2","refresh_token":"r2"})"});
    QVERIFY(await(auth->refreshAccessToken()));
    QCOMPARE(auth->session()->refreshToken, QStringLiteral("r2"));
    // This reply brings no refresh token: r2 must stay, and the request body shows that r2 and not
    // r1 was sent.
    server.reply({200, "application/json", R"({"access_token":"a3"})"});
    QVERIFY(await(auth->refreshAccessToken()));
    QCOMPARE(server.last().body, QByteArray(R"({"refresh_token":"r2"})"));
    QCOMPARE(auth->session()->refreshToken, QStringLiteral("r2"));
    ApiClient nextApi(server.baseUrl());
    QCOMPARE(machine.start(nextApi)->session()->refreshToken, QStringLiteral("r2"));
}

void AuthControllerTest::concurrentRefreshesShareOneRequest()
{
    CannedHttpServer server;
    Installation machine;
    machine.storeSession();
    ApiClient api(server.baseUrl());
    auto auth = machine.start(api);

    server.reply({200, "application/json", R"({"access_token":"a2"})"});
    // A QCoro task starts running when it is called, so both refreshes are under way before the
    // first await. The second joins the request of the first instead of sending its own; with
    // rotating refresh tokens a second request would send a spent one.
    QCoro::Task<bool> first = auth->refreshAccessToken();
    QCoro::Task<bool> second = auth->refreshAccessToken();
    QVERIFY(await(std::move(first)));
    QVERIFY(await(std::move(second)));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(auth->session()->accessToken, QStringLiteral("a2"));
}

void AuthControllerTest::signOutKeepsTheInstallation()
{
    Server server;
    ApiClient api(server.server.baseUrl());
    Installation machine;
    auto auth = machine.start(api);
    signIn(*auth);
    // An entry that does not belong to the session; signing out must leave it alone.
    machine.prefs.put(QStringLiteral("rukkabooks_ledger_v1_t1"), "{}");

    await(auth->signOut());
    QCOMPARE(auth->state().status, AuthState::Status::Data);
    QCOMPARE(auth->session(), std::nullopt);
    QCOMPARE(auth->currentTenantId(), QStringLiteral("default"));
    QCOMPARE(api.accessToken(), std::nullopt);
    QCOMPARE(api.deviceId(), std::nullopt);
    QCOMPARE(machine.prefs.peek(AuthController::sessionKey), std::nullopt);
    QVERIFY(machine.secrets.isEmpty());
    // The hardware UUID belongs to the machine, not to the user, and outlasts the session.
    QVERIFY(machine.prefs.peek(AuthController::hardwareUuidKey).has_value());
    QVERIFY(machine.prefs.peek(QStringLiteral("rukkabooks_ledger_v1_t1")).has_value());
    QVERIFY_THROWS_EXCEPTION(ApiException, await(api.getTenantProfile()));
}

void AuthControllerTest::platformStoreAnswersOrRefuses()
{
    // With a Secret Service a key never written reads as nothing; without one (CI) the read fails at
    // once with SecretStoreError, which the controller takes as "no secret store".
    KeychainSecretStore store(QStringLiteral("Rukka Books tests"));
    // Either outcome passes. Since the key is only read, nothing is left behind in the user's
    // keyring.
    try {
        QCOMPARE(await(store.read(QStringLiteral("never_written"))), std::nullopt);
    } catch (const SecretStoreError &e) {
        QVERIFY(*e.what() != 0);
    }
}

QTEST_GUILESS_MAIN(AuthControllerTest)
#include "test_auth_controller.moc"
