#pragma once

#include "coalesced_call.h"
#include "pending_choice.h"
#include "pos_screen_services.h"
#include "recent_sales_model.h"

#include <QHash>
#include <QObject>
#include <QSet>

struct CashEntry;

// The sales hub: the POS sales of the rolling week or of the month (the ledger's "POS Sale" cash
// entries), their total and count, the 20 newest, and printing or sharing one again. Receipts are read
// only for the sale being printed or shared, so opening the hub costs one pass over the cash book.
class SalesHubModel : public QObject {
    Q_OBJECT
    // 0: the week (today and the six days before), 1: the month. Starts at the week.
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY figuresChanged) // "Kull sales"
    Q_PROPERTY(qint64 totalPaisas READ totalPaisas NOTIFY figuresChanged)
    Q_PROPERTY(int orderCount READ orderCount NOTIFY figuresChanged) // "Orders"
    Q_PROPERTY(bool empty READ empty NOTIFY figuresChanged)
    Q_PROPERTY(RecentSalesModel *recent READ recent CONSTANT)
public:
    enum class Period { week, month };
    Q_ENUM(Period)
    static constexpr int kRecentCount = 20;

    SalesHubModel(PosScreenServices services, QObject *parent = nullptr);

    // Local midnight that starts the period containing `now`: today's minus six days for the week, the
    // first of the month's for the month.
    static DateTime periodStart(const DateTime &now, Period period);
    // Whether a cash entry is a POS sale: money in under exactly "POS Sale".
    static bool isSale(const CashEntry &entry);

    int period() const { return int(m_period); }
    void setPeriod(int period);
    QString totalText() const;
    qint64 totalPaisas() const { return m_total; }
    int orderCount() const { return m_count; }
    bool empty() const { return m_count == 0; }
    RecentSalesModel *recent() { return &m_recent; }

    // Recomputes at once (the page shows again, a day may have passed).
    Q_INVOKABLE void refresh();
    // The sale's stored receipt, or a receipt made from the cash entry alone, printed again.
    Q_INVOKABLE void printAgain(const QString &entryId);
    // The same receipt shared as a picture.
    Q_INVOKABLE void share(const QString &entryId);

    // The receipt of a listed sale: the stored one with the current profile, else one without lines whose
    // amounts are the sale's, sold at the sale's time.
    QCoro::Task<std::optional<SaleReceipt>> receiptForSale(QString entryId);
    // The flow started by the last printAgain() or share(); for tests.
    QCoro::Task<void> lastAction();

Q_SIGNALS:
    void periodChanged();
    void figuresChanged();
    void notice(const QString &text);
    void previewRequested(ReceiptPreview *preview);

private:
    // The sale among the listed ones, else anywhere in the cash book.
    std::optional<RecentSaleRow> findSale(const QString &entryId) const;
    static SaleReceipt minimalReceipt(const RecentSaleRow &sale, const BusinessProfile &business);
    QCoro::Task<void> print(QString entryId, std::shared_ptr<PendingChoice> done);
    QCoro::Task<void> shareSale(QString entryId, std::shared_ptr<PendingChoice> done);
    // Reads the bill numbers of listed sales from the receipts kept here, then lists them again.
    QCoro::Task<void> lookUpBillNumbers(QStringList entryIds);

    PosScreenServices m_services;
    ReceiptDelivery m_delivery;
    RecentSalesModel m_recent;
    CoalescedCall m_refresh;
    Period m_period = Period::week;
    qint64 m_total = 0;
    int m_count = 0;
    std::shared_ptr<PendingChoice> m_action;
    // Bill numbers of sales already looked up (absent: none kept here); each sale is asked once.
    QHash<QString, qint64> m_billNumbers;
    QSet<QString> m_askedBillNumbers;
};
