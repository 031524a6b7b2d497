/*
 * Picks the server's base URL from the settings, the stored file or the build's default, and keeps
 * a given address on disk. ServerAddress::resolve takes the first source that is not blank and
 * puts it through check, which returns either a normalised URL or a sentence saying why it was
 * refused. A stored address is therefore checked again when resolve reads it back.
 * resolveApiBaseUrl skips that check and only trims spaces and trailing slashes.
 */
#include "api_base_url.h"

#include "run_settings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QUrl>

#ifndef RUKKA_DEFAULT_API_BASE_URL
#error "RUKKA_DEFAULT_API_BASE_URL must be defined by the build"
#endif

QString resolveApiBaseUrl(const QStringList &arguments)
{
    QString url = RunSettings::resolve(arguments, QStringLiteral("--api-base-url"), "RUKKA_API_BASE_URL",
                                       QStringLiteral(RUKKA_DEFAULT_API_BASE_URL))
                      .trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

namespace ServerAddress {

bool isLoopbackHost(const QString &host)
{
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(lower);
    return !address.isNull() && address.isLoopback();
}

Checked check(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return {{}, QStringLiteral("Enter the server address, for example https://books.example.pk")};
    // Must come before parsing: in "books.example.pk:8443" QUrl would take the part before the
    // colon as the scheme.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {{}, QStringLiteral("This is not a server address. Type it like https://books.example.pk")};
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return {{}, QStringLiteral("Type only the server's address, like https://books.example.pk")};
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return {{},
                QStringLiteral("The address must start with https:// so that your books travel safely. "
                               "Plain http:// works only for a server on this computer.")};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/api/v1");
    QUrl cleaned = url;
    cleaned.setScheme(scheme);
    cleaned.setPath(path);
    return {cleaned.toString(QUrl::FullyEncoded), {}};
}

QString storedFile(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("server_address.txt"));
}

QString readStored(const QString &dataDir)
{
    QFile file(storedFile(dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

bool writeStored(const QString &dataDir, const QString &url, QString *error)
{
    QDir().mkpath(dataDir);
    QSaveFile file(storedFile(dataDir));
    // The steps run in order and stop at the first failure. Until commit swaps the new file in,
    // the old address stays intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(url.toUtf8() + '\n') < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

Choice resolve(const QStringList &arguments, const QString &dataDir)
{
    QString given = RunSettings::commandLineValue(arguments, QStringLiteral("--api-base-url")).value_or(QString());
    // Blank counts as not given, so an empty option or variable falls through to the next source.
    if (given.trimmed().isEmpty())
        given = qEnvironmentVariable("RUKKA_API_BASE_URL");
    if (given.trimmed().isEmpty())
        given = readStored(dataDir);
    if (given.trimmed().isEmpty())
        given = QStringLiteral(RUKKA_DEFAULT_API_BASE_URL);
    if (given.trimmed().isEmpty())
        return {};
    const Checked checked = check(given);
    if (checked.url.isEmpty())
        return {{}, QStringLiteral("%1 (%2)").arg(checked.problem, given.trimmed())};
    return {checked.url, {}};
}

} // namespace ServerAddress
