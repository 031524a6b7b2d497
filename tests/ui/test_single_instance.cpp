#include "data_folder_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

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
    // The folder is held the way a running copy holds it, by this process: a running program would go on
    // writing its own files, and what is checked is that the second copy writes none.
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    auto holder = std::make_unique<DataFolderLock>(data);
    QVERIFY(holder->acquire());
    const QStringList before = QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    QProcess *second = startApp(data, this);
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 3);
    const QString said = QString::fromUtf8(second->readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("already open on this computer with the same data")), qPrintable(said));
    QVERIFY2(said.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(said));
    QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);

    // Once the holder has gone, the program opens the folder.
    holder.reset();
    QProcess *next = startApp(data, this);
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(data).exists(QStringLiteral("rukkabooks_preferences.sqlite")), 15000);
    QCOMPARE(next->state(), QProcess::Running);
    next->terminate();
    QVERIFY(next->waitForFinished(15000));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
