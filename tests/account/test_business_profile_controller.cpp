/*
 * Runs the profile controller against an in-memory shop with a preference store, a session and
 * scripted server answers. The tests cover which stored document is loaded for the current
 * business, how server fields are merged, how a save reaches the store, the server and the
 * session's name, and what happens while reads fail or hang. Usually a test puts documents in the
 * store, starts the shop, sets the next answer, awaits a controller call and then compares the
 * shown state, the stored bytes and the recorded requests. That order matters, because starting
 * the shop already loads the profile and may ask the server.
 */
#include "api_exception.h"
#include "document_writer.h"

#include <QSignalSpy>
#include <QTest>

#include "shop_fixture.h"

namespace {

const QString kGet = QStringLiteral("GET /api/v1/tenant/profile");

// Builds a stored text with just the name set. The contact stays empty, so a loaded document can
// be told from a profile filled from the session, which would show "03001234567".
QByteArray document(const char *name)
{
    BusinessProfile p;
    p.name = QString::fromUtf8(name);
    return p.toDocument();
}

// A stored profile with every field set, on the sign-in business "t1".
BusinessProfile localProfile()
{
    BusinessProfile p;
    p.name = QStringLiteral("Local Name");
    p.contact = QStringLiteral("0300-1");
    p.address = QStringLiteral("Old Address");
    p.businessType = QStringLiteral("kiryana");
    p.logoPath = QStringLiteral("/logo.png");
    p.printerMac = QStringLiteral("AA:BB");
    p.printerName = QStringLiteral("BlueTooth58");
    // Both flags are set against their default of true, so a profile rebuilt from defaults cannot
    // pass for this one.
    p.paperMm58 = false;
    p.autoPrint = false;
    return p;
}

// The fields that never leave the machine.
QStringList machineOnly(const BusinessProfile &p)
{
    // Flattened to texts so that one comparison covers the five settings and a failure shows which
    // one differs.
    return {p.logoPath.value_or(QStringLiteral("none")), p.printerMac, p.printerName,
            p.paperMm58 ? QStringLiteral("58") : QStringLiteral("80"),
            p.autoPrint ? QStringLiteral("auto") : QStringLiteral("ask")};
}

} // namespace

class BusinessProfileControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSaveDuringARefreshWins();
    void aProfileThatCannotBeReadIsNeverReplaced();
    void loadsTheCurrentBusiness_data();
    void loadsTheCurrentBusiness();
    void refreshMergesTheServerProfile_data();
    void refreshMergesTheServerProfile();
    void savesTrimmedAndPushesOnTheSignInBusinessOnly();
    void serverFailureOfASaveReachesTheCaller();
    void machineMadeSessionsStayOffTheServer();
    void keepsAnUnreadableDocumentAside();
    void aChangeWhileTheProfileLoadsKeepsTheStoredProfile_data();
    void aChangeWhileTheProfileLoadsKeepsTheStoredProfile();
};

void BusinessProfileControllerTest::loadsTheCurrentBusiness_data()
{
    QTest::addColumn<int>("sessionKind"); // 0 none, 1 sign-in business t1, 2 business L made here
    QTest::addColumn<QByteArray>("scoped");
    QTest::addColumn<QByteArray>("unscoped");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("no session reads the default business")
        << 0 << document("Default Shop") << QByteArray() << "Default Shop"
        << "" << QStringList{};
    // Taking over means copying: the text appears under the key of "t1", and that write is the one
    // expected.
    QTest::newRow("sign-in business takes over the older unscoped document")
        << 1 << QByteArray() << document("Old Shop") << "Old Shop"
        << "" << QStringList{profileKey("t1")};
    QTest::newRow("a business made here never reads the unscoped document")
        << 2 << QByteArray() << document("Old Shop") << "Ali Store"
        << "03001234567" << QStringList{};
    QTest::newRow("without a session the default business is not filled from it")
        << 0 << QByteArray() << document("Old Shop") << ""
        << "" << QStringList{};
    // The name and contact shown here come from the session. They are not written, so a later load
    // still finds nothing stored.
    QTest::newRow("nothing stored shows the session, stores nothing")
        << 1 << QByteArray() << QByteArray() << "Ali Store"
        << "03001234567" << QStringList{};
    QTest::newRow("a stored document wins over the session")
        << 1 << document("Stored") << document("Old Shop") << "Stored"
        << "" << QStringList{};
    // The name is empty and not "Ali Store": the session fills the profile when nothing is stored,
    // not when the stored text is unreadable.
    QTest::newRow("an unreadable document leaves the default profile")
        << 1 << QByteArray(R"({"name":5})") << QByteArray() << ""
        << "" << QStringList{};
}

void BusinessProfileControllerTest::loadsTheCurrentBusiness()
{
    QFETCH(int, sessionKind);
    QFETCH(QByteArray, scoped);
    QFETCH(QByteArray, unscoped);
    QFETCH(QString, name);
    QFETCH(QString, contact);
    QFETCH(QStringList, written);

    // The second argument stays "t1" in both cases, so with "L" the current business differs from
    // the one signed in to.
    const std::optional<AuthSession> session =
        sessionKind == 0 ? std::nullopt
                         : std::optional(storedSession(sessionKind == 1 ? QStringLiteral("t1") : QStringLiteral("L"),
                                                       QStringLiteral("t1")));
    Shop shop(session);
    const QString tenant = sessionKind == 0 ? QStringLiteral("default") : session->tenantId;
    // An empty column means the key is not stored at all, which is a different case from a stored
    // text that is empty.
    if (!scoped.isEmpty())
        shop.prefs.put(profileKey(tenant), scoped);
    if (!unscoped.isEmpty())
        shop.prefs.put(BusinessProfileController::storageBaseKey, unscoped);
    // The documents must be in the store by now, because the first load happens during the start.
    shop.start();

    QCOMPARE(shop.profile->state().name, name);
    QCOMPARE(shop.profile->state().contact, contact);
    QCOMPARE(shop.profile->storageKey(), profileKey(tenant));
    QStringList profileWrites;
    // The session is written to the same store under its own key, so that key is left out and the
    // rest must be exactly the expected profile writes.
    for (const QString &key : shop.writtenKeys())
        if (key != AuthController::sessionKey)
            profileWrites << key;
    QCOMPARE(profileWrites, written);
    // The copy is byte for byte, not a document read and written anew.
    if (!written.isEmpty())
        QCOMPARE(shop.prefs.peek(profileKey(tenant)), std::optional(unscoped));
    // The older document stays where it was.
    QCOMPARE(shop.prefs.peek(BusinessProfileController::storageBaseKey),
             unscoped.isEmpty() ? std::nullopt : std::optional(unscoped));
    // Only the sign-in business asks the server (which is down here); the unreadable document ends the load.
    const bool asks = sessionKind == 1 && !scoped.startsWith(R"({"name":5)");
    QCOMPARE(shop.requests(), asks ? QStringList{kGet} : QStringList{});
}

void BusinessProfileControllerTest::refreshMergesTheServerProfile_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected"); // name, contact, address, type
    QTest::addColumn<bool>("changed");

    // The name arrives as "  Ali Kiryana " and is expected trimmed; the unknown key is skipped.
    QTest::newRow("every field")
        << QByteArray(R"({"business_name":"  Ali Kiryana ","business_type":"pharmacy","phone":"042-1",)"
                      R"("address":"Main Bazar","extra":1})")
        << 200 << QStringList{"Ali Kiryana", "042-1", "Main Bazar", "pharmacy"} << true;
    // A name of blanks is ignored, while an empty address is a real value and replaces "Old
    // Address". A null type counts like a missing one, so "kiryana" stays.
    QTest::newRow("blank name kept, empty address clears, missing phone kept")
        << QByteArray(R"({"business_name":"   ","address":"","business_type":null})") << 200
        << QStringList{"Local Name", "0300-1", "", "kiryana"} << true;
    // The reply is taken whole or not at all: the valid "New" is dropped too, because the phone is
    // a number.
    QTest::newRow("a value that is not text changes nothing")
        << QByteArray(R"({"business_name":"New","phone":5})") << 200
        << QStringList{"Local Name", "0300-1", "Old Address", "kiryana"} << false;
    QTest::newRow("a server failure changes nothing")
        << QByteArray(R"({"error":"down"})") << 500 << QStringList{"Local Name", "0300-1", "Old Address", "kiryana"}
        << false;
}

void BusinessProfileControllerTest::refreshMergesTheServerProfile()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QFETCH(bool, changed);

    Shop shop;
    shop.prefs.put(profileKey("t1"), localProfile().toDocument());
    shop.start();
    QCOMPARE(shop.profile->state(), localProfile());
    // Writes made during the start are forgotten, so the check below sees what the refresh itself
    // wrote.
    shop.prefs.clearWrites();

    shop.answer(status, reply);
    // The row with status 500 passes through here as well, so a server failure must end the
    // refresh quietly and not be thrown to the caller.
    await(shop.profile->refreshFromServer());
    const BusinessProfile &p = shop.profile->state();
    QCOMPARE(QStringList({p.name, p.contact, p.address, p.businessType}), expected);
    // The logo and printer settings never come from the server.
    QCOMPARE(machineOnly(p), machineOnly(localProfile()));
    QCOMPARE(BusinessProfile::fromDocument(*shop.prefs.peek(profileKey("t1"))), p);
    // A refresh that changes nothing must also not rewrite the stored document.
    QCOMPARE(shop.writtenKeys().contains(profileKey("t1")), changed);
    // The session's business name follows the profile.
    QCOMPARE(shop.auth->session()->businessName, changed ? expected.first() : QStringLiteral("Ali Store"));
}

void BusinessProfileControllerTest::savesTrimmedAndPushesOnTheSignInBusinessOnly()
{
    Shop shop;
    shop.start();
    // The name "x" in this reply must not show up anywhere: a save keeps what the user entered and
    // does not merge the answer.
    shop.answer(200, R"({"business_name":"x"})");
    BusinessProfile edited = shop.profile->state();
    edited.name = QStringLiteral("  Ali Kiryana ");
    edited.contact = QStringLiteral(" 042-1 ");
    edited.address = QStringLiteral(" Main Bazar ");
    edited.businessType = QStringLiteral(" kiryana ");
    // Connected after the start so that signals of the load are not counted. The save must then
    // signal once, with the trimming already done.
    QSignalSpy changes(shop.profile.get(), &BusinessProfileController::stateChanged);
    await(shop.profile->save(edited));
    QCOMPARE(changes.size(), 1);
    const BusinessProfile saved = shop.profile->state();
    QCOMPARE(QStringList({saved.name, saved.contact, saved.address, saved.businessType}),
             QStringList({"Ali Kiryana", "042-1", "Main Bazar", "kiryana"}));
    // The stored text is that of the trimmed profile, so the store and the shown state agree.
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(saved.toDocument()));
    // The body is compared in full, which proves that the logo, printer and paper settings are not
    // sent.
    QCOMPARE(shop.requests().last(),
             QStringLiteral(R"(PATCH /api/v1/tenant/profile {"business_name":"Ali Kiryana","business_type":"kiryana",)"
                            R"("phone":"042-1","address":"Main Bazar"})"));
    QCOMPARE(shop.auth->session()->businessName, QStringLiteral("Ali Kiryana"));

    // Choosing a printer is a save too, and so goes to the server with the four shared fields.
    await(shop.profile->setPrinter(QStringLiteral("11:22"), QStringLiteral("Counter printer")));
    QCOMPARE(shop.profile->state().printerMac, QStringLiteral("11:22"));
    QVERIFY(shop.profile->state().hasPrinter());
    QVERIFY(shop.requests().last().startsWith(QStringLiteral("PATCH")));
    await(shop.profile->clearPrinter());
    // Read back from the store, so clearing the printer has to be stored as well as shown.
    QCOMPARE(BusinessProfile::fromDocument(*shop.prefs.peek(profileKey("t1"))).printerName, QString());

    // On a business made on this machine: saved locally, the session's name follows, the server's
    // profile (the sign-in business's) is neither replaced nor pulled.
    const qsizetype requestsBefore = shop.requests().size();
    await(shop.auth->switchTenant(QStringLiteral("Counter 2"), QStringLiteral("L")));
    // Awaited so that the load for "L" is finished before the state is read. Nothing is stored for
    // "L", so the name comes from the session.
    await(shop.profile->reloadForCurrentTenant());
    QCOMPARE(shop.profile->state().name, QStringLiteral("Counter 2"));
    BusinessProfile local = shop.profile->state();
    local.name = QStringLiteral("Counter Two");
    await(shop.profile->save(local));
    // Off the sign-in business this call returns without a request, which the unchanged count
    // below confirms.
    await(shop.profile->refreshFromServer());
    QCOMPARE(shop.requests().size(), requestsBefore);
    QCOMPARE(shop.prefs.peek(profileKey("L")), std::optional(local.toDocument()));
    QCOMPARE(shop.auth->session()->businessName, QStringLiteral("Counter Two"));
    // Saving under "L" writes the key of "L"; the document of "t1" must be the same bytes as
    // before the switch.
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(saved.toDocument()));

    // A blank name is stored blank and leaves the session's name alone.
    local.name = QStringLiteral("   ");
    await(shop.profile->save(local));
    QCOMPARE(shop.profile->state().name, QString());
    QCOMPARE(shop.auth->session()->businessName, QStringLiteral("Counter Two"));
}

// The two halves pin the order inside a save. A refused request leaves the new profile shown and
// stored but the session's name unchanged, so storing comes before sending and renaming after it.
// A failed write sends nothing.
void BusinessProfileControllerTest::serverFailureOfASaveReachesTheCaller()
{
    Shop shop;
    shop.start();
    BusinessProfile edited = shop.profile->state();
    edited.name = QStringLiteral("New Name");
    shop.answer(422, R"({"error":"business_name too long"})");
    bool refused = false;
    try {
        await(shop.profile->save(edited));
    } catch (const ApiException &e) {
        // Caught by hand because the status and the server's own error text are checked too, not
        // just the exception's type.
        refused = e.statusCode() == 422 && e.message() == QStringLiteral("business_name too long");
    }
    QVERIFY(refused);
    // Shown and stored already; the session keeps its name.
    QCOMPARE(shop.profile->state().name, QStringLiteral("New Name"));
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(edited.toDocument()));
    QCOMPARE(shop.auth->session()->businessName, QStringLiteral("Ali Store"));

    // A storage failure reaches the caller before anything is sent.
    shop.prefs.setFailWrites(true);
    // Counted after the refused save, whose request is already on the list.
    const qsizetype before = shop.requests().size();
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(shop.profile->save(edited)));
    QCOMPARE(shop.requests().size(), before);
}

void BusinessProfileControllerTest::machineMadeSessionsStayOffTheServer()
{
    // Such a session comes only from a sign-in that made it; it is never restored.
    Shop shop(std::nullopt);
    shop.start();
    // The sign-in reply lists "t1", which becomes the current business. Staying off the server is
    // therefore not due to a switch to another business, as it was in the save test.
    shop.answer(200, R"({"access_token":"dev-local-1","refresh_token":"r","device_id":"d",)"
                     R"("user":{"id":"u1","phone":"0300"},"tenants":[{"id":"t1","business_name":"Dev Shop"}]})");
    await(shop.auth->verifyOtp(QStringLiteral("123456"), QStringLiteral("0300")));
    QVERIFY(!shop.profile->canSyncToServer());
    // Taken after the sign-in, so that its own request does not count.
    const qsizetype before = shop.requests().size();
    await(shop.profile->reloadForCurrentTenant());
    // Nothing is stored for "t1" yet, so the name comes from the session just made.
    QCOMPARE(shop.profile->state().name, QStringLiteral("Dev Shop"));
    BusinessProfile edited = shop.profile->state();
    edited.address = QStringLiteral("Here");
    await(shop.profile->save(edited));
    await(shop.profile->refreshFromServer());
    QCOMPARE(shop.requests().size(), before);
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(edited.toDocument()));
}

void BusinessProfileControllerTest::keepsAnUnreadableDocumentAside()
{
    Shop shop;
    // This is valid JSON with a readable name, but one flag has the wrong type. That makes the
    // whole document unreadable, and the name is not rescued from it.
    const QByteArray damaged = R"({"name":"Ali","paper_mm58":"yes"})";
    shop.prefs.put(profileKey("t1"), damaged);
    shop.start();
    QCOMPARE(shop.profile->state(), BusinessProfile());
    // Loading alone must leave the damaged text in place; it is moved aside by the first save.
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(damaged));

    BusinessProfile edited;
    edited.name = QStringLiteral("Ali");
    shop.answer(200, "{}");
    await(shop.profile->save(edited));
    // The key is built from the profile's key and a time, so the shop's clock has to give the same
    // time here as it gave during the save.
    const QString aside = DocumentWriter::unreadableKey(profileKey("t1"), shop.clock.nowUtc());
    QCOMPARE(shop.prefs.peek(aside), std::optional(damaged));
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(edited.toDocument()));

    // When the copy cannot be made, the damaged text is not replaced either.
    Shop other;
    other.prefs.put(profileKey("t1"), damaged);
    other.start();
    // Writes to the profile's own key would still succeed. The damaged text thus survives because
    // the save gives up when the copy fails, not because the store refuses the replacement.
    other.prefs.setFailWritesForPrefix(profileKey("t1") + QStringLiteral("_unreadable_"));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(other.profile->save(edited)));
    QCOMPARE(other.prefs.peek(profileKey("t1")), std::optional(damaged));
}

void BusinessProfileControllerTest::aSaveDuringARefreshWins()
{
    Shop shop;
    shop.prefs.put(profileKey("t1"), localProfile().toDocument());
    shop.start();
    shop.answer(200, R"({"business_name":"Server Name","address":"Server Road"})");

    // The refresh's request is on its way when the user saves.
    QCoro::Task<void> refreshing = shop.profile->refreshFromServer();
    BusinessProfile edited = shop.profile->state();
    edited.name = QStringLiteral("Saved Name");
    edited.address = QStringLiteral("Saved Road");
    await(shop.profile->save(edited));
    await(std::move(refreshing));
    // Leaves time for work still queued after both tasks, so that a late merge of "Server Name"
    // would be caught below.
    settle(50);

    QCOMPARE(shop.profile->state().name, QStringLiteral("Saved Name"));
    QCOMPARE(shop.profile->state().address, QStringLiteral("Saved Road"));
    const BusinessProfile stored = BusinessProfile::fromDocument(*shop.prefs.peek(profileKey("t1")));
    // The store is compared as well as the state, since a late write could leave server fields in
    // the document while the screen shows the saved ones.
    QCOMPARE(stored, shop.profile->state());
}

void BusinessProfileControllerTest::aProfileThatCannotBeReadIsNeverReplaced()
{
    Shop shop;
    shop.prefs.put(profileKey("t1"), localProfile().toDocument());
    // Built by hand instead of through start(), because reads must work while the session is
    // restored and fail once the profile is loaded.
    shop.auth = std::make_unique<AuthController>(shop.api, shop.prefs, shop.secrets, shop.uuids);
    await(shop.auth->whenRestored());
    shop.prefs.setFailReads(true);
    // Creating the controller begins the load, so the read failure has to be switched on before
    // this line.
    shop.profile = std::make_unique<BusinessProfileController>(shop.prefs, *shop.auth, shop.api, shop.clock);
    await(shop.profile->whenLoaded());
    QVERIFY(shop.profile->readFailed());
    QCOMPARE(shop.profile->state(), BusinessProfile());

    // Neither the server's fields nor a printer change may write a profile made from nothing.
    shop.answer(200, R"({"business_name":"Server Name"})");
    // The refresh ends without an exception, while the user's own printer change below must report
    // that it could not be kept.
    await(shop.profile->refreshFromServer());
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError,
                             await(shop.profile->setPrinter(QStringLiteral("11:22"), QStringLiteral("Counter"))));
    // Had either call written, the logo and paper settings would have been replaced by defaults.
    QCOMPARE(shop.prefs.peek(profileKey("t1")), std::optional(localProfile().toDocument()));

    // Once the store reads again, the profile comes back by itself, and changes keep its other settings.
    shop.prefs.setFailReads(false);
    // No reload is called here: the controller has to try again on its own, and the timeout leaves
    // it up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!shop.profile->readFailed(), 5000);
    QTRY_COMPARE(shop.profile->state().logoPath, localProfile().logoPath);
    await(shop.profile->setPrinter(QStringLiteral("11:22"), QStringLiteral("Counter")));
    const BusinessProfile stored = BusinessProfile::fromDocument(*shop.prefs.peek(profileKey("t1")));
    QCOMPARE(stored.printerName, QStringLiteral("Counter"));
    // The printer change must be laid over the recovered profile, so "/logo.png" and the
    // switched-off autoPrint are still there.
    QCOMPARE(stored.logoPath, localProfile().logoPath);
    QCOMPARE(stored.autoPrint, localProfile().autoPrint);
}

void BusinessProfileControllerTest::aChangeWhileTheProfileLoadsKeepsTheStoredProfile_data()
{
    QTest::addColumn<bool>("afterASwitch"); // else during the first load
    QTest::addColumn<int>("change");        // 0 choose a printer, 1 clear it, 2 change the address
    // Two moments times three kinds of change give six rows.
    for (const bool afterASwitch : {false, true}) {
        const char *moment = afterASwitch ? "after a switch" : "first load";
        QTest::addRow("%s: printer chosen", moment) << afterASwitch << 0;
        QTest::addRow("%s: printer cleared", moment) << afterASwitch << 1;
        QTest::addRow("%s: address changed", moment) << afterASwitch << 2;
    }
}

void BusinessProfileControllerTest::aChangeWhileTheProfileLoadsKeepsTheStoredProfile()
{
    QFETCH(bool, afterASwitch);
    QFETCH(int, change);
    const QString tenant = afterASwitch ? QStringLiteral("L") : QStringLiteral("t1");

    Shop shop;
    shop.prefs.put(profileKey(tenant), localProfile().toDocument());
    // An empty object carries no profile field, so a refresh that gets this answer has nothing to
    // merge.
    shop.answer(200, "{}");
    if (afterASwitch) {
        shop.start();
        // Held only after the start, so "t1" loads normally and it is the read for "L" that hangs.
        shop.prefs.holdReads(true);
        await(shop.auth->switchTenant(QStringLiteral("Counter 2"), tenant));
    } else {
        shop.auth = std::make_unique<AuthController>(shop.api, shop.prefs, shop.secrets, shop.uuids);
        // The session is restored before reads are held, so the profile's read is the one kept
        // waiting.
        await(shop.auth->whenRestored());
        shop.prefs.holdReads(true);
        shop.profile = std::make_unique<BusinessProfileController>(shop.prefs, *shop.auth, shop.api, shop.clock);
    }
    // Waits until a read is really hanging; otherwise the change below could come before the load
    // or after it and prove nothing.
    QTRY_VERIFY(shop.prefs.pendingReads() > 0);
    QCOMPARE(shop.profile->state(), BusinessProfile()); // shown while the stored profile is read

    BusinessProfile expected = localProfile();
    // The lambda is called on the spot: it adjusts the expected profile and starts the matching
    // change. It is no coroutine itself, and expected outlives the task, so the references passed
    // on stay valid.
    QCoro::Task<void> changing = [&] {
        if (change == 0) {
            expected.printerMac = QStringLiteral("11:22");
            expected.printerName = QStringLiteral("Counter");
            return shop.profile->setPrinter(expected.printerMac, expected.printerName);
        }
        if (change == 1) {
            expected.printerMac.clear();
            expected.printerName.clear();
            return shop.profile->clearPrinter();
        }
        expected.address = QStringLiteral("New Road");
        // Only the address is set, so the other fields must come from the stored profile and not
        // from the defaults shown at this moment.
        BusinessProfile::Changes changes;
        changes.address = expected.address;
        return shop.profile->update(changes);
    }();
    // Gives a hasty write time to happen. The change must wait for the load, since writing now
    // would store defaults plus one edit over the full profile.
    settle(20);
    QCOMPARE(shop.prefs.peek(profileKey(tenant)), std::optional(localProfile().toDocument()));

    shop.prefs.holdReads(false);
    // With reads released, the load finishes first and the change is applied to its result. For a
    // chosen printer "AA:BB" becomes "11:22" while "/logo.png" and "Old Address" stay.
    await(std::move(changing));
    QCOMPARE(shop.profile->state(), expected);
    QCOMPARE(BusinessProfile::fromDocument(*shop.prefs.peek(profileKey(tenant))), expected);
}

QTEST_GUILESS_MAIN(BusinessProfileControllerTest)
#include "test_business_profile_controller.moc"
