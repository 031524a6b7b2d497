// Load on the sync server: simulated devices of many shops push batches and pull in turn for a bounded
// time, against two server processes sharing one PostgreSQL database and against one process on SQLite.
// Prints pushes per second and latencies side by side, and checks that no change was lost or duplicated:
// every applied key is stored once, and every device received every other device's changes of its shop.
//
//   bench_server_load [--seconds 60] [--devices 200] [--shops 50] [--batch 20]
//
// Everything runs on 127.0.0.1 and a Unix socket; the PostgreSQL cluster is a throwaway one.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

#include "devserver_http.h"
#include "postgres_cluster.h"

using namespace DevServerHttp;

namespace {

// A server program; empty base URL when it did not come up.
struct ServerProcess {
    // Declared before the address, and driven without an event loop: the constructor and
    // destructor use QProcess's blocking wait calls.
    QProcess process;
    // Set only once the program has printed its complete address line, so callers test isEmpty()
    // to learn whether the start worked.
    QString baseUrl;

    // Starts the program and blocks until its address is known, the process has ended, or 30
    // seconds have passed. In the last two cases the constructor still returns normally and leaves
    // baseUrl empty.
    explicit ServerProcess(const QStringList &arguments)
    {
        // Errors of the server go straight to the benchmark's own stderr, so the standard output
        // searched below holds nothing but the server's normal output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 asks the system for a free port, which lets two servers run at once without a
        // clash. The price is that the real port has to be read from the output.
        process.start(QStringLiteral(RUKKA_DEVSERVER_PROGRAM),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            // Output is collected across reads because the address line may arrive in several
            // pieces.
            out += process.readAllStandardOutput();
            const qsizetype at = out.indexOf(" at http://");
            // The line counts only once its newline has come, otherwise a port cut off halfway
            // could be taken for the whole one. With no match both positions are -1, so the test
            // below fails and the loop goes on.
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end > at) {
                baseUrl = QString::fromUtf8(out.mid(at + 4, end - at - 4)).trimmed();
                return;
            }
        }
    }
    ~ServerProcess()
    {
        // Asks the process to end and waits up to 10 seconds before killing it. The last wait
        // collects the killed process; it returns at once if the process has already finished.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(10000);
        }
    }
};

// What one simulated device knows. Its coroutines hold it by reference across suspensions, so it
// must stay at the same address until they have finished.
struct Device {
    int shop = 0;
    std::unique_ptr<Http> http;
    Headers headers;
    // Only the keys the server answered with APPLIED. The checks in runLoad treat this list as the
    // truth about what has to be stored and delivered.
    QStringList applied;
    QHash<QString, int> received; // key -> times received
    // Position after the last page read. It is kept between calls, so a later pullUntilDone
    // continues there and does not fetch old changes again.
    qint64 cursor = 0;
    // Set when runDevice ends, whether by the deadline or by a failed push; runLoad polls it to
    // know when to stop waiting.
    bool done = false;
};

// Shared by all devices of one run and changed without a lock, which holds as long as their
// coroutines are resumed on a single thread.
struct Stats {
    QList<qint64> pushNs;
    QList<qint64> pullNs;
    qint64 pushes = 0;
    qint64 failures = 0;
    QString firstFailure;
};

// The old count is tested before it is raised, so the first call stores its text and later calls
// only add to the count.
void fail(Stats &stats, const QString &what)
{
    if (stats.failures++ == 0)
        stats.firstFailure = what;
}

// Reads page after page from the device's cursor until the server reports no more, counting the
// keys it gets. With a null `stats` neither latencies nor failures are recorded, which keeps the
// catch-up reads after the load out of the measured figures.
QCoro::Task<void> pullUntilDone(Device &d, Stats *stats)
{
    const QByteArray method = "POST";
    const QString path = QStringLiteral("/sync/pull");
    // The page limit ends the loop even if the server keeps answering that there is more.
    for (int pages = 0; pages < 10'000; ++pages) {
        const QByteArray body = Json::writeBytes(pullBody(d.cursor, 200, d.cursor == 0));
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<Reply> pulling = d.http->send(method, path, body, d.headers);
        const Reply page = co_await pulling;
        // Taken before the answer is examined, so the latency of a failed pull is part of the
        // percentiles too.
        if (stats)
            stats->pullNs.append(timer.nsecsElapsed());
        if (page.status != 200 || !page.body.contains("next_cursor")) {
            if (stats)
                fail(
                    *stats,
                    QStringLiteral("pull answered %1: %2").arg(page.status).arg(QString::fromUtf8(page.raw.left(200))));
            co_return;
        }
        // Counting, where a set would hide repeats: a key delivered twice ends at 2, and runLoad
        // reports one duplicate for it.
        for (const QString &key : changeKeys(page))
            ++d.received[key];
        // Moved on only after the page's keys are counted. A failed page returns earlier and
        // leaves the cursor where it was, so the next call asks for the same page.
        d.cursor = page.body.at("next_cursor").as_int64();
        if (!page.body.at("has_more").as_bool())
            co_return;
    }
}

// One device's load: push a batch, pull until nothing is left, repeat. The deadline is looked at
// only between rounds, so a round begun just before it still runs to its end. `d` and `stats` are
// references and must outlive the coroutine.
QCoro::Task<void> runDevice(Device &d, QDeadlineTimer deadline, int batchSize, Stats &stats)
{
    const QByteArray method = "POST";
    const QString path = QStringLiteral("/sync/push");
    while (!deadline.hasExpired()) {
        QStringList keys;
        json::array mutations;
        for (int i = 0; i < batchSize; ++i) {
            // A fresh key for each change means the server cannot have seen it before, so an
            // answer other than APPLIED counts as a failure.
            keys << QUuid::createUuid().toString(QUuid::WithoutBraces);
            mutations.push_back(mutation(keys.constLast()));
        }
        const QByteArray body = Json::writeBytes(pushBody(std::move(mutations)));
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<Reply> pushing = d.http->send(method, path, body, d.headers);
        const Reply reply = co_await pushing;
        stats.pushNs.append(timer.nsecsElapsed());
        ++stats.pushes;
        // A failed push ends this device's load. Its keys are not added to `applied`, so if the
        // server stored them all the same, the checker finds them and they count as unexpected.
        if (reply.status != 200 || !reply.body.contains("results")) {
            fail(stats,
                 QStringLiteral("push answered %1: %2").arg(reply.status).arg(QString::fromUtf8(reply.raw.left(200))));
            break;
        }
        // Answers are matched to keys by position, so they must come in the order the changes were
        // sent.
        const QStringList answers = statuses(reply);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers.at(i) == QLatin1String("APPLIED"))
                d.applied << keys.value(i);
            else
                fail(stats, QStringLiteral("a new change was answered ") + answers.at(i));
        }
        // Awaited before the next push, so a device has one request under way at a time.
        QCoro::Task<void> pulling = pullUntilDone(d, &stats);
        co_await pulling;
    }
    // Reached from the failure exit as well; without it runLoad would wait for this device until
    // its time limit.
    d.done = true;
}

// Takes the list by value because it sorts it. The index is p times the count, rounded down: 200
// values give index 198 for 0.99 and index 100 for 0.50. The cap at the last index keeps p = 1 in
// range, and an empty list gives 0.
qint64 percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

struct Result {
    QString engine;
    int processes = 0;
    double seconds = 0;
    Stats stats;
    // Distinct applied keys, added up shop by shop.
    qint64 applied = 0;
    // Counted per reader, not per key: a key that the checker and three devices all miss adds 4.
    qint64 lost = 0;       // applied but not stored once, or not received by another device of the shop
    qint64 duplicated = 0; // stored more than once, or received twice by one device
    qint64 unexpected = 0; // stored without having been applied
};

// Runs the load against `baseUrls` (devices spread over them in turn) and checks what the servers kept.
Result runLoad(const QString &engine, const QStringList &baseUrls, int devices, int shops, int batch, int seconds)
{
    Result result;
    result.engine = engine;
    result.processes = int(baseUrls.size());
    // Sized once and never grown, since the running coroutines keep references to its elements.
    std::vector<Device> all(static_cast<size_t>(devices));
    for (int i = 0; i < devices; ++i) {
        Device &d = all[size_t(i)];
        // Devices go round the shops: with 200 devices and 50 shops, devices 0, 50, 100 and 150
        // belong to shop 0.
        d.shop = i % shops;
        d.http = std::make_unique<Http>(baseUrls.at(i % baseUrls.size()));
        // The phone number stands for the shop, so its devices share it and differ by device name.
        // Shop 12 signs in as 03000000012.
        const Login login = d.http->signIn(QStringLiteral("0300%1").arg(d.shop, 7, 10, QLatin1Char('0')),
                                           QStringLiteral("device-%1").arg(i));
        d.headers = bearer(login);
    }

    // Started after all sign-ins, so they do not lower the rates.
    QElapsedTimer wall;
    wall.start();
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    std::vector<QCoro::Task<void>> running;
    // QCoro tasks start at once, so each call below runs its device up to the first suspension
    // before the next device begins. All share one deadline.
    running.reserve(all.size());
    for (Device &d : all)
        running.push_back(runDevice(d, deadline, batch, result.stats));
    // Two minutes beyond the load for the last rounds to finish: 60 seconds of load wait for at
    // most 180.
    QDeadlineTimer giveUp(qint64(seconds) * 1000 + 120'000);
    while (!giveUp.hasExpired() && std::any_of(all.begin(), all.end(), [](const Device &d) { return !d.done; }))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The time that really passed, including rounds that ran over the deadline, because their
    // pushes are counted as well.
    result.seconds = double(wall.nsecsElapsed()) / 1e9;
    if (std::any_of(all.begin(), all.end(), [](const Device &d) { return !d.done; }))
        fail(result.stats, QStringLiteral("devices still busy two minutes after the end"));

    // Every device catches up, then a fresh device of each shop reads everything the server kept.
    for (Device &d : all)
        runToCompletion(pullUntilDone(d, nullptr));
    for (int shop = 0; shop < shops; ++shop) {
        QSet<QString> applied;
        for (const Device &d : all)
            if (d.shop == shop)
                applied += QSet<QString>(d.applied.cbegin(), d.applied.cend());
        // Added before the checks, from the set that the checker's and the devices' keys are
        // compared with.
        result.applied += applied.size();
        Device checker;
        // Reads through the first server only. With two processes on one database, changes pushed
        // through the second must show up here too.
        checker.http = std::make_unique<Http>(baseUrls.constFirst());
        checker.headers = bearer(checker.http->signIn(QStringLiteral("0300%1").arg(shop, 7, 10, QLatin1Char('0')),
                                                      QStringLiteral("checker")));
        // Its own device has pushed nothing, so every change of the shop comes back to it.
        runToCompletion(pullUntilDone(checker, nullptr));
        // A key the checker got three times adds 2 duplicates. A key nobody had confirmed counts
        // once as unexpected, however often it came.
        for (auto it = checker.received.cbegin(); it != checker.received.cend(); ++it) {
            if (!applied.contains(it.key()))
                ++result.unexpected;
            else if (it.value() > 1)
                result.duplicated += it.value() - 1;
        }
        for (const QString &key : applied)
            if (!checker.received.contains(key))
                ++result.lost;
        // Compares each device with the others of its shop. Four devices that applied 100 keys
        // each make 12 ordered pairs and 1,200 lookups. A device's own keys are left out, as only
        // other devices' changes are expected back.
        for (const Device &d : all) {
            if (d.shop != shop)
                continue;
            for (const Device &other : all) {
                if (other.shop != shop || &other == &d)
                    continue;
                for (const QString &key : other.applied) {
                    // value() gives 0 for a key that was never received, which is the lost case.
                    const int times = d.received.value(key);
                    if (times == 0)
                        ++result.lost;
                    else if (times > 1)
                        result.duplicated += times - 1;
                }
            }
        }
    }
    return result;
}

// Prints one column per run and one row per figure, then the first failure of the runs that had
// any.
void print(const QList<Result> &results)
{
    std::printf("\n%-34s", "");
    for (const Result &r : results)
        std::printf("%24s", qPrintable(QStringLiteral("%1 x%2").arg(r.engine).arg(r.processes)));
    // Takes a function that turns a Result into text, so numbers, rates and times share one column
    // format. The text is a temporary that lives until printf returns.
    const auto row = [&](const char *label, auto value) {
        std::printf("\n%-34s", label);
        for (const Result &r : results)
            std::printf("%24s", qPrintable(value(r)));
    };
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1) + QStringLiteral(" ms"); };
    row("seconds", [](const Result &r) { return QString::number(r.seconds, 'f', 1); });
    row("pushes", [](const Result &r) { return QString::number(r.stats.pushes); });
    row("pushes/s", [](const Result &r) { return QString::number(double(r.stats.pushes) / r.seconds, 'f', 1); });
    row("changes applied/s", [](const Result &r) { return QString::number(double(r.applied) / r.seconds, 'f', 0); });
    row("push latency p50", [&](const Result &r) { return ms(percentile(r.stats.pushNs, 0.50)); });
    row("push latency p99", [&](const Result &r) { return ms(percentile(r.stats.pushNs, 0.99)); });
    row("pull latency p50", [&](const Result &r) { return ms(percentile(r.stats.pullNs, 0.50)); });
    row("pull latency p99", [&](const Result &r) { return ms(percentile(r.stats.pullNs, 0.99)); });
    row("pull requests", [](const Result &r) { return QString::number(r.stats.pullNs.size()); });
    row("changes applied", [](const Result &r) { return QString::number(r.applied); });
    row("lost", [](const Result &r) { return QString::number(r.lost); });
    row("duplicated", [](const Result &r) { return QString::number(r.duplicated); });
    row("stored but never applied", [](const Result &r) { return QString::number(r.unexpected); });
    row("failed requests", [](const Result &r) { return QString::number(r.stats.failures); });
    std::printf("\n\n");
    for (const Result &r : results)
        if (r.stats.failures > 0)
            std::printf("%s: first failure: %s\n", qPrintable(r.engine), qPrintable(r.stats.firstFailure));
    std::fflush(stdout);
}

} // namespace

// Runs the same load on both engines in turn and returns 0 only if the checks of the runs that
// took place found nothing.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Load on the sync server, PostgreSQL and SQLite side by side"));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds of load per engine."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption devicesOption(QStringLiteral("devices"), QStringLiteral("Simulated devices."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption shopsOption(QStringLiteral("shops"), QStringLiteral("Shops the devices belong to."),
                                         QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption batchOption(QStringLiteral("batch"), QStringLiteral("Changes per push."),
                                         QStringLiteral("n"), QStringLiteral("20"));
    parser.addOptions({secondsOption, devicesOption, shopsOption, batchOption});
    parser.process(app);
    // toInt() gives 0 for text that is not a number, which the clamp turns into the lowest allowed
    // value, here 1 second.
    const int seconds = std::clamp(parser.value(secondsOption).toInt(), 1, 3600);
    // This also sets the range for shops: 200 devices need at least (200 + 3) / 4 = 50, and 201
    // need 51, since the division rounds up.
    const int devices = std::clamp(parser.value(devicesOption).toInt(), 2, 2000);
    // At most four devices of a shop sign in (plus the checker): the per-phone limit on codes is five.
    const int shops = std::clamp(parser.value(shopsOption).toInt(), (devices + 3) / 4, devices);
    const int batch = std::clamp(parser.value(batchOption).toInt(), 1, 1000);
    std::printf("%d devices over %d shops, %d changes per push, %d s per engine\n", devices, shops, batch, seconds);

    // An engine that could not start adds no entry, so it has no column in the table.
    QList<Result> results;
    {
        // Declared outside the servers' scope, so both processes have stopped before the cluster
        // is destroyed. The enclosing block ends all of this before the SQLite run, which then
        // does not compete with it for the machine.
        PostgresCluster cluster;
        PostgresTuning tuning;
        tuning.durable = true; // as a server would run it
        if (!cluster.start(tuning)) {
            std::printf("PostgreSQL skipped: %s\n", qPrintable(cluster.reason()));
        } else {
            const QString database = cluster.createDatabase();
            ServerProcess first({QStringLiteral("--database"), database});
            ServerProcess second({QStringLiteral("--database"), database});
            // Both servers are needed; if one is missing, the run is skipped and not done with a
            // single process.
            if (first.baseUrl.isEmpty() || second.baseUrl.isEmpty()) {
                std::printf("PostgreSQL skipped: a server process did not start\n");
            } else {
                std::printf("PostgreSQL: two server processes on one database...\n");
                // Shows the message before the long run even when the output goes to a pipe.
                std::fflush(stdout);
                results << runLoad(QStringLiteral("PostgreSQL"), {first.baseUrl, second.baseUrl}, devices, shops, batch,
                                   seconds);
            }
        }
    }
    {
        // Declared before the server, so the folder is removed only after the process using it has
        // ended.
        QTemporaryDir dir;
        ServerProcess server({QStringLiteral("--data-dir"), dir.path()});
        if (server.baseUrl.isEmpty()) {
            std::printf("SQLite skipped: the server did not start\n");
        } else {
            std::printf("SQLite: one server process...\n");
            std::fflush(stdout);
            results << runLoad(QStringLiteral("SQLite"), {server.baseUrl}, devices, shops, batch, seconds);
        }
    }
    print(results);
    // all_of is true for an empty list, hence the separate test: with both engines skipped the
    // program returns 1. With one skipped, the other alone decides.
    const bool clean = !results.isEmpty() && std::all_of(results.cbegin(), results.cend(), [](const Result &r) {
        return r.lost == 0 && r.duplicated == 0 && r.unexpected == 0 && r.stats.failures == 0;
    });
    return clean ? 0 : 1;
}
