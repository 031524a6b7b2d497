/*
 * Checks that JSON text and ISO date-time text survive a trip out and back without loss. Table
 * slots ending in _data fill named columns, and the test slot of the same name then runs once per
 * row and fetches them. The checks pair a writer with its parser: a value is written, compared
 * with exact expected text where that is known, then parsed again and compared with the start. The
 * last test does the same with random and boundary instants, whose seed goes into the failure
 * messages.
 */
#include "date_time.h"
#include "json.h"

#include <QRandomGenerator>
#include <QTest>
#include <boost/json.hpp>
#include <cmath>
#include <limits>
#include <random>

// Qt finds the tests through the private slots, so a new test must be declared here, and a table
// slot must carry its test's exact name plus _data.
class JsonDateTimeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesDoubles_data();
    void writesDoubles();
    void refusesNonFiniteNumbers();
    void writesCompactInKeyOrder();
    void escapesStrings();
    void keepsTextAsStored_data();
    void keepsTextAsStored();
    void readsDoublesExactly();
    void writesDateTimes_data();
    void writesDateTimes();
    void parsesDateTimes_data();
    void parsesDateTimes();
    void roundTripsMicroseconds();
    void readsBackEveryValueItAccepts();
};

void JsonDateTimeTest::writesDoubles_data()
{
    // Column names and types must match the QFETCH calls in writesDoubles, since rows are looked
    // up by name at run time.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // A whole double keeps a ".0", which is what lets the parser give back a double and not an
    // integer.
    QTest::newRow("whole one") << 1.0 << "1.0";
    QTest::newRow("half") << 2.5 << "2.5";
    QTest::newRow("hundred") << 100.0 << "100.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative") << -0.75 << "-0.75";
    QTest::newRow("shortest round trip") << 0.1 << "0.1";
    QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
    // These rows pin the switch to exponent form at the upper end: 1e20 is still written out in
    // full with ".0", while 1e21 becomes "1e+21".
    QTest::newRow("just below 1e21") << 1e20 << "100000000000000000000.0";
    QTest::newRow("1e21") << 1e21 << "1e+21";
    QTest::newRow("1.5e21") << 1.5e21 << "1.5e+21";
    // The lower switch lies just under this value: 0.000001 stays plain, 1.5e-7 takes an exponent.
    QTest::newRow("1e-6 stays plain") << 1e-6 << "0.000001";
    QTest::newRow("below 1e-6") << 1.5e-7 << "1.5e-7";
    QTest::newRow("tiny negative") << -2e-9 << "-2e-9";
    QTest::newRow("max") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("quantity") << 0.333 << "0.333";
}

void JsonDateTimeTest::writesDoubles()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(Json::write(json::value(value))), text);
    // What is written reads back as the same double.
    const auto parsed = Json::parse(Json::write(json::value(value)));
    // get_double requires a value that already holds a double, so the kind is checked first;
    // QVERIFY leaves the function when it fails.
    QVERIFY(parsed && parsed->is_double());
    QCOMPARE(parsed->get_double(), value);
}

void JsonDateTimeTest::refusesNonFiniteNumbers()
{
    // JSON has no literal for NaN or infinity, so the writer has to throw instead of producing
    // text that no parser would take.
    QVERIFY_THROWS_EXCEPTION(Json::WriteError, Json::write(json::value(std::nan(""))));
    QVERIFY_THROWS_EXCEPTION(Json::WriteError, Json::write(json::value(std::numeric_limits<double>::infinity())));
}

void JsonDateTimeTest::writesCompactInKeyOrder()
{
    // The keys are inserted out of alphabetical order on purpose of the check: the expected text
    // has z before a, so a writer or container that sorted keys would fail.
    json::object o;
    o["z"] = 1;
    o["a"] = json::array{true, false, nullptr};
    // The two integer extremes need different kinds: the lowest int64 is negative, and
    // 18446744073709551615 does not fit int64 at all. Neither may pass through a double, which
    // would round it.
    o["m"] = std::numeric_limits<std::int64_t>::min();
    o["big"] = std::numeric_limits<std::uint64_t>::max();
    o["q"] = 1.0;
    o["nested"] = json::object{{"k", "v"}};
    QCOMPARE(QString::fromStdString(Json::write(o)),
             QStringLiteral(R"({"z":1,"a":[true,false,null],"m":-9223372036854775808,)"
                            R"("big":18446744073709551615,"q":1.0,"nested":{"k":"v"}})"));
    // Integers and doubles stay apart through a round trip.
    const auto back = Json::parse(R"({"i":100,"d":100.0})");
    QVERIFY(back);
    QCOMPARE(Json::write(*back), std::string(R"({"i":100,"d":100.0})"));
    // Both a document cut off after the colon and plain text give an empty result, not an
    // exception.
    QVERIFY(!Json::parse("{\"a\":"));
    QVERIFY(!Json::parse("not json"));
}

void JsonDateTimeTest::readsDoublesExactly()
{
    // Whatever we write reads back as the same double, so stored quantities never drift.
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        // The remainder is 0 to 39 and is cast to int before 20 is taken away, so it can go
        // negative without unsigned wrap. Exponents run from -20 to 19: a remainder of 5 gives
        // 10^-15. The values therefore stay below 1e21 but often fall under 1e-6, where exponent
        // form starts.
        const double value = unit(random) * std::pow(10.0, double(int(random() % 40) - 20));
        const std::string text = Json::write(json::array{value});
        const auto back = Json::parse(text);
        QVERIFY(back && back->is_array());
        QCOMPARE(back->get_array().at(0).get_double(), value);
    }
    // Split tokens and every kind of value still come through.
    const auto mixed = Json::parse(R"({"a":[1,-2,18446744073709551615,2.5e-3,true,null,"s\u00e9"],"b":{}})");
    QVERIFY(mixed);
    QCOMPARE(Json::write(*mixed), std::string(R"({"a":[1,-2,18446744073709551615,0.0025,true,null,"sé"],"b":{}})"));
}

void JsonDateTimeTest::escapesStrings()
{
    // The length counts bytes, not characters: Ü and ï take two each and the tick three, which
    // makes 21. Change it together with the text, or the string is cut short or runs past the
    // literal.
    const std::string raw = std::string("q\"b\\n\nt\tc\x01 /Ünï ✓", 21);
    QCOMPARE(QString::fromStdString(Json::write(json::string(raw))),
             QString::fromUtf8("\"q\\\"b\\\\n\\nt\\tc\\u0001 /Ünï ✓\""));
    const auto back = Json::parse(Json::write(json::string(raw)));
    QVERIFY(back && back->is_string());
    QCOMPARE(std::string(back->get_string()), raw);
}

void JsonDateTimeTest::keepsTextAsStored_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    // U+FEFF is EF BB BF in UTF-8. Qt's own UTF-8 decoding drops it at the start of the input, so
    // the leading rows fail if textFromUtf8 merely relies on that.
    const QChar mark(0xFEFF);
    // The literal is split because A is a hex digit: joined up, \xBFA would be read as one escape.
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBF"
                                                  "Ali")
                                    << mark + QStringLiteral("Ali");
    QTest::newRow("U+FEFF alone") << QByteArray("\xEF\xBB\xBF") << QString(mark);
    // Two marks catch a decoder that protects or strips just the first one.
    QTest::newRow("two of them") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << QString(2, mark);
    QTest::newRow("inside") << QByteArray("a\xEF\xBB\xBF") << QStringLiteral("a") + mark;
    QTest::newRow("plain") << QByteArray("Dukaan") << QStringLiteral("Dukaan");
    // A null and an empty QString compare equal, so either result passes.
    QTest::newRow("empty") << QByteArray() << QString();
}

void JsonDateTimeTest::keepsTextAsStored()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    QCOMPARE(Json::textFromUtf8(utf8), text);
    // Through a document: read, then written again byte for byte.
    json::object o{{"name", Json::fromQString(text)}};
    const QByteArray document = Json::writeBytes(o);
    // The bytes must stand in the document unescaped. For the empty row this holds trivially, as
    // an empty array is contained in any other.
    QVERIFY(document.contains(utf8));
    const auto parsed = Json::parse(Json::view(document));
    QVERIFY(parsed && parsed->is_object());
    const QString read = Json::toQString(parsed->get_object().at("name").get_string());
    QCOMPARE(read, text);
    QCOMPARE(Json::writeBytes(json::object{{"name", Json::fromQString(read)}}), document);
}

void JsonDateTimeTest::writesDateTimes_data()
{
    QTest::addColumn<DateTime>("value");
    QTest::addColumn<QString>("text");
    // The seventh argument is microseconds, so 123000 is written as .123. The fraction has three
    // digits when the microseconds are a multiple of 1000, zero included, and six otherwise; the
    // eighth argument, when true, adds the Z.
    QTest::newRow("milliseconds") << DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000) << "2024-03-05T14:07:09.123";
    QTest::newRow("whole second") << DateTime::fromParts(2024, 3, 5, 14, 7, 9) << "2024-03-05T14:07:09.000";
    QTest::newRow("microseconds") << DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123456) << "2024-03-05T14:07:09.123456";
    QTest::newRow("utc") << DateTime::fromParts(2024, 12, 31, 23, 59, 59, 999000, true) << "2024-12-31T23:59:59.999Z";
    QTest::newRow("before 1970") << DateTime::fromParts(1969, 12, 31, 23, 0, 0) << "1969-12-31T23:00:00.000";
    QTest::newRow("leap day") << DateTime::fromParts(2000, 2, 29) << "2000-02-29T00:00:00.000";
}

void JsonDateTimeTest::writesDateTimes()
{
    QFETCH(DateTime, value);
    QFETCH(QString, text);
    QCOMPARE(value.toIsoString(), text);
    // Comparing against an optional turns a failed parse into a failed check, with no dereference
    // of an empty result.
    QCOMPARE(DateTime::parse(text), std::optional<DateTime>(value));
}

void JsonDateTimeTest::parsesDateTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("written");
    // Accepted input is looser than the output: the third column is the single form toIsoString
    // writes, with missing time parts filled with zero.
    QTest::newRow("date only") << "2024-03-05" << true << "2024-03-05T00:00:00.000";
    QTest::newRow("basic date") << "20240305" << true << "2024-03-05T00:00:00.000";
    QTest::newRow("blank separator") << "2024-03-05 14:07" << true << "2024-03-05T14:07:00.000";
    QTest::newRow("hours only with zone") << "2024-03-05T14Z" << true << "2024-03-05T14:00:00.000Z";
    QTest::newRow("basic time") << "20240305T140709" << true << "2024-03-05T14:07:09.000";
    // The last three digits are dropped, not rounded: .123456789 would round to .123457 but must
    // give .123456.
    QTest::newRow("nanoseconds truncate") << "2024-03-05T14:07:09.123456789" << true << "2024-03-05T14:07:09.123456";
    QTest::newRow("lower z") << "2024-03-05T14:07:09z" << true << "2024-03-05T14:07:09.000Z";
    // The offset is subtracted to get UTC: 14:07:09 at +05:00 is 09:07:09Z. A negative offset
    // adds, and the date moves along when midnight is crossed.
    QTest::newRow("offset gives utc") << "2024-03-05T14:07:09+05:00" << true << "2024-03-05T09:07:09.000Z";
    QTest::newRow("offset without colon") << "2024-03-05T02:00:00-0500" << true << "2024-03-05T07:00:00.000Z";
    QTest::newRow("offset crossing midnight") << "2024-03-05T01:00:00+05" << true << "2024-03-04T20:00:00.000Z";
    // Years outside four digits are written with a sign and six digits, and they come back in that
    // same form.
    QTest::newRow("six-digit year") << "+012024-03-05T00:00:00" << true << "+012024-03-05T00:00:00.000";
    QTest::newRow("year beyond the range") << "+999999-01-01" << false << "";
    QTest::newRow("far past") << "-999999-01-01T00:00:00Z" << false << "";
    // The range bounds the final instant, after the time of day and the offset.
    QTest::newRow("last instant") << "+275760-09-13T00:00:00Z" << true << "+275760-09-13T00:00:00.000Z";
    QTest::newRow("after the last") << "+275760-09-13T00:00:00.000001Z" << false << "";
    QTest::newRow("last day with a time") << "+275760-09-13T00:00:01" << false << "";
    // 23:00 at -05:00 is 04:00 UTC the next day, past the end. The next row is the reverse: 05:00
    // at +05:00 lands exactly on the last instant. A range check made before applying the offset
    // would get both wrong.
    QTest::newRow("offset past the end") << "+275760-09-13T23:00:00-05:00" << false << "";
    QTest::newRow("offset back inside") << "+275760-09-13T05:00:00+05:00" << true << "+275760-09-13T00:00:00.000Z";
    QTest::newRow("hour 24 on the last day") << "+275760-09-13T24:00:00" << false << "";
    QTest::newRow("first instant") << "-271821-04-20T00:00:00Z" << true << "-271821-04-20T00:00:00.000Z";
    QTest::newRow("before the first") << "-271821-04-19T23:59:59.999999Z" << false << "";
    QTest::newRow("offset before the first") << "-271821-04-20T00:00:00+00:01" << false << "";
    // The written day lies before the range, yet 23:00 at -01:00 is midnight UTC on the 20th, the
    // first instant, so it must be accepted.
    QTest::newRow("day before, offset inside")
        << "-271821-04-19T23:00:00-01:00" << true << "-271821-04-20T00:00:00.000Z";
    QTest::newRow("not a date") << "yesterday" << false << "";
    QTest::newRow("month 13") << "2024-13-01" << false << "";
    QTest::newRow("30 February") << "2024-02-30" << false << "";
    QTest::newRow("29 February off leap year") << "2023-02-29" << false << "";
    QTest::newRow("minute 60") << "2024-03-05T14:60" << false << "";
    // The whole text has to be consumed; a valid start followed by anything else is refused.
    QTest::newRow("trailing text") << "2024-03-05T14:07:09.123 extra" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("dangling point") << "2024-03-05T14:07:09." << false << "";
}

void JsonDateTimeTest::parsesDateTimes()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, written);
    const std::optional<DateTime> parsed = DateTime::parse(text);
    QCOMPARE(parsed.has_value(), valid);
    // Rows marked invalid have no parsed value to read, and their third column is just a filler.
    if (valid)
        QCOMPARE(parsed->toIsoString(), written);
}

void JsonDateTimeTest::roundTripsMicroseconds()
{
    // Documents written by other clients carry microseconds; writing them back changes nothing.
    for (const char *text : {"2023-11-02T08:15:30.000001", "2023-11-02T08:15:30.999999Z", "0001-01-01T00:00:00.000"}) {
        // The inputs are already in the writer's own form, three or six fraction digits and a
        // four-digit padded year, so the output can be compared with the input directly.
        const auto parsed = DateTime::parse(QString::fromLatin1(text));
        QVERIFY(parsed);
        QCOMPARE(parsed->toIsoString(), QString::fromLatin1(text));
    }
    // 500 here is microseconds, half a millisecond, so a getter working in whole milliseconds
    // would lose it.
    const DateTime dt = DateTime::fromParts(2024, 3, 5, 23, 59, 1, 500);
    QCOMPARE(dt.date(), QDate(2024, 3, 5));
    QCOMPARE(dt.hour(), 23);
    QCOMPARE(dt.minute(), 59);
    QCOMPARE(dt.second(), 1);
    QCOMPARE(dt.microsecond(), 500);
}

// Whatever the parser accepts, the writer writes as text that the parser reads back to the same value:
// random and edge instants, local and UTC, with and without microseconds, written with offsets.
void JsonDateTimeTest::readsBackEveryValueItAccepts()
{
    constexpr qint64 day = 86'400'000'000;
    constexpr qint64 minute = 60'000'000;
    // Starts with the places where off-by-one errors show: both ends, one microsecond and one day
    // inside them, and either side of zero.
    QList<qint64> instants = {
        DateTime::minMicros,       DateTime::minMicros + 1,  DateTime::maxMicros - 1, DateTime::maxMicros, 0, -1, 1,
        DateTime::maxMicros - day, DateTime::minMicros + day};
    // Each run draws a new seed. To repeat a failure, put the seed from its message in place of
    // this call.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int i = 0; i < 3000; ++i) {
        // The span is wider than qint64, so bounded(lowest, highest) cannot take it.
        const quint64 span = quint64(DateTime::maxMicros) - quint64(DateTime::minMicros) + 1;
        // Done in unsigned arithmetic, where the negative minimum wraps modulo 2^64 and the sum
        // wraps back. A remainder of 0 gives minMicros and span - 1 gives maxMicros, so the result
        // is in range.
        qint64 micros = qint64(quint64(DateTime::minMicros) + random.generate64() % span);
        // The remainder keeps the sign of the value, so the cut goes towards zero and cannot leave
        // the range: -1500 becomes -1000. The remaining third of the values keeps all its
        // microseconds.
        if (i % 3 == 0)
            micros -= micros % 1000; // milliseconds only
        else if (i % 3 == 1)
            micros -= micros % 1'000'000; // whole seconds
        instants.append(micros);
    }
    // The sign is taken from the total minutes, not from the hours: -30 has zero hours and would
    // otherwise lose its minus. It gives "-00:30", and -90 gives "-01:30".
    const auto offsetText = [](qint64 minutes) {
        const qint64 m = minutes < 0 ? -minutes : minutes;
        return QStringLiteral("%1%2:%3")
            .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            .arg(m / 60, 2, 10, QLatin1Char('0'))
            .arg(m % 60, 2, 10, QLatin1Char('0'));
    };
    for (const qint64 micros : std::as_const(instants)) {
        for (const bool utc : {false, true}) {
            const DateTime value(micros, utc);
            const QString text = value.toIsoString();
            QVERIFY2(DateTime::parse(text) == std::optional<DateTime>(value),
                     qPrintable(text + " seed " + QString::number(seed)));
        }
        // The same instant as another zone's wall clock with its offset.
        const qint64 offset = random.bounded(-(23 * 60 + 59), 23 * 60 + 60);
        // Wall clock is the instant plus its offset, so near an end it can lie up to a day outside
        // the range. DateTime and toIsoString must still handle such a value, because the parser
        // is expected to bring it back to the UTC instant.
        const QString shifted = DateTime(micros + offset * minute, false).toIsoString() + offsetText(offset);
        QVERIFY2(DateTime::parse(shifted) == std::optional<DateTime>(DateTime(micros, true)),
                 qPrintable(shifted + " seed " + QString::number(seed)));
    }
    // Wall clocks near both ends with any offset: accepted exactly when the instant is inside, and
    // then written as text that reads back.
    for (int i = 0; i < 3000; ++i) {
        const qint64 edge = i % 2 ? DateTime::maxMicros : DateTime::minMicros;
        // The clock falls up to two days either side of an end while offsets stay under one day,
        // so both accepted and refused texts turn up.
        const qint64 wall = edge + random.bounded(-2 * day, 2 * day);
        // The upper bound is exclusive, so offsets run from -23:59 to +23:59.
        const qint64 offset = random.bounded(-(23 * 60 + 59), 23 * 60 + 60);
        const QString text = DateTime(wall, false).toIsoString() + offsetText(offset);
        // Works out the expected answer without the parser. A clock exactly at maxMicros with
        // +05:00 is five hours inside the range, and with -05:00 five hours beyond it.
        const qint64 instant = wall - offset * minute;
        const std::optional<DateTime> parsed = DateTime::parse(text);
        // Both ends count as inside, in line with the first and last instant rows of
        // parsesDateTimes_data.
        const bool inside = instant >= DateTime::minMicros && instant <= DateTime::maxMicros;
        QVERIFY2(parsed.has_value() == inside, qPrintable(text + " seed " + QString::number(seed)));
        if (parsed) {
            QCOMPARE(parsed->micros(), instant);
            QCOMPARE(DateTime::parse(parsed->toIsoString()), parsed);
        }
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(JsonDateTimeTest)
#include "test_json_datetime.moc"
