#include "data_folder_lock.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// One copy of the application per data folder: the lock itself, and the real program started twice.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneHolderAtATime();
    void aSecondCopyLeavesTheDataAlone();
};

void SingleInstanceTest::oneHolderAtATime()
{
    QTemporaryDir dir;
    auto first = std::make_unique<DataFolderLock>(dir.filePath(QStringLiteral("data")));
    QVERIFY(first->acquire());
    DataFolderLock second(dir.filePath(QStringLiteral("data")));
    QVERIFY(!second.acquire());
    QVERIFY(second.holderDescription().contains(QString::number(QCoreApplication::applicationPid())));
    first.reset();
    QVERIFY(second.acquire());
}

namespace {
QProcess *startApp(const QString &dataDir, QObject *parent)
{
    auto *process = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    // A server address nobody answers: the login screen is enough here.
    process->start(QStringLiteral(RUKKA_APP_PATH),
                   {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--api-base-url"),
                    QStringLiteral("http://127.0.0.1:9/api/v1")});
    return process;
}
} // namespace

void SingleInstanceTest::aSecondCopyLeavesTheDataAlone()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess *first = startApp(data, this);
    QVERIFY(first->waitForStarted());
    // The first copy has opened its preference store.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(data).exists(QStringLiteral("rukkabooks_preferences.sqlite")), 15000);
    QTest::qWait(500);
    const QStringList before = QDir(data).entryList(QDir::Files, QDir::Name);

    QProcess *second = startApp(data, this);
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    const QString said = QString::fromUtf8(second->readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("already open on this computer with the same data")), qPrintable(said));
    QCOMPARE(QDir(data).entryList(QDir::Files, QDir::Name), before);
    QCOMPARE(first->state(), QProcess::Running);

    first->terminate();
    QVERIFY(first->waitForFinished(15000));
    // With the first copy gone, the folder is free again.
    DataFolderLock lock(data);
    QVERIFY(lock.acquire());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
