/*
 * Tests how sale receipts become JSON and are read back, how ReceiptsDocument edits the text
 * holding a business's receipts, and how PosReceiptStore saves and finds them. Receipts are kept
 * by sale id under a storage key that follows the current tenant, while the business profile is
 * supplied by whoever reads. The tests built on Fixture change or break the preference store
 * beneath the receipt store and check that kept data survives. Those on SQLite cover reopening the
 * file and the journal, which takes new receipts until a checkpoint writes the whole document.
 */
#include "document_writer.h"
#include "fake_clock.h"
#include "json_read.h"
#include "memory_preference_store.h"
#include "pos_receipt_store.h"
#include "sqlite_preference_store.h"
#include "text_caps.h"

#include <QTemporaryDir>
#include <QTest>

#include "fake_tenant.h"
#include "test_support.h"

namespace {

// Stops the whole test run on text that is not an object, since a broken fixture would make later
// checks meaningless. It is also used to look inside documents the store has written.
json::object parseObject(const QByteArray &text)
{
    const auto v = Json::parse(Json::view(text));
    if (!v || !v->is_object())
        qFatal("fixture is not a JSON object: %s", text.constData());
    return v->get_object();
}

BusinessProfile shop(const QString &name = QStringLiteral("Ali Traders"))
{
    BusinessProfile p;
    p.name = name;
    p.contact = QStringLiteral("0300-1234567");
    return p;
}

// The lines add up to a fixed subtotal, 25100 + 500 = 25600, and the discount is whatever brings
// it down to net: 25000 gives a discount of 600. The second line is 1.5 x 333 = 499.5, rounded up
// to 500. The sale time has microseconds so that a round trip losing them is noticed.
SaleReceipt receipt(qint64 net, const QString &customer = QString())
{
    SaleReceipt r;
    r.business = shop();
    r.lines = {SaleReceiptLine{QStringLiteral("Tapal"), 2.0, QStringLiteral("pkt"), 12550, 25100},
               SaleReceiptLine{QStringLiteral("Cheeni"), 1.5, QStringLiteral("kg"), 333, 500}};
    r.subtotalPaisas = 25600;
    r.discountPaisas = 25600 - net;
    r.netPaisas = net;
    r.paidPaisas = 30000;
    r.soldAt = DateTime::fromParts(2024, 5, 1, 14, 3, 7, 123456);
    r.customerName = customer;
    return r;
}

// The receipt as the store keeps it, with the bill number it was given.
SaleReceipt numbered(SaleReceipt r, qint64 billNumber)
{
    // Receipts built by the helper above carry no number, so a comparison with what the store
    // returns has to add the one it assigned.
    r.billNumber = billNumber;
    return r;
}

// The storage key used when no tenant is set. Tests use it to plant or inspect the document
// without going through the store.
const QString kKey = QStringLiteral("rukkabooks_pos_receipts_v1_default");

// The store is built from the three members above it, so it has to stay declared last: members are
// constructed in order and destroyed in reverse. Tests reach into prefs, tenant and clock between
// calls to change what the store sees.
struct Fixture {
    MemoryPreferenceStore prefs;
    FakeTenant tenant;
    FakeClock clock{DateTime::fromParts(2025, 3, 5, 15, 7, 0)};
    PosReceiptStore store{prefs, tenant, clock};

    void save(const QString &id, const SaleReceipt &r) { await(store.saveReceipt(id, r)); }
    std::optional<SaleReceipt> get(const QString &id, const BusinessProfile &p = shop())
    {
        return await(store.getReceipt(id, p));
    }
};

} // namespace

// Sale receipts as records and JSON, the receipts document and the receipt store of each business.
class SaleReceiptsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receiptJsonHasItsKeysInOrder();
    void receiptReadsBackAsWritten();
    void linesAreReadLeniently_data();
    void linesAreReadLeniently();
    void receiptsAreReadLeniently();
    void receiptIsBuiltFromTheBill();

    void documentIndexFindsEveryEntry();
    void documentSpliceKeepsTheRestByteForByte();

    void storeKeepsOneReceiptPerSaleAndBusiness();
    void storeJoinsTheCurrentProfile();
    void blankSaleIdStoresNothing();
    void unreadableDocumentIsKeptAsideBeforeItIsReplaced();
    void failedKeepAsideReplacesNothing();
    void unreadableEntriesGiveNoReceipt();
    void documentChangedByOthersIsNeverAnsweredFromTheIndex();
    void savesBackToBackBothLand();
    void failedWriteReachesTheCallerAndLeavesNoStaleIndex();
    void storeRoundTripsThroughSqlite();
    void billNumbersFollowTheHighestKept();
    void salesAppendToTheJournalUntilACheckpoint();
    void anUnreadableJournalRecordIsRefused();
};

void SaleReceiptsTest::receiptJsonHasItsKeysInOrder()
{
    // One line is enough to fix the key order. The receipt has no bill number, and the expected
    // text therefore has no such key; the quantity 2.0 keeps its decimal point.
    SaleReceipt r = receipt(25000, QStringLiteral("Bilal"));
    r.lines.removeLast();
    r.customerPhone = QStringLiteral("0311");
    QCOMPARE(QByteArray::fromStdString(Json::write(r.toJson())),
             QByteArray(R"({"lines":[{"name":"Tapal","qty":2.0,"unit":"pkt","unitPricePaisas":12550,)"
                        R"("lineTotalPaisas":25100}],"subtotalPaisas":25600,"discountPaisas":600,"netPaisas":25000,)"
                        R"("paidPaisas":30000,"soldAt":"2024-05-01T14:03:07.123456","customerName":"Bilal",)"
                        R"("customerPhone":"0311"})"));
}

void SaleReceiptsTest::receiptReadsBackAsWritten()
{
    const SaleReceipt r = receipt(25000, QStringLiteral("Bilal"));
    const FakeClock clock;
    const json::object o = parseObject(QByteArray::fromStdString(Json::write(r.toJson())));
    // The business has to be passed in because the JSON does not contain it. The sale time comes
    // from the JSON, so the clock plays no part in the result.
    QCOMPARE(SaleReceipt::fromJsonWithBusiness(o, r.business, clock), r);
}

// Each row gives one line as JSON and the five values expected from it. A missing or unusable
// value falls back to an empty name, quantity 0, unit "pcs" or amount 0 and does not reject the
// line.
void SaleReceiptsTest::linesAreReadLeniently_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("qty");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("total");
    QTest::newRow("as written")
        << QByteArray(R"({"name":"Tea","qty":2.0,"unit":"kg","unitPricePaisas":5,"lineTotalPaisas":10})") << "Tea"
        << 2.0 << "kg" << qint64(5) << qint64(10);
    QTest::newRow("qty as text") << QByteArray(R"({"name":"Tea","qty":" 1.5 ","lineTotalPaisas":7})") << "Tea" << 1.5
                                 << "pcs" << qint64(0) << qint64(7);
    // The total is taken as stored and not worked out again; quantity times price would give 0
    // here and lose the 99.
    QTest::newRow("qty text that is no number keeps the stored total")
        << QByteArray(R"({"name":"Tea","qty":"abc","unitPricePaisas":5,"lineTotalPaisas":99})") << "Tea" << 0.0 << "pcs"
        << qint64(5) << qint64(99);
    // The number is too large for a double and becomes infinity, which is replaced by 0.
    QTest::newRow("qty infinite") << QByteArray(R"({"qty":1e400})") << "" << 0.0 << "pcs" << qint64(0) << qint64(0);
    QTest::newRow("qty of another kind") << QByteArray(R"({"qty":true})") << "" << 0.0 << "pcs" << qint64(0)
                                         << qint64(0);
    QTest::newRow("unit null, not normalized")
        << QByteArray(R"({"name":null,"unit":null})") << "" << 0.0 << "pcs" << qint64(0) << qint64(0);
    QTest::newRow("unit alias stays") << QByteArray(R"({"unit":"Kilo"})") << "" << 0.0 << "Kilo" << qint64(0)
                                      << qint64(0);
    // Amounts are cut toward zero, so -12.9 becomes -12. Text is not accepted as an amount,
    // although it is for a quantity: "12" gives 0.
    QTest::newRow("numbers truncated, others 0")
        << QByteArray(R"({"name":5,"unitPricePaisas":-12.9,"lineTotalPaisas":"12"})") << "5" << 0.0 << "pcs"
        << qint64(-12) << qint64(0);
    QTest::newRow("a long name is cut") << "{\"name\":\"" + QByteArray(TextCaps::kName + 9, 'n') + "\"}"
                                        << QString(TextCaps::kName, u'n') << 0.0 << "pcs" << qint64(0) << qint64(0);
    // The second number is the largest unsigned 64-bit value. It parses as an integer but does not
    // fit qint64, so it has to become 0 and not wrap round to -1.
    QTest::newRow("amount out of range") << QByteArray(
                                                R"({"unitPricePaisas":1e300,"lineTotalPaisas":18446744073709551615})")
                                         << "" << 0.0 << "pcs" << qint64(0) << qint64(0);
}

void SaleReceiptsTest::linesAreReadLeniently()
{
    QFETCH(QByteArray, json);
    const SaleReceiptLine line = SaleReceiptLine::fromJson(parseObject(json));
    QTEST(line.name, "name");
    QTEST(line.qty, "qty");
    QTEST(line.unit, "unit");
    QTEST(line.unitPricePaisas, "price");
    QTEST(line.lineTotalPaisas, "total");
}

void SaleReceiptsTest::receiptsAreReadLeniently()
{
    const FakeClock clock(DateTime::fromParts(2025, 3, 5, 15, 7, 0));
    const BusinessProfile business = shop();
    const auto read = [&](const char *json) {
        return SaleReceipt::fromJsonWithBusiness(parseObject(json), business, clock);
    };

    // An empty object is still a receipt: amounts are 0 and the time of reading stands in for the
    // sale time.
    const SaleReceipt empty = read("{}");
    QVERIFY(empty.lines.isEmpty());
    QCOMPARE(empty.soldAt, clock.now());
    QCOMPARE(empty.netPaisas, 0);
    QCOMPARE(empty.customerName, QString());
    QCOMPARE(empty.business, business);

    // Entries of lines that are not objects are dropped, which leaves one of four. Amounts follow
    // the same rules as in a line: 99.9 becomes 99, -3.5 becomes -3, and text or a boolean becomes
    // 0.
    const SaleReceipt odd = read(R"({"lines":[1,"x",{"name":"Tea"},null],"subtotalPaisas":99.9,"discountPaisas":"5",)"
                                 R"("netPaisas":-3.5,"paidPaisas":true,"soldAt":"yesterday","customerName":7,)"
                                 R"("customerPhone":null})");
    QCOMPARE(odd.lines.size(), 1);
    QCOMPARE(odd.lines.at(0).name, QStringLiteral("Tea"));
    QCOMPARE(odd.subtotalPaisas, 99);
    QCOMPARE(odd.discountPaisas, 0);
    QCOMPARE(odd.netPaisas, -3);
    QCOMPARE(odd.paidPaisas, 0);
    QCOMPARE(odd.soldAt, clock.now());
    QCOMPARE(odd.customerName, QStringLiteral("7"));
    QCOMPARE(odd.customerPhone, QString());

    const QByteArray longCustomer = "{\"customerName\":\"" + QByteArray(TextCaps::kName + 1, 'c') +
                                    "\",\"customerPhone\":\"" + QByteArray(TextCaps::kPhone + 1, '3') + "\"}";
    const SaleReceipt longOne = read(longCustomer.constData());
    QCOMPARE(longOne.customerName, QString(TextCaps::kName, u'c'));
    QCOMPARE(longOne.customerPhone, QString(TextCaps::kPhone, u'3'));

    // A null list of lines is accepted, and a sale time that is not text counts as missing.
    QCOMPARE(read(R"({"lines":null,"soldAt":12})").soldAt, clock.now());
    QCOMPARE(read(R"({"soldAt":"2024-05-01T09:00:00Z"})").soldAt, DateTime::fromParts(2024, 5, 1, 9, 0, 0, 0, true));
    // A sale time past the range that could not be written back readably counts as no time.
    QCOMPARE(read(R"({"soldAt":"+275760-09-13T23:00:00-05:00"})").soldAt, clock.now());
    // Lines of another kind make the whole receipt unreadable, unlike a single bad entry in the
    // list. The store turns this error into "no receipt".
    QVERIFY_THROWS_EXCEPTION(JsonRead::DecodeError, read(R"({"lines":"none"})"));
}

void SaleReceiptsTest::receiptIsBuiltFromTheBill()
{
    const FakeClock clock(DateTime::fromParts(2025, 3, 5, 15, 7, 0));
    PosSale sale;
    sale.business = shop();
    sale.customerName = QStringLiteral("  Bilal ");
    sale.customerPhone = QStringLiteral(" 0311 ");
    // Each line total is rounded by itself: 333 x 1.5 = 499.5 becomes 500, and 333 x 3 is 999.
    // Together they make the subtotal of 1499; less 99 that is 1400, and 2000 paid leaves 600 in
    // change.
    sale.lines = {CartLine{"i1", "Tapal", 333, 1.5, "pkt"}, CartLine{"i2", "Cheeni", 333, 3.0, "kg"}};
    sale.subtotalPaisas = 1499;
    sale.discountPaisas = 99;
    sale.netPaisas = 1400;
    sale.paidPaisas = 2000;
    const SaleReceipt r = buildSaleReceiptFromPos(sale, clock);
    QCOMPARE(r.lines, (QList<SaleReceiptLine>{{"Tapal", 1.5, "pkt", 333, 500}, {"Cheeni", 3.0, "kg", 333, 999}}));
    QCOMPARE(r.soldAt, clock.now());
    QCOMPARE(r.customerName, QStringLiteral("Bilal"));
    QCOMPARE(r.customerPhone, QStringLiteral("0311"));
    QCOMPARE(r.subtotalPaisas, 1499);
    QCOMPARE(r.discountPaisas, 99);
    QCOMPARE(r.netPaisas, 1400);
    QCOMPARE(r.paidPaisas, 2000);
    QCOMPARE(r.changePaisas(), 600);
    QCOMPARE(r.business, sale.business);
}

void SaleReceiptsTest::documentIndexFindsEveryEntry()
{
    // Whitespace, escaped keys, and strings holding brackets, quotes and commas must not confuse the index.
    const QByteArray text = " {\n \"a\\\"b\" : {\"name\":\"}]\\\",{\"} ,\"plain\":[1,{\"x\":[]}],\"n\": -1.5e3 ,"
                            "\"t\":true,\"s\":\"x\\\\\",\"\\u00e9\":null } \n";
    const std::optional<ReceiptsDocument> doc = ReceiptsDocument::read(text);
    QVERIFY(doc);
    QCOMPARE(doc->size(), 6);
    // Entries are looked up by the decoded key, so the escaped quote in the text matches a plain
    // one here. The brackets and the comma inside the string must not end the entry early.
    QCOMPARE(Json::write(*doc->entry(QStringLiteral("a\"b"))), std::string(R"({"name":"}]\",{"})"));
    QCOMPARE(Json::write(*doc->entry(QStringLiteral("plain"))), std::string(R"([1,{"x":[]}])"));
    QCOMPARE(doc->entry(QStringLiteral("n"))->as_double(), -1500.0);
    QCOMPARE(doc->entry(QStringLiteral("t"))->as_bool(), true);
    // This string ends in an escaped backslash. A scanner that took the last backslash as escaping
    // the closing quote would run on into the next key.
    QCOMPARE(Json::write(*doc->entry(QStringLiteral("s"))), std::string(R"("x\\")"));
    QVERIFY(doc->entry(QString::fromUtf8("é"))->is_null());
    QVERIFY(!doc->entry(QStringLiteral("missing")));

    // Text that is no object, is cut short or is not JSON gives no document at all, whereas "{}"
    // is a valid document with no entries.
    QVERIFY(!ReceiptsDocument::read("[1]"));
    QVERIFY(!ReceiptsDocument::read("{\"a\":1"));
    QVERIFY(!ReceiptsDocument::read("not json"));
    QCOMPARE(ReceiptsDocument::read("{}")->size(), 0);
}

void SaleReceiptsTest::documentSpliceKeepsTheRestByteForByte()
{
    std::optional<ReceiptsDocument> doc = ReceiptsDocument::read("{ \"a\" : {\"v\":1},\n\"b\":{\"v\":2}, \"c\":3 }");
    QVERIFY(doc);
    // The value is raw JSON and goes into the text as it is. It is longer than the one it
    // replaces, so the recorded positions of the entries after it have to move along.
    doc->set(QStringLiteral("b"), R"({"v":"a longer value"})");
    QCOMPARE(doc->text(), QByteArray("{ \"a\" : {\"v\":1},\n\"b\":{\"v\":\"a longer value\"}, \"c\":3 }"));
    doc->set(QStringLiteral("a"), "0");
    // A new key is escaped and put directly before the closing brace, which is why the space that
    // followed 3 now stands before the comma.
    doc->set(QStringLiteral("d\""), R"({"v":4})");
    QCOMPARE(doc->text(), QByteArray("{ \"a\" : 0,\n\"b\":{\"v\":\"a longer value\"}, \"c\":3 ,\"d\\\"\":{\"v\":4}}"));
    // The index after splicing agrees with a fresh read of the text.
    const std::optional<ReceiptsDocument> reread = ReceiptsDocument::read(doc->text());
    QVERIFY(reread);
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d\"")})
        QCOMPARE(Json::write(*doc->entry(id)), Json::write(*reread->entry(id)));

    // The first entry of an empty object gets no comma before it, and the blanks around the braces
    // stay.
    std::optional<ReceiptsDocument> blank = ReceiptsDocument::read(" { } ");
    blank->set(QStringLiteral("x"), "1");
    QCOMPARE(blank->text(), QByteArray(" { \"x\":1} "));
    ReceiptsDocument fresh;
    fresh.set(QStringLiteral("x"), "1");
    fresh.set(QStringLiteral("y"), "2");
    QCOMPARE(fresh.text(), QByteArray(R"({"x":1,"y":2})"));
}

void SaleReceiptsTest::storeKeepsOneReceiptPerSaleAndBusiness()
{
    Fixture f;
    f.save(QStringLiteral("sale-1"), receipt(25000));
    f.save(QStringLiteral("sale-2"), receipt(24000));
    // Saving the same sale again replaces the receipt but keeps bill number 1, as the comparisons
    // below expect.
    f.save(QStringLiteral("sale-1"), receipt(23000, QStringLiteral("second")));
    QCOMPARE(f.store.storageKey(), kKey);
    QCOMPARE(f.get(QStringLiteral("sale-1")), numbered(receipt(23000, QStringLiteral("second")), 1));
    QCOMPARE(f.get(QStringLiteral("sale-2")), numbered(receipt(24000), 2));
    QCOMPARE(f.get(QStringLiteral("sale-3")), std::nullopt);
    // The replaced receipt keeps its place; the document holds exactly the two receipts.
    const json::object stored = parseObject(*f.prefs.peek(kKey));
    QCOMPARE(stored.size(), 2u);
    QVERIFY(stored.begin()->key() == "sale-1");
    QCOMPARE(Json::write(stored.at("sale-1")),
             Json::write(numbered(receipt(23000, QStringLiteral("second")), 1).toJson()));

    // Another business sees none of them and keeps its own under its own key.
    f.tenant.tenantId = QStringLiteral(" shop-b ");
    QCOMPARE(f.store.storageKey(), QStringLiteral("rukkabooks_pos_receipts_v1_shop-b"));
    QCOMPARE(f.get(QStringLiteral("sale-1")), std::nullopt);
    f.save(QStringLiteral("sale-1"), receipt(1000));
    QCOMPARE(f.get(QStringLiteral("sale-1"))->netPaisas, 1000);
    // With no tenant the default key applies again, and the receipt saved there under the same
    // sale id is unchanged.
    f.tenant.tenantId = std::nullopt;
    QCOMPARE(f.get(QStringLiteral("sale-1"))->netPaisas, 23000);
}

void SaleReceiptsTest::storeJoinsTheCurrentProfile()
{
    Fixture f;
    f.save(QStringLiteral("sale-1"), receipt(25000));
    BusinessProfile renamed = shop(QStringLiteral("Ali & Sons"));
    renamed.logoPath = QStringLiteral("/pictures/logo.png");
    // The receipt comes back with the profile given at reading time, so a shop that changes its
    // name or logo sees the new one on old receipts as well.
    const std::optional<SaleReceipt> read = f.get(QStringLiteral("sale-1"), renamed);
    QVERIFY(read);
    QCOMPARE(read->business, renamed);
    QVERIFY(!QString::fromUtf8(*f.prefs.peek(kKey)).contains(QStringLiteral("Ali Traders")));
}

void SaleReceiptsTest::blankSaleIdStoresNothing()
{
    Fixture f;
    // An id that is empty or only blanks is skipped silently: no error, and nothing written.
    f.save(QStringLiteral("  "), receipt(25000));
    f.save(QString(), receipt(25000));
    QVERIFY(f.prefs.writes().isEmpty());
    // An id with blanks around it is stored as given.
    f.save(QStringLiteral(" id "), receipt(25000));
    QVERIFY(f.get(QStringLiteral(" id ")));
    QVERIFY(!f.get(QStringLiteral("id")));
}

void SaleReceiptsTest::unreadableDocumentIsKeptAsideBeforeItIsReplaced()
{
    Fixture f;
    f.prefs.put(kKey, "{\"sale-0\": {truncated");
    QCOMPARE(f.get(QStringLiteral("sale-0")), std::nullopt);
    QVERIFY(f.prefs.writes().isEmpty()); // reading never writes
    f.save(QStringLiteral("sale-1"), receipt(25000));
    // The copy's key ends in the UTC time, so the clock's 15:07 local time appears as 10:07.
    const QString aside = DocumentWriter::unreadableKey(kKey, f.clock.nowUtc());
    QCOMPARE(aside, kKey + QStringLiteral("_unreadable_2025-03-05T10:07:00.000Z"));
    QCOMPARE(f.prefs.writes().size(), 2);
    // The order matters: the copy is written first, so a failure between the two writes still
    // leaves the unreadable text under its old key.
    QCOMPARE(f.prefs.writes().at(0).key, aside);
    QCOMPARE(f.prefs.peek(aside), QByteArray("{\"sale-0\": {truncated"));
    QCOMPARE(f.prefs.writes().at(1).key, kKey);
    QCOMPARE(parseObject(*f.prefs.peek(kKey)).size(), 1u);
    QVERIFY(f.get(QStringLiteral("sale-1")));
}

void SaleReceiptsTest::failedKeepAsideReplacesNothing()
{
    Fixture f;
    f.prefs.put(kKey, "[\"not a map\"]");
    // Only writes of the copy fail. The save has to stop there, because going on would destroy the
    // sole copy of the old text.
    f.prefs.setFailWritesForPrefix(kKey + QStringLiteral("_unreadable_"));
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, f.save(QStringLiteral("sale-1"), receipt(25000)));
    QCOMPARE(f.prefs.peek(kKey), QByteArray("[\"not a map\"]"));

    f.prefs.setFailWritesForPrefix(QString());
    // A failed read must not be mistaken for an empty document, or the save would replace
    // everything kept with a single receipt.
    f.prefs.setFailReads(true);
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, f.save(QStringLiteral("sale-1"), receipt(25000)));
    QCOMPARE(f.prefs.peek(kKey), QByteArray("[\"not a map\"]"));
}

void SaleReceiptsTest::unreadableEntriesGiveNoReceipt()
{
    Fixture f;
    f.prefs.put(kKey, R"({"a":[1],"b":"x","c":{"lines":"none"},"d":{"netPaisas":5}})");
    QCOMPARE(f.get(QStringLiteral("a")), std::nullopt);
    QCOMPARE(f.get(QStringLiteral("b")), std::nullopt);
    QCOMPARE(f.get(QStringLiteral("c")), std::nullopt);
    QCOMPARE(f.get(QStringLiteral("d"))->netPaisas, 5);
    QCOMPARE(f.get(QStringLiteral("d"))->soldAt, f.clock.now());
    // Saving next to them keeps them as they are.
    f.save(QStringLiteral("e"), receipt(1));
    // The untouched prefix shows that a save leaves entries it cannot read as receipts exactly as
    // they were.
    QVERIFY(f.prefs.peek(kKey)->startsWith(R"({"a":[1],"b":"x","c":{"lines":"none"},"d":{"netPaisas":5},"e":)"));

    // Reading hides a storage failure and reports no receipt, while saving passes the error on to
    // its caller.
    f.prefs.setFailReads(true);
    QCOMPARE(f.get(QStringLiteral("d")), std::nullopt);
}

void SaleReceiptsTest::documentChangedByOthersIsNeverAnsweredFromTheIndex()
{
    Fixture f;
    f.save(QStringLiteral("sale-1"), receipt(25000));
    QVERIFY(f.get(QStringLiteral("sale-1")));

    // The business registry empties or removes a business's documents without going through this store.
    f.prefs.put(kKey, "{}");
    QCOMPARE(f.get(QStringLiteral("sale-1")), std::nullopt);
    f.save(QStringLiteral("sale-1"), receipt(25000));
    await(f.prefs.remove(kKey));
    QCOMPARE(f.get(QStringLiteral("sale-1")), std::nullopt);

    // A document of the same length with other content is read afresh too.
    f.save(QStringLiteral("sale-1"), receipt(25000));
    QByteArray text = *f.prefs.peek(kKey);
    // The net amount is the only 25000 in the text, so exactly one digit changes and the length
    // stays the same. A check of the length alone would not notice the new content.
    text.replace("25000", "25001");
    f.prefs.put(kKey, text);
    QCOMPARE(f.get(QStringLiteral("sale-1"))->netPaisas, 25001);
    // The save has to build on the changed text. Working from an older index would bring back
    // 25000.
    f.save(QStringLiteral("sale-2"), receipt(1));
    QCOMPARE(f.get(QStringLiteral("sale-1"))->netPaisas, 25001);
}

void SaleReceiptsTest::savesBackToBackBothLand()
{
    Fixture f;
    f.prefs.setDelayMs(5);
    // QCoro tasks start at once, and the delay keeps the first save unfinished while the second
    // begins. If both worked from the same empty document, the later write would drop the earlier
    // receipt. The read is started before either save has been awaited and still has to see the
    // first.
    QCoro::Task<qint64> first = f.store.saveReceipt(QStringLiteral("sale-1"), receipt(1));
    QCoro::Task<qint64> second = f.store.saveReceipt(QStringLiteral("sale-2"), receipt(2));
    QCoro::Task<std::optional<SaleReceipt>> read = f.store.getReceipt(QStringLiteral("sale-1"), shop());
    await(std::move(first));
    await(std::move(second));
    QCOMPARE(await(std::move(read))->netPaisas, 1);
    QCOMPARE(parseObject(*f.prefs.peek(kKey)).size(), 2u);
}

void SaleReceiptsTest::failedWriteReachesTheCallerAndLeavesNoStaleIndex()
{
    Fixture f;
    f.save(QStringLiteral("sale-1"), receipt(1));
    f.prefs.setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, f.save(QStringLiteral("sale-2"), receipt(2)));
    f.prefs.setFailWrites(false);
    // The receipt that failed to save must not be answered from memory, and the one before it must
    // still be found.
    QCOMPARE(f.get(QStringLiteral("sale-2")), std::nullopt);
    QCOMPARE(f.get(QStringLiteral("sale-1"))->netPaisas, 1);
    f.save(QStringLiteral("sale-2"), receipt(2));
    QCOMPARE(f.get(QStringLiteral("sale-2"))->netPaisas, 2);

    // A receipt that cannot be written (a quantity that is not finite) is refused before anything is stored.
    SaleReceipt broken = receipt(3);
    // JSON has no form for infinity, so building the text fails and the document keeps its two
    // receipts.
    broken.lines[0].qty = std::numeric_limits<double>::infinity();
    QVERIFY_THROWS_EXCEPTION(Json::WriteError, f.save(QStringLiteral("sale-3"), broken));
    QCOMPARE(parseObject(*f.prefs.peek(kKey)).size(), 2u);
}

void SaleReceiptsTest::storeRoundTripsThroughSqlite()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.sqlite"));
    FakeTenant tenant;
    tenant.tenantId = QStringLiteral("t1");
    const FakeClock clock;
    {
        // The block ends the first pair of stores, so the second pair has nothing but the file to
        // read from. The bill numbers have to come back with the receipts.
        SqlitePreferenceStore prefs(file);
        PosReceiptStore store(prefs, tenant, clock);
        await(store.saveReceipt(QStringLiteral("sale-1"), receipt(25000, QString::fromUtf8("عمر"))));
        await(store.saveReceipt(QStringLiteral("sale-2"), receipt(24000)));
    }
    SqlitePreferenceStore prefs(file);
    PosReceiptStore store(prefs, tenant, clock);
    QCOMPARE(await(store.getReceipt(QStringLiteral("sale-1"), shop())),
             numbered(receipt(25000, QString::fromUtf8("عمر")), 1));
    QCOMPARE(await(store.getReceipt(QStringLiteral("sale-2"), shop())), numbered(receipt(24000), 2));
}

// Each kept receipt gets the next number above the highest in the business's document, written only when
// there is one; a sale kept again keeps its number, receipts kept before numbers read as 0, and the
// numbers are read back for the sales hub. Two sales that carry the same number (made on two computers
// and brought together) stay two sales: the sale id is the key, the number only a label.
void SaleReceiptsTest::billNumbersFollowTheHighestKept()
{
    Fixture f;
    // A receipt kept before numbers existed, and a name that looks like the key.
    const SaleReceipt old = receipt(1000, QStringLiteral("\"billNumber\":99"));
    // Planted directly, because saving through the store would have given the receipt a number.
    // The quotes in the customer name are escaped in the JSON, so a search for the key must not
    // pick up 99; the next sale getting 1 shows that it does not.
    await(f.prefs.setString(kKey, QString::fromStdString("{\"sale-old\":" + Json::write(old.toJson()) + "}")));
    QCOMPARE(f.get("sale-old")->billNumber, 0);

    QCOMPARE(await(f.store.saveReceipt("sale-1", receipt(1000))), 1);
    QCOMPARE(await(f.store.saveReceipt("sale-2", receipt(2000))), 2);
    QCOMPARE(await(f.store.saveReceipt("sale-1", receipt(1500))), 1); // kept again, same number
    QCOMPARE(f.get("sale-2")->billNumber, 2);
    // The number is the last key of a receipt, directly before its closing brace.
    QVERIFY(await(f.prefs.getString(kKey))->contains(QStringLiteral("\"billNumber\":2}")));

    // Another run (a fresh index) goes on from the highest number kept.
    PosReceiptStore again{f.prefs, f.tenant, f.clock};
    QCOMPARE(await(again.saveReceipt("sale-3", receipt(3000))), 3);

    // A number given with the receipt is kept as it is, even when another sale has it.
    SaleReceipt numbered = receipt(4000);
    numbered.billNumber = 3;
    QCOMPARE(await(again.saveReceipt("sale-other-computer", numbered)), 3);
    QCOMPARE(f.get("sale-3")->netPaisas, 3000);
    QCOMPARE(f.get("sale-other-computer")->netPaisas, 4000);
    const QHash<QString, qint64> numbers =
        await(again.billNumbers({"sale-old", "sale-1", "sale-3", "sale-other-computer", "missing"}));
    // Sales that are unknown or have no number are left out of the result and not listed with 0.
    QCOMPARE(numbers, (QHash<QString, qint64>{{"sale-1", 1}, {"sale-3", 3}, {"sale-other-computer", 3}}));
    // The next number is one above the highest, so two sales sharing 3 still lead to 4.
    QCOMPARE(await(again.saveReceipt("sale-4", receipt(100))), 4);
}

void SaleReceiptsTest::salesAppendToTheJournalUntilACheckpoint()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.sqlite"));
    FakeTenant tenant;
    const FakeClock clock;
    SqlitePreferenceStore prefs(file);
    PosReceiptStore store(prefs, tenant, clock);
    await(store.saveReceipt(QStringLiteral("sale-1"), receipt(100)));
    await(store.saveReceipt(QStringLiteral("sale-2"), receipt(200)));
    await(store.saveReceipt(QStringLiteral("sale-1"), receipt(150))); // kept again: replaced
    // Each sale appended its receipt; no document was written.
    PreferenceStore::StoredDocument stored = await(prefs.readDocument(kKey, QString()));
    QVERIFY(!stored.primary);
    QCOMPARE(stored.journal.size(), 3);
    {
        // A second store on the same file has no index of its own and rebuilds the receipts and
        // numbers from the journal alone.
        SqlitePreferenceStore again(file);
        PosReceiptStore other(again, tenant, clock);
        QCOMPARE(await(other.getReceipt(QStringLiteral("sale-1"), shop())), numbered(receipt(150), 1));
        QCOMPARE(await(other.billNumbers({QStringLiteral("sale-1"), QStringLiteral("sale-2")})),
                 (QHash<QString, qint64>{{QStringLiteral("sale-1"), 1}, {QStringLiteral("sale-2"), 2}}));
    }

    // The sale that would fill the journal writes the document whole, with every receipt, once each.
    for (int i = 3; i < PosReceiptStore::kJournalRecords; ++i)
        await(store.saveReceipt(QStringLiteral("sale-%1").arg(i), receipt(i)));
    stored = await(prefs.readDocument(kKey, QString()));
    QVERIFY(stored.journal.isEmpty());
    // Three saves came before the loop, so its last one is save number kJournalRecords. Sale-1 was
    // saved twice, which leaves one receipt fewer: a limit of 10 would mean 10 saves and 9
    // receipts.
    QCOMPARE(parseObject(*stored.primary).size(), size_t(PosReceiptStore::kJournalRecords - 1));
    QCOMPARE(parseObject(*stored.primary).at("sale-1").at("netPaisas").as_int64(), 150);
    // Numbering goes on from the document after the checkpoint: the highest number so far is
    // kJournalRecords - 1. This sale starts a new journal.
    QCOMPARE(await(store.saveReceipt(QStringLiteral("next"), receipt(1))), PosReceiptStore::kJournalRecords);
    QCOMPARE(await(prefs.readDocument(kKey, QString())).journal.size(), 1);
}

void SaleReceiptsTest::anUnreadableJournalRecordIsRefused()
{
    QTemporaryDir dir;
    FakeTenant tenant;
    const FakeClock clock;
    SqlitePreferenceStore prefs(dir.filePath(QStringLiteral("prefs.sqlite")));
    PosReceiptStore store(prefs, tenant, clock);
    await(store.saveReceipt(QStringLiteral("sale-1"), receipt(100)));
    // The record is cut off in the middle of its JSON and follows a good one.
    await(prefs.appendJournal(kKey, {QByteArray("{\"sale\":")}));
    // Neither read past nor written over: the sale fails, and reads show nothing rather than guess.
    QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, await(store.saveReceipt(QStringLiteral("sale-2"), receipt(2))));
    // Even the sale whose own record is intact is not returned, since a later record that cannot
    // be read might have replaced it.
    QCOMPARE(await(store.getReceipt(QStringLiteral("sale-1"), shop())), std::nullopt);
    const PreferenceStore::StoredDocument stored = await(prefs.readDocument(kKey, QString()));
    QVERIFY(!stored.primary);
    // Both records are still there and no document was written, so the refused sale changed
    // nothing.
    QCOMPARE(stored.journal.size(), 2);
}

// Nothing here draws, so a core application is enough; it provides the event loop the awaited
// tasks need.
QTEST_GUILESS_MAIN(SaleReceiptsTest)
#include "test_sale_receipts.moc"
