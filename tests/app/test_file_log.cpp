// The run's log file: what it keeps, how it rotates, and what never goes into it.
#include "app_container.h"
#include "auth_controller.h"
#include "file_log.h"
#include "logging.h"
#include "memory_preference_store.h"
#include "sync_worker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "container_fixture.h"
#include "test_support.h"

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class FileLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rotatesKeepingTheNewest();
    void keepsASwallowedFailureButNoSecret();
};

void FileLogTest::rotatesKeepingTheNewest()
{
    QTemporaryDir dir;
    const QString folder = FileLog::folderIn(dir.path());
    constexpr qint64 maxBytes = 400;
    {
        const FileLog log(folder, maxBytes, 2);
        for (int i = 0; i < 60; ++i)
            qCWarning(lcApp, "line %03d", i);
    }
    const QDir logs(folder);
    QCOMPARE(logs.entryList(QDir::Files, QDir::Name),
             QStringList({"rukkabooks.1.log", "rukkabooks.2.log", "rukkabooks.log"}));
    // Oldest first: the kept files hold the newest lines, in order, without a gap.
    const QByteArray all = contentOf(logs.filePath("rukkabooks.2.log")) + contentOf(logs.filePath("rukkabooks.1.log")) +
                           contentOf(logs.filePath("rukkabooks.log"));
    const QList<QByteArray> lines = all.trimmed().split('\n');
    QVERIFY(lines.size() < 60); // the oldest went
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).contains(" warning rukka.app: line "), lines.at(i).constData());
        QVERIFY(lines.at(i).endsWith(QByteArray("line ") +
                                     QByteArray::number(60 - lines.size() + i).rightJustified(3, '0')));
    }
    for (const char *rotated : {"rukkabooks.1.log", "rukkabooks.2.log"})
        QVERIFY(QFileInfo(logs.filePath(QString::fromLatin1(rotated))).size() >= maxBytes);
}

void FileLogTest::keepsASwallowedFailureButNoSecret()
{
    auto server = std::make_unique<Server>();
    QTemporaryDir dir;
    const FileLog log(FileLog::folderIn(dir.path()));
    auto *prefs = new MemoryPreferenceStore; // owned by the container
    AppContainer::Overrides overrides = testOverrides();
    overrides.prefs = [prefs] { return std::unique_ptr<PreferenceStore>(prefs); };
    auto app = std::make_unique<AppContainer>(AppContainer::Settings{dir.path(), server->server.baseUrl()}, overrides);
    await(app->auth().whenRestored());
    const std::optional<QString> code = await(app->auth().requestOtp(QStringLiteral("03004444444")));
    QVERIFY(code.has_value());
    await(app->auth().verifyOtp(*code));
    QVERIFY(app->auth().session().has_value());
    const AuthSession session = *app->auth().session();

    // The first-launch mark cannot be stored: the sheet asks again next time, and the log says why.
    prefs->setFailWritesForPrefix(AppContainer::kFirstLaunchKey);
    app->markFirstLaunchDone();
    QTRY_VERIFY(contentOf(log.path()).contains("rukka.app: The first-launch mark was not stored: "));
    // A sync pass against a server that has gone fails, and says so.
    server.reset();
    app->syncWorker().tick();
    QTRY_VERIFY(contentOf(log.path()).contains("rukka.sync: A sync pass failed: "));

    await(app->shutDown());
    app.reset();
    const QByteArray written = contentOf(log.path());
    QVERIFY(!written.contains(code->toUtf8()));
    QVERIFY(!session.accessToken.isEmpty());
    QVERIFY(!written.contains(session.accessToken.toUtf8()));
    QVERIFY(!written.contains(session.refreshToken.toUtf8()));
}

QTEST_GUILESS_MAIN(FileLogTest)
#include "test_file_log.moc"
