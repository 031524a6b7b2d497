#include "pos_receipt_store.h"

#include "document_writer.h"
#include "pos_codec.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

const QString PosReceiptStore::kStorageKey = QStringLiteral("rukkabooks_pos_receipts_v1");

namespace {

// Releases the store's turn when an operation ends, also by an exception.
class Turn {
public:
    explicit Turn(std::function<void()> release)
        : m_release(std::move(release))
    {
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn() { m_release(); }

private:
    std::function<void()> m_release;
};

} // namespace

PosReceiptStore::PosReceiptStore(PreferenceStore &prefs, const TenantContext &tenant, const Clock &clock,
                                 QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_tenant(tenant)
    , m_clock(clock)
{
}

QString PosReceiptStore::storageKey() const
{
    return tenantScopedKey(kStorageKey, m_tenant.currentTenantId());
}

QCoro::Task<void> PosReceiptStore::acquire()
{
    while (m_busy)
        co_await m_turns.wait();
    m_busy = true;
}

void PosReceiptStore::release()
{
    m_busy = false;
    m_turns.notify();
}

QCoro::Task<std::optional<ReceiptsDocument>> PosReceiptStore::indexed(QString key, QByteArray text)
{
    if (m_cache && m_cache->key == key && m_cache->document.text() == text)
        co_return std::optional<ReceiptsDocument>(m_cache->document);
    m_cache.reset();
    const auto read = [text] { return ReceiptsDocument::read(text); };
    QFuture<std::optional<ReceiptsDocument>> reading = QtConcurrent::run(read);
    std::optional<ReceiptsDocument> document = co_await reading;
    if (document)
        m_cache = Cached{key, *document};
    co_return document;
}

QCoro::Task<qint64> PosReceiptStore::saveReceipt(QString saleId, SaleReceipt receipt)
{
    if (saleId.trimmed().isEmpty())
        co_return receipt.billNumber;
    co_await acquire();
    const Turn turn([this] { release(); });
    const QString key = storageKey();
    try {
        const std::optional<QByteArray> stored = co_await m_prefs.getUtf8(key);
        std::optional<ReceiptsDocument> document;
        if (stored && !stored->isEmpty()) {
            document = co_await indexed(key, *stored);
            if (!document) {
                // Never destroy what could not be read: it may be the only copy of a shop's sales.
                co_await m_prefs.setUtf8(DocumentWriter::unreadableKey(key, m_clock.nowUtc()), *stored);
            }
        }
        if (!document)
            document.emplace();
        if (receipt.billNumber <= 0)
            receipt.billNumber = nextBillNumber(*document, saleId);
        const std::string entry = Json::write(receipt.toJson());
        m_cache.reset(); // so that the splice below does not copy a text the index still shares
        document->set(saleId, entry);
        co_await m_prefs.setUtf8(key, document->text());
        m_cache = Cached{key, std::move(*document)};
        co_return receipt.billNumber;
    } catch (...) {
        m_cache.reset();
        throw;
    }
}

qint64 PosReceiptStore::nextBillNumber(const ReceiptsDocument &document, const QString &saleId)
{
    // A sale kept again keeps the number it was printed with.
    if (const std::optional<json::value> kept = document.entry(saleId); kept && kept->is_object()) {
        const qint64 number = PosCodec::lenientInteger(kept->get_object(), "billNumber");
        if (number > 0)
            return number;
    }
    return document.highestBillNumber() + 1;
}

QCoro::Task<std::optional<SaleReceipt>> PosReceiptStore::getReceipt(QString saleId, BusinessProfile business)
{
    co_await acquire();
    const Turn turn([this] { release(); });
    try {
        const QString key = storageKey();
        const std::optional<QByteArray> stored = co_await m_prefs.getUtf8(key);
        if (!stored || stored->isEmpty())
            co_return std::nullopt;
        const std::optional<ReceiptsDocument> document = co_await indexed(key, *stored);
        if (!document)
            co_return std::nullopt;
        const std::optional<json::value> entry = document->entry(saleId);
        if (!entry || !entry->is_object())
            co_return std::nullopt;
        co_return SaleReceipt::fromJsonWithBusiness(entry->get_object(), business, m_clock);
    } catch (...) {
        // A store that cannot be read, or an entry that is no receipt: the caller shows what it can.
        co_return std::nullopt;
    }
}

QCoro::Task<QHash<QString, qint64>> PosReceiptStore::billNumbers(QStringList saleIds)
{
    QHash<QString, qint64> numbers;
    co_await acquire();
    const Turn turn([this] { release(); });
    try {
        const QString key = storageKey();
        const std::optional<QByteArray> stored = co_await m_prefs.getUtf8(key);
        if (!stored || stored->isEmpty())
            co_return numbers;
        const std::optional<ReceiptsDocument> document = co_await indexed(key, *stored);
        if (!document)
            co_return numbers;
        for (const QString &id : saleIds) {
            const std::optional<json::value> entry = document->entry(id);
            if (!entry || !entry->is_object())
                continue;
            const qint64 number = PosCodec::lenientInteger(entry->get_object(), "billNumber");
            if (number > 0)
                numbers.insert(id, number);
        }
    } catch (...) {
        // Numbers are only shown; a store that cannot be read shows none.
        numbers.clear();
    }
    co_return numbers;
}
