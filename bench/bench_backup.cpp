// Backing up and restoring a busy shop's data folder: the ledger document and its backup copy (about
// 97 MB of JSON, stored compressed), 50,000 receipts' worth of document and a queued outbox.
#include "app_database.h"
#include "backup_archive.h"
#include "busy_shop.h"
#include "clock.h"
#include "run_to_completion.h"
#include "sqlite_preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Shop {
    QTemporaryDir dir;
    QString backupFile;

    Shop()
    {
        {
            SqlitePreferenceStore prefs(QDir(dir.path()).filePath(SqlitePreferenceStore::defaultFileName()));
            const QByteArray ledger = BusyShop::ledgerDocument();
            runToCompletion(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_shop"), ledger));
            runToCompletion(prefs.setUtf8(QStringLiteral("rukkabooks_ledger_v1_backup_shop"), ledger));
            // A receipts document of the size 50,000 sales make (one receipt repeated under new ids).
            QByteArray receipts("{");
            quint64 seed = 7;
            for (int i = 0; i < 50000; ++i) {
                if (i > 0)
                    receipts.append(',');
                receipts.append('"')
                    .append(BusyShop::id(seed).toLatin1())
                    .append("\":{\"businessName\":\"Busy Shop\",\"lines\":[{\"name\":\"Sugar\",\"qty\":2.0,"
                            "\"unitPricePaisas\":15000}],\"netPaisas\":30000}");
            }
            receipts.append('}');
            runToCompletion(prefs.setUtf8(QStringLiteral("rukkabooks_pos_receipts_v1_shop"), receipts));
            prefs.close();
        }
        SystemClock clock;
        AppDatabase db(dir.path(), clock);
        QList<AppDatabase::OutboxInsert> rows;
        quint64 seed = 11;
        for (int i = 0; i < 20000; ++i)
            rows.append({BusyShop::id(seed), QStringLiteral("ledger_transaction"), QStringLiteral("UPSERT"),
                         QStringLiteral(R"({"tenantId":"shop","amountPaisas":12345,"note":"a busy day"})"), i});
        runToCompletion(db.insertOutboxRows(rows));
        db.close();
        backupFile = QDir(dir.path()).filePath(QStringLiteral("shop") + Backup::fileSuffix());
    }
};

Shop &shop()
{
    static Shop s;
    return s;
}

void BM_BackUpBusyShop(benchmark::State &state)
{
    Shop &s = shop();
    for (auto _ : state)
        Backup::write(s.dir.path(), s.backupFile, Backup::WriteOptions{QStringLiteral("bench"), {}, {}, {}}, {});
    state.counters["file_MB"] = double(QFileInfo(s.backupFile).size()) / 1e6;
}
BENCHMARK(BM_BackUpBusyShop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Checking the file in full (checksums, integrity, every document decoded), making fresh files of it,
// then swapping them in.
void BM_RestoreBusyShop(benchmark::State &state)
{
    Shop &s = shop();
    if (!QFileInfo::exists(s.backupFile))
        Backup::write(s.dir.path(), s.backupFile, Backup::WriteOptions{QStringLiteral("bench"), {}, {}, {}}, {});
    for (auto _ : state) {
        QTemporaryDir target;
        Backup::stageRestore(s.backupFile, target.path(), {});
        Backup::markStaged(target.path());
        Backup::commitStaged(target.path());
    }
}
BENCHMARK(BM_RestoreBusyShop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
