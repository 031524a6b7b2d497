// The busy shop through the whole application: the real container on a data folder holding the busy-shop
// ledger (2,000 parties, 100,000 entries, 150,000 cash entries, one customer with 5,000 more) and a catalog,
// signed in against the development server on loopback, and the real main window. Each figure runs from
// the user's action to the frame that shows its result. Run under a display (xvfb-run).
#include "app_container.h"
#include "app_database.h"
#include "auth_controller.h"
#include "business_profile_controller.h"
#include "busy_shop.h"
#include "database_outbox_writer.h"
#include "dev_server.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "network_thermal_printer.h"
#include "pos_controller.h"
#include "preference_store.h"
#include "sync_worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <memory>

#include "window_driver.h"

Q_IMPORT_QML_PLUGIN(RukkaBooksPlugin)
Q_IMPORT_QML_PLUGIN(RukkaStylePlugin)

namespace {

const QString kPhone = QStringLiteral("+923009876543");

// Every container of the run reads the one keyring, as every start of the program reads the system's.
class SharedSecrets final : public SecretStore {
public:
    explicit SharedSecrets(MemorySecretStore &store)
        : m_store(store)
    {
    }
    QCoro::Task<std::optional<QByteArray>> read(QString key) override { return m_store.read(std::move(key)); }
    QCoro::Task<void> write(QString key, QByteArray secret) override
    {
        return m_store.write(std::move(key), std::move(secret));
    }
    QCoro::Task<void> remove(QString key) override { return m_store.remove(std::move(key)); }

private:
    MemorySecretStore &m_store;
};

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Spins the event loop until `done` holds, at most `limitMs`.
template <typename Done>
bool spinUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <typename T>
T wait(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

struct BusyShopFolder {
    QTemporaryDir serverDir;
    QTemporaryDir dataDir;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<PrinterOnLoopback> printer;
    MemorySecretStore keyring;
    QString bigParty;

    AppContainer::Overrides overrides()
    {
        AppContainer::Overrides o;
        o.secrets = [this] { return std::make_unique<SharedSecrets>(keyring); };
        return o;
    }
    std::unique_ptr<AppContainer> container()
    {
        return std::make_unique<AppContainer>(AppContainer::Settings{dataDir.path(), server->baseUrl()}, overrides());
    }

    // Signs in once, stocks a catalog and sends it, then puts the busy ledger in place of the empty one.
    BusyShopFolder()
    {
        DevServer::Options options;
        options.dataDir = serverDir.path();
        server = std::make_unique<DevServer>(options);
        server->start(0);
        printer = std::make_unique<PrinterOnLoopback>();
        qputenv(NetworkThermalPrinter::kSettingName, printer->address().toUtf8());

        auto app = container();
        wait(app->auth().whenRestored());
        const std::optional<QString> code = wait(app->auth().requestOtp(kPhone));
        if (!code)
            qFatal("no sign-in code");
        wait(app->auth().verifyOtp(*code, kPhone, QStringLiteral("Busy Shop")));
        wait(app->booksFollowed());
        wait(app->prefs().setBool(AppContainer::kFirstLaunchKey, true));
        BusinessProfile profile = app->businessProfile().state();
        profile.printerMac = printer->address();
        profile.autoPrint = true;
        wait(app->businessProfile().save(profile));

        PosController &pos = app->pos();
        for (int c = 0; c < 12; ++c) {
            const PosCategory category = pos.addCategory(QStringLiteral("Category %1").arg(c));
            for (int i = 0; i < 25; ++i)
                pos.addItem(category.id, QStringLiteral("Item %1-%2").arg(c).arg(i), std::nullopt,
                            10000 + 50 * (c * 25 + i), i % 3 ? QStringLiteral("pcs") : QStringLiteral("kg"));
        }
        wait(app->pos().flush());
        spinUntil([&] { return app->outbox().inFlight() == 0; });
        for (int pass = 0; pass < 5 && !wait(app->database().pendingOutbox()).isEmpty(); ++pass) {
            spinUntil([&] { return !app->syncWorker().inFlight(); });
            wait(app->syncWorker().tick());
        }

        LedgerState books = BusyShop::ledger();
        // The biggest party is a customer, on the tab the parties screen opens with, with a name of its own
        // so that a search shows it alone.
        qsizetype at = 0;
        while (books.parties.at(at).type != PartyType::customer)
            ++at;
        Party customer = books.parties.at(at);
        customer.name = QStringLiteral("Big Customer");
        books.parties.replace(at, customer);
        const QString big = customer.id;
        bigParty = customer.name;
        BusyShop::addBigParty(books, big);
        wait(app->ledger().flush());
        wait(app->prefs().setUtf8(app->ledger().storageKey(), LedgerCodec::encodeDocument(books)));
        wait(app->shutDown());
    }
};

// A start of the program on the folder: the container, the main window, and the window driver.
struct Session {
    std::unique_ptr<AppContainer> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    WindowDriver ui;

    explicit Session(BusyShopFolder &folder)
    {
        app = folder.container();
        app->auth();
        engine = loadMainWindow(*app);
        if (engine->rootObjects().isEmpty())
            qFatal("the main window did not load");
        ui.window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    }
    ~Session()
    {
        engine.reset();
        // What the window started (the books' load, reads of the preference store) lands first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (app->shellPage() == QLatin1String("home"))
            wait(app->booksFollowed());
        wait(app->prefs().getBool(QStringLiteral("window_tests_probe")));
        wait(app->shutDown());
    }

    void frame() { ui.frames(1); }
    // Frames until `shown` holds after one; returns the time from `timer`'s start to that frame.
    template <typename Shown>
    double framesUntil(const QElapsedTimer &timer, Shown shown)
    {
        for (int i = 0; i < 2000; ++i) {
            frame();
            if (shown())
                return seconds(timer);
        }
        qFatal("the expected screen was never drawn");
    }
    bool partiesListed()
    {
        QQuickItem *list = ui.item(QStringLiteral("customerList"));
        return list && list->property("count").toInt() > 0;
    }
    // Until nothing moves, so that the next action is timed alone.
    void settle()
    {
        if (!ui.settle())
            qFatal("the window never came to rest");
    }
    void clickNow(const QString &name)
    {
        QQuickItem *target = ui.item(name);
        if (!target)
            qFatal("%s is not shown", qPrintable(name));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(ui.window, Qt::LeftButton, {}, centre.toPoint());
    }
};

std::unique_ptr<BusyShopFolder> g_folder;
std::unique_ptr<Session> g_session;

BusyShopFolder &folder()
{
    if (!g_folder)
        g_folder = std::make_unique<BusyShopFolder>();
    return *g_folder;
}

// The session the interaction figures share, on the parties screen with the list drawn.
Session &session()
{
    if (!g_session) {
        g_session = std::make_unique<Session>(folder());
        if (!QTest::qWaitForWindowExposed(g_session->ui.window))
            qFatal("the window was never shown");
        // Keys go to the active window only.
        g_session->ui.window->requestActivate();
        if (!QTest::qWaitForWindowActive(g_session->ui.window))
            qFatal("the window never became active");
        spinUntil([] { return g_session->partiesListed(); });
        g_session->settle();
    }
    return *g_session;
}

// From building the container (the program's state) to the first frame with the parties listed.
void startToPartiesDrawn(benchmark::State &state)
{
    BusyShopFolder &f = folder();
    g_session.reset();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto s = std::make_unique<Session>(f);
        bool listed = false;
        const double elapsed = s->framesUntil(timer, [&] {
            // The frame after the list is filled is the one that shows it.
            const bool shown = listed;
            listed = s->partiesListed();
            return shown;
        });
        state.SetIterationTime(elapsed);
        s->settle();
    }
}

// One key typed in the parties search, to the frame with the filtered list.
void searchKeystroke(benchmark::State &state)
{
    Session &s = session();
    QQuickItem *field = s.ui.item(QStringLiteral("partySearchField"));
    field->forceActiveFocus();
    const QString typed = QStringLiteral("party 12");
    int next = 0;
    for (auto _ : state) {
        const bool erase = next >= typed.size();
        QElapsedTimer timer;
        timer.start();
        if (erase)
            QTest::keyClick(s.ui.window, Qt::Key_Backspace);
        else
            QTest::keyClick(s.ui.window, typed.at(next).toLatin1());
        s.frame();
        state.SetIterationTime(seconds(timer));
        next = (next + 1) % (2 * typed.size());
        if (next == typed.size() && field->property("text").toString().compare(typed, Qt::CaseInsensitive) != 0)
            qFatal("the search field did not take the keys");
    }
    while (!field->property("text").toString().isEmpty())
        QTest::keyClick(s.ui.window, Qt::Key_Backspace);
    s.settle();
}

// A tap on the party with 5,000 entries, to the first frame of its page.
void openBiggestParty(benchmark::State &state)
{
    Session &s = session();
    QQuickItem *field = s.ui.item(QStringLiteral("partySearchField"));
    field->forceActiveFocus();
    s.ui.keys(folder().bigParty);
    s.frame();
    const QString row = QStringLiteral("partyRow_") + folder().bigParty;
    spinUntil([&] { return s.ui.item(row) != nullptr; });
    for (auto _ : state) {
        s.settle();
        QElapsedTimer timer;
        timer.start();
        s.clickNow(row);
        state.SetIterationTime(s.framesUntil(timer, [&] { return s.ui.item(QStringLiteral("partyDetailPage")); }));
        s.settle();
        QTest::keyClick(s.ui.window, Qt::Key_Escape);
        spinUntil([&] { return !s.ui.item(QStringLiteral("partyDetailPage")); });
    }
    s.settle();
    field->forceActiveFocus();
    QTest::keyClick(s.ui.window, Qt::Key_Escape); // clears the search
    s.settle();
}

// A tap on the cash book (150,000 rows), to the first frame of its page.
void openCashBook(benchmark::State &state)
{
    Session &s = session();
    for (auto _ : state) {
        s.settle();
        QElapsedTimer timer;
        timer.start();
        s.clickNow(QStringLiteral("openCashBookButton"));
        state.SetIterationTime(s.framesUntil(timer, [&] { return s.ui.item(QStringLiteral("cashBookPage")); }));
        s.settle();
        QTest::keyClick(s.ui.window, Qt::Key_Escape);
        spinUntil([&] { return !s.ui.item(QStringLiteral("cashBookPage")); });
    }
    s.settle();
}

void openCounter(Session &s)
{
    if (s.ui.item(QStringLiteral("finishButton")))
        return;
    if (!s.ui.item(QStringLiteral("openCounterButton"))) {
        s.clickNow(QStringLiteral("tab_sales"));
        spinUntil([&] { return s.ui.item(QStringLiteral("openCounterButton")) != nullptr; });
        s.settle();
    }
    s.clickNow(QStringLiteral("openCounterButton"));
    spinUntil([&] { return s.ui.item(QStringLiteral("itemTile_Item 0-0")) != nullptr; });
    s.settle();
}

// A tap on an item at the counter, to the frame with the bill's new total.
void saleTapToBill(benchmark::State &state)
{
    Session &s = session();
    openCounter(s);
    int next = 0;
    for (auto _ : state) {
        const QString before = s.ui.text(QStringLiteral("billAmountText"));
        QElapsedTimer timer;
        timer.start();
        s.clickNow(QStringLiteral("itemTile_Item 0-%1").arg(next++ % 6));
        state.SetIterationTime(
            s.framesUntil(timer, [&] { return s.ui.text(QStringLiteral("billAmountText")) != before; }));
    }
}

// Finish (F9) on a three-line bill, to the frame after the sale is kept and the bill closed; printing
// to the loopback printer and the receipt's write go on after it.
void finishSale(benchmark::State &state)
{
    Session &s = session();
    for (auto _ : state) {
        openCounter(s);
        for (int i = 0; i < 3; ++i)
            s.clickNow(QStringLiteral("itemTile_Item 0-%1").arg(i));
        s.frame();
        LedgerController &ledger = s.app->ledger();
        const qsizetype sales = ledger.state().cash.size();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(s.ui.window, Qt::Key_F9);
        state.SetIterationTime(s.framesUntil(
            timer, [&] { return ledger.state().cash.size() > sales && s.app->pos().state().cart.isEmpty(); }));
        spinUntil([&] { return s.ui.item(QStringLiteral("salesHubPage")) != nullptr; });
        s.settle();
    }
}

} // namespace

BENCHMARK(startToPartiesDrawn)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(searchKeystroke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(32)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(openBiggestParty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(openCashBook)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(saleTapToBill)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(finishSale)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Copies the signed-in busy-shop folder to `target` for bench/startup_time.sh, with the session's tokens
// in the file the program reads instead of a keyring when built with its test hooks.
int prepareFolder(const QString &target)
{
    BusyShopFolder &f = folder();
    QDir().mkpath(target);
    const QDir source(f.dataDir.path());
    for (const QString &name : source.entryList(QDir::Files | QDir::Hidden)) {
        QFile::remove(QDir(target).filePath(name));
        if (!QFile::copy(source.filePath(name), QDir(target).filePath(name)))
            return 1;
    }
    QFile secrets(QDir(target).filePath(QStringLiteral("replay-secrets.txt")));
    if (!secrets.open(QIODevice::WriteOnly))
        return 1;
    const QHash<QString, QByteArray> &tokens = f.keyring.all();
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        secrets.write(it.key().toUtf8() + ' ' + it.value().toBase64() + '\n');
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("RukkaStyle"));
    //   bench_busy_shop_window --prepare-folder DIR
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--prepare-folder")) {
        const int status = prepareFolder(arguments.at(2));
        g_folder.reset();
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_session.reset();
    g_folder.reset();
    return 0;
}
