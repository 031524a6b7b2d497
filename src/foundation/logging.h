#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>

// One logging category per area, so a shop's log can be read (and filtered with QT_LOGGING_RULES) by
// area. What goes in: what failed and why, never a secret, a sign-in code, a token or a customer's amount.
Q_DECLARE_LOGGING_CATEGORY(lcApp)     // rukka.app: start, exit, the container
Q_DECLARE_LOGGING_CATEGORY(lcAccount) // rukka.account: session, profile, businesses, settings
Q_DECLARE_LOGGING_CATEGORY(lcSync)    // rukka.sync
Q_DECLARE_LOGGING_CATEGORY(lcBackup)  // rukka.backup
Q_DECLARE_LOGGING_CATEGORY(lcPos)     // rukka.pos: the counter and its receipts
Q_DECLARE_LOGGING_CATEGORY(lcExport)  // rukka.export
Q_DECLARE_LOGGING_CATEGORY(lcAds)     // rukka.ads
Q_DECLARE_LOGGING_CATEGORY(lcStorage) // rukka.storage: the preference file, its journal, the documents

namespace Logging {
// The reason of a caught failure, for the log: its what(), or "unknown error".
QString reason(const std::exception_ptr &failure);
} // namespace Logging
