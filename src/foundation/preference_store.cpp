/*
 * Default behaviour for stores without journals, plus string access built on the UTF-8 calls. A
 * document is read here in two separate calls and a checkpoint is written text by text, so neither
 * is atomic.
 */
#include "preference_store.h"

#include "json.h"

QCoro::Task<std::optional<QString>> PreferenceStore::getString(QString key)
{
    const std::optional<QByteArray> bytes = co_await getUtf8(std::move(key));
    if (!bytes)
        co_return std::nullopt;
    co_return Json::textFromUtf8(*bytes);
}

QCoro::Task<void> PreferenceStore::setString(QString key, QString value)
{
    co_await setUtf8(std::move(key), value.toUtf8());
}

QCoro::Task<void> PreferenceStore::appendJournal(QString key, QList<QByteArray>)
{
    throw PreferenceStoreError("no journal is kept for " + key.toStdString());
    // Never reached, but it makes this function a coroutine, so the error surfaces when the task
    // is awaited and not at the call.
    co_return;
}

QCoro::Task<PreferenceStore::StoredDocument> PreferenceStore::readDocument(QString key, QString backupKey)
{
    StoredDocument stored;
    stored.primary = co_await getUtf8(std::move(key));
    stored.backup = co_await getUtf8(std::move(backupKey));
    co_return stored;
}

QCoro::Task<void> PreferenceStore::writeCheckpoint(QString, QList<std::pair<QString, QByteArray>> texts)
{
    // Without a journal there is nothing to empty; the texts land one by one as ordinary writes.
    for (auto &[key, text] : texts)
        co_await setUtf8(key, text);
}

QCoro::Task<QStringList> PreferenceStore::journaledKeys()
{
    co_return QStringList();
}
