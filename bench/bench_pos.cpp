// The POS counter of a busy shop (40 categories, 500 items, a 100-line bill): the UI-thread cost of
// ringing up an item and of changing a quantity, and decoding the POS document.
#include "pos_codec.h"
#include "pos_controller.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

namespace {

// Items take these in turn by index modulo the list's size, so item 9 gets "kg".
const QStringList kUnits{QStringLiteral("pcs"), QStringLiteral("kg"), QStringLiteral("pkt"), QStringLiteral("L"),
                         QStringLiteral("dz"),  QStringLiteral("g"),  QStringLiteral("btl"), QStringLiteral("box")};

// Built from loop indices alone, with no clock or random source, so every run measures the same
// shop.
PosState busyCounter()
{
    PosState s;
    // The index is zero-padded to twelve digits to complete a UUID-shaped id: category 7 ends in
    // 000000000007.
    for (int c = 0; c < 40; ++c)
        s.categories.append(PosCategory{QStringLiteral("00000000-0000-4000-8000-%1").arg(c, 12, 10, QLatin1Char('0')),
                                        QStringLiteral("Category %1").arg(c), c, std::nullopt});
    for (int i = 0; i < 500; ++i) {
        const QString id = QStringLiteral("10000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        s.items.append(PosItem(id, s.categories.at(i % 40).id, QStringLiteral("Item number %1").arg(i),
                               1000 + qint64(i) * 37, kUnits.at(i % kUnits.size()),
                               i % 5 == 0 ? std::optional<QString>(QStringLiteral("/pictures/item-%1.png").arg(i))
                                          : std::nullopt));
    }
    // Bills items 0, 5, 10 up to 495, so an item is on the bill exactly when its index is a
    // multiple of five; addItemToCart relies on this.
    for (int l = 0; l < 100; ++l) {
        const PosItem &item = s.items.at(l * 5);
        s.cart.append(CartLine{item.id(), item.name(), item.salePricePaisas(), l % 3 == 0 ? 1.5 : 2.0, item.unit()});
    }
    s.discountPercent = 5.0;
    s.paidPaisas = 1'000'000;
    return s;
}

const QByteArray &documentText()
{
    // Encoded on the first call and then shared, so decodeDocument fetches it before its loop and
    // times no encoding.
    static const QByteArray text = PosCodec::encodeDocument(busyCounter());
    return text;
}

// Member order matters: pos is destroyed first, before the store and sources handed to it, and dir
// last, after the store whose file it holds.
struct Counter {
    QTemporaryDir dir;
    SqlitePreferenceStore prefs{dir.filePath(QStringLiteral("prefs.sqlite"))};
    NoSessionTenantContext tenant;
    SystemClock clock;
    SystemUuidSource uuids;
    std::unique_ptr<PosController> pos;

    Counter()
    {
        // The document must be stored before hydrate() runs, because loading it is what fills the
        // controller's state.
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_pos_v1_default"), documentText()));
        pos = std::make_unique<PosController>(PosController::Services{prefs, tenant, clock, uuids, nullptr});
        QCoro::waitFor(pos->hydrate());
    }
    ~Counter() { QCoro::waitFor(pos->flush()); }
};

// Only the time the UI thread spends in the call; the document write runs behind it and coalesces.
void addItemToCart(benchmark::State &state)
{
    Counter counter;
    PosController &pos = *counter.pos;
    // After SkipWithError the loop runs no iterations, so the indexing below never meets an empty
    // item list.
    if (pos.state().items.size() != 500 || pos.state().cart.size() != 100)
        state.SkipWithError("the counter did not load");
    // Even n gives a multiple of ten, which is billed (n = 2 picks item 10); odd n gives one more
    // than a multiple of five, which is not (n = 3 picks item 16).
    int n = 0;
    for (auto _ : state) {
        // Alternate between a billed item (its line grows) and one not on the bill (a line is added,
        // then taken off again outside the timing).
        const PosItem item = pos.state().items.at(n % 2 == 0 ? (n * 5) % 500 : 1 + (n * 5) % 495);
        QElapsedTimer timer;
        timer.start();
        pos.addItemToCart(item);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Restores the bill to 100 lines, so each timed call starts from the same size.
        if (pos.state().cart.size() > 100)
            pos.removeLine(item.id());
        QCoreApplication::processEvents();
        ++n;
    }
}

void setLineQty(benchmark::State &state)
{
    Counter counter;
    PosController &pos = *counter.pos;
    int n = 0;
    for (auto _ : state) {
        const QString itemId = pos.state().cart.at(n % 100).itemId;
        const double qty = 0.5 + double(n % 7);
        QElapsedTimer timer;
        timer.start();
        pos.setLineQty(itemId, qty);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
        ++n;
    }
}

void decodeDocument(benchmark::State &state)
{
    const QByteArray &text = documentText();
    for (auto _ : state) {
        // Declared before the parsed value, which allocates from it and so must be destroyed
        // first.
        json::monotonic_resource memory;
        const std::optional<json::value> v = Json::parse(Json::view(text), &memory);
        PosState s = PosCodec::stateFromJson(v->get_object());
        benchmark::DoNotOptimize(s);
    }
    state.counters["KB"] = double(text.size()) / 1e3;
}

void encodeDocument(benchmark::State &state)
{
    const PosState s = busyCounter();
    for (auto _ : state) {
        QByteArray text = PosCodec::encodeDocument(s);
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

// Manual time reports only what SetIterationTime was given, leaving out the line removal and event
// processing.
BENCHMARK(addItemToCart)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(setLineQty)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Here the whole loop body is the work, so the library's own clock and iteration count serve.
BENCHMARK(decodeDocument)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(encodeDocument)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
