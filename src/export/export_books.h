#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class LedgerController;
class PosReceiptStore;

// What an export waits for before it takes its snapshot: books that could not be read, or are still being
// read, would give a header-only or partial file that looks like the shop's books.
namespace Exports {

inline const QString booksUnreadableMessage =
    QStringLiteral("The books could not be read, so nothing was exported. Try again in a moment.");
inline const QString booksNotOpenMessage = QStringLiteral("No books are open, so nothing was exported.");
inline const QString receiptsUnreadableMessage =
    QStringLiteral("The kept receipts could not be read, so the sales were not exported. Try again in a moment.");

// Waits while the ledger loads. Empty when its books are loaded; otherwise the message for the user.
QCoro::Task<QString> waitForBooks(LedgerController &ledger);

struct KeptReceipts {
    std::optional<QByteArray> text; // none when no receipt was ever kept
    QString problem;                // the message for the user when the store could not be read
};
// The receipts kept under `key` as the store holds them now (its journal applied).
QCoro::Task<KeptReceipts> readKeptReceipts(PosReceiptStore &receipts, QString key);

} // namespace Exports
