#pragma once

// One installation of the application for tests: a data folder with the preference store and the sync
// database, and the objects the application builds over them (session, ledger, POS, sync worker), talking
// to a server over loopback. Back-off waits are recorded, not waited.

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "database_outbox_writer.h"
#include "dev_server.h"
#include "dev_server_store.h"
#include "fake_clock.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"
#include "pos_controller.h"
#include "sqlite_preference_store.h"
#include "sync_worker_factory.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "dev_server_options.h"
#include "test_support.h"

// The development server in a temporary folder, with a clock the test moves.
struct TestServer {
    QTemporaryDir dir;
    FakeClock clock;
    DevServer server;

    explicit TestServer(qint64 accessTokenTtlSeconds = 3600)
        : server(devServerOptions(dir.path(), &clock, accessTokenTtlSeconds))
    {
        server.start(0);
    }
    QString baseUrl() const { return server.baseUrl(); }
};

struct Device {
    static QCoro::Task<void> noWait() { co_return; }

    // A new installation in a folder of its own, or the one whose folder (and secrets) are given.
    explicit Device(const QString &baseUrl, const QString &folder = QString(),
                    MemorySecretStore *givenSecrets = nullptr)
        : dataDir(folder.isEmpty() ? ownDir.path() : folder)
        , secrets(givenSecrets ? *givenSecrets : ownSecrets)
        , prefs(QDir(dataDir).filePath(SqlitePreferenceStore::defaultFileName()))
        , database(dataDir, clock)
        , outbox(database, uuids, clock)
        , api(baseUrl)
        , auth(std::make_unique<AuthController>(api, prefs, this->secrets, uuids))
    {
        await(auth->whenRestored());
    }

    ~Device()
    {
        if (worker) {
            worker->dispose();
            QTRY_VERIFY(!worker->inFlight());
        }
        settle();
        worker.reset();
        pos.reset();
        ledger.reset();
        auth.reset();
        prefs.close();
        database.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void signIn(const QString &phone)
    {
        const std::optional<QString> code = await(auth->requestOtp(phone));
        QVERIFY(code.has_value());
        await(auth->verifyOtp(*code));
        openBooks();
    }

    // What the application does once a session exists: the stores of the current business, and the worker.
    void openBooks()
    {
        if (ledger)
            return;
        ledger = std::make_unique<LedgerController>(prefs, *auth, clock, uuids, &outbox);
        pos = std::make_unique<PosController>(PosController::Services{prefs, *auth, clock, uuids, &outbox});
        await(ledger->hydrate());
        await(pos->hydrate());
        SyncWorker::Options options;
        options.delay = [this](std::chrono::milliseconds ms) {
            waits << ms;
            return noWait();
        };
        worker = makeSyncWorker(database, api, *auth, *ledger, *pos, clock, uuids, options);
    }

    void sync() { await(worker->tick()); }

    // Lets queued document writes and outbox inserts land.
    void settle()
    {
        if (ledger)
            await(ledger->flush());
        if (pos)
            await(pos->flush());
        QTRY_COMPARE(outbox.inFlight(), 0);
    }

    QList<SyncOutboxData> pending() { return await(database.pendingOutbox()); }
    // The signed-in user's position in the business signed in with.
    qint64 cursor()
    {
        const std::optional<AuthSession> &session = auth->session();
        if (!session)
            return 0;
        return await(database.readCursor(CursorOwner{session->userId, session->tenantId})).cursor;
    }

    QTemporaryDir ownDir;
    QString dataDir;
    MemorySecretStore ownSecrets;
    MemorySecretStore &secrets;
    SystemClock clock;
    SystemUuidSource uuids;
    SqlitePreferenceStore prefs;
    AppDatabase database;
    DatabaseOutboxWriter outbox;
    ApiClient api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<LedgerController> ledger;
    std::unique_ptr<PosController> pos;
    QList<std::chrono::milliseconds> waits;
    std::unique_ptr<SyncWorker> worker;
};
