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
    if (m_cache && m_cache->key == key && m_cache->journal == 0 && m_cache->stored == text)
        co_return std::optional<ReceiptsDocument>(m_cache->document);
    m_cache.reset();
    const auto read = [text] { return ReceiptsDocument::read(text); };
    QFuture<std::optional<ReceiptsDocument>> reading = QtConcurrent::run(read);
    std::optional<ReceiptsDocument> document = co_await reading;
    if (document)
        m_cache = Cached{key, *document, text, 0, {}};
    co_return document;
}

void PosReceiptStore::applyRecord(ReceiptsDocument &document, const QByteArray &record)
{
    const std::optional<json::value> value = Json::parse(Json::view(record));
    const json::object *o = value && value->is_object() ? &value->get_object() : nullptr;
    const json::value *sale = o ? o->if_contains("sale") : nullptr;
    const json::value *receipt = o ? o->if_contains("receipt") : nullptr;
    const auto unreadable = [&record] {
        return PreferenceStoreError("a receipt in the journal of the receipts cannot be read: " +
                                    record.left(200).toStdString());
    };
    if (!sale || !sale->is_string() || !receipt || !receipt->is_object())
        throw unreadable();
    std::string text;
    try {
        text = Json::write(*receipt);
    } catch (const Json::WriteError &) {
        // A number beyond a double (1e400 reads as infinity): never written by a sale, and no text for it.
        throw unreadable();
    }
    document.set(Json::toQString(sale->get_string()), text);
}

QByteArray PosReceiptStore::record(const QString &saleId, const SaleReceipt &receipt)
{
    json::object record;
    record.emplace("sale", Json::fromQString(saleId));
    record.emplace("receipt", receipt.toJson());
    return Json::writeBytes(record);
}

QCoro::Task<PosReceiptStore::Current> PosReceiptStore::current(QString key)
{
    const PreferenceStore::StoredDocument stored = co_await m_prefs.readDocument(key, QString());
    Current out;
    out.journal = stored.journal.size();
    out.stored = stored.primary.value_or(QByteArray());
    qsizetype applied = 0;
    // The cached document stands for the stored text and the first records of its journal.
    if (m_cache && m_cache->key == key && m_cache->stored == out.stored && m_cache->journal <= out.journal &&
        (m_cache->journal == 0 || stored.journal.at(m_cache->journal - 1) == m_cache->lastRecord)) {
        out.document = m_cache->document;
        applied = m_cache->journal;
    } else if (!out.stored.isEmpty()) {
        out.document = co_await indexed(key, out.stored);
        if (!out.document)
            out.unreadable = out.stored;
    }
    if (stored.journal.isEmpty() || (!out.document && out.unreadable))
        co_return out;
    if (!out.document)
        out.document.emplace();
    m_cache.reset(); // so that the splices below do not copy a text the cache still shares
    // On a pool thread: up to a checkpoint's worth of receipts spliced into a large text. It hands back
    // what went wrong instead of throwing across the future.
    struct Applied {
        ReceiptsDocument document;
        std::string error;
    };
    const auto applyJournal = [document = std::move(*out.document), journal = stored.journal, applied]() mutable {
        Applied result;
        try {
            for (qsizetype i = applied; i < journal.size(); ++i)
                applyRecord(document, journal.at(i));
        } catch (const PreferenceStoreError &e) {
            result.error = e.what();
        }
        result.document = std::move(document);
        return result;
    };
    out.document.reset();
    QFuture<Applied> applying = QtConcurrent::run(std::move(applyJournal));
    Applied result = co_await applying;
    if (!result.error.empty())
        throw PreferenceStoreError(result.error);
    out.document = std::move(result.document);
    out.lastRecord = stored.journal.last();
    m_cache = Cached{key, *out.document, out.stored, out.journal, out.lastRecord};
    co_return out;
}

QCoro::Task<qint64> PosReceiptStore::saveReceipt(QString saleId, SaleReceipt receipt)
{
    if (saleId.trimmed().isEmpty())
        co_return receipt.billNumber;
    co_await acquire();
    const Turn turn([this] { release(); });
    const QString key = storageKey();
    try {
        Current stored = co_await current(key);
        if (stored.unreadable) {
            // Never destroy what could not be read: it may be the only copy of a shop's sales.
            co_await m_prefs.setUtf8(DocumentWriter::unreadableKey(key, m_clock.nowUtc()), *stored.unreadable);
        }
        ReceiptsDocument document = stored.document ? std::move(*stored.document) : ReceiptsDocument();
        stored.document.reset();
        if (receipt.billNumber <= 0)
            receipt.billNumber = nextBillNumber(document, saleId);
        const std::string entry = Json::write(receipt.toJson());
        m_cache.reset(); // so that the splice below does not copy a text the index still shares
        document.set(saleId, entry);
        const bool append = m_prefs.keepsJournals() && !stored.unreadable && stored.journal + 1 < kJournalRecords;
        if (append) {
            // The sale's receipt alone; the document is written whole at the next checkpoint.
            const QByteArray text = record(saleId, receipt);
            const QList<QByteArray> records{text};
            co_await m_prefs.appendJournal(key, records);
            m_cache = Cached{key, std::move(document), stored.stored, stored.journal + 1, text};
        } else {
            const QList<std::pair<QString, QByteArray>> texts{{key, document.text()}};
            co_await m_prefs.writeCheckpoint(key, texts);
            m_cache = Cached{key, document, document.text(), 0, {}};
        }
        co_return receipt.billNumber;
    } catch (...) {
        m_cache.reset();
        throw;
    }
}

QCoro::Task<std::optional<QByteArray>> PosReceiptStore::currentDocument(QString key)
{
    co_await acquire();
    const Turn turn([this] { release(); });
    Current stored;
    try {
        stored = co_await current(key);
    } catch (...) {
        m_cache.reset();
        throw;
    }
    if (stored.document)
        co_return stored.document->text();
    co_return stored.unreadable;
}

QCoro::Task<void> PosReceiptStore::checkpoint()
{
    co_await acquire();
    const Turn turn([this] { release(); });
    const QString prefix = kStorageKey + QLatin1Char('_');
    const QStringList keys = co_await m_prefs.journaledKeys();
    try {
        for (const QString &key : keys) {
            if (!key.startsWith(prefix))
                continue;
            const Current stored = co_await current(key);
            // An unreadable document keeps its journal: the next sale sets the text aside first.
            if (!stored.document)
                continue;
            const QByteArray text = stored.document->text();
            const QList<std::pair<QString, QByteArray>> texts{{key, text}};
            co_await m_prefs.writeCheckpoint(key, texts);
            m_cache = Cached{key, *stored.document, text, 0, {}};
        }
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
        const Current stored = co_await current(storageKey());
        const std::optional<ReceiptsDocument> &document = stored.document;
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
        const Current stored = co_await current(storageKey());
        const std::optional<ReceiptsDocument> &document = stored.document;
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
