#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class ApiClient;
class BackupController;
class BackupHost;
class BusinessProfileController;
class ConnectivityMonitor;
class KarobarRegistryController;
class SyncWorker;
class AppDatabase;
class AuthController;
class Clock;
class DatabaseOutboxWriter;
class LanguagePreferenceController;
class LedgerController;
class ModuleAccessController;
class PosController;
class NetworkThermalPrinter;
class ShopAdsController;
class PosReceiptStore;
class ThermalPrinter;
class Clipboard;
class DesktopShareService;
class PreferenceStore;
class SecretStore;
class SessionBooks;
class UuidSource;

// The one state container of the application: builds every controller at its first use with its
// dependencies and is the only place that knows the concrete platform classes. Whose books are loaded is
// SessionBooks' job, backups are BackupController's; shutDown() ends everything at exit. Tests build one
// with fakes through `Overrides`.
class AppContainer : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("backup_controller.h")
    Q_MOC_INCLUDE("language_preference_controller.h")
    Q_MOC_INCLUDE("ledger_controller.h")
    Q_MOC_INCLUDE("module_access_controller.h")
    Q_MOC_INCLUDE("shop_ads_controller.h")
    // What the window shows: "loading", "login", "home", or "err-" and the failure's text.
    Q_PROPERTY(QString shellPage READ shellPage NOTIFY shellPageChanged)
    Q_PROPERTY(ModuleAccessController *moduleAccess READ moduleAccessObject CONSTANT)
    Q_PROPERTY(LanguagePreferenceController *language READ languageObject CONSTANT)
    // The shop's picture ads; the first read starts the one fetch of the run.
    Q_PROPERTY(ShopAdsController *ads READ adsObject CONSTANT)
    // "Changes could not be saved: <reason>" while a ledger or POS document write is failing (it is
    // retried); empty when every write has landed.
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)
    // The ledger store, for the khata pages' view models (built at first use).
    Q_PROPERTY(LedgerController *ledger READ ledgerObject CONSTANT)
    // Backups and restores of the data folder.
    Q_PROPERTY(BackupController *backup READ backupObject CONSTANT)
    // The server this computer syncs with, as the user would type it (without the API path).
    Q_PROPERTY(QString serverAddress READ serverAddress CONSTANT)
public:
    struct Settings {
        QString dataDir;    // preference store and sync database
        QString apiBaseUrl; // ".../api/v1"
    };
    // Replacements for platform pieces (tests); an empty one means the real thing.
    struct Overrides {
        std::function<std::unique_ptr<PreferenceStore>()> prefs;
        std::function<std::unique_ptr<SecretStore>()> secrets;
        std::function<std::unique_ptr<Clock>()> clock;
        std::function<std::unique_ptr<UuidSource>()> uuids;
        std::function<std::unique_ptr<ConnectivityMonitor>()> connectivity;
        std::function<std::unique_ptr<ThermalPrinter>()> printer;
    };

    explicit AppContainer(Settings settings, Overrides overrides = {}, QObject *parent = nullptr);
    ~AppContainer() override;

    const Settings &settings() const { return m_settings; }
    PreferenceStore &prefs();
    const Clock &clock();
    UuidSource &uuids();
    AppDatabase &database();
    DatabaseOutboxWriter &outbox();
    ApiClient &api();
    SecretStore &secrets();
    AuthController &auth();
    LedgerController &ledger();
    PosController &pos();
    ModuleAccessController &moduleAccess();
    LanguagePreferenceController &language();
    BusinessProfileController &businessProfile();
    KarobarRegistryController &registry();
    SyncWorker &syncWorker();
    ConnectivityMonitor &connectivity();
    ShopAdsController &ads();
    // The counter's services: kept receipts, the printer ("tcp://" addresses go to the network, others to
    // Bluetooth), the clipboard and the folder pictures are shared to.
    PosReceiptStore &receipts();
    ThermalPrinter &printer();
    Clipboard &clipboard();
    DesktopShareService &shareService();
    BackupController &backup();

    // Every change of the ledger and POS is in the files; throws when one cannot be written.
    QCoro::Task<void> saveEverything();
    // Runs `replace` (which swaps the data folder's files) while nothing uses them: sync is held, the
    // stores are written out and emptied and the SQLite connections closed; afterwards every store reads
    // the files again and sync resumes. A failure before `replace` ran leaves the files as they were; a
    // swap that began and failed is left alone (books unloaded, sync held) for the next start to finish.
    QCoro::Task<void> replaceData(std::function<void()> replace);
    // Holds sync until the matching releaseSync(): no pass starts, and this completes once none runs (a
    // back-off wait ends at once). Throws, holding nothing, when a pass is still running after
    // `kSyncQuietLimit`. Holds nest; a hold the sync worker had before is kept after the last release.
    QCoro::Task<void> holdSync();
    void releaseSync();

    QString shellPage() const { return m_shellPage; }
    QString serverAddress() const;
    QString saveProblem() const;

    // After a successful sign-in: the business profile is pulled from the server and the list of businesses
    // loaded again.
    QCoro::Task<void> afterSignIn();

    // How long a keyring request may take before the session is kept for this run only.
    static constexpr std::chrono::milliseconds kKeyringTimeLimit{5000};
    // How long the exit waits for background work to end.
    static constexpr std::chrono::milliseconds kExitWaitLimit{10000};
    // How long a backup or restore waits for a sync pass under way to end.
    static constexpr std::chrono::milliseconds kSyncQuietLimit{60000};

    // Completes once the ledger and POS hold the books of the session's current business (or none when
    // signed out).
    QCoro::Task<void> booksFollowed();
    SessionBooks &sessionBooks();

    static inline const QString kFirstLaunchKey = QStringLiteral("rukkabooks_first_launch_setup_done_v1");
    // Emits firstLaunchSetupNeeded() unless the setup sheet was confirmed on this machine before.
    Q_INVOKABLE void checkFirstLaunch();
    Q_INVOKABLE void markFirstLaunchDone();
    Q_INVOKABLE void signOut();

    // Stops background work, waits (each wait at most 10 s) for the sync pass under way and then for loads
    // and queued document writes, logging what it gave up on, and closes the database. Run to its end
    // before the container goes; a second call finds it done.
    QCoro::Task<void> shutDown();

Q_SIGNALS:
    void shellPageChanged();
    void firstLaunchSetupNeeded();
    void saveProblemChanged();

private:
    ModuleAccessController *moduleAccessObject();
    LanguagePreferenceController *languageObject();
    LedgerController *ledgerObject();
    ShopAdsController *adsObject();
    BackupController *backupObject();
    QCoro::Task<void> readFilesAgain();
    void followSession();
    QCoro::Task<void> forgetBooks(QString tenantId);
    void sessionShown();
    QCoro::Task<void> flushStores();
    QCoro::Task<void> readFirstLaunch();
    QCoro::Task<void> writeFirstLaunch();

    Settings m_settings;
    Overrides m_overrides;
    QString m_shellPage = QStringLiteral("loading");
    bool m_disposed = false;

    // Declared in dependency order: destroyed in reverse.
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<UuidSource> m_uuids;
    std::unique_ptr<AppDatabase> m_database;
    std::unique_ptr<DatabaseOutboxWriter> m_outbox;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<LedgerController> m_ledger;
    std::unique_ptr<PosController> m_pos;
    std::unique_ptr<SessionBooks> m_books;
    std::unique_ptr<ModuleAccessController> m_moduleAccess;
    std::unique_ptr<LanguagePreferenceController> m_language;
    std::unique_ptr<BusinessProfileController> m_profile;
    std::unique_ptr<KarobarRegistryController> m_registry;
    struct PosParts;
    std::unique_ptr<PosParts> m_posParts;
    PosParts &posParts();
    std::unique_ptr<ConnectivityMonitor> m_connectivity;
    std::unique_ptr<SyncWorker> m_sync;
    std::unique_ptr<ShopAdsController> m_ads;
    std::unique_ptr<ThermalPrinter> m_bluetoothPrinter;
    std::unique_ptr<NetworkThermalPrinter> m_networkPrinter;
    std::unique_ptr<ThermalPrinter> m_printer;
    std::unique_ptr<BackupHost> m_backupHost;
    std::unique_ptr<BackupController> m_backup;
    bool m_followingConnectivity = false;
    int m_syncHolds = 0;
    bool m_syncHeldBefore = false;
};
