/*
 * Packs the data folder's SQLite files into one backup file and brings such a file back. write()
 * snapshots the files, counts and hashes the copies, then writes a description (the manifest)
 * followed by their bytes. A restore has two halves: stageRestore() unpacks and checks everything
 * in a staging folder through verify() and leaves a mark there, and commitStaged() then swaps the
 * staged files in. The state between the halves lives on disk alone, so recoverInterrupted() can
 * finish or drop a restore after a crash. The last functions name, find and prune the automatic
 * backups.
 */
#include "backup_archive.h"

#include "app_database.h"
#include "business_profile.h"
#include "json.h"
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
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Backup {

namespace {

constexpr qsizetype kMagicSize = 8;
// The fixed start of a backup: 8 magic bytes, then the manifest's length as a 4-byte big-endian
// number, 12 bytes in all. The JSON manifest follows, then the raw parts in the order the manifest
// lists them, with nothing between or after them.
constexpr qsizetype kHeaderSize = kMagicSize + 4;
// Upper bound (1 MiB) on the manifest length verify() accepts, so that a wrong length field cannot
// make it read a huge block into memory.
constexpr quint32 kMaxManifestBytes = 1 << 20;
constexpr qint64 kChunk = 1 << 20;
// Name of the file in the staging folder whose presence says that the staged parts are complete
// and checked. It holds the names of those parts, one on each line.
const QString kCompleteMark = QStringLiteral("complete");

QString prefsName()
{
    return SqlitePreferenceStore::defaultFileName();
}

// A connection of its own on the calling thread, closed and removed when it goes.
class Connection {
public:
    explicit Connection(const QString &path)
        : m_name(QStringLiteral("backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // The random name keeps this connection apart from others in the process, including one
        // the app has open on the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Waits up to 10 seconds for a lock held by another connection before a statement fails as
        // busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            throw Error(("cannot open " + QFileInfo(path).fileName() + ": " + db.lastError().text()).toStdString());
    }
    ~Connection()
    {
        {
            // The inner scope ends the local handle before removeDatabase(), which needs every
            // handle and query of the connection to be gone. For the same reason a caller's
            // queries must be declared after its Connection, so that they are destroyed first.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Looks the handle up by name instead of keeping it as a member, since a stored copy would
    // still be alive when the destructor removes the connection. The `false` stops the lookup from
    // opening a closed database.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs a statement; a failure throws Error with `what` and the driver's message.
    QSqlQuery run(const QString &sql, const QVariantList &binds = {}, const char *what = "a statement failed") const
    {
        QSqlQuery query(db());
        // Must be set before exec(). The rows can then be walked once with next(), without the
        // whole result being cached, which matters for a store with large documents.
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

// Asks the system to put a file on disk. Given a folder it does the same for the folder's entries,
// which is what makes a rename or a new file survive a power cut. It is best effort: a path that
// cannot be opened is passed over silently, and outside Unix it does nothing.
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

// QSaveFile writes to a temporary file and renames it on commit(), so a reader finds the whole
// content or none of it. The file is synced before its folder. commitStaged() and
// recoverInterrupted() rely on this for the mark.
void writeFileSynced(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(("cannot write " + path + ": " + file.errorString()).toStdString());
    syncPath(path);
    syncPath(QFileInfo(path).absolutePath());
}

// A file that is already absent counts as removed.
void removeFile(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error(("cannot remove " + QFileInfo(path).fileName()).toStdString());
}

void renameOver(const QString &from, const QString &to)
{
    // QFile::rename() refuses to replace an existing file, so the target has to go first.
    removeFile(to);
    if (!QFile::rename(from, to))
        throw Error(("cannot move " + QFileInfo(from).fileName() + " into place").toStdString());
}

// What a key of the preference store holds, for decoding.
enum class DocKind { Other, Ledger, Pos, Receipts, Profile };

struct KeyInfo {
    DocKind kind = DocKind::Other;
    bool backupCopy = false;
    QString tenant;
    QString pairId; // the same for a document and its backup copy
};

// Splits a key into document kind, tenant and primary or backup copy. For example
// "rukkabooks_business_profile_v1_T1" and "rukkabooks_business_profile_v1_backup_T1" both give
// kind Profile, tenant "T1" and pairId "rukkabooks_business_profile_v1|T1"; the second also sets
// backupCopy. A key that matches no base, or is a bare base without "_" and a tenant, stays Other
// and is not decoded.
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
        // The backup prefix is tested first because such a key also starts with the plain prefix;
        // the other way round "T1" would come out as a primary of tenant "backup_T1".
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

// Totals for the manifest, taken from primary documents so that a backup copy is not counted
// twice. `businesses` holds the tenant part of the ledger keys, not display names.
struct Counts {
    QStringList businesses;
    qint64 parties = 0;
    qint64 entries = 0;
    qint64 cashEntries = 0;
    qint64 items = 0;
    qint64 receipts = 0;
};

// Reads every document of a preference-store file with the real codecs. `strict`: a document that does
// not decode refuses the file, unless the other of its primary/backup pair decodes (the app reads that
// one). Otherwise only the primaries are read, to count.
Counts inspectPreferences(const QString &path, bool strict)
{
    Counts counts;
    const Connection conn(path);
    QSqlQuery rows = conn.run(QStringLiteral("SELECT key, kind, value FROM preferences ORDER BY key"), {},
                              "the preference store cannot be read");
    QHash<QString, bool> pairDecoded;
    QStringList failed;
    while (rows.next()) {
        const QString key = rows.value(0).toString();
        const QByteArray kindText = rows.value(1).toString().toLatin1();
        // A kind that is not exactly one character becomes 0 and falls through to the unknown-kind
        // error below. That check comes before classify(), so it refuses the file whatever the key
        // is, and also when `strict` is false.
        const char kind = kindText.size() == 1 ? kindText.at(0) : 0;
        if (kind == SqlitePreferenceStore::kBoolKind)
            continue;
        if (kind != SqlitePreferenceStore::kStringKind && kind != SqlitePreferenceStore::kCompressedStringKind)
            throw Error(("a stored value has an unknown kind (" + key + ")").toStdString());
        const KeyInfo info = classify(key);
        if (info.kind == DocKind::Other || (!strict && info.backupCopy))
            continue;
        // Becomes true only once the document has gone through its decoder. Text that is not JSON,
        // JSON that is not an object and a decoder that throws all end up in `failed`; without
        // `strict` such a document is merely left out of the counts.
        bool ok = false;
        try {
            const QByteArray stored = rows.value(2).toByteArray();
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
                        // Decoded before anything is counted, so a ledger that throws adds neither
                        // its business nor part of its numbers.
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
    // Judged after the loop because the halves of a pair arrive as separate rows, and the one that
    // fails may come before the one that decodes.
    if (strict) {
        for (const QString &key : std::as_const(failed)) {
            if (!pairDecoded.value(classify(key).pairId))
                throw Error(("a document in it cannot be read (" + key + ")").toStdString());
        }
    }
    counts.businesses.removeDuplicates();
    return counts;
}

// Checks a staged file at SQLite's level: integrity_check answers with a single "ok" row when it
// finds nothing wrong, and the tables the app needs must exist. The documents inside are left to
// inspectPreferences(). The error texts are fragments, because verify() puts them into the
// sentence built by damaged().
void checkDatabaseFile(const QString &path, const QString &name)
{
    const Connection conn(path);
    QSqlQuery check = conn.run(QStringLiteral("PRAGMA integrity_check"), {}, "its integrity check failed");
    if (!check.next() || check.value(0).toString() != QLatin1String("ok"))
        throw Error(("the " + name + " in it is damaged").toStdString());
    check.finish();
    const QStringList tables = conn.db().tables();
    const QStringList needed = name == prefsName()
                                   ? QStringList{QStringLiteral("preferences")}
                                   : QStringList{QStringLiteral("sync_outbox"), QStringLiteral("sync_state")};
    for (const QString &t : needed) {
        if (!tables.contains(t))
            throw Error(("the " + name + " in it lacks the table " + t).toStdString());
    }
}

qint64 countQueued(const QString &path)
{
    const Connection conn(path);
    QSqlQuery q = conn.run(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"), {}, "the outbox cannot be read");
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Hashes the file in 1 MiB pieces, so its size does not matter for memory. `advanced` gets the
// size of each piece and is called unchecked, so it must not be empty. The result is 64 lowercase
// hex digits, the form verify() compares byte for byte.
QByteArray sha256Of(const QString &path, const std::function<void(qint64)> &advanced)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(("cannot read " + path).toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0)
            throw Error(("cannot read " + path).toStdString());
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        advanced(n);
    }
    return hash.result().toHex();
}

// The counterpart of readManifest(): a key renamed here has to be renamed there too. The order of
// `parts` matters, because it is the sole record of where each part's bytes lie in the file.
json::object manifestJson(const Manifest &m)
{
    json::object o;
    o["format"] = kFormatVersion;
    o["app"] = "rukkabooks";
    o["version"] = Json::fromQString(m.appVersion);
    o["createdAt"] = Json::fromQString(m.createdAt.toUTC().toString(Qt::ISODate));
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

// `why` completes a sentence, so it starts in lower case and has no full stop: "it is cut short"
// gives "The backup file is damaged: it is cut short. Nothing was changed." The promise at the end
// holds as long as callers have touched nothing but the staging folder.
[[noreturn]] void damaged(const std::string &why)
{
    throw Error("The backup file is damaged: " + why + ". Nothing was changed.");
}

// Splits the fields into two groups. Those for display (version, date, businesses, counts) may be
// missing and then become empty or 0; those the unpacking depends on (app, format, parts) refuse
// the file when they are missing or malformed.
Manifest readManifest(const json::object &o)
{
    const auto text = [&o](std::string_view key) -> QString {
        const json::value *v = o.if_contains(key);
        return v && v->is_string() ? Json::toQString(v->get_string()) : QString();
    };
    // A JSON integer may be held as signed or unsigned, so both are accepted if the value fits
    // qint64. A fraction, a string or a larger number gives no value.
    const auto integer = [](const json::object &obj, std::string_view key) -> std::optional<qint64> {
        const json::value *v = obj.if_contains(key);
        if (v && v->is_int64())
            return v->get_int64();
        if (v && v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(v->get_uint64());
        return std::nullopt;
    };
    if (text("app") != QLatin1String("rukkabooks"))
        throw Error("This file is not a Rukka Books backup. Nothing was changed.");
    const std::optional<qint64> format = integer(o, "format");
    if (!format)
        damaged("its description is incomplete");
    // Just a higher format is refused; a change to the layout therefore needs a higher
    // kFormatVersion, and this reader must go on understanding the lower ones.
    if (*format > kFormatVersion)
        throw Error("This backup was made by a newer version of Rukka Books. Update the app to restore it.");
    Manifest m;
    m.appVersion = text("version");
    m.createdAt = QDateTime::fromString(text("createdAt"), Qt::ISODate);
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
        // The name becomes a file path in the staging folder, so it must be one of partNames(),
        // and a repeat would overwrite the part unpacked before it. 64 is the length of a SHA-256
        // in hex.
        if (!known.contains(p.name) || duplicate || p.sha256Hex.size() != 64)
            damaged("its description names an unknown part");
        m.parts.append(p);
    }
    // The sync database may be absent, since write() skips it when the folder has none, but a
    // backup without the preference store has no books to restore.
    const bool hasPrefs =
        std::any_of(m.parts.cbegin(), m.parts.cend(), [](const Part &p) { return p.name == prefsName(); });
    if (!hasPrefs)
        damaged("it holds no books");
    return m;
}

} // namespace

// The files that make up a backup, shared by write(), readManifest() and commitStaged(). A name
// added here is also moved aside by a restore whose backup lacks it.
QStringList partNames()
{
    return {prefsName(), AppDatabase::fileName()};
}

// Progress runs 0 to 0.4 for the copies, 0.5 after counting, 0.5 to 0.7 for the hashes and 0.7 to
// 1 for the output. With 10 MiB of parts, 5 MiB hashed reports 0.6 and 5 MiB written reports 0.85.
// An empty `progress` is allowed.
Manifest write(const QString &dataDir, const QString &outFile, const QString &appVersion, const Progress &progress)
{
    const auto report = [&progress](double p) {
        if (progress)
            progress(std::clamp(p, 0.0, 1.0));
    };
    report(0);
    const QString outDir = QFileInfo(outFile).absolutePath();
    if (!QDir().mkpath(outDir))
        throw Error(("cannot create the folder " + outDir).toStdString());
    // The copies are made beside the output file, so that folder needs room for them as well as
    // for the backup. The temporary folder is deleted on return and when an exception leaves the
    // function.
    QTemporaryDir temp(outDir + QStringLiteral("/.backup-parts-XXXXXX"));
    if (!temp.isValid())
        throw Error(("cannot write in " + outDir).toStdString());

    Manifest m;
    m.appVersion = appVersion;
    m.createdAt = QDateTime::currentDateTimeUtc();
    // A consistent copy of each file, taken by SQLite while the app may go on writing.
    const QStringList names = partNames();
    for (int i = 0; i < names.size(); ++i) {
        const QString source = QDir(dataDir).filePath(names[i]);
        // Checked before connecting, because SQLite creates a missing file when it opens it, and
        // an empty database would then be backed up.
        if (!QFileInfo::exists(source)) {
            if (names[i] == prefsName())
                throw Error("there are no books in this data folder yet");
            continue;
        }
        const QString copy = temp.filePath(names[i]);
        {
            const Connection conn(source);
            // The target must not hold data already, which the fresh temporary folder ensures. The
            // copy is one self-contained file: changes still in the source's write-ahead log are
            // in it, so no "-wal" file has to go into the backup.
            conn.run(QStringLiteral("VACUUM INTO ?"), {copy}, "cannot copy the data");
        }
        Part p;
        p.name = names[i];
        // Read after the block above has closed its connection. Size, counts and hash all come
        // from the copy, not the live file, so the manifest describes exactly the bytes that are
        // written.
        p.bytes = QFileInfo(copy).size();
        m.parts.append(p);
        report(0.4 * (i + 1) / names.size());
    }

    const Counts counts = inspectPreferences(temp.filePath(prefsName()), false);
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
        total += p.bytes;
    qint64 done = 0;
    const auto advanced = [&](qint64 n) {
        done += n;
        report(0.5 + 0.2 * double(done) / double(std::max<qint64>(total, 1)));
    };
    for (Part &p : m.parts)
        p.sha256Hex = sha256Of(temp.filePath(p.name), advanced);

    // An earlier file of this name stays untouched until commit(); if an exception leaves before
    // that, the unfinished output is discarded.
    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(("cannot write " + outFile + ": " + out.errorString()).toStdString());
    // The manifest can be built only now, because it contains the checksums and stands ahead of
    // the parts in the file.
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
            // A read that ends early clears `ok`, so a part shorter than its declared size is
            // never committed.
            ok = n > 0 && out.write(buffer.constData(), n) == n;
            left -= n;
            done += n;
            report(0.7 + 0.3 * double(done) / double(std::max<qint64>(total, 1)));
        }
    }
    if (!ok || !out.commit())
        throw Error(("cannot write " + outFile + ": " + out.errorString()).toStdString());
    syncPath(outFile);
    syncPath(outDir);
    report(1);
    return m;
}

// Unpacks and checks a backup without touching the live files; `staging` is the one place written
// to. The cheap checks of header, manifest and total size come before the first write, then each
// part is hashed while it is copied, and last the databases and documents are opened. On failure
// the staging folder may keep partial files, but no mark, so they are dropped later.
Manifest verify(const QString &file, const QString &staging, const Progress &progress)
{
    const auto report = [&progress](double p) {
        if (progress)
            progress(std::clamp(p, 0.0, 1.0));
    };
    report(0);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(("The backup file cannot be read: " + in.errorString() + ". Nothing was changed.").toStdString());
    const QByteArray header = in.read(kHeaderSize);
    // Fewer than 8 bytes or another magic means a foreign file. With the right magic but fewer
    // than 12 bytes, say 10, it is a backup that was cut short, and the message says so.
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
    qint64 total = 0;
    for (const Part &p : std::as_const(m.parts))
        total += p.bytes;
    // The size must match exactly. With a manifest of 500 bytes and parts of 4096 and 8192 the
    // file has to be 12 + 500 + 12288 = 12800 bytes; 12799 is cut short and 12801 has bytes beyond
    // its parts.
    const qint64 expected = kHeaderSize + qint64(manifestSize) + total;
    if (in.size() < expected)
        damaged("it is cut short (" + std::to_string(in.size()) + " of " + std::to_string(expected) + " bytes)");
    if (in.size() > expected)
        damaged("it has bytes beyond its parts");

    // Clears what an earlier attempt left, including its mark, which would otherwise vouch for the
    // parts about to be written.
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        throw Error(("cannot create the folder " + staging).toStdString());
    qint64 done = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const Part &p : std::as_const(m.parts)) {
        QFile part(QDir(staging).filePath(p.name));
        if (!part.open(QIODevice::WriteOnly))
            throw Error(("cannot write in " + staging + ": " + part.errorString()).toStdString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 left = p.bytes;
        while (left > 0) {
            const qint64 n = in.read(buffer.data(), std::min(left, kChunk));
            if (n <= 0)
                throw Error(
                    ("The backup file cannot be read: " + in.errorString() + ". Nothing was changed.").toStdString());
            hash.addData(QByteArrayView(buffer.constData(), n));
            if (part.write(buffer.constData(), n) != n)
                throw Error(("cannot write in " + staging + ": " + part.errorString()).toStdString());
            left -= n;
            done += n;
            report(0.5 * double(done) / double(std::max<qint64>(total, 1)));
        }
        // Writes are buffered, so a full disk may show up only here; close() alone would not
        // report it.
        if (!part.flush())
            throw Error(("cannot write in " + staging + ": " + part.errorString()).toStdString());
        part.close();
        if (hash.result().toHex() != p.sha256Hex)
            damaged("its " + p.name.toStdString() + " does not match its checksum");
    }
    // The checksums prove that the bytes are those the manifest describes; this proves that the
    // app can read them. The strict pass tolerates an unreadable document if the other half of its
    // pair decodes.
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

namespace {
QString previousDir(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("restore-previous"));
}
} // namespace

// Prepares a restore but leaves the live files alone. The parts are synced before the mark is
// written, so that a mark found after a power cut does not stand for parts that never reached the
// disk.
Manifest stageRestore(const QString &file, const QString &dataDir, const Progress &progress)
{
    const QString staging = stagingDir(dataDir);
    const Manifest m = verify(file, staging, progress);
    for (const Part &p : m.parts)
        syncPath(QDir(staging).filePath(p.name));
    QStringList present;
    for (const Part &p : m.parts)
        present.append(p.name);
    // Written last: from here on a start after a crash finishes the restore instead of dropping it.
    writeFileSynced(QDir(staging).filePath(kCompleteMark), present.join(QLatin1Char('\n')).toUtf8());
    return m;
}

// Swaps the staged files in and can be run again after stopping at any rename. The files must not
// be open in SQLite meanwhile. If it throws midway, the mark and both folders stay, and the next
// recoverInterrupted() carries on from there.
void commitStaged(const QString &dataDir)
{
    const QString staging = stagingDir(dataDir);
    QFile mark(QDir(staging).filePath(kCompleteMark));
    if (!mark.open(QIODevice::ReadOnly))
        throw Error("no restore is waiting");
    // The list tells two cases apart when a staged file is missing: a listed name was already
    // moved into place, an unlisted one was not in the backup.
    const QStringList present = QString::fromUtf8(mark.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    mark.close();
    const QString previous = previousDir(dataDir);
    if (!QDir().mkpath(previous))
        throw Error(("cannot create the folder " + previous).toStdString());
    const QDir data(dataDir);
    for (const QString &name : partNames()) {
        const QString staged = QDir(staging).filePath(name);
        // Already in place when a staged file is gone; a part the backup lacks is cleared once.
        if (present.contains(name) && !QFileInfo::exists(staged))
            continue;
        // The side files have to leave with their database, since SQLite could otherwise apply an
        // old log to the restored file. Those already moved by an interrupted run no longer exist
        // here and are skipped, so their saved copies are not replaced.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const QString current = data.filePath(name + QLatin1String(suffix));
            if (QFileInfo::exists(current))
                renameOver(current, QDir(previous).filePath(name + QLatin1String(suffix)));
        }
        if (present.contains(name))
            renameOver(staged, data.filePath(name));
    }
    // The renames go to disk before the mark is removed. Lost renames without a mark would look
    // like a stage that never completed, and the staged files would be deleted.
    syncPath(dataDir);
    // While the mark exists, another run repeats the swap and would move aside a file the app has
    // since created for a part the backup lacked. The mark therefore goes first, and the folders
    // after it can be cleaned up at a later start.
    QFile::remove(mark.fileName());
    syncPath(staging);
    QDir(staging).removeRecursively();
    QDir(previous).removeRecursively();
}

// True from the moment commitStaged() makes the folder for the old files, just before the first
// rename, until that folder is deleted. It tells a caller whether a failed restore may have moved
// live files.
bool swapBegun(const QString &dataDir)
{
    return QFileInfo::exists(previousDir(dataDir));
}

// Has to run before the data files are opened, because it may move them. With a mark it completes
// the swap and returns true; without one it deletes leftovers of an unfinished stage or of a
// finished swap whose cleanup was cut off, and returns false. An error from commitStaged() passes
// through.
bool recoverInterrupted(const QString &dataDir)
{
    const QString staging = stagingDir(dataDir);
    if (QFileInfo::exists(QDir(staging).filePath(kCompleteMark))) {
        commitStaged(dataDir);
        return true;
    }
    // A stage that never completed changed nothing in the folder.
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

QString automaticFileName(const QDateTime &now)
{
    // Year first and zero-padded fields of fixed width make the order by name the order by time,
    // which automaticFiles() depends on.
    return QStringLiteral("auto-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + fileSuffix();
}

namespace {
QStringList automaticFiles(const QString &dataDir)
{
    // Names carry the local time, so the newest sort last.
    return QDir(backupsDir(dataDir)).entryList({QStringLiteral("auto-*") + fileSuffix()}, QDir::Files, QDir::Name);
}
} // namespace

// Goes by file names alone, comparing the local calendar day, so a backup made late in the evening
// does not count for the next morning. Files without the "auto-" prefix are ignored.
bool automaticDoneOn(const QString &dataDir, const QDateTime &now)
{
    const QString day = QStringLiteral("auto-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-"));
    const QStringList files = automaticFiles(dataDir);
    return std::any_of(files.cbegin(), files.cend(), [&day](const QString &f) { return f.startsWith(day); });
}

// Deletes the oldest automatic backups and returns the names that really went. With 9 files and
// `keep` 7 the first 2 are taken; a `keep` of 0 or less counts as 1, so the newest is left in
// place.
QStringList pruneAutomatic(const QString &dataDir, int keep)
{
    QStringList files = automaticFiles(dataDir);
    QStringList removed;
    while (files.size() > std::max(keep, 1)) {
        // Taken off the list whether or not the deletion works, so a file that cannot be removed
        // does not keep the loop going.
        const QString oldest = files.takeFirst();
        if (QFile::remove(QDir(backupsDir(dataDir)).filePath(oldest)))
            removed.append(oldest);
    }
    return removed;
}

} // namespace Backup
