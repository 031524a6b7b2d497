// The khata pages through the real QML scene on the busy-shop ledger (2,000 parties, 100,000 entries,
// 150,000 cash entries, one party with 5,000 entries of its own), with the application's container on
// SQLite files: each figure runs from the change to the next frame drawn. Run under a display (xvfb-run)
// so that frames are really rendered.
#include "app_container.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "busy_shop.h"
#include "connectivity_monitor.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "parties_view_model.h"
#include "signed_in_session.h"
#include "sqlite_preference_store.h"
#include "tenant_keys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <memory>

#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {

const QString kTenant = QStringLiteral("busy-shop");

// The container over a data folder holding a signed-in session and the busy shop's books. The server
// address goes nowhere, so sync passes fail at once and back off.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<AppContainer> app;
    QString bigPartyId;

    Shop()
    {
        LedgerState state = BusyShop::ledger();
        bigPartyId = state.parties.first().id;
        BusyShop::addBigParty(state, bigPartyId);
        {
            SqlitePreferenceStore prefs(QDir(dir.path()).filePath(SqlitePreferenceStore::defaultFileName()));
            writeSignedInSession(prefs, kTenant, QStringLiteral("Busy Shop"));
            QCoro::waitFor(prefs.setUtf8(tenantScopedKey(LedgerController::storageBaseKey(), kTenant),
                                         LedgerCodec::encodeDocument(state)));
        }
        AppContainer::Overrides overrides;
        overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
        overrides.connectivity = [] { return std::make_unique<ConnectivityMonitor>(); };
        app = std::make_unique<AppContainer>(
            AppContainer::Settings{dir.path(), QStringLiteral("http://127.0.0.1:9/api/v1")}, overrides);
        QCoro::waitFor(app->auth().whenRestored());
        if (!app->auth().session())
            qFatal("the stored session was not restored");
        // Made after the session is known, the store starts loading its books at once.
        LedgerController &ledger = app->ledger();
        QElapsedTimer loading;
        loading.start();
        while (!ledger.hydrated() && loading.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!ledger.hydrated())
            qFatal("the books did not load");
    }
    ~Shop()
    {
        settle();
        QCoro::waitFor(app->shutDown());
    }
    // Lets the document write of the last change land, outside the timed part.
    void settle() { QCoro::waitFor(app->ledger().flush()); }
};

// A window with the application's look; pages are made in it the way the Khata tab makes them.
struct Scene {
    Shop shop; // outlives the engine, which reaches it as `App`
    QQmlEngine engine;
    QQuickWindow window;
    WindowDriver ui;

    Scene()
    {
        AppQml::provide(engine, *shop.app);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1280, 800);
        window.show();
        ui.window = &window;
        waitForFrame();
    }
    void waitForFrame() { ui.frames(1); }
    std::unique_ptr<QQuickItem> page(const QString &file, const QVariantMap &properties)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/RukkaBooks/khata/") + file));
        QVariantMap initial = properties;
        initial.insert(QStringLiteral("container"), QVariant::fromValue(shop.app.get()));
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial));
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        return std::unique_ptr<QQuickItem>(item);
    }
};

std::unique_ptr<Scene> g_scene;

Scene &scene()
{
    if (!g_scene)
        g_scene = std::make_unique<Scene>();
    return *g_scene;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The parties screen made on loaded books, to its first frame.
void partiesFirstFrame(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = s.page(QStringLiteral("PartiesScreen.qml"), {});
        s.waitForFrame();
        state.SetIterationTime(seconds(timer));
        page.reset();
        s.waitForFrame();
    }
}

// One keystroke in the search box: both tabs filtered, the list updated and drawn.
void searchKeystrokeToFrame(benchmark::State &state)
{
    Scene &s = scene();
    auto page = s.page(QStringLiteral("PartiesScreen.qml"), {});
    s.waitForFrame();
    auto *parties = page->findChild<PartiesViewModel *>();
    QStringList typed;
    for (const char *text : {"p", "pa", "par", "part", "party", "party 1", "party 12", "party 1", "0300", "lah", ""})
        typed << QString::fromLatin1(text);
    qsizetype next = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        parties->setSearchText(typed[next++ % typed.size()]);
        s.waitForFrame();
        state.SetIterationTime(seconds(timer));
    }
}

// The ledger page of the party with 5,000 entries, to its first frame.
void bigPartyFirstFrame(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = s.page(QStringLiteral("PartyDetailPage.qml"), {{QStringLiteral("partyId"), s.shop.bigPartyId}});
        s.waitForFrame();
        state.SetIterationTime(seconds(timer));
        page.reset();
        s.waitForFrame();
    }
}

// The cash book with its 150,000 rows, to its first frame.
void cashBookFirstFrame(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = s.page(QStringLiteral("CashBookPage.qml"), {});
        s.waitForFrame();
        state.SetIterationTime(seconds(timer));
        page.reset();
        s.waitForFrame();
    }
}

} // namespace

BENCHMARK(partiesFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(searchKeystrokeToFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(bigPartyFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(cashBookFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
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
