// Writes the seed inputs of every fuzz target from the program's own writers, so that the fuzzers start
// from texts the application really produces. Usage: fuzz_seeds <folder>; each target gets <folder>/<target>/.
#include "app_database.h"
#include "auth_session.h"
#include "backup_archive.h"
#include "business_profile.h"
#include "dev_server_store.h"
#include "fake_fuzz_clock.h"
#include "karobar_registry_controller.h"
#include "ledger_codec.h"
#include "ledger_journal.h"
#include "money.h"
#include "pos_codec.h"
#include "pos_receipt_store.h"
#include "receipts_document.h"
#include "sale_receipt.h"
#include "sqlite_preference_store.h"
#include "sync_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Set once by main before the first seed is written; write() builds every path from it.
QString g_root;

// Creates the target's folder when needed and replaces a seed of the same name. A failure ends the
// program with status 1, so an incomplete set of seeds does not pass for a finished one.
void write(const char *target, const char *name, const QByteArray &bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // write() returns the number of bytes taken, or -1 on an error, so this one comparison catches
    // both a short and a failed write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

QByteArray bytesOf(const std::string &text)
{
    // The length is passed along, so a zero byte inside the text does not cut it short.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A reply as the reply targets take it: the byte that picks status 200 and plain JSON, then the body.
QByteArray reply(const QByteArray &body, char selector = 0)
{
    // The count-and-character constructor gives one byte even for selector 0, which as a C string
    // would be empty.
    return QByteArray(1, selector) + body;
}

// The records refer to each other: e-1 belongs to p-1, e-2 to p-2, and c-1 is the cash side of e-2
// with the same 90000 paisas. Optional fields are filled in one record and empty in another, so
// the seeds show the writers' output for both. The journal, push and backup seeds pick records
// from here by position, so a new one belongs at the end of its list.
LedgerState sampleLedger()
{
    LedgerState s;
    s.parties.append(Party{"p-1", PartyType::customer, "Asif Traders", "03001234567", "Lahore", std::nullopt,
                           DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000)});
    s.parties.append(Party{"p-2", PartyType::supplier, "Noor Mills", std::nullopt, std::nullopt, "/pictures/noor.png",
                           std::nullopt});
    s.entries.append(LedgerEntry{"e-1", "p-1", 150050, TxType::creditGiven, DateTime::fromParts(2024, 3, 5, 9, 30),
                                 DateTime::fromParts(2024, 4, 1, 0, 0, 0, 0, true), "flour"});
    s.entries.append(LedgerEntry{"e-2", "p-2", 90000, TxType::supplierPaid, DateTime::fromParts(2024, 3, 6, 18, 0),
                                 std::nullopt, std::nullopt});
    s.cash.append(
        CashEntry{"c-1", 90000, false, "Supplier", DateTime::fromParts(2024, 3, 6, 18, 0), std::nullopt, "e-2"});
    s.hydrated = true;
    return s;
}

PosState samplePos()
{
    PosState s;
    s.categories.append(PosCategory{"cat-1", "Grocery", 0, std::nullopt});
    s.categories.append(PosCategory{"cat-2", "Drinks", 1, "/pictures/drinks.png"});
    s.items.append(PosItem("item-1", "cat-1", "Rice", 25000, "kg"));
    s.items.append(PosItem("item-2", "cat-2", "Cola 1.5 L", 22000, "bottle", "/pictures/cola.png", false));
    // The line repeats the item's name, price and unit; 2.5 kg at 25000 paisas makes a bill of
    // 62500.
    s.cart.append(CartLine{"item-1", "Rice", 25000, 2.5, "kg"});
    s.selectedCategoryId = "cat-1";
    s.pendingQty = "3";
    s.discountPercent = 5;
    s.paidPaisas = 70000;
    return s;
}

SaleReceipt sampleReceipt()
{
    const FixedFuzzClock clock;
    PosSale sale;
    sale.lines = samplePos().cart;
    // These figures are written out, not computed, and follow from samplePos: 62500 for the cart,
    // less 5 percent (3125), leaves 59375. A change to that cart or discount needs the same change
    // here. The 60000 paid is this sale's own amount and leaves 625 over.
    sale.subtotalPaisas = 62500;
    sale.discountPaisas = 3125;
    sale.netPaisas = 59375;
    sale.paidPaisas = 60000;
    sale.customerName = "Bilal";
    return buildSaleReceiptFromPos(sale, clock);
}

AuthSession sampleSession()
{
    // Every text is filled, because a session with an empty one does not restore (see
    // fuzz_api_sign_in.cpp).
    return AuthSession{"access", "refresh", "03001234567", "u-1", "t-1", "Corner Shop", "d-1", "t-1"};
}

void documents()
{
    write("ledger_document", "sample", LedgerCodec::encodeDocument(sampleLedger()));
    write("ledger_document", "empty", LedgerCodec::emptyDocument());
    write("pos_document", "sample", PosCodec::encodeDocument(samplePos()));
    write("pos_document", "empty", PosCodec::emptyDocument());

    ReceiptsDocument receipts;
    const std::string receipt = Json::write(sampleReceipt().toJson());
    receipts.set("sale-1", receipt);
    // The quotes in this key have to be escaped in the document, so the seed leads the index to
    // keys whose stored form differs from their text.
    receipts.set("sale \"2\"", receipt);
    write("receipts_document", "sample", receipts.text());

    BusinessProfile profile;
    profile.name = "Corner Shop";
    profile.contact = "03001234567";
    profile.businessType = "grocery";
    profile.logoPath = "/pictures/logo.png";
    profile.printerMac = "tcp://192.0.2.7:9100";
    write("business_profile", "sample", profile.toDocument());
    write("business_registry", "sample",
          KarobarRegistryController::listText({{"t-1", "Corner Shop"}, {"t-2", "Second Branch"}}));
    write("session_document", "sample", Json::writeBytes(sampleSession().toJson()));
}

// One record of each kind the ledger's journal holds, and a sale's receipt as the receipts' journal
// holds it.
void journalRecords()
{
    using Kind = LedgerChange::Kind;
    const LedgerState books = sampleLedger();
    // Each caller fills only the fields its kind of change uses; the rest keep their defaults when
    // the record is encoded.
    const auto record = [](const char *name, Kind kind, const auto &fill) {
        LedgerChange change;
        change.kind = kind;
        fill(change);
        write("journal_records", name, LedgerJournal::encode(change));
    };
    record("put-party", Kind::PutParty, [&](LedgerChange &c) { c.party = books.parties.at(0); });
    // Entry e-2 goes with c-1, the cash record that names it, so that the pair stays linked in
    // both kinds of record.
    const auto entryWithCash = [&](LedgerChange &c) {
        c.entry = books.entries.at(1);
        c.cash = books.cash.at(0);
    };
    record("put-entry", Kind::PutEntry, entryWithCash);
    record("update-entry", Kind::UpdateEntry, entryWithCash);
    record("put-cash", Kind::PutCash, [&](LedgerChange &c) { c.cash = books.cash.at(0); });
    // Both e-2 and p-1 also exist in the books fuzz_journal_records.cpp starts from, so these
    // deletes find something to remove.
    record("delete-entry", Kind::DeleteEntry, [](LedgerChange &c) { c.id = QStringLiteral("e-2"); });
    record("delete-party", Kind::DeleteParty, [](LedgerChange &c) { c.id = QStringLiteral("p-1"); });
    // Each record carries the position it had in sampleLedger: p-2 and e-2 at 1, c-1 at 0. The two
    // cash lists are parallel, so they need the same length and order.
    record("restore", Kind::Restore, [&](LedgerChange &c) {
        c.party = books.parties.at(1);
        c.partyAt = 1;
        c.entry = books.entries.at(1);
        c.entryAt = 1;
        c.restoredCash = {books.cash.at(0)};
        c.restoredCashAt = {0};
    });
    // The target's document starts with sale-1 alone, so this record adds a second receipt, while
    // the next one replaces the first and leaves the count at 1.
    write("journal_records", "receipt", PosReceiptStore::record(QStringLiteral("sale-2"), sampleReceipt()));
    write("journal_records", "receipt-again", PosReceiptStore::record(QStringLiteral("sale-1"), sampleReceipt()));
}

void texts()
{
    // Covers a fraction in milliseconds and one in microseconds, both values of the flag, the zero
    // value and the two ends of the range.
    const QList<DateTime> times = {DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000),
                                   DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123456, true), DateTime(0, false),
                                   DateTime(DateTime::maxMicros, true), DateTime(DateTime::minMicros, false)};
    int n = 0;
    for (const DateTime &t : times)
        write("date_time", qPrintable(QStringLiteral("written-%1").arg(++n)), t.toIsoString().toUtf8());
    // These two are typed by hand for forms the list above does not give: a space before the time
    // with an offset after it, and a date alone.
    write("date_time", "offset", "2024-03-05 14:07:09.5+05:30");
    write("date_time", "date", "2024-03-05");

    n = 0;
    // formatPaisas puts "Rs " in front, and mid(3) drops it to leave what a user would type.
    for (const qint64 paisas : {qint64(0), qint64(5), qint64(123456), qint64(100000000)})
        write("money", qPrintable(QStringLiteral("shown-%1").arg(++n)), Money::formatPaisas(paisas).mid(3).toUtf8());
    // The target starts its calculator with 1500.50 and turns every byte after the newline into a
    // key by its value modulo 17. The five bytes here therefore press 0, x, 5, + and 1.
    write("money", "calculator", "1500.50\n+2.5=");
}

// Replies and requests as the client and the development server write them.
void exchanges()
{
    const FixedFuzzClock clock;
    // One store serves the whole function, and the order matters: the code is needed to verify,
    // the token from that to get a caller, and the caller for the profile, the push and the pull.
    DevServerStore store(QStringLiteral(":memory:"), clock, 3600);
    store.open();

    const json::object otpBody{{"phone", "03001234567"}};
    const json::object sent = store.requestOtp(otpBody);
    const json::object verifyBody{{"phone", "03001234567"},
                                  {"code", sent.at("dev_code")},
                                  {"hardware_uuid", "hardware-1"},
                                  {"platform", ApiClient::clientPlatform},
                                  {"business_name", "Corner Shop"}};
    const json::object verified = store.verifyOtp(verifyBody);
    write("api_sign_in", "verified", reply(Json::writeBytes(verified)));
    write("api_sign_in", "refused", reply(R"({"error":"Invalid code"})", 3));

    const QString token = Json::toQString(verified.at("access_token").as_string());
    const DevServerStore::Caller caller = *store.authenticate("Bearer " + token.toLatin1());
    write("api_profile", "profile", reply(Json::writeBytes(store.tenantProfile(caller))));

    ApiClient api(QStringLiteral("http://127.0.0.1:9/api/v1"));
    SystemUuidSource uuids;
    // Only pushRequest is called on the worker, to wrap the batch in the body the client sends, so
    // its set of functions can stay empty.
    SyncWorker worker(api, SyncFunctions{}, clock, uuids);
    const LedgerState ledger = sampleLedger();
    const PosState pos = samplePos();
    // One upsert for each of five entity types, then the two forms of delete: SOFT_DELETE for a
    // party and DELETE for an item. Each mutation has its own key.
    const QList<OutboxMutation> batch = {
        {"k-1", "party", "UPSERT", LedgerCodec::partyPayload(ledger.parties.at(0)), clock.nowUtc()},
        {"k-2", "ledger_tx", "UPSERT", LedgerCodec::entryPayload(ledger.entries.at(0)), clock.nowUtc()},
        {"k-3", "cash_entry", "UPSERT", LedgerCodec::cashPayload(ledger.cash.at(0)), clock.nowUtc()},
        {"k-4", "pos_category", "UPSERT", PosCodec::categoryPayload(pos.categories.at(0)), clock.nowUtc()},
        {"k-5", "pos_item", "UPSERT", PosCodec::itemPayload(pos.items.at(0)), clock.nowUtc()},
        {"k-6", "party", "SOFT_DELETE", LedgerCodec::partyDeletedPayload(ledger.parties.at(1)), clock.nowUtc()},
        {"k-7", "pos_item", "DELETE", PosCodec::deletePayload("item-2"), clock.nowUtc()}};
    const json::object push = worker.pushRequest(batch);
    const json::object pushed = store.push(caller, caller.deviceId, push);
    write("api_push_results", "results", reply(Json::writeBytes(pushed)));
    // Asked for after the push, from cursor 0 and under another device id, so that the page has
    // the pushed changes to show.
    const std::string page = store.pull(caller, QStringLiteral("another-device"), json::object{{"cursor", 0}});
    write("api_pull_page", "page", reply(bytesOf(page)));

    // The request targets take the endpoint's number first (see fuzz_devserver_requests.cpp).
    const auto request = [](const char *name, char endpoint, const json::object &body) {
        // The endpoint byte must match the case labels of the target's switch; renumbering those
        // means renumbering the calls below.
        write("devserver_requests", name, QByteArray(1, endpoint) + Json::writeBytes(body));
    };
    request("otp-request", 0, otpBody);
    request("otp-verify", 1, verifyBody);
    request("token-refresh", 2, json::object{{"refresh_token", verified.at("refresh_token")}});
    request("profile-update", 3,
            json::object{{"business_name", "Corner Shop"},
                         {"business_type", "grocery"},
                         {"phone", "03001234567"},
                         {"address", "Main Bazaar"}});
    request("push", 4, push);
    request("pull", 5, json::object{{"cursor", 0}, {"limit", 200}, {"bootstrap", true}});
    // Written without the helper because the target passes these bytes on as a header and not as a
    // JSON body.
    write("devserver_requests", "authorization", QByteArray(1, 6) + "Bearer " + token.toLatin1());
}

// A backup of a small data folder (a ledger, a session, one queued change), as the app writes it.
void backups()
{
    // Holds both databases and the finished backup, and is deleted with them on return, so the
    // archive has to be read back before then.
    QTemporaryDir folder;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed-prefs"));
        db.setDatabaseName(folder.filePath(SqlitePreferenceStore::defaultFileName()));
        db.open();
        // The file is new and empty, so this must come before the INSERT, which needs the
        // preferences table.
        SqlitePreferenceStore::prepareFile(db, SqlitePreferenceStore::Options{});
        QSqlQuery q(db);
        // One statement adds two rows; the four values are bound in the order key, value, key,
        // value.
        q.prepare(QStringLiteral("INSERT INTO preferences (key, kind, value) VALUES (?, 's', ?), (?, 's', ?)"));
        q.addBindValue(QStringLiteral("rukkabooks_ledger_v1_t-1"));
        q.addBindValue(LedgerCodec::encodeDocument(sampleLedger()));
        q.addBindValue(QStringLiteral("rukkabooks_session"));
        q.addBindValue(Json::writeBytes(sampleSession().toJson()));
        q.exec();
        db.close();
    }
    // Runs after the scope above has destroyed the query and the handle, which would otherwise
    // still hold the connection.
    QSqlDatabase::removeDatabase(QStringLiteral("seed-prefs"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed-db"));
        db.setDatabaseName(folder.filePath(AppDatabase::fileName()));
        db.open();
        QSqlQuery q(db);
        // The tables must exist before the queued change can be inserted into sync_outbox.
        for (const QString &statement : AppDatabase::schemaStatements())
            q.exec(statement);
        q.exec(QStringLiteral("INSERT INTO sync_outbox (idempotency_key, entity_type, operation, payload_json, "
                              "created_at) VALUES ('k-1', 'party', 'UPSERT', '{\"id\":\"p-1\"}', 1709600000)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed-db"));
    const QString file = folder.filePath(QStringLiteral("seed.rukkabackup"));
    Backup::WriteOptions options;
    options.appVersion = QStringLiteral("seed");
    // The same user id and phone as in sampleSession, so the backup's owner agrees with the
    // session in the folder.
    options.owner = Backup::Owner{QStringLiteral("u-1"), QStringLiteral("03001234567")};
    Backup::write(folder.path(), file, options, {});
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    write("backup_file", "small", in.readAll());
}

} // namespace

// Returns 2 for a wrong number of arguments, before anything is written. Each group of seeds
// builds its own data, so the groups depend on g_root but not on each other's order.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    documents();
    journalRecords();
    texts();
    exchanges();
    backups();
    return 0;
}
