#include "api_base_url.h"

#include "run_settings.h"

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
