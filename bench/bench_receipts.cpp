// Receipts of a busy shop: the printer's byte stream of a 30-line receipt with its logo, and reading and
// saving a receipt among 50,000 stored ones.
#include "escpos_receipt.h"
#include "pos_receipt_store.h"
#include "receipt_logo.h"
#include "sqlite_preference_store.h"
#include "storage_variants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <boost/json/monotonic_resource.hpp>

namespace {

constexpr int kStoredReceipts = 50'000;

SaleReceipt receiptWithLines(int lines, const QString &logoPath)
{
    SaleReceipt r;
    r.business.name = QStringLiteral("Ali Traders");
    r.business.contact = QStringLiteral("0300-1234567");
    r.business.address = QStringLiteral("Shop 12, Main Bazar, Lahore");
    r.business.logoPath = logoPath;
    qint64 subtotal = 0;
    for (int i = 0; i < lines; ++i) {
        const double qty = i % 3 == 0 ? 1.5 : 2.0;
        const qint64 price = 1250 + 37 * i;
        const qint64 total = qint64(std::llround(qty * double(price)));
        r.lines.append(
            SaleReceiptLine{QStringLiteral("Item number %1").arg(i), qty, QStringLiteral("kg"), price, total});
        subtotal += total;
    }
    r.subtotalPaisas = subtotal;
    r.discountPaisas = subtotal / 20;
    r.netPaisas = subtotal - r.discountPaisas;
    r.paidPaisas = r.netPaisas + 5000;
    r.soldAt = DateTime::fromParts(2025, 3, 5, 15, 7, 0);
    r.customerName = QStringLiteral("Bilal");
    return r;
}

QString saleId(int i)
{
    return QStringLiteral("20000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// A logo picture of the given size: a coloured disc with some text, saved in the given format.
QString writeLogo(const QTemporaryDir &dir, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 240, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 90, 160));
    painter.drawEllipse(QRectF(width * 0.1, height * 0.1, width * 0.8, height * 0.8));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("logo.") + QString::fromLatin1(format).toLower());
    image.save(path, format);
    return path;
}

void escPosReceiptWithLogo(benchmark::State &state, int width, int height, const char *format)
{
    QTemporaryDir dir;
    const SaleReceipt receipt = receiptWithLines(30, writeLogo(dir, width, height, format));
    for (auto _ : state) {
        // What the print path does off the interface thread: load, decode and square the logo, then build.
        const std::optional<QImage> logo =
            ReceiptLogo::loadSquaredLogo(receipt.business.logoPath, ReceiptLogo::kSide58);
        QByteArray bytes = buildEscPosBytes(receipt, logo);
        benchmark::DoNotOptimize(bytes);
        if (!logo)
            state.SkipWithError("the logo did not load");
    }
}

void escPosReceiptWith512PngLogo(benchmark::State &state)
{
    escPosReceiptWithLogo(state, 512, 512, "PNG");
}

void escPosReceiptWithPhotoLogo(benchmark::State &state)
{
    escPosReceiptWithLogo(state, 2048, 1536, "JPG");
}

// Receipts of one to five lines, as the store writes them (50,000 for the busy shop).
QByteArray receiptsDocument(int receipts);

const QByteArray &storedDocument()
{
    static const QByteArray text = receiptsDocument(kStoredReceipts);
    return text;
}

QByteArray receiptsDocument(int receipts)
{
    const QByteArray text = [receipts] {
        std::string out = "{";
        for (int i = 0; i < receipts; ++i) {
            if (i > 0)
                out.push_back(',');
            Json::appendString(out, saleId(i).toStdString());
            out.push_back(':');
            Json::append(out, receiptWithLines(1 + i % 5, QString()).toJson());
        }
        out.push_back('}');
        return QByteArray(out.data(), qsizetype(out.size()));
    }();
    return text;
}

// The stored receipts in one of the preference store's storage variants (the benchmark's argument).
struct Shop {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    SqlitePreferenceStore prefs;
    NoSessionTenantContext tenant;
    SystemClock clock;
    std::unique_ptr<PosReceiptStore> store = std::make_unique<PosReceiptStore>(prefs, tenant, clock);

    explicit Shop(benchmark::State &state)
        : prefs(path, StorageVariants::options(int(state.range(0))))
    {
        state.SetLabel(StorageVariants::label(int(state.range(0))));
        QCoro::waitFor(prefs.setUtf8(QStringLiteral("rukkabooks_pos_receipts_v1_default"), storedDocument()));
    }
};

template <class F>
double timed(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The usual case: the document was indexed by an earlier call; the stored text is read and compared.
void getReceipt(benchmark::State &state)
{
    Shop shop(state);
    QCoro::waitFor(shop.store->getReceipt(saleId(0), BusinessProfile{}));
    int n = 0;
    for (auto _ : state) {
        std::optional<SaleReceipt> r;
        state.SetIterationTime(timed([&] {
            r = QCoro::waitFor(shop.store->getReceipt(saleId((n++ * 7919) % kStoredReceipts), BusinessProfile{}));
        }));
        if (!r)
            state.SkipWithError("receipt not found");
    }
    state.counters["MB"] = double(storedDocument().size()) / 1e6;
}

// The first call after start or after a business switch: the document is read and indexed.
void getReceiptFirstCall(benchmark::State &state)
{
    Shop shop(state);
    for (auto _ : state) {
        shop.store = std::make_unique<PosReceiptStore>(shop.prefs, shop.tenant, shop.clock);
        std::optional<SaleReceipt> r;
        state.SetIterationTime(
            timed([&] { r = QCoro::waitFor(shop.store->getReceipt(saleId(4242), BusinessProfile{})); }));
        if (!r)
            state.SkipWithError("receipt not found");
    }
}

// What every call would cost without the index: parse the whole document and read one entry.
void parseWholeDocument(benchmark::State &state)
{
    const QByteArray &text = storedDocument();
    const SystemClock clock;
    for (auto _ : state) {
        json::monotonic_resource memory;
        const std::optional<json::value> doc = Json::parse(Json::view(text), &memory);
        const SaleReceipt r = SaleReceipt::fromJsonWithBusiness(
            doc->get_object().at("20000000-0000-4000-8000-000000004242").get_object(), BusinessProfile{}, clock);
        benchmark::DoNotOptimize(r);
    }
}

// A preference store without journals over the SQLite one: the receipt store as it was, writing the whole
// document at every sale.
class WithoutJournal final : public PreferenceStore {
public:
    explicit WithoutJournal(PreferenceStore &prefs)
        : m_prefs(prefs)
    {
    }
    QCoro::Task<std::optional<QByteArray>> getUtf8(QString key) override { return m_prefs.getUtf8(key); }
    QCoro::Task<void> setUtf8(QString key, QByteArray value) override { return m_prefs.setUtf8(key, value); }
    QCoro::Task<std::optional<bool>> getBool(QString key) override { return m_prefs.getBool(key); }
    QCoro::Task<void> setBool(QString key, bool value) override { return m_prefs.setBool(key, value); }
    QCoro::Task<void> remove(QString key) override { return m_prefs.remove(key); }

private:
    PreferenceStore &m_prefs;
};

// Bytes written per sale (the process's write counters, WAL included): argument 0 the busy shop's 50,000
// receipts, 1 a tenth of them; second argument 0 the store as it was (the whole document per sale), 1 the
// journal (the sale's receipt appended; the checkpoint's cost spread over the sales between two).
void bytesPerSale(benchmark::State &state)
{
    const bool tenth = state.range(0) == 1;
    const bool journal = state.range(1) == 1;
    state.SetLabel(std::string(tenth ? "5,000 receipts" : "50,000 receipts") +
                   (journal ? ", journal" : ", whole document per sale (before)"));
    QTemporaryDir dir;
    const QString key = QStringLiteral("rukkabooks_pos_receipts_v1_default");
    SqlitePreferenceStore sqlite(dir.filePath(QStringLiteral("prefs.sqlite")));
    const QByteArray document = tenth ? receiptsDocument(kStoredReceipts / 10) : storedDocument();
    QCoro::waitFor(sqlite.writeCheckpoint(key, {{key, document}}));
    WithoutJournal plain(sqlite);
    NoSessionTenantContext tenant;
    SystemClock clock;
    PosReceiptStore store(journal ? static_cast<PreferenceStore &>(sqlite) : plain, tenant, clock);
    const SaleReceipt receipt = receiptWithLines(3, QString());
    const int sales = journal ? 50 : 5;
    int n = 0;
    double perSale = 0, perSaleToDisk = 0, checkpointToDisk = 0;
    for (auto _ : state) {
        const StorageVariants::WriteCounters before = StorageVariants::writeCounters();
        for (int i = 0; i < sales; ++i)
            QCoro::waitFor(store.saveReceipt(saleId(kStoredReceipts + n++), receipt));
        const StorageVariants::WriteCounters after = StorageVariants::writeCounters();
        perSale += double(after.written - before.written) / sales;
        perSaleToDisk += double(after.toDisk - before.toDisk) / sales;
        // A checkpoint: the whole document written once.
        QCoro::waitFor(sqlite.writeCheckpoint(key, {{key, document}}));
        checkpointToDisk += double(StorageVariants::writeCounters().toDisk - after.toDisk);
    }
    const double iterations = double(state.iterations());
    state.counters["written_KB_per_sale"] = perSale / iterations / 1024;
    state.counters["to_disk_KB_per_sale"] = perSaleToDisk / iterations / 1024;
    if (journal) {
        const double limit = double(PosReceiptStore::kJournalRecords);
        state.counters["to_disk_KB_per_sale_with_checkpoints"] =
            (perSaleToDisk / iterations * (limit - 1) + checkpointToDisk / iterations) / limit / 1024;
    }
}

// Saving the receipt of a new sale: read, splice in, append it (or, in variant 0 and at a checkpoint,
// write the whole document back). SQLite, synchronous.
void saveReceipt(benchmark::State &state)
{
    Shop shop(state);
    QCoro::waitFor(shop.store->getReceipt(saleId(0), BusinessProfile{}));
    const SaleReceipt receipt = receiptWithLines(3, QString());
    int n = 0;
    for (auto _ : state) {
        const QString id = saleId(kStoredReceipts + n++);
        state.SetIterationTime(timed([&] { QCoro::waitFor(shop.store->saveReceipt(id, receipt)); }));
    }
}

} // namespace

BENCHMARK(escPosReceiptWith512PngLogo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(escPosReceiptWithPhotoLogo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(getReceipt)
    ->Arg(0)
    ->Arg(StorageVariants::standard)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(getReceiptFirstCall)
    ->Arg(0)
    ->Arg(StorageVariants::standard)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(parseWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(bytesPerSale)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(saveReceipt)
    ->Arg(0)
    ->Arg(StorageVariants::standard)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
