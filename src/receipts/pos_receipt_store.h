#pragma once

#include "change_notifier.h"
#include "clock.h"
#include "preference_store.h"
#include "receipts_document.h"
#include "sale_receipt.h"
#include "tenant_keys.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

// The finished sale receipts of the current business, one document per business mapping a sale id (the
// id of the sale's cash entry) to its receipt. Receipts stay on this machine; nothing is queued for the
// server.
//
// Operations run one at a time, so two sales saved back to back both land. The indexed document of the
// last business used is kept between calls; every call still reads the stored text and uses the index
// only while that text is unchanged, so a document written or removed by anyone else is never answered
// from a stale index.
//
// On a preference store that keeps journals a sale appends its receipt to the document's journal, and
// the document is written whole only when the journal reaches kJournalRecords (a checkpoint). Reading
// replays the journal on the document; a journal record that does not read is an error, never skipped.
class PosReceiptStore : public QObject {
    Q_OBJECT
public:
    static const QString kStorageKey; // "rukkabooks_pos_receipts_v1"
    static constexpr qsizetype kJournalRecords = 500;

    PosReceiptStore(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock, QObject *parent = nullptr);

    // The key of the current business.
    QString storageKey() const;

    // Stores the receipt under the sale id (untrimmed), replacing one with the same id; a blank id does
    // nothing. A stored document that cannot be read is first kept aside under
    // "<key>_unreadable_<UTC time>"; if that copy fails, nothing is replaced. Failures reach the caller.
    // A receipt without a bill number gets the one its sale had, else one above the highest kept here;
    // gives the number stored.
    QCoro::Task<qint64> saveReceipt(QString saleId, SaleReceipt receipt);
    // Writes every business's receipts whole where a journal holds any, so that the preference file
    // alone (a backup copies only that) holds every receipt. Failures reach the caller.
    QCoro::Task<void> checkpoint();
    // The bill numbers of the given sales that have one here.
    QCoro::Task<QHash<QString, qint64>> billNumbers(QStringList saleIds);
    // The receipts of `key` as the store holds them now, as text: the stored document with its journal
    // applied. No value when no receipt was ever kept; a stored text that does not read comes as it is.
    // Throws PreferenceStoreError when the store or a record of the journal cannot be read. Waits its turn
    // like a sale, so it never sees half of one.
    QCoro::Task<std::optional<QByteArray>> currentDocument(QString key);
    // The receipt stored under the sale id, joined with the given profile; no value when there is none or
    // it cannot be read. Never fails.
    QCoro::Task<std::optional<SaleReceipt>> getReceipt(QString saleId, BusinessProfile business);
    // Applies one journal record (a sale's receipt) to the document; throws PreferenceStoreError when the
    // record cannot be read. Whoever reads the stored document without the store applies the journal too.
    static void applyRecord(ReceiptsDocument &document, const QByteArray &record);
    // The journal record of a sale's receipt.
    static QByteArray record(const QString &saleId, const SaleReceipt &receipt);

private:
    struct Cached {
        QString key;
        ReceiptsDocument document;
        // The stored text the document was read from, and the journal records applied on it since.
        QByteArray stored;
        qsizetype journal = 0;
        QByteArray lastRecord;
    };
    // The stored document with its journal applied. No document when the stored text is not a JSON object
    // (`unreadable` then holds it); throws when the store or a journal record cannot be read.
    struct Current {
        std::optional<ReceiptsDocument> document;
        std::optional<QByteArray> unreadable;
        qsizetype journal = 0;
        QByteArray lastRecord;
        QByteArray stored;
    };
    QCoro::Task<Current> current(QString key);

    static qint64 nextBillNumber(const ReceiptsDocument &document, const QString &saleId);
    QCoro::Task<void> acquire();
    void release();
    // The indexed document of `text` as stored under `key`; no value when the text is not a JSON object.
    QCoro::Task<std::optional<ReceiptsDocument>> indexed(QString key, QByteArray text);

    PreferenceStore &m_prefs;
    const TenantContext &m_tenant;
    const Clock &m_clock;
    std::optional<Cached> m_cache;
    bool m_busy = false;
    ChangeNotifier m_turns{this};
};
