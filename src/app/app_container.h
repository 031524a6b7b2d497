#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ApiClient;
class AppDatabase;
class AuthController;
class Clock;
class DatabaseOutboxWriter;
class LanguagePreferenceController;
class LedgerController;
class ModuleAccessController;
class PosController;
class PreferenceStore;
class SecretStore;
class UuidSource;

// The one state container of the application: builds every controller at its first use with its
// dependencies, is the only place that knows the concrete platform classes, and disposes of everything at
// exit (stores flushed, database closed, sync stopped). Tests build one with fakes through `Overrides`.
class AppContainer : public QObject {
    Q_OBJECT
    // What the window shows: "loading", "login", "home", or "err-" and the failure's text.
    Q_PROPERTY(QString shellPage READ shellPage NOTIFY shellPageChanged)
    Q_PROPERTY(QObject *moduleAccess READ moduleAccessObject CONSTANT)
    Q_PROPERTY(QObject *language READ languageObject CONSTANT)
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

    QString shellPage() const { return m_shellPage; }

    // Runs when a session appears (every time the shell shows the home page): the sync worker hooks in here.
    void setOnSessionShown(std::function<void()> hook) { m_onSessionShown = std::move(hook); }
    // Runs after a successful sign-in: the business profile refresh and the registry load hook in here.
    void setAfterSignIn(std::function<QCoro::Task<void>()> hook) { m_afterSignIn = std::move(hook); }
    QCoro::Task<void> afterSignIn();

    static inline const QString kFirstLaunchKey = QStringLiteral("rukkabooks_first_launch_setup_done_v1");
    // Emits firstLaunchSetupNeeded() unless the setup sheet was confirmed on this machine before.
    Q_INVOKABLE void checkFirstLaunch();
    Q_INVOKABLE void markFirstLaunchDone();
    Q_INVOKABLE void signOut();

    // Runs first in dispose(): background work stops here.
    void setOnDispose(std::function<void()> hook) { m_onDispose = std::move(hook); }

    // Flushes queued document writes, stops background work and closes the database. Idempotent.
    void dispose();

Q_SIGNALS:
    void shellPageChanged();
    void firstLaunchSetupNeeded();

private:
    QObject *moduleAccessObject();
    QObject *languageObject();
    void followSession();
    QCoro::Task<void> flushStores();
    QCoro::Task<void> readFirstLaunch();
    QCoro::Task<void> writeFirstLaunch();

    Settings m_settings;
    Overrides m_overrides;
    QString m_shellPage = QStringLiteral("loading");
    std::function<void()> m_onSessionShown;
    std::function<void()> m_onDispose;
    std::function<QCoro::Task<void>()> m_afterSignIn;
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
    std::unique_ptr<ModuleAccessController> m_moduleAccess;
    std::unique_ptr<LanguagePreferenceController> m_language;
};
