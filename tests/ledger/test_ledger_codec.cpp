/*
 * Checks how ledger records become JSON and return: exact key order and bytes on writing, and what
 * is accepted, cut or refused on reading. A stored document can be read along two paths, through
 * parsed JSON values or straight from its text, and both must give the same state or both refuse.
 * Refusals arrive as DecodeError, which two helpers turn into an empty optional so that outcomes
 * can be compared directly. Small sample records supply the starting values, and each case changes
 * the fields it is about. Reading marks a state as hydrated, so expected states need that flag set
 * before a comparison.
 */
#include "json_read.h"
#include "ledger_codec.h"
#include "text_caps.h"

#include <QTest>

namespace {

// Stops the whole run on a bad fixture, since a typing error in a test row would otherwise pass
// for a document the codec refuses. Texts that are meant to be malformed therefore belong in the
// table that goes through the optional-returning helpers.
json::object parseObject(const char *text)
{
    const auto v = Json::parse(text);
    if (!v || !v->is_object())
        qFatal("fixture is not a JSON object: %s", text);
    return v->get_object();
}

Party sampleParty()
{
    // City and picture stay unset, so the written form shows both treatments of a missing value:
    // null for the city, no key for the picture.
    Party p;
    p.id = QStringLiteral("p1");
    p.type = PartyType::supplier;
    p.name = QStringLiteral("Ali Traders");
    p.phone = QStringLiteral("03001234567");
    // 123000 microseconds are whole milliseconds and are written as ".123"; the entry below has
    // 123456 and needs six digits.
    p.createdAt = DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000);
    return p;
}

LedgerEntry sampleEntry()
{
    LedgerEntry e;
    e.id = QStringLiteral("e1");
    e.partyId = QStringLiteral("p1");
    e.amountPaisas = 50000;
    e.type = TxType::paymentReceived;
    e.date = DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123456);
    // The quotes inside the note make the writer escape text even in the plainest sample.
    e.note = QStringLiteral("Wasooli \"March\"");
    return e;
}

CashEntry sampleCash()
{
    CashEntry c;
    c.id = QStringLiteral("c1");
    c.amountPaisas = 50000;
    c.isIn = true;
    c.category = QStringLiteral("Wasooli");
    // The last argument marks the time as UTC, which is written with a trailing "Z". A zero
    // fraction still gets three digits, ".000Z".
    c.date = DateTime::fromParts(2024, 3, 5, 9, 7, 9, 0, true);
    c.linkedTxId = QStringLiteral("e1");
    return c;
}

// The two readers of a stored ledger: its text parsed into JSON values and read from those, and the text
// read straight. No value for a text the reader refuses.
std::optional<LedgerState> throughValues(const QByteArray &text)
{
    const std::optional<json::value> v = Json::parse(Json::view(text));
    // Text that fails to parse and text whose root is not an object end alike here, as the direct
    // reader reports both the same way.
    if (!v || !v->is_object())
        return std::nullopt;
    // Only DecodeError means a refusal. Any other exception escapes and fails the test instead of
    // looking like a refused document.
    try {
        return LedgerCodec::stateFromJson(v->get_object());
    } catch (const JsonRead::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<LedgerState> straight(const QByteArray &text)
{
    try {
        // One call covers syntax and content, so malformed JSON must also surface as DecodeError
        // for the two helpers to be comparable.
        return LedgerCodec::readDocument(Json::view(text));
    } catch (const JsonRead::DecodeError &) {
        return std::nullopt;
    }
}

} // namespace

class LedgerCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesRecordsWithKeysInOrder();
    void writesSyncPayloads();
    void roundTripsAState();
    void readsDocuments_data();
    void readsDocuments();
    void readsTheTextAsTheValuesDo_data();
    void readsTheTextAsTheValuesDo();
    void copiesEntriesWithChanges();
    void cutsLongNamesAndNotes();
};

void LedgerCodecTest::writesRecordsWithKeysInOrder()
{
    // No picture: no "imagePath" key at all, but null phone and city.
    Party noPicture = sampleParty();
    noPicture.phone.reset();
    // Comparing strings and not objects makes the key order part of what is tested; reordering the
    // keys in the writer fails here.
    QCOMPARE(Json::write(LedgerCodec::toJson(noPicture)),
             std::string(R"({"id":"p1","type":"supplier","name":"Ali Traders","phone":null,"city":null,)"
                         R"("createdAt":"2024-03-05T14:07:09.123"})"));
    // The picture key has a fixed place between city and createdAt. A missing creation time is
    // written as null, not left out.
    Party withPicture = sampleParty();
    withPicture.imagePath = QStringLiteral("/pics/a.png");
    withPicture.createdAt.reset();
    QCOMPARE(Json::write(LedgerCodec::toJson(withPicture)),
             std::string(R"({"id":"p1","type":"supplier","name":"Ali Traders","phone":"03001234567","city":null,)"
                         R"("imagePath":"/pics/a.png","createdAt":null})"));
    // An entry always writes "recoveryAt" and "note".
    LedgerEntry bare = sampleEntry();
    bare.note.reset();
    QCOMPARE(Json::write(LedgerCodec::toJson(bare)),
             std::string(R"({"id":"e1","partyId":"p1","amountPaisas":50000,"type":"paymentReceived",)"
                         R"("date":"2024-03-05T14:07:09.123456","recoveryAt":null,"note":null})"));
    QCOMPARE(Json::write(LedgerCodec::toJson(sampleCash())),
             std::string(R"({"id":"c1","amountPaisas":50000,"isIn":true,"category":"Wasooli",)"
                         R"("date":"2024-03-05T09:07:09.000Z","note":null,"linkedTxId":"e1"})"));
    // The empty document must be exactly what the writer makes of an empty state, so the two
    // cannot drift apart.
    QCOMPARE(LedgerCodec::encodeDocument(LedgerState{}), LedgerCodec::emptyDocument());
    QCOMPARE(LedgerCodec::emptyDocument(), QByteArray(R"({"parties":[],"entries":[],"cash":[]})"));
}

void LedgerCodecTest::writesSyncPayloads()
{
    // Deleting a party sends the full record with a mark added at the end, while deleting an
    // entry, below, sends nothing but its id.
    QCOMPARE(Json::write(LedgerCodec::partyDeletedPayload(sampleParty())),
             std::string(R"({"id":"p1","type":"supplier","name":"Ali Traders","phone":"03001234567","city":null,)"
                         R"("createdAt":"2024-03-05T14:07:09.123","isDeleted":true})"));
    QCOMPARE(Json::write(LedgerCodec::entryDeletePayload(QStringLiteral("e9"))), std::string(R"({"id":"e9"})"));
    // Entry and cash payloads equal the stored form, so a field added to a record's JSON shows up
    // in both.
    QCOMPARE(LedgerCodec::entryPayload(sampleEntry()), LedgerCodec::toJson(sampleEntry()));
    QCOMPARE(LedgerCodec::cashPayload(sampleCash()), LedgerCodec::toJson(sampleCash()));
    // Incoming payloads carry stamps and other keys, which readers ignore.
    json::object stamped = LedgerCodec::toJson(sampleEntry());
    stamped["tenantId"] = "T1";
    stamped["version"] = 7;
    stamped["server_seq"] = 99;
    QCOMPARE(LedgerCodec::entryFromJson(stamped), sampleEntry());
}

void LedgerCodecTest::roundTripsAState()
{
    LedgerState s;
    Party second = sampleParty();
    second.id = QStringLiteral("p2");
    second.type = PartyType::party;
    second.city = QStringLiteral("Lahore");
    second.imagePath = QStringLiteral("/x.png");
    // A text that starts with U+FEFF is stored text like any other, not a byte-order mark to drop.
    second.name = QChar(0xFEFF) + QStringLiteral("Bilal");
    s.parties = {sampleParty(), second};
    LedgerEntry withRecovery = sampleEntry();
    withRecovery.id = QStringLiteral("e2");
    withRecovery.type = TxType::openingBalance;
    // A UTC time beside the local ones: the round trip has to keep which kind each was, not just
    // the clock reading.
    withRecovery.recoveryAt = DateTime::fromParts(2024, 4, 1, 0, 0, 0, 0, true);
    s.entries = {sampleEntry(), withRecovery};
    withRecovery.note = QChar(0xFEFF) + QString();
    CashEntry markedCash = sampleCash();
    markedCash.id = QStringLiteral("c2");
    markedCash.category = QChar(0xFEFF) + QStringLiteral("Wasooli");
    // Text the writer cannot copy as it is: escapes, control characters, Urdu.
    CashEntry escaped = sampleCash();
    escaped.id = QStringLiteral("c3");
    escaped.category = QStringLiteral("ادھار");
    escaped.note = QStringLiteral("line\nnext\t\\ \x01 \"q\" ");
    s.cash = {sampleCash(), markedCash, escaped};
    const QByteArray text = LedgerCodec::encodeDocument(s);
    // EF BB BF is U+FEFF in UTF-8. The literal is split because a hex escape runs on through every
    // hex digit, and the "B" of the name would be taken into it.
    QVERIFY(text.contains("\"name\":\"\xEF\xBB\xBF"
                          "Bilal\""));
    // The direct document writer and the route through JSON values must agree byte for byte,
    // including escapes and Urdu text.
    QCOMPARE(Json::writeBytes(LedgerCodec::toJson(s)), text);
    const auto parsed = Json::parse(Json::view(text));
    QVERIFY(parsed && parsed->is_object());
    const LedgerState back = LedgerCodec::stateFromJson(parsed->get_object());
    QVERIFY(back.hydrated);
    // The reader sets this flag and the state built above lacks it, so without this line the
    // comparison fails although the records match.
    s.hydrated = true;
    QCOMPARE(back, s);
    // Writing what was read gives the same bytes, so loading and saving an unchanged ledger leaves
    // its text as it was.
    QCOMPARE(LedgerCodec::encodeDocument(back), text);
}

void LedgerCodecTest::readsDocuments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("parties");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("cash");

    // The amount's placeholder has no quotes around it, so a row decides its JSON kind: 100 gives
    // a number, "\"100\"" a string. The same holds for createdAt in the party template.
    const QString entry = QStringLiteral(R"({"id":"e","partyId":"p","amountPaisas":%1,"type":"%2","date":"%3"})");
    const QString party = QStringLiteral(R"({"id":"p","type":"%1","name":"N","createdAt":%2})");
    // Builds a document with a single list. The other lists are absent, which reads as empty and
    // is why their counts are 0.
    auto doc = [](const QString &key, const QString &record) {
        return QStringLiteral("{\"%1\":[%2]}").arg(key, record);
    };
    QTest::newRow("no cash key") << QStringLiteral(R"({"parties":[],"entries":[]})") << true << 0 << 0 << 0;
    QTest::newRow("null lists") << QStringLiteral(R"({"parties":null,"entries":null,"cash":null})") << true << 0 << 0
                                << 0;
    QTest::newRow("integer amount") << doc("entries", entry.arg(u"100", u"creditGiven", u"2024-03-05T10:00:00.000"))
                                    << true << 0 << 1 << 0;
    // Amounts must be written as integers. 100.0 and 1e2 are whole numbers in value but are still
    // refused, so an amount never passes through floating point.
    QTest::newRow("amount with fraction")
        << doc("entries", entry.arg(u"100.0", u"creditGiven", u"2024-03-05")) << false << 0 << 0 << 0;
    QTest::newRow("amount with exponent")
        << doc("entries", entry.arg(u"1e2", u"creditGiven", u"2024-03-05")) << false << 0 << 0 << 0;
    QTest::newRow("amount as text") << doc("entries", entry.arg(u"\"100\"", u"creditGiven", u"2024-03-05")) << false
                                    << 0 << 0 << 0;
    QTest::newRow("unknown tx type") << doc("entries", entry.arg(u"1", u"refund", u"2024-03-05")) << false << 0 << 0
                                     << 0;
    QTest::newRow("entry date not a date")
        << doc("entries", entry.arg(u"1", u"creditGiven", u"soon")) << false << 0 << 0 << 0;
    // A date the store could not write back readably is refused like any other bad date.
    QTest::newRow("entry date past the range")
        << doc("entries", entry.arg(u"1", u"creditGiven", u"+275760-09-13T23:00:00-05:00")) << false << 0 << 0 << 0;
    // 05:00 at +05:00 is midnight UTC on 13 September 275760, the last instant accepted. The row
    // above, 23:00 at -05:00, is 04:00 UTC the next day and falls outside. The limit is thus
    // judged after applying the offset.
    QTest::newRow("entry at the last instant")
        << doc("entries", entry.arg(u"1", u"creditGiven", u"+275760-09-13T05:00:00+05:00")) << true << 0 << 1 << 0;
    // At +00:01 this midnight is 23:59 UTC the day before, one minute short of the earliest
    // instant.
    QTest::newRow("cash date before the range")
        << doc("cash", QStringLiteral(R"({"id":"c","amountPaisas":1,"isIn":true,"category":"X",)"
                                      R"("date":"-271821-04-20T00:00:00+00:01"})"))
        << false << 0 << 0 << 0;
    // A creation time is optional, so a text that is no usable date costs just that field and the
    // party is kept. A value that is not text, as in the row with 5, refuses the document. Entry
    // and cash dates have no such leniency.
    QTest::newRow("created-at past the range reads without it")
        << doc("parties", party.arg(u"customer", u"\"+275760-09-14T00:00:00Z\"")) << true << 1 << 0 << 0;
    QTest::newRow("vendor party type") << doc("parties", party.arg(u"vendor", u"null")) << false << 0 << 0 << 0;
    QTest::newRow("created-at not a date reads without it")
        << doc("parties", party.arg(u"customer", u"\"someday\"")) << true << 1 << 0 << 0;
    QTest::newRow("created-at of wrong kind") << doc("parties", party.arg(u"customer", u"5")) << false << 0 << 0 << 0;
    // A phone may be null or absent, but a number in its place is refused and not converted.
    QTest::newRow("phone of wrong kind") << doc("parties",
                                                QStringLiteral(R"({"id":"p","type":"customer","name":"N","phone":3})"))
                                         << false << 0 << 0 << 0;
    QTest::newRow("cash without isIn")
        << doc("cash", QStringLiteral(R"({"id":"c","amountPaisas":1,"category":"X","date":"2024-03-05"})")) << false
        << 0 << 0 << 0;
    // The note and the linked entry may be missing; isIn may not, as the row before shows.
    QTest::newRow("cash minimal")
        << doc("cash", QStringLiteral(R"({"id":"c","amountPaisas":1,"isIn":false,"category":"X","date":"2024-03-05"})"))
        << true << 0 << 0 << 1;
    QTest::newRow("element not an object") << QStringLiteral(R"({"cash":[1]})") << false << 0 << 0 << 0;
    QTest::newRow("list not an array") << QStringLiteral(R"({"parties":{}})") << false << 0 << 0 << 0;
    // This is 2^63, one more than a signed 64-bit amount can hold. It must be refused, not wrapped
    // to a negative amount.
    QTest::newRow("amount beyond 64 bits")
        << doc("entries", entry.arg(u"9223372036854775808", u"creditGiven", u"2024-03-05")) << false << 0 << 0 << 0;
}

void LedgerCodecTest::readsDocuments()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(int, parties);
    QFETCH(int, entries);
    QFETCH(int, cash);
    const json::object o = parseObject(text.toUtf8().constData());
    // The reader of the text itself reads and refuses the same.
    QCOMPARE(straight(text.toUtf8()), throughValues(text.toUtf8()));
    if (!readable) {
        QVERIFY_THROWS_EXCEPTION(JsonRead::DecodeError, LedgerCodec::stateFromJson(o));
        return;
    }
    const LedgerState s = LedgerCodec::stateFromJson(o);
    QCOMPARE(s.parties.size(), parties);
    QCOMPARE(s.entries.size(), entries);
    QCOMPARE(s.cash.size(), cash);
    // The readable rows with a party are those whose creation time was unusable, so it must have
    // been dropped and not replaced by some other date.
    if (parties)
        QVERIFY(!s.parties.first().createdAt.has_value());
}

void LedgerCodecTest::readsTheTextAsTheValuesDo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");

    const QByteArray party = R"({"id":"p","type":"customer","name":"N"})";
    const QByteArray entry = R"({"id":"e","partyId":"p","amountPaisas":5,"type":"creditGiven","date":"2024-03-05"})";
    const QByteArray cash = R"({"id":"c","amountPaisas":1,"isIn":true,"category":"X","date":"2024-03-05"})";
    // The same entry appears twice on purpose: a repeated id is no reason to refuse a document.
    QTest::newRow("every list") << "{\"parties\":[" + party + "],\"entries\":[" + entry + "," + entry + "],\"cash\":[" +
                                       cash + "]}"
                                << true;
    QTest::newRow("empty object") << QByteArray("{}") << true;
    // List names inside an unknown key must not be taken for the ledger's own lists. The direct
    // reader has to skip the whole nested value before it looks for keys again.
    QTest::newRow("other keys passed over, nested deep")
        << "{\"v\":{\"entries\":[1],\"x\":[[{\"parties\":{}}]]},\"parties\":[" + party + "],\"n\":null}" << true;
    // The first list alone would be refused for its element 1. The later one replaces it, so a
    // reader going straight through the text cannot throw for good at the first bad list.
    QTest::newRow("a repeated list: the last counts") << "{\"cash\":[1],\"cash\":[" + cash + "]}" << true;
    QTest::newRow("a repeated list: the last refuses") << "{\"cash\":[" + cash + "],\"cash\":5}" << false;
    // A final null counts as a missing list, so the record read before it must be dropped.
    QTest::newRow("a repeated list: null last") << "{\"cash\":[" + cash + "],\"cash\":null}" << true;
    // "vendor" is not a known party type, so the row is readable only if the second type replaces
    // the first before the value is judged.
    QTest::newRow("a repeated field: the last counts")
        << QByteArray(R"({"parties":[{"id":"p","type":"vendor","type":"supplier","name":"N","name":"M"}]})") << true;
    QTest::newRow("a key with an escape") << "{\"p\\u0061rties\":[" + party + "]}" << true;
    QTest::newRow("a field holding an object")
        << QByteArray(R"({"parties":[{"id":"p","type":"customer","name":{"a":[1]}}]})") << false;
    QTest::newRow("a field holding an array, passed over")
        << QByteArray(R"({"parties":[{"id":"p","type":"customer","name":"N","extra":[{"id":1}]}]})") << true;
    QTest::newRow("an element that is an array") << "{\"entries\":[[" + entry + "]]}" << false;
    QTest::newRow("an element that is null") << QByteArray(R"({"entries":[null]})") << false;
    QTest::newRow("a list that is text") << QByteArray(R"({"entries":"none"})") << false;
    QTest::newRow("an array, not an object") << "[" + party + "]" << false;
    QTest::newRow("a number") << QByteArray("5") << false;
    // Empty text is refused and does not stand for an empty ledger; that is written as an object
    // with empty lists.
    QTest::newRow("empty text") << QByteArray() << false;
    QTest::newRow("cut short") << "{\"parties\":[" + party << false;
    QTest::newRow("text after the document") << QByteArray("{} {}") << false;
    QTest::newRow("a comment") << QByteArray("{/* */}") << false;
    // The object and 40 arrays make 41 levels. The direct reader must refuse this too, even though
    // the key is one it would pass over.
    QTest::newRow("nested beyond the parser's depth")
        << "{\"x\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}" << false;
    // The byte FF never occurs in UTF-8, so the text is refused and not repaired with a
    // replacement character.
    QTest::newRow("invalid UTF-8 in a name")
        << QByteArray("{\"parties\":[{\"id\":\"p\",\"type\":\"customer\",\"name\":\"\xff\"}]}") << false;
    QTest::newRow("a double amount") << QByteArray(R"({"cash":[{"id":"c","amountPaisas":1.5,"isIn":true,)"
                                                   R"("category":"X","date":"2024-03-05"}]})")
                                     << false;
    // 2^63 - 1 is the top of the signed 64-bit range and must come through whole, next to the
    // refused 2^63 in the other table.
    QTest::newRow("the largest amount") << QByteArray(R"({"cash":[{"id":"c","amountPaisas":9223372036854775807,)"
                                                      R"("isIn":true,"category":"X","date":"2024-03-05"}]})")
                                        << true;
}

void LedgerCodecTest::readsTheTextAsTheValuesDo()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const std::optional<LedgerState> values = throughValues(text);
    // The row's expectation is tested on the value reader first; the direct reader is then held to
    // the same result, contents included.
    QCOMPARE(values.has_value(), readable);
    QCOMPARE(straight(text), values);

    // A long ledger with every kind of text, as the writer writes it.
    if (QTest::currentDataTag() != QByteArrayLiteral("every list"))
        return;
    LedgerState s;
    for (int i = 0; i < 3000; ++i) {
        Party p = sampleParty();
        p.id = QStringLiteral("p%1").arg(i);
        // Odd parties get Urdu, quotes and a line break, even ones a leading U+FEFF, so copied and
        // unescaped text alternate. The different periods for city and note mix set and unset
        // fields further.
        p.name = i % 2 ? QStringLiteral("ادھار \"%1\"\n").arg(i) : QChar(0xFEFF) + QStringLiteral("Bilal");
        p.city = i % 3 ? std::optional<QString>() : QStringLiteral("Lahore");
        s.parties.append(p);
        LedgerEntry e = sampleEntry();
        e.id = QStringLiteral("e%1").arg(i);
        // The LL suffix makes the product 64-bit. The last one, for i = 2999, is -2999008997,
        // which a 32-bit int could not hold.
        e.amountPaisas = -i * 1000003LL;
        s.entries.append(e);
        CashEntry c = sampleCash();
        c.id = QStringLiteral("c%1").arg(i);
        c.note = i % 5 ? std::optional<QString>() : QStringLiteral("😀 \x01 \\");
        s.cash.append(c);
    }
    s.hydrated = true;
    const QByteArray document = LedgerCodec::encodeDocument(s);
    // Compared with the source state itself, so an error shared by both readers would show as
    // well.
    QCOMPARE(straight(document), std::optional<LedgerState>(s));
}

void LedgerCodecTest::copiesEntriesWithChanges()
{
    LedgerEntry e = sampleEntry();
    e.recoveryAt = DateTime::fromParts(2024, 4, 1);
    // Empty changes keep every field, including the optional recovery date.
    const LedgerEntry kept = e.copyWith({});
    QCOMPARE(kept, e);
    LedgerEntry::Changes c;
    c.amountPaisas = 7;
    // In a change set an unset field means "keep", so removing a value needs a flag of its own.
    // The flag wins over a value given along with it.
    c.clearNote = true;
    c.note = QStringLiteral("ignored when clearing");
    c.clearRecoveryAt = true;
    const LedgerEntry changed = e.copyWith(c);
    QCOMPARE(changed.id, e.id);
    QCOMPARE(changed.partyId, e.partyId);
    QCOMPARE(changed.amountPaisas, 7);
    QCOMPARE(changed.type, e.type);
    QVERIFY(!changed.note.has_value());
    QVERIFY(!changed.recoveryAt.has_value());
}

// Names and notes beyond their caps are cut on reading, from documents and payloads alike; the record
// is kept, and text within the caps reads and writes back byte for byte.
void LedgerCodecTest::cutsLongNamesAndNotes()
{
    const QString longName(TextCaps::kName + 50, u'n');
    const QString longNote(TextCaps::kNote + 1, u'x');
    // The cap falls between the halves of a surrogate pair: the pair goes as a whole.
    const QString pairAtTheCap = QString(TextCaps::kName - 1, u'a') + QStringLiteral("\U0001F600");
    Party party = sampleParty();
    party.name = longName;
    party.phone = QString(TextCaps::kPhone + 1, u'3');
    // The city shares the cap for names, as does the cash category below; phone and note have
    // their own.
    party.city = pairAtTheCap;
    LedgerEntry entry = sampleEntry();
    entry.note = longNote;
    CashEntry cash = sampleCash();
    cash.category = longName;
    cash.note = longNote;
    LedgerState s;
    s.parties = {party};
    s.entries = {entry};
    s.cash = {cash};

    const auto parsed = Json::parse(Json::view(LedgerCodec::encodeDocument(s)));
    const LedgerState back = LedgerCodec::stateFromJson(parsed->get_object());
    QCOMPARE(back.parties.first().name, longName.left(TextCaps::kName));
    QCOMPARE(back.parties.first().phone, QString(TextCaps::kPhone, u'3'));
    QCOMPARE(back.parties.first().city, QString(TextCaps::kName - 1, u'a'));
    QCOMPARE(back.entries.first().note, longNote.left(TextCaps::kNote));
    // Cutting text must not disturb the rest of the record, the amount above all.
    QCOMPARE(back.entries.first().amountPaisas, entry.amountPaisas);
    QCOMPARE(back.cash.first().category, longName.left(TextCaps::kName));
    QCOMPARE(back.cash.first().note, longNote.left(TextCaps::kNote));
    // A single record from a payload takes another way in than a document, so its caps are tested
    // separately.
    QCOMPARE(LedgerCodec::partyFromJson(LedgerCodec::partyPayload(party)).name, longName.left(TextCaps::kName));
    QCOMPARE(LedgerCodec::entryFromJson(LedgerCodec::entryPayload(entry)).note, longNote.left(TextCaps::kNote));

    // A cut text is within its cap, so a second reading has nothing left to cut and the bytes
    // settle after one pass.
    const QByteArray capped = LedgerCodec::encodeDocument(back);
    const auto again = Json::parse(Json::view(capped));
    QCOMPARE(LedgerCodec::encodeDocument(LedgerCodec::stateFromJson(again->get_object())), capped);
}

// Starts a core application without a display. The .moc include after it supplies the meta-object
// code for the test class defined in this source file.
QTEST_GUILESS_MAIN(LedgerCodecTest)
#include "test_ledger_codec.moc"
