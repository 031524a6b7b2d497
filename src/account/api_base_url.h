#pragma once

#include <QString>
#include <QStringList>

// The server's base URL (its path is "/api/v1"): --api-base-url, then RUKKA_API_BASE_URL, then the
// value fixed at build time. Trailing slashes are dropped, since request paths are appended directly.
QString resolveApiBaseUrl(const QStringList &arguments);
