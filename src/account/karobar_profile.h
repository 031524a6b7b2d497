#pragma once

#include <QList>
#include <QString>

// One business of the signed-in user: its tenant id (never empty in the list) and its shown name.
struct KarobarProfile {
    QString id;
    QString name;

    friend bool operator==(const KarobarProfile &, const KarobarProfile &) = default;
};

// The user's businesses in display order; `loaded` is false until the first load has ended.
struct KarobarRegistryState {
    QList<KarobarProfile> profiles;
    bool loaded = false;
};
