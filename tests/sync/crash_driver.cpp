// Makes a numbered stream of edits in a data folder until it is killed, printing "WRITTEN <n>" each
// time the documents holding edits 1..n are known to be stored. Used by test_crash_recovery.
//
// Edit n: n % 4 == 0 a POS category "c<n>"; 1 a party "p<n>"; 2 a payment of n paisas from the party
// of edit n - 1 (an entry and its linked cash entry); 3 a cash entry of n paisas.
#include "app_database.h"
#include "crash_stream.h"
#include "database_outbox_writer.h"
#include "ledger_controller.h"
#include "pos_controller.h"
#include "run_to_completion.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: crash_driver <data folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    SystemClock clock;
    SystemUuidSource uuids;
    CrashStream::Tenant tenant;
    SqlitePreferenceStore prefs(QDir(dir).filePath(SqlitePreferenceStore::defaultFileName()));
    AppDatabase database(dir, clock);
    DatabaseOutboxWriter outbox(database, uuids, clock);
    LedgerController ledger(prefs, tenant, clock, uuids, &outbox);
    PosController pos(PosController::Services{prefs, tenant, clock, uuids, &outbox});
    runToCompletion(ledger.hydrate());
    runToCompletion(pos.hydrate());
    if (ledger.loadStatus() != DocumentLoadStatus::Loaded || pos.loadStatus() != DocumentLoadStatus::Loaded) {
        std::fprintf(stderr, "load failed: %s %s\n", qUtf8Printable(ledger.loadError()),
                     qUtf8Printable(pos.loadError()));
        return 3;
    }
    const QSet<qint64> done = CrashStream::numbers(ledger.state(), pos.state());
    qint64 n = done.isEmpty() ? 1 : *std::max_element(done.cbegin(), done.cend()) + 1;
    std::printf("START %lld\n", n);
    std::fflush(stdout);
    for (;;) {
        const int burst = 1 + int(QRandomGenerator::global()->bounded(4));
        for (int i = 0; i < burst; ++i, ++n) {
            switch (n % 4) {
            case 0:
                pos.addCategory(QStringLiteral("c%1").arg(n));
                break;
            case 1:
                ledger.addParty(QStringLiteral("p%1").arg(n), PartyType::customer);
                break;
            case 2: {
                const QString name = QStringLiteral("p%1").arg(n - 1);
                const auto &parties = ledger.state().parties;
                const auto party =
                    std::find_if(parties.cbegin(), parties.cend(), [&](const Party &p) { return p.name == name; });
                if (party == parties.cend()) {
                    std::fprintf(stderr, "party %s missing\n", qUtf8Printable(name));
                    return 4;
                }
                ledger.addEntry(party->id, TxType::paymentReceived, n, clock.now(), std::nullopt, QString());
                break;
            }
            default:
                ledger.addCash(n, QStringLiteral("k"), true);
                break;
            }
        }
        try {
            runToCompletion(ledger.flush());
            runToCompletion(pos.flush());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "flush failed: %s\n", e.what());
            return 5;
        }
        std::printf("WRITTEN %lld\n", n - 1);
        std::fflush(stdout);
    }
}
