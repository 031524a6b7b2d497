/*
 * Makes the app's services at their first use, owns them, and runs the steps that involve several
 * of them. An accessor calls the accessors of what its object needs, so asking for one service
 * makes those under it as well. The auth state drives followSession(), which names the shell page
 * and starts syncing at home. Backups come in through ContainerBackupHost, while holdSync() and
 * releaseSync() keep sync passes away from files being copied or replaced. shutDown() is to be
 * awaited before destruction: it stops sync, writes the books and closes the database last.
 */
#include "app_container.h"

#include "api_client.h"
#include "app_database.h"
#include "auth_controller.h"
#include "backup_archive.h"
#include "backup_controller.h"
#include "backup_host.h"
#include "bluetooth_thermal_printer.h"
#include "business_profile_controller.h"
#include "change_notifier.h"
#include "clipboard.h"
#include "clock.h"
#include "connectivity_monitor.h"
#include "database_outbox_writer.h"
#include "desktop_share_service.h"
#include "karobar_registry_controller.h"
#include "keychain_secret_store.h"
#include "language_preference_controller.h"
#include "ledger_controller.h"
#include "logging.h"
#include "module_access_controller.h"
#include "network_thermal_printer.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "routing_thermal_printer.h"
#include "session_books.h"
#include "shop_ads_controller.h"
#include "sqlite_preference_store.h"
#include "sync_worker.h"
#include "sync_worker_factory.h"
#include "time_limited_secret_store.h"
#include "uuid_source.h"

#include <QDir>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Backups reach the container through this: the folder, the session's user and the quiet moments.
class ContainerBackupHost final : public BackupHost {
public:
    explicit ContainerBackupHost(AppContainer &app)
        : m_app(app)
    {
    }
    QString dataDir() const override { return m_app.settings().dataDir; }
    std::optional<Backup::Owner> signedIn() override
    {
        // Asking for the session makes the auth controller if nothing has yet. Without a session
        // there is no owner to name.
        const std::optional<AuthSession> &session = m_app.auth().session();
        if (!session)
            return std::nullopt;
        return Backup::Owner{session->userId, session->phone};
    }
    PreferenceStore &prefs() override { return m_app.prefs(); }
    const Clock &clock() override { return m_app.clock(); }
    QCoro::Task<void> holdSync() override { return m_app.holdSync(); }
    void releaseSync() override { m_app.releaseSync(); }
    QCoro::Task<void> saveEverything() override { return m_app.saveEverything(); }
    QCoro::Task<void> replaceData(std::function<void()> replace) override
    {
        return m_app.replaceData(std::move(replace));
    }

private:
    AppContainer &m_app;
};

} // namespace

// Made together at their first use: the share service writes to the clipboard.
struct AppContainer::PosParts {
    PosParts(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock)
        : receipts(prefs, tenant, clock)
        , share(clipboard, DesktopShareService::defaultFolder())
    {
    }
    PosReceiptStore receipts;
    // Must stay declared before share, whose constructor is handed this clipboard: members are
    // built in the order of their declaration.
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
        // A failure is only logged, so the container is still constructed and the program can
        // start.
        try {
            if (Backup::recoverInterrupted(m_settings.dataDir))
                qCWarning(lcApp, "Finished a restore from backup that was interrupted");
        } catch (const std::exception &e) {
            qCWarning(lcApp, "An interrupted restore could not be finished: %s", e.what());
        }
    }
}

AppContainer::~AppContainer()
{
    // Nothing waits here: the owner awaits shutDown() first. Without it, at least no pass keeps running.
    if (!m_disposed) {
        qCWarning(lcApp, "The container was destroyed without shutting down: changes still queued may be lost");
        if (m_sync)
            m_sync->dispose();
        if (m_api)
            m_api->shutDown();
    }
}

PreferenceStore &AppContainer::prefs()
{
    // An override is a factory called once, at the first use; its result is then kept like the
    // default store.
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
        // Set before the writer leaves this method, so the ledger and the POS are not handed one
        // without it.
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
        m_books = std::make_unique<SessionBooks>(*m_auth);
        // The books follow first, so that nothing reacting to the new session sees the old ones.
        connect(m_auth.get(), &AuthController::stateChanged, m_books.get(), &SessionBooks::follow);
        connect(m_auth.get(), &AuthController::stateChanged, this, &AppContainer::followSession);
        // Both are called by hand once, because a state the controller already has sent no signal
        // to these new connections. With a session already present, followSession() goes on to
        // syncWorker(), which calls auth() and sessionBooks() again, so m_auth and m_books must
        // both be set by now.
        m_books->follow();
        followSession();
    }
    return *m_auth;
}

LedgerController &AppContainer::ledger()
{
    if (!m_ledger) {
        m_ledger = std::make_unique<LedgerController>(prefs(), auth(), clock(), uuids(), &outbox());
        connect(m_ledger.get(), &LedgerController::saveProblemChanged, this, &AppContainer::saveProblemChanged);
        // replaceData() and forgetBooks() reach the open books through this object, so a store is
        // attached as soon as it is made.
        sessionBooks().attach(*m_ledger);
    }
    return *m_ledger;
}

LedgerController *AppContainer::ledgerObject()
{
    return &ledger();
}

PosController &AppContainer::pos()
{
    if (!m_pos) {
        m_pos = std::make_unique<PosController>(PosController::Services{prefs(), auth(), clock(), uuids(), &outbox()});
        connect(m_pos.get(), &PosController::saveProblemChanged, this, &AppContainer::saveProblemChanged);
        sessionBooks().attach(*m_pos);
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
        // The callbacks capture this, which is sound because the container owns the registry. They
        // take the tenant id by value, and the second callback is left empty.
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
            // holdSync() had no worker whose state it could note. False lets the last
            // releaseSync() free this one.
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
        // The request goes out when the ads are first asked for, not when the container is made.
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
            // Both printers stay owned by the container and are made before the routing printer
            // that is given them. With an override neither exists.
            m_bluetoothPrinter = std::make_unique<BluetoothThermalPrinter>();
            m_networkPrinter = std::make_unique<NetworkThermalPrinter>(NetworkThermalPrinter::configuredAddresses());
            m_printer = std::make_unique<RoutingThermalPrinter>(*m_bluetoothPrinter, *m_networkPrinter);
        }
    }
    return *m_printer;
}

BackupController &AppContainer::backup()
{
    if (!m_backup) {
        m_backupHost = std::make_unique<ContainerBackupHost>(*this);
        m_backup = std::make_unique<BackupController>(*m_backupHost, QString::fromLatin1(ApiClient::appVersion));
    }
    return *m_backup;
}

BackupController *AppContainer::backupObject()
{
    return &backup();
}

// Nothing is caught here: a failed save reaches the caller, and replaceData() then neither closes
// nor replaces a file.
QCoro::Task<void> AppContainer::saveEverything()
{
    // The whole ledger, so that a copy of the preference file alone holds every change.
    if (m_ledger)
        co_await m_ledger->checkpoint();
    if (m_pos)
        co_await m_pos->flush();
    // Unlike the ledger and the POS, which are saved only if they exist, this makes the receipt
    // store when it is not there yet.
    co_await receipts().checkpoint();
    // The ledger and the POS share this writer, so it is waited for after both have saved.
    if (m_outbox)
        co_await m_outbox->landed();
}

QCoro::Task<void> AppContainer::holdSync()
{
    QPointer<AppContainer> self(this);
    // Holds are counted, and only the first notes whether the worker was already held. A nested
    // hold would read the true set by the first, and the last release would then leave sync held
    // for good.
    if (m_syncHolds++ == 0 && m_sync) {
        m_syncHeldBefore = m_sync->held();
        m_sync->setHeld(true);
    }
    // Without a worker there is nothing to wait for, but the count stays raised, and syncWorker()
    // applies it to a worker made meanwhile.
    if (!m_sync)
        co_return;
    const bool idle = co_await m_sync->whenIdle(kSyncQuietLimit);
    // At the time limit the hold is given back before the throw, so a caller owes a releaseSync()
    // only for a holdSync() that completed.
    if (!idle) {
        if (self)
            releaseSync();
        throw std::runtime_error("a sync pass is still running; try again in a minute");
    }
}

void AppContainer::releaseSync()
{
    // A call without a hold is ignored, and after two holds only the second release goes further.
    if (m_syncHolds == 0 || --m_syncHolds > 0)
        return;
    // A worker that was held before the first hold stays held.
    if (!m_sync || m_syncHeldBefore)
        return;
    m_sync->setHeld(false);
    // The same rule as in followSession(): sync is started only on the home page and not once
    // shutDown() has begun.
    if (m_shellPage == QLatin1String("home") && !m_disposed)
        m_sync->start();
}

QCoro::Task<void> AppContainer::replaceData(std::function<void()> replace)
{
    QPointer<AppContainer> self(this);
    // Outside the try on purpose: when this throws, it has already given its hold back and no file
    // has been touched, so there is nothing to undo.
    co_await holdSync();
    if (!self)
        co_return;
    std::exception_ptr failure;
    // Tells the two kinds of failure apart. If saving fails it stays false, and the books in
    // memory are kept; once the files are closed they have to be read again, whether or not the
    // replacing worked.
    bool closed = false;
    try {
        co_await saveEverything();
        if (!self)
            co_return;
        // From here to the reload nothing waits, so no write of the old books can land on the new files.
        if (m_books)
            m_books->unload();
        // Looks at m_prefs itself, since prefs() would open a store that is not there yet. A store
        // of another type from an override is left alone.
        if (auto *sqlitePrefs = dynamic_cast<SqlitePreferenceStore *>(m_prefs.get()))
            sqlitePrefs->close();
        if (m_database)
            m_database->close();
        // Set before replace(), so that a throw from it still leads to the reload below.
        closed = true;
        replace();
    } catch (...) {
        // C++ allows no co_await inside a handler, so the failure is kept and thrown again after
        // the reload and the release.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Half swapped: neither set is whole, so nothing reads or writes them (and sync stays held) until the
    // next start finishes the swap.
    const bool halfSwapped = failure && Backup::swapBegun(m_settings.dataDir);
    // After a success this reads the new files. After a failure before the swap began it reads the
    // old ones, which are still in place.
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
    // Noted before the first wait. The members are used directly here, so a service not made yet
    // is skipped rather than created in the middle of a restore.
    const bool signedIn = m_auth && m_auth->session().has_value();
    if (m_books)
        co_await m_books->reload();
    if (self && m_profile && signedIn)
        co_await m_profile->reloadForCurrentTenant();
    if (self && m_registry) {
        // Only this step is allowed to fail quietly; a failure to reload the books or the profile
        // goes on to the caller.
        try {
            co_await m_registry->reload();
        } catch (...) {
            // The list is read again at the next sign-in or switch.
            qCWarning(lcApp, "The list of businesses was not read again after a restore: %s",
                      qPrintable(Logging::reason(std::current_exception())));
        }
    }
}

void AppContainer::sessionShown()
{
    // Each showing of the home page with a session restarts the timer and runs a pass.
    syncWorker().start();
    // The home page can be shown many times, so the flag keeps a second connection from being made
    // and each change from causing several ticks.
    if (!m_followingConnectivity) {
        m_followingConnectivity = true;
        connect(&connectivity(), &ConnectivityMonitor::changed, this, [this](const QStringList &types) {
            // Losing the connection also arrives as a change and is ignored. The other tests
            // matter because the signal can still come after shutDown() has begun.
            if (ConnectivityMonitor::hasConnection(types) && m_sync && !m_disposed)
                m_sync->tick();
        });
    }
}

ModuleAccessController *AppContainer::moduleAccessObject()
{
    return &moduleAccess();
}

ShopAdsController *AppContainer::adsObject()
{
    return &ads();
}

LanguagePreferenceController *AppContainer::languageObject()
{
    return &language();
}

QCoro::Task<void> AppContainer::forgetBooks(QString tenantId)
{
    // The books go first: if that throws, the pull positions are not touched. A failure to remove
    // the positions is only logged, since the books are gone by then.
    co_await sessionBooks().forget(tenantId);
    // A position in a business that is gone would only be found again by mistake.
    try {
        co_await database().forgetCursors(tenantId);
    } catch (const std::exception &e) {
        qCWarning(lcApp, "The pull positions of a deleted business could not be removed: %s", e.what());
    }
}

SessionBooks &AppContainer::sessionBooks()
{
    // Called for its effect: auth() makes m_books together with m_auth, so the pointer is set
    // after it.
    auth();
    return *m_books;
}

QCoro::Task<void> AppContainer::booksFollowed()
{
    co_await sessionBooks().followed();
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
        // The error text is part of the page name, so a second error with another text counts as a
        // new page and is announced.
        page = QStringLiteral("err-") + state.errorText;
        break;
    }
    // A state change that stays on the same page ends here. Without this, every signal while
    // signed in would restart the sync timer and run another pass.
    if (page == m_shellPage)
        return;
    // Stored before the signal, so that whoever reacts to it reads the new page.
    m_shellPage = page;
    Q_EMIT shellPageChanged();
    if (page == QLatin1String("home") && !m_disposed)
        sessionShown();
}

QCoro::Task<void> AppContainer::afterSignIn()
{
    // One after the other: when the refresh throws, the registry is not reloaded.
    co_await businessProfile().refreshFromServer();
    co_await registry().reload();
}

void AppContainer::checkFirstLaunch()
{
    // The returned task may be dropped: a QCoro task starts at once and runs on without its
    // handle. readFirstLaunch() catches a failed read itself, so no failure needs an awaiting
    // caller.
    readFirstLaunch();
}

QCoro::Task<void> AppContainer::readFirstLaunch()
{
    QPointer<AppContainer> self(this);
    bool done = false;
    try {
        // A mark that was never stored counts as not done, so a first start asks for the setup.
        done = (co_await prefs().getBool(kFirstLaunchKey)).value_or(false);
    } catch (...) {
        // Unreadable: ask again, as on a first start.
        qCWarning(lcApp, "The first-launch mark could not be read: %s",
                  qPrintable(Logging::reason(std::current_exception())));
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
        qCWarning(lcApp, "The first-launch mark was not stored: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
}

QString AppContainer::serverAddress() const
{
    QString shown = m_settings.apiBaseUrl;
    // The suffix is 7 characters long. An address that ends in "/api/v1/", with a slash after it,
    // is shown whole.
    if (shown.endsWith(QLatin1String("/api/v1")))
        shown.chop(7);
    return shown;
}

QString AppContainer::saveProblem() const
{
    // The ledger's problem comes first, and the POS one shows only when the ledger has none.
    // Neither controller is made just to be asked.
    const QString reason = m_ledger && !m_ledger->saveProblem().isEmpty() ? m_ledger->saveProblem()
                                                                          : (m_pos ? m_pos->saveProblem() : QString());
    return reason.isEmpty() ? QString() : QStringLiteral("Changes could not be saved: ") + reason;
}

namespace {

// A wait that may end early: set once the work is over.
struct Ending {
    explicit Ending(QObject *context)
        : ended(context)
    {
    }
    bool done = false;
    ChangeNotifier ended;
};

// Both arguments are taken by value, so this coroutine keeps the work and the Ending alive even
// when shutDown() has stopped waiting for them.
QCoro::Task<void> markEnded(QCoro::Task<void> work, std::shared_ptr<Ending> ending)
{
    co_await work;
    // Set before the notification, because the loop in shutDown() tests done again when it wakes.
    ending->done = true;
    ending->ended.notify();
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
            qCWarning(lcApp, "Ledger changes not saved at exit: %s", e.what());
        }
    }
    // Each store has its own try, so a ledger that cannot be written does not keep the POS from
    // being saved.
    if (m_pos) {
        try {
            co_await m_pos->flush();
        } catch (const std::exception &e) {
            qCWarning(lcApp, "POS changes not saved at exit: %s", e.what());
        }
    }
}

QCoro::Task<void> AppContainer::shutDown()
{
    if (m_disposed)
        co_return;
    // Set before the first wait. From here on followSession(), releaseSync() and the connectivity
    // handler start no sync, the destructor gives no warning, and a second call returns at once
    // without waiting for the first.
    m_disposed = true;
    QPointer<AppContainer> self(this);
    if (m_sync) {
        m_sync->dispose();
        // A pass under way must end before the stores and the database it uses go away.
        if (m_api)
            m_api->shutDown();
        bool idle = false;
        try {
            idle = co_await m_sync->whenIdle(kExitWaitLimit);
        } catch (const std::exception &e) {
            qCWarning(lcApp, "Exit: waiting for the sync pass failed: %s", e.what());
        }
        if (!self)
            co_return;
        if (!idle)
            qCWarning(lcApp, "Exit: a sync pass was still running after %lld ms",
                      static_cast<long long>(kExitWaitLimit.count()));
    }
    // Let loads and queued document writes land before anything they use goes away, but never hang: a
    // flush still running at the limit is left where it is.
    const auto ending = std::make_shared<Ending>(this);
    // The flush starts running here, not at a later co_await. It is kept apart from the waiting so
    // that the loop can give up while the flush goes on.
    QCoro::Task<void> flushing = markEnded(flushStores(), ending);
    // A fresh limit: the sync wait above may already have used one, so an exit can take about
    // twice kExitWaitLimit.
    const auto deadline = std::chrono::steady_clock::now() + kExitWaitLimit;
    while (!ending->done && std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions: with 0.4 ms left it gives 0, and 1 ms is waited instead.
        const std::chrono::milliseconds wait = std::max(left, std::chrono::milliseconds(1));
        co_await ending->ended.wait(wait);
        if (!self)
            co_return;
    }
    if (!ending->done)
        qCWarning(lcApp, "Gave up waiting for the books to be written at exit (%lld ms): loads or writes still running",
                  static_cast<long long>(kExitWaitLimit.count()));
    // Closed last, after the flush has landed or been given up, because the outbox that the ledger
    // and the POS write to is built on this database.
    if (m_database)
        m_database->close();
}
