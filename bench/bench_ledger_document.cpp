// The ledger document of a busy shop: decoding, encoding, hydrating from the SQLite preference store,
// persisting, and the UI-thread cost of one commit, against the raw JSON parse as the reference.
#include "busy_shop.h"
#include "document_store.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "ledger_journal.h"
#include "sqlite_preference_store.h"
#include "storage_variants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <ctime>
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

// The store reading its text straight, as the ledger store does.
DocumentStore<LedgerState>::Definition straightDefinition()
{
    DocumentStore<LedgerState>::Definition d = ledgerDefinition();
    d.decodeText = [](const QByteArray &text) { return LedgerCodec::readDocument(Json::view(text)); };
    return d;
}

// CPU time of the whole process (every thread, the kernel's page faults included) in milliseconds: on
// a machine shared with other work it moves far less than wall time.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The raw parse of the document into JSON values (Boost.JSON's own parser and allocator), the reference
// of a hydrate.
struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

Timing rawParse()
{
    const QByteArray &text = documentText();
    QElapsedTimer timer;
    const double cpu = processCpuMs();
    timer.start();
    json::value v = json::parse(Json::view(text));
    benchmark::DoNotOptimize(v);
    return {double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpu};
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

const QByteArray &tenthDocument()
{
    static const QByteArray text = BusyShop::ledgerDocument(BusyShop::Size{200, 10000, 15000});
    return text;
}

// A data folder's preference file holding a ledger under both keys, written as the store writes it.
struct LedgerFolder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    NoSessionTenantContext tenant;
    SystemClock clock;
    SystemUuidSource uuids;

    explicit LedgerFolder(const QByteArray &document)
    {
        SqlitePreferenceStore prefs(path);
        QCoro::waitFor(prefs.writeCheckpoint(QStringLiteral("rukkabooks_ledger_v1_default"),
                                             {{QStringLiteral("rukkabooks_ledger_v1_default"), document},
                                              {QStringLiteral("rukkabooks_ledger_v1_backup_default"), document}}));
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
// difference between the two shows: the stored bytes read (compressed), decompressed, parsed into JSON
// values and the state built from them (the reader before), the state read straight from the text (the
// reader now), and the books let go (not part of a hydrate, but of every iteration that makes a new
// store). The whole hydrate both ways, and the raw parse, in the same run.
void hydrateParts(benchmark::State &state)
{
    SqliteFixture f(state);
    const QString key = QStringLiteral("rukkabooks_ledger_v1_default");
    double readMs = 0, decompressMs = 0, parseMs = 0, buildMs = 0, straightMs = 0, hydrateMs = 0, valuesHydrateMs = 0,
           releaseMs = 0, rawMs = 0, rawCpuMs = 0, hydrateCpuMs = 0, valuesHydrateCpuMs = 0;
    for (auto _ : state) {
        const Timing raw = rawParse();
        rawMs += raw.wallMs;
        rawCpuMs += raw.cpuMs;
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
        {
            timer.restart();
            LedgerState s = LedgerCodec::readDocument(Json::view(text));
            straightMs += double(timer.nsecsElapsed()) / 1e6;
            benchmark::DoNotOptimize(s);
        }
        std::optional<DocumentStore<LedgerState>> store;
        store.emplace(ledgerDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
        double cpu = processCpuMs();
        timer.restart();
        QCoro::waitFor(store->hydrate());
        valuesHydrateMs += double(timer.nsecsElapsed()) / 1e6;
        valuesHydrateCpuMs += processCpuMs() - cpu;
        if (store->state().entries.size() != 100000)
            state.SkipWithError("hydrate did not load the ledger");
        store.reset();
        store.emplace(straightDefinition(), DocumentStoreServices{f.prefs, f.tenant, f.clock}, nullptr);
        cpu = processCpuMs();
        timer.restart();
        QCoro::waitFor(store->hydrate());
        hydrateMs += double(timer.nsecsElapsed()) / 1e6;
        hydrateCpuMs += processCpuMs() - cpu;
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
    state.counters["straight_read_ms"] = perIteration(straightMs);
    state.counters["hydrate_values_ms"] = perIteration(valuesHydrateMs);
    state.counters["hydrate_ms"] = perIteration(hydrateMs);
    state.counters["release_ms"] = perIteration(releaseMs);
    state.counters["raw_parse_ms"] = perIteration(rawMs);
    state.counters["hydrate_x_raw_parse"] = hydrateMs / rawMs;
    state.counters["hydrate_values_x_raw_parse"] = valuesHydrateMs / rawMs;
    state.counters["raw_parse_cpu_ms"] = perIteration(rawCpuMs);
    state.counters["hydrate_cpu_ms"] = perIteration(hydrateCpuMs);
    state.counters["hydrate_values_cpu_ms"] = perIteration(valuesHydrateCpuMs);
    state.counters["hydrate_cpu_x_raw_parse"] = hydrateCpuMs / rawCpuMs;
    state.counters["hydrate_values_cpu_x_raw_parse"] = valuesHydrateCpuMs / rawCpuMs;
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

// Only the time the UI thread spends in a commit: argument 0 the store as it was (a whole write queued
// behind it, coalescing), 1 the ledger store with its journal (a record queued behind it).
void commitOnUiThread(benchmark::State &state)
{
    LedgerFolder folder(documentText());
    SqlitePreferenceStore prefs(folder.path);
    struct {
        SqlitePreferenceStore &prefs;
        NoSessionTenantContext &tenant;
        SystemClock &clock;
    } f{prefs, folder.tenant, folder.clock};
    state.SetLabel(state.range(0) == 1 ? "ledger store, journal" : "whole document (before)");
    if (state.range(0) == 1) {
        SystemUuidSource uuids;
        LedgerController ledger(f.prefs, f.tenant, f.clock, uuids, nullptr);
        QCoro::waitFor(ledger.hydrate());
        // The first change after a load builds the lists' id indexes (tens of milliseconds, once); the
        // figure is the steady cost of a commit.
        ledger.addCash(100, QStringLiteral("Sale"), true);
        QCoro::waitFor(ledger.flush());
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            ledger.addCash(100, QStringLiteral("Sale"), true);
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            QCoreApplication::processEvents();
        }
        QCoro::waitFor(ledger.flush());
        return;
    }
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

// Bytes written per ledger commit (one cash entry, each landing before the next, as at a shop's pace):
// argument 0 the busy shop, 1 a book ten times smaller; second argument 0 the store as it was (the whole
// document and its backup at every commit), 1 the journal (records appended; the checkpoint's cost
// reported beside, and spread over the commits between two checkpoints).
void bytesPerCommit(benchmark::State &state)
{
    const bool tenth = state.range(0) == 1;
    const bool journal = state.range(1) == 1;
    LedgerFolder folder(tenth ? tenthDocument() : documentText());
    state.SetLabel(std::string(tenth ? "tenth of the busy shop" : "busy shop") +
                   (journal ? ", journal" : ", whole document per commit (before)"));
    SqlitePreferenceStore prefs(folder.path);
    const int commits = journal ? 200 : 3;
    std::optional<LedgerController> ledger;
    std::optional<DocumentStore<LedgerState>> wholeStore;
    if (journal) {
        ledger.emplace(prefs, folder.tenant, folder.clock, folder.uuids, nullptr);
        QCoro::waitFor(ledger->hydrate());
    } else {
        wholeStore.emplace(ledgerDefinition(), DocumentStoreServices{prefs, folder.tenant, folder.clock}, nullptr);
        QCoro::waitFor(wholeStore->hydrate());
    }
    StorageVariants::WriteCounters perCommit;
    StorageVariants::WriteCounters checkpoint;
    quint64 seed = 5;
    for (auto _ : state) {
        const StorageVariants::WriteCounters before = StorageVariants::writeCounters();
        for (int i = 0; i < commits; ++i) {
            if (journal) {
                ledger->addCash(100 + i, QStringLiteral("Sale"), true);
                QCoro::waitFor(ledger->flush());
            } else {
                CashEntry c = wholeStore->state().cash.first();
                c.id = BusyShop::id(seed);
                wholeStore->commit([c](LedgerState s) {
                    s.cash.prepend(c);
                    return s;
                });
                QCoro::waitFor(wholeStore->flush());
            }
        }
        const StorageVariants::WriteCounters after = StorageVariants::writeCounters();
        perCommit.written += (after.written - before.written) / commits;
        perCommit.toDisk += (after.toDisk - before.toDisk) / commits;
        if (journal) {
            QCoro::waitFor(ledger->checkpoint());
            const StorageVariants::WriteCounters end = StorageVariants::writeCounters();
            checkpoint.written += end.written - after.written;
            checkpoint.toDisk += end.toDisk - after.toDisk;
        }
    }
    const double n = double(state.iterations());
    state.counters["written_KB_per_commit"] = double(perCommit.written) / n / 1024;
    state.counters["to_disk_KB_per_commit"] = double(perCommit.toDisk) / n / 1024;
    if (journal) {
        const double limit = double(DocumentStore<LedgerState>::Definition{}.journalLimits.records);
        state.counters["checkpoint_written_MB"] = double(checkpoint.written) / n / 1e6;
        state.counters["to_disk_KB_per_commit_with_checkpoints"] =
            (double(perCommit.toDisk) / n * (limit - 1) + double(checkpoint.toDisk) / n) / limit / 1024;
    }
}

// The application's hydrate of the busy-shop ledger (argument: the journal records on top of the
// document, 0 or as many as just before a checkpoint), against the raw parse of its text.
void hydrateWithJournal(benchmark::State &state)
{
    LedgerFolder folder(documentText());
    const int records = int(state.range(0));
    {
        SqlitePreferenceStore prefs(folder.path);
        QList<QByteArray> journal;
        const LedgerState books = decode(documentText());
        quint64 seed = 3;
        for (int i = 0; i < records; ++i) {
            LedgerChange change;
            change.kind = LedgerChange::Kind::PutEntry;
            LedgerEntry e = books.entries.at(i * 37 % books.entries.size());
            if (i % 3 != 0)
                e.id = BusyShop::id(seed); // two new entries for each one changed
            e.amountPaisas += i;
            change.entry = e;
            journal.append(LedgerJournal::encode(change));
        }
        if (!journal.isEmpty())
            QCoro::waitFor(prefs.appendJournal(QStringLiteral("rukkabooks_ledger_v1_default"), journal));
    }
    SqlitePreferenceStore prefs(folder.path);
    double hydrateMs = 0, rawMs = 0, hydrateCpuMs = 0, rawCpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Timing raw = rawParse();
        rawMs += raw.wallMs;
        rawCpuMs += raw.cpuMs;
        state.ResumeTiming();
        std::optional<LedgerController> ledger;
        ledger.emplace(prefs, folder.tenant, folder.clock, folder.uuids, nullptr);
        QElapsedTimer timer;
        const double cpu = processCpuMs();
        timer.start();
        QCoro::waitFor(ledger->hydrate());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        hydrateMs += double(timer.nsecsElapsed()) / 1e6;
        hydrateCpuMs += processCpuMs() - cpu;
        if (ledger->journalRecords() != records || ledger->state().entries.size() < 100000)
            state.SkipWithError("hydrate did not replay the journal");
        state.PauseTiming();
        ledger.reset();
        state.ResumeTiming();
    }
    // Against the raw parse of the same text in the same run.
    const double n = double(state.iterations());
    state.counters["raw_parse_ms"] = benchmark::Counter(rawMs / n);
    state.counters["hydrate_x_raw_parse"] = hydrateMs / rawMs;
    state.counters["raw_parse_cpu_ms"] = benchmark::Counter(rawCpuMs / n);
    state.counters["hydrate_cpu_ms"] = benchmark::Counter(hydrateCpuMs / n);
    state.counters["hydrate_cpu_x_raw_parse"] = hydrateCpuMs / rawCpuMs;
}

} // namespace

BENCHMARK(bytesPerCommit)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(hydrateWithJournal)
    ->Arg(0)
    ->Arg(1999)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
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
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
