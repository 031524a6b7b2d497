/*
 * Table-driven checks that pin how amounts held as whole paisas (100 to a rupee) turn into "Rs"
 * text and how typed text turns back into paisas. Before a test body runs, QTest calls the slot of
 * the same name ending in _data; its rows are then fetched by column name and the body runs once
 * per row. Formatting rows compare whole strings, while parsing rows first compare whether there
 * is a result at all. Much of the table sits at the edges of the 64-bit range and of double
 * arithmetic, where a small change in rounding or overflow handling shows first.
 */
#include "money.h"

#include <QTest>
#include <limits>

class MoneyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest pairs a data slot with its test by name alone, so renaming one without the other
    // leaves the test without its rows.
    void formatsAmounts_data();
    void formatsAmounts();
    void formatsWithCallerSign_data();
    void formatsWithCallerSign();
    void parsesTypedText_data();
    void parsesTypedText();
    void groupsByThousands();
};

void MoneyTest::formatsAmounts_data()
{
    QTest::addColumn<qint64>("paisas");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "Rs 0";
    QTest::newRow("paisa below ten keeps its zero") << qint64(5) << "Rs 0.05";
    QTest::newRow("fifty paisas") << qint64(150) << "Rs 1.50";
    QTest::newRow("negative paisa") << qint64(-1) << "Rs -0.01";
    QTest::newRow("three rupee digits, no separator") << qint64(99999) << "Rs 999.99";
    // The fraction is dropped when it is zero: 100000 paisas is 1000 rupees and 0 paisas, hence no
    // ".00".
    QTest::newRow("four rupee digits, separator, whole") << qint64(100000) << "Rs 1,000";
    QTest::newRow("negative grouped") << qint64(-123456) << "Rs -1,234.56";
    // 123456789 splits into 1234567 rupees and 89 paisas; lakh grouping would give 12,34,567.89
    // instead.
    QTest::newRow("thousands, not lakhs") << qint64(123456789) << "Rs 1,234,567.89";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "Rs 92,233,720,368,547,758.07";
    // Taking the magnitude of the most negative amount as a signed value would overflow.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "Rs -92,233,720,368,547,758.08";
}

void MoneyTest::formatsAmounts()
{
    QFETCH(qint64, paisas);
    QFETCH(QString, text);
    QCOMPARE(Money::formatPaisas(paisas), text);
}

void MoneyTest::formatsWithCallerSign_data()
{
    QTest::addColumn<qint64>("paisas");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("text");
    QTest::newRow("plus") << qint64(123450) << "+"
                          << "Rs +1,234.50";
    // The caller's sign replaces the amount's own: -250 has magnitude 250, so "+" gives +2.50, not
    // -2.50 or +-2.50.
    QTest::newRow("own sign ignored") << qint64(-250) << "+"
                                      << "Rs +2.50";
    QTest::newRow("minus whole") << qint64(500) << "-"
                                 << "Rs -5";
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-"
                                   << "Rs -92,233,720,368,547,758.08";
}

void MoneyTest::formatsWithCallerSign()
{
    QFETCH(qint64, paisas);
    QFETCH(QString, sign);
    QFETCH(QString, text);
    QCOMPARE(Money::formatPaisasSigned(paisas, sign), text);
}

void MoneyTest::parsesTypedText_data()
{
    QTest::addColumn<QString>("text");
    // Separates "no amount" from an amount of zero, which share the same paisas value in these
    // rows.
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<qint64>("paisas");
    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("grouped with blanks") << "  1,234.5 " << true << qint64(123450);
    QTest::newRow("plus sign") << "+7" << true << qint64(700);
    QTest::newRow("leading point") << ".25" << true << qint64(25);
    QTest::newRow("trailing point") << "5." << true << qint64(500);
    QTest::newRow("half paisa rounds up") << "0.005" << true << qint64(1);
    // As a double, 1.005 * 100 is 100.49999999999999, which rounds to 100 although the decimal
    // text suggests 100.5. The next row's product is 1234.5 and rounds up to 1235.
    QTest::newRow("double product below half") << "1.005" << true << qint64(100);
    QTest::newRow("double product at half") << "12.345" << true << qint64(1235);
    QTest::newRow("exponent") << "1e3" << true << qint64(100000);
    QTest::newRow("misplaced separator") << "1,5,0,0" << true << qint64(150000);
    QTest::newRow("minus zero") << "-0" << true << qint64(0);
    // Negative amounts are refused, yet text whose value is minus zero, such as "-0" or "-1e-400",
    // still counts as zero.
    QTest::newRow("negative") << "-5" << false << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("blank") << "   " << false << qint64(0);
    QTest::newRow("only commas") << ",," << false << qint64(0);
    QTest::newRow("lone point") << "." << false << qint64(0);
    QTest::newRow("NaN") << "NaN" << false << qint64(0);
    QTest::newRow("Infinity") << "Infinity" << false << qint64(0);
    QTest::newRow("hex") << "0x10" << false << qint64(0);
    QTest::newRow("exponent without digits") << "1e" << false << qint64(0);
    QTest::newRow("beyond double") << "1e400" << false << qint64(0);
    QTest::newRow("huge mantissa") << QString(400, QLatin1Char('9')) << false << qint64(0);
    QTest::newRow("huge exponent") << "1e99999999999999999999" << false << qint64(0);
    // Too small for a double is a valid zero, whereas too large ("1e400") is no amount.
    QTest::newRow("underflows to zero") << "1e-400" << true << qint64(0);
    QTest::newRow("long fraction underflows") << "0." + QString(400, QLatin1Char('0')) + "5" << true << qint64(0);
    QTest::newRow("negative underflow is minus zero") << "-1e-400" << true << qint64(0);
    QTest::newRow("large digits tiny exponent") << "123456e-400" << true << qint64(0);
    QTest::newRow("tiny digits large exponent") << "0.0001e-99999999999999999999" << true << qint64(0);
    QTest::newRow("subnormal") << "5e-324" << true << qint64(0);
    // This is 9223372036854775808 paisas, one more than qint64 can hold, so it must be refused
    // before any conversion to an integer.
    QTest::newRow("product beyond 64 bits") << "92233720368547758.08" << false << qint64(0);
    QTest::newRow("largest that fits") << "90000000000000000" << true << qint64(9000000000000000000);
    QTest::newRow("inner blank") << "1 000" << false << qint64(0);
}

void MoneyTest::parsesTypedText()
{
    QFETCH(QString, text);
    QFETCH(bool, hasValue);
    QFETCH(qint64, paisas);
    const std::optional<qint64> parsed = Money::parseToPaisas(text);
    // Checked first because dereferencing an empty optional is undefined; a failed comparison
    // leaves the test here. For refused text the row's paisas value is a filler and is not
    // compared.
    QCOMPARE(parsed.has_value(), hasValue);
    if (hasValue)
        QCOMPARE(*parsed, paisas);
}

// Takes whole units, not paisas: 1000 becomes "1,000". The values sit on both sides of the first
// separator and at the point where a second one appears.
void MoneyTest::groupsByThousands()
{
    QCOMPARE(Money::groupWithCommas(0), QStringLiteral("0"));
    QCOMPARE(Money::groupWithCommas(999), QStringLiteral("999"));
    QCOMPARE(Money::groupWithCommas(1000), QStringLiteral("1,000"));
    QCOMPARE(Money::groupWithCommas(100000), QStringLiteral("100,000"));
    QCOMPARE(Money::groupWithCommas(1000000), QStringLiteral("1,000,000"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MoneyTest)
#include "test_money.moc"
