#pragma once

#include "dev_server.h"

// The development server's options for a test: its own data folder, and optionally the test's clock,
// a token lifetime and a file of ads.
inline DevServer::Options devServerOptions(const QString &dataDir, const Clock *clock = nullptr,
                                           qint64 accessTokenTtlSeconds = 3600, const QString &adsFile = QString())
{
    DevServer::Options options;
    options.dataDir = dataDir;
    options.clock = clock;
    options.accessTokenTtlSeconds = accessTokenTtlSeconds;
    options.adsFile = adsFile;
    return options;
}
