/*
 * Pins down how the point-of-sale state is written to JSON and how stored or pulled JSON is read
 * back. Most tests send a state or a text through PosCodec and compare the result with exact text
 * or with the state they began with. The table of repairs says which damaged fields get a default,
 * which records are dropped and which older fields are converted. Line totals, copying with
 * changes, random damage and the cap on names are covered as well. The tests share fixtures but no
 * changing state, so they can run in any order.
 */
#include "json_read.h"
#include "pos_codec.h"
#include "text_caps.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Serves both for fixtures and for text the codec has just written. Text that is no JSON object
// ends the whole run through qFatal instead of failing one test, so callers need no check of their
// own.
json::object parseObject(const QByteArray &text)
{
    const auto v = Json::parse(Json::view(text));
    if (!v || !v->is_object())
        qFatal("fixture is not a JSON object: %s", text.constData());
    return v->get_object();
}

// Covers both sides of the optional parts: a category and an item with and without a picture, an
// active and an inactive item, a whole and a fractional quantity. Item i1 is given the unit
// "Packets", which comes out as "pkt" in the expected documents. hydrated is set because a state
// read from JSON has it set, and the round trip compares the two.
PosState sampleState()
{
    PosState s;
    s.categories = {PosCategory{"c1", "Tea", 0, std::nullopt},
                    PosCategory{"c2", "Dal", 1, "data:image/png;base64,AA=="}};
    s.items = {PosItem("i1", "c1", "Tapal", 12550, "Packets"),
               PosItem("i2", "c2", "Masoor", 30000, "kg", "/pics/d.png", false)};
    s.cart = {CartLine{"i1", "Tapal", 12550, 2.0, "pkt"}, CartLine{"i2", "Masoor", 30000, 0.25, "kg"}};
    s.selectedCategoryId = QStringLiteral("c1");
    s.pendingQty = QStringLiteral("3");
    s.discountPercent = 12.5;
    s.paidPaisas = 50000;
    s.hydrated = true;
    return s;
}

// The catalog most reading cases start from: category c1 with items i1 (333 paisas) and i2.
const QByteArray kCatalog =
    R"("categories":[{"id":"c1","name":"Tea","sortOrder":0,"imagePath":null}],)"
    R"("items":[{"id":"i1","categoryId":"c1","name":"Tapal","salePricePaisas":333,"unit":"pcs"},)"
    R"({"id":"i2","categoryId":"c1","name":"Lipton","salePricePaisas":100,"unit":"pcs"}])";

// `rest` holds bare members without braces or a leading comma. The comma is added only when there
// is something to follow it, as JSON allows none before the closing brace.
QByteArray withCatalog(const QByteArray &rest)
{
    return "{" + kCatalog + (rest.isEmpty() ? QByteArray() : "," + rest) + "}";
}

// `read` with each double that lies within rounding of the one in `expected` replaced by it: the JSON
// parser may read a 17-digit double one unit in the last place off.
PosState withinRounding(PosState read, const PosState &expected)
{
    // qFuzzyCompare is relative, at about one part in 10^12: 12.5 and 12.5000000000001 are near,
    // 12.5 and 12.6 are not. A zero is therefore near nothing but zero.
    const auto near = [](double a, double b) { return a == b || qFuzzyCompare(a, b); };
    if (near(read.discountPercent, expected.discountPercent))
        read.discountPercent = expected.discountPercent;
    // The loop stops at the shorter cart, so carts of different length stay different and the
    // caller's comparison still fails.
    for (qsizetype i = 0; i < read.cart.size() && i < expected.cart.size(); ++i)
        if (near(read.cart[i].qty, expected.cart[i].qty))
            read.cart[i].qty = expected.cart[i].qty;
    return read;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: they fill the table for
// the slot of the same name, which then runs once per row.
class PosCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheDocumentWithKeysAndNumberFormsInOrder();
    void writesSyncPayloads();
    void roundTripsAState();
    void repairsWhatItReads_data();
    void repairsWhatItReads();
    void refusesAListOfAnotherKind();
    void totalsLines_data();
    void totalsLines();
    void copiesWithChanges();
    void survivesDamagedDocuments();
    void cutsLongNames();
};

void PosCodecTest::writesTheDocumentWithKeysAndNumberFormsInOrder()
{
    // The comparison is byte for byte, so a changed key order fails, and so does a changed number
    // form: quantities and percents are written as doubles (2.0), prices and sort orders as
    // integers. hydrated has no key in the document.
    QCOMPARE(PosCodec::encodeDocument(sampleState()),
             QByteArray(R"({"categories":[{"id":"c1","name":"Tea","sortOrder":0,"imagePath":null},)"
                        R"({"id":"c2","name":"Dal","sortOrder":1,"imagePath":"data:image/png;base64,AA=="}],)"
                        R"("items":[{"id":"i1","categoryId":"c1","name":"Tapal","salePricePaisas":12550,)"
                        R"("unit":"pkt","imagePath":null,"isActive":true},)"
                        R"({"id":"i2","categoryId":"c2","name":"Masoor","salePricePaisas":30000,"unit":"kg",)"
                        R"("imagePath":"/pics/d.png","isActive":false}],)"
                        R"("cart":[{"itemId":"i1","name":"Tapal","unitPricePaisas":12550,"qty":2.0,"unit":"pkt"},)"
                        R"({"itemId":"i2","name":"Masoor","unitPricePaisas":30000,"qty":0.25,"unit":"kg"}],)"
                        R"("selectedCategoryId":"c1","pendingQty":"3","discountPercent":12.5,"paidPaisas":50000})"));
    QCOMPARE(PosCodec::emptyDocument(), QByteArray(R"({"categories":[],"items":[],"cart":[],"selectedCategoryId":null,)"
                                                   R"("pendingQty":null,"discountPercent":0.0,"paidPaisas":0})"));
}

void PosCodecTest::writesSyncPayloads()
{
    const PosState s = sampleState();
    // A payload carries the same keys in the same order as the record has inside the document,
    // while a deletion carries the id alone.
    QCOMPARE(Json::write(PosCodec::categoryPayload(s.categories.at(1))),
             std::string(R"({"id":"c2","name":"Dal","sortOrder":1,"imagePath":"data:image/png;base64,AA=="})"));
    QCOMPARE(Json::write(PosCodec::itemPayload(s.items.at(0))),
             std::string(R"({"id":"i1","categoryId":"c1","name":"Tapal","salePricePaisas":12550,"unit":"pkt",)"
                         R"("imagePath":null,"isActive":true})"));
    QCOMPARE(Json::write(PosCodec::deletePayload(QStringLiteral("i1"))), std::string(R"({"id":"i1"})"));
}

void PosCodecTest::roundTripsAState()
{
    PosState s = sampleState();
    // Texts that start with U+FEFF keep it: it is a character of the text, not a byte-order mark.
    s.categories[0].name = QChar(0xFEFF) + s.categories[0].name;
    // The item is built anew with its other values repeated from sampleState, with the unit
    // already in its short form.
    s.items[1] = PosItem("i2", "c2", QChar(0xFEFF) + QStringLiteral("Masoor"), 30000, "kg", "/pics/d.png", false);
    s.cart[0].name = QChar(0xFEFF) + s.cart[0].name;
    const QByteArray text = PosCodec::encodeDocument(s);
    const PosState back = PosCodec::stateFromJson(parseObject(text));
    QCOMPARE(back, s);
    // The texts are compared too, which catches a difference that equality of states does not look
    // at.
    QCOMPARE(PosCodec::encodeDocument(back), text);
}

// Each row gives a stored document and, for the keys it names, what reading and writing it again gives.
void PosCodecTest::repairsWhatItReads_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing stored") << QByteArray("{}") << PosCodec::emptyDocument();
    // A null list reads as an empty one, and entries that are no objects are skipped one by one. A
    // list replaced by another kind of value is refused instead, as refusesAListOfAnotherKind
    // shows.
    QTest::newRow("null lists and entries that are no objects")
        << QByteArray(R"({"categories":null,"items":[1,"x",null],"cart":[[]]})")
        << QByteArray(R"({"categories":[],"items":[],"cart":[]})");
    // Numbers and booleans in text fields become their text, so 5 gives "5". Fractions are cut
    // toward zero, 2.9 to 2 and -2.9 to -2. A sort order given as text, or too large for a signed
    // 64-bit integer like the last two, becomes 0, and the category stays.
    QTest::newRow("text fields of other kinds, integers truncated")
        << QByteArray(
               R"({"categories":[{"id":5,"name":true,"sortOrder":2.9,"imagePath":7},)"
               R"({"id":"c2","name":"Dal","sortOrder":-2.9},{"id":"c3","name":"Gur","sortOrder":"3"},)"
               R"({"id":"c4","name":"Big","sortOrder":1e300},{"id":"c5","name":"U","sortOrder":18446744073709551615}]})")
        << QByteArray(R"({"categories":[{"id":"5","name":"true","sortOrder":2,"imagePath":"7"},)"
                      R"({"id":"c2","name":"Dal","sortOrder":-2,"imagePath":null},)"
                      R"({"id":"c3","name":"Gur","sortOrder":0,"imagePath":null},)"
                      R"({"id":"c4","name":"Big","sortOrder":0,"imagePath":null},)"
                      R"({"id":"c5","name":"U","sortOrder":0,"imagePath":null}]})");
    QTest::newRow("categories without id or name are dropped")
        << QByteArray(
               R"({"categories":[{"name":"Tea"},{"id":"c1","name":""},{"id":"c2","name":null},{"id":"c3","name":"Ok"}]})")
        << QByteArray(R"({"categories":[{"id":"c3","name":"Ok","sortOrder":0,"imagePath":null}]})");
    // The first pattern includes the comma after the record and so matches i1 only; the second
    // finds i2 by its price. The text "false" is no boolean and leaves i1 active, while a real
    // false counts. The price 99.9 is cut to 99, and i2, now without a unit, gets "pcs".
    QTest::newRow("item units and flags")
        << withCatalog("")
               .replace(R"("unit":"pcs"},)", R"("unit":" Kilo ","isActive":"false"},)")
               .replace(R"("salePricePaisas":100,"unit":"pcs")", R"("salePricePaisas":99.9,"isActive":false)")
        << QByteArray(R"({"items":[{"id":"i1","categoryId":"c1","name":"Tapal","salePricePaisas":333,"unit":"kg",)"
                      R"("imagePath":null,"isActive":true},{"id":"i2","categoryId":"c1","name":"Lipton",)"
                      R"("salePricePaisas":99,"unit":"pcs","imagePath":null,"isActive":false}]})");
    // Removal carries on down the lists: i1 goes for its unknown category, and the bill line then
    // names an item that is no longer there. The other two items go for an empty id and an empty
    // name.
    QTest::newRow("an item of a missing category goes, and its bill line with it")
        << QByteArray(R"({"categories":[{"id":"c1","name":"Tea"}],"items":[{"id":"i1","categoryId":"gone","name":"X"},)"
                      R"({"id":"","categoryId":"c1","name":"Y"},{"id":"i3","categoryId":"c1","name":""}],)"
                      R"("cart":[{"itemId":"i1","qty":1}]})")
        << QByteArray(R"({"items":[],"cart":[]})");
    // Nine lines go in and four stay. Text "2.5" is read as a number; an unparsable, missing or
    // boolean quantity becomes 1. Zero and negative quantities drop the line, as does an empty or
    // unknown item id. A missing name or price is not filled in from the item, and the line keeps
    // the unit " Kilo " as it stands, unlike an item.
    QTest::newRow("cart quantities")
        << withCatalog(R"("cart":[{"itemId":"i1","name":"Tapal","unitPricePaisas":333,"qty":"2.5","unit":" Kilo "},)"
                       R"({"itemId":"i1","qty":"abc"},{"itemId":"i2"},{"itemId":"i2","qty":true},)"
                       R"({"itemId":"i1","qty":0},{"itemId":"i1","qty":-1},{"itemId":"i1","qty":"0"},)"
                       R"({"itemId":"","qty":1},{"itemId":"nope","qty":1}])")
        << QByteArray(R"({"cart":[{"itemId":"i1","name":"Tapal","unitPricePaisas":333,"qty":2.5,"unit":" Kilo "},)"
                      R"({"itemId":"i1","name":"","unitPricePaisas":0,"qty":1.0,"unit":"pcs"},)"
                      R"({"itemId":"i2","name":"","unitPricePaisas":0,"qty":1.0,"unit":"pcs"},)"
                      R"({"itemId":"i2","name":"","unitPricePaisas":0,"qty":1.0,"unit":"pcs"}]})");
    // These values are replaced before the sign matters: "-1e400" also becomes 1, whereas a finite
    // negative quantity drops its line.
    QTest::newRow("quantities that are not finite read as 1")
        << withCatalog(
               R"("cart":[{"itemId":"i1","unitPricePaisas":5,"qty":"1e400"},{"itemId":"i2","unitPricePaisas":5,"qty":1e400},)"
               R"({"itemId":"i2","unitPricePaisas":5,"qty":"-1e400"},{"itemId":"i2","unitPricePaisas":5,"qty":"NaN"}])")
        << QByteArray(R"({"cart":[{"itemId":"i1","name":"","unitPricePaisas":5,"qty":1.0,"unit":"pcs"},)"
                      R"({"itemId":"i2","name":"","unitPricePaisas":5,"qty":1.0,"unit":"pcs"},)"
                      R"({"itemId":"i2","name":"","unitPricePaisas":5,"qty":1.0,"unit":"pcs"},)"
                      R"({"itemId":"i2","name":"","unitPricePaisas":5,"qty":1.0,"unit":"pcs"}]})");
    // The first line alone is too large. The second, 5×10^18, fits below the limit of about
    // 9.22×10^18, but the third would bring the bill to 10^19 and is dropped. The last adds only
    // 14 and stays, so a dropped line neither counts toward the bill nor ends the reading.
    QTest::newRow("lines whose total or bill leaves the 64-bit range are dropped")
        << withCatalog(R"("cart":[{"itemId":"i1","unitPricePaisas":100,"qty":1e300},)"
                       R"({"itemId":"i1","unitPricePaisas":5000000000000000000,"qty":1},)"
                       R"({"itemId":"i2","unitPricePaisas":5000000000000000000,"qty":1},)"
                       R"({"itemId":"i2","unitPricePaisas":7,"qty":2}])")
        << QByteArray(
               R"({"cart":[{"itemId":"i1","name":"","unitPricePaisas":5000000000000000000,"qty":1.0,"unit":"pcs"},)"
               R"({"itemId":"i2","name":"","unitPricePaisas":7,"qty":2.0,"unit":"pcs"}]})");
    QTest::newRow("selected category must be known")
        << withCatalog(R"("selectedCategoryId":"gone")") << QByteArray(R"({"selectedCategoryId":null})");
    QTest::newRow("selected category kept")
        << withCatalog(R"("selectedCategoryId":"c1")") << QByteArray(R"({"selectedCategoryId":"c1"})");
    QTest::newRow("pending text kept unchanged")
        << QByteArray(R"({"pendingQty":" 2x "})") << QByteArray(R"({"pendingQty":" 2x "})");
    // Empty text and zero both mean that nothing is pending and give null, as do infinite and
    // boolean values. Other numbers become text without a needless fraction, so 2 gives "2" and
    // not "2.0".
    QTest::newRow("pending empty text") << QByteArray(R"({"pendingQty":""})") << QByteArray(R"({"pendingQty":null})");
    QTest::newRow("pending whole number") << QByteArray(R"({"pendingQty":2})") << QByteArray(R"({"pendingQty":"2"})");
    QTest::newRow("pending fraction") << QByteArray(R"({"pendingQty":2.5})") << QByteArray(R"({"pendingQty":"2.5"})");
    QTest::newRow("pending zero") << QByteArray(R"({"pendingQty":0})") << QByteArray(R"({"pendingQty":null})");
    QTest::newRow("pending infinite") << QByteArray(R"({"pendingQty":1e400})") << QByteArray(R"({"pendingQty":null})");
    QTest::newRow("pending boolean") << QByteArray(R"({"pendingQty":true})") << QByteArray(R"({"pendingQty":null})");
    QTest::newRow("percent text with blanks")
        << QByteArray(R"({"discountPercent":" 12.5 "})") << QByteArray(R"({"discountPercent":12.5})");
    // Percents are held to the range 0 to 100, whether they come as a number or as text; what
    // cannot be read as a number gives 0.
    QTest::newRow("percent above 100") << QByteArray(R"({"discountPercent":150})")
                                       << QByteArray(R"({"discountPercent":100.0})");
    QTest::newRow("percent below 0") << QByteArray(R"({"discountPercent":"-3"})")
                                     << QByteArray(R"({"discountPercent":0.0})");
    QTest::newRow("percent unparsable") << QByteArray(R"({"discountPercent":"ten"})")
                                        << QByteArray(R"({"discountPercent":0.0})");
    QTest::newRow("percent of another kind")
        << QByteArray(R"({"discountPercent":[5]})") << QByteArray(R"({"discountPercent":0.0})");
    // 2500 of a bill of 10000 is 25 percent. A stored percent of 0 does not stand in the way of
    // the conversion.
    QTest::newRow("older discount amount becomes a percent")
        << withCatalog(
               R"("cart":[{"itemId":"i1","unitPricePaisas":10000,"qty":1}],"discountPercent":0,"discountPaisas":2500)")
        << QByteArray(R"({"discountPercent":25.0})");
    // 20000 of 10000 would be 200 percent, so the upper limit applies here too.
    QTest::newRow("older discount amount above the bill")
        << withCatalog(R"("cart":[{"itemId":"i1","unitPricePaisas":10000,"qty":1}],"discountPaisas":20000)")
        << QByteArray(R"({"discountPercent":100.0})");
    // The bill is 2 × 5000 = 10000, since the line of the unknown item is gone before the percent
    // is worked out. Were it counted, 2500 of 20000 would give 12.5. The amount is first cut from
    // 2500.7 to 2500, or the result would be 25.007.
    QTest::newRow("older discount amount over kept lines only, truncated")
        << withCatalog(
               R"("cart":[{"itemId":"i1","unitPricePaisas":5000,"qty":2},{"itemId":"gone","unitPricePaisas":10000,"qty":1}],)"
               R"("discountPaisas":2500.7)")
        << QByteArray(R"({"discountPercent":25.0})");
    // The older amount counts only as a number, unlike discountPercent, which may also be text.
    QTest::newRow("older discount amount as text")
        << withCatalog(R"("cart":[{"itemId":"i1","unitPricePaisas":10000,"qty":1}],"discountPaisas":"2500")")
        << QByteArray(R"({"discountPercent":0.0})");
    QTest::newRow("a percent wins over the older amount")
        << withCatalog(
               R"("cart":[{"itemId":"i1","unitPricePaisas":10000,"qty":1}],"discountPercent":5,"discountPaisas":2500)")
        << QByteArray(R"({"discountPercent":5.0})");
    // With an empty bill there is nothing to take a share of, so the percent stays 0 instead of
    // coming from a division by zero.
    QTest::newRow("older amount without a bill")
        << QByteArray(R"({"discountPaisas":2500})") << QByteArray(R"({"discountPercent":0.0})");
    QTest::newRow("paid amount truncated")
        << QByteArray(R"({"paidPaisas":12.7})") << QByteArray(R"({"paidPaisas":12})");
    QTest::newRow("paid amount of another kind")
        << QByteArray(R"({"paidPaisas":"100"})") << QByteArray(R"({"paidPaisas":0})");
}

void PosCodecTest::repairsWhatItReads()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    const PosState read = PosCodec::stateFromJson(parseObject(stored));
    QVERIFY(read.hydrated);
    const json::object written = parseObject(PosCodec::encodeDocument(read));
    // Only the keys named in the row are compared, so a row can leave out the fields it is not
    // about. A named key that is absent from the written document fails before it is dereferenced.
    for (const auto &kv : parseObject(expected)) {
        const json::value *got = JsonRead::find(written, kv.key());
        QVERIFY(got);
        QCOMPARE(Json::write(*got), Json::write(kv.value()));
    }
    // The older amount must not be written again: it would be converted once more as soon as the
    // percent was set back to 0.
    QVERIFY(!written.contains("discountPaisas"));
}

void PosCodecTest::refusesAListOfAnotherKind()
{
    // Records in a shape that cannot be repaired: no document, so the backup is used and this text is
    // kept aside instead of being overwritten by an empty catalog.
    for (const char *text : {R"({"items":{"i1":{"id":"i1"}}})", R"({"categories":"Tea"})", R"({"cart":3})"})
        QVERIFY_THROWS_EXCEPTION(JsonRead::DecodeError, PosCodec::stateFromJson(parseObject(text)));
}

void PosCodecTest::totalsLines_data()
{
    QTest::addColumn<qint64>("price");
    QTest::addColumn<double>("qty");
    QTest::addColumn<std::optional<qint64>>("total");
    QTest::newRow("whole") << qint64(333) << 3.0 << std::optional<qint64>(999);
    // 333 × 1.5 is 499.5, which becomes 500; the negative row below mirrors it with -499.5 and
    // -500.
    QTest::newRow("half rounds up") << qint64(333) << 1.5 << std::optional<qint64>(500);
    QTest::newRow("half a paisa") << qint64(1) << 0.5 << std::optional<qint64>(1);
    QTest::newRow("negative half rounds away from zero") << qint64(-333) << 1.5 << std::optional<qint64>(-500);
    // 100 × 10^17 is 10^19, above the 64-bit limit of about 9.22×10^18, so there is no total at
    // all rather than a wrapped or limited one.
    QTest::newRow("beyond 64 bits") << qint64(100) << 1e17 << std::optional<qint64>();
    QTest::newRow("not finite") << qint64(1) << qInf() << std::optional<qint64>();
}

void PosCodecTest::totalsLines()
{
    QFETCH(qint64, price);
    QFETCH(double, qty);
    QFETCH(std::optional<qint64>, total);
    const CartLine line{"i1", "Tapal", price, qty, "pcs"};
    QCOMPARE(line.checkedLineTotalPaisas(), total);
    // The unchecked form gives 0 where the checked one gives nothing, so code that must tell a
    // free line from an overflowing one needs the checked form.
    QCOMPARE(line.lineTotalPaisas(), total.value_or(0));
}

void PosCodecTest::copiesWithChanges()
{
    // The copies name only the fields to change, and those left out keep their values. C++
    // requires the named fields to appear in the order in which they are declared. A unit passes
    // through the same shortening as in the constructor, so " Litres " becomes "L".
    const PosItem item("i1", "c1", "Tapal", 100, "pcs", "/a.png", false);
    QCOMPARE(item.copyWith({.unit = " Litres "}).unit(), QStringLiteral("L"));
    QCOMPARE(item.copyWith({.name = "Lipton"}).imagePath(), std::optional<QString>("/a.png"));
    QCOMPARE(item.copyWith({.imagePath = "/b.png"}).imagePath(), std::optional<QString>("/b.png"));
    // Leaving out imagePath means keeping the old one, so removing it takes a flag of its own. The
    // flag wins when both are given, and clearSelectedCategory below works the same way.
    QCOMPARE(item.copyWith({.imagePath = "/b.png", .clearImage = true}).imagePath(), std::optional<QString>());
    const PosItem changed = item.copyWith({.categoryId = "c2", .salePricePaisas = 5});
    QCOMPARE(changed, PosItem("i1", "c2", "Tapal", 5, "pcs", "/a.png", false));

    PosState s = sampleState();
    QCOMPARE(s.copyWith({.selectedCategoryId = "c2", .clearSelectedCategory = true}).selectedCategoryId,
             std::optional<QString>());
    QCOMPARE(s.copyWith({.selectedCategoryId = "c2"}).selectedCategoryId, std::optional<QString>("c2"));
    QCOMPARE(s.copyWith({.clearPendingQty = true}).pendingQty, std::optional<QString>());
    QCOMPARE(s.copyWith({.paidPaisas = 1}).pendingQty, s.pendingQty);
}

// Random damage to a stored document: reading either refuses it with a DecodeError or gives a state
// that writes and reads back unchanged. The same objects as server payloads fail only with DecodeError.
void PosCodecTest::survivesDamagedDocuments()
{
    PosState s = sampleState();
    s.pendingQty = QStringLiteral("2.5");
    QByteArray original = PosCodec::encodeDocument(s);
    // Placed just before the closing brace. The encoder does not write this older key, so it is
    // added by hand to let the damage reach its conversion, for example when the name of
    // discountPercent is spoiled.
    original.insert(original.size() - 1, R"(,"discountPaisas":1200)");
    const QByteArray alphabet = R"(0123456789.-+eE "{}[]:,nultrfasx\)";
    QRandomGenerator random(20240305);
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = original;
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            // Four edits take away at most 32 bytes of a much longer document, so the bound stays
            // above zero.
            const qsizetype at = random.bounded(text.size());
            switch (random.bounded(3)) {
            case 0:
                text[at] = alphabet.at(random.bounded(alphabet.size()));
                break;
            case 1:
                text.remove(at, 1 + random.bounded(8));
                break;
            default:
                // Inserts up to four neighbouring characters of the alphabet; near its end mid()
                // returns fewer.
                text.insert(at, alphabet.mid(random.bounded(alphabet.size()), 1 + random.bounded(4)));
            }
        }
        const std::optional<json::value> v = Json::parse(Json::view(text));
        if (!v || !v->is_object())
            continue;
        const json::object &o = v->get_object();
        try {
            const PosState state = PosCodec::stateFromJson(o);
            const QByteArray written = PosCodec::encodeDocument(state);
            // The first reading may repair the text, so the state is compared with its own second
            // reading and not with the sample. Only the doubles get a tolerance, as damage can
            // leave them with many digits.
            QCOMPARE(withinRounding(PosCodec::stateFromJson(parseObject(written)), state), state);
            ++read;
        } catch (const JsonRead::DecodeError &) {
        }
        // Records of each list go to both remote decoders, whatever key they stand under, so each
        // also meets records of the wrong kind. This runs even when the document as a whole was
        // refused. The separate try blocks keep a refusal by the first from skipping the second.
        for (const auto &kv : o) {
            if (!kv.value().is_array())
                continue;
            for (const json::value &e : kv.value().get_array()) {
                if (!e.is_object())
                    continue;
                try {
                    PosCodec::categoryFromRemote(e.get_object());
                } catch (const JsonRead::DecodeError &) {
                }
                try {
                    PosCodec::itemFromRemote(e.get_object());
                } catch (const JsonRead::DecodeError &) {
                }
            }
        }
    }
    // Guards against a test that checks nothing: more than 100 of the 3000 rounds must have been
    // read and compared.
    QVERIFY(read > 100);
}

// Names beyond the cap are cut, in documents and pulled payloads alike; nothing is dropped for it, and a
// name within the cap reads and writes back byte for byte.
void PosCodecTest::cutsLongNames()
{
    // One character beyond the cap is the smallest length that must be cut.
    const QString longName(TextCaps::kName + 1, u'n');
    const QString cut = longName.left(TextCaps::kName);
    PosState s = sampleState();
    s.categories[0].name = longName;
    s.cart[0].name = longName;
    const QByteArray text = PosCodec::encodeDocument(s);
    // Writing leaves long names of categories and cart lines whole; they are cut when the text is
    // read back.
    QVERIFY(text.contains(longName.toUtf8()));
    const PosState back = PosCodec::stateFromJson(parseObject(text));
    QCOMPARE(back.categories.size(), 2);
    QCOMPARE(back.categories.at(0).name, cut);
    QCOMPARE(back.cart.size(), 2);
    QCOMPARE(back.cart.at(0).name, cut);
    const QByteArray capped = PosCodec::encodeDocument(back);
    // Once cut, a name lies within the cap, so another round of reading and writing changes
    // nothing.
    QCOMPARE(PosCodec::encodeDocument(PosCodec::stateFromJson(parseObject(capped))), capped);

    // An item keeps at most the cap however it is made: typed, read from a document or pulled.
    QCOMPARE(PosItem("i9", "c1", longName, 1, "pcs").name(), cut);
    // The payload starts from a short name, as PosItem would cut a long one itself. Putting the
    // long name straight into the JSON leaves the cut to the decoding path.
    json::object item = PosCodec::itemPayload(PosItem("i9", "c1", QStringLiteral("Tapal"), 1, "pcs"));
    item["name"] = Json::fromQString(longName);
    QCOMPARE(PosCodec::itemFromRemote(item)->name(), cut);
    json::object category = PosCodec::categoryPayload(PosCategory{"c9", "Tea", 0, std::nullopt});
    category["name"] = Json::fromQString(longName);
    QCOMPARE(PosCodec::categoryFromRemote(category)->name, cut);
}

QTEST_GUILESS_MAIN(PosCodecTest)
#include "test_pos_codec.moc"
