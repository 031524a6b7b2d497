// The sync worker's protocol against canned server replies, with its six functions faked in memory.
#include "api_client.h"
#include "api_exception.h"
#include "cursor_saver.h"
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "json_read.h"
#include "sync_worker.h"
#include "transport_error.h"

#include "change_notifier.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "canned_http_server.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

using Reply = CannedHttpServer::Reply;

// Builds a reply with the JSON content type. The body is sent as given and never checked here, so
// a test can pass JSON of the wrong shape on purpose.
Reply canned(const char *body, int status = 200)
{
    return Reply{status, "application/json", QByteArray(body)};
}

// The next_cursor of 0 matters: the worker stores a cursor that goes back, so a fake that takes
// this page ends with its cursor at 0, whatever it held before. Use a page with its own
// next_cursor where the stored cursor is checked afterwards.
const char *kEmptyPage = R"({"changes":[],"next_cursor":0,"has_more":false})";

// Makes one queued change. The payload has to be a valid JSON object, since the parse result is
// used unchecked. The time is fixed at 10:15:42 UTC, which shows up in the expected push body as
// "2025-03-04T10:15:42.000Z".
OutboxMutation row(const QString &key, const char *type = "party", const char *payload = R"({"id":"p"})")
{
    const std::optional<json::value> parsed = Json::parse(payload);
    return OutboxMutation{key, QString::fromLatin1(type), QStringLiteral("UPSERT"), parsed->as_object(),
                          DateTime::fromParts(2025, 3, 4, 10, 15, 42, 0, true)};
}

// Opens when a test says so; a back-off wait held on it keeps the pass in flight.
class Gate : public QObject {
    Q_OBJECT
public:
    // Waiters test this flag in a loop, so it stays set after open() and a waiter that comes late
    // passes straight through. A test that uses the gate again has to clear it by hand.
    bool isOpen = false;
    void open()
    {
        // Set before the notification: a waiter that is resumed checks the flag again and would go
        // back to waiting if it were still false.
        isOpen = true;
        opened.notify();
    }
    ChangeNotifier opened{this};
};

// The worker over a canned server, with the outbox, the cursor and the stores in memory.
struct Fake {
    // Declared before api because the constructor hands server.baseUrl() to it, and members are
    // initialised in the order of declaration.
    CannedHttpServer server;
    ApiClient api;
    // Local time 15:15:43.123 with an offset of 300 minutes, which is 10:15:43.123 UTC. Requests
    // have to carry the UTC form, so a mix-up of the two shows as a difference of five hours.
    FakeClock clock{DateTime::fromParts(2025, 3, 4, 15, 15, 43, 123000), 300};
    FakeUuidSource uuids;

    // The queue in order, oldest first. It shrinks only through markPushed and markRefused, so a
    // row that the worker neither confirms nor refuses is loaded again by the next pass.
    QList<OutboxMutation> outbox;
    QStringList marked;
    qint64 cursor = 0;
    bool caughtUp = true; // false: a first pull on this machine, which asks for its own changes too
    // Gets one item for each store, even when the cursor has not changed, so tests can count the
    // stores as well as see the last value.
    QList<qint64> savedCursors;
    QList<QString> refused;   // "key: reason"
    QStringList applied;      // "type payload"
    QStringList refusedTypes; // applying these throws, as a store refusing a value of the wrong kind does
    // Taken from the front, one for each refresh. When the list is empty the refresh answers
    // false, so a test that expects no refresh need not fill it.
    QList<bool> refreshAnswers;
    int refreshes = 0;
    // Read each time the worker asks, as is scope below, so a test can change either one while a
    // pass is under way.
    bool pullAllowed = true;
    QString scope = QStringLiteral("u1 t1");
    // The back-off times the worker asked for. No real time passes: unless holdWaitsOn is set, the
    // wait ends as soon as it is recorded.
    QList<std::chrono::milliseconds> waits;
    Gate *holdWaitsOn = nullptr;
    // The random milliseconds added to a back-off. With 249 here, a wait of 2 seconds is recorded
    // as 2249 ms.
    int randomExtra = 0;
    // With books: cursors are stored through a CursorSaver once these books are "written".
    Gate *books = nullptr;
    // Set only when a books gate is given; otherwise saveCursor writes straight to the fields
    // above.
    std::shared_ptr<CursorSaver> saver;
    // Declared after the members it works on, so it is destroyed before them. It uses api and
    // clock by reference: tests change both after construction and the worker sees the change.
    std::unique_ptr<SyncWorker> worker;

    // Talks to the canned server unless another base URL is given.
    explicit Fake(const QString &baseUrl = QString(), std::chrono::milliseconds interval = 30s,
                  Gate *booksGate = nullptr)
        : api(baseUrl.isEmpty() ? server.baseUrl() : baseUrl)
        , books(booksGate)
    {
        // The lambdas are not coroutines themselves; they pass the fake on to static coroutines. A
        // coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
        // it would depend on that object living until the coroutine ends. Parameters are kept in
        // the frame.
        SyncFunctions f;
        f.loadPending = [this] { return loadPending(*this); };
        f.markPushed = [this](QString key) { return markPushed(*this, std::move(key)); };
        f.readCursor = [this] { return readCursor(*this); };
        f.saveCursor = [this](PullPosition c) { return saveCursor(*this, c); };
        f.markRefused = [this](QString key, QString reason) { return markRefused(*this, key, reason); };
        f.applyRemote = [this](QString type, json::object payload) {
            return applyRemote(*this, std::move(type), std::move(payload));
        };
        f.refreshToken = [this] { return refresh(*this); };
        f.pullAllowed = [this] { return pullAllowed; };
        f.sessionScope = [this] { return scope; };
        // Swaps the direct store for the two-step one: saveCursor only hands the position to the
        // saver, and settleCursor is what the worker awaits to learn that it was stored. Without
        // books settleCursor stays unset, and the worker has to run without it.
        if (books) {
            saver = CursorSaver::create([this] { return open(*this->books); },
                                        [this](PullPosition c) { return saveCursor(*this, c); });
            f.saveCursor = [this](PullPosition c) {
                saver->save(c);
                return done(); // the pull goes on at once
            };
            f.settleCursor = [this] { return saver->settled(); };
        }
        SyncWorker::Options options;
        options.interval = interval;
        // Replaces the real back-off timer, so a test of a 60 second wait takes no time.
        options.delay = [this](std::chrono::milliseconds ms) { return wait(*this, ms); };
        options.random = [this](int bound) {
            // Pins the range the worker asks for: the random part of a wait is drawn with a bound
            // of 250 ms.
            Q_ASSERT(bound == 250);
            return randomExtra;
        };
        worker = std::make_unique<SyncWorker>(api, f, clock, uuids, options);
    }

    // Gives at most 200 rows, the size of a full batch. The worker reads a full batch as a sign
    // that more may be queued, which decides whether a first pull may run.
    static QCoro::Task<QList<OutboxMutation>> loadPending(Fake &f) { co_return f.outbox.mid(0, 200); }
    static QCoro::Task<void> markPushed(Fake &f, QString key)
    {
        // Recorded before the queue is searched, so a confirmation of a key that is not queued
        // would still show up in marked and fail the test.
        f.marked << key;
        f.outbox.removeIf([&](const OutboxMutation &m) { return m.idempotencyKey == key; });
        co_return;
    }
    static QCoro::Task<PullPosition> readCursor(Fake &f) { co_return PullPosition{f.cursor, f.caughtUp}; }
    // Stores both halves of the position: the cursor, and whether this machine has caught up. A
    // later readCursor gives back the pair.
    static QCoro::Task<void> saveCursor(Fake &f, PullPosition c)
    {
        f.cursor = c.cursor;
        f.caughtUp = c.caughtUp;
        f.savedCursors << c.cursor;
        co_return;
    }
    // Takes the row out of the queue like markPushed but notes it in refused, so the tests can
    // tell a refusal from a confirmation.
    static QCoro::Task<void> markRefused(Fake &f, QString key, QString reason)
    {
        f.refused << key + QStringLiteral(": ") + reason;
        f.outbox.removeIf([&](const OutboxMutation &m) { return m.idempotencyKey == key; });
        co_return;
    }
    static QCoro::Task<void> applyRemote(Fake &f, QString type, json::object payload)
    {
        // Thrown inside a coroutine, so the error reaches the worker when it awaits the task, as
        // it would from a store that decodes the payload.
        if (f.refusedTypes.contains(type))
            throw JsonRead::DecodeError("refused");
        f.applied << type + ' ' + QString::fromStdString(Json::write(payload));
        co_return;
    }
    // Counts the call before it answers, so a failed refresh is counted too.
    static QCoro::Task<bool> refresh(Fake &f)
    {
        ++f.refreshes;
        co_return f.refreshAnswers.isEmpty() ? false : f.refreshAnswers.takeFirst();
    }
    static QCoro::Task<void> done() { co_return; }
    // Stands for the books being written: the task ends once the gate is open. The flag is tested
    // again after each wake-up, because a notification alone does not prove that the gate is open.
    static QCoro::Task<void> open(Gate &gate)
    {
        while (!gate.isOpen)
            co_await gate.opened.wait();
    }
    // The time is recorded before the hold, so a test can watch the size of waits to learn that a
    // pass has failed and is now backing off.
    static QCoro::Task<void> wait(Fake &f, std::chrono::milliseconds ms)
    {
        f.waits << ms;
        if (f.holdWaitsOn)
            while (!f.holdWaitsOn->isOpen)
                co_await f.holdWaitsOn->opened.wait();
    }

    // The requests' paths and bodies, e.g. "/api/v1/sync/pull {...}".
    QStringList requests() const
    {
        QStringList out;
        for (const CannedHttpServer::Request &r : server.requests())
            out << QString::fromUtf8(r.path + ' ' + r.body);
        return out;
    }
    // Runs one whole pass, including the back-off after a failure. With holdWaitsOn set to a
    // closed gate this would not return, so such tests call tick() themselves and open the gate
    // before they await it.
    void pass() { await(worker->tick()); }
    // Queues the next reply of the canned server (which otherwise answers with an empty 200).
    void answer(Reply r)
    {
        // std::exchange gives the old value, so the first call goes through reply() and later
        // calls through queue(): three calls answer three requests in that order. Calling
        // server.reply() directly leaves the flag as it was.
        if (std::exchange(m_answered, true))
            server.queue(std::move(r));
        else
            server.reply(std::move(r));
    }

private:
    bool m_answered = false;
};

const QString kPush = QStringLiteral("/api/v1/sync/push");
const QString kPull = QStringLiteral("/api/v1/sync/pull");

// The pull a caught-up machine sends, with no include_own. Bootstrap is true only at cursor 0:
// pullBody(0) ends in "bootstrap":true, pullBody(57) in "bootstrap":false. The text is compared
// whole, so the order of the fields counts too.
QString pullBody(qint64 cursor)
{
    return kPull + QStringLiteral(R"( {"cursor":%1,"limit":200,"bootstrap":%2})")
                       .arg(cursor)
                       .arg(cursor == 0 ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// Qt Test runs the private slots as tests and feeds each slot that has a partner ending in _data
// one row at a time. The tests share no state, since each builds its own Fake.
class SyncWorkerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesPushAndPullRequests();
    void emptyOutboxOnlyPulls();
    void confirmsByStatus_data();
    void confirmsByStatus();
    void pagesThroughPulls_data();
    void pagesThroughPulls();
    void passesOverChangesItCannotApply();
    void refreshesOnceAfter401_data();
    void refreshesOnceAfter401();
    void failedPageKeepsTheCursorOfPagesDone();
    void backsOffAndSkipsTicksMeanwhile();
    void transportFailuresBackOff();
    void pullsOnlyOnTheSignInBusiness();
    void timerRunsPassesUntilDisposed();
    void storesTheCursorOnceTheBooksAreWritten();
    void catchingUpAsksForOwnChangesAfterTheQueueIsOut();
};

// Compares whole request bodies, which pins the field order, the UTC times and the numbers: a
// balance of 1.0 has to go out as 1.0, not 1. The two rows differ in type, operation and time, so
// a value taken from the wrong row is noticed.
void SyncWorkerTest::writesPushAndPullRequests()
{
    Fake f;
    f.outbox = {row(QStringLiteral("k-1"), "party", R"({"id":"p1","name":"Ali","balance":1.0,"version":1})"),
                row(QStringLiteral("k-2"), "ledger_tx", R"({"id":"e1"})")};
    f.outbox[1].operation = QStringLiteral("DELETE");
    f.outbox[1].occurredAt = DateTime::fromParts(2025, 3, 4, 10, 15, 43, 0, true);
    // An empty result list confirms nothing, so both rows stay queued for the second pass below.
    f.answer(canned(R"({"results":[]})"));
    f.answer(canned(kEmptyPage));
    f.pass();
    QCOMPARE(f.requests(),
             QStringList(
                 {kPush + QStringLiteral(R"( {"batch_id":"00000000-0000-4000-8000-000000000001",)"
                                         R"("client_timestamp":"2025-03-04T10:15:43.123Z","mutations":[)"
                                         R"({"idempotency_key":"k-1","entity_type":"party","operation":"UPSERT",)"
                                         R"("occurred_at":"2025-03-04T10:15:42.000Z",)"
                                         R"("payload":{"id":"p1","name":"Ali","balance":1.0,"version":1}},)"
                                         R"({"idempotency_key":"k-2","entity_type":"ledger_tx","operation":"DELETE",)"
                                         R"("occurred_at":"2025-03-04T10:15:43.000Z","payload":{"id":"e1"}}]})"),
                  pullBody(0)}));
    const CannedHttpServer::Request &push = f.server.requests().at(0);
    QCOMPARE(push.method, QByteArray("POST"));
    QCOMPARE(push.header("Content-Type"), std::optional<QByteArray>("application/json"));

    // A clock that gives microseconds gives six digits; a stored cursor asks without bootstrap.
    f.clock.set(DateTime::fromParts(2025, 3, 4, 15, 15, 43, 123456));
    // Built directly, without sending, because only the timestamp is of interest: 123456
    // microseconds have to come out in full, while the whole milliseconds above gave three digits.
    QCOMPARE(QString::fromStdString(Json::write(f.worker->pushRequest({}).at("client_timestamp"))),
             QStringLiteral("\"2025-03-04T10:15:43.123456Z\""));
    f.cursor = 57;
    // This one reply serves two requests. The rows are still queued, so the pass pushes first and
    // finds no results in the reply, which confirms nothing; the pull then reads the same reply as
    // its page.
    f.server.reply(canned(R"({"changes":[],"next_cursor":57,"has_more":false})"));
    f.pass();
    QCOMPARE(f.requests().last(), pullBody(57));
    QCOMPARE(f.worker->failureCount(), 0);
}

void SyncWorkerTest::emptyOutboxOnlyPulls()
{
    Fake f;
    f.server.reply(canned(R"({"changes":[],"next_cursor":3,"has_more":false})"));
    QVERIFY(!f.worker->lastSuccess());
    f.pass();
    QCOMPARE(f.requests(), QStringList{pullBody(0)});
    QCOMPARE(f.savedCursors, QList<qint64>{3});
    QCOMPARE(f.worker->failureCount(), 0);
    QVERIFY(!f.worker->inFlight());
    // An exact comparison works because the fake clock gives the same time during the pass and
    // here.
    QVERIFY(f.worker->lastSuccess() == f.clock.nowUtc());
}

void SyncWorkerTest::confirmsByStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("confirmed");
    QTest::addColumn<bool>("passFails");
    QTest::addColumn<QStringList>("refused"); // leave the queue for the user's list

    // Of the five rows only a and c are confirmed. Entry d has no status, one entry has no key,
    // and "applied" in small letters is not "APPLIED"; these are passed over without failing the
    // pass, so d and e stay queued.
    QTest::newRow("applied and deduplicated confirm, others stay")
        << QByteArray(R"({"results":[{"idempotency_key":"a","status":"APPLIED"},)"
                      R"({"idempotency_key":"b","status":"REJECTED","reason":"x"},)"
                      R"({"idempotency_key":"c","status":"DEDUPLICATED"},{"idempotency_key":"d"},)"
                      R"({"status":"APPLIED"},{"idempotency_key":"e","status":"applied"}]})")
        << QStringList{"a", "c"} << false << QStringList{"b: x"};
    // Key zz was not in the batch, so its refusal is ignored. A reason that is missing or is not
    // text, such as 7, is replaced by a fixed sentence, so the user's list always has something to
    // show.
    QTest::newRow("a refusal without a reason, and one of a change never sent")
        << QByteArray(R"({"results":[{"idempotency_key":"d","status":"REJECTED"},)"
                      R"({"idempotency_key":"zz","status":"REJECTED","reason":"y"},)"
                      R"({"idempotency_key":"e","status":"REJECTED","reason":7}]})")
        << QStringList{} << false << QStringList{"d: The server gave no reason.", "e: The server gave no reason."};
    QTest::newRow("no results confirm nothing")
        << QByteArray(R"({"batch_id":"x"})") << QStringList{} << false << QStringList{};
    // Null counts the same as a missing list. A value of another kind, such as the object further
    // down, fails the pass instead.
    QTest::newRow("null results confirm nothing")
        << QByteArray(R"({"results":null})") << QStringList{} << false << QStringList{};
    // Results are handled in order, and each confirmation is stored as it is reached. So a is done
    // before "b" fails the pass, and c, which comes after it, stays queued and is sent again.
    QTest::newRow("a result that is not an object fails after earlier confirmations")
        << QByteArray(R"({"results":[{"idempotency_key":"a","status":"APPLIED"},"b",)"
                      R"({"idempotency_key":"c","status":"APPLIED"}]})")
        << QStringList{"a"} << true << QStringList{};
    // A key that is missing is passed over, but one that is present with the wrong kind fails the
    // pass. The confirmation of b before it stands.
    QTest::newRow("a key of another kind fails the pass")
        << QByteArray(
               R"({"results":[{"idempotency_key":"b","status":"APPLIED"},{"idempotency_key":7,"status":"APPLIED"}]})")
        << QStringList{"b"} << true << QStringList{};
    QTest::newRow("a status of another kind fails the pass")
        << QByteArray(R"({"results":[{"idempotency_key":"a","status":true}]})") << QStringList{} << true
        << QStringList{};
    QTest::newRow("results that are not a list fail the pass")
        << QByteArray(R"({"results":{"idempotency_key":"a","status":"APPLIED"}})") << QStringList{} << true
        << QStringList{};
    QTest::newRow("a key that was not sent confirms nothing")
        << QByteArray(R"({"results":[{"idempotency_key":"z","status":"APPLIED"}]})") << QStringList{} << false
        << QStringList{};
    // With status 200 and a body that cannot be parsed, the rows stay queued and the pass still
    // goes on to the pull.
    QTest::newRow("a reply that is not JSON confirms nothing")
        << QByteArray("<html>ok</html>") << QStringList{} << false << QStringList{};
}

void SyncWorkerTest::confirmsByStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, confirmed);
    QFETCH(bool, passFails);
    QFETCH(QStringList, refused);

    Fake f;
    for (const char *key : {"a", "b", "c", "d", "e"})
        f.outbox << row(QString::fromLatin1(key));
    // Answers the push; the empty page after it is for the pull and is never asked for when the
    // push fails.
    f.answer(Reply{200, "application/json", reply});
    f.answer(canned(kEmptyPage));
    f.pass();
    QCOMPARE(f.marked, confirmed);
    QCOMPARE(f.refused, refused);
    QCOMPARE(f.worker->failureCount(), passFails ? 1 : 0);
    // A failed push ends the pass before the pull.
    QCOMPARE(f.server.requests().size(), passFails ? 1 : 2);

    // What was not confirmed goes out again, with the same keys, in queue order.
    f.server.reply(canned(R"({"results":[]})"));
    f.pass();
    // The second push is request 1 if the first pass stopped after its push, or request 2 if that
    // pass also pulled.
    const json::object again = Json::parse(Json::view(f.server.requests().at(passFails ? 1 : 2).body))->as_object();
    QStringList resent;
    for (const json::value &m : again.at("mutations").as_array())
        resent << Json::toQString(m.at("idempotency_key").as_string());
    // Works out what should still be queued. In the first data row a and c were confirmed and b
    // was refused, which leaves d and e.
    QStringList expected{"a", "b", "c", "d", "e"};
    for (const QString &key : confirmed)
        expected.removeAll(key);
    // Refusals are noted as "key: reason", so the part before the first colon is the key: "b: x"
    // gives b.
    for (const QString &refusal : refused)
        expected.removeAll(refusal.section(QLatin1Char(':'), 0, 0));
    QCOMPARE(resent, expected);
}

void SyncWorkerTest::pagesThroughPulls_data()
{
    QTest::addColumn<qint64>("storedCursor");
    QTest::addColumn<QList<QByteArray>>("pages");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QList<qint64>>("saved");
    QTest::addColumn<QStringList>("applied");

    // The second request has to carry cursor 5 from the first page, and each page's cursor is
    // stored in turn, not just the last.
    QTest::newRow("has_more asks for the next page at once")
        << qint64(0)
        << QList<
               QByteArray>{R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":5,"has_more":true})",
                           R"({"changes":[{"entity_type":"pos_item","payload":{"id":"b"}}],"next_cursor":7,"has_more":false})"}
        << QStringList{pullBody(0), pullBody(5)} << QList<qint64>{5, 7}
        << QStringList{R"(party {"id":"a"})", R"(pos_item {"id":"b"})"};
    // Only the JSON value true asks for another page; the text "true" does not.
    QTest::newRow("has_more as text ends the pull")
        << qint64(0) << QList<QByteArray>{R"({"changes":[],"next_cursor":5,"has_more":"true"})"}
        << QStringList{pullBody(0)} << QList<qint64>{5} << QStringList{};
    // The unchanged cursor 57 is still stored once. Has_more is missing here as well, which ends
    // the pull.
    QTest::newRow("a page without next_cursor keeps the cursor")
        << qint64(57) << QList<QByteArray>{R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}]})"}
        << QStringList{pullBody(57)} << QList<qint64>{57} << QStringList{R"(party {"id":"a"})"};
    QTest::newRow("a cursor with a fraction is cut to its integer part")
        << qint64(3) << QList<QByteArray>{R"({"next_cursor":12.9,"has_more":false})"} << QStringList{pullBody(3)}
        << QList<qint64>{12} << QStringList{};
    // The text "12" is not taken as a number, so the cursor stays at 3. Although has_more is true,
    // asking again from 3 would bring the same page, so the pull stops.
    QTest::newRow("a cursor of another kind keeps the cursor and ends the pull")
        << qint64(3) << QList<QByteArray>{R"({"next_cursor":"12","has_more":true})"} << QStringList{pullBody(3)}
        << QList<qint64>{3} << QStringList{};
    QTest::newRow("a cursor beyond 64 bits keeps the cursor")
        << qint64(3) << QList<QByteArray>{R"({"next_cursor":1e300,"has_more":false})"} << QStringList{pullBody(3)}
        << QList<qint64>{3} << QStringList{};
    // The next cursor equals the one asked with, so going on could repeat the same page without
    // end. The second page is there to be served if the worker did ask again; a second entry in
    // the requests would then fail the test.
    QTest::newRow("has_more without a forward cursor ends the pull")
        << qint64(9)
        << QList<
               QByteArray>{R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":9,"has_more":true})",
                           R"({"changes":[],"next_cursor":11,"has_more":false})"}
        << QStringList{pullBody(9)} << QList<qint64>{9} << QStringList{R"(party {"id":"a"})"};
    // Going back from 9 to 4 is accepted as the new position, but the pull goes on only when the
    // cursor moves forward, so one request is made.
    QTest::newRow("a cursor brought back is stored but ends the pull")
        << qint64(9) << QList<QByteArray>{R"({"next_cursor":4,"has_more":true})"} << QStringList{pullBody(9)}
        << QList<qint64>{4} << QStringList{};
    // Of the ten changes two are applied. A type given as the number 5 is taken as the text "5"; a
    // missing, empty or null type, or a payload that is missing or not an object, drops the
    // change. The "cursor":4 inside the last change is ignored: 8 is stored.
    QTest::newRow("malformed changes are skipped, the cursor moves past them")
        << qint64(0)
        << QList<QByteArray>{R"({"changes":[1,"x",null,{"payload":{"id":"no type"}},{"entity_type":"","payload":{}},)"
                             R"({"entity_type":null,"payload":{}},{"entity_type":"party","payload":[1]},)"
                             R"({"entity_type":"party"},{"entity_type":5,"payload":{"id":"n"}},)"
                             R"({"entity_type":"cash_entry","payload":{"id":"c"},"cursor":4}],"next_cursor":8})"}
        << QStringList{pullBody(0)} << QList<qint64>{8} << QStringList{R"(5 {"id":"n"})", R"(cash_entry {"id":"c"})"};
    // A type no writer can give text for must not fail the page, or every pull would stop at it.
    QTest::newRow("a change whose type is a number too large is skipped")
        << qint64(0)
        << QList<QByteArray>{R"({"changes":[{"entity_type":1e400,"payload":{"id":"x"}},)"
                             R"({"entity_type":"party","payload":{"id":"a"}}],"next_cursor":3})"}
        << QStringList{pullBody(0)} << QList<qint64>{3} << QStringList{R"(party {"id":"a"})"};
}

void SyncWorkerTest::pagesThroughPulls()
{
    QFETCH(qint64, storedCursor);
    QFETCH(QList<QByteArray>, pages);
    QFETCH(QStringList, asked);
    QFETCH(QList<qint64>, saved);
    QFETCH(QStringList, applied);

    Fake f;
    f.cursor = storedCursor;
    for (const QByteArray &page : pages)
        f.answer(Reply{200, "application/json", page});
    f.pass();
    QCOMPARE(f.requests(), asked);
    // One store for each page, in page order. Comparing the whole list also catches a cursor that
    // is stored twice or left out.
    QCOMPARE(f.savedCursors, saved);
    QCOMPARE(f.applied, applied);
    QCOMPARE(f.worker->failureCount(), 0);
}

void SyncWorkerTest::passesOverChangesItCannotApply()
{
    Fake f;
    // Makes applyRemote throw for the first change of the first page, so the test shows that the
    // worker goes on to the next change and still asks for the second page.
    f.refusedTypes = {QStringLiteral("pos_item")};
    f.answer(canned(R"({"changes":[{"entity_type":"pos_item","payload":{"id":"bad","isActive":"yes"}},)"
                    R"({"entity_type":"party","payload":{"id":"a"}}],"next_cursor":2,"has_more":true})"));
    f.answer(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"b"}}],"next_cursor":3})"));
    f.pass();
    // The refused change does not hold up the rest: the pass succeeds and the cursor moves on.
    QCOMPARE(f.applied, QStringList({R"(party {"id":"a"})", R"(party {"id":"b"})"}));
    QCOMPARE(f.savedCursors, QList<qint64>({2, 3}));
    QCOMPARE(f.worker->failureCount(), 0);
}

void SyncWorkerTest::refreshesOnceAfter401_data()
{
    QTest::addColumn<bool>("onPush");
    QTest::addColumn<QList<bool>>("refreshAnswers");
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<bool>("passFails");
    QTest::addColumn<int>("requests");

    // The request counts follow from the replies. Here they are the push answered with 401, its
    // repeat, and the pull: 3. When the refresh fails there is no repeat and no pull: 1. When the
    // repeat gets 401 as well the pass ends there: 2.
    QTest::newRow("push: refreshed, repeated once") << true << QList<bool>{true} << 200 << 1 << false << 3;
    QTest::newRow("push: refresh fails, the pass fails") << true << QList<bool>{false} << 200 << 1 << true << 1;
    QTest::newRow("push: a second 401 fails the pass") << true << QList<bool>{true} << 401 << 1 << true << 2;
    // With nothing queued the pull is the first request, so a refreshed pass takes 2 requests: the
    // page and its repeat.
    QTest::newRow("pull page: refreshed, repeated once") << false << QList<bool>{true} << 200 << 1 << false << 2;
    QTest::newRow("pull page: refresh fails") << false << QList<bool>{false} << 200 << 1 << true << 1;
}

void SyncWorkerTest::refreshesOnceAfter401()
{
    QFETCH(bool, onPush);
    QFETCH(QList<bool>, refreshAnswers);
    QFETCH(int, secondStatus);
    QFETCH(int, refreshes);
    QFETCH(bool, passFails);
    QFETCH(int, requests);

    Fake f;
    if (onPush)
        f.outbox << row(QStringLiteral("k"));
    f.refreshAnswers = refreshAnswers;
    f.answer(canned(R"({"error":"Token expired"})", 401));
    // The repeated request needs an answer of its own kind: a confirmation of k for a push, a page
    // for a pull.
    const QByteArray second = onPush ? R"({"results":[{"idempotency_key":"k","status":"APPLIED"}]})" : kEmptyPage;
    f.answer(Reply{secondStatus, "application/json", secondStatus == 200 ? second : QByteArray("{}")});
    f.answer(canned(kEmptyPage));
    f.pass();
    QCOMPARE(f.refreshes, refreshes);
    QCOMPARE(f.worker->failureCount(), passFails ? 1 : 0);
    QCOMPARE(f.server.requests().size(), requests);
    if (f.server.requests().size() > 1) // the repeat is the same request
        QCOMPARE(f.server.requests().at(1).body, f.server.requests().at(0).body);
    // The queue is empty unless a push failed: the pull rows never queued anything, and a push
    // that fails twice must keep k for the next pass.
    QCOMPARE(f.outbox.isEmpty(), !onPush || !passFails);

    // Other error statuses are passed on without a refresh.
    Fake other;
    // The fake would answer false to a refresh, so the check on the count, and not the failed
    // pass, is what shows that a 500 does not ask for one.
    other.server.reply(canned(R"({"error":"down"})", 500));
    other.pass();
    QCOMPARE(other.refreshes, 0);
    QCOMPARE(other.worker->failureCount(), 1);
}

void SyncWorkerTest::failedPageKeepsTheCursorOfPagesDone()
{
    Fake f;
    f.answer(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":200,"has_more":true})"));
    f.answer(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"b"}}],"next_cursor":400,"has_more":true})"));
    f.answer(canned(R"({"error":"boom"})", 500));
    f.pass();
    QCOMPARE(f.worker->failureCount(), 1);
    // Each page's cursor is stored as soon as its changes are applied, so the failure of the third
    // page costs only that page, and the next pass does not start over from 0.
    QCOMPARE(f.cursor, qint64(400));
    QCOMPARE(f.applied.size(), 2);

    // The next pass asks again from the last saved cursor.
    f.server.reply(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"c"}}],"next_cursor":401})"));
    f.pass();
    QCOMPARE(f.requests().last(), pullBody(400));
    QCOMPARE(f.cursor, qint64(401));
    QCOMPARE(f.worker->failureCount(), 0);

    // A "changes" that is not a list is refused: the cursor stays where it was.
    f.server.reply(canned(R"({"changes":{"entity_type":"party"},"next_cursor":999})"));
    f.pass();
    // The list is checked before the cursor is stored. If 999 were kept, the changes between 401
    // and 999 would never be asked for again.
    QCOMPARE(f.cursor, qint64(401));
    QCOMPARE(f.worker->failureCount(), 1);
}

void SyncWorkerTest::backsOffAndSkipsTicksMeanwhile()
{
    Fake f;
    Gate gate;
    f.holdWaitsOn = &gate;
    f.randomExtra = 249;
    f.server.reply(canned(R"({"error":"down"})", 500));

    // Three failed passes wait 2, 4 and 8 seconds plus the random part.
    for (int i = 0; i < 3; ++i) {
        // The gate stays open from the round before, so it has to be closed before the next pass
        // or that pass would not be held.
        gate.isOpen = false;
        QCoro::Task<void> pass = f.worker->tick();
        // The recorded wait shows that the reply has come, the pass has failed and the worker is
        // now held in its back-off.
        QTRY_COMPARE(f.waits.size(), i + 1);
        QVERIFY(f.worker->inFlight());
        // While the pass waits, ticks (from the timer or from outside) return at once and send nothing.
        const qsizetype before = f.server.requests().size();
        QCoro::Task<void> skipped = f.worker->tick();
        // The task is already finished when tick() returns, so the call was neither queued up
        // behind the held pass nor waiting for it.
        QVERIFY(skipped.isReady());
        settle(20);
        QCOMPARE(f.server.requests().size(), before);
        gate.open();
        await(std::move(pass));
        QVERIFY(!f.worker->inFlight());
    }
    // Failures in a row double the wait: 2000, 4000 and 8000 ms, each with the 249 ms from
    // randomExtra added.
    QCOMPARE(f.waits, QList<std::chrono::milliseconds>({2249ms, 4249ms, 8249ms}));
    QCOMPARE(f.worker->failureCount(), 3);
    QVERIFY(!f.worker->lastSuccess()); // only good passes count

    // A tick during a pass that is still waiting for the server does nothing either.
    f.server.reply(canned(kEmptyPage));
    QCoro::Task<void> pass = f.worker->tick();
    QVERIFY(f.worker->tick().isReady());
    await(std::move(pass));
    // One good pass sets the count back to 0, so the next failure starts again at 2 seconds. It
    // adds no wait either, which is why there are still three.
    QCOMPARE(f.worker->failureCount(), 0);
    QCOMPARE(f.waits.size(), 3);

    // The count grows to 60 seconds and stays there.
    f.randomExtra = 0;
    f.holdWaitsOn = nullptr;
    f.server.reply(canned(R"({"error":"down"})", 500));
    for (int i = 0; i < 7; ++i)
        f.pass();
    // The sixth failure would give 64 seconds, which is cut to 60, and the seventh stays there.
    // The first three entries belong to the passes above.
    QCOMPARE(f.waits.mid(3), QList<std::chrono::milliseconds>({2s, 4s, 8s, 16s, 32s, 60s, 60s}));
}

void SyncWorkerTest::transportFailuresBackOff()
{
    // Nothing listens on the port: the connection is refused.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the server afterwards gives a port number
    // on which nobody is listening.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    Fake refused(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port));
    refused.pass();
    QCOMPARE(refused.worker->failureCount(), 1);
    QCOMPARE(refused.waits.size(), 1);

    // A server that takes the request and never answers: the transfer timeout ends the pass.
    QTcpServer hung;
    // This server stays open until the pass has ended. The connection is accepted but nothing ever
    // reads from it, so only the transfer timeout can end the request.
    QVERIFY(hung.listen(QHostAddress::LocalHost, 0));
    Fake stalled(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(hung.serverPort()));
    // Kept short so the test does not have to sit through the client's usual timeout.
    stalled.api.setTransferTimeout(300ms);
    stalled.pass();
    QCOMPARE(stalled.worker->failureCount(), 1);
    QVERIFY(!stalled.worker->inFlight());
}

void SyncWorkerTest::pullsOnlyOnTheSignInBusiness()
{
    Fake f;
    f.pullAllowed = false;
    f.outbox << row(QStringLiteral("k"));
    f.server.reply(canned(R"({"results":[{"idempotency_key":"k","status":"APPLIED"}]})"));
    f.pass();
    // Payloads name their business, so the push goes out; the pull waits for the sign-in business.
    QCOMPARE(f.server.requests().size(), 1);
    QCOMPARE(f.server.requests().at(0).path, QByteArray("/api/v1/sync/push"));
    QCOMPARE(f.marked, QStringList{"k"});
    QCOMPARE(f.worker->failureCount(), 0);
    QVERIFY(f.savedCursors.isEmpty());

    // A switch while a page is on its way: the page is not applied and the cursor stays.
    Fake g;
    g.server.reply(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":5})"));
    QCoro::Task<void> pass = g.worker->tick();
    // The event loop has not run since tick() returned, so the reply cannot have been handled yet.
    // The worker was allowed to pull when it asked, and has to check again when the page arrives.
    g.pullAllowed = false;
    await(std::move(pass));
    QVERIFY(g.applied.isEmpty());
    QVERIFY(g.savedCursors.isEmpty());
    // A page dropped because of a switch is not a failure, so it causes no back-off.
    QCOMPARE(g.worker->failureCount(), 0);

    // Another user signed in while the page was on its way: the page was the previous user's.
    Fake h;
    h.server.reply(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":5})"));
    QCoro::Task<void> other = h.worker->tick();
    // Pulling stays allowed here, so only the comparison of the scope before the request with the
    // scope after it can tell that the page belongs to someone else.
    h.scope = QStringLiteral("u2 t2");
    await(std::move(other));
    QVERIFY(h.applied.isEmpty());
    QVERIFY(h.savedCursors.isEmpty());
}

void SyncWorkerTest::timerRunsPassesUntilDisposed()
{
    Fake f(QString(), 50ms);
    f.server.reply(canned(kEmptyPage));
    f.worker->start(); // a pass at once
    QVERIFY(f.worker->inFlight());
    QVERIFY(f.worker->timerActive());
    // With an empty queue each pass sends one pull, so three requests mean that the timer has
    // started at least two passes after the first.
    QTRY_VERIFY(f.server.requests().size() >= 3);
    f.worker->start(); // replaces the timer
    // Lets the current pass finish, so that no request is still on its way when they are counted
    // below.
    QTRY_VERIFY(!f.worker->inFlight());
    f.worker->dispose();
    QVERIFY(!f.worker->timerActive());
    const qsizetype count = f.server.requests().size();
    // A tick from outside must send nothing after dispose() either. The 150 ms that follow cover
    // three intervals of the timer.
    f.pass();
    settle(150);
    QCOMPARE(f.server.requests().size(), count);
}

void SyncWorkerTest::storesTheCursorOnceTheBooksAreWritten()
{
    Gate books;
    Fake f(QString(), 30s, &books);
    f.answer(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"a"}}],"next_cursor":200,"has_more":true})"));
    f.answer(canned(R"({"changes":[{"entity_type":"party","payload":{"id":"b"}}],"next_cursor":400,"has_more":true})"));
    f.answer(canned(R"({"changes":[],"next_cursor":450,"has_more":false})"));
    QCoro::Task<void> pass = f.worker->tick();
    // Every page is applied without waiting for the books; their cursors are not stored meanwhile, and
    // the pass ends only once the last one is.
    QTRY_COMPARE(f.server.requests().size(), 3);
    // Gives a cursor that was stored too early the time to show up before the checks.
    settle(20);
    // Three pages but two changes: the last page is empty.
    QCOMPARE(f.applied.size(), 2);
    QVERIFY(f.savedCursors.isEmpty());
    QVERIFY(f.worker->inFlight());
    books.open();
    await(std::move(pass));
    // The first cursor was on its way when the books were held; the later ones fold into the last.
    QCOMPARE(f.savedCursors, QList<qint64>({200, 450}));
    QCOMPARE(f.worker->failureCount(), 0);

    // A cursor that cannot be stored fails the pass once; the next pass starts from the stored one.
    bool failing = true;
    // Fails while the flag is set. It runs on a saver of its own, without the worker, and uses the
    // fake only as a place to keep the cursor.
    const auto store = [&](PullPosition c) -> QCoro::Task<void> {
        if (failing)
            throw std::runtime_error("disk full");
        f.cursor = c.cursor;
        co_return;
    };
    std::shared_ptr<CursorSaver> saver = CursorSaver::create([] { return Fake::done(); }, store);
    saver->save(PullPosition{7, true});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(saver->settled()));
    // The first settled() passed the error on; this one must not throw again, or one failure would
    // fail later passes too.
    await(saver->settled());
    failing = false;
    saver->save(PullPosition{8, true});
    // The saver is still usable after an error, and the position that failed is not tried again:
    // the next save stores 8.
    await(saver->settled());
    QCOMPARE(f.cursor, qint64(8));
}

void SyncWorkerTest::catchingUpAsksForOwnChangesAfterTheQueueIsOut()
{
    // A first pull on this machine (after a restore, or for a user new here) brings its own changes
    // back too; it waits while a full batch shows more changes queued, which it would overwrite with
    // their older versions.
    Fake f;
    f.caughtUp = false;
    // Exactly 200 rows fill one batch. The worker cannot tell from a full batch that the queue
    // ends there, so the pull is put off.
    for (int i = 0; i < 200; ++i)
        f.outbox << row(QStringLiteral("k%1").arg(i));
    f.answer(canned(R"({"results":[]})"));
    f.pass();
    QCOMPARE(f.requests().size(), 1); // the push only
    QVERIFY(f.savedCursors.isEmpty());

    // Three rows are fewer than a full batch, so the whole queue has been sent and the pull may
    // run in the same pass. The empty results leave the rows queued, which does not hold it back.
    f.outbox.resize(3);
    f.server.reply(canned(R"({"results":[]})"));
    f.server.queue(canned(R"({"changes":[],"next_cursor":5,"has_more":true})"));
    f.server.queue(canned(R"({"changes":[],"next_cursor":9,"has_more":false})"));
    f.pass();
    // Requests 0 and 1 are the two pushes. Both pulls ask for own changes, so the request holds
    // for the whole first pull and not just for its first page.
    QCOMPARE(
        f.requests().mid(2),
        (QStringList{kPull + QStringLiteral(R"( {"cursor":0,"limit":200,"bootstrap":true,"include_own":true})"),
                     kPull + QStringLiteral(R"( {"cursor":5,"limit":200,"bootstrap":false,"include_own":true})")}));
    QCOMPARE(f.savedCursors, (QList<qint64>{5, 9}));
    // Set through the stored position once the last page is in, so that later passes, even after a
    // restart, use the usual pull.
    QVERIFY(f.caughtUp);

    // Caught up: the server's usual pull, own changes left out.
    f.outbox.clear();
    f.server.reply(canned(kEmptyPage));
    f.pass();
    QCOMPARE(f.requests().last(), pullBody(9));
}

// Runs the tests with an event loop but without a GUI, which the network and timer tests need.
// Gate and SyncWorkerTest declare Q_OBJECT in this source file, so the generated moc file has to
// be included at its end.
QTEST_GUILESS_MAIN(SyncWorkerTest)
#include "test_sync_worker.moc"
