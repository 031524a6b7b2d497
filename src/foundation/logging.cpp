/*
 * Defines the application's log categories and turns a caught exception into readable text for the
 * log.
 */
#include "logging.h"

#include <stdexcept>

Q_LOGGING_CATEGORY(lcApp, "rukka.app")
Q_LOGGING_CATEGORY(lcAccount, "rukka.account")
Q_LOGGING_CATEGORY(lcSync, "rukka.sync")
Q_LOGGING_CATEGORY(lcBackup, "rukka.backup")
Q_LOGGING_CATEGORY(lcPos, "rukka.pos")
Q_LOGGING_CATEGORY(lcExport, "rukka.export")
Q_LOGGING_CATEGORY(lcAds, "rukka.ads")
Q_LOGGING_CATEGORY(lcStorage, "rukka.storage")

namespace Logging {

QString reason(const std::exception_ptr &failure)
{
    // Rethrowing an empty exception_ptr is undefined, so it is answered first; the rethrow below
    // is what reveals the exception's type.
    if (!failure)
        return QStringLiteral("no error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Logging
