#pragma once

#include "change_notifier.h"
#include "preference_store.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

// A user setting that is one of a fixed list of values, stored under its key as the value's name and not
// scoped by business or user. Until the stored name has been read the default holds; a name that is
// missing, unknown or unreadable keeps the default, and a choice made while reading wins over it.
class ChoiceSetting : public QObject {
    Q_OBJECT
    // The position of the current value in the list, for pages.
    Q_PROPERTY(int index READ index NOTIFY stateChanged)
public:
    ChoiceSetting(PreferenceStore &prefs, QString key, QStringList names, int defaultIndex, QObject *parent = nullptr);

    const QString &key() const { return m_key; }
    const QStringList &names() const { return m_names; }
    int index() const { return m_index; }
    // Takes effect at once; the write follows, and a failed one leaves the value in effect for this run.
    // Choosing the current value does nothing.
    QCoro::Task<void> setIndex(int index);
    // Out-of-range positions are brought into range.
    Q_INVOKABLE void choose(int index);
    // Completes once the stored value has been read (or a choice was made first).
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> load();

    PreferenceStore &m_prefs;
    QString m_key;
    QStringList m_names;
    int m_index;
    bool m_loaded = false;
    ChangeNotifier m_loadedChange{this};
};
