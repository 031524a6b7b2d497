#include "app_container.h"

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "backup_archive.h"
#include "backup_controller.h"
#include "bluetooth_thermal_printer.h"
#include "business_profile_controller.h"
#include "clipboard.h"
#include "clock.h"
#include "connectivity_monitor.h"
#include "database_outbox_writer.h"
#include "desktop_share_service.h"
#include "karobar_registry_controller.h"
#include "keychain_secret_store.h"
#include "language_preference_controller.h"
#include "ledger_controller.h"
#include "module_access_controller.h"
#include "network_thermal_printer.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "rokar_hub_model.h"
#include "routing_thermal_printer.h"
#include "run_to_completion.h"
#include "shop_ads_controller.h"
#include "sqlite_preference_store.h"
#include "sync_worker.h"
#include "sync_worker_factory.h"
#include "time_limited_secret_store.h"
#include "uuid_source.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

// Made together at their first use: the share service writes to the clipboard.
struct AppContainer::PosParts {
    PosParts(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock)
        : receipts(prefs, tenant, clock)
        , share(clipboard, DesktopShareService::defaultFolder())
    {
    }
    PosReceiptStore receipts;
    RokarHubMemory rokarMemory;
    SystemClipboard clipboard;
    DesktopShareService share;
};

AppContainer::AppContainer(Settings settings, Overrides overrides, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_overrides(std::move(overrides))
{
    // A restore cut short by a crash is finished (or dropped) before anything opens the files.
    if (!m_settings.dataDir.isEmpty()) {
        try {
            if (Backup::recoverInterrupted(m_settings.dataDir))
                qWarning("Finished a restore from backup that was interrupted");
        } catch (const std::exception &e) {
            qWarning("An interrupted restore could not be finished: %s", e.what());
        }
    }
}

AppContainer::~AppContainer()
{
    dispose();
}

PreferenceStore &AppContainer::prefs()
{
    if (!m_prefs) {
        m_prefs = m_overrides.prefs ? m_overrides.prefs()
                                    : std::make_unique<SqlitePreferenceStore>(
                                          QDir(m_settings.dataDir).filePath(SqlitePreferenceStore::defaultFileName()));
    }
    return *m_prefs;
}

const Clock &AppContainer::clock()
{
    if (!m_clock)
        m_clock = m_overrides.clock ? m_overrides.clock() : std::make_unique<SystemClock>();
    return *m_clock;
}

UuidSource &AppContainer::uuids()
{
    if (!m_uuids)
        m_uuids = m_overrides.uuids ? m_overrides.uuids() : std::make_unique<SystemUuidSource>();
    return *m_uuids;
}

AppDatabase &AppContainer::database()
{
    if (!m_database)
        m_database = std::make_unique<AppDatabase>(m_settings.dataDir, clock());
    return *m_database;
}

DatabaseOutboxWriter &AppContainer::outbox()
{
    if (!m_outbox) {
        m_outbox = std::make_unique<DatabaseOutboxWriter>(database(), uuids(), clock());
        m_outbox->setRefuseWithoutTenant(true);
    }
    return *m_outbox;
}

ApiClient &AppContainer::api()
{
    if (!m_api)
        m_api = std::make_unique<ApiClient>(m_settings.apiBaseUrl);
    return *m_api;
}

SecretStore &AppContainer::secrets()
{
    if (!m_secrets)
        m_secrets =
            m_overrides.secrets
                ? m_overrides.secrets()
                : std::make_unique<TimeLimitedSecretStore>(std::make_unique<KeychainSecretStore>(), kKeyringTimeLimit);
    return *m_secrets;
}

AuthController &AppContainer::auth()
{
    if (!m_auth) {
        m_auth = std::make_unique<AuthController>(api(), prefs(), secrets(), uuids());
        // The books follow first, so that nothing reacting to the new session sees the old ones.
        connect(m_auth.get(), &AuthController::stateChanged, this, &AppContainer::followBooks);
        connect(m_auth.get(), &AuthController::stateChanged, this, &AppContainer::followSession);
        followBooks();
        followSession();
    }
    return *m_auth;
}

LedgerController &AppContainer::ledger()
{
    if (!m_ledger) {
        m_ledger = std::make_unique<LedgerController>(prefs(), auth(), clock(), uuids(), &outbox());
        connect(m_ledger.get(), &LedgerController::saveProblemChanged, this, &AppContainer::saveProblemChanged);
        // Without a session there are no books to show; the next sign-in loads them.
        if (auth().session())
            m_ledger->hydrate();
    }
    return *m_ledger;
}

QObject *AppContainer::ledgerObject()
{
    return &ledger();
}

PosController &AppContainer::pos()
{
    if (!m_pos) {
        m_pos = std::make_unique<PosController>(PosController::Services{prefs(), auth(), clock(), uuids(), &outbox()});
        connect(m_pos.get(), &PosController::saveProblemChanged, this, &AppContainer::saveProblemChanged);
        if (auth().session())
            m_pos->hydrate();
    }
    return *m_pos;
}

ModuleAccessController &AppContainer::moduleAccess()
{
    if (!m_moduleAccess)
        m_moduleAccess = std::make_unique<ModuleAccessController>(prefs());
    return *m_moduleAccess;
}

LanguagePreferenceController &AppContainer::language()
{
    if (!m_language)
        m_language = std::make_unique<LanguagePreferenceController>(prefs());
    return *m_language;
}

BusinessProfileController &AppContainer::businessProfile()
{
    if (!m_profile)
        m_profile = std::make_unique<BusinessProfileController>(prefs(), auth(), api(), clock());
    return *m_profile;
}

KarobarRegistryController &AppContainer::registry()
{
    if (!m_registry) {
        // The stores reload by themselves when the session moves to another business; a switch waits
        // for that to end.
        KarobarRegistryController::StoreReloads reloads{
            [this] { return booksFollowed(); }, {}, [this](QString tenantId) { return forgetBooks(tenantId); }};
        m_registry = std::make_unique<KarobarRegistryController>(prefs(), auth(), businessProfile(), uuids(), clock(),
                                                                 std::move(reloads));
    }
    return *m_registry;
}

SyncWorker &AppContainer::syncWorker()
{
    if (!m_sync) {
        m_sync = makeSyncWorker(database(), api(), auth(), ledger(), pos(), clock(), uuids(), {}, nullptr, &registry());
        // Made while the files are copied or replaced: it waits for them too.
        if (m_syncHolds > 0) {
            m_syncHeldBefore = false;
            m_sync->setHeld(true);
        }
    }
    return *m_sync;
}

AppContainer::PosParts &AppContainer::posParts()
{
    if (!m_posParts)
        m_posParts = std::make_unique<PosParts>(prefs(), auth(), clock());
    return *m_posParts;
}

PosReceiptStore &AppContainer::receipts()
{
    return posParts().receipts;
}
RokarHubMemory &AppContainer::rokarMemory()
{
    return posParts().rokarMemory;
}
Clipboard &AppContainer::clipboard()
{
    return posParts().clipboard;
}
DesktopShareService &AppContainer::shareService()
{
    return posParts().share;
}

ConnectivityMonitor &AppContainer::connectivity()
{
    if (!m_connectivity) {
        m_connectivity =
            m_overrides.connectivity ? m_overrides.connectivity() : std::make_unique<SystemConnectivityMonitor>();
    }
    return *m_connectivity;
}

ShopAdsController &AppContainer::ads()
{
    if (!m_ads) {
        m_ads = std::make_unique<ShopAdsController>(api());
        m_ads->start();
    }
    return *m_ads;
}

ThermalPrinter &AppContainer::printer()
{
    if (!m_printer) {
        if (m_overrides.printer) {
            m_printer = m_overrides.printer();
        } else {
            m_bluetoothPrinter = std::make_unique<BluetoothThermalPrinter>();
            m_networkPrinter = std::make_unique<NetworkThermalPrinter>(NetworkThermalPrinter::configuredAddresses());
            m_printer = std::make_unique<RoutingThermalPrinter>(*m_bluetoothPrinter, *m_networkPrinter);
        }
    }
    return *m_printer;
}

BackupController &AppContainer::backup()
{
    if (!m_backup)
        m_backup = std::make_unique<BackupController>(*this, QString::fromLatin1(ApiClient::appVersion));
    return *m_backup;
}

QObject *AppContainer::backupObject()
{
    return &backup();
}

QCoro::Task<void> AppContainer::saveEverything()
{
    // The whole ledger, so that a copy of the preference file alone holds every change.
    if (m_ledger)
        co_await m_ledger->checkpoint();
    if (m_pos)
        co_await m_pos->flush();
    if (m_outbox)
        co_await m_outbox->landed();
}

QCoro::Task<void> AppContainer::holdSync()
{
    QPointer<AppContainer> self(this);
    if (m_syncHolds++ == 0 && m_sync) {
        m_syncHeldBefore = m_sync->held();
        m_sync->setHeld(true);
    }
    if (!m_sync)
        co_return;
    const bool idle = co_await m_sync->whenIdle(kSyncQuietLimit);
    if (!idle) {
        if (self)
            releaseSync();
        throw std::runtime_error("a sync pass is still running; try again in a minute");
    }
}

void AppContainer::releaseSync()
{
    if (m_syncHolds == 0 || --m_syncHolds > 0)
        return;
    if (!m_sync || m_syncHeldBefore)
        return;
    m_sync->setHeld(false);
    if (m_shellPage == QLatin1String("home") && !m_disposed)
        m_sync->start();
}

QCoro::Task<void> AppContainer::replaceData(std::function<void()> replace)
{
    QPointer<AppContainer> self(this);
    co_await holdSync();
    if (!self)
        co_return;
    std::exception_ptr failure;
    bool closed = false;
    try {
        co_await saveEverything();
        if (!self)
            co_return;
        // From here to the reload nothing waits, so no write of the old books can land on the new files.
        if (m_ledger)
            m_ledger->unload();
        if (m_pos)
            m_pos->unload();
        if (auto *sqlitePrefs = dynamic_cast<SqlitePreferenceStore *>(m_prefs.get()))
            sqlitePrefs->close();
        if (m_database)
            m_database->close();
        closed = true;
        replace();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Half swapped: neither set is whole, so nothing reads or writes them (and sync stays held) until the
    // next start finishes the swap.
    const bool halfSwapped = failure && Backup::swapBegun(m_settings.dataDir);
    if (closed && !halfSwapped)
        co_await readFilesAgain();
    if (self && !halfSwapped)
        releaseSync();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AppContainer::readFilesAgain()
{
    QPointer<AppContainer> self(this);
    const bool signedIn = m_auth && m_auth->session().has_value();
    const quint64 turn = ++m_booksTurn;
    co_await reloadBooks(turn, signedIn);
    if (self && m_profile && signedIn)
        co_await m_profile->reloadForCurrentTenant();
    if (self && m_registry) {
        try {
            co_await m_registry->reload();
        } catch (...) {
            // The list is read again at the next sign-in or switch.
        }
    }
}

void AppContainer::sessionShown()
{
    // Each showing of the home page with a session restarts the timer and runs a pass.
    syncWorker().start();
    if (!m_followingConnectivity) {
        m_followingConnectivity = true;
        connect(&connectivity(), &ConnectivityMonitor::changed, this, [this](const QStringList &types) {
            if (ConnectivityMonitor::hasConnection(types) && m_sync && !m_disposed)
                m_sync->tick();
        });
    }
}

QObject *AppContainer::moduleAccessObject()
{
    return &moduleAccess();
}

QObject *AppContainer::adsObject()
{
    return &ads();
}

QObject *AppContainer::languageObject()
{
    return &language();
}

void AppContainer::followBooks()
{
    // A session being restored is not yet anybody's.
    if (m_auth->state().status == AuthState::Status::Loading)
        return;
    const QString scope = sessionScope(m_auth->session());
    if (m_booksScope == scope)
        return;
    m_booksScope = scope;
    const quint64 turn = ++m_booksTurn;
    reloadBooks(turn, !scope.isEmpty());
}

QCoro::Task<void> AppContainer::reloadBooks(quint64 turn, bool signedIn)
{
    // Both stores drop the previous books at once (before the first wait), so that nothing of them is
    // shown or written for the new session; queued writes of the previous books still land under their
    // own keys.
    QPointer<AppContainer> self(this);
    if (signedIn) {
        std::optional<QCoro::Task<void>> ledgerLoad;
        std::optional<QCoro::Task<void>> posLoad;
        if (m_ledger)
            ledgerLoad.emplace(m_ledger->reloadForCurrentTenant());
        if (m_pos)
            posLoad.emplace(m_pos->reloadForCurrentTenant());
        if (ledgerLoad)
            co_await *ledgerLoad;
        if (self && posLoad)
            co_await *posLoad;
    } else {
        if (m_ledger)
            m_ledger->unload();
        if (m_pos)
            m_pos->unload();
    }
    if (self && turn == m_booksTurn) {
        m_booksSettledTurn = turn;
        m_booksChange.notify();
    }
}

QCoro::Task<void> AppContainer::forgetBooks(QString tenantId)
{
    if (m_ledger)
        co_await m_ledger->forgetTenant(tenantId);
    if (m_pos)
        co_await m_pos->forgetTenant(tenantId);
    // A position in a business that is gone would only be found again by mistake.
    try {
        co_await database().forgetCursors(tenantId);
    } catch (const std::exception &e) {
        qWarning("The pull positions of a deleted business could not be removed: %s", e.what());
    }
}

QCoro::Task<void> AppContainer::booksFollowed()
{
    followBooks();
    while (m_booksSettledTurn != m_booksTurn)
        co_await m_booksChange.wait();
}

void AppContainer::followSession()
{
    const AuthState &state = m_auth->state();
    QString page;
    switch (state.status) {
    case AuthState::Status::Loading:
        page = QStringLiteral("loading");
        break;
    case AuthState::Status::Data:
        page = state.session ? QStringLiteral("home") : QStringLiteral("login");
        break;
    case AuthState::Status::Error:
        page = QStringLiteral("err-") + state.errorText;
        break;
    }
    if (page == m_shellPage)
        return;
    m_shellPage = page;
    Q_EMIT shellPageChanged();
    if (page == QLatin1String("home") && !m_disposed)
        sessionShown();
}

QCoro::Task<void> AppContainer::afterSignIn()
{
    co_await businessProfile().refreshFromServer();
    co_await registry().reload();
}

void AppContainer::checkFirstLaunch()
{
    readFirstLaunch();
}

QCoro::Task<void> AppContainer::readFirstLaunch()
{
    QPointer<AppContainer> self(this);
    bool done = false;
    try {
        done = (co_await prefs().getBool(kFirstLaunchKey)).value_or(false);
    } catch (...) {
        // Unreadable: ask again, as on a first start.
    }
    if (self && !done)
        Q_EMIT firstLaunchSetupNeeded();
}

void AppContainer::signOut()
{
    auth().signOut();
}

void AppContainer::markFirstLaunchDone()
{
    writeFirstLaunch();
}

QCoro::Task<void> AppContainer::writeFirstLaunch()
{
    try {
        co_await prefs().setBool(kFirstLaunchKey, true);
    } catch (...) {
        // Not stored: the sheet shows again at the next start.
    }
}

QString AppContainer::serverAddress() const
{
    QString shown = m_settings.apiBaseUrl;
    if (shown.endsWith(QLatin1String("/api/v1")))
        shown.chop(7);
    return shown;
}

QString AppContainer::saveProblem() const
{
    const QString reason = m_ledger && !m_ledger->saveProblem().isEmpty() ? m_ledger->saveProblem()
                                                                          : (m_pos ? m_pos->saveProblem() : QString());
    return reason.isEmpty() ? QString() : QStringLiteral("Changes could not be saved: ") + reason;
}

namespace {

// Runs `task` in a local event loop for at most `timeoutMs`; false when it had not finished by then
// (it is left suspended and touches nothing of this frame afterwards).
bool runBounded(QCoro::Task<void> &&task, int timeoutMs)
{
    struct Shared {
        QEventLoop loop;
        bool done = false;
    };
    const auto shared = std::make_shared<Shared>();
    const auto runner = [](std::shared_ptr<Shared> s, QCoro::Task<void> t) -> QCoro::Task<void> {
        co_await t;
        s->done = true;
        s->loop.quit();
    };
    QCoro::Task<void> running = runner(shared, std::move(task));
    if (!shared->done) {
        QTimer::singleShot(timeoutMs, &shared->loop, &QEventLoop::quit);
        shared->loop.exec();
    }
    return shared->done;
}

} // namespace

QCoro::Task<void> AppContainer::flushStores()
{
    // A store that cannot write now keeps its failure in the log; its stored document stays as it was.
    if (m_ledger) {
        try {
            // Written whole at a clean exit, so that the next start has no journal to replay.
            co_await m_ledger->checkpoint();
        } catch (const std::exception &e) {
            qWarning("Ledger changes not saved at exit: %s", e.what());
        }
    }
    if (m_pos) {
        try {
            co_await m_pos->flush();
        } catch (const std::exception &e) {
            qWarning("POS changes not saved at exit: %s", e.what());
        }
    }
}

void AppContainer::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_sync) {
        m_sync->dispose();
        // A pass under way must end before the stores and the database it uses go away.
        if (m_api)
            m_api->shutDown();
        bool idle = false;
        try {
            idle = runToCompletion(m_sync->whenIdle(kExitWaitLimit));
        } catch (...) {
        }
        if (!idle)
            qWarning("Exit: a sync pass was still running after %lld ms",
                     static_cast<long long>(kExitWaitLimit.count()));
    }
    // Let loads and queued document writes land before anything they use goes away, but never hang.
    if (!runBounded(flushStores(), 10'000))
        qWarning("Gave up waiting for the books to be written at exit (10 s): loads or writes still running");
    if (m_database)
        m_database->close();
}
