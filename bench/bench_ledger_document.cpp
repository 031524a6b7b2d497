// The ledger document of a busy shop: decoding, encoding, hydrating from the SQLite preference store,
// persisting, and the UI-thread cost of one commit, against the raw JSON parse as the reference.
#include "busy_shop.h"
#include "document_store.h"
#include "ledger_codec.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <optional>

namespace {

const QByteArray &documentText()
{
    static const QByteArray text = BusyShop::ledgerDocument();
    return text;
}

LedgerState decode(const QByteArray &text)
{
    json::monotonic_resource memory;
    const std::optional<json::value> v = Json::parse(Json::view(text), &memory);
    return LedgerCodec::stateFromJson(v->get_object());
}

DocumentStore<LedgerState>::Definition ledgerDefinition()
{
    return {QStringLiteral("rukkabooks_ledger_v1"), QStringLiteral("rukkabooks_ledger_v1_backup"), LedgerState{},
            LedgerCodec::stateFromJson, LedgerCodec::encodeDocument};
}

void rawParse(benchmark::State &state)
{
    const QByteArray &text = documentText();
    for (auto _ : state) {
        json::value v = json::parse(Json::view(text));
        benchmark::DoNotOptimize(v);
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}

void rawParseMonotonic(benchmark::State &state)
{
    const QByteArray &text = documentText();
    for (auto _ : state) {
        json::monotonic_resource memory;
        json::value v = json::parse(Json::view(text), &memory);
        benchmark::DoNotOptimize(v);
    }
}

void decodeDocument(benchmark::State &state)
{
    const QByteArray &text = documentText();
    for (auto _ : state) {
        LedgerState s = decode(text);
        benchmark::DoNotOptimize(s);
    }
}

void encodeDocument(benchmark::State &state)
{
    const LedgerState s = decode(documentText());
    for (auto _ : state) {
        QByteArray text = LedgerCodec::encodeDocument(s);
        benchmark::DoNotOptimize(text);
    }
}

struct SqliteFixture {
    QTemporaryDir dir;
    SqlitePreferenceStore prefs{dir.filePath(QStringLiteral("prefs.sqlite"))};
    NoSessionTenantContext tenant;
    SystemClock clock;

    SqliteFixture()
    {
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), documentText()));
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_backup_default"), documentText()));
    }
};

void hydrateFromSqlite(benchmark::State &state)
{
    SqliteFixture f;
    for (auto _ : state) {
        DocumentStore<LedgerState> store(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock},
                                         nullptr);
        QCoro::waitFor(store.hydrate());
        if (store.state().entries.size() != 100000)
            state.SkipWithError("hydrate did not load the ledger");
    }
}

void persistOnce(benchmark::State &state)
{
    SqliteFixture f;
    DocumentStore<LedgerState> store(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
    QCoro::waitFor(store.hydrate());
    quint64 seed = 7;
    for (auto _ : state) {
        LedgerEntry e = store.state().entries.first();
        e.id = BusyShop::id(seed);
        store.commit([e](LedgerState s) {
            s.entries.prepend(e);
            return s;
        });
        QCoro::waitFor(store.flush());
    }
}

// Only the time the UI thread spends in commit(); the write runs behind it and coalesces.
void commitOnUiThread(benchmark::State &state)
{
    SqliteFixture f;
    DocumentStore<LedgerState> store(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
    QCoro::waitFor(store.hydrate());
    quint64 seed = 11;
    for (auto _ : state) {
        LedgerEntry e = store.state().entries.first();
        e.id = BusyShop::id(seed);
        QElapsedTimer timer;
        timer.start();
        store.commit([e](LedgerState s) {
            s.entries.prepend(e);
            return s;
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
    }
    QCoro::waitFor(store.flush());
}

} // namespace

BENCHMARK(rawParse)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(rawParseMonotonic)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decodeDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(encodeDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(hydrateFromSqlite)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(persistOnce)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(commitOnUiThread)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

