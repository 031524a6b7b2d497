#pragma once

#include "app_container.h"
#include "connectivity_monitor.h"
#include "dev_server.h"
#include "ledger_controller.h"
#include "memory_secret_store.h"

#include <QStringList>
#include <QTemporaryDir>

// The development server on a folder of its own, listening on a free loopback port.
struct Server {
    QTemporaryDir dir;
    DevServer server{options(dir.path())};
    Server() { server.start(0); }
    static DevServer::Options options(const QString &dataDir)
    {
        DevServer::Options o;
        o.dataDir = dataDir;
        return o;
    }
};

// A container's platform edges for tests: a keyring in memory and connectivity as the machine reports it.
inline AppContainer::Overrides testOverrides()
{
    AppContainer::Overrides overrides;
    overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
    overrides.connectivity = [] { return std::make_unique<ConnectivityMonitor>(); };
    return overrides;
}

// The names of the parties in the books on screen, sorted.
inline QStringList partyNamesOf(AppContainer &app)
{
    QStringList names;
    for (const Party &p : app.ledger().state().parties)
        names << p.name;
    names.sort();
    return names;
}
