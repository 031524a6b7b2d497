/*
 * Exercises a PosController against fakes: a memory or SQLite preference store, a settable tenant,
 * a clock, a UUID source and an outbox that records what is queued. Most tests put an encoded
 * document into the store, load it, call the controller, and then compare its state, its
 * stateChanged count, the outbox rows and sometimes the stored bytes. Catalog edits are expected
 * in both the document and the outbox, while bill edits stay in the document alone. Store writes
 * finish asynchronously, so a test awaits flush() before it looks into the store.
 */
#include "fake_clock.h"
#include "fake_uuid_source.h"
#include "json_read.h"
#include "memory_preference_store.h"
#include "pos_codec.h"
#include "pos_controller.h"
#include "sqlite_preference_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "fake_tenant.h"
#include "test_support.h"

namespace {

// Stands in for the real outbox and keeps the mutations in the order the controller queues them,
// so tests can check content, order and count. Nothing empties it between steps except a test that
// clears rows itself.
class RecordingOutbox final : public OutboxWriter {
public:
    QList<Mutation> rows;
    void enqueue(const Mutation &m) override { rows.append(m); }
};

// Keys used while the tenant has no id, which is how a Fixture starts out. With a tenant id, the
// id takes the place of "default" at the end.
const QString kPrimary = QStringLiteral("rukkabooks_pos_v1_default");
const QString kBackup = QStringLiteral("rukkabooks_pos_v1_backup_default");

// Turns fixture text into an object. Bad text ends the whole run through qFatal, because a broken
// fixture would make any later comparison meaningless; the dereference below is therefore reached
// with an object in hand.
json::object parseObject(const QByteArray &text)
{
    const auto v = Json::parse(Json::view(text));
    if (!v || !v->is_object())
        qFatal("fixture is not a JSON object: %s", text.constData());
    return v->get_object();
}

// Flattens a mutation into one line, "entityType operation payload", so that a single comparison
// covers all three. The payload is compared as bytes, which makes the order of its keys part of
// the expectation.
QByteArray text(const Mutation &m)
{
    return m.entityType.toUtf8() + ' ' + m.operation.toUtf8() + ' ' + Json::writeBytes(m.payload);
}

// A shop with one category, two items and, optionally, what the stored document holds besides.
PosState storedShop()
{
    PosState s;
    s.categories = {PosCategory{"c1", "Tea", 0, std::nullopt}};
    s.items = {PosItem("i1", "c1", "Tapal", 12550, "pkt"), PosItem("i2", "c1", "Lipton", 333, "pcs")};
    return s;
}

// Owns the fakes and the controller built on them, but just refers to the store. The store must be
// declared before the Fixture, so that it is still there when the destructor awaits the last
// writes.
struct Fixture {
    PreferenceStore &prefs;
    FakeTenant tenant;
    FakeClock clock;
    FakeUuidSource uuids;
    RecordingOutbox outbox;
    // Declared after the fakes because its initializer takes references to them and the address of
    // the outbox: members are built in declaration order and destroyed in reverse, so the
    // controller goes first. The spy follows since it connects to the controller.
    PosController pos;
    QSignalSpy changes;

    explicit Fixture(PreferenceStore &p)
        : prefs(p)
        , pos(PosController::Services{p, tenant, clock, uuids, &outbox})
        , changes(&pos, &PosController::stateChanged)
    {
    }
    // A store must not go away with writes in flight, also when a test stops early.
    ~Fixture() { await(pos.flush()); }

    // Hydrates, then empties the spy, so that change counts in the tests start from the loaded
    // state and leave out signals sent by the load itself.
    void load()
    {
        await(pos.hydrate());
        changes.clear();
    }
    const PosState &state() const { return pos.state(); }
    // Gives a reference into the controller's current item list. A test that edits the catalog and
    // still needs the old record takes a copy first, as addsItemsToTheBill does with its tea.
    const PosItem &item(int i) const { return pos.state().items.at(i); }
};

// A memory store holding `state` as its document, and a loaded controller on it.
struct LoadedShop {
    // Must stay above the Fixture, which binds to it during construction and flushes into it
    // during destruction.
    MemoryPreferenceStore prefs;
    Fixture f{prefs};
    explicit LoadedShop(const PosState &state = storedShop())
    {
        // The document has to be in the store before load(), since hydration reads it from there;
        // the controller is already built at this point but has not read anything.
        prefs.put(kPrimary, PosCodec::encodeDocument(state));
        f.load();
    }
};

} // namespace

// Each slot is one test. QTest runs a slot whose name ends in _data first and then calls its
// partner once per row, so the two names must keep matching.
class PosControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void derivesBillAmounts_data();
    void derivesBillAmounts();
    void addsItemsToTheBill();
    void consumesTheTypedAheadQuantity_data();
    void consumesTheTypedAheadQuantity();
    void setsLineQuantities_data();
    void setsLineQuantities();
    void refusesAddsThatBreakTheBill();
    void clampsDiscountAndPaid();
    void clearsAndFinishesTheBill();
    void keepsTheBillWhenNothingIsDue();
    void queuesCatalogChanges();
    void deletesCategoriesAndItems();
    void undoesDeletesWithTheSameRecords();
    void stampsTheTenant();
    void appliesRemoteChanges_data();
    void appliesRemoteChanges();
    void mergesAChangeMadeBeforeTheLoad();
    void switchingBusinessNeverCarriesTheBill();
    void fallsBackWhenTheCatalogCannotBeRead();
    void roundTripsThroughTheSqliteStore();
};

void PosControllerTest::derivesBillAmounts_data()
{
    // The last column packs four expected results into one list, in the order bill, discount, net
    // and change to hand back, all in paisas.
    QTest::addColumn<QList<CartLine>>("cart");
    QTest::addColumn<double>("percent");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<QList<qint64>>("billDiscountNetReturn");

    const QList<CartLine> twoTea{CartLine{"i1", "Tapal", 12550, 2.0, "pkt"}};
    // 2 x 12550 = 25100; 10 percent of that is 2510, leaving 22590; 30000 paid gives 7410 back.
    QTest::newRow("10 percent") << twoTea << 10.0 << qint64(30000) << QList<qint64>{25100, 2510, 22590, 7410};
    // 12.5 percent of 25100 is 3137.5, which rounds up to 3138 and leaves 21962. Truncating would
    // give 3137 and fail the row.
    QTest::newRow("12.5 percent rounds half up") << twoTea << 12.5 << qint64(0) << QList<qint64>{25100, 3138, 21962, 0};
    QTest::newRow("100 percent") << twoTea << 100.0 << qint64(100) << QList<qint64>{25100, 25100, 0, 100};
    // 100 paid against 25100 due would be -25000; the amount to return stops at 0 instead of
    // turning into a debt.
    QTest::newRow("paid less than net") << twoTea << 0.0 << qint64(100) << QList<qint64>{25100, 0, 25100, 0};
    // 333 x 1.5 = 499.5 becomes 500 and 1 x 0.5 becomes 1, together 501. Adding first gives
    // exactly 500, so this row tells the two ways apart.
    QTest::newRow("lines rounded one by one") << QList<CartLine>{{"i1", "A", 333, 1.5, "kg"}, {"i2", "B", 1, 0.5, "g"}}
                                              << 0.0 << qint64(0) << QList<qint64>{501, 0, 501, 0};
    // With nothing billed, the whole 500 paid comes back.
    QTest::newRow("empty bill") << QList<CartLine>{} << 50.0 << qint64(500) << QList<qint64>{0, 0, 0, 500};
    // The bill itself keeps its sign at -500, while discount and net stop at 0, so a negative bill
    // yields no negative discount and no money due.
    QTest::newRow("negative bill gets no discount and nets 0")
        << QList<CartLine>{{"i1", "Refund", -500, 1.0, "pcs"}} << 10.0 << qint64(0) << QList<qint64>{-500, 0, 0, 0};
    // 8e18 is close to the signed 64-bit limit of about 9.22e18, and a double cannot hold every
    // integer of that size. The discount must still equal the bill exactly, or the net would not
    // be 0.
    QTest::newRow("huge bill, full discount")
        << QList<CartLine>{{"i1", "Gold", 4'000'000'000'000'000'000, 2.0, "kg"}} << 100.0 << qint64(0)
        << QList<qint64>{8'000'000'000'000'000'000, 8'000'000'000'000'000'000, 0, 0};
    // Subtracting 25100 from the smallest 64-bit value would overflow, so the comparison with the
    // net has to come out as 0 without that wrap.
    QTest::newRow("most negative paid amount")
        << twoTea << 0.0 << std::numeric_limits<qint64>::min() << QList<qint64>{25100, 0, 25100, 0};
    // Each line fits by itself, but the sum of 1e19 is above the limit of about 9.22e18; all the
    // derived amounts then read 0.
    QTest::newRow("bill beyond 64 bits counts as nothing")
        << QList<CartLine>{{"i1", "A", 5'000'000'000'000'000'000, 1.0, "pcs"},
                           {"i2", "B", 5'000'000'000'000'000'000, 1.0, "pcs"}}
        << 0.0 << qint64(0) << QList<qint64>{0, 0, 0, 0};
}

void PosControllerTest::derivesBillAmounts()
{
    QFETCH(QList<CartLine>, cart);
    QFETCH(double, percent);
    QFETCH(qint64, paid);
    QFETCH(QList<qint64>, billDiscountNetReturn);
    PosState s;
    s.cart = cart;
    s.discountPercent = percent;
    s.paidPaisas = paid;
    // The extra parentheses around the list keep its commas from being read as separate arguments
    // of the QCOMPARE macro.
    QCOMPARE((QList<qint64>{s.billPaisas(), s.discountPaisas(), s.netPaisas(), s.returnPaisas()}),
             billDiscountNetReturn);
}

void PosControllerTest::addsItemsToTheBill()
{
    LoadedShop shop;
    Fixture &f = shop.f;
    // A copy, because updateItem below replaces the record in the catalog and the edit is built
    // from the original.
    const PosItem tea = f.item(0);
    f.pos.addItemToCart(tea);
    f.pos.addItemToCart(tea);
    f.pos.addItemToCart(f.item(1));
    QCOMPARE(f.state().cart, (QList<CartLine>{{"i1", "Tapal", 12550, 2.0, "pkt"}, {"i2", "Lipton", 333, 1.0, "pcs"}}));

    // The bill keeps its snapshot when the item changes.
    f.pos.updateItem(tea.copyWith({.name = "Tapal Danedar", .salePricePaisas = 99, .unit = "kg"}));
    QCOMPARE(f.state().cart.first(), (CartLine{"i1", "Tapal", 12550, 2.0, "pkt"}));
    // Adds the edited item under the same id. The line is found by id and just its quantity grows:
    // name, price and unit stay as they were first billed, so a price change does not alter an
    // open bill.
    f.pos.addItemToCart(f.item(0));
    QCOMPARE(f.state().cart.first(), (CartLine{"i1", "Tapal", 12550, 3.0, "pkt"}));

    f.pos.removeLine(QStringLiteral("i1"));
    QCOMPARE(f.state().cart, (QList<CartLine>{{"i2", "Lipton", 333, 1.0, "pcs"}}));
    // One signal per call: three adds, the item update, a fourth add and the removal make 6.
    QCOMPARE(f.changes.size(), 6);
    QCOMPARE(f.outbox.rows.size(), 1); // only the item update travels
}

void PosControllerTest::consumesTheTypedAheadQuantity_data()
{
    // What the stored pendingQty holds as typed text, and the quantity the next added line should
    // get from it. Text that gives no positive finite number falls back to 1.
    QTest::addColumn<QString>("pending");
    QTest::addColumn<double>("qty");
    QTest::newRow("fraction") << "2.5" << 2.5;
    QTest::newRow("with blanks") << " 4 " << 4.0;
    QTest::newRow("unparsable") << "two" << 1.0;
    QTest::newRow("zero") << "0" << 1.0;
    QTest::newRow("negative") << "-2" << 1.0;
    // 1e400 is beyond the range of a double, so it must count as unusable rather than reach the
    // bill as infinity.
    QTest::newRow("not finite") << "1e400" << 1.0;
}

void PosControllerTest::consumesTheTypedAheadQuantity()
{
    QFETCH(QString, pending);
    QFETCH(double, qty);
    PosState stored = storedShop();
    stored.pendingQty = pending;
    LoadedShop shop(stored);
    Fixture &f = shop.f;
    QCOMPARE(f.state().pendingQty, std::optional<QString>(pending));
    f.pos.addItemToCart(f.item(1));
    QCOMPARE(f.state().cart, (QList<CartLine>{{"i2", "Lipton", 333, qty, "pcs"}}));
    QCOMPARE(f.state().pendingQty, std::optional<QString>());
    // The typed quantity was used up by the first add, so the second adds plain 1: after "2.5" the
    // line goes from 2.5 to 3.5.
    f.pos.addItemToCart(f.item(1));
    QCOMPARE(f.state().cart.first().qty, qty + 1);
}

// The bill holds i1 (12,550 paisas) and i2 (333 paisas), one each, before the change.
void PosControllerTest::setsLineQuantities_data()
{
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<double>("qty");
    QTest::addColumn<QList<CartLine>>("cart");
    const CartLine tea{"i1", "Tapal", 12550, 1.0, "pkt"};
    const CartLine lipton{"i2", "Lipton", 333, 1.0, "pcs"};
    // 12550 x 7e14 = 8.785e18, just below the limit of about 9.22e18, and there is still room for
    // the 333 of the other line.
    const CartLine bigTea = tea.withQty(7e14); // 8.785e18 paisas
    QTest::newRow("fraction") << "i1" << 0.25 << QList<CartLine>{tea.withQty(0.25), lipton};
    QTest::newRow("zero removes") << "i1" << 0.0 << QList<CartLine>{lipton};
    QTest::newRow("negative removes") << "i2" << -1.0 << QList<CartLine>{tea};
    QTest::newRow("unknown line") << "i9" << 5.0 << QList<CartLine>{tea, lipton};
    // NaN and both infinities leave the line alone. Minus infinity matters most here: a bare test
    // for "zero or less" would take it for a removal.
    QTest::newRow("not a number") << "i1" << qQNaN() << QList<CartLine>{tea, lipton};
    QTest::newRow("infinite") << "i1" << qInf() << QList<CartLine>{tea, lipton};
    QTest::newRow("minus infinite") << "i1" << -qInf() << QList<CartLine>{tea, lipton};
    // 12550 x 1e15 = 1.255e19 does not fit, so the line keeps its old quantity of 1; the value is
    // not cut down to the largest that would fit.
    QTest::newRow("line total beyond 64 bits") << "i1" << 1e15 << QList<CartLine>{tea, lipton};
    QTest::newRow("large line that fits") << "i1" << 7e14 << QList<CartLine>{bigTea, lipton};
}

void PosControllerTest::setsLineQuantities()
{
    QFETCH(QString, itemId);
    QFETCH(double, qty);
    QFETCH(QList<CartLine>, cart);
    LoadedShop shop;
    Fixture &f = shop.f;
    f.pos.addItemToCart(f.item(0));
    f.pos.addItemToCart(f.item(1));
    f.pos.setLineQty(itemId, qty);
    QCOMPARE(f.state().cart, cart);
    // The rule behind the refusals: after whatever quantity was asked for, the sum of the bill can
    // still be computed in 64 bits.
    QVERIFY(f.state().checkedBillPaisas().has_value());
}

void PosControllerTest::refusesAddsThatBreakTheBill()
{
    PosState stored = storedShop();
    stored.items.append(PosItem("gold", "c1", "Gold", 5'000'000'000'000'000'000, "g"));
    stored.items.append(PosItem("silver", "c1", "Silver", 4'500'000'000'000'000'000, "g"));
    // Even at the smallest price this quantity could not be billed. The text is a valid finite
    // double, so it passes parsing and has to be stopped by the check on the total.
    stored.pendingQty = QStringLiteral("1e300");
    LoadedShop shop(stored);
    Fixture &f = shop.f;
    const PosItem gold = f.item(2);
    const PosItem silver = f.item(3);

    // A typed-ahead quantity that cannot be billed is used up without touching the bill.
    f.pos.addItemToCart(gold);
    QCOMPARE(f.state().cart, QList<CartLine>{});
    QCOMPARE(f.state().pendingQty, std::optional<QString>());

    f.pos.addItemToCart(gold);
    f.pos.addItemToCart(gold);   // a line of 1e19 paisas
    f.pos.addItemToCart(silver); // a bill of 9.5e18 paisas
    QCOMPARE(f.state().cart, (QList<CartLine>{{"gold", "Gold", 5'000'000'000'000'000'000, 1.0, "g"}}));

    // Halving gold frees room: 2.5e18 + 4.5e18 = 7e18 fits, so silver now goes in. Raising silver
    // to 1.5 would make 9.25e18, slightly too much, and its quantity stays 1.
    f.pos.setLineQty(QStringLiteral("gold"), 0.5);
    f.pos.addItemToCart(silver);
    f.pos.setLineQty(QStringLiteral("silver"), 1.5); // 2.5e18 + 6.75e18
    QCOMPARE(f.state().cart.last().qty, 1.0);
    QCOMPARE(f.state().billPaisas(), 7'000'000'000'000'000'000);

    // Whatever the bill holds, the document can still be written and read back.
    await(f.pos.flush());
    QCOMPARE(PosCodec::stateFromJson(parseObject(*shop.prefs.peek(kPrimary))), f.state());
}

void PosControllerTest::clampsDiscountAndPaid()
{
    LoadedShop shop;
    Fixture &f = shop.f;
    // Pairs of given and stored percent. Values are held to 0 through 100, so infinity ends at
    // 100, while NaN, which compares with nothing, becomes 0.
    const QList<std::pair<double, double>> percents{{12.5, 12.5}, {150, 100}, {-3, 0}, {qQNaN(), 0}, {qInf(), 100}};
    for (const auto &[given, stored] : percents) {
        f.pos.setDiscountPercent(given);
        QCOMPARE(f.state().discountPercent, stored);
    }
    f.pos.setPaidPaisas(30000);
    QCOMPARE(f.state().paidPaisas, 30000);
    f.pos.setPaidPaisas(-5);
    QCOMPARE(f.state().paidPaisas, 0);
    // Discount and paid amount belong to the open bill and are not sent to other devices.
    QVERIFY(f.outbox.rows.isEmpty());
}

void PosControllerTest::clearsAndFinishesTheBill()
{
    PosState stored = storedShop();
    stored.pendingQty = QStringLiteral("3");
    LoadedShop shop(stored);
    Fixture &f = shop.f;
    f.pos.selectCategory(QStringLiteral("c1"));
    f.pos.setDiscountPercent(10);
    f.pos.setPaidPaisas(500);
    // Clearing resets the typed quantity, discount and paid amount along with the lines, but the
    // chosen category stays, as it belongs to browsing the catalog. Had the typed "3" survived,
    // the first add below would bill 3 instead of 1.
    f.pos.clearCart();
    QCOMPARE(f.state().pendingQty, std::optional<QString>());
    QCOMPARE(f.state().discountPercent, 0.0);
    QCOMPARE(f.state().paidPaisas, 0);
    QCOMPARE(f.state().selectedCategoryId, std::optional<QString>("c1"));

    // Nothing on the bill: nothing to finish, nothing changes.
    f.changes.clear();
    // An empty optional means no sale took place; the caller must not take it for a sale of 0. The
    // signal count confirms that the state was not touched.
    QCOMPARE(f.pos.finishSale(), std::optional<qint64>());
    QCOMPARE(f.changes.size(), 0);

    f.pos.addItemToCart(f.item(0));
    f.pos.addItemToCart(f.item(0));
    f.pos.setDiscountPercent(10);
    f.pos.setPaidPaisas(30000);
    // Returns the net, 25100 - 2510 = 22590, not the 30000 paid. The value has to come from the
    // call, since the bill is already reset when it returns.
    QCOMPARE(f.pos.finishSale(), std::optional<qint64>(22590));
    QCOMPARE(f.state().cart, QList<CartLine>{});
    QCOMPARE(f.state().discountPercent, 0.0);
    QCOMPARE(f.state().paidPaisas, 0);
    QCOMPARE(f.state().selectedCategoryId, std::optional<QString>("c1"));
    QVERIFY(f.outbox.rows.isEmpty());
}

void PosControllerTest::keepsTheBillWhenNothingIsDue()
{
    LoadedShop shop;
    Fixture &f = shop.f;
    f.pos.addItemToCart(f.item(0));
    // 100 percent off brings the net to 0 although a line is on the bill. finishSale() then
    // refuses and keeps both line and discount, so the cashier can correct the discount without
    // entering the goods again.
    f.pos.setDiscountPercent(100);
    f.changes.clear();
    QCOMPARE(f.pos.finishSale(), std::optional<qint64>());
    QCOMPARE(f.state().cart.size(), 1);
    QCOMPARE(f.state().discountPercent, 100.0);
    QCOMPARE(f.changes.size(), 0);
}

void PosControllerTest::queuesCatalogChanges()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    f.load();
    // Names are trimmed before they are stored, and the sort order is the place in the list: 0 for
    // the first category, 1 for the second.
    const PosCategory tea = f.pos.addCategory(QStringLiteral("  Tea  "));
    const PosCategory dal = f.pos.addCategory(QStringLiteral("Dal"), QStringLiteral("data:image/png;base64,AA=="));
    QCOMPARE(tea, (PosCategory{"00000000-0000-4000-8000-000000000001", "Tea", 0, std::nullopt}));
    QCOMPARE(dal.sortOrder, 1);

    // The third argument decides whether the picture is dropped. With false the stored picture
    // stays, as the third expected row shows; with true it becomes null, even though a new path is
    // passed along.
    f.pos.updateCategory(dal.id, QStringLiteral(" Daal "), false);
    f.pos.updateCategory(dal.id, QStringLiteral("Daal"), true, QStringLiteral("/ignored.png"));
    f.pos.updateCategory(QStringLiteral("nope"), QStringLiteral("X"), false); // committed, not queued

    const PosItem item =
        f.pos.addItem(tea.id, QStringLiteral(" Tapal "), std::nullopt, 12550, QStringLiteral("Packets"));
    QCOMPARE(item.name(), QStringLiteral("Tapal"));
    QCOMPARE(item.unit(), QStringLiteral("pkt"));
    QVERIFY(item.isActive());
    f.pos.updateItem(item.copyWith({.salePricePaisas = 13000}));
    f.pos.updateItem(PosItem("gone", tea.id, "Old", 1, "pcs")); // queued although no item has that id

    QCOMPARE(f.state().categories, (QList<PosCategory>{tea, PosCategory{dal.id, "Daal", 1, std::nullopt}}));
    QCOMPARE(f.state().items, QList<PosItem>{item.copyWith({.salePricePaisas = 13000})});
    // Eight calls, eight signals, counting the two updates whose ids are unknown. The outbox gets
    // just seven rows because the unknown category is not queued.
    QCOMPARE(f.changes.size(), 8);

    QStringList rows;
    for (const Mutation &m : f.outbox.rows)
        rows.append(QString::fromUtf8(text(m)));
    const QString c1 = tea.id, c2 = dal.id, i1 = item.id();
    // Versions run 1 to 7 across categories and items alike, one per queued row; the skipped
    // category update uses up none. Rows carry the values as they were at the time of the call, so
    // "Dal" remains in the second.
    QCOMPARE(
        rows,
        (QStringList{
            R"(pos_category UPSERT {"id":")" + c1 + R"(","name":"Tea","sortOrder":0,"imagePath":null,"version":1})",
            R"(pos_category UPSERT {"id":")" + c2 +
                R"(","name":"Dal","sortOrder":1,"imagePath":"data:image/png;base64,AA==","version":2})",
            R"(pos_category UPSERT {"id":")" + c2 +
                R"(","name":"Daal","sortOrder":1,"imagePath":"data:image/png;base64,AA==","version":3})",
            R"(pos_category UPSERT {"id":")" + c2 + R"(","name":"Daal","sortOrder":1,"imagePath":null,"version":4})",
            R"(pos_item UPSERT {"id":")" + i1 + R"(","categoryId":")" + c1 +
                R"(","name":"Tapal","salePricePaisas":12550,"unit":"pkt","imagePath":null,"isActive":true,"version":5})",
            R"(pos_item UPSERT {"id":")" + i1 + R"(","categoryId":")" + c1 +
                R"(","name":"Tapal","salePricePaisas":13000,"unit":"pkt","imagePath":null,"isActive":true,"version":6})",
            R"(pos_item UPSERT {"id":"gone","categoryId":")" + c1 +
                R"(","name":"Old","salePricePaisas":1,"unit":"pcs","imagePath":null,"isActive":true,"version":7})",
        }));

    await(f.pos.flush());
    // A flush leaves the same document under both keys, which is what lets a later load fall back
    // on the backup.
    QCOMPARE(*prefs.peek(kPrimary), PosCodec::encodeDocument(f.state()));
    QCOMPARE(*prefs.peek(kBackup), PosCodec::encodeDocument(f.state()));
}

void PosControllerTest::deletesCategoriesAndItems()
{
    PosState stored = storedShop();
    stored.categories.append(PosCategory{"c2", "Dal", 1, std::nullopt});
    stored.items.append(PosItem("i3", "c2", "Masoor", 30000, "kg"));
    LoadedShop shop(stored);
    Fixture &f = shop.f;
    f.pos.addItemToCart(f.item(0));
    f.pos.addItemToCart(f.item(1));
    f.pos.selectCategory(QStringLiteral("c1"));
    QCOMPARE(f.state().itemsForSelectedCategory().size(), 2);

    // The category's items leave the catalog; their lines stay on the bill; the selection is cleared.
    f.pos.deleteCategory(QStringLiteral("c1"));
    QCOMPARE(f.state().categories, (QList<PosCategory>{{"c2", "Dal", 1, std::nullopt}}));
    QCOMPARE(f.state().items, QList<PosItem>{PosItem("i3", "c2", "Masoor", 30000, "kg")});
    QCOMPARE(f.state().cart.size(), 2);
    QCOMPARE(f.state().selectedCategoryId, std::optional<QString>());
    QCOMPARE(f.state().itemsForSelectedCategory(), f.state().items);

    // A new category may share the sort order of a remaining one.
    QCOMPARE(f.pos.addCategory(QStringLiteral("Gur")).sortOrder, 1);

    f.pos.addItemToCart(f.item(0));
    // Deleting a single item also takes its line off the bill: the add above made three lines, and
    // two remain. Deleting a category, by contrast, left the lines of its items in place.
    f.pos.deleteItem(QStringLiteral("i3"));
    QVERIFY(f.state().items.isEmpty());
    QCOMPARE(f.state().cart.size(), 2);

    // Category delete, category add, item delete. The items that went with the category get no
    // rows of their own; its one DELETE stands for them.
    QCOMPARE(f.outbox.rows.size(), 3);
    QCOMPARE(text(f.outbox.rows.at(0)), QByteArray(R"(pos_category DELETE {"id":"c1","version":1})"));
    QCOMPARE(text(f.outbox.rows.at(2)), QByteArray(R"(pos_item DELETE {"id":"i3","version":3})"));
}

void PosControllerTest::undoesDeletesWithTheSameRecords()
{
    PosState stored = storedShop();
    stored.categories.append(PosCategory{"c2", "Dal", 1, std::nullopt});
    stored.items.append(PosItem("i3", "c2", "Masoor", 30000, "kg"));
    LoadedShop shop(stored);
    Fixture &f = shop.f;

    // A category comes back with the items that went with it, in their places, and travels again.
    f.pos.deleteCategory(QStringLiteral("c1"));
    // Drops the DELETE row so that the indexes below start at the restore. The version counter is
    // not reset by this, so the restored category travels as version 2.
    f.outbox.rows.clear();
    QVERIFY(f.pos.restoreDeleted(QStringLiteral("c1")));
    QCOMPARE(f.state().categories, stored.categories);
    QCOMPARE(f.state().items, stored.items);
    // The category is queued ahead of its two items, so a receiver working through the rows in
    // order has the category before anything refers to it.
    QCOMPARE(f.outbox.rows.size(), 3);
    QCOMPARE(text(f.outbox.rows.at(0)),
             QByteArray(R"(pos_category UPSERT {"id":"c1","name":"Tea","sortOrder":0,"imagePath":null,"version":2})"));
    QVERIFY(text(f.outbox.rows.at(1)).startsWith(R"(pos_item UPSERT {"id":"i1")"));
    QVERIFY(text(f.outbox.rows.at(2)).startsWith(R"(pos_item UPSERT {"id":"i2")"));

    // An item alone.
    f.pos.deleteItem(QStringLiteral("i2"));
    QVERIFY(f.pos.restoreDeleted(QStringLiteral("i2")));
    QCOMPARE(f.state().items, stored.items);
    QVERIFY(text(f.outbox.rows.last()).startsWith(R"(pos_item UPSERT {"id":"i2")"));

    // Once only, and never into books loaded since.
    QVERIFY(!f.pos.restoreDeleted(QStringLiteral("i2")));
    f.pos.deleteItem(QStringLiteral("i3"));
    // The flush settles the deletion in the store before the reload reads it. After the reload the
    // kept record is gone even though the tenant is the same.
    await(f.pos.flush());
    await(f.pos.reloadForCurrentTenant());
    QVERIFY(!f.pos.restoreDeleted(QStringLiteral("i3")));
}

void PosControllerTest::stampsTheTenant()
{
    MemoryPreferenceStore prefs;
    Fixture f(prefs);
    // Set before load(), so the books are opened for this tenant from the start.
    f.tenant.tenantId = QStringLiteral("shop-7");
    f.load();
    // The store is empty and no such item exists, yet the deletion is queued. The payload gains a
    // tenantId between id and version; without a tenant id, as in the other tests, that key is
    // left out.
    f.pos.deleteItem(QStringLiteral("i1"));
    QCOMPARE(text(f.outbox.rows.first()), QByteArray(R"(pos_item DELETE {"id":"i1","tenantId":"shop-7","version":1})"));
    QCOMPARE(f.pos.storageKey(), QStringLiteral("rukkabooks_pos_v1_shop-7"));
    QCOMPARE(f.pos.backupStorageKey(), QStringLiteral("rukkabooks_pos_v1_backup_shop-7"));
}

// Starting from category c1 "Tea" with items i1 and i2; `after` is the catalog written afterwards, or
// "ignored" / "error".
void PosControllerTest::appliesRemoteChanges_data()
{
    QTest::addColumn<bool>("isItem");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("after");
    const QByteArray tea = R"({"id":"c1","name":"Tea","sortOrder":0,"imagePath":null})";

    // Numbers are cut toward zero, 4.9 to 4, and a number given as picture path is kept as the
    // text "7". The tenantId and version of the payload are not written into the catalog.
    QTest::newRow("new category appended")
        << false << QByteArray(R"({"id":"c2","name":"Dal","sortOrder":4.9,"imagePath":7,"tenantId":"t","version":9})")
        << "[" + tea + R"(,{"id":"c2","name":"Dal","sortOrder":4,"imagePath":"7"}])";
    QTest::newRow("category replaced in place")
        << false << QByteArray(R"({"id":"c1","name":"Chai","sortOrder":null})")
        << QByteArray(R"([{"id":"c1","name":"Chai","sortOrder":0,"imagePath":null}])");
    QTest::newRow("category with a number for its id")
        << false << QByteArray(R"({"id":5,"name":"Five"})")
        << "[" + tea + R"(,{"id":"5","name":"Five","sortOrder":0,"imagePath":null}])";
    QTest::newRow("category with an empty name")
        << false << QByteArray(R"({"id":"c1","name":""})") << QByteArray("ignored");
    // The sort order here is text, which makes the payload an error in the row below. It is merely
    // ignored because the missing id is decided first.
    QTest::newRow("category without id") << false << QByteArray(R"({"id":null,"name":"X","sortOrder":"bad"})")
                                         << QByteArray("ignored");
    QTest::newRow("category sort order as text")
        << false << QByteArray(R"({"id":"c1","name":"X","sortOrder":"1"})") << QByteArray("error");
    // 1e300 fits no integer type, so it is refused rather than converted.
    QTest::newRow("category sort order out of range")
        << false << QByteArray(R"({"id":"c1","name":"X","sortOrder":1e300})") << QByteArray("error");

    // Unlike a category, an item may have an empty name. The price 99.9 is cut to 99, " Kilo "
    // becomes "kg", and a null active flag counts as true.
    QTest::newRow("item with an empty name is taken")
        << true
        << QByteArray(
               R"({"id":"i1","categoryId":"c1","name":"","salePricePaisas":99.9,"unit":" Kilo ","isActive":null})")
        << QByteArray(
               R"([{"id":"i1","categoryId":"c1","name":"","salePricePaisas":99,"unit":"kg","imagePath":null,"isActive":true},)"
               R"({"id":"i2","categoryId":"c1","name":"Lipton","salePricePaisas":333,"unit":"pcs","imagePath":null,"isActive":true}])");
    // Items can arrive before their category, so an unknown categoryId is no reason to drop one. A
    // missing price becomes 0 and a null unit becomes "pcs".
    QTest::newRow("new item of an unknown category, inactive")
        << true
        << QByteArray(R"({"id":"i9","categoryId":"c9","name":"Gur","unit":null,"imagePath":"data:x","isActive":false})")
        << QByteArray(
               R"([{"id":"i1","categoryId":"c1","name":"Tapal","salePricePaisas":12550,"unit":"pkt","imagePath":null,"isActive":true},)"
               R"({"id":"i2","categoryId":"c1","name":"Lipton","salePricePaisas":333,"unit":"pcs","imagePath":null,"isActive":true},)"
               R"({"id":"i9","categoryId":"c9","name":"Gur","salePricePaisas":0,"unit":"pcs","imagePath":"data:x","isActive":false}])");
    QTest::newRow("item without category") << true << QByteArray(R"({"id":"i1","name":"X"})") << QByteArray("ignored");
    QTest::newRow("item price as text") << true
                                        << QByteArray(
                                               R"({"id":"i1","categoryId":"c1","name":"X","salePricePaisas":"100"})")
                                        << QByteArray("error");
    // The text "false" is not read as a flag. Accepting it loosely could switch the item the wrong
    // way, so the whole payload is refused.
    QTest::newRow("item active flag as text")
        << true << QByteArray(R"({"id":"i1","categoryId":"c1","name":"X","isActive":"false"})") << QByteArray("error");
}

void PosControllerTest::appliesRemoteChanges()
{
    QFETCH(bool, isItem);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, after);
    LoadedShop shop;
    Fixture &f = shop.f;
    const PosState before = f.state();
    const json::object object = parseObject(payload);

    bool refused = false;
    try {
        if (isItem)
            f.pos.applyRemoteItem(object);
        else
            f.pos.applyRemoteCategory(object);
    } catch (const JsonRead::DecodeError &) {
        refused = true;
    }
    QCOMPARE(refused, after == "error");
    if (after == "error" || after == "ignored") {
        // Refused and ignored payloads alike must leave no trace: the same state as before and no
        // signal, so a bad field found late cannot leave half a record behind.
        QCOMPARE(f.state(), before);
        QCOMPARE(f.changes.size(), 0);
        return;
    }
    QCOMPARE(f.changes.size(), 1);
    QVERIFY(f.outbox.rows.isEmpty()); // stored, never sent back
    const json::object written = parseObject(PosCodec::encodeDocument(f.state()));
    // Compares the written array as bytes, so the neighbours of the changed record and their order
    // are checked too.
    QCOMPARE(Json::writeBytes(written.at(isItem ? "items" : "categories")), after);
    await(f.pos.flush());
    QCOMPARE(*shop.prefs.peek(kPrimary), PosCodec::encodeDocument(f.state()));
}

void PosControllerTest::mergesAChangeMadeBeforeTheLoad()
{
    MemoryPreferenceStore prefs;
    prefs.put(kPrimary, PosCodec::encodeDocument(storedShop()));
    Fixture f(prefs);
    // Keeps the read pending so that the two edits below fall between the start of the load and
    // its end. The task has to be kept and awaited later; awaiting it here would wait on a read
    // that is being held.
    prefs.holdReads(true);
    QCoro::Task<void> loading = f.pos.hydrate();
    f.pos.applyRemoteItem(parseObject(R"({"id":"i2","categoryId":"c1","name":"Lipton Yellow","salePricePaisas":400})"));
    const PosCategory early = f.pos.addCategory(QStringLiteral("Dal"));
    QVERIFY(!f.state().hydrated);
    prefs.holdReads(false);
    await(std::move(loading));

    QVERIFY(f.state().hydrated);
    // The stored category comes first and the early one follows, unchanged from what addCategory
    // returned. The stored i2 is replaced in its place by the early version, so an edit made
    // during loading wins over the document.
    QCOMPARE(f.state().categories, (QList<PosCategory>{{"c1", "Tea", 0, std::nullopt}, early}));
    QCOMPARE(f.state().items, (QList<PosItem>{PosItem("i1", "c1", "Tapal", 12550, "pkt"),
                                              PosItem("i2", "c1", "Lipton Yellow", 400, "pcs")}));
    await(f.pos.flush());
    QCOMPARE(*prefs.peek(kPrimary), PosCodec::encodeDocument(f.state()));
}

void PosControllerTest::switchingBusinessNeverCarriesTheBill()
{
    MemoryPreferenceStore prefs;
    PosState other = storedShop();
    other.cart = {CartLine{"i2", "Lipton", 333, 4.0, "pcs"}};
    prefs.put(QStringLiteral("rukkabooks_pos_v1_b"), PosCodec::encodeDocument(other));
    prefs.put(kPrimary, PosCodec::encodeDocument(storedShop()));
    Fixture f(prefs);
    f.load();
    f.pos.addItemToCart(f.item(0));

    f.tenant.tenantId = QStringLiteral("b");
    // No flush comes before this switch, so the line just added to the default books may still be
    // unsaved. The last check of the test proves that it reached its own document.
    await(f.pos.reloadForCurrentTenant());
    QCOMPARE(f.state().cart, other.cart);

    f.tenant.tenantId = QStringLiteral("c"); // nothing stored yet
    await(f.pos.reloadForCurrentTenant());
    QVERIFY(f.state().hydrated);
    QVERIFY(f.state().cart.isEmpty() && f.state().items.isEmpty());
    await(f.pos.flush());
    // A tenant with nothing stored gets an empty document, not a copy of the previous tenant's
    // state.
    QCOMPARE(*prefs.peek(QStringLiteral("rukkabooks_pos_v1_c")), PosCodec::emptyDocument());
    QCOMPARE(PosCodec::stateFromJson(parseObject(*prefs.peek(kPrimary))).cart.size(), 1);
}

void PosControllerTest::fallsBackWhenTheCatalogCannotBeRead()
{
    MemoryPreferenceStore prefs;
    // Valid JSON, but categories is an object where a list is expected, so the failure comes from
    // decoding rather than parsing.
    const QByteArray damaged = R"({"categories":{"c1":{"id":"c1","name":"Tea"}}})";
    prefs.put(kPrimary, damaged);
    prefs.put(kBackup, PosCodec::encodeDocument(storedShop()));
    Fixture f(prefs);
    f.load();
    QCOMPARE(f.state().items.size(), 2);
    await(f.pos.flush());
    // The primary is repaired from the backup without any edit by the user. The damaged bytes are
    // kept unchanged under a key of their own, so nothing is lost by the overwrite.
    QCOMPARE(*prefs.peek(kPrimary), PosCodec::encodeDocument(storedShop()));
    QStringList aside;
    for (const QString &key : prefs.keys())
        if (key.startsWith(kPrimary + QStringLiteral("_unreadable_")))
            aside.append(key);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(*prefs.peek(aside.first()), damaged);
}

void PosControllerTest::roundTripsThroughTheSqliteStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
    PosState saved;
    {
        // The inner scope ends the first session: the Fixture goes first and awaits its writes,
        // then the store closes. The second store below can thus get its data from the file alone.
        SqlitePreferenceStore prefs(path);
        Fixture f(prefs);
        f.load();
        const PosCategory tea =
            f.pos.addCategory(QStringLiteral("Chai aur Doodh"), QStringLiteral("data:image/png;base64,iVBO"));
        const PosItem item =
            f.pos.addItem(tea.id, QStringLiteral("Tapal \"Danedar\""), std::nullopt, 12550, QStringLiteral("ltr"));
        f.pos.addItemToCart(item);
        // One third has no exact decimal or binary form, so it comes back equal only if the
        // document writes enough digits to restore the same double.
        f.pos.setLineQty(item.id(), 1.0 / 3.0);
        f.pos.selectCategory(tea.id);
        f.pos.setDiscountPercent(7.25);
        f.pos.setPaidPaisas(5000);
        saved = f.state();
        await(f.pos.flush());
    }
    SqlitePreferenceStore prefs(path);
    Fixture f(prefs);
    f.load();
    QCOMPARE(f.state(), saved);
    QCOMPARE(f.state().cart.first().qty, 1.0 / 3.0);
}

// Runs without a GUI, so no display is needed. The moc include has to follow because the Q_OBJECT
// class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(PosControllerTest)
#include "test_pos_controller.moc"
