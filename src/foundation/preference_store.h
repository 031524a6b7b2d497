#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <utility>

struct PreferenceStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Key-value store of strings and booleans that holds every document of the application. Every
// operation is asynchronous and throws PreferenceStoreError when the store cannot do it. Strings travel
// as UTF-8 so that large documents go from disk to the JSON parser without conversions.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) = 0;
    virtual QCoro::Task<void> setUtf8(QString key, QByteArray value) = 0;
    virtual QCoro::Task<std::optional<bool>> getBool(QString key) = 0;
    virtual QCoro::Task<void> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<void> setString(QString key, QString value);

    // A journal of changes kept beside a document: a change is appended as a small record instead of
    // writing the document whole, the records are replayed on the document when it is read, and they
    // are dropped when the document is written whole again (a checkpoint). A store without journals
    // reads every journal as empty and refuses appends.
    virtual bool keepsJournals() const { return false; }
    // Appends the records, oldest first, to the journal of `key`: all of them or none.
    virtual QCoro::Task<void> appendJournal(QString key, QList<QByteArray> records);

    // A document as stored: its primary and backup texts and the journal of the primary since it was
    // last written whole, read together so that no checkpoint falls between them.
    struct StoredDocument {
        std::optional<QByteArray> primary;
        std::optional<QByteArray> backup;
        QList<QByteArray> journal;
    };
    virtual QCoro::Task<StoredDocument> readDocument(QString key, QString backupKey);
    // Writes the texts in order (key, text) and empties the journal of `journalKey`: all or nothing.
    virtual QCoro::Task<void> writeCheckpoint(QString journalKey, QList<std::pair<QString, QByteArray>> texts);
    // The keys whose journal holds records (none for a store without journals).
    virtual QCoro::Task<QStringList> journaledKeys();
};
