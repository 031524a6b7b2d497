// The application program itself, killed at random moments while it makes the numbered edit stream
// through its own container and stores (its replay mode), on a data folder signed in as a shop that has
// since gone offline. After each kill a copy of the folder must read back as the stream's checks want
// (crash_check.h), and the next start of the program must go on exactly where that copy's books end.
#include "app_container.h"
#include "auth_controller.h"
#include "connectivity_monitor.h"
#include "crash_check.h"
#include "data_folder_lock.h"
#include "dev_server.h"
#include "memory_secret_store.h"
#include "replay_edits.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

struct SignedIn {
    QString tenantId;
    QString apiBaseUrl; // no server answers there any more
};

// Signs the folder in as the application does, against a development server that is gone when this
// returns: the program then syncs nothing, so its outbox only grows.
SignedIn signIn(const QString &dataDir)
{
    QTemporaryDir serverDir;
    DevServer::Options options;
    options.dataDir = serverDir.path();
    DevServer server(options);
    server.start(0);
    auto *secrets = new MemorySecretStore; // owned by the container
    AppContainer::Overrides overrides;
    overrides.secrets = [secrets] { return std::unique_ptr<SecretStore>(secrets); };
    overrides.connectivity = [] { return std::make_unique<ConnectivityMonitor>(); };
    AppContainer app({dataDir, server.baseUrl()}, overrides);
    await(app.auth().whenRestored());
    const std::optional<QString> code = await(app.auth().requestOtp(QStringLiteral("03001234567")));
    if (!code)
        return {};
    await(app.auth().verifyOtp(*code));
    await(app.afterSignIn());
    const std::optional<QByteArray> tokens = secrets->peek(AuthController::tokensSecretKey);
    if (!app.auth().session() || !tokens)
        return {};
    SignedIn out{app.auth().session()->tenantId, server.baseUrl()};
    await(app.shutDown());
    // Where the replay mode keeps the session's tokens in place of the keyring.
    QFile file(QDir(dataDir).filePath(ReplayEdits::secretsFileName()));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(AuthController::tokensSecretKey.toUtf8() + ' ' + tokens->toBase64() + '\n');
    return out;
}

// The folder as a killed program left it, without its lock and SQLite's shared-memory index (rebuilt
// from the write-ahead log when the copy is opened).
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::Files)) {
        if (info.fileName() == DataFolderLock::fileName() || info.fileName().endsWith(QLatin1String("-shm")))
            continue;
        if (!QFile::copy(info.filePath(), QDir(to).filePath(info.fileName())))
            return false;
    }
    return true;
}

// The numbers after `word` on the lines of `out` ("START 12"): the last one, or -1.
qint64 lastNumber(const QByteArray &out, const QByteArray &word)
{
    qint64 n = -1;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith(word + ' '))
            n = line.mid(word.size() + 1).trimmed().toLongLong();
    }
    return n;
}

} // namespace

class AppCrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void booksAndOutboxSurviveKillsOfTheProgram();
};

void AppCrashTest::booksAndOutboxSurviveKillsOfTheProgram()
{
    const QString program = QStringLiteral(RUKKA_APP_PROGRAM);
    QVERIFY(QFile::exists(program));
    const int kills =
        qEnvironmentVariableIsSet("RUKKA_CRASH_KILLS") ? qEnvironmentVariableIntValue("RUKKA_CRASH_KILLS") : 100;
    QTemporaryDir dir;
    QTemporaryDir copies;
    const SignedIn session = signIn(dir.path());
    QVERIFY(!session.tenantId.isEmpty());
    const QStringList arguments{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--api-base-url"),
                                session.apiBaseUrl};

    CrashCheck::Figures figures;
    qint64 expectedStart = 1;
    qint64 reportedWritten = 0;
    int checks = 0;
    int killedStarting = 0;
    const auto checkFolder = [&] {
        const QString copy = copies.filePath(QString::number(checks++));
        QVERIFY(copyFolder(dir.path(), copy));
        CrashCheck::books(copy, session.tenantId, figures.lastWritten, figures);
        QDir(copy).removeRecursively();
        expectedStart = figures.recoveredTop + 1;
    };

    // An ordinary end first: every edit made is written by the time the program exits.
    {
        QProcess process;
        process.start(program, QStringList{ReplayEdits::optionName(), QStringLiteral("30")} + arguments);
        QVERIFY(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
        QCOMPARE(lastNumber(out, "START"), 1);
        QCOMPARE(lastNumber(out, "DONE"), 30);
        QCOMPARE(lastNumber(out, "WRITTEN"), 30);
        figures.lastWritten = 30;
        reportedWritten = 30;
        checkFolder();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(figures.recoveredTop, 30);
    }

    for (int kill = 0; kill < kills; ++kill) {
        QProcess process;
        process.start(program, QStringList{ReplayEdits::optionName(), QStringLiteral("1000000000")} + arguments);
        QVERIFY(process.waitForStarted());
        QByteArray out;
        // Mostly while it edits; now and then during its start (session, loading and replaying the books).
        const bool early = kill % 5 == 0;
        if (early) {
            QTest::qWait(int(QRandomGenerator::global()->bounded(600)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("START"), 30000);
            QTest::qWait(20 + int(QRandomGenerator::global()->bounded(400)));
        }
        QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::CrashExit, err.constData());

        // The program went on from what the books held after the previous kill, outbox replayed.
        const qint64 start = lastNumber(out, "START");
        if (start >= 0)
            QCOMPARE(start, expectedStart);
        else
            ++killedStarting;
        const qint64 written = lastNumber(out, "WRITTEN");
        if (written > 0) {
            reportedWritten += written - start + 1;
            figures.lastWritten = std::max(figures.lastWritten, written);
        }
        checkFolder();
        if (QTest::currentTestFailed()) {
            qWarning("kill %d: the program said %s / %s", kill, out.right(200).constData(), err.constData());
            return;
        }
        ++figures.runs;
    }
    qInfo("%d kills of the program (%d before it had opened the books): %lld changes reported written (edits "
          "1..%lld), %lld changes in the outbox, replay needed after %d kills (%lld changes restored from the outbox)",
          figures.runs, killedStarting, reportedWritten, figures.lastWritten, figures.outboxRows, figures.runsReplayed,
          figures.editsReplayed);
}

QTEST_GUILESS_MAIN(AppCrashTest)
#include "test_app_crash.moc"
