#pragma once

#include "clock.h"
#include "preference_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

// Stored texts that could not be read, remembered by key until something is about to replace them;
// each is then copied to "<key>_unreadable_<UTC time>" first, so that a damaged document is never lost.
class UnreadableDocuments {
public:
    void remember(const QString &key, const QByteArray &text) { m_texts.insert(key, text); }
    void forget(const QString &key) { m_texts.remove(key); }
    bool contains(const QString &key) const { return m_texts.contains(key); }

    // Copies the remembered text of `key` aside, if any. Throws PreferenceStoreError when the copy
    // fails; the caller then must not write the key.
    QCoro::Task<void> keepAsideBeforeWrite(PreferenceStore &prefs, const Clock &clock, QString key);

private:
    QHash<QString, QByteArray> m_texts;
};
