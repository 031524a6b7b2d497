#include "export_books.h"

#include "change_notifier.h"
#include "ledger_controller.h"
#include "logging.h"
#include "pos_receipt_store.h"
#include "preference_store.h"

#include <QPointer>
#include <chrono>

namespace Exports {

QCoro::Task<QString> waitForBooks(LedgerController &ledgerRef)
{
    const QPointer<LedgerController> ledger(&ledgerRef);
    QObject context;
    ChangeNotifier statusChange(&context);
    QObject::connect(ledger, &LedgerController::loadStatusChanged, &context,
                     [&statusChange] { statusChange.notify(); });
    // The time-out only makes it look again; a business switch may start another load meanwhile.
    while (ledger && ledger->loadStatus() == DocumentLoadStatus::Loading)
        co_await statusChange.wait(std::chrono::seconds(1));
    if (ledger && ledger->loadStatus() == DocumentLoadStatus::Loaded && ledger->hydrated())
        co_return QString();
    if (ledger && ledger->loadStatus() == DocumentLoadStatus::Failed)
        co_return booksUnreadableMessage;
    co_return booksNotOpenMessage;
}

namespace {
void warnUnread(const QString &key, const char *why)
{
    qCWarning(lcExport, "Receipts of %s not exported: %s", qPrintable(key), why);
}
} // namespace

QCoro::Task<KeptReceipts> readKeptReceipts(PosReceiptStore &receipts, QString key)
{
    KeptReceipts out;
    try {
        // An unreadable stored text comes as it is: the export says so.
        out.text = co_await receipts.currentDocument(key);
    } catch (const PreferenceStoreError &e) {
        // Not "no receipts": the sales would be listed with their figures blank.
        warnUnread(key, e.what());
        out.problem = receiptsUnreadableMessage;
    }
    co_return out;
}

} // namespace Exports
