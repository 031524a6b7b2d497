#pragma once

#include <QList>
#include <QString>

// One business of the signed-in user: its tenant id (never empty in the list) and its shown name.
struct KarobarProfile {
    QString id;
    QString name;

    friend bool operator==(const KarobarProfile &, const KarobarProfile &) = default;
};

// The user's businesses in display order; `loaded` is false until a read of the stored list has ended.
// While the store cannot be read (`readFailed`) the list holds only the session's business and nothing
// is written: the stored list is read again after a back-off.
struct KarobarRegistryState {
    QList<KarobarProfile> profiles;
    bool loaded = false;
    bool readFailed = false;
};
