#include "export_books.h"

#include "change_notifier.h"
#include "ledger_controller.h"
#include "logging.h"
#include "pos_receipt_store.h"
#include "preference_store.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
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

QCoro::Task<KeptReceipts> readKeptReceipts(PreferenceStore &prefs, QString key)
{
    KeptReceipts out;
    try {
        const PreferenceStore::StoredDocument stored = co_await prefs.readDocument(key, QString());
        if (stored.journal.isEmpty()) {
            out.text = stored.primary;
            co_return out;
        }
        // Sales since the last checkpoint are in the journal, not yet in the document. Applied on a pool
        // thread, which hands back what it found instead of throwing across the future.
        const auto withJournal = [stored, key]() {
            KeptReceipts kept;
            std::optional<ReceiptsDocument> document =
                stored.primary ? ReceiptsDocument::read(*stored.primary) : std::make_optional<ReceiptsDocument>();
            if (!document) {
                kept.text = stored.primary; // unreadable: the export says so, as without a journal
                return kept;
            }
            try {
                for (const QByteArray &record : stored.journal)
                    PosReceiptStore::applyRecord(*document, record);
                kept.text = document->text();
            } catch (const PreferenceStoreError &e) {
                qCWarning(lcExport, "Receipts of %s not exported: %s", qPrintable(key), e.what());
                kept.problem = receiptsUnreadableMessage;
            }
            return kept;
        };
        QFuture<KeptReceipts> applying = QtConcurrent::run(withJournal);
        out = co_await applying;
    } catch (const PreferenceStoreError &) {
        // Not "no receipts": the sales would be listed with their figures blank.
        out.problem = receiptsUnreadableMessage;
    }
    co_return out;
}

} // namespace Exports
