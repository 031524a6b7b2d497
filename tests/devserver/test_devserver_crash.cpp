// The development server program, killed at random moments while two clients push to it and started
// again on the same folder: every change it answered APPLIED comes back from a pull, exactly once, and a
// push cut off by the kill was stored whole or not at all (sending it again says which).
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <sys/types.h>

#include "devserver_http.h"
#include "postgres_cluster.h"
#include "test_support.h"

using namespace DevServerHttp;

namespace {

// The server program on a data folder; empty base URL when it did not come up.
struct ServerProcess {
    QProcess process;
    QString baseUrl;

    // `where`: "--data-dir DIR" or "--database URL".
    explicit ServerProcess(const QStringList &where)
    {
        process.start(QStringLiteral(RUKKA_DEVSERVER_PROGRAM),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + where);
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const qsizetype at = out.indexOf(" at http://");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end > at) {
                baseUrl = QString::fromUtf8(out.mid(at + 4, end - at - 4)).trimmed();
                return;
            }
        }
    }

    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    bool killNow()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::CrashExit;
    }
};

struct Batch {
    QStringList keys;
    QByteArray body;
};

Batch newBatch()
{
    Batch batch;
    json::array mutations;
    const int size = 1 + int(QRandomGenerator::global()->bounded(20));
    for (int i = 0; i < size; ++i) {
        batch.keys << QUuid::createUuid().toString(QUuid::WithoutBraces);
        mutations.push_back(mutation(batch.keys.last()));
    }
    batch.body = Json::writeBytes(pushBody(std::move(mutations)));
    return batch;
}

// What one client learnt from its pushes.
struct Pusher {
    QStringList applied;
    QList<Batch> cutOff; // sent, no answer: stored whole or not at all
    QStringList unexpected;
    int answered = 0;
    bool done = false;
};

// Pushes new batches one after another until the server stops answering.
QCoro::Task<void> pushUntilCutOff(Http &http, Headers headers, Pusher &pusher)
{
    const QByteArray method = "POST";
    const QString path = QStringLiteral("/sync/push");
    for (;;) {
        const Batch batch = newBatch();
        QCoro::Task<Reply> sending = http.send(method, path, batch.body, headers);
        const Reply reply = co_await sending;
        if (reply.status != 200) {
            pusher.cutOff << batch;
            break;
        }
        ++pusher.answered;
        const QStringList answers = statuses(reply);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers.at(i) == QLatin1String("APPLIED"))
                pusher.applied << batch.keys.value(i);
            else
                pusher.unexpected << answers.at(i);
        }
    }
    pusher.done = true;
}

// Every key the server gives back to another device, page by page from the start.
QStringList pullAll(Http &http, const Headers &headers)
{
    QStringList keys;
    qint64 cursor = 0;
    for (;;) {
        const Reply page = http.post(QStringLiteral("/sync/pull"), pullBody(cursor, 1000, cursor == 0), headers);
        if (page.status != 200)
            qFatal("pull failed: %s", page.raw.constData());
        keys += changeKeys(page);
        cursor = page.body.at("next_cursor").as_int64();
        if (!page.body.at("has_more").as_bool())
            return keys;
    }
}

} // namespace

class DevServerCrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appliedChangesSurviveKills();
};

void DevServerCrashTest::appliedChangesSurviveKills()
{
    const int kills = qEnvironmentVariableIsSet("RUKKA_DEVSERVER_KILLS")
                          ? qEnvironmentVariableIntValue("RUKKA_DEVSERVER_KILLS")
                          : 100;
    QTemporaryDir dir;
    QStringList where{QStringLiteral("--data-dir"), dir.path()};
    // With RUKKA_TEST_DATABASE=postgresql the server keeps its data on a throwaway PostgreSQL cluster.
    PostgresCluster cluster;
    if (qEnvironmentVariable("RUKKA_TEST_DATABASE") == u"postgresql") {
        if (!cluster.start()) {
            if (cluster.unavailable())
                QSKIP(qPrintable(QStringLiteral("PostgreSQL cannot run here: ") + cluster.reason()));
            QFAIL(qPrintable(QStringLiteral("the PostgreSQL cluster did not start: ") + cluster.reason()));
        }
        where = QStringList{QStringLiteral("--database"), cluster.createDatabase()};
    }
    auto server = std::make_unique<ServerProcess>(where);
    QVERIFY(!server->baseUrl.isEmpty());
    const Login login = Http(server->baseUrl).signIn(QStringLiteral("03001234567"), QStringLiteral("crash-pc"));
    const Headers pushing = bearer(login);
    const Headers checking = bearer(login, QStringLiteral("checker"));

    QSet<QString> acknowledged;
    int pushesAnswered = 0, cutOff = 0, cutOffStored = 0;
    for (int kill = 0; kill < kills; ++kill) {
        // Two clients at once, so that the kill also finds a push waiting behind another.
        Http first(server->baseUrl), second(server->baseUrl);
        Pusher a, b;
        QCoro::Task<void> pushingA = pushUntilCutOff(first, pushing, a);
        QCoro::Task<void> pushingB = pushUntilCutOff(second, pushing, b);
        QTest::qWait(10 + int(QRandomGenerator::global()->bounded(300)));
        QVERIFY(server->killNow());
        QTRY_VERIFY_WITH_TIMEOUT(a.done && b.done, 30000);
        server = std::make_unique<ServerProcess>(where);
        QVERIFY2(!server->baseUrl.isEmpty(), server->process.readAllStandardError().constData());

        Http http(server->baseUrl);
        const QStringList pulled = pullAll(http, checking);
        const QSet<QString> stored(pulled.cbegin(), pulled.cend());
        QCOMPARE(stored.size(), pulled.size()); // each change once
        for (const Pusher *p : {&a, &b}) {
            QVERIFY2(p->unexpected.isEmpty(), qPrintable(p->unexpected.join(u' ')));
            pushesAnswered += p->answered;
            acknowledged += QSet<QString>(p->applied.cbegin(), p->applied.cend());
        }
        const QSet<QString> lost = acknowledged - stored;
        if (!lost.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 acknowledged changes lost after kill %2, e.g. %3")
                                 .arg(lost.size())
                                 .arg(kill)
                                 .arg(*lost.cbegin())));
        // Beyond those, only pushes the kill cut off, each whole or not at all.
        QSet<QString> unanswered = stored - acknowledged;
        for (const Pusher *p : {&a, &b}) {
            for (const Batch &batch : p->cutOff) {
                ++cutOff;
                const bool kept = stored.contains(batch.keys.first());
                cutOffStored += kept ? 1 : 0;
                for (const QString &key : batch.keys) {
                    QVERIFY2(stored.contains(key) == kept, "a push was stored in part");
                    unanswered.remove(key);
                }
                // The client sends an unanswered push again: the server tells it what it has.
                const Reply again = http.call("POST", QStringLiteral("/sync/push"), batch.body, pushing);
                QCOMPARE(again.status, 200);
                const QString status = kept ? QStringLiteral("DEDUPLICATED") : QStringLiteral("APPLIED");
                QCOMPARE(statuses(again), QStringList(batch.keys.size(), status));
                acknowledged += QSet<QString>(batch.keys.cbegin(), batch.keys.cend());
            }
        }
        QVERIFY2(unanswered.isEmpty(), "the server holds changes that no push sent");
    }
    qInfo("%d kills of the server: %d pushes answered, %lld changes acknowledged and all kept, %d pushes cut "
          "off (%d stored whole, the others not at all)",
          kills, pushesAnswered, qint64(acknowledged.size()), cutOff, cutOffStored);
}

QTEST_GUILESS_MAIN(DevServerCrashTest)
#include "test_devserver_crash.moc"
