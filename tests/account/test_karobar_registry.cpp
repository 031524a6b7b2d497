/*
 * Drives a KarobarRegistryController against an in-process shop and checks both the list it shows
 * and the exact bytes and order of what it stores. The fixture sets up the session and profile
 * first, then builds the registry, which reads the stored list by itself. From there a create,
 * switch or delete runs through the registry into the session, and the stores reload for whichever
 * business is then current. The write log in the preferences and the reload log in the fixture are
 * shared by all steps of a test, so tests clear them just before the step they measure.
 */
#include "document_writer.h"
#include "karobar_registry_controller.h"
#include "ledger_codec.h"
#include "pos_codec.h"

#include <QTest>

#include "shop_fixture.h"

namespace {

// Spelled out here and not taken from the controller, so that a changed key, which would orphan
// lists already stored, fails these tests.
const QString kRegistryKey = QStringLiteral("rukkabooks_karobar_registry_v1_u1");

using Profiles = QList<KarobarProfile>;

KarobarProfile karobar(const char *id, const char *name)
{
    return KarobarProfile{QString::fromUtf8(id), QString::fromUtf8(name)};
}

// The stored text is compared byte for byte, so this must write the same fields in the same order
// as the controller: id, then name. JSON objects here keep insertion order, so swapping the two
// would break the comparisons.
QByteArray listText(const Profiles &profiles)
{
    json::array a;
    for (const KarobarProfile &p : profiles)
        a.emplace_back(json::object{{"id", Json::fromQString(p.id)}, {"name", Json::fromQString(p.name)}});
    return Json::writeBytes(a);
}

// A shop with the registry, whose store reloads say when they run and for which business.
struct Registry : Shop {
    QStringList reloads;
    std::unique_ptr<KarobarRegistryController> registry;

    // The entry is passed by value so that the coroutine owns it. The hooks build it when they are
    // called, so it names the business that was current at the moment of the reload.
    static QCoro::Task<void> note(QStringList &log, QString entry)
    {
        log << entry;
        co_return;
    }

    explicit Registry(const std::optional<AuthSession> &session = storedSession())
        : Shop(session)
    {
    }
    // Before the log the profile's handler writes to goes.
    ~Registry()
    {
        // Derived members are destroyed before the base, so the log is gone while the base's
        // profile still lives. Waiting until the profile is idle keeps a late state change from
        // appending to a destroyed list.
        if (profile)
            await(profile->whenIdle());
    }

    // The order matters: makeRegistry() dereferences the session and profile controllers, so
    // start() has to come first. The loaded flag is awaited because the list is read
    // asynchronously after construction.
    void startRegistry()
    {
        start();
        makeRegistry();
        QTRY_VERIFY(registry->state().loaded);
        settle();
    }

    // Kept apart from startRegistry() so that a test can start the shop normally, then make reads
    // fail, and only then build the registry.
    void makeRegistry()
    {
        KarobarRegistryController::StoreReloads hooks;
        // The hooks capture this, so the fixture must stay where it was built for as long as the
        // registry can call them.
        hooks.ledger = [this] { return note(reloads, QStringLiteral("ledger ") + auth->currentTenantId()); };
        hooks.pos = [this] { return note(reloads, QStringLiteral("pos ") + auth->currentTenantId()); };
        // The profile has no reload hook; it follows the session by itself. A state equal to a
        // default-built profile is taken as the sign that it has begun on another business, so the
        // later change to the loaded profile is not logged as a second reload.
        QObject::connect(profile.get(), &BusinessProfileController::stateChanged, profile.get(), [this] {
            if (profile->state() == BusinessProfile())
                reloads << QStringLiteral("profile ") + auth->currentTenantId();
        });
        registry = std::make_unique<KarobarRegistryController>(prefs, *auth, *profile, uuids, clock, hooks);
    }

    Profiles list() const { return registry->state().profiles; }
    std::optional<QByteArray> stored() const { return prefs.peek(kRegistryKey); }
};

} // namespace

class KarobarRegistryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsTheUserList_data();
    void loadsTheUserList();
    void followsTheSession();
    void createsWithEmptyBooksAndSwitches();
    void deletesWithItsDocuments();
    void switchingToTheCurrentBusinessDoesNothing();
    void aFailedReadKeepsTheStoredList_data();
    void aFailedReadKeepsTheStoredList();
};

// "written" says whether loading alone stores the expected list; "keptAside" says whether loading
// alone leaves a copy of the old text under another key.
void KarobarRegistryTest::loadsTheUserList_data()
{
    QTest::addColumn<QByteArray>("storedText");
    QTest::addColumn<Profiles>("expected");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("keptAside");

    QTest::newRow("none stored: the current business, stored")
        << QByteArray() << Profiles{karobar("t1", "Ali Store")} << true << false;
    // The session wins over the stored name for the current business: t1 goes from "Old name" to
    // "Ali Store" in its place, while b2 keeps its name and stays first.
    QTest::newRow("the current business takes the session's name")
        << listText({karobar("b2", "Shop 2"), karobar("t1", "Old name")})
        << Profiles{karobar("b2", "Shop 2"), karobar("t1", "Ali Store")} << true << false;
    // Of the five elements, b2 and b3 stay and get the default name, for a missing and a null
    // name. The one without an id, the one with an empty id and the number 5 are dropped. The
    // current business t1 is not in the list, so it is appended, giving three.
    QTest::newRow("no name is My Business, no id is dropped")
        << QByteArray(R"([{"id":"b2"},{"name":"no id"},{"id":"","name":"x"},5,{"id":"b3","name":null}])")
        << Profiles{karobar("b2", "My Business"), karobar("b3", "My Business"), karobar("t1", "Ali Store")} << true
        << false;
    // Text that parses but is no list is replaced during the load, with its copy made then. Text
    // that does not parse, in the next row, stays in place until the first save.
    QTest::newRow("not a list: the current business, the text kept aside")
        << QByteArray(R"({"id":"b2"})") << Profiles{karobar("t1", "Ali Store")} << true << true;
    QTest::newRow("not JSON: the current business, nothing written")
        << QByteArray("[{") << Profiles{karobar("t1", "Ali Store")} << false << false;
    // One id of the wrong type makes the whole list unreadable: even the good b2 is not shown, and
    // the stored text is left alone.
    QTest::newRow("an id of another kind: the current business, nothing written")
        << QByteArray(R"([{"id":"b2","name":"Shop 2"},{"id":7}])") << Profiles{karobar("t1", "Ali Store")} << false
        << false;
}

void KarobarRegistryTest::loadsTheUserList()
{
    QFETCH(QByteArray, storedText);
    QFETCH(Profiles, expected);
    QFETCH(bool, written);
    QFETCH(bool, keptAside);

    Registry r;
    // An empty byte array stands for no stored key at all, which is why the check below expects no
    // value for it when nothing was written.
    if (!storedText.isEmpty())
        r.prefs.put(kRegistryKey, storedText);
    r.startRegistry();
    QCOMPARE(r.list(), expected);
    QCOMPARE(r.stored(), written ? std::optional(listText(expected))
                                 : (storedText.isEmpty() ? std::nullopt : std::optional(storedText)));
    // The copy's key is built from a time, so this matches only while the fixture's clock still
    // gives the time the controller used.
    const QString aside = DocumentWriter::unreadableKey(kRegistryKey, r.clock.nowUtc());
    QCOMPARE(r.prefs.contains(aside), keptAside);

    // Covers the rows whose text did not parse into a usable list and was left in place. Creating
    // a business forces a save, and the old text must survive it under the aside key.
    if (!written && !storedText.isEmpty()) {
        // The unreadable list is copied aside before the first save replaces it.
        await(r.registry->createKarobar(QStringLiteral("Shop 3")));
        QCOMPARE(r.prefs.peek(aside), std::optional(storedText));
    }
}

void KarobarRegistryTest::followsTheSession()
{
    Registry r;
    r.prefs.put(kRegistryKey, listText({karobar("t1", "Ali Store"), karobar("b2", "Shop 2")}));
    r.startRegistry();

    // A rename of the current business is mirrored and stored; a blank one changes nothing.
    await(r.auth->updateBusinessName(QStringLiteral("Ali Kiryana")));
    // Only the session's side of the rename has been awaited. The registry follows it separately,
    // so its update needs time to run before the list is compared.
    settle();
    const Profiles renamed{karobar("t1", "Ali Kiryana"), karobar("b2", "Shop 2")};
    QCOMPARE(r.list(), renamed);
    QCOMPARE(r.stored(), std::optional(listText(renamed)));
    await(r.auth->updateBusinessName(QStringLiteral("   ")));
    settle();
    QCOMPARE(r.list(), renamed);

    // Signed out: an empty list; the stored one stays for the next sign-in.
    await(r.auth->signOut());
    settle();
    // Signed out counts as loaded with no entries, which keeps it apart from a failed read, where
    // loaded stays false.
    QVERIFY(r.registry->state().loaded);
    QVERIFY(r.list().isEmpty());
    QCOMPARE(r.stored(), std::optional(listText(renamed)));
    // Without a session, create gives no value and delete gives false. Neither throws, unlike the
    // same calls after a failed read.
    QVERIFY(!await(r.registry->createKarobar(QStringLiteral("X"))).has_value());
    QVERIFY(r.list().isEmpty());
    QCOMPARE(await(r.registry->deleteKarobar(QStringLiteral("b2"))), false);
}

void KarobarRegistryTest::createsWithEmptyBooksAndSwitches()
{
    Registry r;
    r.startRegistry();
    // Loading has already stored the list once. Without this the first seven writes checked below
    // would not all belong to the create.
    r.prefs.clearWrites();
    r.reloads.clear();

    const std::optional<KarobarProfile> created = await(r.registry->createKarobar(QStringLiteral("   ")));
    QVERIFY(created.has_value());
    QCOMPARE(created->name, QStringLiteral("My Business"));
    const QString id = created->id;
    // The first id handed out by the fixture's generator. Loading must therefore not have used one
    // up.
    QCOMPARE(id, QStringLiteral("00000000-0000-4000-8000-000000000001"));

    // Six documents in order, then the list, then the switch.
    const QStringList written = r.writtenKeys();
    // Only the first seven writes are pinned; those of the switch come after them. With the list
    // written after the documents, a create that stops halfway leaves unlisted documents and not a
    // listed business without books.
    QCOMPARE(written.mid(0, 7),
             QStringList({"rukkabooks_ledger_v1_" + id, "rukkabooks_ledger_v1_backup_" + id, "rukkabooks_pos_v1_" + id,
                          "rukkabooks_pos_v1_backup_" + id, "rukkabooks_pos_receipts_v1_" + id,
                          "rukkabooks_business_profile_v1_" + id, kRegistryKey}));
    QCOMPARE(r.list(), Profiles({karobar("t1", "Ali Store"), *created}));
    QCOMPARE(r.stored(), std::optional(listText(r.list())));
    QCOMPARE(r.auth->session()->tenantId, id);
    // The switch moves tenantId to the new business, while originTenantId keeps the one the
    // session began with.
    QCOMPARE(r.auth->session()->originTenantId, QStringLiteral("t1"));
    // Each store loads the new business once (the profile by itself, as it follows the session).
    QStringList reloads = r.reloads;
    // The order in which the stores reload is not part of the rule, so it is sorted away. A
    // duplicate would still show, as the lists are compared whole.
    reloads.sort();
    QCOMPARE(reloads, QStringList({"ledger " + id, "pos " + id, "profile " + id}));

    // The empty books are readable by their stores, the profile names the business and the phone.
    const auto object = [&](const QString &key) { return Json::parse(Json::view(*r.prefs.peek(key)))->as_object(); };
    QVERIFY(LedgerCodec::stateFromJson(object("rukkabooks_ledger_v1_" + id)).parties.isEmpty());
    // The state is compared by encoding it again, so the backup must both decode and give the same
    // document as empty books.
    QCOMPARE(PosCodec::encodeDocument(PosCodec::stateFromJson(object("rukkabooks_pos_v1_backup_" + id))),
             PosCodec::emptyDocument());
    QCOMPARE(*r.prefs.peek("rukkabooks_pos_receipts_v1_" + id), QByteArray("{}"));
    BusinessProfile expectedProfile;
    expectedProfile.name = QStringLiteral("My Business");
    expectedProfile.contact = QStringLiteral("03001234567");
    QCOMPARE(r.prefs.peek("rukkabooks_business_profile_v1_" + id), std::optional(expectedProfile.toDocument()));
    // The profile controller must hold what was stored for the new business, which shows that it
    // reloaded after the documents were in place.
    QCOMPARE(r.profile->state(), expectedProfile);

    // A name is trimmed.
    const std::optional<KarobarProfile> named = await(r.registry->createKarobar(QStringLiteral(" Counter 2 ")));
    QCOMPARE(named->name, QStringLiteral("Counter 2"));
    QCOMPARE(r.list().size(), 3);
}

void KarobarRegistryTest::deletesWithItsDocuments()
{
    Registry r;
    r.startRegistry();
    // With one business nothing can be deleted.
    QCOMPARE(await(r.registry->deleteKarobar(QStringLiteral("t1"))), false);
    QVERIFY(r.prefs.contains(kRegistryKey));

    // Creating also switches, so this business is the current one when it is deleted below.
    const KarobarProfile second = *await(r.registry->createKarobar(QStringLiteral("Counter 2")));
    QCOMPARE(await(r.registry->deleteKarobar(QStringLiteral("not-listed"))), false);
    QCOMPARE(await(r.registry->deleteKarobar(QString())), false);

    // Deleting the current business switches to the first left, then removes its six documents in order.
    r.prefs.clearWrites();
    r.reloads.clear();
    QVERIFY(await(r.registry->deleteKarobar(second.id)));
    const QString id = second.id;
    const QStringList written = r.writtenKeys();
    // A removal is logged as the key with a leading "-", a write as the bare key.
    const qsizetype firstRemoval = written.indexOf("-rukkabooks_ledger_v1_" + id);
    // The session has to leave the business before its documents go; otherwise the stores would
    // still be on books that are being removed.
    QVERIFY(firstRemoval > written.indexOf(AuthController::sessionKey));
    // Removal is not in the order of creation: the profile goes before the receipts. The shortened
    // list is stored last.
    QCOMPARE(written.mid(firstRemoval, 7),
             QStringList({"-rukkabooks_ledger_v1_" + id, "-rukkabooks_ledger_v1_backup_" + id,
                          "-rukkabooks_pos_v1_" + id, "-rukkabooks_pos_v1_backup_" + id,
                          "-rukkabooks_business_profile_v1_" + id, "-rukkabooks_pos_receipts_v1_" + id, kRegistryKey}));
    // Looks at every key left, not just the six above, so a document stored again by a late save
    // of the old business would be caught.
    for (const QString &key : r.prefs.keys())
        QVERIFY2(!key.endsWith(id), qPrintable(key));
    QCOMPARE(r.list(), Profiles{karobar("t1", "Ali Store")});
    QCOMPARE(r.stored(), std::optional(listText(r.list())));
    QCOMPARE(r.auth->session()->tenantId, QStringLiteral("t1"));
    QStringList reloads = r.reloads;
    reloads.sort();
    QCOMPARE(reloads, QStringList({"ledger t1", "pos t1", "profile t1"}));

    // Deleting another business leaves the session where it is.
    const KarobarProfile third = *await(r.registry->createKarobar(QStringLiteral("Counter 3")));
    // The create above made the third business current. Going back to t1 first makes this a delete
    // of a business that is not open.
    await(r.registry->switchTo(karobar("t1", "Ali Store")));
    r.reloads.clear();
    QVERIFY(await(r.registry->deleteKarobar(third.id)));
    QCOMPARE(r.auth->session()->tenantId, QStringLiteral("t1"));
    QVERIFY(r.reloads.isEmpty());
}

void KarobarRegistryTest::switchingToTheCurrentBusinessDoesNothing()
{
    Registry r;
    r.startRegistry();
    r.prefs.clearWrites();
    r.reloads.clear();
    // Businesses are matched by id alone, so the different name given here must not reach the
    // session. The empty id below is ignored in the same way.
    await(r.registry->switchTo(karobar("t1", "Another name")));
    await(r.registry->switchTo(karobar("", "No id")));
    QVERIFY(r.reloads.isEmpty());
    QVERIFY(r.writtenKeys().isEmpty());
    QCOMPARE(r.auth->session()->businessName, QStringLiteral("Ali Store"));
}

void KarobarRegistryTest::aFailedReadKeepsTheStoredList_data()
{
    QTest::addColumn<bool>("storedAsBoolean");
    QTest::newRow("the store fails reads") << false;
    QTest::newRow("the key holds a value of another kind") << true;
}

void KarobarRegistryTest::aFailedReadKeepsTheStoredList()
{
    QFETCH(bool, storedAsBoolean);
    const QByteArray storedText =
        listText({karobar("t1", "Ali Store"), karobar("b2", "Shop 2"), karobar("b3", "Shop 3")});

    Registry r;
    if (storedAsBoolean)
        r.prefs.putBool(kRegistryKey, true);
    else
        r.prefs.put(kRegistryKey, storedText);
    // The session and profile load while reads still work, so the registry's own first read is the
    // one that fails.
    r.start();
    // A boolean under the key makes this one read fail on its own, so the store as a whole fails
    // only in the other row.
    r.prefs.setFailReads(!storedAsBoolean);
    r.prefs.clearWrites();
    r.makeRegistry();
    QTRY_VERIFY(r.registry->state().readFailed);
    QVERIFY(!r.registry->state().loaded);
    // The session still supplies the current business, so it is shown, but the state is marked as
    // failed so that this short list is not taken for the stored one.
    QCOMPARE(r.list(), Profiles{karobar("t1", "Ali Store")});

    // A rename is not mirrored into a list that was not read; create, switch and delete are refused.
    await(r.auth->updateBusinessName(QStringLiteral("Ali Kiryana")));
    // Awaiting the task is what rethrows its error. A task that succeeds gives an empty string,
    // which does not match the message, so a call that was not refused fails the comparison.
    const auto refused = [](auto task) {
        try {
            await(std::move(task));
        } catch (const PreferenceStoreError &e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    };
    const QString message = KarobarRegistryController::unreadableListMessage;
    QCOMPARE(refused(r.registry->createKarobar(QStringLiteral("Shop 4"))), message);
    QCOMPARE(refused(r.registry->switchTo(karobar("b2", "Shop 2"))), message);
    QCOMPARE(refused(r.registry->deleteKarobar(QStringLiteral("b2"))), message);
    QCOMPARE(r.auth->session()->tenantId, QStringLiteral("t1"));
    // The one write is the rename in the session. Saving the list here would have replaced three
    // businesses with one.
    QCOMPARE(r.writtenKeys(), QStringList{AuthController::sessionKey});

    // Once the store reads again the list comes back whole, with the rename.
    if (storedAsBoolean)
        r.prefs.put(kRegistryKey, storedText);
    r.prefs.setFailReads(false);
    // Nothing asks the registry to load again, so it has to retry by itself, and within five
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(r.registry->state().loaded, 5000);
    // The rename made while the list was unreadable is applied to t1 after the retry, and b2 and
    // b3 come back untouched.
    const Profiles expected{karobar("t1", "Ali Kiryana"), karobar("b2", "Shop 2"), karobar("b3", "Shop 3")};
    QCOMPARE(r.list(), expected);
    QVERIFY(!r.registry->state().readFailed);
    QCOMPARE(r.stored(), std::optional(listText(expected)));
}

QTEST_GUILESS_MAIN(KarobarRegistryTest)
#include "test_karobar_registry.moc"
