#pragma once

#include "preference_store.h"
#include "sqlite_worker.h"

#include <memory>

// The preference store as one table in its own SQLite file (WAL, synchronous FULL): every write is one
// transaction, so a document is either wholly written or not at all, even through a crash.
//
// Large strings are stored zstd-compressed, marked by their row's kind, so that a busy shop's documents
// cost a fraction of the bytes to write and read; rows written uncompressed (by older versions, or small
// ones) read as before. Compression and decompression run on the store's own thread, never the UI's.
class SqlitePreferenceStore final : public PreferenceStore {
public:
    struct Options {
        // Strings of at least this many bytes are stored compressed; 0 stores every value as it is.
        qsizetype compressFromBytes = 64 * 1024;
        int compressionLevel = 1;
        // Page size of a file created by this store (an existing file keeps its own).
        int newFilePageSize = 65536;
        // Bytes of the file SQLite may read through a memory map; 0: none.
        qint64 mmapBytes = 0;
        // Page size of a new journal file. Its rows are small and each append rewrites the last page or
        // two, so a small page keeps an append to a few kilobytes written.
        int journalPageSize = 4096;
    };

    explicit SqlitePreferenceStore(QString filePath);
    SqlitePreferenceStore(QString filePath, Options options);

    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) override;
    QCoro::Task<void> setUtf8(QString key, QByteArray value) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<void> setBool(QString key, bool value) override;
    QCoro::Task<void> remove(QString key) override;

    bool keepsJournals() const override { return true; }
    QCoro::Task<void> appendJournal(QString key, QList<QByteArray> records) override;
    QCoro::Task<StoredDocument> readDocument(QString key, QString backupKey) override;
    QCoro::Task<void> writeCheckpoint(QString journalKey, QList<std::pair<QString, QByteArray>> texts) override;
    QCoro::Task<QStringList> journaledKeys() override;

    void close() { m_worker.close(); }

    // The kinds of the file's rows, for readers of the file itself (a backup's check).
    static constexpr char kStringKind = 's';
    // A string stored as one zstd frame, with its size and a checksum of its content.
    static constexpr char kCompressedStringKind = 'z';
    static constexpr char kBoolKind = 'b';
    // The largest text a compressed row may state: a frame that claims more is damaged, never allocated.
    static constexpr qint64 kMaxTextBytes = qint64(512) << 20;
    // The size a compressed row's frame states for its text, read from its header without decompressing;
    // none when it states none or is not a frame.
    static std::optional<qint64> statedSize(const QByteArray &stored);
    // The text of a compressed row. Throws SqliteError, naming `key`, when the value is damaged.
    static QByteArray decompress(const QByteArray &stored, const QString &key);
    // Gives a connection to a preference file this store's pragmas and, in a new file, its table; a copy
    // of a file made elsewhere (a restore) is made with it too.
    static void prepareFile(QSqlDatabase &db, const Options &options);
    static QString defaultFileName() { return QStringLiteral("rukkabooks_preferences.sqlite"); }
    // The journals live in a file of their own beside the preference file (pages of their own size),
    // attached to the same connection.
    static QString journalFilePath(const QString &filePath);

private:
    QCoro::Task<std::optional<QByteArray>> read(QString key, char kind);
    QCoro::Task<void> write(QString key, char kind, QByteArray value);

    // The last large string written or read and its stored form, used on the store's thread only and
    // kept until its next call. The document stores write one text under a primary and a backup key and
    // read both back at load, so the second of each pair skips the compression or decompression.
    struct LastLarge {
        QByteArray text;
        QByteArray stored;
    };

    // A row's value as `kind` on the store's thread; throws SqliteError for a value of another kind.
    static std::optional<QByteArray> readRow(QSqlDatabase &db, const QString &key, char kind, LastLarge &last);
    // The row kind and bytes a value is stored as (compressed when large), reusing `previous` when it is
    // the same text; a newly compressed text becomes `last`.
    static std::pair<char, QByteArray> storedForm(char kind, const QByteArray &value, const Options &options,
                                                  const LastLarge &previous, LastLarge &last);

    Options m_options;
    std::shared_ptr<LastLarge> m_last = std::make_shared<LastLarge>();
    SqliteWorker m_worker;
};
