// The sync worker wired to the real database, session and stores, against the development server (and a
// canned server where the reply must be one the development server never gives).
#include "ledger_codec.h"
#include "ledger_journal.h"
#include "pos_codec.h"

#include "canned_http_server.h"
#include "sync_device.h"

using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("03001234567");

QStringList partyNames(const LedgerState &state)
{
    QStringList names;
    for (const Party &p : state.parties)
        names << p.name;
    names.sort();
    return names;
}

} // namespace

class SyncServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pushesInBatchesAndKeepsWhatIsRefused();
    void bootstrapsAnotherDeviceAndStoresBeforeTheCursor();
    void refreshesAnExpiredToken();
    void resendsAfterAStopBetweenPushAndConfirmation();
    void dispatchesPulledChangesToTheirStores();
    void pullsOnlyIntoTheSignInBusiness();
};

void SyncServerTest::pushesInBatchesAndKeepsWhatIsRefused()
{
    TestServer server;
    Device shop(server.baseUrl());
    shop.signIn(kPhone);

    // Nothing queued: no push, but the pull runs and stores its cursor.
    shop.sync();
    QCOMPARE(server.server.store().changeCount(), 0);
    const std::optional<SyncStateData> state = await(shop.database.readSyncState());
    QVERIFY(state.has_value());
    QCOMPARE(state->deviceId, shop.auth->session()->deviceId);

    // Changes the server refuses (a kind it does not know) leave the queue for the refused list, with
    // the server's reason; they hold back nothing. The rest go out 200 at a time, oldest first.
    const json::object receipt{{"id", "r"}, {"tenantId", Json::fromQString(shop.auth->session()->tenantId)}};
    shop.outbox.enqueue(Mutation{QStringLiteral("receipt"), QStringLiteral("UPSERT"), receipt});
    shop.outbox.enqueue(Mutation{QStringLiteral("receipt"), QStringLiteral("UPSERT"), receipt});
    for (int i = 0; i < 250; ++i)
        shop.ledger->addParty(QStringLiteral("Party %1").arg(i), PartyType::customer);
    shop.settle();

    shop.sync();
    QCOMPARE(server.server.store().changeCount(), 198);
    QCOMPARE(shop.pending().size(), 52);
    const QList<RefusedChange> refused = await(shop.database.refusedChanges());
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused[0].entityType, QStringLiteral("receipt"));
    QVERIFY2(!refused[0].reason.isEmpty(), qPrintable(refused[0].reason));
    shop.sync();
    QCOMPARE(server.server.store().changeCount(), 250);
    QVERIFY(shop.pending().isEmpty());
    QCOMPARE(await(shop.database.refusedChanges()).size(), 2);
    QCOMPARE(shop.worker->failureCount(), 0);
    QVERIFY(shop.waits.isEmpty());

    // A refused change is never replayed over the books at load: an entry edited since keeps its amount.
    const QString partyId = shop.ledger->state().parties.first().id;
    shop.ledger->addEntry(partyId, TxType::creditGiven, 1000, DateTime::fromParts(2025, 3, 4, 10, 0), std::nullopt, {});
    shop.settle();
    const QString entryKey = shop.pending().last().idempotencyKey;
    const QString entryId = shop.ledger->state().entries.first().id;
    await(shop.database.refuseOutbox(entryKey, QStringLiteral("closed period")));
    shop.ledger->updateEntry(entryId, TxType::creditGiven, 2500, DateTime::fromParts(2025, 3, 4, 10, 0), std::nullopt,
                             {});
    shop.settle();
    shop.sync();
    QVERIFY(shop.pending().isEmpty());
    LedgerController reloaded(shop.prefs, *shop.auth, shop.clock, shop.uuids, &shop.outbox);
    await(reloaded.hydrate());
    QCOMPARE(reloaded.state().entries.first().amountPaisas, 2500);
    await(reloaded.flush());
}

void SyncServerTest::bootstrapsAnotherDeviceAndStoresBeforeTheCursor()
{
    TestServer server;
    Device first(server.baseUrl());
    first.signIn(kPhone);
    for (int i = 0; i < 450; ++i)
        first.ledger->addParty(QStringLiteral("Party %1").arg(i, 3, 10, QLatin1Char('0')), PartyType::supplier);
    first.settle();
    for (int i = 0; i < 3; ++i)
        first.sync();
    QVERIFY(first.pending().isEmpty());

    // The second machine starts from cursor 0 and takes three pages of the business in one pass.
    Device second(server.baseUrl());
    second.signIn(kPhone);
    QCOMPARE(second.cursor(), qint64(0));
    second.sync();
    QCOMPARE(second.worker->failureCount(), 0);
    QCOMPARE(partyNames(second.ledger->state()), partyNames(first.ledger->state()));
    QCOMPARE(second.cursor(), qint64(450));
    // By the time the cursor is stored, so are the books it covers (the document and its journal).
    const PreferenceStore::StoredDocument stored =
        await(second.prefs.readDocument(second.ledger->storageKey(), second.ledger->backupStorageKey()));
    QVERIFY(stored.primary.has_value());
    const std::optional<json::value> document = Json::parse(Json::view(*stored.primary));
    LedgerState books = LedgerCodec::stateFromJson(document->as_object());
    LedgerJournal::Replayer replay;
    for (const QByteArray &record : stored.journal)
        replay(books, *Json::parse(Json::view(record)));
    QCOMPARE(books.parties.size(), qsizetype(450));
    // Pulled changes are not queued again.
    QVERIFY(second.pending().isEmpty());

    // Another pass finds nothing new.
    second.sync();
    QCOMPARE(second.ledger->state().parties.size(), qsizetype(450));
}

void SyncServerTest::refreshesAnExpiredToken()
{
    TestServer server(60);
    Device shop(server.baseUrl());
    shop.signIn(kPhone);
    const QString oldToken = shop.auth->session()->accessToken;
    server.clock.advanceSeconds(120);
    shop.ledger->addParty(QStringLiteral("Bilal"), PartyType::customer);
    shop.settle();

    shop.sync();
    QCOMPARE(shop.worker->failureCount(), 0);
    QVERIFY(shop.pending().isEmpty());
    QVERIFY(shop.auth->session()->accessToken != oldToken);
    QCOMPARE(server.server.store().changeCount(), 1);

    // Signed out: nothing is anybody's to send; the change waits for its user.
    shop.ledger->addParty(QStringLiteral("Sana"), PartyType::customer);
    shop.settle();
    await(shop.auth->signOut());
    shop.sync();
    QCOMPARE(shop.worker->failureCount(), 0);
    QCOMPARE(shop.pending().size(), 1);
    QCOMPARE(server.server.store().changeCount(), 1);
}

void SyncServerTest::resendsAfterAStopBetweenPushAndConfirmation()
{
    TestServer server;
    MemorySecretStore secrets;
    QTemporaryDir folder;
    {
        Device shop(server.baseUrl(), folder.path(), &secrets);
        shop.signIn(kPhone);
        for (const char *name : {"Ali", "Bilal", "Sana"})
            shop.ledger->addParty(QString::fromLatin1(name), PartyType::customer);
        shop.settle();
        // The batch reaches the server, and the program stops before any confirmation is stored.
        const SyncFunctions functions = makeSyncFunctions(shop.database, shop.api, *shop.auth, *shop.ledger, *shop.pos);
        const QList<OutboxMutation> batch = await(functions.loadPending());
        await(shop.api.pushSync(shop.worker->pushRequest(batch)));
        QCOMPARE(server.server.store().changeCount(), 3);
    }

    Device restarted(server.baseUrl(), folder.path(), &secrets);
    QVERIFY(restarted.auth->session().has_value());
    restarted.openBooks();
    QCOMPARE(restarted.pending().size(), 3);
    restarted.sync();
    QVERIFY(restarted.pending().isEmpty());
    QCOMPARE(server.server.store().changeCount(), 3);

    Device other(server.baseUrl());
    other.signIn(kPhone);
    other.sync();
    QCOMPARE(partyNames(other.ledger->state()), QStringList({"Ali", "Bilal", "Sana"}));
}

void SyncServerTest::dispatchesPulledChangesToTheirStores()
{
    CannedHttpServer canned;
    QTemporaryDir folder;
    MemorySecretStore secrets;
    {
        // A session restored from the folder: changes are pulled only for a signed-in user.
        AuthSession session;
        session.accessToken = QStringLiteral("a1");
        session.refreshToken = QStringLiteral("r1");
        session.phone = kPhone;
        session.userId = QStringLiteral("u1");
        session.tenantId = QStringLiteral("t1");
        session.businessName = QStringLiteral("Shop");
        session.deviceId = QStringLiteral("d1");
        SqlitePreferenceStore prefs(QDir(folder.path()).filePath(SqlitePreferenceStore::defaultFileName()));
        await(prefs.setUtf8(AuthController::sessionKey, Json::writeBytes(session.toJson())));
        prefs.close();
    }
    Device shop(canned.baseUrl(), folder.path(), &secrets);
    QVERIFY(shop.auth->session().has_value());
    shop.openBooks();

    Party party;
    party.id = QStringLiteral("p1");
    party.name = QStringLiteral("Bilal");
    LedgerEntry entry;
    entry.id = QStringLiteral("e1");
    entry.partyId = party.id;
    entry.amountPaisas = 120000;
    entry.date = DateTime::fromParts(2025, 3, 4, 10, 0);
    CashEntry cash;
    cash.id = QStringLiteral("c1");
    cash.amountPaisas = 5000;
    cash.category = QStringLiteral("Sale");
    cash.date = DateTime::fromParts(2025, 3, 4);
    PosCategory category;
    category.id = QStringLiteral("k1");
    category.name = QStringLiteral("Drinks");
    const PosItem item(QStringLiteral("i1"), QStringLiteral("k1"), QStringLiteral("Cola"), 8000, QStringLiteral("pcs"));
    json::object badItem = PosCodec::itemPayload(
        PosItem(QStringLiteral("i2"), QStringLiteral("k1"), QStringLiteral("Chips"), 5000, QStringLiteral("pcs")));
    badItem["isActive"] = "yes"; // the POS store refuses a value of the wrong kind

    json::array changes;
    const auto change = [&](const char *type, json::object payload) {
        changes.emplace_back(json::object{{"entity_type", type}, {"payload", std::move(payload)}});
    };
    change("party", LedgerCodec::partyPayload(party));
    change("ledger_tx", LedgerCodec::entryPayload(entry));
    change("cash_entry", LedgerCodec::cashPayload(cash));
    change("pos_category", PosCodec::categoryPayload(category));
    change("pos_item", badItem);
    change("pos_item", PosCodec::itemPayload(item));
    change("receipt", json::object{{"id", "r1"}});
    change("ledger_tx", json::object{{"id", "only an id"}});
    // Changes that name a business are taken only for the session's business.
    Party own = party;
    own.id = QStringLiteral("p2");
    own.name = QStringLiteral("Own shop");
    json::object ownPayload = LedgerCodec::partyPayload(own);
    ownPayload["tenantId"] = "t1";
    change("party", ownPayload);
    Party stray = party;
    stray.id = QStringLiteral("p3");
    stray.name = QStringLiteral("Another shop's");
    json::object strayPayload = LedgerCodec::partyPayload(stray);
    strayPayload["tenantId"] = "t2";
    change("party", strayPayload);
    const json::object page{{"changes", changes}, {"next_cursor", 8}, {"has_more", false}};
    canned.reply(CannedHttpServer::Reply{200, "application/json", Json::writeBytes(page)});

    shop.sync();
    QCOMPARE(shop.worker->failureCount(), 0);
    QCOMPARE(shop.cursor(), qint64(8));
    const LedgerState &ledger = shop.ledger->state();
    QCOMPARE(ledger.parties.size(), qsizetype(2));
    QCOMPARE(ledger.parties.first(), own);
    QCOMPARE(ledger.parties.last(), party);
    QCOMPARE(ledger.entries.size(), qsizetype(1));
    QCOMPARE(ledger.entries.first(), entry);
    QCOMPARE(ledger.cash.size(), qsizetype(1));
    QCOMPARE(ledger.cash.first(), cash);
    QCOMPARE(shop.ledger->partyBalancePaisas(QStringLiteral("p1")), qint64(120000));
    QCOMPARE(shop.pos->state().categories, QList<PosCategory>{category});
    QCOMPARE(shop.pos->state().items, QList<PosItem>{item});
    QVERIFY(shop.pending().isEmpty());
}

void SyncServerTest::pullsOnlyIntoTheSignInBusiness()
{
    TestServer server;
    Device first(server.baseUrl());
    first.signIn(kPhone);
    first.ledger->addParty(QStringLiteral("Bilal"), PartyType::customer);
    first.settle();
    first.sync();

    // The second machine is on a business made on it when it syncs.
    Device second(server.baseUrl());
    second.signIn(kPhone);
    const QString signInTenant = second.auth->session()->tenantId;
    await(second.auth->switchTenant(QStringLiteral("Counter 2"), QStringLiteral("local-business")));
    await(second.ledger->reloadForCurrentTenant());
    await(second.pos->reloadForCurrentTenant());
    second.ledger->addParty(QStringLiteral("Local customer"), PartyType::customer);
    second.settle();
    second.sync();
    // Its own change goes out (it names its business); the server's changes wait for the sign-in business.
    QCOMPARE(second.worker->failureCount(), 0);
    QVERIFY(second.pending().isEmpty());
    QCOMPARE(partyNames(second.ledger->state()), QStringList{"Local customer"});
    QCOMPARE(second.cursor(), qint64(0));

    await(second.auth->switchTenant(QStringLiteral("My Business"), signInTenant));
    await(second.ledger->reloadForCurrentTenant());
    await(second.pos->reloadForCurrentTenant());
    second.sync();
    QCOMPARE(partyNames(second.ledger->state()), QStringList{"Bilal"});

    // The local business's change never reaches the sign-in business of another machine.
    first.sync();
    QCOMPARE(partyNames(first.ledger->state()), QStringList{"Bilal"});
}

QTEST_GUILESS_MAIN(SyncServerTest)
#include "test_sync_server.moc"
