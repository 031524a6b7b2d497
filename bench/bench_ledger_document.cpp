// The ledger document of a busy shop: decoding, encoding, hydrating from the SQLite preference store,
// persisting, and the UI-thread cost of one commit, against the raw JSON parse as the reference.
#include "busy_shop.h"
#include "document_store.h"
#include "ledger_codec.h"
#include "sqlite_preference_store.h"
#include "storage_variants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <optional>
#include <zstd.h>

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

// The text as it was written before records went straight into it: one JSON value per record first.
QByteArray encodeThroughValues(const LedgerState &s)
{
    return Json::writeBytes(LedgerCodec::toJson(s));
}

DocumentStore<LedgerState>::Definition ledgerDefinition(int variant = StorageVariants::standard)
{
    return {QStringLiteral("rukkabooks_ledger_v1"), QStringLiteral("rukkabooks_ledger_v1_backup"), LedgerState{},
            LedgerCodec::stateFromJson, variant == 0 ? encodeThroughValues : LedgerCodec::encodeDocument};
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

void encodeDocumentThroughValues(benchmark::State &state)
{
    const LedgerState s = decode(documentText());
    for (auto _ : state) {
        QByteArray text = encodeThroughValues(s);
        benchmark::DoNotOptimize(text);
    }
}

// zstd alone on the document, by level (the argument); the store uses level 1.
void compressDocument(benchmark::State &state)
{
    const QByteArray &text = documentText();
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(text.size()))), Qt::Uninitialized);
    size_t written = 0;
    for (auto _ : state) {
        written =
            ZSTD_compress(out.data(), size_t(out.size()), text.constData(), size_t(text.size()), int(state.range(0)));
        if (ZSTD_isError(written))
            state.SkipWithError("compression failed");
    }
    state.counters["ratio"] = double(text.size()) / double(written);
}

void decompressDocument(benchmark::State &state)
{
    const QByteArray &text = documentText();
    QByteArray packed(qsizetype(ZSTD_compressBound(size_t(text.size()))), Qt::Uninitialized);
    packed.truncate(qsizetype(ZSTD_compress(packed.data(), size_t(packed.size()), text.constData(), size_t(text.size()),
                                            int(state.range(0)))));
    QByteArray out(text.size(), Qt::Uninitialized);
    for (auto _ : state) {
        const size_t read = ZSTD_decompress(out.data(), size_t(out.size()), packed.constData(), size_t(packed.size()));
        if (read != size_t(text.size()))
            state.SkipWithError("decompression failed");
    }
}

// A preference store with the ledger under both keys, in one of the storage variants (the benchmark's
// argument).
struct SqliteFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    SqlitePreferenceStore prefs;
    NoSessionTenantContext tenant;
    SystemClock clock;

    explicit SqliteFixture(benchmark::State &state)
        : prefs(path, StorageVariants::options(int(state.range(0))))
    {
        state.SetLabel(StorageVariants::label(int(state.range(0))));
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), documentText()));
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_backup_default"), documentText()));
    }
};

// The preference store's read of one document alone.
void readFromSqlite(benchmark::State &state)
{
    SqliteFixture f(state);
    for (auto _ : state) {
        std::optional<QByteArray> text =
            QCoro::waitFor(f.prefs.getUtf8(QStringLiteral("rukkabooks_ledger_v1_default")));
        if (!text || text->size() != documentText().size())
            state.SkipWithError("the document did not read back");
    }
    const qint64 stored = StorageVariants::storedBytes(f.path, QStringLiteral("rukkabooks_ledger_v1_default"));
    state.counters["stored_MB"] = double(stored) / 1e6;
    state.counters["ratio"] = double(documentText().size()) / double(stored);
}

// The preference store's write of one document alone (a new text each time, as after a commit).
void writeToSqlite(benchmark::State &state)
{
    SqliteFixture f(state);
    QByteArray text = documentText();
    for (auto _ : state) {
        text.detach(); // another buffer, so nothing of the previous write is reused
        QCoro::waitFor(f.prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), text));
    }
}

// Hydrate's parts one after the other on the stored document, then the whole hydrate, so that the
// difference between the two shows: the stored bytes read (compressed), decompressed, parsed, the state
// built, and the books let go (not part of a hydrate, but of every iteration that makes a new store).
void hydrateParts(benchmark::State &state)
{
    SqliteFixture f(state);
    const QString key = QStringLiteral("rukkabooks_ledger_v1_default");
    double readMs = 0, decompressMs = 0, parseMs = 0, buildMs = 0, hydrateMs = 0, releaseMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray stored = StorageVariants::storedValue(f.path, key);
        readMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const QByteArray text = SqlitePreferenceStore::decompress(stored, key);
        decompressMs += double(timer.nsecsElapsed()) / 1e6;
        {
            timer.restart();
            json::monotonic_resource memory;
            const std::optional<json::value> v = Json::parse(Json::view(text), &memory);
            parseMs += double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
            LedgerState s = LedgerCodec::stateFromJson(v->get_object());
            buildMs += double(timer.nsecsElapsed()) / 1e6;
            benchmark::DoNotOptimize(s);
        }
        std::optional<DocumentStore<LedgerState>> store;
        store.emplace(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
        timer.restart();
        QCoro::waitFor(store->hydrate());
        hydrateMs += double(timer.nsecsElapsed()) / 1e6;
        if (store->state().entries.size() != 100000)
            state.SkipWithError("hydrate did not load the ledger");
        timer.restart();
        store.reset();
        releaseMs += double(timer.nsecsElapsed()) / 1e6;
    }
    const auto perIteration = [&](double total) { return benchmark::Counter(total / double(state.iterations())); };
    state.counters["read_ms"] = perIteration(readMs);
    state.counters["decompress_ms"] = perIteration(decompressMs);
    state.counters["parse_ms"] = perIteration(parseMs);
    state.counters["build_ms"] = perIteration(buildMs);
    state.counters["hydrate_ms"] = perIteration(hydrateMs);
    state.counters["release_ms"] = perIteration(releaseMs);
}

void hydrateFromSqlite(benchmark::State &state)
{
    SqliteFixture f(state);
    for (auto _ : state) {
        DocumentStore<LedgerState> store(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock},
                                         nullptr);
        QCoro::waitFor(store.hydrate());
        if (store.state().entries.size() != 100000)
            state.SkipWithError("hydrate did not load the ledger");
    }
}

// Variant 0 is a persist as it was before: the text built through JSON values, stored plain.
void persistOnce(benchmark::State &state)
{
    SqliteFixture f(state);
    DocumentStore<LedgerState> store(ledgerDefinition(int(state.range(0))),
                                     DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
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
    // Both keys are written at every commit.
    const qint64 written = StorageVariants::storedBytes(f.path, QStringLiteral("rukkabooks_ledger_v1_default")) +
                           StorageVariants::storedBytes(f.path, QStringLiteral("rukkabooks_ledger_v1_backup_default"));
    state.counters["written_MB_per_commit"] = double(written) / 1e6;
}

// Only the time the UI thread spends in commit(); the write runs behind it and coalesces.
void commitOnUiThread(benchmark::State &state)
{
    SqliteFixture f(state);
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
BENCHMARK(encodeDocumentThroughValues)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(compressDocument)
    ->Arg(-1)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(decompressDocument)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(readFromSqlite)
    ->DenseRange(0, StorageVariants::count - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(writeToSqlite)
    ->DenseRange(0, StorageVariants::count - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(hydrateParts)
    ->Arg(StorageVariants::standard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(hydrateFromSqlite)
    ->DenseRange(0, StorageVariants::count - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(persistOnce)
    ->DenseRange(0, StorageVariants::count - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(commitOnUiThread)
    ->Arg(StorageVariants::standard)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
