#pragma once

#include "backup_archive.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class PreferenceStore;

// What backups and restores need of the running application, which owns the files and everything that
// writes them (the container implements it).
class BackupHost {
public:
    virtual ~BackupHost() = default;

    virtual QString dataDir() const = 0;
    // The signed-in user; none when signed out.
    virtual std::optional<Backup::Owner> signedIn() = 0;
    virtual PreferenceStore &prefs() = 0;
    virtual const Clock &clock() = 0;

    // Holds sync until the matching releaseSync(): completes once no pass runs; throws, holding nothing,
    // when one is still running after the host's limit. Holds nest.
    virtual QCoro::Task<void> holdSync() = 0;
    virtual void releaseSync() = 0;
    // Every change of the books is in the files; throws when one cannot be written.
    virtual QCoro::Task<void> saveEverything() = 0;
    // Runs `replace` (which swaps the data folder's files) while nothing uses them, then has everything
    // read the files again.
    virtual QCoro::Task<void> replaceData(std::function<void()> replace) = 0;
};
