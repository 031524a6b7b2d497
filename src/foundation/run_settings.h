#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Settings chosen at start: the command line ("--name VALUE" or "--name=VALUE"), then the environment,
// then the built-in default. An empty value counts as not given.
namespace RunSettings {

std::optional<QString> commandLineValue(const QStringList &arguments, const QString &option);
QString resolve(const QStringList &arguments, const QString &option, const char *environmentName,
                const QString &fallback);

// The folder of the preference store and the sync database: --data-dir, RUKKA_DATA_DIR, else the
// platform's app-data folder.
QString resolveDataDir(const QStringList &arguments);

} // namespace RunSettings
