// The POS pages through the real QML scene, in a busy shop (500 items in 40 categories, a 100-line bill,
// 50,000 stored receipts, 50,000 sales among 150,000 cash entries), with the application's container on
// SQLite files: a tap on an item tile until the updated bill is drawn, one keystroke of the item search
// until the tiles are drawn, finishing a sale (interface-thread time), and the sales hub to its first
// frame. Run under a display (xvfb-run) so that frames are really rendered.
#include "app_container.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "auth_session.h"
#include "business_profile_controller.h"
#include "connectivity_monitor.h"
#include "fake_thermal_printer.h"
#include "json.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "pos_controller.h"
#include "pos_images.h"
#include "pos_receipt_store.h"
#include "pos_screen_model.h"
#include "pos_shop_data.h"
#include "sales_hub_model.h"
#include "signed_in_session.h"
#include "sqlite_preference_store.h"
#include "tenant_keys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {

using namespace PosShop;

const QString kTenant = QStringLiteral("t1");

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times each iteration to the frame on the wall clock, and adds up the processor time of the whole
// process meanwhile (interface thread, render thread, the software rasterizer's threads). On a shared
// machine the wall time waits for other programs too; the processor time is the work itself.
class FrameTimer {
public:
    explicit FrameTimer(benchmark::State &state)
        : m_state(state)
    {
    }
    ~FrameTimer()
    {
        m_state.counters["process_cpu_ms"] = benchmark::Counter(m_cpu * 1e3, benchmark::Counter::kAvgIterations);
    }
    void start()
    {
        m_wall.start();
        m_cpuStart = processCpuSeconds();
    }
    void stop()
    {
        m_state.SetIterationTime(double(m_wall.nsecsElapsed()) / 1e9);
        m_cpu += processCpuSeconds() - m_cpuStart;
    }

private:
    benchmark::State &m_state;
    QElapsedTimer m_wall;
    double m_cpuStart = 0;
    double m_cpu = 0;
};

// The data folder as the application would find it after three years: a signed-in session (kept in
// the older layout, which the session restore moves into the secret store), the books with their
// history and the stored receipts.
void writeHistory(const QString &dataDir)
{
    SqlitePreferenceStore prefs(QDir(dataDir).filePath(SqlitePreferenceStore::defaultFileName()));
    const AuthSession session = writeSignedInSession(prefs, kTenant, QStringLiteral("Rukka Kiryana"));
    // The sale asks before printing; the benchmark answers.
    BusinessProfile profile;
    profile.name = session.businessName;
    profile.autoPrint = false;
    QCoro::waitFor(
        prefs.setUtf8(tenantScopedKey(BusinessProfileController::storageBaseKey, kTenant), profile.toDocument()));
    QCoro::waitFor(prefs.setUtf8(tenantScopedKey(PosReceiptStore::kStorageKey, kTenant), receiptsDocument()));
    QCoro::waitFor(prefs.setUtf8(tenantScopedKey(LedgerController::storageBaseKey(), kTenant),
                                 ledgerDocument(SystemClock().now())));
}

QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

// The application's container and a window with its look; pages are made in it the way the POS tab
// makes them. The server address goes nowhere, so sync passes fail at once and back off.
struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<AppContainer> app;
    QQmlEngine engine;
    QQuickWindow window;
    WindowDriver ui;

    Scene()
    {
        writeHistory(dir.path());
        AppContainer::Overrides overrides;
        overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
        overrides.connectivity = [] { return std::make_unique<ConnectivityMonitor>(); };
        overrides.printer = [] { return std::make_unique<FakeThermalPrinter>(); };
        app = std::make_unique<AppContainer>(
            AppContainer::Settings{dir.path(), QStringLiteral("http://127.0.0.1:9/api/v1")}, overrides);
        QCoro::waitFor(app->auth().whenRestored());
        if (!app->auth().session())
            qFatal("the stored session was not restored");
        // Made after the session is known, the stores start loading its books at once.
        app->ledger();
        app->pos();
        QCoro::waitFor(app->businessProfile().whenLoaded());
        QElapsedTimer loading;
        loading.start();
        while (!(app->ledger().hydrated() && app->pos().state().hydrated) && loading.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!app->ledger().hydrated() || !app->pos().state().hydrated)
            qFatal("the books did not load");
        stockCatalog(app->pos());
        // The receipts document indexed once, as the first sale of the day does.
        QCoro::waitFor(app->receipts().getReceipt(saleId(0), BusinessProfile{}));
        settle();

        engine.addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
        AppQml::provide(engine, *app);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1280, 800);
        window.show();
        window.requestActivate();
        ui.window = &window;
        waitForFrame();
    }
    ~Scene()
    {
        settle();
        QCoro::waitFor(app->shutDown());
    }
    // Lets the document writes of the last changes land, outside the timed parts.
    void settle()
    {
        QCoro::waitFor(app->pos().flush());
        QCoro::waitFor(app->ledger().flush());
    }
    void waitForFrame() { ui.frames(1); }
    std::unique_ptr<QQuickItem> page(const QString &file, const QVariantMap &properties = {})
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/RukkaBooks/pos/") + file));
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties));
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        return std::unique_ptr<QQuickItem>(item);
    }
    // A press and a release in the middle of `target`, as the mouse gives them.
    void tap(QQuickItem *target)
    {
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = window.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(&window, &release);
    }
    void key(int key, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QGuiApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QGuiApplication::sendEvent(&window, &release);
    }
};

std::unique_ptr<Scene> g_scene;

Scene &scene()
{
    if (!g_scene)
        g_scene = std::make_unique<Scene>();
    return *g_scene;
}

// The counter page with a 100-line bill of the catalog's first items, drawn.
struct Counter {
    Scene &s;
    std::unique_ptr<QQuickItem> page;
    PosScreenModel *model = nullptr;

    explicit Counter(Scene &scene)
        : s(scene)
        , page(scene.page(QStringLiteral("PosScreenPage.qml")))
        , model(page->findChild<PosScreenModel *>())
    {
        fillBill();
        s.waitForFrame();
    }
    ~Counter()
    {
        model->clear();
        page.reset();
        s.waitForFrame();
        s.settle();
    }
    void fillBill()
    {
        const QList<PosItem> items = s.app->pos().state().items;
        for (int i = 0; i < kBillLines; ++i)
            model->tapItem(items.at(i).id());
    }
    // The tiles in sight (all of them items on the bill: the grid starts with the catalog's first items).
    QList<QQuickItem *> visibleTiles() const
    {
        auto *grid = findNamed(page.get(), QStringLiteral("itemsGrid"));
        QList<QQuickItem *> tiles;
        const QRectF shown = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        const QList<QQuickItem *> cells = grid->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *cell : cells) {
            const QRectF at = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            if (cell->isVisible() && cell->objectName().startsWith(QLatin1String("itemTile_")) && shown.contains(at))
                tiles.append(cell);
        }
        return tiles;
    }
};

// The counter redrawn with nothing changed: what drawing the page costs by itself, the floor under the
// two figures below.
void counterRedrawOnly(benchmark::State &state)
{
    Scene &s = scene();
    Counter counter(s);
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        s.waitForFrame();
        timer.stop();
    }
}

// A tap on an item tile already on the bill: the press, the store's change, the bill line and figures
// updated, the bill scrolled to the line, and the frame drawn.
void tapItemToFrame(benchmark::State &state)
{
    Scene &s = scene();
    Counter counter(s);
    const QList<QQuickItem *> tiles = counter.visibleTiles();
    if (tiles.isEmpty()) {
        state.SkipWithError("no item tile in sight");
        return;
    }
    qsizetype next = 0;
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        s.tap(tiles.at(next++ % tiles.size()));
        s.waitForFrame();
        timer.stop();
    }
    if (counter.model->billLines()->rowCount() != kBillLines)
        state.SkipWithError("the bill lost or gained lines");
}

// One keystroke in the item search, typing "chawal" (which most of the 500 items match) and deleting it
// again, to the next frame with the tiles drawn.
void searchKeystrokeToFrame(benchmark::State &state)
{
    Scene &s = scene();
    Counter counter(s);
    auto *field = findNamed(counter.page.get(), QStringLiteral("itemSearchField"));
    field->forceActiveFocus();
    const QString word = QStringLiteral("chawal");
    int n = 0;
    FrameTimer timer(state);
    for (auto _ : state) {
        const int step = n++ % 12; // six letters typed, then six deleted
        timer.start();
        if (step < 6)
            s.key(Qt::Key_A + (word.at(step).unicode() - 'a'), word.mid(step, 1));
        else
            s.key(Qt::Key_Backspace);
        s.waitForFrame();
        timer.stop();
    }
    if (counter.model->searchText() != word.left(n % 12 < 6 ? n % 12 : 12 - n % 12))
        state.SkipWithError("the keystrokes did not reach the search");
}

// Opening the sales hub on 150,000 cash entries (50,000 sales) to its first frame.
void salesHubFirstFrame(benchmark::State &state)
{
    Scene &s = scene();
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        auto page = s.page(QStringLiteral("SalesHubPage.qml"));
        s.waitForFrame();
        timer.stop();
        auto *hub = page->findChild<SalesHubModel *>();
        if (!hub || hub->recent()->rowCount() != SalesHubModel::kRecentCount)
            state.SkipWithError("the hub lists too few sales");
        page.reset();
        s.waitForFrame();
    }
}

// Finishing a 100-line sale with 50,000 stored receipts, from the click on Finish until the print
// question is asked: checks, receipt built, bill closed and its 100 lines gone from the page, cash entry,
// the receipt spliced into the stored document, document writes queued. Reported as the interface
// thread's CPU time; the wall time (with SQLite on its own thread) as a counter.
void finishSaleOnThread(benchmark::State &state)
{
    Scene &s = scene();
    Counter counter(s);
    auto *finishButton = findNamed(counter.page.get(), QStringLiteral("finishButton"));
    auto *question = counter.page->findChild<QObject *>(QStringLiteral("printQuestion"));
    bool asked = false;
    QObject::connect(counter.model, &PosScreenModel::askToPrint, counter.page.get(), [&] { asked = true; });
    double wall = 0;
    for (auto _ : state) {
        asked = false;
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuSeconds();
        s.tap(finishButton);
        if (!asked) {
            QEventLoop loop;
            const auto connection =
                QObject::connect(counter.model, &PosScreenModel::askToPrint, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            QObject::disconnect(connection);
        }
        state.SetIterationTime(threadCpuSeconds() - cpu0);
        wall += double(timer.nsecsElapsed()) / 1e6;
        if (!asked) {
            state.SkipWithError("the sale did not finish");
            break;
        }

        state.PauseTiming();
        QMetaObject::invokeMethod(question, "close"); // Skip
        QCoro::waitFor(counter.model->finishing());
        s.settle();
        counter.fillBill();
        s.waitForFrame();
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(counterRedrawOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(tapItemToFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(searchKeystrokeToFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(48)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(salesHubFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(finishSaleOnThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.reset();
    return 0;
}
