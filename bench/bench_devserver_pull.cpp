// The development server under a busy shop's sync history: 100,000 changes pulled in 500 pages of 200,
// once straight from its store and once over loopback HTTP as a client sees it; and one push of 200.
#include "dev_server.h"
#include "dev_server_store.h"
#include "json_read.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Should stay a multiple of kPage: seeding divides the two as integers, so a remainder would be
// dropped and the history come out shorter than kChanges.
constexpr int kChanges = 100'000;
constexpr int kPage = 200;

// The number i makes both the idempotency key and the entry id, so distinct numbers give distinct
// changes, spread over 2,000 parties in turn: i = 4321 becomes entry-4321 of party-321 with amount
// 154321.
json::object ledgerEntry(int i)
{
    return json::object{{"idempotency_key", "key-" + std::to_string(i)},
                        {"entity_type", "ledger_tx"},
                        {"operation", "UPSERT"},
                        {"occurred_at", "2025-03-04T10:15:42.000Z"},
                        {"payload", json::object{{"id", "entry-" + std::to_string(i)},
                                                 {"partyId", "party-" + std::to_string(i % 2000)},
                                                 {"type", "gave"},
                                                 {"amountPaisas", 150000 + i},
                                                 {"date", "2025-03-04T10:15:42.000"},
                                                 {"note", "Chai aur biscuit, mahana hisaab"},
                                                 {"version", i}}}};
}

// One account on two devices: shop pushes the history and counter pulls it back.
struct Seeded {
    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    DevServerStore::Caller shop;
    DevServerStore::Caller counter;
    QByteArray counterToken;
    // Both the count of changes pushed and the number of the next entry. It is never reset, so
    // later batches go on with fresh keys.
    int pushed = 0;

    Seeded()
    {
        DevServer::Options options;
        options.dataDir = dir.path();
        server = std::make_unique<DevServer>(options);
        server->start(0);
        DevServerStore &store = server->store();
        // Goes through the store's own sign-in calls, feeding the code from the OTP answer
        // straight back. Both callers use the same phone and differ only in the hardware id.
        const auto signIn = [&](const char *hardwareUuid, QByteArray *tokenOut) {
            const json::object otp = store.requestOtp({{"phone", "0300"}});
            const json::object login =
                store.verifyOtp({{"phone", "0300"}, {"code", otp.at("dev_code")}, {"hardware_uuid", hardwareUuid}});
            const QByteArray token = "Bearer " + QByteArray(login.at("access_token").as_string().c_str());
            // Only the counter's token is kept, for the HTTP benchmark; the shop pushes by calling
            // the store directly.
            if (tokenOut)
                *tokenOut = token;
            return *store.authenticate(token);
        };
        shop = signIn("hw-shop", nullptr);
        counter = signIn("hw-counter", &counterToken);
        for (int b = 0; b < kChanges / kPage; ++b)
            push(kPage);
    }

    void push(int count)
    {
        json::array mutations;
        for (int i = 0; i < count; ++i)
            mutations.emplace_back(ledgerEntry(pushed++));
        server->store().push(shop, shop.deviceId, json::object{{"batch_id", "b"}, {"mutations", mutations}});
    }
};

// Built on the first call and shared by the three benchmarks. Each calls it ahead of its timed
// loop, so the seeding is not measured.
Seeded &seeded()
{
    static Seeded s;
    return s;
}

qint64 nextCursor(const json::object &page)
{
    return page.at("next_cursor").as_int64();
}

void pullAllFromStore(benchmark::State &state)
{
    Seeded &s = seeded();
    for (auto _ : state) {
        // Starting again from zero makes each iteration read the whole history; it also sets the
        // bootstrap flag, for the first page alone.
        qint64 cursor = 0;
        qint64 changes = 0;
        int pages = 0;
        bool more = true;
        while (more) {
            const std::string text =
                s.server->store().pull(s.counter, s.counter.deviceId,
                                       json::object{{"cursor", cursor}, {"limit", kPage}, {"bootstrap", cursor == 0}});
            // Parsing belongs to the measured work, since the next request needs the cursor and
            // has_more from this page.
            const json::object page = Json::parse(text)->as_object();
            changes += qint64(page.at("changes").as_array().size());
            more = page.at("has_more").as_bool();
            cursor = nextCursor(page);
            ++pages;
        }
        // Compared with the running count, not kChanges, so the check still holds after
        // pushOneBatch has added to the history.
        if (changes != s.pushed)
            state.SkipWithError("not every change came back");
        state.counters["pages"] = pages;
    }
}

// Makes the asynchronous request blocking: a local event loop runs until the reply has finished,
// and the body is copied out before the reply is scheduled for deletion.
QByteArray post(QNetworkAccessManager &network, const QUrl &url, const QByteArray &token, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", token);
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

void pullAllOverHttp(benchmark::State &state)
{
    Seeded &s = seeded();
    // Made once outside the loop, so the pages share one manager and its setup is not timed.
    QNetworkAccessManager network;
    const QUrl url(s.server->baseUrl() + QStringLiteral("/sync/pull"));
    for (auto _ : state) {
        qint64 cursor = 0;
        qint64 changes = 0;
        bool more = true;
        while (more) {
            const QByteArray body =
                Json::writeBytes(json::object{{"cursor", cursor}, {"limit", kPage}, {"bootstrap", cursor == 0}});
            const QByteArray reply = post(network, url, s.counterToken, body);
            const json::object page = Json::parse(Json::view(reply))->as_object();
            changes += qint64(page.at("changes").as_array().size());
            more = page.at("has_more").as_bool();
            cursor = nextCursor(page);
        }
        if (changes != s.pushed)
            state.SkipWithError("not every change came back");
    }
}

// The time includes building the 200 entries as JSON. Each iteration lengthens the shared history:
// 20 iterations in 5 repetitions add 20,000 changes.
void pushOneBatch(benchmark::State &state)
{
    Seeded &s = seeded();
    for (auto _ : state)
        s.push(kPage);
}

} // namespace

// Registered ahead of pushOneBatch, so in the default order both pulls read the history as seeded.
BENCHMARK(pullAllFromStore)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(pullAllOverHttp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(pushOneBatch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
