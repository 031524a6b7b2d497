// Kills a process that edits the books (crash_driver) at random moments and checks what it leaves:
// documents that read, no quarantined copies, books holding a prefix of the edits at least as long as
// the process had reported written, and books and outbox in step once the outbox is replayed.
#include "crash_check.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

class CrashRecoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void booksAndOutboxSurviveKills();
};

void CrashRecoveryTest::booksAndOutboxSurviveKills()
{
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/crash_driver");
    QVERIFY(QFile::exists(driver));
    const int runs =
        qEnvironmentVariableIsSet("RUKKA_CRASH_RUNS") ? qEnvironmentVariableIntValue("RUKKA_CRASH_RUNS") : 60;
    QTemporaryDir dir;
    CrashCheck::Figures figures;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(driver, {dir.path()});
        QVERIFY(process.waitForStarted());
        // Mostly mid-stream; now and then right at the start, while the books load.
        const int delayMs = run % 5 == 0 ? int(QRandomGenerator::global()->bounded(20))
                                         : 20 + int(QRandomGenerator::global()->bounded(400));
        QByteArray out;
        if (run % 5 != 0) {
            QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("START"), 20000);
        }
        QTest::qWait(delayMs);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));
        out += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::CrashExit, err.constData());
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("WRITTEN "))
                figures.lastWritten = std::max(figures.lastWritten, line.mid(8).toLongLong());
        }
        CrashCheck::books(dir.path(), CrashStream::Tenant().currentTenantId(), figures.lastWritten, figures);
        if (QTest::currentTestFailed()) {
            qWarning("run %d: driver said %s / %s", run, out.right(200).constData(), err.constData());
            return;
        }
        ++figures.runs;
    }
    qInfo("%d kills: %lld edits reported written, %lld changes in the outbox, replay needed after %d kills "
          "(%lld edits restored from the outbox)",
          figures.runs, figures.lastWritten, figures.outboxRows, figures.runsReplayed, figures.editsReplayed);
}

QTEST_GUILESS_MAIN(CrashRecoveryTest)
#include "test_crash_recovery.moc"
