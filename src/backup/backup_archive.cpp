#include "backup_archive.h"

#include "app_database.h"
#include "auth_controller.h"
#include "business_profile.h"
#include "json.h"
#include "karobar_registry_controller.h"
#include "ledger_codec.h"
#include "ledger_controller.h"
#include "pos_codec.h"
#include "pos_controller.h"
#include "pos_receipt_store.h"
#include "receipts_document.h"
#include "sqlite_preference_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Backup {

namespace {

constexpr qsizetype kMagicSize = 8;
constexpr qsizetype kHeaderSize = kMagicSize + 4;
constexpr quint32 kMaxManifestBytes = 1 << 20;
constexpr qint64 kChunk = 1 << 20;
const QString kCompleteMark = QStringLiteral("complete");
const QString kCarriedMark = QStringLiteral("carried");
// The parts as read from the file, inside the stage; only the fresh files made from them are restored.
const QString kReceivedDir = QStringLiteral("from-file");

QString prefsName()
{
    return SqlitePreferenceStore::defaultFileName();
}

// A connection of its own on the calling thread, closed and removed when it goes. A file that came from
// outside (`untrusted`) runs nothing of its schema: no functions in views, triggers or defaults.
class Connection {
public:
    explicit Connection(const QString &path, bool untrusted = false)
        : m_name(QStringLiteral("backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            throw Error((QStringLiteral("cannot open ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                         db.lastError().text())
                            .toStdString());
        if (untrusted) {
            run(QStringLiteral("PRAGMA trusted_schema=OFF"));
            run(QStringLiteral("PRAGMA cell_size_check=ON"));
        }
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs a statement; a failure throws Error with `what` and the driver's message.
    QSqlQuery run(const QString &sql, const QVariantList &binds = {}, const char *what = "a statement failed") const
    {
        QSqlQuery query(db());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw Error(std::string(what) + ": " + query.lastError().text().toStdString());
        for (const QVariant &v : binds)
            query.addBindValue(v);
        if (!query.exec())
            throw Error(std::string(what) + ": " + query.lastError().text().toStdString());
        return query;
    }

private:
    QString m_name;
};

void syncPath(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

void writeFileSynced(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error((QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    syncPath(path);
    syncPath(QFileInfo(path).absolutePath());
}

void removeFile(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error((QStringLiteral("cannot remove ") + QFileInfo(path).fileName()).toStdString());
}

void removeDatabaseFile(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        removeFile(path + QLatin1String(suffix));
}

void renameOver(const QString &from, const QString &to)
{
    removeFile(to);
    if (!QFile::rename(from, to))
        throw Error((QStringLiteral("cannot move ") + QFileInfo(from).fileName() + QStringLiteral(" into place"))
                        .toStdString());
}

qint64 checkedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

// Keys that belong to this computer, not to the books: its identity on the server, and the session with
// any tokens (the older layout kept them in the document). A restore never takes them from a file.
bool belongsToComputer(const QString &key)
{
    return key == AuthController::hardwareUuidKey || key == AuthController::sessionKey ||
           key.startsWith(AuthController::sessionKey + QLatin1Char('_')) || key == AuthController::tokensSecretKey;
}

bool knownKind(const QByteArray &kind)
{
    return kind.size() == 1 && (kind.at(0) == SqlitePreferenceStore::kStringKind ||
                                kind.at(0) == SqlitePreferenceStore::kCompressedStringKind ||
                                kind.at(0) == SqlitePreferenceStore::kBoolKind);
}

// What a key of the preference store holds, for decoding.
enum class DocKind { Other, Ledger, Pos, Receipts, Profile };

struct KeyInfo {
    DocKind kind = DocKind::Other;
    bool backupCopy = false;
    QString tenant;
    QString pairId; // the same for a document and its backup copy
};

KeyInfo classify(const QString &key)
{
    KeyInfo info;
    if (key.contains(QLatin1String("_unreadable_")))
        return info; // kept aside because it could not be read; never decoded
    struct Base {
        QString base;
        DocKind kind;
    };
    // Longest first, so that the POS receipts are not taken for the POS document.
    const Base bases[] = {{PosReceiptStore::kStorageKey, DocKind::Receipts},
                          {QStringLiteral("rukkabooks_business_profile_v1"), DocKind::Profile},
                          {LedgerController::storageBaseKey(), DocKind::Ledger},
                          {PosController::kStorageKey, DocKind::Pos}};
    for (const Base &b : bases) {
        const QString backupPrefix = b.base + QStringLiteral("_backup_");
        const QString prefix = b.base + QLatin1Char('_');
        if (key.startsWith(backupPrefix)) {
            info.kind = b.kind;
            info.backupCopy = true;
            info.tenant = key.mid(backupPrefix.size());
        } else if (key.startsWith(prefix)) {
            info.kind = b.kind;
            info.tenant = key.mid(prefix.size());
        } else {
            continue;
        }
        info.pairId = b.base + QLatin1Char('|') + info.tenant;
        return info;
    }
    return info;
}

struct Counts {
    QStringList users;
    QStringList businesses;
    qint64 parties = 0;
    qint64 entries = 0;
    qint64 cashEntries = 0;
    qint64 items = 0;
    qint64 receipts = 0;
};

// Reads every document of a preference-store file with the real codecs. `strict`: a document that does
// not decode refuses the file, unless the other of its primary/backup pair decodes (the app reads that
// one). Otherwise only the primaries are read, to count. Either way every compressed row's stated size
// is checked, alone and summed, before anything is decompressed.
Counts inspectPreferences(const QString &path, bool strict)
{
    Counts counts;
    const Connection conn(path, strict);
    QSqlQuery rows = conn.run(QStringLiteral("SELECT key, kind, value FROM preferences ORDER BY key"), {},
                              "the preference store cannot be read");
    QHash<QString, bool> pairDecoded;
    QStringList failed;
    qint64 statedTotal = 0;
    while (rows.next()) {
        const QString key = rows.value(0).toString();
        const QByteArray kindText = rows.value(1).toString().toLatin1();
        if (!knownKind(kindText))
            throw Error(
                (QStringLiteral("a stored value has an unknown kind (") + key + QStringLiteral(")")).toStdString());
        const char kind = kindText.at(0);
        if (key.startsWith(KarobarRegistryController::registryKeyPrefix) &&
            !key.contains(QLatin1String("_unreadable_"))) {
            const QString user = key.mid(KarobarRegistryController::registryKeyPrefix.size());
            if (!user.isEmpty() && !counts.users.contains(user))
                counts.users.append(user);
        }
        if (kind == SqlitePreferenceStore::kBoolKind)
            continue;
        const QByteArray stored = rows.value(2).toByteArray();
        if (kind == SqlitePreferenceStore::kCompressedStringKind) {
            const std::optional<qint64> stated = SqlitePreferenceStore::statedSize(stored);
            if (!stated || *stated > SqlitePreferenceStore::kMaxTextBytes)
                throw Error(
                    (QStringLiteral("a stored text in it states an impossible size (") + key + QStringLiteral(")"))
                        .toStdString());
            statedTotal = checkedSum(statedTotal, *stated);
            if (statedTotal > kMaxBooksBytes)
                throw Error("its stored texts would come to more than " + std::to_string(kMaxBooksBytes >> 30) + " GB");
        }
        const KeyInfo info = classify(key);
        if (info.kind == DocKind::Other || (!strict && info.backupCopy))
            continue;
        bool ok = false;
        try {
            const QByteArray text = kind == SqlitePreferenceStore::kCompressedStringKind
                                        ? SqlitePreferenceStore::decompress(stored, key)
                                        : stored;
            if (info.kind == DocKind::Receipts) {
                const std::optional<ReceiptsDocument> doc = ReceiptsDocument::read(text);
                ok = doc.has_value();
                if (ok && !info.backupCopy)
                    counts.receipts += doc->size();
            } else {
                const std::optional<json::value> value = Json::parse(Json::view(text));
                if (value && value->is_object()) {
                    const json::object &o = value->get_object();
                    if (info.kind == DocKind::Ledger) {
                        const LedgerState state = LedgerCodec::stateFromJson(o);
                        if (!info.backupCopy) {
                            counts.businesses.append(info.tenant);
                            counts.parties += state.parties.size();
                            counts.entries += state.entries.size();
                            counts.cashEntries += state.cash.size();
                        }
                    } else if (info.kind == DocKind::Pos) {
                        const PosState state = PosCodec::stateFromJson(o);
                        if (!info.backupCopy)
                            counts.items += state.items.size();
                    } else {
                        (void)BusinessProfile::fromJson(o);
                    }
                    ok = true;
                }
            }
        } catch (const std::exception &) {
            ok = false;
        }
        if (ok)
            pairDecoded[info.pairId] = true;
        else
            failed.append(key);
    }
    if (strict) {
        for (const QString &key : std::as_const(failed)) {
            if (!pairDecoded.value(classify(key).pairId))
                throw Error(
                    (QStringLiteral("a document in it cannot be read (") + key + QStringLiteral(")")).toStdString());
        }
    }
    counts.businesses.removeDuplicates();
    return counts;
}

void checkDatabaseFile(const QString &path, const QString &name)
{
    const Connection conn(path, true);
    QSqlQuery check = conn.run(QStringLiteral("PRAGMA integrity_check"), {}, "its integrity check failed");
    if (!check.next() || check.value(0).toString() != QLatin1String("ok"))
        throw Error((QStringLiteral("the ") + name + QStringLiteral(" in it is damaged")).toStdString());
    check.finish();
    // Only these are read from it; whatever else it holds is left behind.
    const QStringList tables = conn.db().tables();
    const QString needed = name == prefsName() ? QStringLiteral("preferences") : QStringLiteral("sync_outbox");
    if (!tables.contains(needed))
        throw Error((QStringLiteral("the ") + name + QStringLiteral(" in it lacks the table ") + needed).toStdString());
}

qint64 countQueued(const QString &path)
{
    const Connection conn(path);
    QSqlQuery q = conn.run(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"), {}, "the outbox cannot be read");
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Copies the queued changes of `from` after those of `to`, oldest first, column by column; a change that
// `to` holds already (by its idempotency key) is left as it is there.
void copyOutbox(const Connection &from, const Connection &to)
{
    QSqlQuery rows = from.run(QStringLiteral("SELECT idempotency_key, entity_type, operation, payload_json, "
                                             "retry_count, last_error, created_at FROM sync_outbox ORDER BY id"),
                              {}, "the queued changes cannot be read");
    QSqlQuery insert(to.db());
    if (!insert.prepare(QStringLiteral("INSERT INTO sync_outbox (idempotency_key, entity_type, operation, "
                                       "payload_json, retry_count, last_error, created_at) VALUES (?, ?, ?, ?, ?, "
                                       "?, ?) ON CONFLICT (idempotency_key) DO NOTHING")))
        throw Error("the queued changes cannot be copied: " + insert.lastError().text().toStdString());
    while (rows.next()) {
        const QString key = rows.value(0).toString();
        if (key.isEmpty())
            throw Error("a queued change has no key");
        // Texts bind as text, as the app writes them.
        insert.bindValue(0, key);
        insert.bindValue(1, rows.value(1).toString());
        insert.bindValue(2, rows.value(2).toString());
        insert.bindValue(3, rows.value(3).toString());
        insert.bindValue(4, rows.value(4).toLongLong());
        insert.bindValue(5,
                         rows.value(5).isNull() ? QVariant(QMetaType::fromType<QString>()) : rows.value(5).toString());
        insert.bindValue(6, rows.value(6).toLongLong());
        if (!insert.exec())
            throw Error("the queued changes cannot be copied: " + insert.lastError().text().toStdString());
    }
}

// A new sync database at `to` made as the app makes its own, holding the queued changes of `from` (none
// when empty) and nothing else: no pull cursor, so the restored folder pulls every business from the start.
void freshDatabase(const QString &from, const QString &to)
{
    removeDatabaseFile(to);
    const Connection out(to);
    out.run(QStringLiteral("PRAGMA journal_mode=WAL"));
    out.run(QStringLiteral("PRAGMA synchronous=FULL"));
    out.run(QStringLiteral("BEGIN"));
    for (const QString &statement : AppDatabase::schemaStatements())
        out.run(statement, {}, "cannot make a sync database");
    out.run(QStringLiteral("PRAGMA user_version = %1").arg(AppDatabase::schemaVersion));
    if (!from.isEmpty()) {
        const Connection in(from, true);
        copyOutbox(in, out);
    }
    out.run(QStringLiteral("COMMIT"));
}

// A new preference file at `to` made as the store makes its own, holding the rows of `from` with known
// kinds, less those that belong to the computer.
void freshPreferences(const QString &from, const QString &to)
{
    removeDatabaseFile(to);
    const Connection out(to);
    try {
        QSqlDatabase db = out.db();
        SqlitePreferenceStore::prepareFile(db, SqlitePreferenceStore::Options{});
    } catch (const std::exception &e) {
        throw Error(std::string("cannot make a preference file: ") + e.what());
    }
    const Connection in(from, true);
    QSqlQuery rows =
        in.run(QStringLiteral("SELECT key, kind, value FROM preferences"), {}, "the preference store cannot be read");
    out.run(QStringLiteral("BEGIN"));
    QSqlQuery insert(out.db());
    if (!insert.prepare(QStringLiteral("INSERT INTO preferences (key, kind, value) VALUES (?, ?, ?)")))
        throw Error("the preferences cannot be copied: " + insert.lastError().text().toStdString());
    while (rows.next()) {
        const QString key = rows.value(0).toString();
        const QByteArray kind = rows.value(1).toString().toLatin1();
        if (key.isEmpty() || !knownKind(kind))
            throw Error(
                (QStringLiteral("a stored value cannot be copied (") + key + QStringLiteral(")")).toStdString());
        if (belongsToComputer(key))
            continue;
        const QByteArray value = rows.value(2).toByteArray();
        insert.bindValue(0, key);
        insert.bindValue(1, QString::fromLatin1(kind));
        insert.bindValue(2, value.isNull() ? QByteArray("", 0) : value);
        if (!insert.exec())
            throw Error((QStringLiteral("a stored value cannot be copied (") + key + QStringLiteral("): ") +
                         insert.lastError().text())
                            .toStdString());
    }
    out.run(QStringLiteral("COMMIT"));
}

// Adds the queued changes of each existing file of `sources`, in turn, to the sync database `to`.
void mergeQueued(const QStringList &sources, const QString &to)
{
    for (const QString &source : sources) {
        if (!QFileInfo::exists(source))
            continue;
        const Connection from(source);
        const Connection into(to);
        into.run(QStringLiteral("BEGIN"));
        copyOutbox(from, into);
        into.run(QStringLiteral("COMMIT"));
    }
}

// Into the staged files: this computer's identity and session, and the changes it has not sent yet
// (replayed over the restored books at load and pushed, so none is lost).
void carryCurrent(const QString &dataDir, const QString &staging)
{
    const QDir data(dataDir);
    const QString stagedDb = QDir(staging).filePath(AppDatabase::fileName());
    if (!QFileInfo::exists(stagedDb))
        freshDatabase(QString(), stagedDb);
    {
        const Connection to(QDir(staging).filePath(prefsName()));
        const QVariantList own{AuthController::hardwareUuidKey, AuthController::sessionKey};
        to.run(QStringLiteral("DELETE FROM preferences WHERE key IN (?, ?)"), own, "cannot carry the session");
        if (QFileInfo::exists(data.filePath(prefsName()))) {
            const Connection from(data.filePath(prefsName()));
            QSqlQuery rows = from.run(QStringLiteral("SELECT key, kind, value FROM preferences WHERE key IN (?, ?)"),
                                      own, "the current preferences cannot be read");
            while (rows.next())
                to.run(QStringLiteral("INSERT INTO preferences (key, kind, value) VALUES (?, ?, ?)"),
                       {rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toByteArray()},
                       "cannot carry the session");
        }
    }
    mergeQueued({data.filePath(AppDatabase::fileName())}, stagedDb);
    // Closed above: each staged file is whole without a write-ahead log beside it.
    for (const QString &name : partNames()) {
        const QString wal = QDir(staging).filePath(name + QStringLiteral("-wal"));
        if (QFileInfo::exists(wal) && QFileInfo(wal).size() > 0)
            throw Error("a staged file was not closed cleanly");
        syncPath(QDir(staging).filePath(name));
    }
}

QByteArray sha256Of(const QString &path, const std::function<void(qint64)> &advanced)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error((QStringLiteral("cannot read ") + path).toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0)
            throw Error((QStringLiteral("cannot read ") + path).toStdString());
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        advanced(n);
    }
    return hash.result().toHex();
}

json::object manifestJson(const Manifest &m)
{
    json::object o;
    o["format"] = kFormatVersion;
    o["app"] = "rukkabooks";
    o["version"] = Json::fromQString(m.appVersion);
    o["createdAt"] = Json::fromQString(m.createdAt.toUTC().toString(Qt::ISODateWithMs));
    if (m.owner) {
        json::object owner;
        owner["userId"] = Json::fromQString(m.owner->userId);
        owner["phone"] = Json::fromQString(m.owner->phone);
        o["owner"] = std::move(owner);
    }
    json::array users;
    for (const QString &u : m.users)
        users.push_back(Json::fromQString(u));
    o["users"] = std::move(users);
    json::array businesses;
    for (const QString &b : m.businesses)
        businesses.push_back(Json::fromQString(b));
    o["businesses"] = std::move(businesses);
    json::object counts;
    counts["parties"] = m.parties;
    counts["entries"] = m.entries;
    counts["cashEntries"] = m.cashEntries;
    counts["items"] = m.items;
    counts["receipts"] = m.receipts;
    counts["queuedChanges"] = m.queuedChanges;
    o["counts"] = std::move(counts);
    json::array parts;
    for (const Part &p : m.parts) {
        json::object po;
        po["name"] = Json::fromQString(p.name);
        po["bytes"] = p.bytes;
        po["sha256"] = std::string_view(p.sha256Hex.constData(), size_t(p.sha256Hex.size()));
        parts.push_back(std::move(po));
    }
    o["parts"] = std::move(parts);
    return o;
}

[[noreturn]] void damaged(const std::string &why)
{
    throw Error("The backup file is damaged: " + why + ". Nothing was changed.");
}

QString textOf(const json::object &o, std::string_view key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_string() ? Json::toQString(v->get_string()) : QString();
}

Manifest readManifest(const json::object &o)
{
    const auto integer = [](const json::object &obj, std::string_view key) -> std::optional<qint64> {
        const json::value *v = obj.if_contains(key);
        if (v && v->is_int64())
            return v->get_int64();
        if (v && v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(v->get_uint64());
        return std::nullopt;
    };
    if (textOf(o, "app") != QLatin1String("rukkabooks"))
        throw Error("This file is not a Rukka Books backup. Nothing was changed.");
    const std::optional<qint64> format = integer(o, "format");
    if (!format)
        damaged("its description is incomplete");
    if (*format > kFormatVersion)
        throw Error("This backup was made by a newer version of Rukka Books. Update the app to restore it.");
    Manifest m;
    m.appVersion = textOf(o, "version");
    m.createdAt = QDateTime::fromString(textOf(o, "createdAt"), Qt::ISODateWithMs);
    if (const json::value *owner = o.if_contains("owner"); owner && owner->is_object()) {
        const Owner read{textOf(owner->get_object(), "userId"), textOf(owner->get_object(), "phone")};
        if (!read.userId.isEmpty())
            m.owner = read;
    }
    if (const json::value *users = o.if_contains("users"); users && users->is_array()) {
        for (const json::value &v : users->get_array()) {
            if (v.is_string() && !v.get_string().empty())
                m.users.append(Json::toQString(v.get_string()));
        }
    }
    if (m.owner && !m.users.contains(m.owner->userId))
        m.users.prepend(m.owner->userId);
    if (const json::value *b = o.if_contains("businesses"); b && b->is_array()) {
        for (const json::value &v : b->get_array()) {
            if (v.is_string())
                m.businesses.append(Json::toQString(v.get_string()));
        }
    }
    if (const json::value *c = o.if_contains("counts"); c && c->is_object()) {
        const json::object &co = c->get_object();
        m.parties = integer(co, "parties").value_or(0);
        m.entries = integer(co, "entries").value_or(0);
        m.cashEntries = integer(co, "cashEntries").value_or(0);
        m.items = integer(co, "items").value_or(0);
        m.receipts = integer(co, "receipts").value_or(0);
        m.queuedChanges = integer(co, "queuedChanges").value_or(0);
    }
    const json::value *parts = o.if_contains("parts");
    if (!parts || !parts->is_array())
        damaged("its description lists no parts");
    const QStringList known = partNames();
    for (const json::value &v : parts->get_array()) {
        if (!v.is_object())
            damaged("its description is unreadable");
        const json::object &po = v.get_object();
        Part p;
        const json::value *name = po.if_contains("name");
        const json::value *sha = po.if_contains("sha256");
        const std::optional<qint64> bytes = integer(po, "bytes");
        if (!name || !name->is_string() || !sha || !sha->is_string() || !bytes || *bytes < 0)
            damaged("its description is unreadable");
        p.name = Json::toQString(name->get_string());
        p.bytes = *bytes;
        p.sha256Hex = QByteArray(sha->get_string().data(), qsizetype(sha->get_string().size()));
        const bool duplicate =
            std::any_of(m.parts.cbegin(), m.parts.cend(), [&p](const Part &other) { return other.name == p.name; });
        if (!known.contains(p.name) || duplicate || p.sha256Hex.size() != 64)
            damaged("its description names an unknown part");
        m.parts.append(p);
    }
    const bool hasPrefs =
        std::any_of(m.parts.cbegin(), m.parts.cend(), [](const Part &p) { return p.name == prefsName(); });
    if (!hasPrefs)
        damaged("it holds no books");
    return m;
}

// The header and manifest of an open file; none when they cannot be read.
std::optional<json::object> manifestOf(QFile &in, quint32 *size = nullptr)
{
    const QByteArray header = in.read(kHeaderSize);
    if (header.size() < kHeaderSize || header.left(kMagicSize) != QByteArray(kMagic, kMagicSize))
        return std::nullopt;
    const quint32 manifestSize = qFromBigEndian<quint32>(header.constData() + kMagicSize);
    if (manifestSize == 0 || manifestSize > kMaxManifestBytes || qint64(manifestSize) > in.size() - kHeaderSize)
        return std::nullopt;
    const QByteArray manifestText = in.read(manifestSize);
    std::optional<json::value> parsed = Json::parse(Json::view(manifestText));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    if (size)
        *size = manifestSize;
    return std::move(parsed->get_object());
}

// Room a backup of the folder takes while it is made: the copies of the files, then the file itself.
qint64 spaceNeeded(const QString &dataDir)
{
    qint64 total = 1 << 20;
    for (const QString &name : partNames()) {
        for (const char *suffix : {"", "-wal"}) {
            const QFileInfo info(QDir(dataDir).filePath(name + QLatin1String(suffix)));
            if (info.exists())
                total = checkedSum(total, checkedSum(info.size(), info.size()));
        }
    }
    return total;
}

QString megabytes(qint64 bytes)
{
    return QString::number((std::max<qint64>(bytes, 0) + (1 << 20) - 1) >> 20);
}

QString previousDir(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("restore-previous"));
}

} // namespace

QStringList partNames()
{
    return {prefsName(), AppDatabase::fileName()};
}

Manifest write(const QString &dataDir, const QString &outFile, const WriteOptions &options, const Progress &progress)
{
    const auto report = [&progress](double p) {
        if (progress)
            progress(std::clamp(p, 0.0, 1.0));
    };
    report(0);
    const QString outDir = QFileInfo(outFile).absolutePath();
    if (!QDir().mkpath(outDir))
        throw Error((QStringLiteral("cannot create the folder ") + outDir).toStdString());
    const qint64 needed = spaceNeeded(dataDir);
    const qint64 available = options.freeBytes ? options.freeBytes(outDir) : QStorageInfo(outDir).bytesAvailable();
    // A disk that does not say how much is free is tried.
    if (available >= 0 && available < needed)
        throw Error(QStringLiteral("there is not enough free space on the disk (%1 MB free, about %2 MB needed). "
                                   "Free some space, then try again")
                        .arg(megabytes(available), megabytes(needed))
                        .toStdString());
    QTemporaryDir temp(outDir + QStringLiteral("/.backup-parts-XXXXXX"));
    if (!temp.isValid())
        throw Error((QStringLiteral("cannot write in ") + outDir).toStdString());

    Manifest m;
    m.appVersion = options.appVersion;
    m.createdAt = options.createdAt.isValid() ? options.createdAt.toUTC() : QDateTime::currentDateTimeUtc();
    m.owner = options.owner;
    // A consistent copy of each file, taken by SQLite while the app may go on writing.
    const QStringList names = partNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString source = QDir(dataDir).filePath(names[i]);
        if (!QFileInfo::exists(source)) {
            if (names[i] == prefsName())
                throw Error("there are no books in this data folder yet");
            continue;
        }
        const QString copy = temp.filePath(names[i]);
        {
            const Connection conn(source);
            conn.run(QStringLiteral("VACUUM INTO ?"), {copy}, "cannot copy the data");
        }
        Part p;
        p.name = names[i];
        p.bytes = QFileInfo(copy).size();
        m.parts.append(p);
        report(0.4 * (i + 1) / names.size());
    }

    const Counts counts = inspectPreferences(temp.filePath(prefsName()), false);
    m.users = counts.users;
    if (m.owner && !m.users.contains(m.owner->userId))
        m.users.prepend(m.owner->userId);
    m.businesses = counts.businesses;
    m.parties = counts.parties;
    m.entries = counts.entries;
    m.cashEntries = counts.cashEntries;
    m.items = counts.items;
    m.receipts = counts.receipts;
    if (QFileInfo::exists(temp.filePath(AppDatabase::fileName())))
        m.queuedChanges = countQueued(temp.filePath(AppDatabase::fileName()));
    report(0.5);

    qint64 total = 0;
    for (const Part &p : std::as_const(m.parts))
        total = checkedSum(total, p.bytes);
    qint64 done = 0;
    const auto advanced = [&](qint64 n) {
        done += n;
        report(0.5 + 0.2 * double(done) / double(std::max<qint64>(total, 1)));
    };
    for (Part &p : m.parts)
        p.sha256Hex = sha256Of(temp.filePath(p.name), advanced);

    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(
            (QStringLiteral("cannot write ") + outFile + QStringLiteral(": ") + out.errorString()).toStdString());
    const std::string manifest = Json::write(manifestJson(m));
    QByteArray header(kMagic, kMagicSize);
    char length[4];
    qToBigEndian(quint32(manifest.size()), length);
    header.append(length, 4);
    header.append(manifest.data(), qsizetype(manifest.size()));
    bool ok = out.write(header) == header.size();
    done = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const Part &p : std::as_const(m.parts)) {
        QFile in(temp.filePath(p.name));
        ok = ok && in.open(QIODevice::ReadOnly);
        qint64 left = p.bytes;
        while (ok && left > 0) {
            const qint64 n = in.read(buffer.data(), std::min(left, kChunk));
            ok = n > 0 && out.write(buffer.constData(), n) == n;
            left -= n;
            done += n;
            report(0.7 + 0.3 * double(done) / double(std::max<qint64>(total, 1)));
        }
    }
    if (!ok || !out.commit())
        throw Error(
            (QStringLiteral("cannot write ") + outFile + QStringLiteral(": ") + out.errorString()).toStdString());
    syncPath(outFile);
    syncPath(outDir);
    report(1);
    return m;
}

Manifest verify(const QString &file, const QString &staging, const Progress &progress)
{
    const auto report = [&progress](double p) {
        if (progress)
            progress(std::clamp(p, 0.0, 1.0));
    };
    report(0);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Error((QStringLiteral("The backup file cannot be read: ") + in.errorString() +
                     QStringLiteral(". Nothing was changed."))
                        .toStdString());
    const QByteArray header = in.read(kHeaderSize);
    if (header.size() < kMagicSize || header.left(kMagicSize) != QByteArray(kMagic, kMagicSize))
        throw Error("This file is not a Rukka Books backup. Nothing was changed.");
    if (header.size() < kHeaderSize)
        damaged("it is cut short");
    const quint32 manifestSize = qFromBigEndian<quint32>(header.constData() + kMagicSize);
    if (manifestSize == 0 || manifestSize > kMaxManifestBytes || qint64(manifestSize) > in.size() - kHeaderSize)
        damaged("its description is cut short");
    const QByteArray manifestText = in.read(manifestSize);
    const std::optional<json::value> parsed = Json::parse(Json::view(manifestText));
    if (!parsed || !parsed->is_object())
        damaged("its description is unreadable");
    Manifest m = readManifest(parsed->get_object());
    // Sizes come from the file: summed without overflow, and never more than the bytes that follow.
    const qint64 room = in.size() - kHeaderSize - qint64(manifestSize);
    qint64 total = 0;
    for (const Part &p : std::as_const(m.parts)) {
        if (__builtin_add_overflow(total, p.bytes, &total) || total > room)
            damaged("it is cut short (its parts need more than its " + std::to_string(room) + " bytes)");
    }
    if (total < room)
        damaged("it has bytes beyond its parts");

    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        throw Error((QStringLiteral("cannot create the folder ") + staging).toStdString());
    qint64 done = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const Part &p : std::as_const(m.parts)) {
        QFile part(QDir(staging).filePath(p.name));
        if (!part.open(QIODevice::WriteOnly))
            throw Error((QStringLiteral("cannot write in ") + staging + QStringLiteral(": ") + part.errorString())
                            .toStdString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 left = p.bytes;
        while (left > 0) {
            const qint64 n = in.read(buffer.data(), std::min(left, kChunk));
            if (n <= 0)
                throw Error((QStringLiteral("The backup file cannot be read: ") + in.errorString() +
                             QStringLiteral(". Nothing was changed."))
                                .toStdString());
            hash.addData(QByteArrayView(buffer.constData(), n));
            if (part.write(buffer.constData(), n) != n)
                throw Error((QStringLiteral("cannot write in ") + staging + QStringLiteral(": ") + part.errorString())
                                .toStdString());
            left -= n;
            done += n;
            report(0.5 * double(done) / double(std::max<qint64>(total, 1)));
        }
        if (!part.flush())
            throw Error((QStringLiteral("cannot write in ") + staging + QStringLiteral(": ") + part.errorString())
                            .toStdString());
        part.close();
        if (hash.result().toHex() != p.sha256Hex)
            damaged("its " + p.name.toStdString() + " does not match its checksum");
    }
    try {
        for (const Part &p : std::as_const(m.parts))
            checkDatabaseFile(QDir(staging).filePath(p.name), p.name);
        report(0.6);
        (void)inspectPreferences(QDir(staging).filePath(prefsName()), true);
    } catch (const Error &e) {
        damaged(e.what());
    }
    report(1);
    return m;
}

QString stagingDir(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("restore-staging"));
}

Manifest stageRestore(const QString &file, const QString &dataDir, const Progress &progress, const Steps &steps)
{
    const QString staging = stagingDir(dataDir);
    const QString received = QDir(staging).filePath(kReceivedDir);
    QDir(staging).removeRecursively();
    const Progress checking = [&progress](double p) {
        if (progress)
            progress(0.8 * p);
    };
    const Manifest m = verify(file, received, checking);
    // Nothing of the file's own schema (triggers, views, indexes) reaches the data folder: only the rows
    // of the known tables are copied into files made here.
    try {
        freshPreferences(QDir(received).filePath(prefsName()), QDir(staging).filePath(prefsName()));
        const QString db = QDir(received).filePath(AppDatabase::fileName());
        freshDatabase(QFileInfo::exists(db) ? db : QString(), QDir(staging).filePath(AppDatabase::fileName()));
    } catch (const Error &e) {
        damaged(e.what());
    }
    QDir(received).removeRecursively();
    for (const QString &name : partNames())
        syncPath(QDir(staging).filePath(name));
    syncPath(staging);
    if (progress)
        progress(1);
    if (steps)
        steps("staged");
    return m;
}

void markStaged(const QString &dataDir, const Steps &steps)
{
    const QString staging = stagingDir(dataDir);
    for (const QString &name : partNames()) {
        if (!QFileInfo::exists(QDir(staging).filePath(name)))
            throw Error("no restore is staged");
    }
    // From here on a start after a crash finishes the restore instead of dropping it.
    writeFileSynced(QDir(staging).filePath(kCompleteMark), partNames().join(QLatin1Char('\n')).toUtf8());
    if (steps)
        steps("complete");
}

void commitStaged(const QString &dataDir, const Steps &steps)
{
    const QString staging = stagingDir(dataDir);
    if (!QFileInfo::exists(QDir(staging).filePath(kCompleteMark)))
        throw Error("no restore is waiting");
    // Before anything moves, so that it reads the current files as they are.
    const QString previous = previousDir(dataDir);
    if (!QFileInfo::exists(QDir(staging).filePath(kCarriedMark))) {
        carryCurrent(dataDir, staging);
        writeFileSynced(QDir(staging).filePath(kCarriedMark), QByteArray());
        if (steps)
            steps("carried");
    } else if (const QString stagedDb = QDir(staging).filePath(AppDatabase::fileName()); QFileInfo::exists(stagedDb)) {
        // Finishing a swap cut short: changes queued since the carry (an app that ran on meanwhile) are
        // merged too, from wherever the sync database it wrote to now is.
        mergeQueued({QDir(previous).filePath(AppDatabase::fileName()), QDir(dataDir).filePath(AppDatabase::fileName())},
                    stagedDb);
        syncPath(stagedDb);
    }
    if (!QDir().mkpath(previous))
        throw Error((QStringLiteral("cannot create the folder ") + previous).toStdString());
    const QDir data(dataDir);
    const QStringList names = partNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QString staged = QDir(staging).filePath(name);
        // Already in place when the staged file is gone.
        if (!QFileInfo::exists(staged))
            continue;
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const QString current = data.filePath(name + QLatin1String(suffix));
            if (QFileInfo::exists(current))
                renameOver(current, QDir(previous).filePath(name + QLatin1String(suffix)));
        }
        syncPath(dataDir);
        if (steps)
            steps(i == 0 ? "books aside" : "sync database aside");
        renameOver(staged, data.filePath(name));
        syncPath(dataDir);
        if (steps)
            steps(i == 0 ? "books in place" : "sync database in place");
    }
    QFile::remove(QDir(staging).filePath(kCompleteMark));
    syncPath(staging);
    if (steps)
        steps("finished");
    QDir(staging).removeRecursively();
    QDir(previous).removeRecursively();
}

bool swapBegun(const QString &dataDir)
{
    return QFileInfo::exists(previousDir(dataDir));
}

bool recoverInterrupted(const QString &dataDir)
{
    const QString staging = stagingDir(dataDir);
    if (QFileInfo::exists(QDir(staging).filePath(kCompleteMark))) {
        commitStaged(dataDir);
        return true;
    }
    // A stage that was never marked changed nothing in the folder; files left aside by a finished swap are
    // in the copy made before it.
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (QFileInfo::exists(previousDir(dataDir)))
        QDir(previousDir(dataDir)).removeRecursively();
    return false;
}

QString backupsDir(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("backups"));
}

QString automaticPrefix()
{
    return QStringLiteral("auto-");
}

QString beforeRestorePrefix()
{
    return QStringLiteral("before-restore-");
}

QString fileNameIn(const QString &prefix, const QDateTime &localNow)
{
    return prefix + localNow.toString(QStringLiteral("yyyyMMdd-HHmmss")) + fileSuffix();
}

std::optional<QDateTime> createdAtOf(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<json::object> manifest = manifestOf(in);
    if (!manifest || textOf(*manifest, "app") != QLatin1String("rukkabooks"))
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(textOf(*manifest, "createdAt"), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toUTC();
}

namespace {

struct Dated {
    QString name;
    QDateTime createdAt;
};

// The files of a group whose time can be read.
QList<Dated> datedFiles(const QString &dataDir, const QString &prefix)
{
    QList<Dated> out;
    const QDir dir(backupsDir(dataDir));
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*') + fileSuffix()}, QDir::Files)) {
        if (const std::optional<QDateTime> at = createdAtOf(dir.filePath(name)))
            out.append({name, *at});
    }
    return out;
}

} // namespace

bool automaticDoneOn(const QString &dataDir, const QDateTime &nowUtc, int utcOffsetSeconds)
{
    const QDate today = nowUtc.toUTC().addSecs(utcOffsetSeconds).date();
    const QList<Dated> files = datedFiles(dataDir, automaticPrefix());
    return std::any_of(files.cbegin(), files.cend(), [&](const Dated &f) {
        return f.createdAt <= nowUtc && f.createdAt.addSecs(utcOffsetSeconds).date() == today;
    });
}

QStringList prune(const QString &dataDir, const QString &prefix, int keep, const QDateTime &nowUtc,
                  const QString &madeNow)
{
    QList<Dated> files = datedFiles(dataDir, prefix);
    const bool kept = std::any_of(files.cbegin(), files.cend(), [&](const Dated &f) { return f.name == madeNow; });
    files.removeIf([&](const Dated &f) { return f.name == madeNow; });
    // Oldest first; a time later than now came from a clock since set back, and is taken for the oldest.
    std::sort(files.begin(), files.end(), [&nowUtc](const Dated &a, const Dated &b) {
        const bool aLater = a.createdAt > nowUtc;
        const bool bLater = b.createdAt > nowUtc;
        if (aLater != bLater)
            return aLater;
        return a.createdAt < b.createdAt;
    });
    QStringList removed;
    qsizetype count = files.size() + (kept ? 1 : 0);
    const QDir dir(backupsDir(dataDir));
    for (const Dated &f : std::as_const(files)) {
        if (count <= std::max(keep, 1))
            break;
        if (QFile::remove(dir.filePath(f.name)))
            removed.append(f.name);
        --count;
    }
    return removed;
}

} // namespace Backup
