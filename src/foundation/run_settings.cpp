/*
 * Finds a setting's value by asking each source in turn and stopping at the first that is not
 * blank.
 */
#include "run_settings.h"

#include <QStandardPaths>

namespace RunSettings {

std::optional<QString> commandLineValue(const QStringList &arguments, const QString &option)
{
    const QString withEquals = option + QLatin1Char('=');
    // The first entry is the program itself; the last occurrence wins, as with most tools.
    std::optional<QString> found;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The next argument is taken as the value whatever it looks like, and skipped so that it
        // is not read as an option too. An option that comes last without a value is ignored.
        if (arg == option && i + 1 < arguments.size())
            found = arguments.at(++i);
        else if (arg.startsWith(withEquals))
            found = arg.mid(withEquals.size());
    }
    // Tested after the loop, so a blank last occurrence cancels an earlier one: "--data-dir=/a
    // --data-dir=" gives no value. Otherwise the text is returned untrimmed.
    if (found && found->trimmed().isEmpty())
        return std::nullopt;
    return found;
}

QString resolve(const QStringList &arguments, const QString &option, const char *environmentName,
                const QString &fallback)
{
    if (const std::optional<QString> fromCommandLine = commandLineValue(arguments, option))
        return *fromCommandLine;
    const QString fromEnvironment = qEnvironmentVariable(environmentName);
    if (!fromEnvironment.trimmed().isEmpty())
        return fromEnvironment;
    return fallback;
}

QString resolveDataDir(const QStringList &arguments)
{
    return resolve(arguments, QStringLiteral("--data-dir"), "RUKKA_DATA_DIR",
                   QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace RunSettings
