/*
 * Runs ApiClient against a DevServer in the same process, so that requests, replies and token
 * checks are tried over real HTTP instead of canned answers. Each test makes its own temporary
 * folder and server, and starts the server before it reads the base URL. signIn asks for a code
 * and sends it straight back; from then on the client itself carries the access token and the
 * device id. Changes built by batch are pushed with that token, and another device of the same
 * user can pull them.
 */
#include "api_client.h"
#include "api_exception.h"
#include "dev_server.h"
#include "fake_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "dev_server_options.h"
#include "test_support.h"

namespace {

// A missing key or a value that is not a string gives a null QString, so a wrong reply shows up as
// a failed comparison instead of an exception.
QString text(const json::object &o, std::string_view key)
{
    const auto it = o.find(key);
    return it != o.end() && it->value().is_string() ? Json::toQString(it->value().get_string()) : QString();
}

// Signs a client in through the server's one-time code and gives the verification reply.
json::object signIn(ApiClient &client, const QString &phone, const QString &hardwareUuid,
                    const QString &businessName = QString())
{
    const json::object otp = await(client.requestOtp(phone));
    return await(client.verifyOtp(text(otp, "dev_code"), hardwareUuid, phone, businessName));
}

QString firstBusinessName(const json::object &login)
{
    return text(login.at("tenants").as_array().at(0).as_object(), "business_name");
}

// Each key is both the idempotency key and the id of the party, while the batch id stays b-1 in
// each call. Two pushes that share k1 therefore repeat the same change, whatever else they carry.
json::object batch(std::initializer_list<std::pair<const char *, const char *>> keysAndNames)
{
    json::array mutations;
    for (const auto &[key, name] : keysAndNames)
        mutations.emplace_back(json::object{{"idempotency_key", key},
                                            {"entity_type", "party"},
                                            {"operation", "UPSERT"},
                                            {"occurred_at", "2025-03-04T10:15:42.000Z"},
                                            {"payload", json::object{{"id", key}, {"name", name}, {"balance", 1.0}}}});
    return json::object{
        {"batch_id", "b-1"}, {"client_timestamp", "2025-03-04T10:15:43.123Z"}, {"mutations", mutations}};
}

} // namespace

class ApiClientServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reachesEveryEndpoint();
    void refusesProtectedEndpointsWithoutAToken();
    void refreshesAndRepeatsAfterA401();
    void namesANewUsersFirstBusiness();
};

void ApiClientServerTest::reachesEveryEndpoint()
{
    QTemporaryDir dir;
    QFile ads(dir.filePath(QStringLiteral("ads.json")));
    QVERIFY(ads.open(QIODevice::WriteOnly));
    ads.write(
        R"({"ads":[{"id":"a1","image_url":"data:image/png;base64,AA==","placements":["khata"],"size":"large"}]})");
    // Closing flushes QFile's buffer; the server is given only the file name and could otherwise
    // find an incomplete file.
    ads.close();
    DevServer server(devServerOptions(dir.filePath(QStringLiteral("data")), nullptr, 3600, ads.fileName()));
    server.start(0);

    ApiClient shop(server.baseUrl());
    // Asked before any sign-in: the ads need no token.
    QCOMPARE(Json::write(await(shop.listPublicAds())),
             R"({"ads":[{"id":"a1","image_url":"data:image/png;base64,AA==","placements":["khata"],"size":"large"}]})");

    const json::object login = signIn(shop, QStringLiteral("03001234567"), QStringLiteral("hw-shop"));
    QCOMPARE(shop.accessToken(), std::optional<QString>(text(login, "access_token")));
    QCOMPARE(shop.deviceId(), std::optional<QString>(text(login, "device_id")));
    const json::object user = login.at("user").as_object();
    QCOMPARE(text(user, "phone"), QStringLiteral("03001234567"));
    const json::object tenant = login.at("tenants").as_array().at(0).as_object();
    QCOMPARE(text(tenant, "business_name"), QStringLiteral("My Business"));

    // All four arguments are strings, so a swapped order compiles: address, business name,
    // business type, phone.
    await(shop.updateTenantProfile(QStringLiteral("Main Bazar, Lahore"), QStringLiteral("Ali Kiryana"),
                                   QStringLiteral("kiryana"), QStringLiteral("042-1234")));
    QCOMPARE(
        Json::write(await(shop.getTenantProfile())),
        R"({"business_name":"Ali Kiryana","business_type":"kiryana","phone":"042-1234","address":"Main Bazar, Lahore"})");

    const json::object pushed = await(shop.pushSync(batch({{"k1", "Bilal"}, {"k2", "Sana"}})));
    QCOMPARE(Json::write(pushed.at("results")),
             R"([{"idempotency_key":"k1","status":"APPLIED"},{"idempotency_key":"k2","status":"APPLIED"}])");

    // The same user on a second machine: the same business under another device, which pulls the changes.
    ApiClient counter(server.baseUrl());
    const json::object second = signIn(counter, QStringLiteral("03001234567"), QStringLiteral("hw-counter"));
    QCOMPARE(text(second.at("tenants").as_array().at(0).as_object(), "business_name"), QStringLiteral("Ali Kiryana"));
    QVERIFY(text(second, "device_id") != text(login, "device_id"));
    const json::object page = await(counter.pullSync(true, 0));
    QCOMPARE(page.at("has_more"), json::value(false));
    // A reference into page, which must therefore stay alive as long as changes is used.
    const json::array &changes = page.at("changes").as_array();
    QCOMPARE(changes.size(), size_t(2));
    QCOMPARE(Json::write(changes.at(1).at("payload")), R"({"id":"k2","name":"Sana","balance":1.0})");
    QCOMPARE(text(changes.at(0).as_object(), "entity_type"), QStringLiteral("party"));
    // The pushing device does not get its own changes back.
    QCOMPARE(await(shop.pullSync(true, 0)).at("changes").as_array().size(), size_t(0));
}

void ApiClientServerTest::refusesProtectedEndpointsWithoutAToken()
{
    QTemporaryDir dir;
    DevServer server(devServerOptions(dir.path()));
    server.start(0);
    ApiClient client(server.baseUrl());

    // True only for a 401 whose message is readable text: one starting with '{' would be the raw
    // JSON body. A call that succeeds gives false, and other kinds of exception leave the lambda
    // and fail the test.
    const auto refused = [&](QCoro::Task<json::object> &&call) {
        try {
            await(std::move(call));
        } catch (const ApiException &e) {
            return e.statusCode() == 401 && !e.message().isEmpty() && !e.message().startsWith(u'{');
        }
        return false;
    };
    QVERIFY(refused(client.getTenantProfile()));
    QVERIFY(refused(client.updateTenantProfile(QString(), QStringLiteral("X"), QString(), QString())));
    QVERIFY(refused(client.pullSync(true, 0)));
    QVERIFY(refused(client.pushSync(batch({{"k1", "A"}}))));
    client.setAccessToken(QStringLiteral("made-up"));
    QVERIFY(refused(client.pullSync(true, 0)));

    // Signing in replaces the made-up token; the two calls after it would throw if they were still
    // refused.
    signIn(client, QStringLiteral("0300"), QStringLiteral("hw"));
    await(client.getTenantProfile());
    await(client.pullSync(true, 0));
}

void ApiClientServerTest::refreshesAndRepeatsAfterA401()
{
    QTemporaryDir dir;
    // Declared before the server, which is given a pointer to it, so it is destroyed after the
    // server.
    FakeClock clock;
    DevServer server(devServerOptions(dir.path(), &clock, 60));
    server.start(0);
    ApiClient client(server.baseUrl());
    const json::object login = signIn(client, QStringLiteral("0300"), QStringLiteral("hw"));
    await(client.pushSync(batch({{"k1", "A"}})));

    clock.advanceSeconds(61);
    // Stays 0 if the push is accepted, so the comparison below also catches a missing refusal.
    int status = 0;
    try {
        await(client.pushSync(batch({{"k1", "A"}, {"k2", "B"}})));
    } catch (const ApiException &e) {
        status = e.statusCode();
    }
    QCOMPARE(status, 401);
    await(client.refreshToken(text(login, "refresh_token")));
    QVERIFY(client.accessToken() != std::optional<QString>(text(login, "access_token")));
    // k1 was applied before the token expired and is only recognised now. k2 counts as new, which
    // shows that the refused push left nothing behind.
    const json::object repeated = await(client.pushSync(batch({{"k1", "A"}, {"k2", "B"}})));
    QCOMPARE(Json::write(repeated.at("results")),
             R"([{"idempotency_key":"k1","status":"DEDUPLICATED"},{"idempotency_key":"k2","status":"APPLIED"}])");
}

void ApiClientServerTest::namesANewUsersFirstBusiness()
{
    QTemporaryDir dir;
    DevServer server(devServerOptions(dir.path()));
    server.start(0);
    ApiClient client(server.baseUrl());
    const QString hw = QStringLiteral("hw");
    QCOMPARE(firstBusinessName(signIn(client, QStringLiteral("0301"), hw, QStringLiteral(" Ali Kiryana "))),
             QStringLiteral("Ali Kiryana"));
    // The name given at a later sign-in does not rename the business.
    QCOMPARE(firstBusinessName(signIn(client, QStringLiteral("0301"), hw, QStringLiteral("Other"))),
             QStringLiteral("Ali Kiryana"));
    // Trimming leaves nothing of this name, so it counts as not given and the default applies.
    QCOMPARE(firstBusinessName(signIn(client, QStringLiteral("0302"), hw, QStringLiteral("   "))),
             QStringLiteral("My Business"));
}

// The class with Q_OBJECT stands in a .cpp file, so its .moc must be included at the end.
QTEST_GUILESS_MAIN(ApiClientServerTest)
#include "test_api_client_server.moc"
