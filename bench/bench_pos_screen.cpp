// The POS counter's view model in a busy shop: 500 items in 40 categories, a 100-line bill, 50,000 stored
// receipts and 50,000 sales among 150,000 cash entries. What a cashier waits for: a tap on an item until
// the bill model holds it, one keystroke of the item search, finishing a sale, opening the sales hub.
#include "api_client.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "clipboard.h"
#include "fake_thermal_printer.h"
#include "fake_uuid_source.h"
#include "ledger_controller.h"
#include "memory_preference_store.h"
#include "memory_secret_store.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "pos_screen_model.h"
#include "pos_shop_data.h"
#include "receipt_picture_source.h"
#include "sales_hub_model.h"
#include "share_service.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using namespace PosShop;

class NoPictures final : public ReceiptPictureSource {
public:
    QCoro::Task<QByteArray> receiptPng(SaleReceipt, QPointer<QObject>) override { co_return QByteArray(); }
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A shop with its stores on SQLite; the session is signed out, so the business is "default".
struct Shop {
    QTemporaryDir dir;
    SqlitePreferenceStore prefs{dir.filePath(QStringLiteral("prefs.sqlite"))};
    MemorySecretStore secrets;
    FakeUuidSource uuids;
    SystemClock clock;
    ApiClient api{QStringLiteral("http://127.0.0.1:9/api/v1")};
    AuthController auth{api, prefs, secrets, uuids};
    std::unique_ptr<BusinessProfileController> profile;
    std::unique_ptr<PosController> pos;
    std::unique_ptr<LedgerController> ledger;
    std::unique_ptr<PosReceiptStore> receipts;
    FakeThermalPrinter printer;
    FakeClipboard clipboard;
    FakeShareService share;
    NoPictures pictures;

    explicit Shop(bool withHistory)
    {
        QCoro::waitFor(auth.whenRestored());
        if (withHistory) {
            QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_pos_receipts_v1_default"), receiptsDocument()));
            QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_default"), ledgerDocument(clock.now())));
        }
        profile = std::make_unique<BusinessProfileController>(prefs, auth, api, clock);
        QCoro::waitFor(profile->whenLoaded());
        pos = std::make_unique<PosController>(PosController::Services{prefs, auth, clock, uuids, nullptr});
        ledger = std::make_unique<LedgerController>(prefs, auth, clock, uuids, nullptr);
        receipts = std::make_unique<PosReceiptStore>(prefs, auth, clock);
        QCoro::waitFor(pos->hydrate());
        QCoro::waitFor(ledger->hydrate());
        // The receipts document indexed once, as the first sale of the day does.
        QCoro::waitFor(receipts->getReceipt(saleId(0), BusinessProfile{}));

        stockCatalog(*pos);
    }
    ~Shop()
    {
        QCoro::waitFor(pos->flush());
        QCoro::waitFor(ledger->flush());
    }

    PosScreenServices services()
    {
        return PosScreenServices{*pos,
                                 *ledger,
                                 *receipts,
                                 *profile,
                                 auth,
                                 clock,
                                 ReceiptDeliveryServices{printer, clipboard, share, pictures}};
    }
    void fillBill(PosScreenModel &model)
    {
        for (int i = 0; i < kBillLines; ++i)
            model.tapItem(pos->state().items.at(i).id());
    }
};

// The shops live until the benchmarks end and go before the application does (their stores flush).
std::unique_ptr<Shop> g_catalogShop;
std::unique_ptr<Shop> g_historyShop;

Shop &catalogShop()
{
    if (!g_catalogShop)
        g_catalogShop = std::make_unique<Shop>(false);
    return *g_catalogShop;
}

// A tap on an item already on the 100-line bill: the store commits and the bill model announces the row.
void tapItemToBillModel(benchmark::State &state)
{
    Shop &shop = catalogShop();
    PosScreenModel model(shop.services(), true);
    shop.fillBill(model);
    int n = 0;
    for (auto _ : state) {
        model.tapItem(shop.pos->state().items.at(n++ % kBillLines).id());
        benchmark::DoNotOptimize(model.billLines()->rowCount());
    }
    if (model.billLines()->rowCount() != kBillLines)
        state.SkipWithError("the bill lost lines");
    model.clear();
    QCoreApplication::processEvents();
}

// One keystroke in the item search over 500 items (typing "chaw", then deleting it again).
void searchKeystroke(benchmark::State &state)
{
    Shop &shop = catalogShop();
    PosScreenModel model(shop.services(), true);
    const QString word = QStringLiteral("chawal");
    int n = 0;
    for (auto _ : state) {
        const int step = n++ % 8; // "", "c", "ch", "cha", "chaw", "cha", "ch", "c"
        model.setSearchText(word.left(step <= 4 ? step : 8 - step));
        benchmark::DoNotOptimize(model.items()->rowCount());
    }
}

Shop &historyShop()
{
    if (!g_historyShop)
        g_historyShop = std::make_unique<Shop>(true);
    return *g_historyShop;
}

// Finishing a 100-line sale with 50,000 stored receipts: checks, receipt built, bill closed, cash entry,
// receipt spliced into the stored document and written, notice, print (no printer: the preview, closed at
// once). Reported as the interface thread's CPU time; the wall time (SQLite on its worker included) too.
void finishSale(benchmark::State &state)
{
    Shop &shop = historyShop();
    PosScreenModel model(shop.services(), true);
    QObject::connect(&model, &PosScreenModel::previewRequested, [](ReceiptPreview *p) { p->close(); });
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shop.fillBill(model);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuSeconds();
        model.finish();
        QCoro::waitFor(model.finishing());
        state.SetIterationTime(threadCpuSeconds() - cpu0);
        wall += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}

// Opening the sales hub: one pass over 150,000 cash entries (50,000 sales), week totals and the newest 20.
void openSalesHub(benchmark::State &state)
{
    Shop &shop = historyShop();
    for (auto _ : state) {
        SalesHubModel hub(shop.services());
        benchmark::DoNotOptimize(hub.orderCount());
        if (hub.recent()->rowCount() != SalesHubModel::kRecentCount)
            state.SkipWithError("the hub lists too few sales");
    }
}

} // namespace

BENCHMARK(tapItemToBillModel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(searchKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(finishSale)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(openSalesHub)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_catalogShop.reset();
    g_historyShop.reset();
    return 0;
}
