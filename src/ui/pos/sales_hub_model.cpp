#include "sales_hub_model.h"

#include "business_profile_controller.h"
#include "clock.h"
#include "ledger_controller.h"
#include "money.h"
#include "pos_receipt_store.h"
#include "pos_screen_model.h"
#include "receipt_layout.h"

#include <algorithm>

namespace {

constexpr qint64 kDayMicros = 86'400'000'000LL;

// Wall-clock microseconds of the machine's zone, so that sales stored in UTC by another client compare
// with local ones.
qint64 localMicros(const DateTime &date)
{
    return date.isUtc() ? receiptLocalTime(date).micros() : date.micros();
}

// Resolves the waiting action when the flow ends, however it ends.
struct Resolve {
    std::shared_ptr<PendingChoice> done;
    ~Resolve() { done->give(true); }
};

} // namespace

SalesHubModel::SalesHubModel(PosScreenServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_delivery(services.delivery)
    , m_refresh(this, [this] { refresh(); })
{
    connect(&m_services.ledger, &LedgerController::stateChanged, this, [this] { m_refresh.schedule(); });
    connect(&m_delivery, &ReceiptDelivery::notice, this, &SalesHubModel::notice);
    connect(&m_delivery, &ReceiptDelivery::previewRequested, this, &SalesHubModel::previewRequested);
    refresh();
}

DateTime SalesHubModel::periodStart(const DateTime &now, Period period)
{
    const DateTime local = receiptLocalTime(now);
    if (period == Period::month)
        return DateTime::fromParts(local.year(), local.month(), 1);
    const DateTime midnight = DateTime::fromParts(local.year(), local.month(), local.day());
    return DateTime(midnight.micros() - 6 * kDayMicros, false);
}

bool SalesHubModel::isSale(const CashEntry &entry)
{
    return entry.isIn && entry.category == PosScreenModel::saleCategory();
}

void SalesHubModel::setPeriod(int period)
{
    const Period next = period == int(Period::month) ? Period::month : Period::week;
    if (next == m_period)
        return;
    m_period = next;
    Q_EMIT periodChanged();
    refresh();
}

QString SalesHubModel::totalText() const
{
    return Money::formatPaisas(m_total);
}

void SalesHubModel::refresh()
{
    const qint64 start = periodStart(m_services.clock.now(), m_period).micros();
    struct Found {
        qint64 when;
        qsizetype position; // in the cash book, newest first: breaks ties between equal times
        const CashEntry *entry;
    };
    std::vector<Found> found;
    __int128 total = 0;
    qsizetype position = 0;
    for (const CashEntry &entry : m_services.ledger.state().cash) {
        ++position;
        if (!isSale(entry))
            continue;
        const qint64 when = localMicros(entry.date);
        if (when < start)
            continue;
        total += entry.amountPaisas;
        found.push_back(Found{when, position, &entry});
    }
    const auto newestFirst = [](const Found &a, const Found &b) {
        return a.when != b.when ? a.when > b.when : a.position < b.position;
    };
    const size_t shown = std::min<size_t>(found.size(), kRecentCount);
    std::partial_sort(found.begin(), found.begin() + qsizetype(shown), found.end(), newestFirst);
    QList<RecentSaleRow> rows;
    rows.reserve(qsizetype(shown));
    QStringList unasked;
    for (size_t i = 0; i < shown; ++i) {
        const CashEntry &e = *found[i].entry;
        rows.append(RecentSaleRow{e.id, e.amountPaisas, e.date, e.note, m_billNumbers.value(e.id)});
        if (!m_askedBillNumbers.contains(e.id)) {
            m_askedBillNumbers.insert(e.id);
            unasked.append(e.id);
        }
    }
    const qint64 saturated = total > std::numeric_limits<qint64>::max()   ? std::numeric_limits<qint64>::max()
                             : total < std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::min()
                                                                          : qint64(total);
    const int count = int(std::min<size_t>(found.size(), size_t(std::numeric_limits<int>::max())));
    m_recent.setSales(std::move(rows));
    if (saturated != m_total || count != m_count) {
        m_total = saturated;
        m_count = count;
    }
    Q_EMIT figuresChanged();
    // Last: the look-up may finish at once and list the rows again.
    if (!unasked.isEmpty())
        lookUpBillNumbers(unasked);
}

QCoro::Task<void> SalesHubModel::lookUpBillNumbers(QStringList entryIds)
{
    QPointer<SalesHubModel> self(this);
    PosReceiptStore &receipts = m_services.receipts;
    const QHash<QString, qint64> found = co_await receipts.billNumbers(entryIds);
    if (!self || found.isEmpty())
        co_return;
    m_billNumbers.insert(found);
    refresh();
}

QCoro::Task<std::optional<SaleReceipt>> SalesHubModel::receiptForSale(QString entryId)
{
    const std::optional<RecentSaleRow> sale = findSale(entryId);
    if (!sale)
        co_return std::nullopt;
    const BusinessProfile business = m_services.profile.state();
    PosReceiptStore &receipts = m_services.receipts;
    std::optional<SaleReceipt> stored = co_await receipts.getReceipt(entryId, business);
    if (stored)
        co_return stored;
    co_return minimalReceipt(*sale, business);
}

std::optional<RecentSaleRow> SalesHubModel::findSale(const QString &entryId) const
{
    if (std::optional<RecentSaleRow> listed = m_recent.sale(entryId))
        return listed;
    for (const CashEntry &entry : m_services.ledger.state().cash)
        if (entry.id == entryId && isSale(entry))
            return RecentSaleRow{entry.id, entry.amountPaisas, entry.date, entry.note};
    return std::nullopt;
}

SaleReceipt SalesHubModel::minimalReceipt(const RecentSaleRow &sale, const BusinessProfile &business)
{
    // Sold on another device, or the receipt cannot be read: the sale's own figures.
    SaleReceipt minimal;
    minimal.business = business;
    minimal.subtotalPaisas = sale.amountPaisas;
    minimal.netPaisas = sale.amountPaisas;
    minimal.paidPaisas = sale.amountPaisas;
    minimal.soldAt = sale.date;
    return minimal;
}

void SalesHubModel::printAgain(const QString &entryId)
{
    m_action = std::make_shared<PendingChoice>();
    print(entryId, m_action);
}

void SalesHubModel::share(const QString &entryId)
{
    m_action = std::make_shared<PendingChoice>();
    shareSale(entryId, m_action);
}

QCoro::Task<void> SalesHubModel::lastAction()
{
    const std::shared_ptr<PendingChoice> done = m_action;
    while (done && !done->answer)
        co_await done->changed.wait();
}

QCoro::Task<void> SalesHubModel::print(QString entryId, std::shared_ptr<PendingChoice> done)
{
    const Resolve resolve{std::move(done)};
    QPointer<SalesHubModel> self(this);
    const std::optional<SaleReceipt> receipt = co_await receiptForSale(entryId);
    if (!self || !receipt)
        co_return;
    co_await m_delivery.printSaleReceipt(*receipt);
}

QCoro::Task<void> SalesHubModel::shareSale(QString entryId, std::shared_ptr<PendingChoice> done)
{
    const Resolve resolve{std::move(done)};
    QPointer<SalesHubModel> self(this);
    const std::optional<SaleReceipt> receipt = co_await receiptForSale(entryId);
    if (!self || !receipt)
        co_return;
    co_await m_delivery.shareAsPicture(*receipt);
}
