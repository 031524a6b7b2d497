#include "replay_edits.h"

#include "api_base_url.h"
#include "app_container.h"
#include "auth_controller.h"
#include "clock.h"
#include "data_folder_lock.h"
#include "ledger_controller.h"
#include "pos_controller.h"
#include "run_settings.h"
#include "run_to_completion.h"
#include "secret_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cstdio>
#include <cstring>

namespace {

using Secrets = QHash<QString, QByteArray>;

Secrets readSecrets(const QString &path)
{
    Secrets out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly))
        throw SecretStoreError("cannot read " + path.toStdString());
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            out.insert(QString::fromUtf8(line.left(space)), QByteArray::fromBase64(line.mid(space + 1).trimmed()));
    }
    return out;
}

void writeSecrets(const QString &path, const Secrets &secrets)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SecretStoreError("cannot write " + path.toStdString());
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        file.write(it.key().toUtf8() + ' ' + it.value().toBase64() + '\n');
    if (!file.commit())
        throw SecretStoreError("cannot write " + path.toStdString());
}

std::optional<QByteArray> findSecret(const QString &path, const QString &key)
{
    const Secrets secrets = readSecrets(path);
    const auto it = secrets.constFind(key);
    if (it == secrets.cend())
        return std::nullopt;
    return *it;
}

// See the header: a stand-in for the keyring, for this mode only.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString path)
        : m_path(std::move(path))
    {
    }

    QCoro::Task<std::optional<QByteArray>> read(QString key) override { co_return findSecret(m_path, key); }
    QCoro::Task<void> write(QString key, QByteArray secret) override
    {
        Secrets secrets = readSecrets(m_path);
        secrets.insert(key, secret);
        writeSecrets(m_path, secrets);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        Secrets secrets = readSecrets(m_path);
        if (secrets.remove(key) > 0)
            writeSecrets(m_path, secrets);
        co_return;
    }

private:
    QString m_path;
};

void say(const char *what, qint64 n)
{
    std::printf("%s %lld\n", what, static_cast<long long>(n));
    std::fflush(stdout);
}

// The number of the last edit the books hold (0 for none); see the stream in the header.
qint64 lastEdit(const LedgerState &ledger, const PosState &pos)
{
    qint64 last = 0;
    for (const Party &p : ledger.parties)
        last = std::max(last, p.name.mid(1).toLongLong());
    for (const LedgerEntry &e : ledger.entries)
        last = std::max(last, e.amountPaisas);
    for (const CashEntry &c : ledger.cash)
        last = std::max(last, c.amountPaisas);
    for (const PosCategory &c : pos.categories)
        last = std::max(last, c.name.mid(1).toLongLong());
    return last;
}

bool edit(AppContainer &app, qint64 n)
{
    LedgerController &ledger = app.ledger();
    switch (n % 4) {
    case 0:
        app.pos().addCategory(QStringLiteral("c%1").arg(n));
        return true;
    case 1:
        ledger.addParty(QStringLiteral("p%1").arg(n), PartyType::customer);
        return true;
    case 2: {
        const QString name = QStringLiteral("p%1").arg(n - 1);
        const PartyList &parties = ledger.state().parties;
        const auto party =
            std::find_if(parties.cbegin(), parties.cend(), [&](const Party &p) { return p.name == name; });
        if (party == parties.cend()) {
            std::fprintf(stderr, "rukkabooks: party %s is missing\n", qUtf8Printable(name));
            return false;
        }
        ledger.addEntry(party->id, TxType::paymentReceived, n, app.clock().now(), std::nullopt, QString());
        return true;
    }
    default:
        ledger.addCash(n, QStringLiteral("k"), true);
        return true;
    }
}

// The stores' writes, awaited: a failure here is a write the application would report.
bool written(AppContainer &app)
{
    try {
        runToCompletion(app.ledger().flush());
        runToCompletion(app.pos().flush());
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "rukkabooks: the books were not written: %s\n", e.what());
        return false;
    }
}

int replay(AppContainer &app, qint64 count)
{
    // As the window would: the session first, then the books of its business.
    runToCompletion(app.auth().whenRestored());
    if (!app.auth().session()) {
        std::fprintf(stderr, "rukkabooks: no stored session in this data folder\n");
        return 4;
    }
    // Checkpoints every few edits, so that kills land in them as often as in appends.
    app.ledger().setJournalRecordLimit(8);
    runToCompletion(app.booksFollowed());
    if (!written(app))
        return 5;
    if (app.ledger().loadStatus() != DocumentLoadStatus::Loaded ||
        app.pos().loadStatus() != DocumentLoadStatus::Loaded) {
        std::fprintf(stderr, "rukkabooks: the books could not be read: %s %s\n",
                     qUtf8Printable(app.ledger().loadError()), qUtf8Printable(app.pos().loadError()));
        return 5;
    }
    qint64 n = lastEdit(app.ledger().state(), app.pos().state()) + 1;
    const qint64 end = n + count;
    say("START", n);
    // Bursts of a few edits between waits, so that queued writes are also coalesced.
    while (n < end) {
        const qint64 burst = std::min<qint64>(1 + QRandomGenerator::global()->bounded(4), end - n);
        for (qint64 i = 0; i < burst; ++i, ++n) {
            if (!edit(app, n))
                return 5;
        }
        if (!written(app))
            return 5;
        say("WRITTEN", n - 1);
    }
    return 0;
}

} // namespace

namespace ReplayEdits {

std::unique_ptr<SecretStore> fileSecretStore(const QString &path)
{
    return std::make_unique<FileSecretStore>(path);
}

bool requested(int argc, char *argv[])
{
    const QByteArray option = optionName().toLatin1();
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == option || std::strncmp(argv[i], (option + '=').constData(), size_t(option.size()) + 1) == 0)
            return true;
    }
    return false;
}

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Rukka Books"));
    QCoreApplication::setOrganizationName(QStringLiteral("Rukka"));
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const qint64 count = RunSettings::commandLineValue(arguments, optionName()).value_or(QString()).toLongLong(&ok);
    if (!ok || count <= 0) {
        std::fprintf(stderr, "rukkabooks: %s takes a number of edits above 0\n", qPrintable(optionName()));
        return 2;
    }
    const QString dataDir = RunSettings::resolveDataDir(arguments);
    DataFolderLock lock(dataDir);
    if (!lock.acquire()) {
        std::fprintf(stderr, "rukkabooks: another copy uses %s\n", qPrintable(QDir::toNativeSeparators(dataDir)));
        return 3;
    }
    AppContainer::Overrides overrides;
    const QString secretsPath = QDir(dataDir).filePath(secretsFileName());
    overrides.secrets = [secretsPath] { return std::make_unique<FileSecretStore>(secretsPath); };
    AppContainer container({dataDir, resolveApiBaseUrl(arguments)}, overrides);
    const int status = replay(container, count);
    const qint64 last = status == 0 ? lastEdit(container.ledger().state(), container.pos().state()) : 0;
    runToCompletion(container.shutDown());
    if (status == 0)
        say("DONE", last);
    return status;
}

} // namespace ReplayEdits
