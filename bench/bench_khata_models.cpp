// The khata view models on the busy-shop ledger (2,000 parties, 100,000 entries, 150,000 cash entries),
// with one party given 5,000 entries of its own: building the parties model, one search keystroke,
// opening the big party's ledger, building the cash book, and one added entry reflected in all three.
#include "busy_shop.h"
#include "cash_book_model.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"
#include "parties_view_model.h"
#include "party_detail_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The busy-shop ledger hydrated in memory, with one party given 5,000 entries of its own: what the khata
// benchmarks open, build and search.
struct KhataShop {
    MemoryPreferenceStore prefs;
    NoSessionTenantContext tenant;
    SystemClock clock;
    SystemUuidSource uuids;
    LedgerController ledger{prefs, tenant, clock, uuids, nullptr};
    QString bigPartyId;

    KhataShop()
    {
        LedgerState state = BusyShop::ledger();
        bigPartyId = state.parties.first().id;
        BusyShop::addBigParty(state, bigPartyId);
        const QByteArray text = LedgerCodec::encodeDocument(state);
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), text));
        QCoro::waitFor(ledger.hydrate());
    }
    // Lets the document write of the last change land, outside the timed part.
    void settle() { QCoro::waitFor(ledger.flush()); }
};

std::unique_ptr<KhataShop> g_shop;

KhataShop &shop()
{
    if (!g_shop)
        g_shop = std::make_unique<KhataShop>();
    return *g_shop;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// From a fresh ledger state (the balances not yet computed) to a filled parties model.
void partiesModelBuild(benchmark::State &state)
{
    KhataShop &s = shop();
    for (auto _ : state) {
        s.ledger.addCash(100, QStringLiteral("Misc"), true); // a new state: memoised balances are dropped
        s.settle();
        QElapsedTimer timer;
        timer.start();
        PartiesViewModel vm;
        vm.setLedger(&s.ledger);
        state.SetIterationTime(seconds(timer));
        benchmark::DoNotOptimize(vm.customers()->count());
    }
}

// One keystroke in the search box: both tabs filtered and their rows updated.
void searchKeystroke(benchmark::State &state)
{
    KhataShop &s = shop();
    PartiesViewModel vm;
    vm.setLedger(&s.ledger);
    QStringList typed;
    for (const char *text : {"p", "pa", "par", "part", "party", "party ", "party 1", "party 12", "party 123",
                             "party 12", "party 1", "0300", "030", "lah", ""})
        typed << QString::fromLatin1(text);
    qsizetype next = 0;
    for (auto _ : state) {
        const QString text = typed.at(next++ % typed.size());
        QElapsedTimer timer;
        timer.start();
        vm.setSearchText(text);
        state.SetIterationTime(seconds(timer));
    }
}

// Opening the ledger of the party with 5,000 entries: header, rows sorted by date.
void bigPartyDetailOpen(benchmark::State &state)
{
    KhataShop &s = shop();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PartyDetailModel detail;
        detail.setLedger(&s.ledger);
        detail.setPartyId(s.bigPartyId);
        state.SetIterationTime(seconds(timer));
        if (detail.count() < 5000)
            state.SkipWithError("the big party lost entries");
    }
}

// Opening the cash book over 150,000 cash entries.
void cashBookBuild(benchmark::State &state)
{
    KhataShop &s = shop();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CashBookModel book;
        book.setLedger(&s.ledger);
        state.SetIterationTime(seconds(timer));
        benchmark::DoNotOptimize(book.count());
    }
}

// A payment received for the big party (an entry and its linked cash entry) and the refresh of the
// parties model, the party's ledger and the cash book that follows it in the next event-loop turn.
// UI-thread time only: the document write the commit starts runs on a pool thread and is let finish
// between the two timed parts, so that on this shared two-core machine it does not steal the core.
void addedEntryReflected(benchmark::State &state)
{
    KhataShop &s = shop();
    PartiesViewModel vm;
    vm.setLedger(&s.ledger);
    PartyDetailModel detail;
    detail.setLedger(&s.ledger);
    detail.setPartyId(s.bigPartyId);
    CashBookModel book;
    book.setLedger(&s.ledger);
    for (auto _ : state) {
        s.settle();
        QElapsedTimer timer;
        timer.start();
        s.ledger.addEntry(s.bigPartyId, TxType::paymentReceived, 50000, s.clock.now(), std::nullopt,
                          QStringLiteral("bench"));
        const double add = seconds(timer);
        s.settle();
        timer.restart();
        vm.refresh();
        detail.refresh();
        book.refresh();
        state.SetIterationTime(add + seconds(timer));
    }
    s.settle();
}

} // namespace

BENCHMARK(partiesModelBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(15);
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(60);
BENCHMARK(bigPartyDetailOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(15);
BENCHMARK(cashBookBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(15);
BENCHMARK(addedEntryReflected)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(15);

// The shop goes before the application does: its store's writes need the event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_shop)
        g_shop->settle();
    g_shop.reset();
    return 0;
}
