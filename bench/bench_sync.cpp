// Sync passes end to end against the development server over loopback: a new machine bootstrapping a
// busy shop's 100,000 changes (500 pages of 200) into an empty ledger until every page and its documents
// are stored, and 10,000 queued local changes pushed in 50 passes.
#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "busy_shop.h"
#include "database_outbox_writer.h"
#include "dev_server.h"
#include "dev_server_store.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "pos_controller.h"
#include "run_to_completion.h"
#include "sqlite_preference_store.h"
#include "sync_worker_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/array.hpp>
#include <exception>
#include <memory>

namespace {

constexpr int kParties = 2000;
constexpr int kEntries = 60000;
constexpr int kCash = 38000;
// 2,000 + 60,000 + 38,000 = 100,000, which is also the cursor that bootstrap100k expects after the
// last page.
constexpr int kChanges = kParties + kEntries + kCash;

template <class T>
T run(QCoro::Task<T> task)
{
    return runToCompletion(std::move(task));
}

// The server with one shop's history, pushed by the shop's first machine.
struct SeededServer {
    // Declared before the server so that it is destroyed after it, while nothing uses the folder
    // any more.
    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;

    // Fills the store by direct calls, without HTTP. The server is started all the same, because
    // the machines reach it through its base URL.
    SeededServer()
    {
        DevServer::Options options;
        options.dataDir = dir.path();
        // One day, far longer than the benchmarks take, so no token has to be renewed during a
        // measured pass.
        options.accessTokenTtlSeconds = 24 * 3600;
        server = std::make_unique<DevServer>(options);
        server->start(0);
        DevServerStore &store = server->store();
        // The answer to the code request carries the code itself, which is passed straight on to
        // verifyOtp.
        const json::object otp = store.requestOtp({{"phone", "03001111111"}});
        const json::object login = store.verifyOtp(
            {{"phone", "03001111111"}, {"code", otp.at("dev_code")}, {"hardware_uuid", "first-machine"}});
        const QByteArray token = "Bearer " + QByteArray(login.at("access_token").as_string().c_str());
        // The result is dereferenced without a test, so the sign-in above must have succeeded.
        const DevServerStore::Caller shop = *store.authenticate(token);

        const LedgerState ledger = BusyShop::ledger({kParties, kEntries, kCash});
        json::array batch;
        int key = 0;
        // Adds one change and pushes the batch once it is full. The version is set before the key
        // is raised, so both carry the same number: the first change has version 1 and key seed-1.
        const auto add = [&](const char *type, json::object payload) {
            payload["version"] = key + 1;
            batch.emplace_back(json::object{{"idempotency_key", "seed-" + std::to_string(++key)},
                                            {"entity_type", type},
                                            {"operation", "UPSERT"},
                                            {"occurred_at", "2025-03-04T10:15:42.000Z"},
                                            {"payload", std::move(payload)}});
            if (batch.size() == size_t(DevServerStore::maxMutationsPerPush)) {
                // The batch is copied into the request, which is why it is cleared by hand
                // afterwards.
                store.push(shop, shop.deviceId, json::object{{"batch_id", "b"}, {"mutations", batch}});
                batch.clear();
            }
        };
        for (const Party &p : ledger.parties)
            add("party", LedgerCodec::partyPayload(p));
        for (const LedgerEntry &e : ledger.entries)
            add("ledger_tx", LedgerCodec::entryPayload(e));
        for (const CashEntry &c : ledger.cash)
            add("cash_entry", LedgerCodec::cashPayload(c));
        // Sends the remainder, if the number of changes is not a multiple of the batch size.
        if (!batch.empty())
            store.push(shop, shop.deviceId, json::object{{"batch_id", "b"}, {"mutations", batch}});
    }
};

// Another machine: its own data folder, signed in, its stores hydrated and its worker built.
struct Machine {
    // Members are built in the order they stand here: the folder before the two databases in it,
    // and the clock, stores and client before the objects that take references to them.
    QTemporaryDir dir;
    SystemClock clock;
    SystemUuidSource uuids;
    MemorySecretStore secrets;
    SqlitePreferenceStore prefs{QDir(dir.path()).filePath(SqlitePreferenceStore::defaultFileName())};
    AppDatabase database{dir.path(), clock};
    DatabaseOutboxWriter outbox{database, uuids, clock};
    ApiClient api;
    AuthController auth{api, prefs, secrets, uuids};
    // These three stay empty until the constructor has signed in, and the destructor releases them
    // in a fixed order.
    std::unique_ptr<LedgerController> ledger;
    std::unique_ptr<PosController> pos;
    std::unique_ptr<SyncWorker> worker;

    Machine(const QString &baseUrl, const QString &phone)
        : api(baseUrl)
    {
        // Waits for the restored session first, so that the sign-in below does not overlap with
        // it.
        run(auth.whenRestored());
        const std::optional<QString> code = run(auth.requestOtp(phone));
        run(auth.verifyOtp(code.value_or(QString())));
        ledger = std::make_unique<LedgerController>(prefs, auth, clock, uuids, &outbox);
        pos = std::make_unique<PosController>(PosController::Services{prefs, auth, clock, uuids, &outbox});
        run(ledger->hydrate());
        run(pos->hydrate());
        run(database.outboxCount()); // the database file is made outside the measurement
        // Built last, since it takes references to both controllers, which are hydrated by now.
        worker = makeSyncWorker(database, api, auth, *ledger, *pos, clock, uuids);
    }
    // Takes the machine down against the direction of its references: stop the worker, finish the
    // pending writes, then release the worker before the controllers it refers to, and close the
    // databases last.
    ~Machine()
    {
        worker->dispose();
        run(ledger->flush());
        run(pos->flush());
        // Outbox writes still under way need the open database. The call sleeps until an event
        // arrives, so the loop does not spin.
        while (outbox.inFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worker.reset();
        pos.reset();
        ledger.reset();
        prefs.close();
        database.close();
        // Deletes objects that were released with deleteLater. No event loop is running here that
        // would do it on its return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Seeded by whichever benchmark runs first and then shared, so the 100,000 changes are pushed only
// once.
std::unique_ptr<SeededServer> g_server;

// One pass on a new machine pulls all 500 pages; it ends once the last cursor (and so every document
// write before it) is stored.
void bootstrap100k(benchmark::State &state)
{
    if (!g_server)
        g_server = std::make_unique<SeededServer>();
    for (auto _ : state) {
        state.PauseTiming();
        // Signs in with the phone number of the seeded shop, so the whole history is there to
        // pull. A heap object lets the teardown below take place while the timing is paused.
        auto machine = std::make_unique<Machine>(g_server->server->baseUrl(), QStringLiteral("03001111111"));
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        // The flush belongs to the measured time: the pass may end with document writes still
        // waiting.
        run(machine->worker->tick());
        run(machine->ledger->flush());
        // With manual time this value is what gets reported as the iteration's time. The pauses
        // keep set-up and teardown out of the CPU time.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        const LedgerState &ledger = machine->ledger->state();
        // Checks the ledger in memory as well as the cursor read back from the database, so a pass
        // that stopped early is reported as an error and not as a fast result.
        if (machine->worker->failureCount() != 0 || ledger.parties.size() != kParties ||
            ledger.entries.size() != kEntries || ledger.cash.size() != kCash ||
            run(machine->database.readCursor(
                    CursorOwner{machine->auth.session()->userId, machine->auth.session()->tenantId}))
                    .cursor != kChanges)
            state.SkipWithError("bootstrap incomplete");
        state.counters["document_writes"] = machine->ledger->writer().writesStarted();

        state.PauseTiming();
        machine.reset();
        state.ResumeTiming();
    }
}

// 10,000 ledger changes queued on a machine go out in 50 passes of 200.
void push10k(benchmark::State &state)
{
    if (!g_server)
        g_server = std::make_unique<SeededServer>();
    // Made once, outside the loop. Only its 10,000 entries are queued; its ten parties are not
    // sent.
    const LedgerState sample = BusyShop::ledger({10, 10000, 0}, 7);
    for (auto _ : state) {
        state.PauseTiming();
        // Another shop, so that its passes pull nothing of the seeded history.
        auto machine = std::make_unique<Machine>(g_server->server->baseUrl(), QStringLiteral("03002222222"));
        for (const LedgerEntry &e : sample.entries)
            machine->outbox.enqueue(
                Mutation{QStringLiteral("ledger_tx"), QStringLiteral("UPSERT"), LedgerCodec::entryPayload(e)});
        // Waits until the queued changes are written, so the first measured pass finds all of them
        // in the outbox.
        while (machine->outbox.inFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        // 50 passes of 200 make exactly 10,000. A pass that sends fewer leaves rows behind, which
        // the check below catches.
        for (int pass = 0; pass < 50; ++pass)
            run(machine->worker->tick());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (machine->worker->failureCount() != 0 || !run(machine->database.pendingOutbox()).isEmpty())
            state.SkipWithError("rows left in the outbox");

        state.PauseTiming();
        machine.reset();
        state.ResumeTiming();
    }
}

} // namespace

// One iteration pulls the full history, so the spread comes from three repetitions, each with a
// new machine.
BENCHMARK(bootstrap100k)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(push10k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Has its own main because the Qt application object must exist before a benchmark uses sockets or
// processes events.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the server while the application object still exists; as a global it would otherwise
    // be destroyed only after main has returned.
    g_server.reset();
    return 0;
}
