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
