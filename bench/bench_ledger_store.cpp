// The ledger store on the busy-shop ledger: the UI-thread cost of adding an entry, the four totals,
// 100,000 pulled entries applied one by one with their coalesced writes, and 10,000 outbox inserts.
#include "app_database.h"
#include "busy_shop.h"
#include "database_outbox_writer.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "ledger_figures.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const QByteArray &documentText()
{
    static const QByteArray text = BusyShop::ledgerDocument();
    return text;
}

// A hydrated ledger store over real SQLite files: the preference store and the sync database.
struct Shop {
    QTemporaryDir dir;
    SqlitePreferenceStore prefs{dir.filePath(QStringLiteral("prefs.sqlite"))};
    NoSessionTenantContext tenant;
    SystemClock clock;
    SystemUuidSource uuids;
    AppDatabase db{dir.path(), clock};
    DatabaseOutboxWriter outbox{db, uuids, clock};
    LedgerController ledger{prefs, tenant, clock, uuids, &outbox};

    Shop()
    {
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), documentText()));
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_backup_default"), documentText()));
        QCoro::waitFor(ledger.hydrate());
    }
    ~Shop() { settle(); }

    // What the running event loop does between user actions: writes land, finished tasks are cleaned up.
    void settle()
    {
        QCoro::waitFor(ledger.flush());
        while (outbox.inFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// One shop for the addEntry runs: each repetition is one commit, so the medians are per commit.
std::unique_ptr<Shop> g_shop;

Shop &sharedShop()
{
    if (!g_shop) {
        g_shop = std::make_unique<Shop>();
        g_shop->settle();
    }
    return *g_shop;
}

void timeAddEntry(benchmark::State &state, Shop &shop)
{
    const QString partyId = shop.ledger.state().parties.first().id;
    // A payment received, so it also makes a linked cash entry: two lists change, two rows are queued.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        shop.ledger.addEntry(partyId, TxType::paymentReceived, 50000, shop.clock.now(), std::nullopt,
                             QStringLiteral("bench"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Time spent in addEntry() on the UI thread while the writes of earlier commits are still running, as
// when entries are typed in quickly. Commits that fall while a write is encoding copy the lists it reads.
void addEntryWhileWriting(benchmark::State &state)
{
    Shop &shop = sharedShop();
    timeAddEntry(state, shop);
    QCoreApplication::processEvents();
}

// The same with nothing else going on: the previous write has landed.
void addEntryWhenIdle(benchmark::State &state)
{
    Shop &shop = sharedShop();
    shop.settle();
    timeAddEntry(state, shop);
}

// Receivable, payable, cash in hand and today's net, computed afresh (every balance in one pass).
void fourTotals(benchmark::State &state)
{
    const LedgerState ledger = BusyShop::ledger();
    const DateTime today = DateTime::fromParts(2023, 6, 1, 12, 0);
    for (auto _ : state) {
        const LedgerFigures::Balances balances = LedgerFigures::balances(ledger);
        qint64 sum = balances.totalReceivablePaisas + balances.totalPayablePaisas;
        sum += LedgerFigures::cashInHandPaisas(ledger);
        sum += LedgerFigures::todayCashNetPaisas(ledger, today);
        benchmark::DoNotOptimize(sum);
    }
}

// 100,000 pulled ledger entries, half replacing existing entries and half new, applied one by one with
// the event loop turning in between, until the last document write has landed.
void remoteEntryApplies(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Shop>();
        shop->settle();
        const qint64 entriesBefore = shop->ledger.state().entries.size();
        QList<json::object> payloads;
        payloads.reserve(100000);
        quint64 seed = 99;
        const LedgerEntryList &existing = shop->ledger.state().entries;
        for (int i = 0; i < 100000; ++i) {
            LedgerEntry e = existing[(i * 7919) % existing.size()];
            if (i % 2)
                e.id = BusyShop::id(seed);
            e.amountPaisas = i;
            payloads.append(LedgerCodec::entryPayload(e));
        }
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (const json::object &payload : payloads) {
            shop->ledger.applyRemoteEntry(payload);
            QCoreApplication::processEvents();
        }
        const double applyMs = double(timer.nsecsElapsed()) / 1e6;
        QCoro::waitFor(shop->ledger.flush());
        state.counters["applies_ms"] = applyMs;
        state.counters["writes"] = shop->ledger.writer().writesStarted();
        if (shop->ledger.state().entries.size() != entriesBefore + 50000)
            state.SkipWithError("applies went astray");

        state.PauseTiming();
        shop.reset();
        state.ResumeTiming();
    }
}

// 10,000 mutations handed to the outbox writer, until every row is in the file.
void outboxInserts(benchmark::State &state)
{
    SystemClock clock;
    SystemUuidSource uuids;
    const LedgerEntry sample = BusyShop::ledger({10, 10, 0}).entries.first();
    json::object payload = LedgerCodec::entryPayload(sample);
    payload["version"] = 1;
    const Mutation mutation{QStringLiteral("ledger_tx"), QStringLiteral("UPSERT"), payload};
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        AppDatabase db(dir.path(), clock);
        QCoro::waitFor(db.outboxCount()); // open and create the file outside the measurement
        DatabaseOutboxWriter writer(db, uuids, clock);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 10000; ++i)
            writer.enqueue(mutation);
        state.counters["enqueue_ms"] = double(timer.nsecsElapsed()) / 1e6;
        while (writer.inFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (writer.failures() != 0 || QCoro::waitFor(db.pendingOutbox()).size() != AppDatabase::pendingLimit)
            state.SkipWithError("outbox rows missing");
    }
}

} // namespace

BENCHMARK(addEntryWhileWriting)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(200)
    ->ReportAggregatesOnly(true);
BENCHMARK(addEntryWhenIdle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);
BENCHMARK(fourTotals)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(remoteEntryApplies)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(outboxInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_shop.reset();
    return 0;
}
