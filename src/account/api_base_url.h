#pragma once

#include <QString>
#include <QStringList>

// The server's base URL (its path is "/api/v1"): --api-base-url, then RUKKA_API_BASE_URL, then the
// value fixed at build time. Trailing slashes are dropped, since request paths are appended directly.
QString resolveApiBaseUrl(const QStringList &arguments);

// Which server this computer syncs with. A packaged build carries no address of its own: the user gives
// one at the first start and it is kept in the data folder. Tokens and books go to it, so plain http is
// only accepted to this computer itself.
namespace ServerAddress {

struct Checked {
    QString url;     // the base URL to use (path "/api/v1" added when none was given); empty when refused
    QString problem; // why it was refused, as a sentence for the user
};

// What a user typed or a setting holds: "https://" is assumed without a scheme; only http and https,
// a host, no query or fragment.
Checked check(const QString &typed);
bool isLoopbackHost(const QString &host);

// The file in the data folder that remembers the address the user gave.
QString storedFile(const QString &dataDir);
QString readStored(const QString &dataDir);
// Writes the address atomically; false (with the reason in `error`) when the file cannot be written.
bool writeStored(const QString &dataDir, const QString &url, QString *error = nullptr);

struct Choice {
    QString url;     // empty: ask the user
    QString problem; // set when a given address was refused
};
// The command line, then the environment, then the remembered address, then the build's default. The
// first one given wins; when it is refused, the user is asked with the reason.
Choice resolve(const QStringList &arguments, const QString &dataDir);

} // namespace ServerAddress
