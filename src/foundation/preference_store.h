#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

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
};
